#pragma once

// Reading an inventory file from a dashboard command without freezing the window: files
// above a size threshold are read on a worker thread while a modal busy dialog keeps the
// window painted and holds input; small files are read directly.

#include "core/intake/csv_importer.h"
#include "core/profile/models.h"

#include <QString>

#include <vector>

class QWidget;

namespace kestrova::gui {

// Files at least this large are read on the worker thread.
inline constexpr qint64 BACKGROUND_READ_BYTES = 1 << 20;

// The spreadsheet reader for "spreadsheet_file" sources, the CSV reader otherwise. Failures
// are the readers' kestrova::Error, rethrown on the calling thread.
InventoryImport read_inventory_file(QWidget* parent, const QString& path, const SourceProfile& source,
                                    const std::vector<InventoryItem>& existing);

}  // namespace kestrova::gui
