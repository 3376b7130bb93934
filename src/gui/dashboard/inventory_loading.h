#pragma once

// Reading an inventory file from a dashboard command without freezing the window: files
// above a size threshold are read on a worker thread while a modal progress window shows
// how much has been read and offers Cancel; small files are read directly.

#include "core/intake/csv_importer.h"
#include "core/profile/models.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace kestrova::gui {

// Reads one file for a source, reporting progress (the CSV or spreadsheet importer).
using InventoryReader = std::function<InventoryImport(const QString& path, const SourceProfile& source,
                                                      const std::vector<InventoryItem>& existing,
                                                      const ImportProgress& progress)>;

// Files at least this large are read on the worker thread.
inline constexpr qint64 BACKGROUND_READ_BYTES = 1 << 20;

// The spreadsheet reader for "spreadsheet_file" sources, the CSV reader otherwise. Failures
// are the readers' kestrova::Error, rethrown on the calling thread; Cancel gives the error
// of kind IMPORT_CANCELED.
// `reader` replaces the importers (tests).
InventoryImport read_inventory_file(QWidget* parent, const QString& path, const SourceProfile& source,
                                    const std::vector<InventoryItem>& existing, const InventoryReader& reader = {});

}  // namespace kestrova::gui
