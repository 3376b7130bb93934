/*
 * Takes a flock on one lock file per folder and shares it within the process through a table keyed
 * by path. A hold raises the count of an existing entry, or opens and locks the file and then adds
 * an entry with count 1. The returned object carries just the path, which release uses to count
 * down. One mutex guards the table but is not held while polling for the lock.
 */
#include "core/profile/profile_lock.h"

#include "core/io/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace kestrova {

const char* const PROFILE_LOCK_FILE_NAME = "profile.lock";
const char* const PROFILE_IN_USE_MESSAGE = "The profile is in use by another Kestrova program; try again.";
const char* const PROFILE_LOCK_ERROR = "ProfileLockError";

namespace {

struct Held {
    int fd = -1;
    int count = 0;
};

std::mutex& holds_mutex() {
    static std::mutex m;
    return m;
}
std::map<QString, Held>& holds() {
    static std::map<QString, Held> h;
    return h;
}

}  // namespace

ProfileLock::~ProfileLock() { release(); }

// The source is left with a null key, so its destructor counts nothing down.
ProfileLock::ProfileLock(ProfileLock&& other) noexcept : key_(std::move(other.key_)) {}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
    if (this != &other) {
        release();
        key_ = std::move(other.key_);
    }
    return *this;
}

void ProfileLock::release() {
    if (!key_) return;
    std::lock_guard guard(holds_mutex());
    auto it = holds().find(*key_);
    // With two holds, the first release leaves count 1 and the descriptor open; the second reaches
    // 0. Closing and erasing under one guard keeps the next locker in this process from adding its
    // entry before the old one is gone.
    if (it != holds().end() && --it->second.count == 0) {
        ::close(it->second.fd);  // closing the last descriptor lets the lock go
        holds().erase(it);
    }
    key_.reset();
}

ProfileLock ProfileLock::hold(const QString& folder, const QString& error_kind, int wait_ms) {
    // Absolute and cleaned, so a/../b and b share one entry; symbolic links are not resolved.
    const QString path = QDir::cleanPath(QDir(QFileInfo(folder).absoluteFilePath()).filePath(QString::fromLatin1(PROFILE_LOCK_FILE_NAME)));
    ProfileLock lock;
    {
        std::lock_guard guard(holds_mutex());
        auto it = holds().find(path);
        if (it != holds().end()) {
            ++it->second.count;
            lock.key_ = std::make_shared<const QString>(path);
            return lock;
        }
    }
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail on a symbolic link; O_CLOEXEC keeps an executed program from
    // inheriting the lock.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(error_kind, QStringLiteral("Could not open %1: %2")
                                    .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    // Polled rather than blocking, so the wait has an end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    auto pause = std::chrono::milliseconds(2);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            const int failure = errno;
            ::close(fd);
            if (failure == EWOULDBLOCK)
                throw Error(QString::fromLatin1(PROFILE_LOCK_ERROR), QString::fromLatin1(PROFILE_IN_USE_MESSAGE));
            throw Error(error_kind, QStringLiteral("Could not lock %1: %2")
                                        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(failure))));
        }
        std::this_thread::sleep_for(pause);
        // Sleeps run 2, 4, 8, 16, 32, then 50 ms. The deadline is checked after a failed try, so a
        // wait of 0 still tries once.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    std::lock_guard guard(holds_mutex());
    holds()[path] = Held{fd, 1};
    lock.key_ = std::make_shared<const QString>(path);
    return lock;
}

}  // namespace kestrova
