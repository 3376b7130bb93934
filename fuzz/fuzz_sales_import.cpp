// POS sales import on arbitrary file content: what it counts is what it appends.
#include "core/io/error.h"
#include "core/sales/sales_analytics.h"
#include "fuzz_support.h"

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratch_file(QStringLiteral("sales.csv"), data, size);
    AppProfile profile;
    try {
        const ImportSalesResult r = import_pos_sales_csv(path, profile);
        if (r.imported < 0 || size_t(r.imported) != profile.sales.size()) std::abort();
        if (r.warnings.size() > MAX_IMPORT_WARNINGS) std::abort();
        // A second import of the same file finds only duplicates.
        const ImportSalesResult again = import_pos_sales_csv(path, profile);
        if (again.imported != 0) std::abort();
    } catch (const Error& e) {
        KESTROVA_FUZZ_EXPECT_CLEAR_ERROR(e);
    }
    return 0;
}
