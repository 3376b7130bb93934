/*
 * Holds the parts of the streaming XML reader that do not depend on the handler type: byte checks,
 * names, namespaces, references and error reports. New bytes first pass validate(), which carries
 * an unfinished UTF-8 sequence into the next piece, so the later steps may decode code points
 * without checking them again. The templates in the header then find tags and text and call in
 * here for uncommon names, declarations, references and end tags. Open elements, namespace
 * bindings and the default namespace are shared state that bind() extends and close_element()
 * rolls back. Malformed input ends in an exception from fail_at(), while a null pointer from
 * end_tag() means that more bytes are needed.
 */
#include "core/intake/spreadsheet_importer_xml.h"

#include <QChar>

#include <algorithm>
#include <array>

namespace kestrova::xlsx {

namespace {

constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XMLNS_NS = "http://www.w3.org/2000/xmlns/";

// 1: may start a name, 2: may continue one (ASCII; other bytes are checked as code points).
constexpr std::array<std::uint8_t, 256> NAME_TABLE = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[std::size_t(c)] = 3;
    for (int c = 'A'; c <= 'Z'; ++c) t[std::size_t(c)] = 3;
    for (int c = '0'; c <= '9'; ++c) t[std::size_t(c)] = 2;
    t[std::size_t('_')] = 3;
    t[std::size_t(':')] = 3;
    t[std::size_t('-')] = 2;
    t[std::size_t('.')] = 2;
    // Bytes from 0x80 up get both bits so that name_end() runs over a whole multi-byte name;
    // check_name() then judges the decoded characters.
    for (int c = 0x80; c < 0x100; ++c) t[std::size_t(c)] = 3;
    return t;
}();

// Letters (and letter numbers) start names; digits, marks and modifier letters may follow:
// the classes Qt's XML reader uses, so that names read as before.
bool is_name_start(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
        return true;
    default:
        return false;
    }
}

bool is_name_char(char32_t c) {
    if (c < 0x80) return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
    // The middle dot U+00B7 is punctuation by category, so the switch below would turn it away;
    // XML allows it inside a name but not at its start.
    if (is_name_start(c) || c == 0xB7) return true;
    switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Letter_Modifier:
        return true;
    default:
        return false;
    }
}

bool is_xml_char(char32_t c) {
    // Leaves out NUL and most other control characters, the surrogates 0xD800 to 0xDFFF, and
    // 0xFFFE and 0xFFFF. Both raw bytes and numeric references are held to this range.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes one UTF-8 sequence of already validated bytes.
char32_t code_point(const char*& p) {
    const auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80) return b;
    const int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = b & (0x3F >> n);
    for (int i = 0; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    return c;
}

// Does no range check of its own; decode() tests the code point with is_xml_char() before it gets
// here.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

}  // namespace

// The comparison is exact, character by character. An empty URI maps to None, which is how
// xmlns="" switches the default namespace off again.
Ns namespace_of(std::string_view uri) {
    if (uri.empty()) return Ns::None;
    if (uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
        uri == "http://purl.oclc.org/ooxml/spreadsheetml/main")
        return Ns::Main;
    if (uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
        uri == "http://purl.oclc.org/ooxml/officeDocument/relationships")
        return Ns::Relationships;
    if (uri == "http://schemas.openxmlformats.org/package/2006/relationships") return Ns::PackageRelationships;
    return Ns::Other;
}

