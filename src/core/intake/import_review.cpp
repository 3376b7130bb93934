#include "core/intake/import_review.h"

#include <type_traits>

namespace kestrova {

namespace {

// Lists are taken as `List&&` to move items out or `const List&` to copy them.
template <class List>
ImportReviewResult apply(List&& clean_items, List&& duplicate_items, List&& missing_items,
                         const QHash<QString, QString>& missing_identity_updates,
                         const QHash<QString, QString>& duplicate_actions) {
    constexpr bool move = std::is_rvalue_reference_v<List&&>;
    auto take = [](auto& item) -> InventoryItem {
        if constexpr (move) return std::move(item);
        else return item;
    };
    ImportReviewResult result;
    result.approved.reserve(clean_items.size() + missing_items.size() + duplicate_items.size());
    for (auto& item : clean_items) result.approved.push_back(take(item));

    for (auto& item : missing_items) {
        const QString identity = missing_identity_updates.value(item.id).trimmed();
        if (identity.isEmpty()) {
            ++result.skipped_count;
            continue;
        }
        InventoryItem approved = take(item);
        approved.identity_key = identity;
        approved.identity_kind = QStringLiteral("barcode");
        approved.needs_review = false;
        approved.review_reason.clear();
        result.approved.push_back(std::move(approved));
    }

    for (auto& item : duplicate_items) {
        if (duplicate_actions.value(item.id) != QLatin1String(DUPLICATE_ADD_ANYWAY)) {
            ++result.skipped_count;
            continue;
        }
        InventoryItem approved = take(item);
        approved.needs_review = false;
        approved.review_reason.clear();
        result.approved.push_back(std::move(approved));
    }
    return result;
}

}  // namespace

ImportReviewResult apply_review_decisions(const std::vector<InventoryItem>& clean_items,
                                          const std::vector<InventoryItem>& duplicate_items,
                                          const std::vector<InventoryItem>& missing_items,
                                          const QHash<QString, QString>& missing_identity_updates,
                                          const QHash<QString, QString>& duplicate_actions) {
    return apply<const std::vector<InventoryItem>&>(clean_items, duplicate_items, missing_items,
                                                    missing_identity_updates, duplicate_actions);
}

ImportReviewResult apply_review_decisions(std::vector<InventoryItem>&& clean_items,
                                          std::vector<InventoryItem>&& duplicate_items,
                                          std::vector<InventoryItem>&& missing_items,
                                          const QHash<QString, QString>& missing_identity_updates,
                                          const QHash<QString, QString>& duplicate_actions) {
    return apply<std::vector<InventoryItem>>(std::move(clean_items), std::move(duplicate_items),
                                             std::move(missing_items), missing_identity_updates, duplicate_actions);
}

}  // namespace kestrova
