/*
 * Builds JSON text in a single string buffer from a series of begin, key, value and end calls.
 * Before each item the writer looks at the innermost open container to decide on separator and
 * indent, and a key leaves a flag that makes the following value skip that step. A key may also
 * mark its value for redaction; if that value is a container, a depth counter takes over and
 * swallows the calls until the matching end. With a sink set, closing a container hands over whole
 * pieces of the buffer, and finish() must be called to pass on the rest.
 */
#include "core/io/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kestrova {

namespace {
const char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, char16_t u) {
    char buf[6] = {'\\', 'u', HEX[(u >> 12) & 0xF], HEX[(u >> 8) & 0xF], HEX[(u >> 4) & 0xF], HEX[u & 0xF]};
    out.append(buf, 6);
}

// Entries must be lower case, because is_secret_key() lowers only the name it is given.
const char* const SECRET_FRAGMENT_LIST[] = {"token", "secret", "password", "api_key", "credential", "authorization"};

// Must accept the same characters as the SSE2 comparisons below, which treat 0x20 to 0x7e as
// printable.
inline bool plain_ascii(char16_t c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

// Copies the leading run of plain printable ASCII (no quote, no backslash) from [p, end) to
// `dst` as bytes and returns the number of characters copied. `dst` has room for all of them.
std::size_t copy_plain_ascii(const char16_t* p, const char16_t* end, char* dst) {
    const char16_t* const start = p;
#ifdef __SSE2__
    const __m128i below = _mm_set1_epi16(0x20);   // first printable
    const __m128i above = _mm_set1_epi16(0x7e);   // last printable
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed compares: code units from 0x8000 up count as negative, so below 0x20.
        const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(v, below), _mm_cmpgt_epi16(v, above)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
        // One bad character rejects the block of eight. The plain loop at the end then copies the
        // good ones in front of it.
        if (_mm_movemask_epi8(bad) != 0) break;
        // Packing narrows eight 16-bit units to bytes, and only the low eight bytes are stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
        p += 8;
        dst += 8;
    }
    // Needs at least eight characters in all, or the load would begin before the text. With 11
    // characters, three are left after the first block: the load covers 3 to 10 and is stored five
    // bytes before dst.
    if (p < end && end - p < 8 && end - start >= 8) {
        // The last few characters: one more load that ends at `end` and overlaps what was
        // already copied (those bytes are written again with the same values).
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 8));
        const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(v, below), _mm_cmpgt_epi16(v, above)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
        // If the overlapping block holds a bad character, it must be in the part not yet copied,
        // and the plain loop finds it.
        if (_mm_movemask_epi8(bad) == 0) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst - (8 - (end - p))), _mm_packus_epi16(v, v));
            return std::size_t(end - start);
        }
    }
#endif
    while (p < end && plain_ascii(*p)) *dst++ = char(*p++);
    return std::size_t(p - start);
}
}  // namespace

JsonWriter::Style JsonWriter::pretty() {
    Style s;
#ifdef Q_OS_WIN
    s.newline = "\r\n";
#endif
    return s;
}

JsonWriter::Style JsonWriter::compact() {
    Style s;
    // Zero indent also keeps newline_indent() from being called, so the newline setting has no
    // effect in this style.
    s.indent = 0;
    return s;
}

// The separators are views of the C strings the style points to, so those strings must outlive the
// writer. The indented style uses a bare comma because a line break follows it.
JsonWriter::JsonWriter(Style style)
    : style_(style), newline_(style_.newline), key_separator_(style_.key_separator),
      item_separator_(style_.indent > 0 ? "," : style_.item_separator) {}

void JsonWriter::set_sink(Sink sink, std::size_t piece) {
    sink_ = std::move(sink);
    // A piece size of zero would keep the loop in drain() running for ever.
    piece_ = piece > 0 ? piece : 1;
    // Text written before the sink was set is streamed as well.
    maybe_drain();
}

// With a piece size of 4 and 10 bytes waiting, the sink gets two pieces and 2 bytes stay.
void JsonWriter::drain() {
    std::size_t done = 0;
    while (out_.size() - done >= piece_) {
        sink_(std::string_view(out_.data() + done, piece_));
        done += piece_;
    }
    // Erasing once after the loop moves the remaining bytes a single time, not once for each
    // piece.
    out_.erase(0, done);
}

