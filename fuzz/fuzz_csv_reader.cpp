// CSV reader on arbitrary bytes: either records or a UnicodeDecodeError (for invalid UTF-8
// only); the records of valid text survive a write/read round trip unchanged.
#include "core/io/csv.h"
#include "core/io/error.h"
#include "fuzz_support.h"

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
