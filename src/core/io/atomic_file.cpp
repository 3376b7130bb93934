#include "core/io/atomic_file.h"

#include "core/io/error.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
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

int open_for_write(const QString& path, const QString& kind) {
    const QByteArray native = QFile::encodeName(path);
    int fd = injected("open") ? -1 : ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Error(kind, describe(QStringLiteral("Could not open"), path));
    return fd;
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

void write_file_atomically(const QString& path, const QString& temp_path, std::string_view bytes,
                           const QString& error_kind) {
    const QByteArray native_tmp = QFile::encodeName(temp_path);
    const QByteArray native_path = QFile::encodeName(path);
    int fd = open_for_write(temp_path, error_kind);
    try {
        write_and_close(fd, bytes, temp_path, error_kind);
        if (injected("rename") || ::rename(native_tmp.constData(), native_path.constData()) != 0)
            throw Error(error_kind, describe(QStringLiteral("Could not replace"), path));
    } catch (...) {
        ::unlink(native_tmp.constData());
        throw;
    }
    sync_folder_of(path);
}

void stream_file_atomically(const QString& path, const QString& temp_path,
                            const std::function<void(const PieceWriter&)>& produce, const QString& error_kind) {
    const QByteArray native_tmp = QFile::encodeName(temp_path);
    const QByteArray native_path = QFile::encodeName(path);
    int fd = open_for_write(temp_path, error_kind);
    try {
        try {
            std::size_t written = 0;
            std::size_t flushed = 0;
            produce([&](std::string_view piece) {
                write_all(fd, piece, temp_path, error_kind);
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
                throw Error(error_kind, describe(QStringLiteral("Could not flush"), temp_path));
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (injected("close") || ::close(fd) != 0)
            throw Error(error_kind, describe(QStringLiteral("Could not close"), temp_path));
        if (injected("rename") || ::rename(native_tmp.constData(), native_path.constData()) != 0)
            throw Error(error_kind, describe(QStringLiteral("Could not replace"), path));
    } catch (...) {
        ::unlink(native_tmp.constData());
        throw;
    }
    sync_folder_of(path);
}

void write_file_checked(const QString& path, std::string_view bytes, const QString& error_kind) {
    int fd = open_for_write(path, error_kind);
    write_and_close(fd, bytes, path, error_kind);
}

}  // namespace kestrova
