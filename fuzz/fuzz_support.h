#pragma once

// Shared set-up of the fuzz targets: one Qt application object, a private temporary
// folder, and a scratch file that the readers taking a path read each input from.

#include "core/io/http_client.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace kestrova::fuzz {

inline QTemporaryDir& scratch_dir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kestrova-fuzz-XXXXXX"));
    if (!dir.isValid()) std::abort();
    return dir;
}

inline void init_qt() {
    static int argc = 1;
    static char name[] = "kestrova-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    scratch_dir();
}

// Writes `data` to `name` in the scratch folder and returns its path.
inline QString scratch_file(const QString& name, const uint8_t* data, size_t size) {
    const QString path = scratch_dir().filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    if (f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) std::abort();
    return path;
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A reader must fail with a kestrova::Error that names its kind and says something.
#define KESTROVA_FUZZ_EXPECT_CLEAR_ERROR(e)                                  \
    do {                                                                     \
        if ((e).kind().isEmpty() || (e).message().trimmed().isEmpty()) std::abort(); \
    } while (0)

// Answers every request with 200 and `body`, for targets that read a download.
class FixedResponse : public HttpClient {
public:
    QByteArray body;
    HttpResponse send(const HttpRequest& request) override {
        HttpResponse r;
        r.status = 200;
        r.body = body;
        r.final_url = request.url;
        return r;
    }
};

}  // namespace kestrova::fuzz
