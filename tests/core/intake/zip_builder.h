/*
 * Writes the given parts into a ZIP file and composes the small XML texts that tests put into such
 * parts. istr() makes cells, sheet_xml() wraps them into a worksheet, and the result becomes one
 * entry for write_zip(). The texts are inserted as they are, so callers have to escape markup
 * themselves.
 */
#pragma once

// Builds small ZIP archives (and so .xlsx workbooks) for tests, with libzip's writer.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrova::test {

using ZipParts = std::vector<std::pair<QString, QByteArray>>;

inline void write_zip(const QString& path, const ZipParts& parts, bool store = false) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : parts) {
        // The source points at the caller's bytes without owning them (the final 0), and libzip
        // reads them in zip_close(), so parts must stay alive and unchanged until then.
        zip_source_t* s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        // A repeated name replaces the earlier entry.
        const zip_int64_t index = zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE);
        if (index < 0) throw std::runtime_error("zip_file_add failed");
        zip_set_file_compression(z, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

inline const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A worksheet part holding `sheet_data` (the inner XML of sheetData).
inline QByteArray sheet_xml(const QByteArray& sheet_data) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + MAIN_NS +
           "\"><sheetData>" + sheet_data + "</sheetData></worksheet>";
}

inline QByteArray shared_strings_xml(const QList<QByteArray>& items) {
    QByteArray out = QByteArray("<sst xmlns=\"") + MAIN_NS + "\">";
    for (const QByteArray& si : items) out += "<si>" + si + "</si>";
    return out + "</sst>";
}

// An inline-string cell.
inline QByteArray istr(const char* ref, const QByteArray& text) {
    return QByteArray("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

}  // namespace kestrova::test
