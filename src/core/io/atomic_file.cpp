#include "core/io/atomic_file.h"

#include "core/io/error.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

FileFaultHook& fault_hook() {
    static FileFaultHook hook;
    return hook;
}

// True when the test hook wants this step to fail; errno is set as a disk would.
bool injected(const char* step) {
    if (fault_hook() && fault_hook()(step)) {
        errno = ENOSPC;
        return true;
    }
    return false;
}

QString describe(const QString& what, const QString& path) {
    return QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
}

constexpr std::size_t CHUNK = std::size_t(1) << 20;

// Writes everything or throws; fd stays open for the caller to close.
void write_all(int fd, std::string_view bytes, const QString& path, const QString& kind) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = std::min(CHUNK, bytes.size() - done);
        ssize_t w = injected("write") ? -1 : ::write(fd, bytes.data() + done, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) throw Error(kind, describe(QStringLiteral("Could not write"), path));
        if (std::size_t(w) < n) {
            // A short write means the disk is full (or a quota is reached): treat it as a
            // failure rather than retrying into a half-written file.
            errno = ENOSPC;
            throw Error(kind, describe(QStringLiteral("Could not write"), path));
        }
        done += n;
    }
}

int open_for_write(const QString& path, const QString& kind, bool owner_only) {
    const QByteArray native = QFile::encodeName(path);
    int fd = injected("open") ? -1 : ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : 0644);
    if (fd < 0) throw Error(kind, describe(QStringLiteral("Could not open"), path));
    return fd;
}

// A new temporary file "{base}-{random}", created exclusively and never through a link: a
// planted file or link of that name, or another writer's temporary, makes this pick
// another name instead of joining it.
int open_new_temporary(const QString& base, QString& created, const QString& kind, bool owner_only) {
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (injected("open")) throw Error(kind, describe(QStringLiteral("Could not open"), base));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = base + QLatin1Char('-');
        for (int i = 0; i < 12; ++i)
            name += QLatin1Char(ALPHABET[QRandomGenerator::system()->bounded(int(sizeof(ALPHABET) - 1))]);
        const QByteArray native = QFile::encodeName(name);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              owner_only ? 0600 : 0644);
        if (fd >= 0) {
            created = name;
            return fd;
        }
        if (errno != EEXIST) throw Error(kind, describe(QStringLiteral("Could not open"), name));
    }
    throw Error(kind, describe(QStringLiteral("Could not open"), base));
}

// Owner-only files: 0600, or the replaced file's permissions when they are stricter.
void restrict_mode(int fd, const QString& target) {
    struct stat st{};
    mode_t mode = 0600;
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) mode = st.st_mode & 0600;
    ::fchmod(fd, mode);
}

void write_and_close(int fd, std::string_view bytes, const QString& path, const QString& kind) {
    try {
        write_all(fd, bytes, path, kind);
        if (injected("fsync") || ::fsync(fd) != 0) throw Error(kind, describe(QStringLiteral("Could not flush"), path));
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (injected("close") || ::close(fd) != 0) throw Error(kind, describe(QStringLiteral("Could not close"), path));
}

// Makes a rename into the folder of `path` durable. The new content is already in place at
// this point, so a folder that cannot be flushed is not reported as a failed save.
void sync_folder_of(const QString& path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

constexpr std::size_t WRITEBACK_STRETCH = std::size_t(8) << 20;

}  // namespace

void set_file_fault_hook(FileFaultHook hook) { fault_hook() = std::move(hook); }

bool file_fault_hook_set() { return bool(fault_hook()); }

QString resolve_links(const QString& path) {
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray native = QFile::encodeName(current);
        struct stat st{};
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(native.constData(), buffer, sizeof buffer);
        if (n <= 0 || std::size_t(n) >= sizeof buffer) return current;
        const QString target = QFile::decodeName(QByteArray(buffer, int(n)));
        current = QDir::cleanPath(QDir(QFileInfo(current).absolutePath()).absoluteFilePath(target));
    }
    return current;
}

bool make_private_folder(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st{};
    if (::stat(QFile::encodeName(absolute).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = EEXIST;
        return false;
    }
    const QString parent = QFileInfo(absolute).absolutePath();
    if (parent != absolute && !make_private_folder(parent)) return false;
    if (::mkdir(QFile::encodeName(absolute).constData(), 0700) == 0 || errno == EEXIST) {
        if (::stat(QFile::encodeName(absolute).constData(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
    }
    return false;
}

void write_file_atomically(const QString& path, const QString& temp_path, std::string_view bytes,
                           const QString& error_kind, const ReplaceOptions& options) {
    stream_file_atomically(
        path, temp_path, [&](const PieceWriter& write) { write(bytes); }, error_kind, options);
}

void stream_file_atomically(const QString& path, const QString& temp_path,
                            const std::function<void(const PieceWriter&)>& produce, const QString& error_kind,
                            const ReplaceOptions& options) {
    const QString target = options.through_links ? resolve_links(path) : path;
    const QString base = QDir(QFileInfo(target).absolutePath()).filePath(QFileInfo(temp_path).fileName());
    QString temp;
    int fd = open_new_temporary(base, temp, error_kind, options.owner_only);
    const QByteArray native_tmp = QFile::encodeName(temp);
    const QByteArray native_path = QFile::encodeName(target);
    try {
        try {
            if (options.owner_only) restrict_mode(fd, target);
            std::size_t written = 0;
            std::size_t flushed = 0;
            produce([&](std::string_view piece) {
                write_all(fd, piece, temp, error_kind);
                written += piece.size();
#ifdef SYNC_FILE_RANGE_WRITE
                // Start writing finished stretches to the disk now, so the final fsync has
                // less left to wait for. Only a hint: its result does not matter.
                if (written - flushed >= WRITEBACK_STRETCH) {
                    ::sync_file_range(fd, off_t(flushed), off_t(written - flushed), SYNC_FILE_RANGE_WRITE);
                    flushed = written;
                }
#endif
            });
            if (injected("fsync") || ::fsync(fd) != 0)
                throw Error(error_kind, describe(QStringLiteral("Could not flush"), temp));
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (injected("close") || ::close(fd) != 0)
            throw Error(error_kind, describe(QStringLiteral("Could not close"), temp));
        if (injected("rename") || ::rename(native_tmp.constData(), native_path.constData()) != 0)
            throw Error(error_kind, describe(QStringLiteral("Could not replace"), target));
    } catch (...) {
        ::unlink(native_tmp.constData());
        throw;
    }
    sync_folder_of(target);
}

void write_file_checked(const QString& path, std::string_view bytes, const QString& error_kind, bool owner_only) {
    int fd = open_for_write(path, error_kind, owner_only);
    write_and_close(fd, bytes, path, error_kind);
}

}  // namespace kestrova
