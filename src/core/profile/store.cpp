#include "core/profile/store.h"

#include "core/io/atomic_file.h"
#include "core/io/error.h"
#include "core/io/mapped_file.h"
#include "core/profile/backups.h"
#include "core/profile/profile_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrova {

const char* const APP_DIR_NAME = "KestrovaPublic";
const char* const PROFILE_FILE_NAME = "profile.json";
const QStringList SECRET_FRAGMENTS{QStringLiteral("token"), QStringLiteral("secret"), QStringLiteral("password"),
                                   QStringLiteral("api_key"), QStringLiteral("credential"),
                                   QStringLiteral("authorization")};

namespace {
const QString READ_ERROR = QStringLiteral("ProfileReadError");
const QString WRITE_ERROR = QStringLiteral("ProfileWriteError");

// Reads the whole file into a buffer with room for the JSON parser's padding behind the
// text, so the parser can work on it in place.
QByteArray read_whole_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(READ_ERROR, QStringLiteral("Could not open %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    const qint64 size = f.size();
    QByteArray data;
    data.reserve(size + JSON_READ_PADDING);
    data.resize(size);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = f.read(data.data() + done, size - done);
        if (n <= 0) break;
        done += n;
    }
    if (f.error() != QFileDevice::NoError)
        throw Error(READ_ERROR, QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    data.truncate(done);
    // A file that grew while it was read is read to its end the ordinary way.
    if (!f.atEnd()) data += f.readAll();
    return data;
}
// The profile in the file at `path`. A large file is read where it lies in the page cache
// instead of being copied first; should it change under the reading, or be impossible to
// see that way, it is read again into memory.
AppProfile read_profile_file(const QString& path) {
    if (const auto mapped = MappedFile::open(path, std::size_t(JSON_READ_PADDING))) {
        auto profile = profile_from_padded_json(
            mapped->bytes(), [&](const std::function<void()>& step) { return mapped->read_guarded(step); });
        if (profile) return std::move(*profile);
    }
    return profile_from_json(read_whole_file(path));
}
}  // namespace

ProfileStore::ProfileStore(const QString& root) : root_(root.isEmpty() ? default_root() : root) {
    profile_path_ = QDir(root_).filePath(QString::fromLatin1(PROFILE_FILE_NAME));
    QDir().mkpath(root_);
}

QString ProfileStore::default_root() {
    const QString explicit_dir = qEnvironmentVariable("KESTROVA_PUBLIC_PROFILE_DIR");
    if (!explicit_dir.isEmpty()) return explicit_dir;
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty()) return QDir(local).filePath(QString::fromLatin1(APP_DIR_NAME));
    return QDir(QDir::homePath()).filePath(QLatin1Char('.') + QString::fromLatin1(APP_DIR_NAME).toLower());
}

AppProfile ProfileStore::load() const {
    if (!QFileInfo::exists(profile_path_)) return AppProfile{};
    return read_profile_file(profile_path_);
}

void ProfileStore::save(AppProfile& profile) const {
    profile.business.updated_at = now_iso();
    if (!QDir().mkpath(root_))
        throw Error(WRITE_ERROR, QStringLiteral("Could not create the folder %1.").arg(QDir::toNativeSeparators(root_)));
    // The day's first save keeps the profile as it was. A copy that cannot be made does not
    // stop the save; the next save tries again.
    try {
        keep_daily_backup(*this);
    } catch (const Error&) {
    }
    const QString tmp = QDir(root_).filePath(QFileInfo(profile_path_).completeBaseName() + QStringLiteral(".tmp"));
    // Written while it is produced: a large profile never sits in memory as one text.
    stream_file_atomically(
        profile_path_, tmp, [&](const PieceWriter& write) { write_profile_json(profile, write); }, WRITE_ERROR);
}

AppProfile ProfileStore::reset() const {
    back_up_profile(*this, BackupKind::BeforeReset);
    if (QFileInfo::exists(profile_path_)) QFile::remove(profile_path_);
    return AppProfile{};
}

const InventoryItem* find_duplicate_identity(const std::vector<InventoryItem>& existing,
                                             const InventoryItem& candidate) {
    const QString key = candidate.identity_key.trimmed().toLower();
    if (key.isEmpty()) return nullptr;
    for (const auto& item : existing) {
        if (item.identity_key.size() < key.size()) continue;  // cheap reject before trimming
        if (item.identity_key.trimmed().toLower() == key) return &item;
    }
    return nullptr;
}

void ensure_default_jobs(AppProfile& profile) {
    auto has_destination = [&](const char* type) {
        for (const auto& d : profile.destinations)
            if (d.destination_type == QLatin1String(type) && d.enabled) return true;
        return false;
    };
    const std::pair<QString, bool> wanted[] = {
        {QStringLiteral("Get Inventory"), true},
        {QStringLiteral("POS Push"), has_destination("pos")},
        {QStringLiteral("Website Inventory Push"), has_destination("website")},
        {QStringLiteral("Price Sync"), profile.price_profile.enabled},
        {QStringLiteral("Inventory Cleanup"), profile.cleanup_profile.enabled},
        {QStringLiteral("Low Inventory Alert"), !profile.cleanup_profile.low_inventory_threshold.isEmpty()},
        {QStringLiteral("Weekly Sales Report"),
         profile.sales_report.enabled && profile.sales_report.file_output_enabled},
    };
    QStringList present;
    for (const auto& j : profile.jobs) present.push_back(j.name);
    for (const auto& [name, enabled] : wanted) {
        if (!present.contains(name)) {
            JobRecord job;
            job.name = name;
            job.enabled = enabled;
            profile.jobs.push_back(job);
        } else {
            for (auto& j : profile.jobs)
                if (j.name == name) j.enabled = enabled;
        }
    }
}

void export_profile(const AppProfile& profile, const QString& path, bool include_secrets) {
    const std::string json = profile_to_json(profile, !include_secrets);
    write_file_checked(path, json, WRITE_ERROR);
}

AppProfile import_profile(const QString& path) { return read_profile_file(path); }

}  // namespace kestrova
