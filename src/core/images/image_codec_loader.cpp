#include "core/images/image_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>

namespace kestrova::image_codec {
namespace {

// Where the module is: beside an installed program (the install layout's path from the
// programs' folder), or in the build tree for programs that run from that same tree. A path
// compiled into the program is not trusted for a copy of it elsewhere.
QStringList module_candidates() {
    QStringList out;
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty()) return out;
    const QString exe_dir = QFileInfo(exe).absolutePath();
    out.append(QDir::cleanPath(exe_dir + QLatin1Char('/') + QStringLiteral(KESTROVA_IMAGE_CODEC_INSTALLED)));
    const QString tree = QDir(QStringLiteral(KESTROVA_BUILD_TREE)).canonicalPath();
    if (!tree.isEmpty() && exe.startsWith(tree + QLatin1Char('/'))) out.append(QStringLiteral(KESTROVA_IMAGE_CODEC_BUILT));
    return out;
}

struct Loaded {
    NormalizeFunction function = nullptr;
    QString why;
};

Loaded load() {
    Loaded r;
    const QStringList candidates = module_candidates();
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile()) continue;
        // Kept loaded until the process ends: the image library does not support unloading.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            r.why = QString::fromLocal8Bit(error ? error : "cannot be loaded");
            continue;
        }
        if (void* symbol = dlsym(handle, NORMALIZE_SYMBOL)) {
            r.function = reinterpret_cast<NormalizeFunction>(symbol);
            r.why.clear();
            return r;
        }
        r.why = path + QStringLiteral(": no entry point");
    }
    if (r.why.isEmpty()) r.why = QStringLiteral("the image module is not installed");
    return r;
}

}  // namespace

NormalizeFunction normalize_function(QString* why) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (why) *why = loaded.why;
    return loaded.function;
}

}  // namespace kestrova::image_codec
