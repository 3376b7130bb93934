#include "core/profile/backups.h"

#include "core/io/clock.h"
#include "core/io/error.h"
#include "core/io/json_writer.h"
#include "core/profile/profile_lock.h"
#include "core/profile/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

const char* const BACKUPS_DIR_NAME = "backups";

namespace {

const QString WRITE_ERROR = QStringLiteral("BackupWriteError");
const QString READ_ERROR = QStringLiteral("BackupReadError");

struct KindName {
    BackupKind kind;
    const char* id;
    const char* label;
    const char* file_token;
};
constexpr KindName KINDS[] = {
    {BackupKind::Daily, "daily", "daily", "daily"},
    {BackupKind::BeforeImport, "before_import", "before import", "before-import"},
    {BackupKind::BeforeReset, "before_reset", "before reset", "before-reset"},
    {BackupKind::BeforeRestore, "before_restore", "before restore", "before-restore"},
};

const KindName& kind_name(BackupKind kind) {
    for (const auto& k : KINDS)
        if (k.kind == kind) return k;
    return KINDS[0];
}

bool is_daily(BackupKind kind) { return kind == BackupKind::Daily; }

// profile-YYYYMMDD-HHMMSS[-N]-KIND.json, in local time; N (2 and up) numbers further copies
// taken within one second.
const QRegularExpression& name_pattern() {
    static const QRegularExpression re(QStringLiteral(
        "^profile-(\\d{8})-(\\d{6})(?:-(\\d{1,6}))?-(daily|before-import|before-reset|before-restore)\\.json$"));
    return re;
}

struct ParsedName {
    QString name;
    BackupKind kind = BackupKind::Daily;
    QDate date;
    QTime time;
    int sequence = 1;
};

std::optional<ParsedName> parse_name(const QString& name) {
    const auto m = name_pattern().match(name);
    if (!m.hasMatch()) return std::nullopt;
    ParsedName p;
    p.name = name;
    p.date = QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
    p.time = QTime::fromString(m.captured(2), QStringLiteral("HHmmss"));
    if (!p.date.isValid() || !p.time.isValid()) return std::nullopt;
    if (m.hasCaptured(3)) p.sequence = m.captured(3).toInt();
    for (const auto& k : KINDS)
        if (m.captured(4) == QLatin1String(k.file_token)) p.kind = k.kind;
    return p;
}

// Oldest first: by the moment in the name, then by the number within one second.
bool older(const ParsedName& a, const ParsedName& b) {
    if (a.date != b.date) return a.date < b.date;
    if (a.time != b.time) return a.time < b.time;
    return a.sequence < b.sequence;
}

std::vector<ParsedName> backups_in(const QString& folder) {
    std::vector<ParsedName> found;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& n : names)
        if (auto p = parse_name(n)) found.push_back(std::move(*p));
    std::stable_sort(found.begin(), found.end(), older);
    return found;
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

[[noreturn]] void fail_write(const QString& what, const QString& path) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    throw Error(WRITE_ERROR, QStringLiteral("Could not %1 %2: %3").arg(what, native(path), reason));
}

// The backups folder, created owner-only when missing.
void ensure_folder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0) {
        ::chmod(path.constData(), 0700);  // mkdir's mode is narrowed by the umask only
        return;
    }
    if (errno != EEXIST) fail_write(QStringLiteral("create the folder"), folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) fail_write(QStringLiteral("open the folder"), folder);
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        fail_write(QStringLiteral("use the folder"), folder);
    }
}

void sync_folder(const QString& folder) {
    const int dfd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Copies the whole of `in` to `out`; every write is checked (a short write is a failure).
void copy_all(int in, int out, const QString& source, const QString& target) {
    bool plain = false;
    constexpr std::size_t CHUNK = std::size_t(1) << 22;
    off_t copied = 0;
    for (;;) {
        if (!plain) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, CHUNK, 0);
            if (n > 0) {
#ifdef SYNC_FILE_RANGE_WRITE
                // Have the disk start on what was copied, so that the fsync at the end
                // waits for little more than the last piece. Only a hint.
                ::sync_file_range(out, copied, n, SYNC_FILE_RANGE_WRITE);
#endif
                copied += n;
                continue;
            }
            if (n == 0) return;
            if (errno == EINTR) continue;
            if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
                plain = true;  // not offered here: copy through a buffer
                continue;
            }
            fail_write(QStringLiteral("write"), target);
        }
        static thread_local std::vector<char> buffer(std::size_t(1) << 20);
        const ssize_t r = ::read(in, buffer.data(), buffer.size());
        if (r == 0) return;
        if (r < 0) {
            if (errno == EINTR) continue;
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            throw Error(WRITE_ERROR, QStringLiteral("Could not read %1: %2").arg(native(source), reason));
        }
        ssize_t w;
        do w = ::write(out, buffer.data(), std::size_t(r));
        while (w < 0 && errno == EINTR);
        if (w < 0) fail_write(QStringLiteral("write"), target);
        if (w < r) {
            errno = ENOSPC;
            fail_write(QStringLiteral("write"), target);
        }
    }
}

