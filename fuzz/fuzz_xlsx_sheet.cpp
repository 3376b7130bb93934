// Worksheet and shared-strings XML: the input, split at its first NUL byte, becomes the
// sheet part and the shared-strings part of a stored (uncompressed) workbook, so that
// mutations reach the XML reader instead of breaking the compression.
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
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray sheet = nul < 0 ? input : input.left(nul);
    const QByteArray shared = nul < 0 ? QByteArray() : input.mid(nul + 1);

    const QString path = fuzz::scratch_dir().filePath(QStringLiteral("sheet.xlsx"));
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) std::abort();
    add_part(z, WORKSHEET_PART, sheet);
    if (nul >= 0) add_part(z, SHARED_STRINGS_PART, shared);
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
