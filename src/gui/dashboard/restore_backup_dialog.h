#pragma once

// The list of the profile's backups, to pick one to restore. Unreadable backups are shown
// as such and cannot be picked.

#include "core/profile/backups.h"

#include <QDialog>

#include <optional>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace kestrova::gui {

class RestoreBackupDialog : public QDialog {
public:
    static constexpr QSize SIZE{720, 420};

    RestoreBackupDialog(QWidget* parent, std::vector<BackupInfo> backups, const QString& folder);

    // The picked backup once accepted.
    std::optional<BackupInfo> chosen() const;

    QTreeWidget* list() const { return list_; }
    QPushButton* restore_button() const { return restore_; }

private:
    void selection_changed();

    std::vector<BackupInfo> backups_;
    QTreeWidget* list_ = nullptr;
    QPushButton* restore_ = nullptr;
};

// "2026-03-01 09:30, before import, Shop, 12 item(s), 3 sale(s)"
QString describe_backup(const BackupInfo& backup);

// Keeps a backup of the profile before it is replaced. When the copy cannot be made, shows
// an error box titled `title` saying "Kestrova could not keep a backup of the current
// profile, so {not_done}." and returns false: the caller then leaves the profile alone.
bool keep_backup_before_replacing(QWidget* parent, const ProfileStore& store, BackupKind kind, const QString& title,
                                  const QString& not_done);

// Opens the dialog through the interaction seam; nothing when cancelled.
std::optional<BackupInfo> choose_backup(QWidget* parent, const std::vector<BackupInfo>& backups,
                                        const QString& folder);

}  // namespace kestrova::gui