// The sink is not copied, so the new writer gathers all its text in its own buffer. The copied
// stack gives it the right indent and lets it close containers opened here.
JsonWriter JsonWriter::continuation(bool after_values) const {
    JsonWriter next(style_);
    next.redact_ = redact_;
    next.stack_ = stack_;
    // Makes the first item written there start with a separator, such as ", 2" after a 1 in a
    // compact array.
    if (after_values && !next.stack_.empty()) next.stack_.back().has_items = true;
    return next;
}

void JsonWriter::append(JsonWriter&& next) {
    // A view into the other writer's buffer, which must not be changed until the last bytes have
    // been copied.
    std::string_view text = next.out_;
    // The state is taken over whole, since the continuation may have opened or closed containers
    // or ended just after a key.
    stack_ = std::move(next.stack_);
    after_key_ = next.after_key_;
    pending_secret_ = next.pending_secret_;
    if (!sink_) {
        out_ += text;
        return;
    }
    // The same pieces as if the text had been written here, whole ones handed over
    // straight from `next`.
    if (out_.size() < piece_) {
        const std::size_t fill = std::min(text.size(), piece_ - out_.size());
        out_.append(text.data(), fill);
        text.remove_prefix(fill);
    }
    maybe_drain();
    // Passing pieces on directly is allowed only with nothing waiting here, otherwise the bytes
    // would leave out of order.
    if (out_.empty()) {
        while (text.size() >= piece_) {
            sink_(text.substr(0, piece_));
            text.remove_prefix(piece_);
        }
    }
    out_ += text;
    maybe_drain();
}

void JsonWriter::finish() {
    // Without a sink the text simply stays available through str().
    if (!sink_ || out_.empty()) return;
    sink_(out_);
    out_.clear();
}

// Tries the whole text as plain ASCII first, then goes on from the first character that is not,
// alternating between plain runs and single escapes.
void JsonWriter::append_string(std::string& out, QStringView text, bool ascii_only) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = p + text.size();
    {
        // Most text is plain ASCII throughout: room for all of it and both quotes at once,
        // then cut back to what was copied when something needs escaping.
        const std::size_t at = out.size();
        out.resize(at + std::size_t(text.size()) + 2);
        char* d = out.data() + at;
        *d = '"';
        const std::size_t n = copy_plain_ascii(p, end, d + 1);
        // Also true for empty text, which comes out as two quotes.
        if (n == std::size_t(text.size())) {
            d[n + 1] = '"';
            return;
        }
        // Keeps the opening quote and the characters copied so far, and drops the unused room.
        out.resize(at + 1 + n);
        p += n;
    }
    while (p < end) {
        if (plain_ascii(*p)) {
            // Copy runs of plain printable ASCII a bounded piece at a time, so text that
            // alternates between plain and escaped characters stays linear.
            const std::size_t piece = std::min<std::size_t>(std::size_t(end - p), 64);
            const std::size_t at = out.size();
            out.resize(at + piece);
            // Copies at least one character, as the first was just tested, so the loop moves
            // forward.
            const std::size_t n = copy_plain_ascii(p, p + piece, out.data() + at);
            out.resize(at + n);
            p += n;
            continue;
        }
        const char16_t c = *p++;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            // Control characters and 0x7f are escaped even when UTF-8 output is chosen.
            if (c < 0x20 || c == 0x7f || ascii_only) {
                // Outside ASCII: UTF-16 code units map one to one onto \u escapes, so a
                // character beyond the BMP comes out as its surrogate pair. Half a pair is
                // no character: it is written as U+FFFD, so no reader meets a lone escape.
                if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                    append_u_escape(out, c);
                    append_u_escape(out, *p++);
                } else {
                    append_u_escape(out, QChar::isSurrogate(c) ? char16_t(0xFFFD) : c);
                }
            } else {
                // UTF-8 output for non-ASCII text.
                char32_t cp = c;
                if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                    cp = QChar::surrogateToUcs4(c, *p++);
                } else if (QChar::isSurrogate(c)) {
                    cp = 0xFFFD;
                }
                // The value is at least 0x80 here, as ASCII was dealt with above. U+00E9 gives
                // 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
                if (cp < 0x800) {
                    out.push_back(char(0xC0 | (cp >> 6)));
                    out.push_back(char(0x80 | (cp & 0x3F)));
                } else if (cp < 0x10000) {
                    out.push_back(char(0xE0 | (cp >> 12)));
                    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
                    out.push_back(char(0x80 | (cp & 0x3F)));
                } else {
                    out.push_back(char(0xF0 | (cp >> 18)));
                    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
                    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
                    out.push_back(char(0x80 | (cp & 0x3F)));
                }
            }
        }
    }
    out.push_back('"');
}

