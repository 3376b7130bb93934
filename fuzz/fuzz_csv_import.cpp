// Inventory CSV import on arbitrary file content.
#include "core/intake/csv_importer.h"
#include "core/io/error.h"
#include "fuzz_support.h"

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

// An `Error` with a kind and a message is an accepted outcome. An exception of another type leaves
// the function and ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratch_file(QStringLiteral("inventory.csv"), data, size);
    SourceProfile source;
    source.source_type = QStringLiteral("csv");
    // Every other input also runs with title simplification and a column mapping.
    if (size % 2) {
        source.simplify_product_titles = true;
        source.field_mapping.set(QStringLiteral("identity_key"), QStringLiteral("code"));
    }
    // One known item, so the importer also runs against a list that isn't empty.
    std::vector<InventoryItem> existing(1);
    existing[0].identity_key = QStringLiteral("SKU-1");
    try {
        const InventoryImport r = import_csv(path, source, existing);
        // The two lists are told apart by the key: blank after trimming belongs in review,
        // anything else in new items. A key of three spaces counts as blank.
        for (const InventoryItem& item : r.review_items)
            if (!item.identity_key.trimmed().isEmpty()) std::abort();
        for (const InventoryItem& item : r.new_items)
            if (item.identity_key.trimmed().isEmpty()) std::abort();
    } catch (const Error& e) {
        KESTROVA_FUZZ_EXPECT_CLEAR_ERROR(e);
    }
    return 0;
}
