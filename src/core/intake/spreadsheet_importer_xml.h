#pragma once

// A streaming reader of the XML parts of a workbook, in UTF-8, for the few elements the
// import reads. It checks what makes a document well-formed (one root, matching tags,
// names, quoted attributes without '<' and without repeats, the five predefined entity and
// character references, valid UTF-8 without control characters, comments, CDATA and
// processing instructions closed), resolves namespace prefixes, and refuses any DTD.
// Line ends in text read as LF, white space in attribute values as spaces.
//
// Bytes are fed in pieces of any size; the handler is called as the document is read:
//   void start(Ns ns, std::string_view local_name, const XmlAttributes& attributes)
//   void end()
//   bool wants_text() const     // text of the element now open is needed
//   void text(std::string_view) // decoded, possibly in several pieces
// Failures are kestrova::Error "XmlError" (not well-formed, DTD) and "SizeLimitError" (a
// single text run or markup construct longer than the bound), naming the part.

#include "core/io/error.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::xlsx {

enum class Ns : std::uint8_t {
    None,            // no namespace
    Other,           // any namespace the import does not read
    Main,            // SpreadsheetML, transitional or Strict
    Relationships,   // officeDocument relationships, transitional or Strict
    PackageRelationships,
};

Ns namespace_of(std::string_view uri);

struct XmlAttribute {
    Ns ns = Ns::None;
    std::string_view qname;
    std::string_view local;
    std::string_view raw;  // between the quotes, references not yet decoded
    bool plain = true;     // raw holds no reference or white space to normalise
};

class XmlAttributes {
public:
    // The decoded value of the first attribute `local` in `ns`, or empty.
    std::string_view value(Ns ns, std::string_view local) const;
    bool has(Ns ns, std::string_view local) const;
    const std::vector<XmlAttribute>& all() const { return list_; }

private:
    friend class XmlScanner;
    std::vector<XmlAttribute> list_;
    mutable std::string scratch_;
};

// A single text run without markup, or one markup construct, longer than this fails: real
// parts never come near it (a cell holds at most 32,767 characters), and without the bound
// a part of nothing but white space would be held whole.
inline constexpr std::size_t MAX_XML_TOKEN = 4 * 1024 * 1024;

