#include "core/intake/import_review.h"

namespace kestrova {

ImportReviewResult apply_review_decisions(const std::vector<InventoryItem>& clean_items,
                                          const std::vector<InventoryItem>& duplicate_items,
                                          const std::vector<InventoryItem>& missing_items,
                                          const QHash<QString, QString>& missing_identity_updates,
                                          const QHash<QString, QString>& duplicate_actions) {
    ImportReviewResult result;
    result.approved.reserve(clean_items.size() + missing_items.size() + duplicate_items.size());
    result.approved.insert(result.approved.end(), clean_items.begin(), clean_items.end());

    for (const InventoryItem& item : missing_items) {
        const QString identity = missing_identity_updates.value(item.id).trimmed();
        if (identity.isEmpty()) {
            ++result.skipped_count;
            continue;
        }
        InventoryItem approved = item;
        approved.identity_key = identity;
        approved.identity_kind = QStringLiteral("barcode");
        approved.needs_review = false;
        approved.review_reason.clear();
        result.approved.push_back(std::move(approved));
    }

    for (const InventoryItem& item : duplicate_items) {
        if (duplicate_actions.value(item.id) != QLatin1String(DUPLICATE_ADD_ANYWAY)) {
            ++result.skipped_count;
            continue;
        }
        InventoryItem approved = item;
        approved.needs_review = false;
        approved.review_reason.clear();
        result.approved.push_back(std::move(approved));
    }
    return result;
}

}  // namespace kestrova
