#pragma once

// Inventory import from .xlsx workbooks: the first worksheet part ("xl/worksheets/sheet1.xml")
// streamed row by row, shared strings resolved, then the common tabular import.
//
// Workbooks are untrusted: any DTD is refused, and the inflated size of the parts read and
// the number of shared strings are bounded. Failures are kestrova::Error with kinds
// "UnsupportedFileType", "FileError", "ZipError", "WorkbookError", "XmlError" and
// "SizeLimitError".

#include "core/intake/csv_importer.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kestrova {

class ZipReader;

inline constexpr const char* SPREADSHEETML_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* WORKSHEET_PART = "xl/worksheets/sheet1.xml";
inline constexpr const char* SHARED_STRINGS_PART = "xl/sharedStrings.xml";
inline constexpr const char* XLSX_ONLY_MESSAGE = "This version currently supports .xlsx spreadsheet files.";

struct XlsxLimits {
    qint64 max_sheet_bytes = qint64(1) << 30;          // inflated worksheet part
    qint64 max_shared_strings_bytes = qint64(256) << 20;  // inflated shared-strings part
    qint64 max_shared_strings = 2'000'000;
    qint64 max_columns = 16384;  // the last worksheet column is XFD
};

InventoryImport import_spreadsheet(const QString& path, const SourceProfile& source,
                                   const std::vector<InventoryItem>& existing, const XlsxLimits& limits = {},
                                   const ImportProgress& progress = {});

// One worksheet cell as stored.
struct XlsxCell {
    QString reference;        // the r attribute; empty when absent
    QString type;             // the t attribute
    QString stored;           // text of the v child
    bool has_inline = false;  // an is child with a direct t child
    QString inline_text;
};

// Shared strings of the workbook, in order; empty without the part.
QStringList _shared_strings(const ZipReader& zip, const XlsxLimits& limits = {});
// 0-based column of a cell reference: its letters read in base 26 (A = 1), minus one,
// never below 0 ("AB7" is 27, "" is 0). Saturates instead of overflowing.
qint64 _column_index(const QString& reference);
QString _cell_value(const XlsxCell& cell, const QStringList& shared);
// Every row of the worksheet in document order, as cell texts by column index.
void _rows_from_xlsx(const QString& path, const std::function<void(const QStringList&)>& on_row,
                     const XlsxLimits& limits = {});

}  // namespace kestrova
