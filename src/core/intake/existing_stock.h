#pragma once

// Existing-stock intake: learns the stock a shop already has (in its POS, on its website,
// in a file) into a product memory before normal automation starts. No connector reads
// live stock yet: every source's rows come from a deterministic sandbox derived from the
// profile's own inventory, so the whole intake can be exercised without credentials.
//
// The memory accompanies the stored inventory; it never replaces or updates it. Sandbox
// rows leave items out and raise prices, and every preview runs the intake again, so
// anything they wrote back would lose items or change them on each preview. The intake
// therefore writes only existing_stock.imported_at and last_result; the merged memory
// (with its review flags) is returned in the result.

#include "core/profile/models.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace kestrova {

// Existing-stock source names.
namespace stock_source {
inline const QString pos = QStringLiteral("pos");
inline const QString website = QStringLiteral("website");
inline const QString file = QStringLiteral("file");
}  // namespace stock_source

struct ExistingStockResult {
    bool success = true;
    int remembered_count = 0;               // items in the memory (intake off: inventory size)
    std::map<QString, int> source_counts;   // rows read per source (alphabetical)
    QStringList conflicts;                  // "{identity}: {remembered source} differs from {this source}"
    int missing_identity = 0;
    int duplicates = 0;
    QStringList details;                    // lines for the preview reports
    std::vector<InventoryItem> memory;      // the merged product memory, in first-seen order
};

// Builds the memory from the selected sources and writes existing_stock.imported_at and
// last_result. The inventory itself is left as it is. Saves nothing.
ExistingStockResult build_existing_stock_memory(AppProfile& profile);

// The sources the settings select, in reading order (none when the intake is off).
QStringList _selected_sources(const AppProfile& profile);
// The sandbox rows of one source: copies of inventory items (see the .cpp for the rule).
std::vector<InventoryItem> _fake_source_rows(const AppProfile& profile, const QString& source);
// A full copy (same id) with source_batch_id "existing_stock:{source}" and a fresh updated_at.
InventoryItem _copy_item(const InventoryItem& item, const QString& source);
// identity_key trimmed.
QString _identity(const InventoryItem& item);

}  // namespace kestrova
