#include "core/profile/store.h"

#include "core/io/atomic_file.h"
#include "core/io/error.h"
#include "core/io/mapped_file.h"
#include "core/profile/backups.h"
#include "core/profile/profile_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <system_error>
#include <thread>

#include <sys/statvfs.h>
#include <sys/stat.h>

namespace kestrova {

const char* const APP_DIR_NAME = "KestrovaPublic";
const char* const PROFILE_FILE_NAME = "profile.json";
const QStringList SECRET_FRAGMENTS{QStringLiteral("token"), QStringLiteral("secret"), QStringLiteral("password"),
                                   QStringLiteral("api_key"), QStringLiteral("credential"),
                                   QStringLiteral("authorization")};
const char* const PROFILE_CHANGED_ERROR = "ProfileChangedError";

namespace {
// Whether the file system holding `folder` has less room than `bytes` for a file.
bool short_of_room(const QString& folder, qint64 bytes) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return false;
    return qint64(st.f_bavail) * qint64(st.f_frsize) < bytes;
}
const QString READ_ERROR = QStringLiteral("ProfileReadError");
const QString WRITE_ERROR = QStringLiteral("ProfileWriteError");
const QString TEMP_NAME = QStringLiteral("profile.tmp");

// Which file a path names right now: a save renames a new file into place, so a file that
// another program saved differs in inode, and a rewrite in place in size or times.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified_ns = 0;
    long long changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const QString& path) {
    struct stat st{};
    FileStamp s;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    s.changed_ns = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

// Temporary files of saves that never finished (a killed program). Only called with the
// lock held, when no save of another Kestrova program can be under way.
void remove_stale_temporaries(const QString& folder) {
    const QDir dir(folder);
    const QStringList names = dir.entryList({TEMP_NAME, TEMP_NAME + QStringLiteral("-*")},
                                            QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) QFile::remove(dir.filePath(name));  // a link goes, never its target
}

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

namespace {
// The daily backup of a save (see keep_daily_backup), taken here or on a second thread.
class DayCopy {
public:
    static constexpr qint64 MIN_SIZE = qint64(4) << 20;  // smaller copies are not worth a thread

    explicit DayCopy(const ProfileStore& store) : store_(store) {}
    ~DayCopy() { finish(); }
    DayCopy(const DayCopy&) = delete;
    DayCopy& operator=(const DayCopy&) = delete;

    void take() {
        try {
            name = keep_daily_backup(store_);
        } catch (const Error&) {
        }
    }
    void start() {
        try {
            thread_ = std::thread([this] {
                try {
                    take();
                } catch (...) {  // no copy: as when it cannot be made
                }
            });
        } catch (const std::system_error&) {
            take();
        }
    }
    // Waits for a copy being taken on the second thread.
    void finish() {
        if (thread_.joinable()) thread_.join();
    }

    std::optional<QString> name;  // the copy made, once finished

private:
    const ProfileStore& store_;
    std::thread thread_;
};
}  // namespace

struct ProfileStore::Shared {
    std::mutex mutex;
    bool seen = false;  // nothing loaded or saved yet
    FileStamp stamp;    // the file last read or written
    bool unsaved = false;
    quint64 reads_and_writes = 0;
    ExternalChangeHandler on_external_change;
};

ProfileStore::ProfileStore(const QString& root)
    : root_(root.isEmpty() ? default_root() : root), shared_(std::make_shared<Shared>()) {
    profile_path_ = QDir(root_).filePath(QString::fromLatin1(PROFILE_FILE_NAME));
    make_private_folder(root_);
}

QString ProfileStore::default_root() {
    const QString explicit_dir = qEnvironmentVariable("KESTROVA_PUBLIC_PROFILE_DIR");
    if (!explicit_dir.isEmpty()) return explicit_dir;
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty()) return QDir(local).filePath(QString::fromLatin1(APP_DIR_NAME));
    return QDir(QDir::homePath()).filePath(QLatin1Char('.') + QString::fromLatin1(APP_DIR_NAME).toLower());
}

ProfileLock ProfileStore::lock() const { return ProfileLock::hold(root_, WRITE_ERROR); }

AppProfile ProfileStore::load() const {
    // Saves replace the file in one rename, so a read is always of one whole file; the
    // stamps before and after tell which one, should another program save meanwhile.
    for (int attempt = 0;; ++attempt) {
        const FileStamp before = stamp_of(profile_path_);
        AppProfile profile = before.exists ? read_profile_file(profile_path_) : AppProfile{};
        const FileStamp after = stamp_of(profile_path_);
        if (after == before || attempt == 3) {
            std::lock_guard guard(shared_->mutex);
            shared_->seen = true;
            ++shared_->reads_and_writes;
            shared_->stamp = before;
            shared_->unsaved = false;
            return profile;
        }
    }
}

