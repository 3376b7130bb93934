/*
 * Checks a JSON text byte by byte with a loop over three states and, where it is valid but holds
 * items to mend, builds a changed copy. The scanner keeps one forward-moving index, and its
 * helpers report trouble by setting a shared failure flag that the loop tests before its next
 * step. Strings and numbers that need mending are noted as positions during the walk, and nothing
 * is copied until the whole text has passed. The copy is then put together from the untouched
 * stretches between those positions, which works because they come out in ascending order and
 * never overlap.
 */
#include "core/io/json_scan.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kestrova {

namespace {

struct Mend {
    std::size_t at;
    // Zero can serve as the marker because a scanned number has at least one digit.
    std::size_t length;  // of the number; 0 for a lone surrogate escape (6 bytes, rewritten in place)
};

// These helpers take unsigned char so that bytes from 0x80 up stay positive in the comparisons.
inline bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Good for one pass: the index, the error and the mends are not reset, so call run() once and read
// mends() after it. It holds only a view, so the text must outlive it.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s), n_(s.size()) {}

    std::optional<JsonScanError> run() {
        enum class State { Value, Key, AfterValue };
        State state = State::Value;
        // An explicit stack stands in for recursion, so deep nesting uses heap memory and not the
        // call stack.
        std::vector<char> stack;  // '{' or '['
        for (;;) {
            skip_ws();
            // The string, number and literal helpers return nothing. Their failures are picked up
            // here, before the state set after them is acted on.
            if (failed_) return error_;
            switch (state) {
            case State::Value: {
                if (i_ == n_) return fail(i_, QStringLiteral("a value was expected"));
                const unsigned char c = byte(i_);
                if (c == '{' || c == '[') {
                    // The check comes before the push, so 1024 open containers are accepted and
                    // the bracket that would open number 1025 is reported.
                    if (stack.size() >= JSON_SCAN_MAX_DEPTH) return fail(i_, QStringLiteral("lists and objects are nested too deeply"));
                    stack.push_back(char(c));
                    ++i_;
                    skip_ws();
                    const char close = c == '{' ? '}' : ']';
                    // Only a container that was just opened may close here. This is what lets "[]"
                    // through while "[1,]" is refused, since after a comma the Value state meets
                    // "]" and finds no value.
                    if (i_ < n_ && s_[i_] == close) {
                        ++i_;
                        stack.pop_back();
                        state = State::AfterValue;
                    } else {
                        state = c == '{' ? State::Key : State::Value;
                    }
                    continue;
                }
                if (c == '"') string();
                else if (c == '-' || is_digit(c)) number();
                else if (c == 't') literal("true");
                else if (c == 'f') literal("false");
                else if (c == 'n') literal("null");
                else return fail(i_, QStringLiteral("a value was expected"));
                state = State::AfterValue;
                continue;
            }
            case State::Key:
                // After a comma in an object this state is entered again, so {"a":1,} fails at
                // offset 7, where "}" stands in place of a name.
                if (i_ == n_ || s_[i_] != '"') return fail(i_, QStringLiteral("a member name in double quotes was expected"));
                string();
                skip_ws();
                if (failed_) return error_;
                if (i_ == n_ || s_[i_] != ':') return fail(i_, QStringLiteral("a colon was expected"));
                ++i_;
                state = State::Value;
                continue;
            case State::AfterValue:
                // With no container open the single top-level value is complete, and only
                // whitespace, already skipped, may follow it.
                if (stack.empty()) {
                    if (i_ != n_) return fail(i_, QStringLiteral("the text goes on after the end of the JSON value"));
                    return std::nullopt;
                }
                if (i_ < n_ && s_[i_] == ',') {
                    ++i_;
                    state = stack.back() == '{' ? State::Key : State::Value;
                    continue;
                }
                if (i_ < n_ && s_[i_] == (stack.back() == '{' ? '}' : ']')) {
                    ++i_;
                    // The state stays AfterValue, because the container that just closed is itself
                    // a finished value in the one around it.
                    stack.pop_back();
                    continue;
                }
                return fail(i_, stack.back() == '{' ? QStringLiteral("a comma or \"}\" was expected")
                                                    : QStringLiteral("a comma or \"]\" was expected"));
            }
        }
    }

