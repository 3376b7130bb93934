#include "core/intake/spreadsheet_importer.h"

#include "core/intake/spreadsheet_importer_xml.h"
#include "core/io/error.h"
#include "core/io/text_chars.h"
#include "core/io/zip_reader.h"

#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace kestrova {

using xlsx::Ns;
using xlsx::XmlAttributes;

namespace {

constexpr qint64 XML_CHUNK = 256 * 1024;

[[noreturn]] void workbook_unreadable(const Error& e) {
    throw Error(e.kind(), QStringLiteral("That file is not a readable .xlsx workbook. ") + e.message());
}

ZipReader open_workbook(const QString& path) {
    try {
        return ZipReader::open(path);
    } catch (const Error& e) {
        if (e.kind() == QLatin1String("ZipError")) workbook_unreadable(e);
        throw;
    }
}

// The encoding a part declares or starts with, when it is not UTF-8.
std::optional<QByteArray> foreign_encoding(const QByteArray& head) {
    const auto at = [&](qsizetype i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
    if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)) return QByteArray("UTF-16");
    if (at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) return QByteArray("UTF-16LE");
    if (at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') return QByteArray("UTF-16BE");
    const qsizetype start = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (head.mid(start, 5) != "<?xml") return std::nullopt;
    const qsizetype close = head.indexOf("?>", start);
    const QByteArray decl = head.mid(start, close < 0 ? 1024 : close - start);
    const qsizetype e = decl.indexOf("encoding");
    if (e < 0) return std::nullopt;
    qsizetype i = e + 8;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '=' || decl[i] == '\t' || decl[i] == '\n' || decl[i] == '\r')) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return std::nullopt;
    const qsizetype end = decl.indexOf(decl[i], i + 1);
    if (end < 0) return std::nullopt;
    const QByteArray name = decl.mid(i + 1, end - i - 1);
    const QByteArray lower = name.toLower();
    if (lower == "utf-8" || lower == "utf8") return std::nullopt;
    return name;
}

// Streams one XML part of the workbook through `handler`, to its end (so that its CRC is
// checked: a damaged part must not pass as a shorter, well-formed one). A part in another
// encoding than UTF-8 is read whole and converted first.
// Inflates an entry on a thread of its own, a few chunks ahead of its reader.
class InflatePipe {
public:
    static constexpr qint64 MIN_BYTES = qint64(2) << 20;  // smaller parts are inflated in place

    struct Chunk {
        std::unique_ptr<char[]> data;
        qint64 size = 0;  // 0: the end of the entry
        std::exception_ptr failure;
    };

    explicit InflatePipe(ZipEntryReader& entry) : entry_(entry) {
        thread_ = std::thread([this] { produce(); });
    }
    ~InflatePipe() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    InflatePipe(const InflatePipe&) = delete;
    InflatePipe& operator=(const InflatePipe&) = delete;

    // The next chunk; rethrows what stopped the inflating.
    Chunk next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty(); });
        Chunk c = std::move(full_.front());
        full_.pop_front();
        lock.unlock();
        changed_.notify_all();
        if (c.failure) std::rethrow_exception(c.failure);
        return c;
    }
    void recycle(Chunk c) {
        if (!c.data) return;
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(c.data));
    }

private:
    static constexpr qint64 CHUNK = 256 * 1024;
    static constexpr std::size_t AHEAD = 8;

    void produce() {
        for (;;) {
            Chunk c;
            {
                std::lock_guard lock(mutex_);
                if (!free_.empty()) {
                    c.data = std::move(free_.back());
                    free_.pop_back();
                }
            }
            try {
                if (!c.data) c.data.reset(new char[CHUNK]);
                c.size = entry_.read_into(c.data.get(), CHUNK);
            } catch (...) {
                c.failure = std::current_exception();
                c.size = 0;
            }
            const bool last = c.size == 0;
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || full_.size() < AHEAD; });
            if (stop_) return;
            full_.push_back(std::move(c));
            lock.unlock();
            changed_.notify_all();
            if (last) return;
        }
    }

    ZipEntryReader& entry_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> full_;
    std::vector<std::unique_ptr<char[]>> free_;
    bool stop_ = false;
    std::thread thread_;
};

