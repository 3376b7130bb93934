#pragma once

#include "core/profile/models.h"
#include "core/profile/profile_lock.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova {

extern const char* const APP_DIR_NAME;       // "KestrovaPublic"
extern const char* const PROFILE_FILE_NAME;  // "profile.json"
extern const QStringList SECRET_FRAGMENTS;
// Error kind of a save refused because another program saved the profile meanwhile and the
// owner chose to keep that program's profile.
extern const char* const PROFILE_CHANGED_ERROR;

// What a save does when another program saved profile.json after this store last read or
// wrote it.
enum class ExternalChange {
    SaveOver,    // the profile in hand replaces the other program's
    KeepTheirs,  // nothing is written; the caller reloads
    Postpone,    // nothing is written; the change in hand stays unsaved
};

// The data folder and its profile file. Holds no profile of its own: the caller owns the
// AppProfile it loads and hands it back to save.
class ProfileStore {
public:
    // Creates the folder (and missing parents) at once, owner-only (0700). Empty `root`:
    // default_root(). Copies share what they know about the file on disk.
    explicit ProfileStore(const QString& root = {});

    static QString default_root();

    const QString& root() const { return root_; }
    const QString& profile_path() const { return profile_path_; }

    // The cross-process lock of this folder, held until the returned object goes (waits a
    // few seconds for another program, then throws kestrova::Error of kind
    // PROFILE_LOCK_ERROR with PROFILE_IN_USE_MESSAGE). save() takes it by itself; a caller
    // whose change depends on what it loaded holds it from before the load until after the
    // save.
    ProfileLock lock() const;

    // The stored profile, or a default one when no file exists (nothing is written).
    // Throws kestrova::Error (kind "ProfileReadError") when the file cannot be read or
    // parsed; the file is left alone. Remembers which file it read (see changed_on_disk).
    AppProfile load() const;

    // Under the lock: stamps business.updated_at and replaces profile.json in one step
    // through a new temporary file beside it (checked writes, fsync, rename, folder
    // fsync). The file is owner-only (0600, or the old file's stricter permissions); a
    // profile.json that is a symbolic link keeps pointing at its target, which is the file
    // replaced. On failure throws kestrova::Error (kind "ProfileWriteError", or
    // PROFILE_LOCK_ERROR) and profile.json keeps its old bytes.
    //
    // With an external-change handler set, a profile.json that another program saved since
    // this store last read or wrote it is not overwritten unasked: the handler decides
    // (called without the lock held); KeepTheirs and Postpone throw kestrova::Error of
    // kind PROFILE_CHANGED_ERROR.
    //
    // The first save of a local calendar day first keeps a copy of the profile as it was
    // (see backups.h).
    void save(AppProfile& profile) const;

    // Keeps a backup of profile.json, then deletes it; returns a new default profile without
    // saving. Throws kestrova::Error (kind "BackupWriteError") when the backup cannot be
    // made; the file is then left alone.
    AppProfile reset() const;

    // True when profile.json is no longer the file this store last read or wrote (another
    // program saved it, or it appeared or went away).
    bool changed_on_disk() const;
    // True when the last save failed and nothing was loaded or saved since: the caller's
    // profile holds a change that is not on disk.
    bool holds_unsaved_change() const;
    // Counts up whenever this store (or a copy) read or wrote profile.json.
    quint64 reads_and_writes() const;

    using ExternalChangeHandler = std::function<ExternalChange()>;
    void set_external_change_handler(ExternalChangeHandler handler) const;

private:
    struct Shared;

    QString root_;
    QString profile_path_;
    std::shared_ptr<Shared> shared_;
};

// First item of `existing` with the same identity as `candidate` (trimmed, case-blind);
// nothing for an empty candidate key.
const InventoryItem* find_duplicate_identity(const std::vector<InventoryItem>& existing,
                                             const InventoryItem& candidate);

// Brings profile.jobs in line with the settings (seven named jobs; never removes).
void ensure_default_jobs(AppProfile& profile);

// Writes the profile to `path` in the profile file format; secrets become "[REDACTED]"
// unless `include_secrets`. A new file is owner-only (0600). Throws kestrova::Error (kind
// "ProfileWriteError").
void export_profile(const AppProfile& profile, const QString& path, bool include_secrets = false);

// Reads a profile file exactly as ProfileStore::load reads profile.json.
AppProfile import_profile(const QString& path);

}  // namespace kestrova