// Bytes with room to grow at the end and cheap removal at the front.
class ByteBuffer {
public:
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    // Room for `n` more bytes after the end; they count once added.
    char* room(std::size_t n) {
        if (cap_ - size_ < n) {
            const std::size_t cap = std::max(cap_ * 2, size_ + n);
            std::unique_ptr<char[]> bigger(new char[cap]);
            if (size_) std::memcpy(bigger.get(), data_.get(), size_);
            data_ = std::move(bigger);
            cap_ = cap;
        }
        return data_.get() + size_;
    }
    void added(std::size_t n) { size_ += n; }
    void resize_down(std::size_t n) { size_ = n; }
    void erase_front(std::size_t n) {
        std::memmove(data_.get(), data_.get() + n, size_ - n);
        size_ -= n;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

class XmlScanner {
public:
    explicit XmlScanner(QString part) : part_(std::move(part)) {}

    // Reads what `data` completes; an unfinished construct waits for the next piece.
    template <class Handler>
    void feed(const char* data, std::size_t size, Handler& handler) {
        std::memcpy(room(size), data, size);
        commit(size, handler);
    }
    // The same without a copy: the next piece is written to room(n), then committed.
    char* room(std::size_t n) { return buf_.room(n); }
    template <class Handler>
    void commit(std::size_t n, Handler& handler) {
        const std::size_t old = buf_.size();
        buf_.added(n);
        validate(buf_.data() + old, n);
        run(handler, false);
    }
    // The end of the part: fails when the document is not complete.
    template <class Handler>
    void finish(Handler& handler) {
        if (utf8_pending_ > 0) fail_at(buf_.data() + buf_.size(), "the part ends inside a UTF-8 sequence");
        run(handler, true);
    }

    const QString& part() const { return part_; }
    // Bytes of the part read up to the piece being read now (for estimates).
    std::uint64_t position() const { return dropped_ + pos_; }

private:
    struct Binding {
        std::string prefix;
        Ns ns;
    };
    struct Open {
        std::size_t name_at;  // in names_
        std::size_t name_size;
        std::size_t bindings;  // bindings_.size() before the element's own
        Ns default_ns;
    };

    template <class Handler>
    void run(Handler& handler, bool last);
    // The construct at p: its end, or nullptr when the buffer ends first.
    template <class Handler>
    const char* markup(const char* p, const char* end, Handler& handler);
    template <class Handler>
    const char* start_tag(const char* p, const char* end, Handler& handler);
    template <class Handler>
    void text_run(const char* p, const char* q, Handler& handler);

    struct NameScan {
        const char* end;
        const char* colon;  // the first colon in the name, or nullptr
        bool simple;        // ASCII, no colon, a valid first character: nothing more to check
    };
    static NameScan scan_name(const char* p, const char* end);
    const char* end_tag(const char* p, const char* end);
    void close_element() {
        const Open& o = open_.back();
        names_.resize_down(o.name_at);
        if (bindings_.size() != o.bindings) bindings_.resize(o.bindings);
        default_ns_ = o.default_ns;
        open_.pop_back();
        if (open_.empty()) root_closed_ = true;
    }
    const char* name_end(const char* p, const char* end) const;
    void check_name(const char* p, const char* q) const;
    Ns resolve(std::string_view prefix, const char* at) const;
    void bind(std::string_view qname, const XmlAttribute& a, const char* at);
    void xml_declaration(const char* p, const char* q);
    // Decodes references in [p, q) into out (appending); attribute values also turn white
    // space into spaces. Fails on a bad reference.
    void decode(const char* p, const char* q, std::string& out, bool attribute) const;
    void validate(const char* data, std::size_t size);

    [[noreturn]] void fail_at(const char* p, const char* reason) const;
    [[noreturn]] void too_long(const char* p) const;

    QString part_;
    ByteBuffer buf_;
    std::size_t pos_ = 0;          // next unread byte of buf_
    std::uint64_t dropped_ = 0;    // bytes of the part before buf_
    std::uint64_t dropped_lines_ = 0;
    std::size_t dropped_column_ = 0;  // bytes after the last line end among them
    int utf8_pending_ = 0;         // continuation bytes still owed by the last piece
    int utf8_length_ = 0;          // of the sequence they belong to
    char32_t utf8_code_ = 0;       // its code point so far
    bool started_ = false;         // anything but a byte-order mark seen
    bool bom_ = false;             // the part starts with one
    bool root_seen_ = false;
    bool root_closed_ = false;
    std::vector<Open> open_;
    ByteBuffer names_;  // of the open elements, one after another
    std::vector<Binding> bindings_;
    Ns default_ns_ = Ns::None;
    XmlAttributes attributes_;
    std::string text_;
};

// ---- implementation of the templates -------------------------------------------------

namespace detail {
// Bytes of names: 1 may start one, 2 may continue one, 4 the colon, 8 not ASCII (checked
// as a code point).
inline constexpr auto NAME_TABLE = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[std::size_t(c)] = 3;
    for (int c = 'A'; c <= 'Z'; ++c) t[std::size_t(c)] = 3;
    for (int c = '0'; c <= '9'; ++c) t[std::size_t(c)] = 2;
    t[std::size_t('_')] = 3;
    t[std::size_t('-')] = 2;
    t[std::size_t('.')] = 2;
    t[std::size_t(':')] = 2 | 4;
    for (int c = 0x80; c < 0x100; ++c) t[std::size_t(c)] = 2 | 8;
    return t;
}();
inline constexpr auto SPACE_TABLE = [] {
    std::array<unsigned char, 256> t{};
    t[std::size_t(' ')] = t[std::size_t('\n')] = t[std::size_t('\t')] = t[std::size_t('\r')] = 1;
    return t;
}();
// In attribute values: 1 '<', 2 what decoding changes, 4 and 8 the two quotes.
inline constexpr auto VALUE_TABLE = [] {
    std::array<unsigned char, 256> t{};
    t[std::size_t('<')] = 1;
    t[std::size_t('&')] = t[std::size_t('\n')] = t[std::size_t('\t')] = t[std::size_t('\r')] = 2;
    t[std::size_t('"')] = 4;
    t[std::size_t('\'')] = 8;
    return t;
}();
}  // namespace detail

inline XmlScanner::NameScan XmlScanner::scan_name(const char* p, const char* end) {
    const char* q = p;
    unsigned seen = 0;
    while (q < end) {
        const unsigned k = detail::NAME_TABLE[static_cast<unsigned char>(*q)];
        if (!k) break;
        seen |= k;
        ++q;
    }
    const char* colon = (seen & 4) ? static_cast<const char*>(std::memchr(p, ':', std::size_t(q - p))) : nullptr;
    const bool simple = q > p && !(seen & 12) && (detail::NAME_TABLE[static_cast<unsigned char>(*p)] & 1);
    return {q, colon, simple};
}

template <class Handler>
void XmlScanner::run(Handler& handler, bool last) {
    const char* base = buf_.data();
    const char* end = base + buf_.size();
    const char* p = base + pos_;
    if (!started_) {
        if (end - p < 3 && !last) return;
        if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            p += 3;
            bom_ = true;
        }
        if (p < end || last) started_ = true;
    }
    while (p < end) {
        if (*p != '<') {
            const char* q = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)));
            if (!q) {
                if (!last) {
                    if (std::size_t(end - p) > MAX_XML_TOKEN) too_long(p);
                    break;
                }
                q = end;
            }
            if (std::size_t(q - p) > MAX_XML_TOKEN) too_long(p);
            text_run(p, q, handler);
            p = q;
            continue;
        }
        const char* next = markup(p, end, handler);
        if (!next) {
            if (last) fail_at(p, "the part ends inside markup");
            if (std::size_t(end - p) > MAX_XML_TOKEN) too_long(p);
            break;
        }
        if (std::size_t(next - p) > MAX_XML_TOKEN) too_long(p);
        p = next;
    }
    if (last) {
        if (!root_seen_) fail_at(end, "the part holds no element");
        if (!root_closed_) fail_at(end, "the part ends before its elements are closed");
    }
    // Keep only the unfinished construct.
    const std::size_t used = std::size_t(p - base);
    if (used > 0 && (used >= buf_.size() / 2 || used > (1u << 20))) {
        for (const char* c = base; c < p;) {
            const char* nl = static_cast<const char*>(std::memchr(c, '\n', std::size_t(p - c)));
            if (!nl) {
                dropped_column_ += std::size_t(p - c);
                break;
            }
            ++dropped_lines_;
            dropped_column_ = 0;
            c = nl + 1;
        }
        dropped_ += used;
        buf_.erase_front(used);
        pos_ = 0;
    } else {
        pos_ = used;
    }
}