// Moves `from` to `to` unless `to` exists. False when it exists.
bool rename_no_replace(const QByteArray& from, const QByteArray& to, const QString& target) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) fail_write(QStringLiteral("create"), target);
    // A file system without the exclusive rename: a new link fails the same way when taken.
    if (::link(from.constData(), to.constData()) != 0) {
        if (errno == EEXIST) return false;
        fail_write(QStringLiteral("create"), target);
    }
    ::unlink(from.constData());
    return true;
}

QString name_for(const QDate& date, const QTime& time, int sequence, BackupKind kind) {
    QString name = QStringLiteral("profile-%1-%2").arg(date.toString(QStringLiteral("yyyyMMdd")),
                                                       time.toString(QStringLiteral("HHmmss")));
    if (sequence > 1) name += QStringLiteral("-%1").arg(sequence);
    return name + QLatin1Char('-') + QLatin1String(kind_name(kind).file_token) + QStringLiteral(".json");
}

// What the listing learnt about a backup, kept beside it so that a large backup is read
// once, not at every listing: ".NAME.summary". Only a cache: it counts while the backup's
// size and modification time are the ones it was made from.
QString summary_path(const QString& folder, const QString& name) {
    return QDir(folder).filePath(QLatin1Char('.') + name + QStringLiteral(".summary"));
}

// Removes the oldest backups of the class of `kind` beyond the number kept; never the new
// one nor `spared` (a backup being restored).
void rotate(const QString& folder, BackupKind kind, const QString& keep, const QString& spared) {
    const int limit = is_daily(kind) ? DAILY_BACKUPS_KEPT : REPLACEMENT_BACKUPS_KEPT;
    std::vector<ParsedName> same_class;
    for (auto& p : backups_in(folder))
        if (is_daily(p.kind) == is_daily(kind)) same_class.push_back(std::move(p));
    qsizetype excess = qsizetype(same_class.size()) - limit;
    bool removed = false;
    for (const auto& p : same_class) {
        if (excess <= 0) break;
        if (p.name == keep || p.name == spared) continue;
        if (QFile::remove(QDir(folder).filePath(p.name))) removed = true;
        QFile::remove(summary_path(folder, p.name));
        --excess;
    }
    if (removed) sync_folder(folder);
}

// Temporary files left in the folder by a copy that never finished (the program was
// killed). Only called under the profile lock, so no copy is under way.
void remove_stale_temporaries(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral(".profile-*.tmp"), QStringLiteral(".summary-*.tmp")},
                                             QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

// Under the profile lock (held here, or already by the caller: holds in one process nest).
std::optional<QString> copy_profile(const ProfileStore& store, BackupKind kind, const QString& spared = {}) {
    const ProfileLock held = store.lock();
    const QByteArray source = QFile::encodeName(store.profile_path());
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT) return std::nullopt;
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        throw Error(WRITE_ERROR, QStringLiteral("Could not read %1: %2").arg(native(store.profile_path()), reason));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } in_guard{in};

    const QString folder = backups_folder(store);
    ensure_folder(folder);
    remove_stale_temporaries(folder);
    QByteArray temp = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".profile-XXXXXX.tmp")));
    // Created new (never an existing file or a symlink), owner-only.
    const int out = ::mkostemps(temp.data(), 4, O_CLOEXEC);
    if (out < 0) fail_write(QStringLiteral("create a file in"), folder);
    const QString temp_path = QFile::decodeName(temp);
    try {
        try {
            ::fchmod(out, 0600);
            copy_all(in, out, store.profile_path(), temp_path);
            if (::fsync(out) != 0) fail_write(QStringLiteral("flush"), temp_path);
        } catch (...) {
            ::close(out);
            throw;
        }
        if (::close(out) != 0) fail_write(QStringLiteral("close"), temp_path);

        const QDateTime now = clock().now_utc().toLocalTime();
        const QDate date = clock().today_local();
        const QTime time = QTime(now.time().hour(), now.time().minute(), now.time().second());
        // Copies within one second are numbered across kinds, so the names keep the order
        // in which they were taken.
        int first = 1;
        for (const auto& p : backups_in(folder))
            if (p.date == date && p.time == time) first = std::max(first, p.sequence + 1);
        for (int sequence = first;; ++sequence) {
            const QString name = name_for(date, time, sequence, kind);
            const QString path = QDir(folder).filePath(name);
            if (rename_no_replace(temp, QFile::encodeName(path), path)) {
                sync_folder(folder);
                rotate(folder, kind, name, spared);
                return name;
            }
            if (sequence >= 999999) {
                errno = EEXIST;
                fail_write(QStringLiteral("create"), path);
            }
        }
    } catch (...) {
        ::unlink(temp.constData());
        throw;
    }
}

