// Worksheet, shared-strings, workbook and workbook-relationships XML: the input, split at
// its NUL bytes, becomes those parts (as many as there are pieces) of a stored
// (uncompressed) workbook, so that mutations reach the XML reader instead of breaking the
// compression.
#include "core/intake/spreadsheet_importer.h"
#include "core/io/error.h"
#include "fuzz_support.h"

#include <zip.h>

using namespace kestrova;

namespace {

void add_part(zip_t* z, const char* name, const QByteArray& bytes) {
    zip_source_t* s = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    const zip_int64_t index = zip_file_add(z, name, s, ZIP_FL_OVERWRITE);
    if (index < 0) std::abort();
    zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> pieces = fuzz::bytes(data, size).split('\0');
    static const char* const parts[] = {WORKSHEET_PART, SHARED_STRINGS_PART, WORKBOOK_PART, WORKBOOK_RELS_PART};

    const QString path = fuzz::scratch_dir().filePath(QStringLiteral("sheet.xlsx"));
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) std::abort();
    for (qsizetype i = 0; i < pieces.size() && i < 4; ++i) add_part(z, parts[i], pieces[i]);
    if (zip_close(z) != 0) std::abort();

    XlsxLimits limits;
    limits.max_shared_strings = 100000;
    try {
        const InventoryImport r = import_spreadsheet(path, SourceProfile{}, {}, limits);
        for (const InventoryItem& item : r.new_items)
            if (item.identity_key.trimmed().isEmpty()) std::abort();
    } catch (const Error& e) {
        KESTROVA_FUZZ_EXPECT_CLEAR_ERROR(e);
    }
    return 0;
}
