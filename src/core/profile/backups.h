#pragma once

// Automatic copies of profile.json in the "backups" folder beside it, and restoring one.
//
// A copy is kept before every wholesale replacement of the profile (an import, a reset, a
// restore) and on the first save of each local calendar day (the profile as it was before
// that save). Copies are whole files written like the profile itself (a private temporary
// file, checked writes, fsync, rename), owner-only, and never written over one another.
// The newest DAILY_BACKUPS_KEPT daily copies and REPLACEMENT_BACKUPS_KEPT copies taken
// before a replacement are kept; older ones are removed after each new copy. Files in the
// folder whose names this module did not make are never listed nor removed.

#include "core/profile/models.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kestrova {

class ProfileStore;

extern const char* const BACKUPS_DIR_NAME;  // "backups"
constexpr int DAILY_BACKUPS_KEPT = 7;
constexpr int REPLACEMENT_BACKUPS_KEPT = 5;

enum class BackupKind { Daily, BeforeImport, BeforeReset, BeforeRestore };

// "daily", "before_import", "before_reset", "before_restore"
QString backup_kind_id(BackupKind kind);
// "daily", "before import", "before reset", "before restore"
QString backup_kind_label(BackupKind kind);

struct BackupInfo {
    QString name;           // file name inside the backups folder
    QString path;
    BackupKind kind = BackupKind::Daily;
    QDateTime taken_at;     // local time the copy was taken
    bool readable = false;  // only a readable backup can be restored
    QString problem;        // the reader's message when it is not
    QString business_name;
    qsizetype item_count = 0;
    qsizetype sale_count = 0;
};

// `root`/backups.
QString backups_folder(const ProfileStore& store);

// Copies profile.json as it is now into a new backup of `kind` and removes backups of the
// same class beyond the number kept. Returns the new file's name, or nothing when there is
// no profile.json to keep. Throws kestrova::Error (kind "BackupWriteError") when the copy
// cannot be made; nothing is removed then.
std::optional<QString> back_up_profile(const ProfileStore& store, BackupKind kind);

// The daily copy: taken when profile.json exists and no daily backup of today's local date
// (from the clock) exists yet. Returns the new file's name, or nothing when none was due.
// Throws as back_up_profile does.
std::optional<QString> keep_daily_backup(const ProfileStore& store);

// Every backup, newest first, with its business name and counts (read without building
// the records where the file plainly is a profile, by the profile reader otherwise); one
// that cannot be read is listed with readable false and the reader's reason. Empty when
// there is no backups folder yet; throws kestrova::Error ("BackupReadError") when there
// is one that cannot be read.
std::vector<BackupInfo> list_backups(const ProfileStore& store);

struct RestoreResult {
    AppProfile profile;              // the restored profile, as saved
    std::optional<QString> kept_as;  // the backup of the profile it replaced
};

// The backup named `name` (as listed): reads it, keeps a copy of the current profile
// ("before restore"), then saves the backup's profile as the profile through the store.
// Throws kestrova::Error when the name is not a listed backup or the backup
// cannot be read ("BackupReadError"), when the copy of the current profile cannot be made
// ("BackupWriteError") or when the save fails ("ProfileWriteError"); in every case
// profile.json keeps its previous bytes.
RestoreResult restore_backup(const ProfileStore& store, const QString& name);

}  // namespace kestrova
