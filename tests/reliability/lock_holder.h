/*
 * Forks a child that takes an exclusive flock on profile.lock in the given folder and reports the
 * result as one byte over a pipe, which the constructor waits for. The child then blocks on a
 * second pipe that carries no data. Closing the parent's end gives it end-of-file, so it exits and
 * the lock goes with it. Check held() before relying on the lock.
 */
#pragma once

// Another process holding a profile folder's lock, as a second Kestrova program would
// while it saves: a forked child takes the lock and keeps it until the guard goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {

class LockHolder {
public:
    explicit LockHolder(const QString& folder) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("profile.lock")));
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'L' : 'E';
            if (::write(ready[1], &ok, 1) != 1) _exit(3);
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_fd_ = release[1];
        char c = 0;
        held_ = ::read(ready[0], &c, 1) == 1 && c == 'L';
        ::close(ready[0]);
    }
    ~LockHolder() { let_go(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }
    void let_go() {
        // Closing comes before waitpid: the child leaves its read loop on end-of-file, so waiting
        // first would hang. Once waitpid returns, the child and its lock are gone.
        if (release_fd_ >= 0) ::close(release_fd_);
        release_fd_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        held_ = false;
    }

private:
    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool held_ = false;
};

}  // namespace kestrova::test