    // Meaningful only after run() returned no error. The entries are in text order.
    const std::vector<Mend>& mends() const { return mends_; }

private:
    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(s_[at]); }

    // Keeps the first error and ignores later ones, so a helper may fail and its caller may carry
    // on to the next check without the position changing. The line and column are counted from the
    // start of the text, a cost paid once at most.
    std::optional<JsonScanError> fail(std::size_t at, const QString& what) {
        if (!failed_) {
            failed_ = true;
            JsonScanError e;
            e.offset = at;
            e.what = what;
            json_text_position(s_, at, e.line, e.column);
            error_ = e;
        }
        return error_;
    }

    void skip_ws() {
        while (i_ < n_ && is_ws(byte(i_))) ++i_;
    }

    // Reports the first byte that differs, so "trux" fails at offset 3. Letters after a full match
    // are not looked at here: in "truex" the AfterValue state refuses the "x".
    void literal(std::string_view word) {
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (i_ + k >= n_ || s_[i_ + k] != word[k]) {
                fail(i_ + k, QStringLiteral("a value was expected"));
                return;
            }
        }
        i_ += word.size();
    }

    // Four hexadecimal digits at `at`, or -1 (after reporting the first bad one).
    int four_hex(std::size_t at) {
        int v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Running off the end counts as a bad digit, so a cut-off escape is reported at the
            // end of the text.
            const int h = at + k < n_ ? hex_value(byte(at + k)) : -1;
            if (h < 0) {
                fail(at + k, QStringLiteral("a \\u escape needs four hexadecimal digits"));
                return -1;
            }
            // Each digit shifts the earlier ones up by four bits: "00e9" gives 0, 0, 14 and then
            // 14 * 16 + 9 = 233.
            v = v * 16 + h;
        }
        return v;
    }

    // A low surrogate escape at `at`, without reporting anything.
    bool low_surrogate_escape_at(std::size_t at) const {
        // The length test comes first, so none of the six bytes is read past the end.
        if (at + 6 > n_ || s_[at] != '\\' || s_[at + 1] != 'u') return false;
        int v = 0;
        for (std::size_t k = 2; k < 6; ++k) {
            const int h = hex_value(byte(at + k));
            // A malformed escape is no error yet. The first half gets mended, the index moves on
            // by six, and four_hex() then reports the bad digit when string() reaches that escape
            // itself.
            if (h < 0) return false;
            v = v * 16 + h;
        }
        return v >= 0xDC00 && v <= 0xDFFF;
    }

    // Length of the UTF-8 sequence at `at` (well-formed: no overlong forms, no surrogates,
    // nothing above U+10FFFF), or 0.
    std::size_t utf8_sequence(std::size_t at) const {
        const unsigned char c = byte(at);
        std::size_t len;
        // Only the second byte has a range that depends on the lead byte. ED A0 80 would decode to
        // U+D800, a surrogate, so after ED the second byte may go no higher than 9F. Likewise E0
        // needs at least A0, as lower values would fit in two bytes.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) len = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) len = 3, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) len = 4, hi = 0x8F;
        else return 0;
        // Must come before the reads below. A sequence cut off by the end of the text counts as
        // malformed.
        if (at + len > n_) return 0;
        const unsigned char second = byte(at + 1);
        if (second < lo || second > hi) return 0;
        for (std::size_t k = 2; k < len; ++k)
            if ((byte(at + k) & 0xC0) != 0x80) return 0;
        return len;
    }

    // Starts on the opening quote and leaves the index just after the closing one. On failure the
    // index stays where it was, which does no harm as run() stops on the flag.
    void string() {
        ++i_;  // the opening quote
        for (;;) {
            if (i_ >= n_) {
                fail(n_, QStringLiteral("the text ends inside a string"));
                return;
            }
            const unsigned char c = byte(i_);
            if (c == '"') {
                ++i_;
                return;
            }
            if (c < 0x20) {
                fail(i_, QStringLiteral("a control character must be escaped inside a string"));
                return;
            }
            if (c == '\\') {
                if (i_ + 1 >= n_) {
                    fail(n_, QStringLiteral("the text ends inside a string"));
                    return;
                }
                const char e = s_[i_ + 1];
                if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                    i_ += 2;
                    continue;
                }
                if (e != 'u') {
                    // Points at the character after the backslash, not at the backslash.
                    fail(i_ + 1, QStringLiteral("unknown escape in a string"));
                    return;
                }
                const int u = four_hex(i_ + 2);
                if (u < 0) return;
                if (u >= 0xD800 && u <= 0xDBFF && low_surrogate_escape_at(i_ + 6)) {
                    i_ += 12;
                    continue;
                }
                if (u >= 0xD800 && u <= 0xDFFF) mends_.push_back({i_, 0});
                i_ += 6;
                continue;
            }
            if (c < 0x80) {
                ++i_;
                continue;
            }
            const std::size_t len = utf8_sequence(i_);
            if (len == 0) {
                fail(i_, QStringLiteral("the text is not valid UTF-8"));
                return;
            }
            i_ += len;
        }
    }

    // Starts on "-" or a digit, as run() has checked. The flag for whole numbers is dropped by a
    // fraction or an exponent, so 1e2 is tested as a double.
    void number() {
        const std::size_t start = i_;
        bool whole = true;
        if (s_[i_] == '-') ++i_;
        if (i_ >= n_ || !is_digit(byte(i_))) {
            fail(i_, QStringLiteral("a digit was expected"));
            return;
        }
        // A leading zero ends the integer part. In "01" the number is "0", and run() then refuses
        // the "1" as text that should not follow a value.
        if (s_[i_] == '0') ++i_;
        else
            while (i_ < n_ && is_digit(byte(i_))) ++i_;
        if (i_ < n_ && s_[i_] == '.') {
            whole = false;
            ++i_;
            if (i_ >= n_ || !is_digit(byte(i_))) {
                fail(i_, QStringLiteral("a digit was expected"));
                return;
            }
            while (i_ < n_ && is_digit(byte(i_))) ++i_;
        }
        if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
            whole = false;
            ++i_;
            if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (i_ >= n_ || !is_digit(byte(i_))) {
                fail(i_, QStringLiteral("a digit was expected"));
                return;
            }
            while (i_ < n_ && is_digit(byte(i_))) ++i_;
        }
        if (!in_range(s_.substr(start, i_ - start), whole)) mends_.push_back({start, i_ - start});
    }

    // Whether the fast parser can hold the number: a whole number within the 64-bit signed
    // or unsigned range, or any other number that does not overflow a double.
    static bool in_range(std::string_view token, bool whole) {
        if (whole) {
            const bool negative = token.front() == '-';
            const std::string_view digits = negative ? token.substr(1) : token;
            std::uint64_t v = 0;
            // from_chars reports overflow without wrapping: 18446744073709551615 is accepted, one
            // more is not.
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
            // The magnitude of the lowest signed value is 2^63, one more than the highest, so
            // -9223372036854775808 passes and -9223372036854775809 does not.
            return !negative || v <= std::uint64_t(1) << 63;
        }
        const std::string copy(token);  // strtod needs the end marked
        const double d = std::strtod(copy.c_str(), nullptr);
        // Overflow gives infinity, as for 1e400. A number too small for a double comes back as
        // zero or close to it, which is finite and therefore left alone.
        return std::isfinite(d);
    }

    std::string_view s_;
    std::size_t n_;
    std::size_t i_ = 0;
    bool failed_ = false;
    std::optional<JsonScanError> error_;
    std::vector<Mend> mends_;
};

}  // namespace

