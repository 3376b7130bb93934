/*
 * Merges the three lists of an import into one approved list according to the user's decisions.
 * The four public overloads differ in how decisions are looked up (by item id or by list position)
 * and in whether items are copied or moved; they share one template, which receives the lookup as
 * a callable. Clean items pass straight through, missing-identity items need a typed identity, and
 * duplicates need an explicit choice to be added.
 */
#include "core/intake/import_review.h"

#include <type_traits>

namespace kestrova {

namespace {

// Lists are taken as `List&&` to move items out or `const List&` to copy them.
// `identity_for(i, item)` and `action_for(i, item)` give the decision for the i-th item of
// the missing and duplicate lists.
template <class List, class IdentityFor, class ActionFor>
ImportReviewResult apply(List&& clean_items, List&& duplicate_items, List&& missing_items,
                         const IdentityFor& identity_for, const ActionFor& action_for) {
    // True when the lists came in as rvalues. The callers spell out List because the deduced form
    // decides between copying and moving: `const std::vector&` collapses to an lvalue reference, a
    // plain vector to `&&`.
    constexpr bool move = std::is_rvalue_reference_v<List&&>;
    // In copy mode `item` is const and the return makes a copy. In move mode the source element is
    // left moved-from, so an item must not be read again after it has been taken.
    auto take = [](auto& item) -> InventoryItem {
        if constexpr (move) return std::move(item);
        else return item;
    };
    ImportReviewResult result;
    // Room for the case where nothing is skipped: 10 clean, 3 missing and 2 duplicate items
    // reserve 15 places, so no push_back below reallocates.
    result.approved.reserve(clean_items.size() + missing_items.size() + duplicate_items.size());
    for (auto& item : clean_items) result.approved.push_back(take(item));

    for (std::size_t i = 0; i < missing_items.size(); ++i) {
        auto& item = missing_items[i];
        // The decision is read before the item is taken, since the id lookup needs `item.id`
        // intact. Trimming makes text of blanks count as no answer.
        const QString identity = identity_for(i, item).trimmed();
        if (identity.isEmpty()) {
            ++result.skipped_count;
            continue;
        }
        InventoryItem approved = take(item);
        approved.identity_key = identity;
        // A typed identity is recorded as a barcode whatever its form, and the review flag and
        // reason are cleared together because the question they raised is now answered.
        approved.identity_kind = QStringLiteral("barcode");
        approved.needs_review = false;
        approved.review_reason.clear();
        result.approved.push_back(std::move(approved));
        // Records the index in the missing list, not in `approved`. With texts "A1", "" and "B2"
        // this gives {0, 2} and one skip; the matching approved items follow directly after the
        // clean ones.
        result.approved_missing.push_back(i);
    }

    for (std::size_t i = 0; i < duplicate_items.size(); ++i) {
        auto& item = duplicate_items[i];
        // The comparison is exact, without trimming or case folding, so an empty, absent or
        // unknown action leaves the duplicate out.
        if (action_for(i, item) != QLatin1String(DUPLICATE_ADD_ANYWAY)) {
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

// An absent id yields an empty string, which both loops treat as a skip. The lambda holds a
// reference, so `decisions` must outlive it; here it is used within the same call.
auto by_id(const QHash<QString, QString>& decisions) {
    return [&decisions](std::size_t, const InventoryItem& item) { return decisions.value(item.id); };
}

// The size check lets a decision list be shorter than its item list: the remaining items get empty
// text and are skipped.
auto by_position(const std::vector<QString>& decisions) {
    return [&decisions](std::size_t i, const InventoryItem&) { return i < decisions.size() ? decisions[i] : QString(); };
}

}  // namespace

ImportReviewResult apply_review_decisions(const std::vector<InventoryItem>& clean_items,
                                          const std::vector<InventoryItem>& duplicate_items,
                                          const std::vector<InventoryItem>& missing_items,
                                          const QHash<QString, QString>& missing_identity_updates,
                                          const QHash<QString, QString>& duplicate_actions) {
    return apply<const std::vector<InventoryItem>&>(clean_items, duplicate_items, missing_items,
                                                    by_id(missing_identity_updates), by_id(duplicate_actions));
}

ImportReviewResult apply_review_decisions(std::vector<InventoryItem>&& clean_items,
                                          std::vector<InventoryItem>&& duplicate_items,
                                          std::vector<InventoryItem>&& missing_items,
                                          const QHash<QString, QString>& missing_identity_updates,
                                          const QHash<QString, QString>& duplicate_actions) {
    return apply<std::vector<InventoryItem>>(std::move(clean_items), std::move(duplicate_items),
                                             std::move(missing_items), by_id(missing_identity_updates),
                                             by_id(duplicate_actions));
}

ImportReviewResult apply_review_decisions(const std::vector<InventoryItem>& clean_items,
                                          const std::vector<InventoryItem>& duplicate_items,
                                          const std::vector<InventoryItem>& missing_items,
                                          const ReviewDecisions& decisions) {
    return apply<const std::vector<InventoryItem>&>(clean_items, duplicate_items, missing_items,
                                                    by_position(decisions.identities),
                                                    by_position(decisions.duplicate_actions));
}

ImportReviewResult apply_review_decisions(std::vector<InventoryItem>&& clean_items,
                                          std::vector<InventoryItem>&& duplicate_items,
                                          std::vector<InventoryItem>&& missing_items,
                                          const ReviewDecisions& decisions) {
    return apply<std::vector<InventoryItem>>(std::move(clean_items), std::move(duplicate_items),
                                             std::move(missing_items), by_position(decisions.identities),
                                             by_position(decisions.duplicate_actions));
}

}  // namespace kestrova