void ProfileStore::save(AppProfile& profile) const {
    {
        std::lock_guard guard(shared_->mutex);
        shared_->unsaved = true;  // until the save below succeeds
    }
    for (;;) {
        ProfileLock held = lock();
        ExternalChangeHandler ask;
        {
            std::lock_guard guard(shared_->mutex);
            ask = shared_->on_external_change;
        }
        if (ask && changed_on_disk()) {
            held.release();
            const ExternalChange choice = ask();
            if (choice != ExternalChange::SaveOver) {
                std::lock_guard guard(shared_->mutex);
                shared_->unsaved = choice == ExternalChange::Postpone;
                throw Error(QString::fromLatin1(PROFILE_CHANGED_ERROR),
                            QStringLiteral("Another Kestrova program saved the profile in the meantime; its "
                                           "profile was kept and this change was not saved."));
            }
            // Saving over the other program's profile: what is on disk now is what this
            // save replaces; a save made while the owner decided is asked about again.
            std::lock_guard guard(shared_->mutex);
            shared_->seen = true;
            ++shared_->reads_and_writes;
            shared_->stamp = stamp_of(profile_path_);
            continue;
        }
        profile.business.updated_at = now_iso();
        if (!make_private_folder(root_))
            throw Error(WRITE_ERROR, QStringLiteral("Could not create the folder %1.").arg(QDir::toNativeSeparators(root_)));
        const QString target = resolve_links(profile_path_);
        const QString target_folder = QFileInfo(target).absolutePath();
        // The day's first save keeps the profile as it was. A copy that cannot be made does
        // not stop the save; the next save tries again. The copy reads only the old file,
        // which the new one replaces once both are written, so a large one is made on a
        // second thread meanwhile; first, as one step after the other, when the disk is
        // short of room (the two would compete for it) or a fault hook follows the steps.
        DayCopy day_copy(*this);
        const qint64 old_size = QFileInfo(target).size();
        if (old_size < DayCopy::MIN_SIZE || std::thread::hardware_concurrency() < 2 || file_fault_hook_set() ||
            short_of_room(target_folder, 3 * old_size))
            day_copy.take();
        else
            day_copy.start();
        remove_stale_temporaries(root_);
        if (QDir(target_folder) != QDir(root_)) remove_stale_temporaries(target_folder);
        ReplaceOptions options;
        options.owner_only = true;
        options.through_links = true;
        // Written while it is produced: a large profile never sits in memory as one text.
        const auto write_profile = [&] {
            stream_file_atomically(
                profile_path_, QDir(root_).filePath(TEMP_NAME),
                [&](const PieceWriter& write) {
                    write_profile_json(profile, write);
                    day_copy.finish();  // before the new file replaces the old one
                },
                WRITE_ERROR, options);
        };
        try {
            write_profile();
        } catch (const Error&) {
            day_copy.finish();
            // On a nearly full disk the day's copy can take the room this save needs: the
            // owner's change matters more, so the copy makes way and the save is tried again.
            if (!day_copy.name || !short_of_room(target_folder, QFileInfo(target).size()) ||
                !QFile::remove(QDir(backups_folder(*this)).filePath(*day_copy.name)))
                throw;
            write_profile();
        }
        std::lock_guard guard(shared_->mutex);
        shared_->seen = true;
        ++shared_->reads_and_writes;
        shared_->stamp = stamp_of(profile_path_);
        shared_->unsaved = false;
        return;
    }
}

AppProfile ProfileStore::reset() const {
    ProfileLock held = lock();
    back_up_profile(*this, BackupKind::BeforeReset);
    if (QFileInfo::exists(profile_path_)) QFile::remove(profile_path_);
    std::lock_guard guard(shared_->mutex);
    shared_->seen = true;
    ++shared_->reads_and_writes;
    shared_->stamp = stamp_of(profile_path_);
    shared_->unsaved = false;
    return AppProfile{};
}

bool ProfileStore::changed_on_disk() const {
    const FileStamp now = stamp_of(profile_path_);
    std::lock_guard guard(shared_->mutex);
    return shared_->seen && !(now == shared_->stamp);
}

quint64 ProfileStore::reads_and_writes() const {
    std::lock_guard guard(shared_->mutex);
    return shared_->reads_and_writes;
}

bool ProfileStore::holds_unsaved_change() const {
    std::lock_guard guard(shared_->mutex);
    return shared_->unsaved;
}

void ProfileStore::set_external_change_handler(ExternalChangeHandler handler) const {
    std::lock_guard guard(shared_->mutex);
    shared_->on_external_change = std::move(handler);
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
    write_file_checked(path, json, WRITE_ERROR, true);
}

AppProfile import_profile(const QString& path) { return read_profile_file(path); }

}  // namespace kestrova
