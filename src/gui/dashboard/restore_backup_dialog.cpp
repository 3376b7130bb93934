/*
 * Lists profile backups in a flat tree, one row per backup in the order given, and lets the user
 * pick one. The row number doubles as the index into backups_, so the tree has to stay unsorted
 * and hold a row for each backup, readable or not. Picks go through chosen(), which refuses
 * unreadable rows; the Restore button, its enabled state and row activation depend on it.
 * choose_backup() runs the dialog and returns a copy of the picked entry, or nothing when the
 * dialog is not accepted.
 */
#include "gui/dashboard/restore_backup_dialog.h"

#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

namespace kestrova::gui {

namespace {

QString shown_time(const BackupInfo& b) { return b.taken_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Trimming is only for the test: a name made of blanks shows as "Not set", while other names are
// shown as stored, outer spaces included.
QString shown_business(const BackupInfo& b) {
    return b.business_name.trimmed().isEmpty() ? QStringLiteral("Not set") : b.business_name;
}

}  // namespace

QString describe_backup(const BackupInfo& b) {
    return QStringLiteral("%1, %2, %3, %4 item(s), %5 sale(s)")
        .arg(shown_time(b), backup_kind_label(b.kind), shown_business(b))
        .arg(b.item_count)
        .arg(b.sale_count);
}

RestoreBackupDialog::RestoreBackupDialog(QWidget* parent, std::vector<BackupInfo> backups, const QString& folder)
    : QDialog(parent), backups_(std::move(backups)) {
    QVBoxLayout* body = begin_text_window(
        this, QStringLiteral("Restore From Backup"), SIZE, QStringLiteral("Restore From Backup"),
        QStringLiteral("Kestrova keeps a copy of the profile once a day and before every import, reset or restore, "
                       "in %1. Pick the copy to go back to; the current profile is kept as a backup first.")
            .arg(QDir::toNativeSeparators(folder)),
        SIZE.width() - 40);

    list_ = new QTreeWidget(this);
    list_->setFont(QFont(QString::fromLatin1(FONT_FAMILY), 10));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({QStringLiteral("Date and time"), QStringLiteral("Kind"), QStringLiteral("Business"),
                            QStringLiteral("Items"), QStringLiteral("Sales")});
    const QColor muted{QString::fromLatin1(MUTED)};
    // Loops over the member, since the parameter was moved from in the initialiser list.
    // Unreadable backups get a row too, which keeps row number and index equal.
    for (const BackupInfo& b : backups_) {
        auto* row = new QTreeWidgetItem(list_);
        row->setText(0, shown_time(b));
        row->setText(1, backup_kind_label(b.kind));
        if (b.readable) {
            row->setText(2, shown_business(b));
            row->setText(3, QString::number(b.item_count));
            row->setText(4, QString::number(b.sale_count));
            row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
            row->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
            row->setToolTip(2, b.business_name);
        } else {
            // The counts stay empty here, and the problem is set as the tooltip of all five cells,
            // so it shows wherever the pointer rests on the row.
            row->setText(2, QStringLiteral("Unreadable: cannot be restored"));
            for (int c = 0; c < 5; ++c) {
                row->setForeground(c, muted);
                row->setToolTip(c, b.problem);
            }
        }
    }
    // Off, so that the spare width goes to the Business column alone and not to Sales as well.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    body->addWidget(list_, 1);

    body->addSpacing(12);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* cancel = secondary_button(this, QStringLiteral("Cancel"), [this] { reject(); });
    restore_ = primary_button(this, QStringLiteral("Restore"), [this] {
        if (chosen()) accept();
    });
    restore_->setDefault(true);
    row->addWidget(cancel);
    row->addSpacing(8);
    row->addWidget(restore_);
    body->addLayout(row);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { selection_changed(); });
    // Activation also fires on unreadable rows, so the pick is checked before accepting.
    connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem*, int) {
        if (chosen()) accept();
    });
    // Start on the newest copy that can be restored.
    for (int i = 0; i < int(backups_.size()); ++i)
        if (backups_[std::size_t(i)].readable) {
            // Also selects the row, which runs selection_changed() through the connection above.
            // With an unreadable backup at 0 and a readable one at 1, row 1 is picked.
            list_->setCurrentItem(list_->topLevelItem(i));
            break;
        }
    // Needed when no backup is readable: nothing was selected then, so no signal has set the state
    // of the Restore button.
    selection_changed();
    list_->setFocus();
}

// Maps the selected row back to its backup. No selection or an unreadable row gives nothing, and
// the range check keeps the index inside backups_.
std::optional<BackupInfo> RestoreBackupDialog::chosen() const {
    const QList<QTreeWidgetItem*> picked = list_->selectedItems();
    if (picked.isEmpty()) return std::nullopt;
    const int index = list_->indexOfTopLevelItem(picked.front());
    if (index < 0 || index >= int(backups_.size()) || !backups_[std::size_t(index)].readable) return std::nullopt;
    return backups_[std::size_t(index)];
}

void RestoreBackupDialog::selection_changed() { restore_->setEnabled(chosen().has_value()); }

std::optional<BackupInfo> choose_backup(QWidget* parent, const std::vector<BackupInfo>& backups,
                                        const QString& folder) {
    RestoreBackupDialog dialog(parent, backups, folder);
    // Leaving the dialog any other way gives nothing, even when a row is still selected.
    if (interaction().exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.chosen();
}

}  // namespace kestrova::gui
