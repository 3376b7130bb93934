#pragma once

// Builds small ZIP archives in memory for update tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <zip.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrova::test {

struct ZipMember {
    QString name;        // ending in "/": a folder entry
    QByteArray content;
};

// `stored`: no compression, so the member bytes appear verbatim in the archive.
inline QByteArray build_zip(const std::vector<ZipMember>& members, bool stored = false) {
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/archive.zip")).toLocal8Bit();
    int error = 0;
    zip_t* zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("could not create a test ZIP");
    // libzip reads the added buffers at zip_close, so they must live until then.
    std::vector<QByteArray> contents;
    contents.reserve(members.size());
    for (const ZipMember& m : members) {
        const QByteArray name = m.name.toUtf8();
        if (m.name.endsWith(QLatin1Char('/'))) {
            zip_dir_add(zip, name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        contents.push_back(m.content);
        zip_source_t* source = zip_source_buffer(zip, contents.back().constData(), zip_uint64_t(contents.back().size()), 0);
        const zip_int64_t index = zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("could not add to a test ZIP");
        if (stored) zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) throw std::runtime_error("could not write a test ZIP");
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Overwrites the uncompressed size recorded for every entry (local and central headers).
inline QByteArray with_stated_size(QByteArray zip, quint32 size) {
    auto put32 = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i) zip[at + i] = char((v >> (8 * i)) & 0xff);
    };
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) put32(at + 22, size);
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) put32(at + 24, size);
    return zip;
}

}  // namespace kestrova::test