struct Summary {
    QString business_name;
    qsizetype items = 0;
    qsizetype sales = 0;
};

bool is_record_list(std::string_view key) {
    for (const char* k : {"sources", "destinations", "jobs", "inventory", "sales", "sales_category_preferences",
                          "outcomes"})
        if (key == k) return true;
    return false;
}
bool is_record(std::string_view key) {
    for (const char* k : {"price_profile", "cleanup_profile", "existing_stock", "appearance", "setup", "sales_report"})
        if (key == k) return true;
    return false;
}

// The business name and the item and sale counts of a profile file, without building its
// records: each backup is a whole profile, and a full folder holds twelve of them. Nothing
// when the file is not plainly a profile; the full reader then decides.
std::optional<Summary> summarize(const QString& path) {
    using namespace simdjson;
    padded_string text;
    if (padded_string::load(QFile::encodeName(path).toStdString()).get(text) != SUCCESS) return std::nullopt;
    std::string_view bytes(text.data(), text.size());
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;  // a byte-order mark: leave it to the reader
    ondemand::parser parser;
    ondemand::document doc;
    if (parser.iterate(text).get(doc) != SUCCESS) return std::nullopt;
    // Only one value: the walk below stops at the end of the top object and would not see
    // anything after it.
    std::string_view whole;
    if (doc.raw_json().get(whole) != SUCCESS) return std::nullopt;
    const std::size_t value_end = std::size_t(whole.data() + whole.size() - bytes.data());
    const std::string_view rest = value_end < bytes.size() ? bytes.substr(value_end) : std::string_view();
    if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
    doc.rewind();
    ondemand::object top;
    if (doc.get_object().get(top) != SUCCESS) return std::nullopt;
    Summary summary;
    for (auto member : top) {
        std::string_view key;
        if (member.unescaped_key().get(key) != SUCCESS) return std::nullopt;
        ondemand::value value;
        if (member.value().get(value) != SUCCESS) return std::nullopt;
        if (key == "business") {
            ondemand::object business;
            if (value.get_object().get(business) != SUCCESS) return std::nullopt;
            for (auto field : business) {
                std::string_view name;
                if (field.unescaped_key().get(name) != SUCCESS) return std::nullopt;
                if (name != "business_name") continue;
                ondemand::value v;
                if (field.value().get(v) != SUCCESS) return std::nullopt;
                std::string_view utf8;
                if (v.get_string().get(utf8) != SUCCESS) return std::nullopt;
                summary.business_name = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
            }
        } else if (is_record_list(key)) {
            ondemand::array list;
            if (value.get_array().get(list) != SUCCESS) return std::nullopt;
            qsizetype count = 0;
            for (auto element : list) {
                ondemand::object record;
                if (element.get_object().get(record) != SUCCESS) return std::nullopt;
                ++count;
            }
            if (key == "inventory") summary.items = count;
            if (key == "sales") summary.sales = count;
        } else if (is_record(key)) {
            ondemand::object record;
            if (value.get_object().get(record) != SUCCESS) return std::nullopt;
        }
    }
    return summary;
}

struct Stamp {
    qint64 size = -1;
    qint64 mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<Summary> cached_summary(const QString& folder, const QString& name, const Stamp& stamp) {
    QFile f(summary_path(folder, name));
    if (f.size() > 1 << 20 || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    if (o.value(QStringLiteral("size")).toInteger(-2) != stamp.size ||
        o.value(QStringLiteral("mtime_ns")).toInteger(-1) != stamp.mtime_ns)
        return std::nullopt;
    Summary s;
    s.business_name = o.value(QStringLiteral("business_name")).toString();
    s.items = qsizetype(o.value(QStringLiteral("item_count")).toInteger());
    s.sales = qsizetype(o.value(QStringLiteral("sale_count")).toInteger());
    return s;
}

// Best effort: a summary that cannot be written is simply made again next time.
void cache_summary(const QString& folder, const QString& name, const Stamp& stamp, const Summary& s) {
    JsonWriter w;
    w.begin_object();
    w.member("size", qint64(stamp.size));
    w.member("mtime_ns", qint64(stamp.mtime_ns));
    w.member("business_name", s.business_name);
    w.member("item_count", qint64(s.items));
    w.member("sale_count", qint64(s.sales));
    w.end_object();
    const std::string text = w.str();
    QByteArray temp = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".summary-XXXXXX.tmp")));
    const int fd = ::mkostemps(temp.data(), 4, O_CLOEXEC);
    if (fd < 0) return;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!written || ::rename(temp.constData(), QFile::encodeName(summary_path(folder, name)).constData()) != 0)
        ::unlink(temp.constData());
}

}  // namespace