// The view points into the scanner's buffer for a plain value and into scratch_ otherwise. A later
// call that decodes another value overwrites scratch_, and later input may move the buffer, so
// copy what has to last.
std::string_view XmlAttributes::value(Ns ns, std::string_view local) const {
    for (const XmlAttribute& a : list_) {
        if (a.ns != ns || a.local != local) continue;
        if (a.plain) return a.raw;
        // The scanner checked the references when it read the tag.
        scratch_.clear();
        for (const char* p = a.raw.data(), *end = p + a.raw.size(); p < end; ++p) {
            const char c = *p;
            if (c == '&') {
                // The search cannot come back null: start_tag() already ran decode() over this
                // value, and that throws on a reference without a semicolon.
                const char* semi = static_cast<const char*>(std::memchr(p, ';', std::size_t(end - p)));
                const std::string_view ref(p + 1, std::size_t(semi - p - 1));
                if (ref == "lt") scratch_ += '<';
                else if (ref == "gt") scratch_ += '>';
                else if (ref == "amp") scratch_ += '&';
                else if (ref == "apos") scratch_ += '\'';
                else if (ref == "quot") scratch_ += '"';
                else {
                    char32_t v = 0;
                    // What is left is a numeric reference, so ref[0] is '#'. For "#x4A" the loop
                    // starts after the x and computes 4 * 16 + 10 = 74, the letter J.
                    const bool hex = ref.size() > 1 && ref[1] == 'x';
                    for (char d : ref.substr(hex ? 2 : 1)) {
                        const int digit = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
                        v = v * (hex ? 16 : 10) + char32_t(digit);
                    }
                    append_utf8(scratch_, v);
                }
                // Stops on the semicolon itself; the increment of the loop steps over it.
                p = semi;
            } else if (c == '\r') {
                scratch_ += ' ';
                // A CR LF pair counts as one line end and so gives one space, not two.
                if (p + 1 < end && p[1] == '\n') ++p;
            } else if (c == '\n' || c == '\t') {
                scratch_ += ' ';
            } else {
                scratch_ += c;
            }
        }
        return scratch_;
    }
    // An absent attribute and one with an empty value look the same here; has() tells them apart.
    return {};
}

bool XmlAttributes::has(Ns ns, std::string_view local) const {
    return std::any_of(list_.begin(), list_.end(), [&](const XmlAttribute& a) { return a.ns == ns && a.local == local; });
}

// Takes the end tags that the quick comparison in markup() did not match, such as "</row >" with
// white space, and those that are wrong. Returns the position after '>', and leaves the call of
// handler.end() to markup().
const char* XmlScanner::end_tag(const char* p, const char* end) {
    const char* name = p + 2;
    const char* q = name_end(name, end);
    // The name may go on in the next piece, so nothing is compared or closed yet; the tag is read
    // again from its '<' once more bytes are there.
    if (q == end) return nullptr;
    const char* after = q;
    while (q < end && is_space(*q)) ++q;
    if (q == end) return nullptr;
    if (*q != '>') fail_at(q, "a bad end tag");
    if (open_.empty()) fail_at(p, "an end tag without a start tag");
    const Open o = open_.back();
    // Compares the names as written, prefix included: "</a:row>" does not close "<b:row>" even
    // when both prefixes stand for the same namespace.
    if (std::string_view(name, std::size_t(after - name)) != std::string_view(names_.data() + o.name_at, o.name_size))
        fail_at(p, "an end tag that does not match the open element");
    close_element();
    return q + 1;
}

