#pragma once

#include "core/profile/models.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrova {

extern const char* const APP_DIR_NAME;       // "KestrovaPublic"
extern const char* const PROFILE_FILE_NAME;  // "profile.json"
extern const QStringList SECRET_FRAGMENTS;

// The data folder and its profile file. Holds no profile of its own: the caller owns the
// AppProfile it loads and hands it back to save.
class ProfileStore {
public:
    // Creates the folder (and missing parents) at once. Empty `root`: default_root().
    explicit ProfileStore(const QString& root = {});

    static QString default_root();

    const QString& root() const { return root_; }
    const QString& profile_path() const { return profile_path_; }

    // The stored profile, or a default one when no file exists (nothing is written).
    // Throws kestrova::Error (kind "ProfileReadError") when the file cannot be read or
    // parsed; the file is left alone.
    AppProfile load() const;

    // Stamps business.updated_at and replaces profile.json in one step through
    // profile.tmp (checked writes, fsync, rename, folder fsync). On failure throws
    // kestrova::Error (kind "ProfileWriteError") and profile.json keeps its old bytes.
    // The first save of a local calendar day first keeps a copy of the profile as it was
    // (see backups.h).
    void save(AppProfile& profile) const;

    // Keeps a backup of profile.json, then deletes it; returns a new default profile without
    // saving. Throws kestrova::Error (kind "BackupWriteError") when the backup cannot be
    // made; the file is then left alone.
    AppProfile reset() const;

private:
    QString root_;
    QString profile_path_;
};

// First item of `existing` with the same identity as `candidate` (trimmed, case-blind);
// nothing for an empty candidate key.
const InventoryItem* find_duplicate_identity(const std::vector<InventoryItem>& existing,
                                             const InventoryItem& candidate);

// Brings profile.jobs in line with the settings (seven named jobs; never removes).
void ensure_default_jobs(AppProfile& profile);

// Writes the profile to `path` in the profile file format; secrets become "[REDACTED]"
// unless `include_secrets`. Throws kestrova::Error (kind "ProfileWriteError").
void export_profile(const AppProfile& profile, const QString& path, bool include_secrets = false);

// Reads a profile file exactly as ProfileStore::load reads profile.json.
AppProfile import_profile(const QString& path);

}  // namespace kestrova
