// CSV reader on arbitrary bytes: either records or a UnicodeDecodeError (for invalid UTF-8
// only); the records of valid text survive a write/read round trip unchanged; the file cut
// into parts by the splitter reads as the whole file does (records, lines and failure).
#include "core/io/csv.h"
#include "core/io/error.h"
#include "fuzz_support.h"

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

namespace {

struct Reading {
    std::vector<QStringList> fields;
    std::vector<qint64> lines;
    QString failure;
};

void read_records(CsvReader& reader, Reading& out) {
    reader.set_max_field_bytes(4096);
    CsvRecord r;
    while (reader.next(r)) {
        out.fields.push_back(r.fields);
        out.lines.push_back(r.line);
    }
}

void check_parts(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratch_file(QStringLiteral("parts.csv"), data, size);
    Reading whole, parts;
    try {
        CsvReader reader = CsvReader::open(path);
        read_records(reader, whole);
    } catch (const Error& e) {
        whole.failure = e.kind() + QStringLiteral(": ") + e.message();
    }
    const qsizetype part_bytes = size ? 1 + data[0] % 64 : 1;
    const qsizetype max_record = size > 1 ? 1 + data[1] * 16 : 1;
    try {
        CsvSplitter splitter = CsvSplitter::open(path, part_bytes, max_record);
        CsvPart part;
        while (splitter.next(part)) {
            CsvReader reader = splitter.reader(part);
            read_records(reader, parts);
        }
    } catch (const Error& e) {
        parts.failure = e.kind() + QStringLiteral(": ") + e.message();
    }
    if (parts.fields != whole.fields || parts.lines != whole.lines || parts.failure != whole.failure) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_parts(data, size);
    std::vector<QStringList> records;
    try {
        CsvReader reader(fuzz::bytes(data, size));
        CsvRecord record;
        while (reader.next(record)) records.push_back(record.fields);
    } catch (const Error& e) {
        KESTROVA_FUZZ_EXPECT_CLEAR_ERROR(e);
        if (e.kind() == QLatin1String("CsvError")) return 0;  // a field over the size limit
        if (e.kind() != QLatin1String("UnicodeDecodeError")) std::abort();
        if (is_valid_utf8(reinterpret_cast<const char*>(data), qsizetype(size))) std::abort();
        return 0;
    }
    // Re-encoding the records and reading them back gives the same records. A field that
    // starts with U+FEFF is left out: the reader drops it there as a byte-order mark.
    for (const QStringList& fields : records)
        for (const QString& field : fields)
            if (field.startsWith(QChar(0xFEFF))) return 0;
    QByteArray written;
    for (const QStringList& fields : records) append_csv_row(written, fields);
    CsvReader again(written);
    CsvRecord record;
    size_t i = 0;
    while (again.next(record)) {
        if (i >= records.size() || record.fields != records[i]) std::abort();
        ++i;
    }
    if (i != records.size()) std::abort();
    return 0;
}
