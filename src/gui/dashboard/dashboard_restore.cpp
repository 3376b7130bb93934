// Restore From Backup: pick one of the automatic backups and make it the profile again.

#include "core/io/error.h"
#include "core/profile/backups.h"
#include "core/profile/store.h"
#include "gui/dashboard/dashboard.h"
#include "gui/dashboard/restore_backup_dialog.h"
#include "gui/kit/interaction.h"

#include <QApplication>
#include <QDir>

namespace kestrova::gui {

namespace {
const QString TITLE = QStringLiteral("Restore From Backup");

// The wait cursor while large backups are read or written.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Leaving that to
    // the destructor covers exceptions as well.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and take away a cursor set by someone else.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
}  // namespace

// Returns true only once the backup is written; on false the owner has already seen the error, and
// the caller must stop before replacing anything. The not_done text completes the sentence:
// "nothing was imported" gives "... so nothing was imported."
bool keep_backup_before_replacing(QWidget* parent, const ProfileStore& store, BackupKind kind, const QString& title,
                                  const QString& not_done) {
    try {
        back_up_profile(store, kind);
        return true;
    } catch (const Error& e) {
        interaction().error(parent, title,
                            QStringLiteral("Kestrova could not keep a backup of the current profile, so %1.\n\n%2")
                                .arg(not_done, e.message()));
        return false;
    }
}

void Dashboard::restore_from_backup() {
    const QString folder = QDir::toNativeSeparators(backups_folder(store_));
    std::vector<BackupInfo> backups;
    try {
        // Declared inside the try block, so the normal cursor is back before the catch block opens
        // its error box.
        BusyCursor busy;  // a backup not listed before is read to describe it
        backups = list_backups(store_);
    } catch (const Error& e) {
        interaction().error(this, QStringLiteral("Restore failed"),
                            QStringLiteral("Kestrova could not list the backups. The current profile was not "
                                           "changed.\n\n%1")
                                .arg(e.message()));
        set_status(QStringLiteral("Restore failed. The profile was not changed."));
        return;
    }
    if (backups.empty()) {
        interaction().info(this, TITLE,
                           QStringLiteral("There are no backups yet. Kestrova keeps a copy of the profile once a "
                                          "day and before every import, reset or restore, in %1.")
                               .arg(folder));
        set_status(QStringLiteral("No backups to restore yet."));
        return;
    }
    // The folder is passed along for display. An empty result means the owner chose nothing, and
    // the restore ends here.
    const std::optional<BackupInfo> chosen = choose_backup(this, backups, folder);
    if (!chosen) {
        set_status(QStringLiteral("Restore canceled. The profile was not changed."));
        return;
    }
    if (!interaction().ask_yes_no(this, QStringLiteral("Restore backup?"),
                                  QStringLiteral("Restoring replaces the current profile with the backup of %1. The "
                                                 "current profile is kept as a backup first. Continue?")
                                      .arg(describe_backup(*chosen)))) {
        set_status(QStringLiteral("Restore canceled. The profile was not changed."));
        return;
    }
    // The profile is assigned only after restore_backup has returned, so an Error leaves the one
    // in memory as it was. The backup is addressed by its name; the description shown in the
    // question is for the owner only.
    try {
        BusyCursor busy;
        RestoreResult restored = restore_backup(store_, chosen->name);
        profile_ = std::move(restored.profile);
    } catch (const Error& e) {
        interaction().error(this, QStringLiteral("Restore failed"),
                            QStringLiteral("Kestrova could not restore that backup. The current profile was not "
                                           "changed.\n\n%1")
                                .arg(e.message()));
        set_status(QStringLiteral("Restore failed. The profile was not changed."));
        return;
    }
    // The profile object is the same but its contents are new, so open sales windows are redrawn
    // first and then the dashboard itself.
    refresh_sales_windows();
    set_status(QStringLiteral("Profile restored from the backup of %1.")
                   .arg(chosen->taken_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    render();
}

}  // namespace kestrova::gui