void json_text_position(std::string_view text, std::size_t offset, int& line, int& column) {
    line = 1;
    column = 1;
    // An offset at or past the end is clamped, so errors at the end of the text get a position
    // too.
    const std::size_t end = offset < text.size() ? offset : text.size();
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (c & 0xC0) != 0x80) {
            ++column;
        }
    }
}

JsonScan scan_json(std::string_view text, std::size_t padding) {
    JsonScan result;
    Scanner scanner(text);
    result.error = scanner.run();
    // In both cases the copy stays empty and mended stays false. Without an error that means the
    // text needs no change.
    if (result.error || scanner.mends().empty()) return result;
    std::size_t quoted = 0;
    for (const Mend& m : scanner.mends()) quoted += m.length > 0 ? 2 : 0;
    std::string& out = result.text;
    // A surrogate escape is swapped for one of equal length and a number grows by two quotes, so
    // this is the final size plus the padding, reserved in one go.
    out.reserve(text.size() + quoted + padding);
    std::size_t from = 0;
    // For "[1e400]" the mend is at 1 with length 5: "[" is copied, the number is added in quotes,
    // and copying resumes at 6 with "]".
    for (const Mend& m : scanner.mends()) {
        out.append(text.substr(from, m.at - from));
        if (m.length == 0) {
            out.append("\\ufffd");
            from = m.at + 6;
        } else {
            out.push_back('"');
            out.append(text.substr(m.at, m.length));
            out.push_back('"');
            from = m.at + m.length;
        }
    }
    out.append(text.substr(from));
    result.mended = true;
    return result;
}

}  // namespace kestrova
