#pragma once

// One writer at a time across processes: an advisory lock (flock) on "profile.lock" in the
// profile folder. Every load-modify-save of kestrova-cli and every save of the desktop
// program holds it. Within one process the lock is shared: a second hold on the same
// folder (a save inside a command that already holds it) only counts up, so callers in
// one process coordinate among themselves.

#include <QString>

#include <memory>

namespace kestrova {

extern const char* const PROFILE_LOCK_FILE_NAME;  // "profile.lock"
// Shown when another program keeps the lock for longer than the wait.
extern const char* const PROFILE_IN_USE_MESSAGE;
extern const char* const PROFILE_LOCK_ERROR;  // error kind of a lock that was not obtained

class ProfileLock {
public:
    // How long a hold waits for another program before giving up.
    static constexpr int WAIT_MS = 5000;

    ProfileLock() = default;
    ~ProfileLock();
    ProfileLock(ProfileLock&& other) noexcept;
    ProfileLock& operator=(ProfileLock&& other) noexcept;
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Holds the lock of `folder`, waiting up to `wait_ms`. Throws kestrova::Error of kind
    // PROFILE_LOCK_ERROR with PROFILE_IN_USE_MESSAGE when another program keeps it, or of
    // `error_kind` when the lock file cannot be opened (a folder that cannot be written).
    static ProfileLock hold(const QString& folder, const QString& error_kind, int wait_ms = WAIT_MS);

    bool held() const { return bool(key_); }
    void release();

private:
    std::shared_ptr<const QString> key_;
};

}  // namespace kestrova
