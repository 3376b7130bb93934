// Staging a verified download whose bytes are arbitrary and whose address ends ".zip": the
// installer lands in the staging folder under its fixed name, or nothing is written.
#include "core/io/error.h"
#include "core/updates/updater.h"
#include "fuzz_support.h"

#include <QCryptographicHash>
#include <QFileInfo>

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FixedResponse client;
    client.body = fuzz::bytes(data, size);
    UpdateInfo info;
    info.version = QStringLiteral("9.9.9");
    info.installer_url = QStringLiteral("https://updates.invalid/download/Kestrova.zip");
    info.sha256 = QString::fromLatin1(QCryptographicHash::hash(client.body, QCryptographicHash::Sha256).toHex()).toUpper();
    const QString staging = fuzz::scratch_dir().filePath(QStringLiteral("staging"));
    QDir(staging).removeRecursively();
    try {
        const QString staged = stage_update(info, staging, 1000, client);
        if (QFileInfo(staged).absolutePath() != QFileInfo(staging).absoluteFilePath()) std::abort();
        if (QFileInfo(staged).fileName() != staged_installer_name(info.version)) std::abort();
    } catch (const Error& e) {
        KESTROVA_FUZZ_EXPECT_CLEAR_ERROR(e);
        // A refused download leaves the staging folder without an installer.
        if (!QDir(staging).entryList(QDir::Files | QDir::Hidden).isEmpty()) std::abort();
    }
    // Nothing is ever written beside the staging folder.
    const QStringList beside = QDir(fuzz::scratch_dir().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& name : beside)
        if (name != QLatin1String("staging")) std::abort();
    return 0;
}
