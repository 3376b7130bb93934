#pragma once

// Inventory import from .xlsx workbooks: the first worksheet of the workbook streamed row by
// row, shared strings resolved, then the common tabular import.
//
// The first worksheet is the first one in the sheet list of "xl/workbook.xml", found through
// "xl/_rels/workbook.xml.rels" (its part may have any name); without those parts, or when they
// lead nowhere, it is "xl/worksheets/sheet1.xml". Transitional and ISO Strict SpreadsheetML
// read alike.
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
inline constexpr const char* SPREADSHEETML_STRICT_NS = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr const char* WORKBOOK_PART = "xl/workbook.xml";
inline constexpr const char* WORKBOOK_RELS_PART = "xl/_rels/workbook.xml.rels";
inline constexpr const char* WORKSHEET_PART = "xl/worksheets/sheet1.xml";  // when the workbook names none
inline constexpr const char* SHARED_STRINGS_PART = "xl/sharedStrings.xml";
inline constexpr const char* XLSX_ONLY_MESSAGE = "This version currently supports .xlsx spreadsheet files.";

struct XlsxLimits {
    qint64 max_sheet_bytes = qint64(1) << 30;          // inflated worksheet part
    qint64 max_shared_strings_bytes = qint64(256) << 20;  // inflated shared-strings part
    qint64 max_shared_strings = 2'000'000;
    qint64 max_columns = 16384;  // the last worksheet column is XFD
    qint64 max_workbook_bytes = qint64(64) << 20;  // inflated workbook part and its relationships
};

InventoryImport import_spreadsheet(const QString& path, const SourceProfile& source,
                                   const std::vector<InventoryItem>& existing, const XlsxLimits& limits = {});

// One worksheet cell as stored.
struct XlsxCell {
    QString reference;        // the r attribute; empty when absent
    QString type;             // the t attribute
    QString stored;           // text of the v child
    bool has_inline = false;  // an is child with a direct t child
    QString inline_text;
    bool has_runs = false;  // an is child with rich-text runs (r children holding t)
    QString runs_text;      // the texts of those runs, joined
};

// Shared strings of the workbook, in order (phonetic guide runs left out); empty without the
// part. `part` is where the workbook keeps them.
QStringList _shared_strings(const ZipReader& zip, const XlsxLimits& limits = {},
                            const QString& part = QString::fromLatin1(SHARED_STRINGS_PART));
// 0-based column of a cell reference: its letters read in base 26 (A = 1), minus one,
// never below 0 ("AB7" is 27, "" is 0). Saturates instead of overflowing.
qint64 _column_index(const QString& reference);
// A shared string by index; else the direct inline text; else, without a stored value, the
// joined rich runs of the inline string; else the stored value. A number (no type or "n")
// reads as the shortest decimal text of its double ("19.99" for 19.989999999999998, "4" for
// 4.0); whole numbers written as plain digits keep them.
QString _cell_value(const XlsxCell& cell, const QStringList& shared);
// The shortest text that reads back to the same double, without exponent for magnitudes
// from 1e-7 up to 1e21; other texts are returned as written.
QString _number_text(const QString& stored);
// Every row of the worksheet in document order, as cell texts by column index.
void _rows_from_xlsx(const QString& path, const std::function<void(const QStringList&)>& on_row,
                     const XlsxLimits& limits = {});

}  // namespace kestrova