void JsonWriter::newline_indent(std::size_t depth) {
    out_ += newline_;
    out_.append(depth * std::size_t(style_.indent), ' ');
}

// Writes what belongs in front of a key, an array element or a container. Directly after a key
// there is nothing to add, since the key already brought the separator and indent.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // A top-level value gets no separator and no line break.
    if (stack_.empty()) return;
    Level& top = stack_.back();
    if (top.has_items) out_ += item_separator_;
    if (style_.indent > 0) newline_indent(stack_.size());
    top.has_items = true;
}

// Reads and clears the mark in one step, so it applies to one value only. In the value methods it
// therefore stands on the left of &&, where it runs even when the value is empty.
bool JsonWriter::take_redaction() {
    const bool r = pending_secret_;
    pending_secret_ = false;
    return r;
}

void JsonWriter::key(QStringView name) {
    // Tested before anything is written, or separators and names from the dropped content would
    // reach the output.
    if (suppress_depth_ >= 0) {
        mark_suppressed_content();
        return;
    }
    before_value();
    append_string(out_, name, style_.ascii_only);
    out_ += key_separator_;
    after_key_ = true;
    pending_secret_ = redact_ && is_secret_key(name);
}

// The name is copied without escaping, so it must hold only printable ASCII with no quote or
// backslash.
void JsonWriter::key(std::string_view ascii_name) {
    if (suppress_depth_ >= 0) {
        mark_suppressed_content();
        return;
    }
    if (style_.indent > 0 && !after_key_ && !stack_.empty()) {
        // The common case of the pretty style in one step: separator, line break, indent,
        // quoted name and ": ", as before_value() and the lines below would write them.
        Level& top = stack_.back();
        const std::size_t spaces = stack_.size() * std::size_t(style_.indent);
        // Must equal exactly what is written below, as the buffer is resized to it. A second
        // member "id" at depth 1 with "\n" takes 1 + 1 + 2 + 2 + 2 + 2 = 10 bytes.
        const std::size_t n = (top.has_items ? 1 : 0) + newline_.size() + spaces + ascii_name.size() + 2 +
                              key_separator_.size();
        const std::size_t at = out_.size();
        out_.resize(at + n);
        char* d = out_.data() + at;
        if (top.has_items) *d++ = ',';
        std::memcpy(d, newline_.data(), newline_.size());
        d += newline_.size();
        std::memset(d, ' ', spaces);
        d += spaces;
        *d++ = '"';
        std::memcpy(d, ascii_name.data(), ascii_name.size());
        d += ascii_name.size();
        *d++ = '"';
        std::memcpy(d, key_separator_.data(), key_separator_.size());
        top.has_items = true;
        after_key_ = true;
        pending_secret_ =
            redact_ && is_secret_key(QString::fromLatin1(ascii_name.data(), qsizetype(ascii_name.size())));
        return;
    }
    before_value();
    out_.push_back('"');
    out_.append(ascii_name);
    out_.push_back('"');
    out_ += key_separator_;
    after_key_ = true;
    pending_secret_ = redact_ && is_secret_key(QString::fromLatin1(ascii_name.data(), qsizetype(ascii_name.size())));
}

// Inside a redacted container the first content turns into "[REDACTED]" and the rest is
// dropped; a container that closes without content is written empty.
void JsonWriter::mark_suppressed_content() {
    if (!suppress_emitted_) {
        out_ += "\"[REDACTED]\"";
        suppress_emitted_ = true;
    }
}

// Contains a return, so it fits only methods that return void, and it has to be their first
// statement.
#define KESTROVA_SUPPRESSED()          \
    if (suppress_depth_ >= 0) {        \
        mark_suppressed_content();     \
        return;                        \
    }

void JsonWriter::value(QStringView text) {
    KESTROVA_SUPPRESSED();
    before_value();
    // An empty string is still written as empty, which shows that the secret is not set.
    if (take_redaction() && !text.isEmpty()) {
        out_ += "\"[REDACTED]\"";
        return;
    }
    append_string(out_, text, style_.ascii_only);
}

