/*
 * Builds an inventory item from typed text and sorts it into the same import result that a file
 * import produces, so both can go through one review. An item is built first and then classified,
 * with a missing identity tested before a duplicate one. The field-mapping helper is separate and
 * reduces typed column names to the filled-in ones.
 */
#include "core/intake/manual_entry.h"

#include "core/intake/csv_importer.h"
#include "core/intake/product_text.h"
#include "core/profile/store.h"

namespace kestrova {

InventoryItem make_manual_item(const SourceProfile& source, const QString& product_name, const QString& identity_key,
                               const QString& price, const QString& quantity, const QString& category) {
    const QString name = product_name.trimmed();
    const QString identity = identity_key.trimmed();
    InventoryItem item;
    // A blank name still gets the display title "Item" from the title cleaning, while
    // original_product_name keeps the empty text.
    item.product_name = display_title_from_source(name, source.simplify_product_titles);
    item.original_product_name = name;
    // Uses the full typed name, not the simplified title, so a name of more than six words
    // survives as the description.
    item.product_description = product_description_from_title(name);
    item.identity_key = identity;
    item.identity_kind = identity.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("barcode");
    item.price = price.trimmed();
    item.quantity = quantity.trimmed();
    item.category = category.trimmed();
    item.source_profile_id = source.id;
    item.source_batch_id = QStringLiteral("manual");
    item.imported_at = now_iso();
    item.updated_at = now_iso();
    item.needs_review = identity.isEmpty();
    if (item.needs_review) item.review_reason = QString::fromLatin1(MISSING_IDENTITY_REASON);
    return item;
}

InventoryImport manual_import(InventoryItem item, const std::vector<InventoryItem>& existing) {
    InventoryImport out;
    // Tested first, so an item without identity is not compared with the inventory. It is trimmed
    // again because the item may not come from make_manual_item.
    if (item.identity_key.trimmed().isEmpty()) {
        out.review_items.push_back(std::move(item));
    } else if (find_duplicate_identity(existing, item)) {
        item.needs_review = true;
        item.review_reason = QStringLiteral("Duplicate identity key: ") + item.identity_key;
        out.duplicate_items.push_back(std::move(item));
    } else {
        out.new_items.push_back(std::move(item));
    }
    return out;
}

TextMap field_mapping_result(const TextMap& typed) {
    TextMap out;
    // Walking FIELDS rather than `typed` fixes the output order and drops unknown keys.
    for (const MappingField& field : FIELDS) {
        const QString key = QString::fromLatin1(field.key);
        const QString value = typed.value(key).trimmed();
        if (!value.isEmpty()) out.set(key, value);
    }
    return out;
}

}  // namespace kestrova
