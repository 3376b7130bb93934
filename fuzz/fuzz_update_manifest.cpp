// The update check on an arbitrary manifest body: never throws; an offered update is a
// newer version with an HTTPS installer address and a well-formed digest.
#include "core/updates/updater.h"
#include "fuzz_support.h"

#include <QRegularExpression>

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QRegularExpression sha(QString::fromLatin1(SHA256_RE));
    fuzz::FixedResponse client;
    client.body = fuzz::bytes(data, size);
    const UpdateCheckResult r = check_for_update(CURRENT_VERSION, QStringLiteral("https://updates.invalid/check"), 1000, client);
    if (r.available != r.info.has_value()) std::abort();
    if (r.available) {
        if (!r.error.isEmpty()) std::abort();
        if (!r.info->installer_url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) std::abort();
        if (!sha.match(r.info->sha256).hasMatch()) std::abort();
        if (!is_newer_version(r.info->version, CURRENT_VERSION)) std::abort();
        if (r.info->release_notes.size() > 2000) std::abort();
    }
    return 0;
}
