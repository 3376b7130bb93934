#pragma once

// The window-free half of manual entry and of the inventory field-mapping dialog.

#include "core/intake/csv_importer.h"
#include "core/profile/models.h"
#include "core/profile/text_map.h"

#include <QString>

#include <array>

namespace kestrova {

struct MappingField {
    const char* key;    // key in the source's details map, and canonical import field
    const char* label;
};

// The six columns the tabular import reads, in display order.
inline constexpr std::array<MappingField, 6> FIELDS = {{
    {"product_name", "Product name column"},
    {"identity_key", "Barcode/SKU/inventory number column"},
    {"price", "Price column"},
    {"quantity", "Quantity column"},
    {"image_path", "Image path or URL column"},
    {"category", "Category column"},
}};

// One typed item, built like an imported row: every text trimmed, title cleaned (and
// simplified when the source asks for it), batch "manual", needing review when it has no
// identity.
InventoryItem make_manual_item(const SourceProfile& source, const QString& product_name, const QString& identity_key,
                               const QString& price = {}, const QString& quantity = {}, const QString& category = {});

// The typed item as the import review receives it, by the import's rules: without an
// identity it needs one; with an identity already in `existing` (trimmed, case-blind) it is
// a possible duplicate, marked for review as an imported duplicate is; otherwise clean.
InventoryImport manual_import(InventoryItem item, const std::vector<InventoryItem>& existing);

// The result of the field-mapping dialog from what was typed per key: in FIELDS order, each
// key whose text is non-empty after trimming, with the trimmed text. Keys of `typed` that
// are not in FIELDS are ignored. All blank gives an empty map (a result, not a cancel).
TextMap field_mapping_result(const TextMap& typed);

}  // namespace kestrova