const char* XmlScanner::name_end(const char* p, const char* end) const {
    while (p < end && NAME_TABLE[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// Expects a non-empty range, which the callers make sure of, since the first and last bytes are
// read without a test. Prefix and local part must each start with a name start character.
void XmlScanner::check_name(const char* p, const char* q) const {
    const char* colon = nullptr;
    bool ascii = true;
    for (const char* c = p; c < q; ++c) {
        if (*c == ':') {
            if (colon) fail_at(c, "a name with two colons");
            colon = c;
        }
        if (static_cast<unsigned char>(*c) >= 0x80) ascii = false;
    }
    if (colon == p || colon == q - 1) fail_at(p, "a name that starts or ends with a colon");
    if (ascii) {
        if (!(NAME_TABLE[static_cast<unsigned char>(*p)] & 1)) fail_at(p, "a name that starts with a bad character");
        // colon[1] lies inside the name because a colon at the end was refused above. "a:1b" fails
        // here, while "a:b1" passes.
        if (colon && !(NAME_TABLE[static_cast<unsigned char>(colon[1])] & 1))
            fail_at(colon, "a local name that starts with a bad character");
        return;
    }
    bool first = true;
    for (const char* c = p; c < q;) {
        if (c == colon) {
            ++c;
            // The local part starts afresh after the colon, so its first character is again held
            // to the stricter rule.
            first = true;
            continue;
        }
        // code_point() advances c, so the start is kept for the error position.
        const char* at = c;
        const char32_t cp = code_point(c);
        if (first ? !is_name_start(cp) : !is_name_char(cp)) fail_at(at, "a bad character in a name");
        first = false;
    }
}

Ns XmlScanner::resolve(std::string_view prefix, const char* at) const {
    // Searches from the newest binding back, so that a prefix declared again on an inner element
    // hides the outer one until close_element() drops it.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->prefix == prefix) return it->ns;
    // The prefix xml is bound by the namespace standard without any declaration.
    if (prefix == "xml") return Ns::Other;
    // Attributes with this prefix are declarations, and start_tag() does not send them here, so
    // the message can speak of an element.
    if (prefix == "xmlns") fail_at(at, "the prefix \"xmlns\" on an element");
    fail_at(at, "a namespace prefix that is not declared");
}

// Runs before the names of the tag are resolved, because a declaration also covers the element
// that carries it. start_tag() saves the old default namespace and binding count first, so that
// close_element() can put them back.
void XmlScanner::bind(std::string_view qname, const XmlAttribute& a, const char* at) {
    std::string uri;
    // References are decoded first, so that a URI written with "&amp;" or a character reference
    // compares by its real text.
    decode(a.raw.data(), a.raw.data() + a.raw.size(), uri, true);
    if (uri == XMLNS_NS) fail_at(at, "a binding of the xmlns namespace");
    // Five characters are the bare "xmlns", which sets the default namespace; otherwise the prefix
    // follows the six characters of "xmlns:".
    if (qname.size() == 5) {
        if (uri == XML_NS) fail_at(at, "the XML namespace as the default namespace");
        default_ns_ = namespace_of(uri);
        return;
    }
    const std::string_view prefix = qname.substr(6);
    if (prefix == "xmlns") fail_at(at, "a declaration of the prefix \"xmlns\"");
    // Declaring xml with its own namespace is allowed but adds nothing, since resolve() knows the
    // prefix already.
    if (prefix == "xml") {
        if (uri != XML_NS) fail_at(at, "the prefix \"xml\" bound to another namespace");
        return;
    }
    if (uri == XML_NS) fail_at(at, "the XML namespace bound to another prefix");
    if (uri.empty()) fail_at(at, "a prefix bound to no namespace");
    // The prefix is copied because qname points into the input buffer, whose bytes move or go away
    // while the element is still open.
    bindings_.push_back({std::string(prefix), namespace_of(uri)});
}

void XmlScanner::xml_declaration(const char* p, const char* q) {
    // version="…" [encoding="…"] [standalone="…"]; the encoding was settled before reading.
    static constexpr std::string_view names[] = {"version", "encoding", "standalone"};
    // Index of the first name still allowed, which enforces the order and refuses repeats. After
    // encoding it is 2, so a second encoding runs to the end of the list and fails; leaving
    // encoding out before standalone is fine.
    std::size_t next = 0;
    bool any = false;
    while (p < q) {
        const char* gap = p;
        while (p < q && is_space(*p)) ++p;
        if (p == q) break;
        // White space must come before each name, so version="1.0"encoding="UTF-8" is refused.
        if (p == gap) fail_at(p, "a bad XML declaration");
        const char* name = p;
        while (p < q && *p >= 'a' && *p <= 'z') ++p;
        const std::string_view n(name, std::size_t(p - name));
        std::size_t i = next;
        while (i < std::size(names) && names[i] != n) ++i;
        if (i == std::size(names) || (!any && i != 0)) fail_at(name, "a bad XML declaration");
        next = i + 1;
        any = true;
        while (p < q && is_space(*p)) ++p;
        if (p == q || *p != '=') fail_at(p, "a bad XML declaration");
        ++p;
        while (p < q && is_space(*p)) ++p;
        if (p == q || (*p != '"' && *p != '\'')) fail_at(p, "a bad XML declaration");
        const char quote = *p++;
        const char* close = static_cast<const char*>(std::memchr(p, quote, std::size_t(q - p)));
        // Empty values are refused here, which lets the encoding check below read value[0].
        if (!close || close == p) fail_at(p, "a bad XML declaration");
        const std::string_view value(p, std::size_t(close - p));
        if (i == 0 && value != "1.0") fail_at(p, "an XML version other than 1.0");
        if (i == 2 && value != "yes" && value != "no") fail_at(p, "a standalone value other than yes or no");
        // Tests only the form of the encoding name; the bytes are read as UTF-8 whatever it says.
        if (i == 1) {
            const bool letter = (value[0] | 0x20) >= 'a' && (value[0] | 0x20) <= 'z';
            if (!letter || !std::all_of(value.begin(), value.end(), [](char c) {
                    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
                }))
                fail_at(p, "a bad encoding name");
        }
        p = close + 1;
    }
    if (!any) fail_at(p, "an XML declaration without a version");
}

// Appends to out, so callers clear it first when they want this text alone. start_tag() also runs
// it on attribute values just for its failures, which is what lets XmlAttributes::value() decode
// without checks.
void XmlScanner::decode(const char* p, const char* q, std::string& out, bool attribute) const {
    while (p < q) {
        const char c = *p;
        if (c == '&') {
            const char* semi = static_cast<const char*>(std::memchr(p, ';', std::size_t(q - p)));
            if (!semi) fail_at(p, "a reference without \";\"");
            const std::string_view ref(p + 1, std::size_t(semi - p - 1));
            if (ref == "lt") out += '<';
            else if (ref == "gt") out += '>';
            else if (ref == "amp") out += '&';
            else if (ref == "apos") out += '\'';
            else if (ref == "quot") out += '"';
            else if (ref.size() >= 2 && ref[0] == '#') {
                const bool hex = ref[1] == 'x';
                const std::string_view digits = ref.substr(hex ? 2 : 1);
                // Eight digits at most keep the sum below within 32 bits: the largest are 99999999
                // and 0xFFFFFFFF. Without the bound a long number could wrap round to an allowed
                // character.
                if (digits.empty() || digits.size() > 8) fail_at(p, "a bad character reference");
                char32_t v = 0;
                for (char d : digits) {
                    int digit;
                    if (d >= '0' && d <= '9') digit = d - '0';
                    else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f') digit = (d | 0x20) - 'a' + 10;
                    else fail_at(p, "a bad character reference");
                    v = v * (hex ? 16 : 10) + char32_t(digit);
                }
                if (!is_xml_char(v)) fail_at(p, "a character reference to a character XML does not allow");
                // Goes straight to the output, past the white space rules below, so "&#10;" in an
                // attribute stays a line feed while a raw one becomes a space.
                append_utf8(out, v);
            } else {
                fail_at(p, ref.empty() || ref[0] == '#' ? "a bad character reference"
                                                        : "a reference to an entity that is not declared");
            }
            p = semi + 1;
        } else if (c == '\r') {
            out += attribute ? ' ' : '\n';
            // CR LF is taken as one. The pair cannot be split between calls, because run() holds
            // text back until it has the whole run up to the next '<' or the end of the part.
            p += (p + 1 < q && p[1] == '\n') ? 2 : 1;
        } else if (attribute && (c == '\n' || c == '\t')) {
            out += ' ';
            ++p;
        } else {
            const char* stop = p + 1;
            while (stop < q && *stop != '&' && *stop != '\r' && !(attribute && (*stop == '\n' || *stop == '\t'))) ++stop;
            out.append(p, std::size_t(stop - p));
            p = stop;
        }
    }
}

// Sees only the new bytes of a piece, once each, and must run before they are parsed. The utf8_
// fields carry a sequence cut by the end of a piece over to the next call.
void XmlScanner::validate(const char* data, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    while (p < end) {
        if (utf8_pending_ > 0) {
            if ((*p & 0xC0) != 0x80) fail_at(reinterpret_cast<const char*>(p), "invalid UTF-8");
            utf8_code_ = (utf8_code_ << 6) | (*p & 0x3F);
            ++p;
            if (--utf8_pending_ == 0) {
                // Smallest code point for each sequence length, indexed by that length, to refuse
                // overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes require.
                // Surrogates such as ED A0 80 (0xD800) and values above 0x10FFFF fail the
                // is_xml_char() test instead.
                static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
                if (utf8_code_ < least[utf8_length_] || !is_xml_char(utf8_code_))
                    fail_at(reinterpret_cast<const char*>(p) - 1, "invalid UTF-8 or a character XML does not allow");
            }
            continue;
        }
        // Eight printable ASCII bytes at a time.
        while (end - p >= 8) {
            std::uint64_t w;
            // Copied rather than read through a cast pointer, since p need not be aligned for a
            // 64-bit word.
            std::memcpy(&w, p, 8);
            const std::uint64_t high = w & 0x8080808080808080ull;
            // Subtracting 0x20 from a byte below it borrows and sets its top bit: a tab, 0x09,
            // becomes 0xE9. A borrow can also mark the neighbouring byte, but this does no harm,
            // as a marked word is merely left to the single-byte path.
            const std::uint64_t low = (w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull;
            if (high | low) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
                fail_at(reinterpret_cast<const char*>(p), "a control character XML does not allow");
            ++p;
            continue;
        }
        // C0 and C1 could only start overlong forms, and F5 upwards lie beyond 0x10FFFF, so they
        // fail at once, as does a continuation byte without a lead.
        if (b >= 0xC2 && b <= 0xDF) utf8_length_ = 2;
        else if (b >= 0xE0 && b <= 0xEF) utf8_length_ = 3;
        else if (b >= 0xF0 && b <= 0xF4) utf8_length_ = 4;
        else fail_at(reinterpret_cast<const char*>(p), "invalid UTF-8");
        utf8_pending_ = utf8_length_ - 1;
        // Keeps the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
        utf8_code_ = b & (0x7F >> utf8_length_);
        ++p;
    }
}

void XmlScanner::fail_at(const char* p, const char* reason) const {
    const char* base = buf_.data();
    // A position outside the buffer is reported as its end, so that the loop below stays within
    // the bytes held.
    if (p < base || p > base + buf_.size()) p = base + buf_.size();
    std::uint64_t line = dropped_lines_ + 1;
    std::size_t column = dropped_column_;
    for (const char* c = base; c < p; ++c) {
        if (*c == '\n') {
            ++line;
            column = 0;
        } else if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) {
            ++column;
        }
    }
    throw Error(QStringLiteral("XmlError"), QStringLiteral("The workbook part %1 is not well-formed XML (line %2, "
                                                           "column %3: %4).")
                                                .arg(part_)
                                                .arg(line)
                                                .arg(column + 1)
                                                .arg(QString::fromLatin1(reason)));
}

void XmlScanner::too_long(const char* p) const {
    // p is the start of the overlong piece, and its first character tells a text run from markup,
    // which picks the message.
    if (*p != '<') {
        throw Error(QStringLiteral("SizeLimitError"),
                    QStringLiteral("The workbook part %1 holds more than %2 MiB of text without markup; it is not a "
                                   "worksheet Kestrova can read.")
                        .arg(part_)
                        .arg(MAX_XML_TOKEN / (1024 * 1024)));
    }
    throw Error(QStringLiteral("SizeLimitError"),
                QStringLiteral("The workbook part %1 holds a tag, comment or other markup longer than %2 MiB; it is "
                               "not a worksheet Kestrova can read.")
                    .arg(part_)
                    .arg(MAX_XML_TOKEN / (1024 * 1024)));
}

}  // namespace kestrova::xlsx
