#include "core/io/json_writer.h"

#include <charconv>
#include <cmath>

namespace kestrova {

namespace {
const char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, char16_t u) {
    char buf[6] = {'\\', 'u', HEX[(u >> 12) & 0xF], HEX[(u >> 8) & 0xF], HEX[(u >> 4) & 0xF], HEX[u & 0xF]};
    out.append(buf, 6);
}

const char* const SECRET_FRAGMENT_LIST[] = {"token", "secret", "password", "api_key", "credential", "authorization"};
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
    s.indent = 0;
    return s;
}

JsonWriter::JsonWriter(Style style) : style_(style) {}

void JsonWriter::append_string(std::string& out, QStringView text, bool ascii_only) {
    out.push_back('"');
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* end = p + text.size();
    while (p < end) {
        // Copy runs of plain printable ASCII in one go.
        const char16_t* run = p;
        while (p < end && *p >= 0x20 && *p < 0x7f && *p != '"' && *p != '\\') ++p;
        if (p != run) {
            const std::size_t n = std::size_t(p - run);
            const std::size_t at = out.size();
            out.resize(at + n);
            for (std::size_t i = 0; i < n; ++i) out[at + i] = char(run[i]);
        }
        if (p >= end) break;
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
            if (c < 0x20 || c == 0x7f || ascii_only) {
                // Outside ASCII: UTF-16 code units map one to one onto \u escapes, so a
                // character beyond the BMP comes out as its surrogate pair.
                append_u_escape(out, c);
            } else {
                // UTF-8 output for non-ASCII text.
                char32_t cp = c;
                if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                    cp = QChar::surrogateToUcs4(c, *p++);
                } else if (QChar::isSurrogate(c)) {
                    cp = 0xFFFD;
                }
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
    out_ += style_.newline;
    out_.append(depth * std::size_t(style_.indent), ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& top = stack_.back();
    if (top.has_items) out_ += (style_.indent > 0 ? "," : style_.item_separator);
    if (style_.indent > 0) newline_indent(stack_.size());
    top.has_items = true;
}

bool JsonWriter::take_redaction() {
    const bool r = pending_secret_;
    pending_secret_ = false;
    return r;
}

void JsonWriter::key(QStringView name) {
    if (suppress_depth_ >= 0) {
        mark_suppressed_content();
        return;
    }
    before_value();
    append_string(out_, name, style_.ascii_only);
    out_ += style_.key_separator;
    after_key_ = true;
    pending_secret_ = redact_ && is_secret_key(name);
}

void JsonWriter::key(std::string_view ascii_name) {
    if (suppress_depth_ >= 0) {
        mark_suppressed_content();
        return;
    }
    before_value();
    out_.push_back('"');
    out_.append(ascii_name);
    out_.push_back('"');
    out_ += style_.key_separator;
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

#define KESTROVA_SUPPRESSED()          \
    if (suppress_depth_ >= 0) {        \
        mark_suppressed_content();     \
        return;                        \
    }

void JsonWriter::value(QStringView text) {
    KESTROVA_SUPPRESSED();
    before_value();
    if (take_redaction() && !text.isEmpty()) {
        out_ += "\"[REDACTED]\"";
        return;
    }
    append_string(out_, text, style_.ascii_only);
}

void JsonWriter::value(std::string_view utf8_text) {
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
    if (!std::isfinite(number)) {
        out_ += "null";
        return;
    }
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, number);
    std::string_view s(buf, std::size_t(res.ptr - buf));
    out_ += s;
    if (s.find_first_of(".eEn") == std::string_view::npos) out_ += ".0";
}

void JsonWriter::null() {
    KESTROVA_SUPPRESSED();
    before_value();
    take_redaction();
    out_ += "null";
}

void JsonWriter::raw_value(std::string_view json) {
    KESTROVA_SUPPRESSED();
    before_value();
    take_redaction();
    out_ += json;
}

void JsonWriter::begin_object() {
    if (suppress_depth_ >= 0) {
        mark_suppressed_content();
        ++suppress_depth_;
        return;
    }
    before_value();
    if (take_redaction()) {
        suppress_depth_ = 0;
        suppress_emitted_ = false;
        suppress_is_object_ = true;
        return;
    }
    out_.push_back('{');
    stack_.push_back(Level{true});
}

void JsonWriter::begin_array() {
    if (suppress_depth_ >= 0) {
        mark_suppressed_content();
        ++suppress_depth_;
        return;
    }
    before_value();
    if (take_redaction()) {
        suppress_depth_ = 0;
        suppress_emitted_ = false;
        suppress_is_object_ = false;
        return;
    }
    out_.push_back('[');
    stack_.push_back(Level{false});
}

void JsonWriter::end_object() {
    if (suppress_depth_ > 0) {
        --suppress_depth_;
        return;
    }
    if (suppress_depth_ == 0) {
        if (!suppress_emitted_) out_ += suppress_is_object_ ? "{}" : "[]";
        suppress_depth_ = -1;
        return;
    }
    const bool had = stack_.back().has_items;
    stack_.pop_back();
    if (had && style_.indent > 0) newline_indent(stack_.size());
    out_.push_back('}');
}

void JsonWriter::end_array() {
    if (suppress_depth_ >= 0) {
        end_object();  // same bookkeeping
        return;
    }
    const bool had = stack_.back().has_items;
    stack_.pop_back();
    if (had && style_.indent > 0) newline_indent(stack_.size());
    out_.push_back(']');
}

bool is_secret_key(QStringView name) {
    const QString lower = name.toString().toLower();
    for (const char* f : SECRET_FRAGMENT_LIST)
        if (lower.contains(QLatin1String(f))) return true;
    return lower == QLatin1String("consumer_key");
}

}  // namespace kestrova