// Streams one XML part of the workbook through `handler`, to its end (so that its CRC is
// checked: a damaged part must not pass as a shorter, well-formed one). A part in another
// encoding than UTF-8 is read whole and converted first.
template <class Handler>
void read_part(const ZipReader& zip, const QString& part, qint64 max_bytes, Handler& handler) {
    ZipEntryReader entry = zip.open_entry(part, max_bytes);
    xlsx::XmlScanner scanner(part);
    if constexpr (requires { handler.scanner; }) handler.scanner = &scanner;
    std::optional<InflatePipe> pipe;
    if (entry.declared_size() >= InflatePipe::MIN_BYTES && std::thread::hardware_concurrency() >= 3) {
        try {
            pipe.emplace(entry);
        } catch (const std::system_error&) {
            // inflated on this thread
        }
    }
    // Puts the next inflated bytes in the scanner's room: how many, 0 at the end.
    const auto next = [&]() -> qint64 {
        if (!pipe) return entry.read_into(scanner.room(std::size_t(XML_CHUNK)), XML_CHUNK);
        InflatePipe::Chunk c = pipe->next();
        if (c.size > 0) std::memcpy(scanner.room(std::size_t(c.size)), c.data.get(), std::size_t(c.size));
        const qint64 n = c.size;
        pipe->recycle(std::move(c));
        return n;
    };

    bool first = true;
    for (qint64 n; (n = next()) > 0;) {
        if (first) {
            first = false;
            QByteArray all(scanner.room(0), n);
            if (const std::optional<QByteArray> encoding = foreign_encoding(all)) {
                for (qint64 more; (more = next()) > 0;) all.append(scanner.room(0), more);
                QStringDecoder decoder(encoding->constData());
                if (!decoder.isValid()) {
                    throw Error(QStringLiteral("XmlError"),
                                QStringLiteral("The workbook part %1 is in the encoding \"%2\", which Kestrova "
                                               "cannot read.")
                                    .arg(part, QString::fromLatin1(encoding->left(40))));
                }
                const QString text = decoder(all);
                if (decoder.hasError()) {
                    throw Error(QStringLiteral("XmlError"),
                                QStringLiteral("The workbook part %1 is not valid %2 text.")
                                    .arg(part, QString::fromLatin1(encoding->left(40))));
                }
                const QByteArray utf8 = text.toUtf8();
                scanner.feed(utf8.constData(), std::size_t(utf8.size()), handler);
                scanner.finish(handler);
                return;
            }
        }
        scanner.commit(std::size_t(n), handler);
    }
    scanner.finish(handler);
}

qint64 column_index(std::string_view reference) {
    constexpr qint64 cap = std::numeric_limits<qint64>::max() / 32;
    qint64 n = 0;
    for (char ch : reference) {
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
        if (ch < 'A' || ch > 'Z') continue;
        n = n * 26 + (ch - 'A' + 1);
        if (n > cap) n = cap;
    }
    return std::max<qint64>(n - 1, 0);
}

// True for the plain decimals the shortest text gives back unchanged: at most 15
// significant digits (so no shorter text reads back to the same double), no exponent, no
// leading or trailing zeros, within the magnitudes laid out without exponent.
bool already_shortest(std::string_view s) {
    std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    const std::size_t int_begin = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    const std::size_t int_digits = i - int_begin;
    if (int_digits == 0 || int_digits > 15 || (int_digits > 1 && s[int_begin] == '0')) return false;
    if (i == s.size()) return s[int_begin] != '0' || int_digits == 1;  // "0" is shortest, "-0" is not
    if (s[i] != '.') return false;
    const std::size_t frac_begin = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    const std::size_t frac_digits = i - frac_begin;
    if (i != s.size() || frac_digits == 0 || s.back() == '0') return false;
    if (s[int_begin] != '0') return int_digits + frac_digits <= 15;
    std::size_t zeros = 0;  // "0.000123": leading zeros of the fraction are no significant digits
    while (s[frac_begin + zeros] == '0') ++zeros;
    return zeros < 6 && frac_digits - zeros <= 15;
}