QString backup_kind_id(BackupKind kind) { return QString::fromLatin1(kind_name(kind).id); }
QString backup_kind_label(BackupKind kind) { return QString::fromLatin1(kind_name(kind).label); }

QString backups_folder(const ProfileStore& store) {
    return QDir(store.root()).filePath(QString::fromLatin1(BACKUPS_DIR_NAME));
}

std::optional<QString> back_up_profile(const ProfileStore& store, BackupKind kind) {
    return copy_profile(store, kind);
}

namespace {
std::optional<QString> daily_copy(const ProfileStore& store, const QString& spared) {
    if (!QFileInfo::exists(store.profile_path())) return std::nullopt;
    const QDate today = clock().today_local();
    for (const auto& p : backups_in(backups_folder(store)))
        if (p.kind == BackupKind::Daily && p.date == today) return std::nullopt;
    return copy_profile(store, BackupKind::Daily, spared);
}
}  // namespace

std::optional<QString> keep_daily_backup(const ProfileStore& store) { return daily_copy(store, {}); }

std::vector<BackupInfo> list_backups(const ProfileStore& store) {
    const QString folder = backups_folder(store);
    {
        // No folder yet means nothing kept yet; one that cannot be read is not an empty list.
        const QByteArray path = QFile::encodeName(folder);
        struct stat st {};
        if (::stat(path.constData(), &st) != 0 && errno == ENOENT) return {};
        DIR* opened = ::opendir(path.constData());
        if (!opened) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            throw Error(READ_ERROR, QStringLiteral("Could not read the backups folder %1: %2").arg(native(folder), reason));
        }
        ::closedir(opened);
    }
    std::vector<BackupInfo> listed;
    const auto found = backups_in(folder);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        BackupInfo info;
        info.name = it->name;
        info.path = QDir(folder).filePath(it->name);
        info.kind = it->kind;
        info.taken_at = QDateTime(it->date, it->time, Qt::LocalTime);
        const Stamp stamp = stamp_of(info.path);
        std::optional<Summary> summary = cached_summary(folder, info.name, stamp);
        if (!summary) {
            summary = summarize(info.path);
            if (!summary) {
                try {
                    const AppProfile p = import_profile(info.path);
                    summary = Summary{p.business.business_name, qsizetype(p.inventory.size()), qsizetype(p.sales.size())};
                } catch (const Error& e) {
                    info.problem = e.message();
                }
            }
            if (summary && stamp_of(info.path) == stamp) cache_summary(folder, info.name, stamp, *summary);
        }
        if (summary) {
            info.readable = true;
            info.business_name = summary->business_name;
            info.item_count = summary->items;
            info.sale_count = summary->sales;
        }
        listed.push_back(std::move(info));
    }
    return listed;
}

RestoreResult restore_backup(const ProfileStore& store, const QString& name) {
    // One hold across the copy of the current profile and its replacement: no other program
    // saves in between.
    const ProfileLock held = store.lock();
    const QString folder = backups_folder(store);
    const QString path = QDir(folder).filePath(name);
    if (!parse_name(name) || !QFileInfo(path).isFile())
        throw Error(READ_ERROR, QStringLiteral("There is no backup named \"%1\" in %2.").arg(name, native(folder)));
    RestoreResult result;
    try {
        result.profile = import_profile(path);
    } catch (const Error& e) {
        throw Error(READ_ERROR,
                    QStringLiteral("The backup %1 cannot be read, so it cannot be restored. %2").arg(name, e.message()));
    }
    // Taken here rather than by the save, so that neither copy can rotate away the backup
    // being restored while the save may still fail.
    daily_copy(store, name);
    result.kept_as = copy_profile(store, BackupKind::BeforeRestore, name);
    store.save(result.profile);
    return result;
}

}  // namespace kestrova
