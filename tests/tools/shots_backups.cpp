// The restore-from-backup list, with every kind of copy, hard names and an unreadable one.

#include "screenshot_registry.h"

#include "core/io/clock.h"
#include "core/profile/backups.h"
#include "core/profile/store.h"
#include "gui/dashboard/dashboard.h"
#include "gui/dashboard/restore_backup_dialog.h"

#include <QScrollArea>
#include <QScrollBar>

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace kestrova;

void restore_backup_list() {
    QTemporaryDir dir;
    ProfileStore store(dir.path());
    const struct {
        const char* name;
        int items;
        int sales;
        int day;
        int hour;
        BackupKind kind;
    } copies[] = {
        {"Harbor Street Goods", 1204, 311, 1, 9, BackupKind::Daily},
        {"Harbor Street Goods", 1210, 315, 2, 8, BackupKind::Daily},
        {"Caf\u00e9 \U0001F338 \u05E9\u05DC\u05D5\u05DD <b>\"Q\"</b> \\", 3, 0, 2, 14, BackupKind::BeforeImport},
        {"", 0, 0, 3, 10, BackupKind::BeforeReset},
        {"Harbor Street Goods", 1222, 320, 3, 11, BackupKind::BeforeRestore},
    };
    AppProfile first;
    store.save(first);
    for (const auto& c : copies) {
        // The clock is fixed before the save and released at the end of each round, so every copy
        // gets its own time. The first row stands at 1 March 2026, 09:05:30 local time, passed on
        // as UTC together with the local date.
        FixedClock at(QDateTime(QDate(2026, 3, c.day), QTime(c.hour, 5, 30), Qt::LocalTime).toUTC(), QDate(2026, 3, c.day));
        ScopedClock guard(at);
        AppProfile p;
        p.business.business_name = QString::fromUtf8(c.name);
        // Only the counts matter here, so the rows stay default-constructed: 1204 items and 311
        // sales for the first copy.
        p.inventory.resize(std::size_t(c.items));
        p.sales.resize(std::size_t(c.sales));
        store.save(p);
        // Daily copies get no call of their own and are left to store.save(); the other kinds are
        // requested by name.
        if (c.kind != BackupKind::Daily) back_up_profile(store, c.kind);
    }
    // The JSON stops before the value and the closing brace, so it cannot be parsed.
    QFile broken(QDir(backups_folder(store)).filePath(QStringLiteral("profile-20260304-070000-daily.json")));
    if (broken.open(QIODevice::WriteOnly)) broken.write("{\"business\": ");
    broken.close();

    // The dialog gets a fixed folder text, because the name of the temporary folder changes with
    // each run.
    gui::RestoreBackupDialog d(nullptr, list_backups(store), QStringLiteral("/home/owner/.kestrovapublic/backups"));
    d.resize(gui::RestoreBackupDialog::SIZE);
    shots::save(d, QStringLiteral("restore_backup_dialog"));
    d.resize(480, 320);
    shots::save(d, QStringLiteral("restore_backup_dialog_small"));
}

// The profile tools of the full dashboard scrolled to their end, where the restore sits.
void restore_backup_button() {
    QTemporaryDir dir;
    ProfileStore store(dir.path());
    for (const char* theme : {"dark_cyan", "kestrova_classic"}) {
        AppProfile p;
        p.business.business_name = QStringLiteral("Harbor Street Goods");
        p.setup.completed = true;
        p.appearance.theme = QString::fromLatin1(theme);
        gui::Dashboard d(nullptr, p, store, nullptr);
        d.resize(900, 620);
        d.go_full();
        d.show();
        // A scroll bar clamps its value to its maximum, so 1048576 means the end for any shorter
        // range. The window is shown first, so the ranges can reflect its layout.
        for (QScrollArea* area : d.findChildren<QScrollArea*>()) area->verticalScrollBar()->setValue(1 << 20);
        shots::save(d, QStringLiteral("restore_backup_tools_%1").arg(QString::fromLatin1(theme)));
    }
}

// The filter restore_backup runs both shots, since the second name contains the first.
KESTROVA_SCREENSHOT("restore_backup", restore_backup_list);
KESTROVA_SCREENSHOT("restore_backup_tools", restore_backup_button);

}  // namespace