template <class Handler>
void XmlScanner::text_run(const char* p, const char* q, Handler& handler) {
    if (open_.empty()) {
        for (const char* c = p; c < q; ++c)
            if (*c != ' ' && *c != '\n' && *c != '\r' && *c != '\t') fail_at(c, "text outside the root element");
        return;
    }
    // Plain text goes through as it is; references, CR and "]]>" take the careful path.
    bool plain = true;
    for (const char* c = p; c < q; ++c) {
        if (*c == '&' || *c == '\r' || *c == '>') {
            plain = false;
            break;
        }
    }
    if (plain) {
        if (handler.wants_text()) handler.text(std::string_view(p, std::size_t(q - p)));
        return;
    }
    for (const char* c = p; c + 2 < q; ++c)
        if (c[0] == ']' && c[1] == ']' && c[2] == '>') fail_at(c, "\"]]>\" in text");
    text_.clear();
    decode(p, q, text_, false);
    if (handler.wants_text()) handler.text(text_);
}

template <class Handler>
const char* XmlScanner::markup(const char* p, const char* end, Handler& handler) {
    if (end - p < 2) return nullptr;
    const char c = p[1];
    if (c == '/') {
        // The common case: the end tag of the open element, written without white space.
        if (!open_.empty()) {
            const Open& o = open_.back();
            const std::size_t n = o.name_size;
            if (std::size_t(end - p) >= n + 3 && p[2 + n] == '>' && std::memcmp(p + 2, names_.data() + o.name_at, n) == 0) {
                close_element();
                handler.end();
                return p + 3 + n;
            }
        }
        const char* next = end_tag(p, end);
        if (next) handler.end();
        return next;
    }
    if (c == '?') {
        const char* q = p + 2;
        for (;;) {
            q = static_cast<const char*>(std::memchr(q, '?', std::size_t(end - q)));
            if (!q || q + 1 >= end) return nullptr;
            if (q[1] == '>') break;
            ++q;
        }
        const char* target_end = name_end(p + 2, q);
        if (target_end == p + 2) fail_at(p, "a processing instruction without a target");
        check_name(p + 2, target_end);
        if (target_end < q && *target_end != ' ' && *target_end != '\t' && *target_end != '\n' && *target_end != '\r')
            fail_at(target_end, "a bad processing instruction");
        const std::string_view target(p + 2, std::size_t(target_end - p - 2));
        if (target.find(':') != std::string_view::npos) fail_at(p, "a processing instruction target with a colon");
        const bool is_xml = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                            (target[2] | 0x20) == 'l';
        if (is_xml) {
            const std::uint64_t at = dropped_ + std::uint64_t(p - buf_.data());
            const bool first = at == (bom_ ? 3u : 0u);
            if (!first || target != "xml") fail_at(p, "an XML declaration that is not at the start");
            xml_declaration(target_end, q);
        }
        return q + 2;
    }
    if (c == '!') {
        if (end - p < 4) return nullptr;
        if (p[2] == '-' && p[3] == '-') {
            const char* q = p + 4;
            for (;;) {
                q = static_cast<const char*>(std::memchr(q, '-', std::size_t(end - q)));
                if (!q || q + 2 >= end) return nullptr;
                if (q[1] == '-') {
                    if (q[2] != '>') fail_at(q, "\"--\" inside a comment");
                    return q + 3;
                }
                ++q;
            }
        }
        if (end - p < 9) return nullptr;
        if (std::memcmp(p, "<![CDATA[", 9) == 0) {
            if (open_.empty()) fail_at(p, "a CDATA section outside the root element");
            const char* q = p + 9;
            for (;;) {
                q = static_cast<const char*>(std::memchr(q, ']', std::size_t(end - q)));
                if (!q || q + 2 >= end) return nullptr;
                if (q[1] == ']' && q[2] == '>') break;
                ++q;
            }
            const char* body = p + 9;
            bool has_cr = std::memchr(body, '\r', std::size_t(q - body)) != nullptr;
            if (handler.wants_text()) {
                if (!has_cr) {
                    handler.text(std::string_view(body, std::size_t(q - body)));
                } else {
                    text_.clear();
                    for (const char* b = body; b < q; ++b) {
                        if (*b == '\r') {
                            text_ += '\n';
                            if (b + 1 < q && b[1] == '\n') ++b;
                        } else {
                            text_ += *b;
                        }
                    }
                    handler.text(text_);
                }
            }
            return q + 3;
        }
        if (std::memcmp(p, "<!DOCTYPE", 9) == 0) {
            throw Error(QStringLiteral("XmlError"),
                        QStringLiteral("The workbook part %1 declares a DTD; workbooks with a DTD are not "
                                       "accepted.").arg(part_));
        }
        fail_at(p, "unknown markup after \"<!\"");
    }
    return start_tag(p, end, handler);
}

