#pragma once

// The one CSV dialect the system reads and writes: comma separated, fields optionally in
// double quotes (a quote inside written twice, commas and line breaks allowed inside),
// records ending in CR LF, LF or CR, UTF-8 text with an optional byte-order mark.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct CsvRecord {
    QStringList fields;  // an empty line gives a record with no fields
    qint64 line = 0;     // 1-based physical line where the record starts
};

// A record as the bytes of its fields (quotes undone), for readers that look at a few
// fields only: field i is bytes[ends[i-1], ends[i]) (ends[-1] read as 0). The bytes are
// checked UTF-8 like the texts of CsvRecord.
struct CsvRawRecord {
    std::string bytes;
    std::vector<std::size_t> ends;  // empty for an empty line
    qint64 line = 0;
    bool high = false;  // some field holds bytes outside ASCII

    std::size_t size() const { return ends.size(); }
    std::string_view field(std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes).substr(from, ends[i] - from);
    }
};

// Streaming reader. Lenient in the usual spreadsheet way: a quote that does not open a
// field is kept as text, text after a closing quote is appended to the field, and an
// unterminated quoted field runs to the end of the data.
class CsvReader {
public:
    static constexpr qint64 DEFAULT_MAX_FIELD_BYTES = qint64(16) << 20;

    // Streams the file at `path`. Throws kestrova::Error("FileError", ...) when it cannot
    // be opened; a later read failure is thrown from next() with the same kind.
    static CsvReader open(const QString& path);
    explicit CsvReader(QByteArray data);

    CsvReader(CsvReader&&) noexcept;
    CsvReader& operator=(CsvReader&&) noexcept;
    ~CsvReader();

    // Reads the next record into `out`; false at the end of the data. Throws
    // kestrova::Error("UnicodeDecodeError", ...) naming the line of invalid UTF-8, and
    // kestrova::Error("CsvError", ...) for a field longer than the limit (in practice a
    // quote that is never closed, which would otherwise swallow the rest of the file).
    bool next(CsvRecord& out);
    // The same record as bytes: the same records, lines and errors as the form above.
    bool next(CsvRawRecord& out);

    // Limit on the bytes of one field (DEFAULT_MAX_FIELD_BYTES unless set).
    void set_max_field_bytes(qint64 bytes);

    // Bytes of the data consumed so far (the LF of a CR LF that ends a read buffer may be
    // counted only with the next record), and the whole size of the data.
    qint64 position() const;
    qint64 size() const;

private:
    friend class CsvSplitter;
    struct Impl;
    explicit CsvReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

// A run of whole records cut from a CSV file by CsvSplitter.
struct CsvPart {
    QByteArray data;
    qint64 first_line = 1;      // physical line of its first byte
    qint64 start_position = 0;  // file offset of its first byte
    bool first = false;         // starts the file (and may hold the byte-order mark)
    // No record ended within the splitter's limit: `data` is empty and the rest of the file,
    // from start_position on, is to be read by one streaming reader.
    bool rest_of_file = false;
};

// Cuts a CSV file into parts of about `part_bytes` at the record boundaries CsvReader
// would find (quotes, CR LF, empty lines, the byte-order mark), so that the parts of one
// file can be read on several threads. A reader for a part (reader()) reads exactly the
// records a reader of the whole file reads there, with the same line numbers.
class CsvSplitter {
public:
    static constexpr qsizetype DEFAULT_MAX_RECORD_BYTES = qsizetype(64) << 20;
    // Throws kestrova::Error("FileError", ...) as CsvReader::open does. Once one record is
    // longer than `max_record_bytes` (in practice: a quote never closed), the rest of the
    // file is handed out as one part to be streamed.
    static CsvSplitter open(const QString& path, qsizetype part_bytes,
                            qsizetype max_record_bytes = DEFAULT_MAX_RECORD_BYTES);
    CsvSplitter(CsvSplitter&&) noexcept;
    CsvSplitter& operator=(CsvSplitter&&) noexcept;
    ~CsvSplitter();

    // The next part; false after the last. Throws kestrova::Error("FileError", ...) when
    // the file cannot be read. After a part that is the rest of the file, false.
    bool next(CsvPart& out);
    qint64 size() const;
    // A reader of the part's records. Safe to call from any thread.
    CsvReader reader(const CsvPart& part) const;

private:
    struct Impl;
    explicit CsvSplitter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
};

// Appends one record: a field is quoted only when it holds a comma, a quote, CR or LF
// (and a lone empty field, so that the record does not read back as an empty line).
// Ends the record with CR LF.
void append_csv_row(QByteArray& out, const QStringList& fields);

// Whether `data` is well-formed UTF-8; on failure `bad_offset` (if given) receives the
// offset of the first byte of the offending sequence.
bool is_valid_utf8(const char* data, qsizetype size, qsizetype* bad_offset = nullptr);

}  // namespace kestrova
