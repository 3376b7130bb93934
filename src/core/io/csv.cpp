#include "core/io/csv.h"

#include "core/io/error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kestrova {

namespace {

constexpr qsizetype CHUNK_SIZE = 1 << 20;

// Byte classes for the scanning loops.
enum : unsigned char { PLAIN = 0, COMMA = 1, QUOTE = 2, LF = 3, CR = 4 };

constexpr std::array<unsigned char, 256> make_classes() {
    std::array<unsigned char, 256> t{};
    t[static_cast<unsigned char>(',')] = COMMA;
    t[static_cast<unsigned char>('"')] = QUOTE;
    t[static_cast<unsigned char>('\n')] = LF;
    t[static_cast<unsigned char>('\r')] = CR;
    return t;
}
constexpr std::array<unsigned char, 256> CLASSES = make_classes();

// Index of the first byte at or after `i` that equals a, b or c, looking at whole blocks of
// 16 bytes only (the caller goes on byte by byte from there); ORs the bytes passed over into
// `high`.
inline qsizetype skip_plain(const char* data, qsizetype i, qsizetype size, char a, char b, char c,
                            unsigned char& high) {
#ifdef __SSE2__
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i vc = _mm_set1_epi8(c);
    __m128i seen = _mm_setzero_si128();
    while (size - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                         _mm_cmpeq_epi8(v, vc));
        if (_mm_movemask_epi8(hit) != 0) break;
        seen = _mm_or_si128(seen, v);
        i += 16;
    }
    if (_mm_movemask_epi8(seen) != 0) high |= 0x80;
#else
    (void)data, (void)size, (void)a, (void)b, (void)c, (void)high;
#endif
    return i;
}

// Opens a CSV file for streaming; throws the "FileError" every reader gives.
std::unique_ptr<QFile> open_csv_file(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (QFileInfo(path).isDir() || !file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const QString reason = QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : file->errorString();
        throw Error(QStringLiteral("FileError"), QStringLiteral("Could not open %1: %2").arg(path, reason));
    }
    return file;
}

// Appends up to one chunk of `file` to `buf`; sets `eof` and returns false at its end.
bool append_chunk(QFile& file, const QString& path, QByteArray& buf, bool& eof) {
    const qsizetype old = buf.size();
    buf.resize(old + CHUNK_SIZE);
    const qint64 n = file.read(buf.data() + old, CHUNK_SIZE);
    if (n < 0) {
        buf.resize(old);
        throw Error(QStringLiteral("FileError"), QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    }
    buf.resize(old + n);
    if (n == 0) eof = true;
    return n > 0;
}

}  // namespace

bool is_valid_utf8(const char* data, qsizetype size, qsizetype* bad_offset) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;       // no overlong forms
            else if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            else if (c == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
        } else {
            if (bad_offset) *bad_offset = i;
            return false;
        }
        if (i + need >= size) {  // truncated sequence
            if (bad_offset) *bad_offset = i;
            return false;
        }
        if (s[i + 1] < lo || s[i + 1] > hi) {
            if (bad_offset) *bad_offset = i;
            return false;
        }
        for (int k = 2; k <= need; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                if (bad_offset) *bad_offset = i;
                return false;
            }
        }
        i += need + 1;
    }
    return true;
}

struct CsvReader::Impl {
    std::unique_ptr<QFile> file;  // null when reading from memory
    QString path;
    QByteArray buf;
    qsizetype pos = 0;
    bool eof = false;
    bool started = false;
    qint64 consumed_before = 0;  // bytes of the file read into earlier buffers
    bool pending_cr = false;  // the last record ended with CR; a following LF belongs to it
    qint64 line = 1;

    qint64 max_field_bytes = CsvReader::DEFAULT_MAX_FIELD_BYTES;
    std::string field;
    bool field_high = false;  // the field holds bytes outside ASCII
    qint64 field_line = 1;

    // Appends up to one chunk of the file to `buf`; false at the end of the file.
    bool read_chunk() { return append_chunk(*file, path, buf, eof); }

    // True when at least one unread byte is in `buf`.
    bool ensure() {
        if (pos < buf.size()) return true;
        if (!file || eof) return false;
        consumed_before += buf.size();
        buf.clear();
        pos = 0;
        return read_chunk();
    }