template <class Handler>
const char* XmlScanner::start_tag(const char* p, const char* end, Handler& handler) {
    if (root_closed_) fail_at(p, "a second root element");
    const char* name_begin = p + 1;
    const NameScan element = scan_name(name_begin, end);
    const char* q = element.end;
    if (q == end) return nullptr;
    if (q == name_begin) fail_at(p, "\"<\" not followed by a name");
    if (!element.simple) check_name(name_begin, q);
    const std::string_view element_name(name_begin, std::size_t(q - name_begin));
    std::vector<XmlAttribute>& list = attributes_.list_;
    list.clear();
    bool empty = false;
    bool declarations = false;
    for (;;) {
        const char* before_space = q;
        while (q < end && detail::SPACE_TABLE[static_cast<unsigned char>(*q)]) ++q;
        if (q == end) return nullptr;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == end) return nullptr;
            if (q[1] != '>') fail_at(q, "\"/\" not followed by \">\" in a tag");
            q += 2;
            empty = true;
            break;
        }
        if (q == before_space) fail_at(q, "attributes not separated by white space");
        const char* attr_name = q;
        const NameScan an = scan_name(q, end);
        q = an.end;
        if (q == end) return nullptr;
        if (q == attr_name) fail_at(q, "a bad character in a tag");
        if (!an.simple) check_name(attr_name, q);
        const char* attr_name_end = q;
        while (q < end && detail::SPACE_TABLE[static_cast<unsigned char>(*q)]) ++q;
        if (q == end) return nullptr;
        if (*q != '=') fail_at(q, "an attribute without a value");
        ++q;
        while (q < end && detail::SPACE_TABLE[static_cast<unsigned char>(*q)]) ++q;
        if (q == end) return nullptr;
        const char quote = *q;
        if (quote != '"' && quote != '\'') fail_at(q, "an attribute value without quotes");
        const char* value = q + 1;
        const unsigned char closing = quote == '"' ? 4 : 8;
        bool plain = true;
        const char* close = value;
        for (;; ++close) {
            if (close == end) return nullptr;
            const unsigned char k = detail::VALUE_TABLE[static_cast<unsigned char>(*close)];
            if (!k) continue;
            if (k == closing) break;
            if (k == 1) fail_at(close, "\"<\" in an attribute value");
            if (k == 2) plain = false;
        }
        XmlAttribute& a = list.emplace_back();
        a.qname = std::string_view(attr_name, std::size_t(attr_name_end - attr_name));
        a.raw = std::string_view(value, std::size_t(close - value));
        a.plain = plain;
        if (an.colon) {
            const std::size_t colon = std::size_t(an.colon - attr_name);
            a.local = a.qname.substr(colon + 1);
            a.ns = Ns::Other;  // resolved below, once the tag's own declarations are known
        } else {
            a.local = a.qname;
            a.ns = Ns::None;
        }
        if (a.qname.size() >= 5 && std::memcmp(attr_name, "xmlns", 5) == 0 &&
            (a.qname.size() == 5 || attr_name[5] == ':'))
            declarations = true;
        if (!plain) {
            text_.clear();
            decode(value, close, text_, true);  // only to check the references
        }
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            const std::string_view other = list[i].qname;
            if (other.size() == a.qname.size() && other[0] == a.qname[0] && other == a.qname)
                fail_at(attr_name, "an attribute given twice");
        }
        q = close + 1;
    }

    // Namespace declarations first, then the names they bind.
    const std::size_t bindings_before = bindings_.size();
    const Ns default_before = default_ns_;
    if (declarations) {
        for (const XmlAttribute& a : list) {
            if (a.qname.size() >= 5 && a.qname.compare(0, 5, "xmlns") == 0 && (a.qname.size() == 5 || a.qname[5] == ':'))
                bind(a.qname, a, name_begin);
        }
    }
    std::string_view local = element_name;
    Ns ns = default_ns_;
    if (element.colon) {
        const std::size_t colon = std::size_t(element.colon - name_begin);
        ns = resolve(element_name.substr(0, colon), name_begin);
        local = element_name.substr(colon + 1);
    }
    for (XmlAttribute& a : list) {
        if (a.ns == Ns::None) continue;
        const std::string_view prefix = a.qname.substr(0, a.qname.size() - a.local.size() - 1);
        a.ns = prefix == "xmlns" ? Ns::Other : resolve(prefix, name_begin);
    }

    root_seen_ = true;
    Open o{names_.size(), element_name.size(), bindings_before, default_before};
    std::memcpy(names_.room(element_name.size()), element_name.data(), element_name.size());
    names_.added(element_name.size());
    open_.push_back(o);
    handler.start(ns, local, attributes_);
    if (empty) {
        close_element();
        handler.end();
    }
    return q;
}

}  // namespace kestrova::xlsx