void JsonWriter::value(std::string_view utf8_text) {
    // The other overload does the suppression, redaction and escaping.
    value(QString::fromUtf8(utf8_text.data(), qsizetype(utf8_text.size())));
}

void JsonWriter::value(bool flag) {
    KESTROVA_SUPPRESSED();
    before_value();
    if (take_redaction() && flag) {
        out_ += "\"[REDACTED]\"";
        return;
    }
    out_ += flag ? "true" : "false";
}

void JsonWriter::value(long long number) {
    KESTROVA_SUPPRESSED();
    before_value();
    if (take_redaction() && number != 0) {
        out_ += "\"[REDACTED]\"";
        return;
    }
    // Enough for the longest result, -9223372036854775808, which has 20 characters.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, number);
    out_.append(buf, res.ptr);
}

void JsonWriter::value(double number) {
    KESTROVA_SUPPRESSED();
    before_value();
    if (take_redaction() && number != 0.0) {
        out_ += "\"[REDACTED]\"";
        return;
    }
    // JSON has no form for infinity or NaN.
    if (!std::isfinite(number)) {
        out_ += "null";
        return;
    }
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, number);
    std::string_view s(buf, std::size_t(res.ptr - buf));
    out_ += s;
    // The shortest form of 3.0 is "3", so ".0" is added to keep it apart from an integer. "1e+20"
    // has an exponent and stays as it is.
    if (s.find_first_of(".eEn") == std::string_view::npos) out_ += ".0";
}

void JsonWriter::null() {
    KESTROVA_SUPPRESSED();
    before_value();
    // Clears the mark, which would otherwise live on: in [{"token": null}, "x"] it would redact
    // the "x".
    take_redaction();
    out_ += "null";
}

// Copied as it stands, without a check or new indentation, so it must be one complete value.
void JsonWriter::raw_value(std::string_view json) {
    KESTROVA_SUPPRESSED();
    before_value();
    take_redaction();
    out_ += json;
}

void JsonWriter::begin_container(bool is_object) {
    if (suppress_depth_ >= 0) {
        mark_suppressed_content();
        // Counts containers inside the redacted one, so that their end calls are not taken for its
        // own.
        ++suppress_depth_;
        return;
    }
    before_value();
    if (take_redaction()) {
        // Nothing is written yet, since only later calls show whether the container is empty. It
        // is not put on the stack either, so its end call must not pop one.
        suppress_depth_ = 0;
        suppress_emitted_ = false;
        suppress_is_object_ = is_object;
        return;
    }
    out_.push_back(is_object ? '{' : '[');
    stack_.push_back(Level{is_object});
}

void JsonWriter::begin_object() { begin_container(true); }

void JsonWriter::begin_array() { begin_container(false); }

void JsonWriter::end_object() {
    if (suppress_depth_ > 0) {
        --suppress_depth_;
        return;
    }
    // The end of the redacted container itself. If it had no content, it is written empty with the
    // brackets of its own kind.
    if (suppress_depth_ == 0) {
        if (!suppress_emitted_) out_ += suppress_is_object_ ? "{}" : "[]";
        suppress_depth_ = -1;
        return;
    }
    // Needs an open container, as back() on an empty stack is undefined. Every end call must match
    // a begin call of the same kind.
    const bool had = stack_.back().has_items;
    stack_.pop_back();
    // Runs after the pop, so the bracket lines up with the parent's level. Without items there is
    // no line break, which gives "{}".
    if (had && style_.indent > 0) newline_indent(stack_.size());
    out_.push_back('}');
    maybe_drain();
}

void JsonWriter::end_array() {
    if (suppress_depth_ >= 0) {
        // The kind of bracket was stored when suppression began, so the shared code also writes
        // "[]" correctly.
        end_object();  // same bookkeeping
        return;
    }
    const bool had = stack_.back().has_items;
    stack_.pop_back();
    if (had && style_.indent > 0) newline_indent(stack_.size());
    out_.push_back(']');
    maybe_drain();
}

bool is_secret_key(QStringView name) {
    const QString lower = name.toString().toLower();
    // A fragment counts anywhere in the name, so "Access_Token" matches and so does "max_tokens".
    for (const char* f : SECRET_FRAGMENT_LIST)
        if (lower.contains(QLatin1String(f))) return true;
    // Compared as a whole, so a longer name that merely contains it does not match by this test.
    return lower == QLatin1String("consumer_key");
}

}  // namespace kestrova