    void start() {
        started = true;
        // At least three bytes (or all there is) to recognise the byte-order mark.
        while (file && !eof && buf.size() < 3) read_chunk();
        if (buf.startsWith("\xEF\xBB\xBF")) pos = 3;
    }

    void begin_field() {
        field.clear();
        field_high = false;
        field_line = line;
    }

    // Short cells that repeat down a column (a category, a quantity, a unit) are made into
    // text once and then shared: per column, a small table of recent values. A column whose
    // cells rarely repeat (identities, prices) soon stops being looked up.
    struct RecentCell {
        std::string bytes;
        QString text;
    };
    struct RecentColumn {
        std::vector<RecentCell> cells;
        qint64 lookups = 0;
        qint64 hits = 0;
        bool off = false;
    };
    static constexpr std::size_t RECENT_COLUMNS = 64;
    static constexpr std::size_t RECENT_PER_COLUMN = 256;
    static constexpr std::size_t RECENT_MAX_BYTES = 24;
    std::vector<RecentColumn> recent = std::vector<RecentColumn>(RECENT_COLUMNS);

    // The text of the field, shared with an equal earlier cell of the column where possible.
    QString ascii_field_text(std::size_t column) {
        const std::size_t n = field.size();
        if (n == 0 || n > RECENT_MAX_BYTES || column >= RECENT_COLUMNS || recent[column].off)
            return QString::fromLatin1(field.data(), qsizetype(n));
        RecentColumn& col = recent[column];
        if (col.cells.empty()) col.cells.resize(RECENT_PER_COLUMN);
        std::size_t h = n;
        for (const char c : field) h = h * 31 + static_cast<unsigned char>(c);
        RecentCell& cell = col.cells[(h ^ (h >> 9)) % RECENT_PER_COLUMN];
        ++col.lookups;
        if (cell.bytes == field) {
            ++col.hits;
            return cell.text;
        }
        if (col.lookups >= 1024 && col.hits * 8 < col.lookups) {
            col.off = true;
            col.cells = {};
        } else {
            cell.bytes = field;
            cell.text = QString::fromLatin1(field.data(), qsizetype(n));
            return cell.text;
        }
        return QString::fromLatin1(field.data(), qsizetype(n));
    }

    void save_field(CsvRecord& out) {
        if (!field_high) {
            out.fields.append(ascii_field_text(std::size_t(out.fields.size())));
            return;
        }
        check_utf8();
        out.fields.append(QString::fromUtf8(field.data(), qsizetype(field.size())));
    }

    void save_field(CsvRawRecord& out) {
        if (field_high) {
            check_utf8();
            out.high = true;
        }
        out.bytes.append(field);
        out.ends.push_back(out.bytes.size());
    }

    static void clear_record(CsvRecord& out) { out.fields.clear(); }
    static void clear_record(CsvRawRecord& out) {
        out.bytes.clear();
        out.ends.clear();
        out.high = false;
    }

    // Throws the decoding error naming the line of the field's first bad byte.
    void check_utf8() const {
        qsizetype bad = 0;
        if (!is_valid_utf8(field.data(), qsizetype(field.size()), &bad)) {
            qint64 bad_line = field_line;
            bool prev_cr = false;
            for (qsizetype i = 0; i < bad; ++i) {
                const char c = field[std::size_t(i)];
                if (c == '\r' || (c == '\n' && !prev_cr)) ++bad_line;
                prev_cr = c == '\r';
            }
            throw Error(QStringLiteral("UnicodeDecodeError"),
                        QStringLiteral("The file is not valid UTF-8 text: line %1 holds bytes that are "
                                       "not UTF-8. Save the file as UTF-8 CSV and try again.")
                            .arg(bad_line));
        }
    }

    // Appends buf[from, to) to the current field.
    void take(qsizetype from, qsizetype to, bool high) {
        field.append(buf.constData() + from, std::size_t(to - from));
        field_high = field_high || high;
        if (qint64(field.size()) > max_field_bytes) {
            throw Error(QStringLiteral("CsvError"),
                        QStringLiteral("The field that starts on line %1 is longer than %2; the file may have a "
                                       "quote that is never closed.")
                            .arg(field_line)
                            .arg(max_field_bytes >= (qint64(1) << 20)
                                     ? QStringLiteral("%1 MB").arg(max_field_bytes >> 20)
                                     : QStringLiteral("%1 bytes").arg(max_field_bytes)));
        }
    }