// Shortest decimal text of a number as written, or nothing when it stays as written.
std::optional<std::string> number_text(std::string_view stored) {
    const std::size_t n = stored.size();
    if (n == 0 || n > 400) return std::nullopt;
    const char* text = stored.data();
    const char* end = text + n;
    // Whole numbers in plain digits stay as written: digits beyond a double's precision (a
    // long code typed as a number) must not be rounded away.
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (digits < end && std::all_of(digits, end, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (already_shortest(stored)) return std::nullopt;
    double value = 0;
    const auto [last, ec] = std::from_chars(text, end, value, std::chars_format::general);
    if (ec != std::errc() || last != end || !std::isfinite(value)) return std::nullopt;
    if (value == 0) return std::string("0");

    // Shortest round-trip digits and the decimal exponent, then laid out without exponent
    // for 1e-7 <= |value| < 1e21.
    char sci[64];
    const auto written = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const std::string_view s(sci, std::size_t(written.ptr - sci));
    const std::size_t e = s.find('e');
    const bool negative = s.front() == '-';
    std::string mantissa;
    for (char c : s.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') mantissa += c;
    int exponent = 0;
    const char* exp_begin = s.data() + e + 1;
    if (*exp_begin == '+') ++exp_begin;
    std::from_chars(exp_begin, s.data() + s.size(), exponent);
    const int k = int(mantissa.size());
    const int point = exponent + 1;  // digits before the decimal point
    std::string out = negative ? "-" : "";
    if (k <= point && point <= 21) {
        out += mantissa + std::string(std::size_t(point - k), '0');
    } else if (0 < point && point <= 21) {
        out += mantissa.substr(0, std::size_t(point)) + "." + mantissa.substr(std::size_t(point));
    } else if (-6 < point && point <= 0) {
        out += "0." + std::string(std::size_t(-point), '0') + mantissa;
    } else {
        out += mantissa.substr(0, 1);
        if (k > 1) out += "." + mantissa.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

QString from_utf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A cell as read from the sheet, in UTF-8.
struct RawCell {
    std::string type;
    std::string stored;
    bool has_inline = false;
    std::string inline_text;
    bool has_runs = false;
    std::string runs_text;
};

QString shared_string(std::string_view stored, const QStringList& shared) {
    // The common form, a plain index, without a QString; anything else as the rule reads it.
    if (!stored.empty() && stored.size() <= 18 &&
        std::all_of(stored.begin(), stored.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        qlonglong index = 0;
        std::from_chars(stored.data(), stored.data() + stored.size(), index);
        return index < shared.size() ? shared[qsizetype(index)] : QString();
    }
    bool ok = false;
    const qlonglong index = from_utf8(stored).trimmed().toLongLong(&ok);
    return ok && index >= 0 && index < shared.size() ? shared[qsizetype(index)] : QString();
}

QString cell_value(const RawCell& cell, const QStringList& shared) {
    if (cell.type == "s" && !cell.stored.empty()) return shared_string(cell.stored, shared);
    if (cell.has_inline) return from_utf8(cell.inline_text);
    if (cell.has_runs && cell.stored.empty()) return from_utf8(cell.runs_text);
    if (cell.type.empty() || cell.type == "n") {
        if (std::optional<std::string> shown = number_text(cell.stored)) return QString::fromLatin1(shown->data(), qsizetype(shown->size()));
    }
    return from_utf8(cell.stored);
}

}  // namespace

qint64 _column_index(const QString& reference) { return column_index(reference.toUtf8().toStdString()); }

QString _number_text(const QString& stored) {
    const QByteArray utf8 = stored.toUtf8();
    const std::optional<std::string> shown = number_text(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    return shown ? QString::fromLatin1(shown->data(), qsizetype(shown->size())) : stored;
}

QString _cell_value(const XlsxCell& cell, const QStringList& shared) {
    RawCell raw;
    raw.type = cell.type.toStdString();
    raw.stored = cell.stored.toStdString();
    raw.has_inline = cell.has_inline;
    raw.inline_text = cell.inline_text.toStdString();
    raw.has_runs = cell.has_runs;
    raw.runs_text = cell.runs_text.toStdString();
    return cell_value(raw, shared);
}

namespace {

// Every si child of the root gives one string: the texts of the t elements inside it,
// those of phonetic guide runs (rPh) left out. A t's text is what it holds before any child.
struct SharedStringsHandler {
    SharedStringsHandler(QStringList& s, qint64 max) : strings(s), max_strings(max) {}
    QStringList& strings;
    qint64 max_strings;
    int depth = 0;
    bool in_si = false;
    int rph_depth = -1;
    int t_depth = -1;
    std::string current;

    void start(Ns ns, std::string_view local, const XmlAttributes&) {
        ++depth;
        t_depth = -1;  // text after a child is that child's tail
        if (depth == 2 && ns == Ns::Main && local == "si") {
            if (strings.size() >= max_strings) {
                throw Error(QStringLiteral("SizeLimitError"),
                            QStringLiteral("The workbook holds more than %1 shared strings, the most that is read.")
                                .arg(max_strings));
            }
            in_si = true;
            current.clear();
        } else if (in_si && rph_depth < 0 && ns == Ns::Main) {
            if (local == "t") t_depth = depth;
            else if (local == "rPh") rph_depth = depth;
        }
    }
    void end() {
        if (depth == t_depth) t_depth = -1;
        if (depth == rph_depth) rph_depth = -1;
        if (depth == 2 && in_si) {
            strings.append(from_utf8(current));
            in_si = false;
        }
        --depth;
    }
    bool wants_text() const { return depth == t_depth; }
    void text(std::string_view s) { current.append(s); }
};

// Calls `on_element(depth, ns, local name, attributes)` for every element of a part.
template <class OnElement>
struct ElementHandler {
    OnElement& on_element;
    int depth = 0;
    void start(Ns ns, std::string_view local, const XmlAttributes& a) { on_element(++depth, ns, local, a); }
    void end() { --depth; }
    bool wants_text() const { return false; }
    void text(std::string_view) {}
};

template <class OnElement>
void for_each_element(const ZipReader& zip, const QString& part, qint64 max_bytes, OnElement on_element) {
    ElementHandler<OnElement> handler{on_element};
    read_part(zip, part, max_bytes, handler);
}

}  // namespace

QStringList _shared_strings(const ZipReader& zip, const XlsxLimits& limits, const QString& part) {
    QStringList strings;
    if (!zip.contains(part)) return strings;
    SharedStringsHandler handler(strings, limits.max_shared_strings);
    read_part(zip, part, limits.max_shared_strings_bytes, handler);
    return strings;
}

namespace {

// Part name of a relationship target: relative to the folder of the workbook part, or
// absolute from the package root; escapes decoded, dot segments resolved. Empty when it
// leaves the package.
QString resolve_target(const QString& target) {
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    QStringList segments;
    if (!decoded.startsWith(QLatin1Char('/'))) segments = {QStringLiteral("xl")};
    for (const QString& s : decoded.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (s == QLatin1String(".")) continue;
        if (s == QLatin1String("..")) {
            if (segments.isEmpty()) return {};
            segments.removeLast();
            continue;
        }
        segments.append(s);
    }
    return segments.join(QLatin1Char('/'));
}

bool is_relationship_type(std::string_view type, std::string_view kind) {
    for (std::string_view base : {std::string_view("http://schemas.openxmlformats.org/officeDocument/2006/relationships/"),
                                  std::string_view("http://purl.oclc.org/ooxml/officeDocument/relationships/")}) {
        if (type.size() == base.size() + kind.size() && type.substr(0, base.size()) == base &&
            type.substr(base.size()) == kind)
            return true;
    }
    return false;
}

struct WorkbookParts {
    QString sheet;  // the first worksheet, or empty when the workbook names none
    QString shared_strings = QString::fromLatin1(SHARED_STRINGS_PART);
};

// The parts the workbook names: its first worksheet (chart and dialog sheets are passed
// over) and its shared strings.
WorkbookParts workbook_parts(const ZipReader& zip, const XlsxLimits& limits) {
    WorkbookParts parts;
    const QString workbook = QString::fromLatin1(WORKBOOK_PART);
    const QString rels = QString::fromLatin1(WORKBOOK_RELS_PART);
    if (!zip.contains(workbook) || !zip.contains(rels)) return parts;

    struct Relationship {
        std::string type;
        QString target;
    };
    QHash<QString, Relationship> by_id;
    QString shared_strings;
    for_each_element(zip, rels, limits.max_workbook_bytes,
                     [&](int depth, Ns ns, std::string_view name, const XmlAttributes& a) {
                         if (depth != 2 || ns != Ns::PackageRelationships || name != "Relationship") return;
                         if (a.value(Ns::None, "TargetMode") == "External") return;
                         const QString id = from_utf8(a.value(Ns::None, "Id"));
                         if (by_id.contains(id)) return;
                         Relationship r{std::string(a.value(Ns::None, "Type")),
                                        resolve_target(from_utf8(a.value(Ns::None, "Target")))};
                         if (shared_strings.isEmpty() && is_relationship_type(r.type, "sharedStrings") &&
                             !r.target.isEmpty() && zip.contains(r.target))
                             shared_strings = r.target;
                         by_id.insert(id, std::move(r));
                     });
    if (!shared_strings.isEmpty()) parts.shared_strings = shared_strings;

    bool found = false;
    bool in_sheets = false;
    for_each_element(zip, workbook, limits.max_workbook_bytes,
                     [&](int depth, Ns ns, std::string_view name, const XmlAttributes& a) {
                         if (depth == 2) in_sheets = ns == Ns::Main && name == "sheets";
                         if (found || !in_sheets || depth != 3 || ns != Ns::Main || name != "sheet") return;
                         const auto r = by_id.constFind(from_utf8(a.value(Ns::Relationships, "id")));
                         if (r == by_id.cend() || !is_relationship_type(r->type, "worksheet")) return;
                         found = true;  // the first worksheet, whether or not its part is there
                         if (!r->target.isEmpty() && zip.contains(r->target)) parts.sheet = r->target;
                     });
    return parts;
}

// Receives the worksheet's rows as they are parsed.
class SheetSink {
public:
    virtual ~SheetSink() = default;
    // About how many rows follow (from the sheet's stated dimension), before the first.
    virtual void expect_rows(qint64) {}
    virtual void begin_row() = 0;
    virtual void cell(qint64 column, QString value) = 0;
    virtual void end_row() = 0;
};

enum class Kind : std::uint8_t { Other, SheetData, Row, Cell, V, Is, T, Run, RunT };

Kind kind_for(Kind parent, Ns ns, std::string_view name) {
    if (ns != Ns::Main) return Kind::Other;
    switch (parent) {
    case Kind::SheetData:
        if (name == "row") return Kind::Row;
        break;
    case Kind::Row:
        if (name == "c") return Kind::Cell;
        break;
    case Kind::Cell:
        if (name == "v") return Kind::V;
        if (name == "is") return Kind::Is;
        break;
    case Kind::Is:
        if (name == "t") return Kind::T;
        if (name == "r") return Kind::Run;
        break;
    case Kind::Run:
        if (name == "t") return Kind::RunT;
        break;
    default:
        break;
    }
    return name == "sheetData" ? Kind::SheetData : Kind::Other;
}

// Rows of sheetData, cells of rows, their v, is/t and is/r/t texts (before any child).
struct SheetHandler {
    SheetHandler(SheetSink& s, const QStringList& strings, const XlsxLimits& l, qint64 most_rows)
        : sink(s), shared(strings), limits(l), most_rows(most_rows) {}
    SheetSink& sink;
    const QStringList& shared;
    const XlsxLimits& limits;
    qint64 most_rows;  // bound on a believable estimate of the rows
    const xlsx::XmlScanner* scanner = nullptr;
    qint64 stated_bytes = -1;
    qint64 rows_seen = 0;
    bool estimated = false;
    bool sheet_data = false;
    std::vector<Kind> stack;
    RawCell cell;
    qint64 column = 0;
    bool has_v = false, has_is = false;
    std::string* target = nullptr;
    std::size_t target_depth = 0;

    void start(Ns ns, std::string_view name, const XmlAttributes& attributes) {
        target = nullptr;  // text after a child is that child's tail
        const Kind parent = stack.empty() ? Kind::Other : stack.back();
        const Kind kind = kind_for(parent, ns, name);
        stack.push_back(kind);
        const std::size_t depth = stack.size();
        if (depth == 2 && kind == Kind::Other && ns == Ns::Main && name == "dimension" && !sheet_data)
            expect_rows(attributes.value(Ns::None, "ref"));
        switch (kind) {
        case Kind::SheetData:
            sheet_data = true;
            break;
        case Kind::Row:
            sink.begin_row();
            break;
        case Kind::Cell: {
            const std::string_view ref = attributes.value(Ns::None, "r");
            column = ref.empty() ? 0 : column_index(ref);  // no reference: "A1"
            if (column >= limits.max_columns) {
                throw Error(QStringLiteral("WorkbookError"),
                            QStringLiteral("The worksheet has a cell reference beyond its last column: %1.")
                                .arg(first_chars(from_utf8(ref), 40)));
            }
            cell.type.assign(attributes.value(Ns::None, "t"));
            cell.stored.clear();
            cell.has_inline = cell.has_runs = false;
            cell.inline_text.clear();
            cell.runs_text.clear();
            has_v = has_is = false;
            break;
        }
        case Kind::V:
            if (!has_v) {  // only the first v counts
                target = &cell.stored;
                target_depth = depth;
            }
            has_v = true;
            break;
        case Kind::Is:
            if (has_is) stack.back() = Kind::Other;  // only the first is counts
            has_is = true;
            break;
        case Kind::T:
            if (!cell.has_inline) {  // its first direct t
                target = &cell.inline_text;
                target_depth = depth;
            }
            cell.has_inline = true;
            break;
        case Kind::RunT:  // every t of every run
            target = &cell.runs_text;
            target_depth = depth;
            cell.has_runs = true;
            break;
        default:
            break;
        }
    }
    void end() {
        if (stack.size() == target_depth) target = nullptr;
        const Kind kind = stack.back();
        stack.pop_back();
        if (kind == Kind::Cell) {
            sink.cell(column, cell_value(cell, shared));
        } else if (kind == Kind::Row) {
            sink.end_row();
            ++rows_seen;
            // Without a stated dimension, the rows so far against the bytes so far.
            if (!estimated && scanner && stated_bytes > 0 && scanner->position() >= (1u << 20)) {
                estimated = true;
                const double share = double(scanner->position()) / double(stated_bytes);
                sink.expect_rows(std::min(qint64(double(rows_seen) / share * 1.05), most_rows));
            }
        }
    }
    bool wants_text() const { return target && stack.size() == target_depth; }
    void text(std::string_view s) { target->append(s); }

    // "A1:F100001": the digits after the last letter give the last row.
    void expect_rows(std::string_view ref) {
        std::size_t i = ref.size();
        while (i > 0 && ref[i - 1] >= '0' && ref[i - 1] <= '9') --i;
        qint64 rows = 0;
        if (i == ref.size() || ref.size() - i > 7) return;
        std::from_chars(ref.data() + i, ref.data() + ref.size(), rows);
        estimated = true;
        sink.expect_rows(std::min(rows, most_rows));
    }
};

void read_sheet(const QString& path, const XlsxLimits& limits, SheetSink& sink) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.mid(dot).compare(QLatin1String(".xlsx"), Qt::CaseInsensitive) != 0) {
        throw Error(QStringLiteral("UnsupportedFileType"), QString::fromLatin1(XLSX_ONLY_MESSAGE));
    }
    const ZipReader zip = open_workbook(path);
    try {
        WorkbookParts parts = workbook_parts(zip, limits);
        if (parts.sheet.isEmpty()) {
            parts.sheet = QString::fromLatin1(WORKSHEET_PART);
            if (!zip.contains(parts.sheet)) {
                throw Error(QStringLiteral("WorkbookError"),
                            QStringLiteral("The workbook has no worksheet to read: its sheet list names none, and "
                                           "the part %1 is missing.").arg(parts.sheet));
            }
        }
        const QStringList shared = _shared_strings(zip, limits, parts.shared_strings);
        // A row takes some 25 bytes at the least ("<row><c><v>1</v></c></row>"); the
        // stated size is only believed that far, and no further than a worksheet's rows.
        const qint64 stated = zip.declared_size(parts.sheet);
        SheetHandler handler(sink, shared, limits, std::min<qint64>(stated < 0 ? 0 : stated / 25, 1 << 20));
        handler.stated_bytes = stated;
        read_part(zip, parts.sheet, limits.max_sheet_bytes, handler);
        if (!handler.sheet_data) {
            throw Error(QStringLiteral("WorkbookError"),
                        QStringLiteral("The worksheet %1 holds no sheet data (no SpreadsheetML sheetData element); "
                                       "it is not a worksheet Kestrova can read.").arg(parts.sheet));
        }
    } catch (const Error& e) {
        if (e.kind() == QLatin1String("ZipError")) workbook_unreadable(e);
        throw;
    }
}

// What the import needs of the sheet: the heading row whole, then each data row as the
// cells it holds (a row with one cell in a far column costs one cell); rows of blank cells
// are left out.
class ImportRows : public SheetSink {
public:
    void expect_rows(qint64 rows) override { on_expected_rows(rows); }
    void begin_row() override {
        row_.clear();
        blank_ = true;
    }
    void cell(qint64 column, QString value) override {
        if (first_) {
            while (headings_.size() <= column) headings_.append(QString());
            headings_[qsizetype(column)] = value.trimmed();  // empty headings name no column
            return;
        }
        if (blank_ && std::any_of(value.cbegin(), value.cend(), [](QChar c) { return !c.isSpace(); })) blank_ = false;
        row_.emplace_back(qsizetype(column), std::move(value));
    }
    void end_row() override {
        if (first_) {
            first_ = false;
            on_headings(headings_);
            return;
        }
        if (!blank_) on_row(row_);
        row_.clear();
    }

protected:
    virtual void on_expected_rows(qint64) {}
    virtual void on_headings(const QStringList& headings) = 0;
    // The cells may be moved out of `row`.
    virtual void on_row(TabularImport::SparseRow& row) = 0;

private:
    bool first_ = true;
    QStringList headings_;
    TabularImport::SparseRow row_;
    bool blank_ = true;
};

// Reads the sheet on a second thread, handing rows over in batches, so that inflating and
// parsing overlap with building the items.
class RowPipe {
public:
    // Rows one after another: row i holds cells[ends[i - 1]] up to cells[ends[i]].
    struct Batch {
        qint64 expected_rows = 0;
        std::optional<QStringList> headings;
        std::vector<std::pair<qsizetype, QString>> cells;
        std::vector<std::size_t> ends;
        std::exception_ptr failure;
        bool last = false;
    };

    RowPipe(const QString& path, const XlsxLimits& limits) : path_(path), limits_(limits) {
        thread_ = std::thread([this] { produce(); });
    }
    ~RowPipe() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    RowPipe(const RowPipe&) = delete;
    RowPipe& operator=(const RowPipe&) = delete;

    Batch next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty(); });
        Batch b = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return b;
    }

private:
    static constexpr std::size_t BATCH = 1024;
    static constexpr std::size_t QUEUED = 8;
    struct Stopped {};

    class Sink : public ImportRows {
    public:
        explicit Sink(RowPipe& pipe) : pipe_(pipe) {}
        Batch batch;

    protected:
        void on_expected_rows(qint64 rows) override { batch.expected_rows = rows; }
        void on_headings(const QStringList& headings) override { batch.headings = headings; }
        void on_row(TabularImport::SparseRow& row) override {
            batch.cells.insert(batch.cells.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
            batch.ends.push_back(batch.cells.size());
            if (batch.ends.size() >= BATCH) {
                const std::size_t cells = batch.cells.size();
                pipe_.push(std::exchange(batch, Batch{}));
                batch.cells.reserve(cells);
                batch.ends.reserve(BATCH);
            }
        }

    private:
        RowPipe& pipe_;
    };

    void push(Batch b) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || queue_.size() < QUEUED; });
        if (stop_) throw Stopped{};
        queue_.push_back(std::move(b));
        lock.unlock();
        changed_.notify_all();
    }

    void produce() {
        Sink sink(*this);
        try {
            read_sheet(path_, limits_, sink);
            sink.batch.last = true;
            push(std::move(sink.batch));
        } catch (const Stopped&) {
        } catch (...) {
            Batch failed;
            failed.failure = std::current_exception();
            failed.last = true;
            try {
                push(std::move(failed));
            } catch (const Stopped&) {
            }
        }
    }

    const QString path_;
    const XlsxLimits limits_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

void _rows_from_xlsx(const QString& path, const std::function<void(const QStringList&)>& on_row,
                     const XlsxLimits& limits) {
    // Each row as a list by column index, padded with empty texts up to its last cell.
    struct Dense : SheetSink {
        const std::function<void(const QStringList&)>& on_row;
        QStringList cells;
        explicit Dense(const std::function<void(const QStringList&)>& f) : on_row(f) {}
        void begin_row() override { cells.clear(); }
        void cell(qint64 column, QString value) override {
            while (cells.size() <= column) cells.append(QString());
            cells[qsizetype(column)] = std::move(value);
        }
        void end_row() override { on_row(cells); }
    } sink(on_row);
    read_sheet(path, limits, sink);
}

InventoryImport import_spreadsheet(const QString& path, const SourceProfile& source,
                                   const std::vector<InventoryItem>& existing, const XlsxLimits& limits) {
    TabularImport import(batch_id_for_path(path), source, existing);
    if (std::thread::hardware_concurrency() >= 2) {
        std::optional<RowPipe> pipe;
        try {
            pipe.emplace(path, limits);
        } catch (const std::system_error&) {
            // no second thread to be had: read on this one below
        }
        if (pipe) {
            TabularImport::SparseRow row;
            for (;;) {
                RowPipe::Batch batch = pipe->next();
                if (batch.expected_rows > 0) import.reserve(std::size_t(batch.expected_rows));
                if (batch.headings) import.set_headings(*batch.headings);
                std::size_t begin = 0;
                for (const std::size_t end : batch.ends) {
                    row.assign(std::make_move_iterator(batch.cells.begin() + qsizetype(begin)),
                               std::make_move_iterator(batch.cells.begin() + qsizetype(end)));
                    import.add_sparse_row(row);
                    begin = end;
                }
                if (batch.failure) std::rethrow_exception(batch.failure);
                if (batch.last) return import.take();
            }
        }
    }
    struct Direct : ImportRows {
        TabularImport& import;
        explicit Direct(TabularImport& i) : import(i) {}
        void on_expected_rows(qint64 rows) override { import.reserve(std::size_t(rows)); }
        void on_headings(const QStringList& headings) override { import.set_headings(headings); }
        void on_row(TabularImport::SparseRow& row) override { import.add_sparse_row(row); }
    } sink(import);
    read_sheet(path, limits, sink);
    return import.take();
}

}  // namespace kestrova
