// Workbook import on arbitrary file content (the ZIP container and whatever it holds).
#include "core/intake/spreadsheet_importer.h"
#include "core/io/error.h"
#include "fuzz_support.h"

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratch_file(QStringLiteral("inventory.xlsx"), data, size);
    // Tighter bounds than the defaults keep each run short; they are checked the same way.
    XlsxLimits limits;
    limits.max_sheet_bytes = 16 << 20;
    limits.max_shared_strings_bytes = 16 << 20;
    try {
        import_spreadsheet(path, SourceProfile{}, {}, limits);
    } catch (const Error& e) {
        KESTROVA_FUZZ_EXPECT_CLEAR_ERROR(e);
    }
    return 0;
}