    // After a record's line break `c`: the LF of a CR LF is taken at once when it is
    // already buffered, otherwise at the start of the next record.
    void end_record(char c) {
        pending_cr = c == '\r';
        if (pending_cr && pos < buf.size() && buf.at(pos) == '\n') {
            ++pos;
            pending_cr = false;
        }
    }

    template <class Record>
    bool next(Record& out);
};

template <class Record>
bool CsvReader::Impl::next(Record& out) {
    clear_record(out);
    if (!started) start();
    if (!ensure()) return false;
    if (pending_cr) {
        pending_cr = false;
        if (buf.at(pos) == '\n') {
            ++pos;
            if (!ensure()) return false;
        }
    }
    out.line = line;

    // An empty line is a record without fields.
    {
        const char c = buf.at(pos);
        if (c == '\n' || c == '\r') {
            ++pos;
            ++line;
            end_record(c);
            return true;
        }
    }

    enum State { START_FIELD, IN_FIELD, IN_QUOTED, QUOTE_IN_QUOTED } state = START_FIELD;
    begin_field();
    bool prev_cr = false;  // inside quotes: the previous byte was CR
    for (;;) {
        if (!ensure()) {
            // End of data completes the record; an open quote simply ends here.
            save_field(out);
            return true;
        }
        const char* data = buf.constData();
        const qsizetype size = buf.size();
        switch (state) {
        case START_FIELD: {
            const char c = data[pos];
            if (c == '"') {
                ++pos;
                state = IN_QUOTED;
                prev_cr = false;
                break;
            }
            state = IN_FIELD;
            [[fallthrough]];
        }
        case IN_FIELD: {
            qsizetype i = pos;
            unsigned char high = 0;
            i = skip_plain(data, i, size, ',', '\n', '\r', high);
            while (i < size) {  // a quote inside an unquoted field is plain text
                const unsigned char k = CLASSES[static_cast<unsigned char>(data[i])];
                if (k == COMMA || k == LF || k == CR) break;
                high |= static_cast<unsigned char>(data[i]);
                ++i;
            }
            take(pos, i, high & 0x80);
            pos = i;
            if (i == size) break;  // refill and go on
            const char c = data[i];
            ++pos;
            save_field(out);
            if (c == ',') {
                begin_field();
                state = START_FIELD;
                break;
            }
            ++line;
            end_record(c);
            return true;
        }
        case IN_QUOTED: {
            qsizetype i = pos;
            unsigned char high = 0;
            // Runs without quotes or line breaks need no line counting.
            i = skip_plain(data, i, size, '"', '\n', '\r', high);
            if (i > pos) prev_cr = false;
            while (i < size) {
                const char c = data[i];
                if (c == '"') break;
                if (c == '\r') {
                    ++line;
                    prev_cr = true;
                } else {
                    if (c == '\n' && !prev_cr) ++line;
                    prev_cr = false;
                }
                high |= static_cast<unsigned char>(c);
                ++i;
            }
            take(pos, i, high & 0x80);
            pos = i;
            if (i == size) break;
            ++pos;  // the quote
            state = QUOTE_IN_QUOTED;
            break;
        }
        case QUOTE_IN_QUOTED: {
            const char c = data[pos];
            if (c == '"') {  // doubled quote: one literal quote
                field.push_back('"');
                ++pos;
                state = IN_QUOTED;
                prev_cr = false;
                break;
            }
            if (c == ',' || c == '\n' || c == '\r') {
                ++pos;
                save_field(out);
                if (c == ',') {
                    begin_field();
                    state = START_FIELD;
                    break;
                }
                ++line;
                end_record(c);
                return true;
            }
            state = IN_FIELD;  // text after the closing quote joins the field
            break;
        }
        }
    }
}

CsvReader::CsvReader(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

CsvReader::CsvReader(QByteArray data) : d_(std::make_unique<Impl>()) { d_->buf = std::move(data); }

CsvReader::CsvReader(CsvReader&&) noexcept = default;
CsvReader& CsvReader::operator=(CsvReader&&) noexcept = default;
CsvReader::~CsvReader() = default;

CsvReader CsvReader::open(const QString& path) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->file = open_csv_file(path);
    return CsvReader(std::move(impl));
}

