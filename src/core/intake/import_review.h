#pragma once

// The decisions of the import review, applied without any window: typed identities for
// items that lack one, and "skip" / "add_anyway" for possible duplicates.

#include "core/profile/models.h"

#include <QHash>
#include <QString>

#include <vector>

namespace kestrova {

struct ImportReviewResult {
    // Clean items, then missing-identity items that received one, then duplicates added anyway.
    std::vector<InventoryItem> approved;
    int skipped_count = 0;  // missing-identity items left blank plus duplicates not added
    // Positions in the missing-identity list of the items approved from it, in order, so a
    // caller can put each one back exactly where it came from.
    std::vector<std::size_t> approved_missing;
};

// Decisions by position: identities[i] is the text typed for missing_items[i] and
// duplicate_actions[i] the choice for duplicate_items[i] (absent or blank: skipped; entries
// past the end of a list are ignored). Unlike the id-keyed form, two items that share an id
// are decided separately.
struct ReviewDecisions {
    std::vector<QString> identities;
    std::vector<QString> duplicate_actions;
};

inline constexpr const char* DUPLICATE_SKIP = "skip";
inline constexpr const char* DUPLICATE_ADD_ANYWAY = "add_anyway";

// `missing_identity_updates` maps item id to the text typed for it (absent: blank);
// `duplicate_actions` maps item id to "skip" or "add_anyway" (absent or anything else: skip).
// The approved items are copies carrying the changes; the lists passed in are not changed.
// A typed identity is not checked against the inventory or other typed identities.
ImportReviewResult apply_review_decisions(const std::vector<InventoryItem>& clean_items,
                                          const std::vector<InventoryItem>& duplicate_items,
                                          const std::vector<InventoryItem>& missing_items,
                                          const QHash<QString, QString>& missing_identity_updates,
                                          const QHash<QString, QString>& duplicate_actions);
// The same for lists the caller no longer needs: items are moved, not copied, which halves
// the memory a large import needs while it is being approved.
ImportReviewResult apply_review_decisions(std::vector<InventoryItem>&& clean_items,
                                          std::vector<InventoryItem>&& duplicate_items,
                                          std::vector<InventoryItem>&& missing_items,
                                          const QHash<QString, QString>& missing_identity_updates,
                                          const QHash<QString, QString>& duplicate_actions);
ImportReviewResult apply_review_decisions(const std::vector<InventoryItem>& clean_items,
                                          const std::vector<InventoryItem>& duplicate_items,
                                          const std::vector<InventoryItem>& missing_items,
                                          const ReviewDecisions& decisions);
ImportReviewResult apply_review_decisions(std::vector<InventoryItem>&& clean_items,
                                          std::vector<InventoryItem>&& duplicate_items,
                                          std::vector<InventoryItem>&& missing_items,
                                          const ReviewDecisions& decisions);

}  // namespace kestrova