bool CsvReader::next(CsvRecord& out) { return d_->next(out); }

bool CsvReader::next(CsvRawRecord& out) { return d_->next(out); }

void CsvReader::set_max_field_bytes(qint64 bytes) { d_->max_field_bytes = bytes; }

qint64 CsvReader::position() const { return d_->consumed_before + d_->pos; }

qint64 CsvReader::size() const { return d_->file ? d_->file->size() : d_->buf.size(); }

struct CsvSplitter::Impl {
    QString path;
    std::unique_ptr<QFile> file;
    qint64 file_size = 0;
    qsizetype part_bytes = 0;
    qsizetype max_record_bytes = 0;
    bool eof = false;
    bool done = false;

    QByteArray carry;        // bytes read and scanned, not yet handed out; starts at a boundary
    qint64 carry_start = 0;  // file offset of carry[0]
    qint64 carry_line = 1;   // line of carry[0]
    bool carry_first = true;
    qsizetype scanned = 0;   // carry[0, scanned) is scanned

    enum State { REC_START, START_FIELD, IN_FIELD, IN_QUOTED, QUOTE_IN_QUOTED, AFTER_CR } state = REC_START;
    bool prev_cr = false;     // inside quotes: the previous byte was CR
    qint64 lines = 0;         // line breaks in carry[0, scanned)
    qsizetype boundary = -1;  // the last record boundary in carry[0, scanned), or -1
    qint64 lines_at_boundary = 0;

    bool read_more() { return append_chunk(*file, path, carry, eof); }

    // Notes a record boundary; true when it ends a part (scanning stops there).
    bool at_boundary(qsizetype i) {
        boundary = i;
        lines_at_boundary = lines;
        if (boundary < part_bytes) return false;
        scanned = i;
        return true;
    }

    // The same states as CsvReader::Impl::next, reduced to where records end.
    void scan() {
        const char* d = carry.constData();
        const qsizetype n = carry.size();
        qsizetype i = scanned;
        if (carry_first && carry_start == 0 && i == 0 && n >= 3 && carry.startsWith("\xEF\xBB\xBF")) i = 3;
        for (; i < n; ++i) {
            const char c = d[i];
            switch (state) {
            case AFTER_CR:
                state = REC_START;
                if (c == '\n') {
                    if (at_boundary(i + 1)) return;
                    continue;
                }
                if (at_boundary(i)) return;
                [[fallthrough]];
            case REC_START:
                if (c == '\n') {
                    ++lines;
                    if (at_boundary(i + 1)) return;
                    continue;
                }
                if (c == '\r') {
                    ++lines;
                    state = AFTER_CR;
                    continue;
                }
                state = START_FIELD;
                [[fallthrough]];
            case START_FIELD:
                if (c == '"') {
                    state = IN_QUOTED;
                    prev_cr = false;
                    continue;
                }
                state = IN_FIELD;
                [[fallthrough]];
            case IN_FIELD: {
                // Runs of plain bytes at once.
                unsigned char high = 0;
                i = skip_plain(d, i, n, ',', '\n', '\r', high);
                while (i < n && d[i] != ',' && d[i] != '\n' && d[i] != '\r') ++i;
                if (i == n) continue;
                const char e = d[i];
                if (e == ',') {
                    state = START_FIELD;
                } else if (e == '\n') {
                    ++lines;
                    state = REC_START;
                    if (at_boundary(i + 1)) return;
                } else {
                    ++lines;
                    state = AFTER_CR;
                }
                continue;
            }
            case IN_QUOTED:
                if (c == '"') {
                    state = QUOTE_IN_QUOTED;
                } else if (c != '\r' && c != '\n') {
                    // Whole blocks without quotes and line breaks at once.
                    unsigned char high = 0;
                    prev_cr = false;
                    i = skip_plain(d, i + 1, n, '"', '\n', '\r', high) - 1;
                } else if (c == '\r') {
                    ++lines;
                    prev_cr = true;
                } else {
                    if (c == '\n' && !prev_cr) ++lines;
                    prev_cr = false;
                }
                continue;
            case QUOTE_IN_QUOTED:
                if (c == '"') {
                    state = IN_QUOTED;
                    prev_cr = false;
                } else if (c == ',') {
                    state = START_FIELD;
                } else if (c == '\n') {
                    ++lines;
                    state = REC_START;
                    if (at_boundary(i + 1)) return;
                } else if (c == '\r') {
                    ++lines;
                    state = AFTER_CR;
                } else {
                    state = IN_FIELD;
                }
                continue;
            }
        }
        scanned = n;
    }

    // Hands out carry[0, end) holding `part_lines` line breaks.
    void cut(CsvPart& out, qsizetype end, qint64 part_lines) {
        out = CsvPart();
        out.first = carry_first;
        out.first_line = carry_line;
        out.start_position = carry_start;
        out.data = carry.left(end);
        carry.remove(0, end);
        scanned -= end;
        carry_start += end;
        carry_line += part_lines;
        lines -= part_lines;
        carry_first = false;
        boundary = -1;
    }

    bool next(CsvPart& out) {
        if (done) return false;
        for (;;) {
            if (boundary >= part_bytes) {
                cut(out, boundary, lines_at_boundary);
                return true;
            }
            if (eof) {
                done = true;
                if (carry.isEmpty()) return false;
                // The last record may end without a line break.
                cut(out, carry.size(), lines);
                return true;
            }
            if (boundary < 0 && carry.size() > max_record_bytes) {
                done = true;
                out = CsvPart();
                out.first = carry_first;
                out.first_line = carry_line;
                out.start_position = carry_start;
                out.rest_of_file = true;
                carry.clear();
                return true;
            }
            // Scanning stops at a part's end: what follows is scanned before reading more.
            if (scanned == carry.size()) read_more();
            scan();
        }
    }
};

CsvSplitter::CsvSplitter(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
CsvSplitter::CsvSplitter(CsvSplitter&&) noexcept = default;
CsvSplitter& CsvSplitter::operator=(CsvSplitter&&) noexcept = default;
CsvSplitter::~CsvSplitter() = default;

CsvSplitter CsvSplitter::open(const QString& path, qsizetype part_bytes, qsizetype max_record_bytes) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->part_bytes = std::max<qsizetype>(part_bytes, 1);
    impl->max_record_bytes = std::max<qsizetype>(max_record_bytes, 1);
    impl->file = open_csv_file(path);
    impl->file_size = impl->file->size();
    return CsvSplitter(std::move(impl));
}

bool CsvSplitter::next(CsvPart& out) { return d_->next(out); }

qint64 CsvSplitter::size() const { return d_->file_size; }

CsvReader CsvSplitter::reader(const CsvPart& part) const {
    auto impl = std::make_unique<CsvReader::Impl>();
    impl->line = part.first_line;
    impl->field_line = part.first_line;
    impl->consumed_before = part.start_position;
    if (part.rest_of_file) {
        impl->path = d_->path;
        impl->file = std::make_unique<QFile>(d_->path);
        if (!impl->file->open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !impl->file->seek(part.start_position)) {
            throw Error(QStringLiteral("FileError"),
                        QStringLiteral("Could not read %1: %2").arg(d_->path, impl->file->errorString()));
        }
    } else {
        impl->buf = part.data;
    }
    // Only the file's first part can start with the byte-order mark.
    impl->started = !part.first;
    return CsvReader(std::move(impl));
}

void append_csv_row(QByteArray& out, const QStringList& fields) {
    bool first = true;
    for (const QString& f : fields) {
        if (!first) out.append(',');
        first = false;
        bool quote = false;
        for (const QChar ch : f) {
            const char16_t u = ch.unicode();
            if (u == ',' || u == '"' || u == '\r' || u == '\n') {
                quote = true;
                break;
            }
        }
        if (fields.size() == 1 && f.isEmpty()) quote = true;
        if (!quote) {
            out.append(f.toUtf8());
            continue;
        }
        out.append('"');
        QByteArray bytes = f.toUtf8();
        for (const char c : bytes) {
            if (c == '"') out.append('"');
            out.append(c);
        }
        out.append('"');
    }
    out.append("\r\n", 2);
}

}  // namespace kestrova
