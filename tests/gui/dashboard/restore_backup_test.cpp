/*
 * Checks that a profile can be brought back from a backup through the dashboard, and that import,
 * setup and restore keep a copy of the profile they are about to replace. The fixture sets a fixed
 * clock: backups are planted at chosen hours of one day, and the current profile is saved on the
 * next. A click then runs the list dialog, the yes/no question and the write in one go, so dialog
 * handlers and scripted answers must be in place before it. Results are read from the dashboard's
 * status, the shared profile object, the bytes on disk and the backups listed afterwards.
 */
#include "core/io/atomic_file.h"
#include "core/io/clock.h"
#include "core/profile/backups.h"
#include "dashboard_support.h"
#include "gui/dashboard/restore_backup_dialog.h"

#include <QTest>
#include <QTreeWidget>

using namespace kestrova;
using namespace kestrova::gui;
using namespace kestrova::test;

namespace {

// Mixes a precomposed accent, a character outside the 16-bit range, an e with a combining accent,
// right-to-left letters, markup, quotes and a backslash. Tests compare it exactly after saving,
// listing and restoring, so escaping it wrongly or normalising the combining accent would fail
// them.
const QString HARD_NAME = QStringLiteral("Caf\u00e9 \U0001F338 e\u0301 \u05E9\u05DC\u05D5\u05DD <b>\"Q\"</b> \\ end");
const QString RESTORE = QStringLiteral("Restore From Backup\u2026");

class RestoreTest : public DashboardTest {
protected:
    RestoreTest() : clock_(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), QDate(2026, 3, 1)), clock_guard(clock_) {}

    // A backup of a profile named `name`, taken at `hour` on 1 March.
    QString backup_of(const QString& name, int items, int sales, int hour, BackupKind kind) {
        // The clock is set before the copy is made so that the backup carries the wanted hour,
        // which decides its place in the list.
        clock_.set(QDateTime(QDate(2026, 3, 1), QTime(hour, 0), Qt::UTC), QDate(2026, 3, 1));
        AppProfile p;
        p.business.business_name = name;
        // The entries are default-constructed, since the dialog shows just their number. Counts
        // must not be negative, because the cast would turn them into a huge size.
        p.inventory.resize(std::size_t(items));
        p.sales.resize(std::size_t(sales));
        // This overwrites the stored profile, as the backup is taken from the store. Call
        // current() after the last backup_of(), or the test's current profile is lost from disk.
        store.save(p);
        return back_up_profile(store, kind).value_or(QString());
    }
    // The current profile, saved and shown on a full dashboard.
    Dashboard& current(const QString& name) {
        // A day later than the planted backups, so the copies made during a test are newer than
        // they are.
        clock_.set(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC), QDate(2026, 3, 2));
        profile.business.business_name = name;
        store.save(profile);
        Dashboard& d = make();
        d.go_full();
        return d;
    }
    // Compares column 1 (kind) and column 2 (business name) and gives the first match from the
    // top, or -1 when no row fits.
    int row_of(RestoreBackupDialog& d, const QString& kind, const QString& business) {
        for (int i = 0; i < d.list()->topLevelItemCount(); ++i)
            if (d.list()->topLevelItem(i)->text(1) == kind && d.list()->topLevelItem(i)->text(2) == business) return i;
        return -1;
    }
    std::vector<BackupInfo> of_kind(BackupKind kind) const {
        std::vector<BackupInfo> out;
        for (auto& b : list_backups(store))
            if (b.kind == kind) out.push_back(b);
        return out;
    }

    // Order matters: the guard is built from the clock, so the clock must be declared first.
    // Destruction runs in reverse, which lets the guard go while the clock still exists.
    FixedClock clock_;
    ScopedClock clock_guard;
};

TEST_F(RestoreTest, RestoringFromTheWindowReplacesTheProfileAndKeepsTheOldOne) {
    backup_of(HARD_NAME, 4, 2, 9, BackupKind::BeforeImport);
    backup_of(QStringLiteral("Later"), 1, 0, 10, BackupKind::BeforeReset);
    // The name is dated later than the other backups, so this row comes first although its content
    // cannot be parsed. That separates "newest" from "newest readable".
    dir.write(QStringLiteral("backups/profile-20261231-235959-daily.json"), "{ broken");
    Dashboard& d = current(QStringLiteral("Wrong import"));

    QStringList shown_rows;
    bool unreadable_disabled = false;
    on_dialog<RestoreBackupDialog>([&](RestoreBackupDialog& dialog) {
        for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = dialog.list()->topLevelItem(i);
            // One arg() call with four values replaces them in a single pass, so a percent sign
            // inside a business name cannot be taken for a placeholder.
            shown_rows << QStringLiteral("%1|%2|%3|%4").arg(row->text(1), row->text(2), row->text(3), row->text(4));
        }
        EXPECT_TRUE(dialog.restore_button()->isEnabled()) << "the newest readable copy starts selected";
        dialog.list()->setCurrentItem(dialog.list()->topLevelItem(0));  // the unreadable one, newest
        unreadable_disabled = !dialog.restore_button()->isEnabled();
        // A disabled button ignores click(), so the dialog must still be open with its result at
        // 0.
        dialog.restore_button()->click();
        EXPECT_EQ(dialog.result(), 0) << "an unreadable copy was accepted";
        dialog.list()->setCurrentItem(dialog.list()->topLevelItem(row_of(dialog, QStringLiteral("before import"), HARD_NAME)));
        dialog.restore_button()->click();
    });
    scripted.yes_no_answers = {true};
    click(RESTORE);

    EXPECT_TRUE(unreadable_disabled);
    // For an unreadable copy the business column carries the explanation and both count columns
    // stay empty.
    EXPECT_EQ(shown_rows.value(0), QStringLiteral("daily|Unreadable: cannot be restored||"));
    EXPECT_TRUE(shown_rows.contains(QStringLiteral("before reset|Later|1|0"))) << shown_rows.join(u'\n').toStdString();
    EXPECT_TRUE(shown_rows.contains(QStringLiteral("before import|%1|4|2").arg(HARD_NAME)));
    const AskedRecord confirm = scripted.of_kind(QStringLiteral("yes_no")).back();
    EXPECT_EQ(confirm.title, QStringLiteral("Restore backup?"));
    // The question repeats what the row showed, 4 items and 2 sales, with the name as typed and
    // not escaped or interpreted as markup.
    EXPECT_TRUE(confirm.text.contains(QStringLiteral("before import, %1, 4 item(s), 2 sale(s)").arg(HARD_NAME)))
        << confirm.text.toStdString();

    EXPECT_EQ(d.profile().business.business_name, HARD_NAME);
    EXPECT_EQ(profile.inventory.size(), 4u) << "the application's profile object is the restored one";
    EXPECT_EQ(stored().business.business_name, HARD_NAME);
    EXPECT_TRUE(d.status().startsWith(QStringLiteral("Profile restored from the backup of 2026-03-01 "))) << d.status().toStdString();
    EXPECT_NE(d.button(RESTORE), nullptr) << "the dashboard is drawn again";
    const auto kept = of_kind(BackupKind::BeforeRestore);
    ASSERT_EQ(kept.size(), 1u);
    // The copy made before the restore holds the replaced profile and not the restored one, so the
    // restore itself can be undone.
    EXPECT_EQ(kept[0].business_name, QStringLiteral("Wrong import"));
}

TEST_F(RestoreTest, CancellingOrAFailureChangesNothing) {
    backup_of(HARD_NAME, 4, 2, 9, BackupKind::BeforeImport);
    Dashboard& d = current(QStringLiteral("Current"));
    // Taken after current() has saved. The comparison at the end covers all three attempts, so
    // none of them may rewrite the file even with equal content.
    const QByteArray before = TempDir::read(store.profile_path());

    // Closing the list asks nothing more.
    on_dialog<RestoreBackupDialog>([](RestoreBackupDialog& dialog) { dialog.reject(); });
    click(RESTORE);
    EXPECT_TRUE(scripted.of_kind(QStringLiteral("yes_no")).empty());
    EXPECT_EQ(d.status(), QStringLiteral("Restore canceled. The profile was not changed."));

    // Declining the confirmation.
    on_dialog<RestoreBackupDialog>([](RestoreBackupDialog& dialog) { dialog.restore_button()->click(); });
    scripted.yes_no_answers = {false};
    click(RESTORE);
    EXPECT_EQ(d.status(), QStringLiteral("Restore canceled. The profile was not changed."));

    // The write fails half-way.
    on_dialog<RestoreBackupDialog>([](RestoreBackupDialog& dialog) { dialog.restore_button()->click(); });
    scripted.yes_no_answers = {true};
    // Makes the step named "write" fail. The hook outlives the call that sets it, so it is removed
    // right after the click, or later file writes would fail too.
    set_file_fault_hook([](const char* step) { return std::string(step) == "write"; });
    click(RESTORE);
    set_file_fault_hook(nullptr);
    // The error comes after the yes/no question, hence the last record and not the first.
    const AskedRecord failed = scripted.asked.back();
    EXPECT_EQ(failed.kind, QStringLiteral("error"));
    EXPECT_EQ(failed.title, QStringLiteral("Restore failed"));
    EXPECT_TRUE(failed.text.startsWith(QStringLiteral("Kestrova could not restore that backup. The current profile "
                                                      "was not changed.\n\n")));
    EXPECT_EQ(d.status(), QStringLiteral("Restore failed. The profile was not changed."));

    EXPECT_EQ(TempDir::read(store.profile_path()), before);
    EXPECT_EQ(profile.business.business_name, QStringLiteral("Current"));
}

TEST_F(RestoreTest, WithoutBackupsTheOwnerIsToldWhereTheyWillBe) {
    Dashboard& d = make();
    d.go_full();
    click(RESTORE);
    // Exactly one message and no list dialog: with nothing to choose from, the owner gets
    // information and not an error.
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, QStringLiteral("info"));
    EXPECT_TRUE(scripted.asked[0].text.contains(QDir::toNativeSeparators(backups_folder(store))));
    EXPECT_EQ(d.status(), QStringLiteral("No backups to restore yet."));
}

TEST_F(RestoreTest, AFolderThatCannotBeReadIsSaidSo) {
    Dashboard& d = current(HARD_NAME);
    // The folder has to go before a plain file can take its name. Listing then fails outright,
    // which must be reported as an error and not as "no backups yet".
    QDir(backups_folder(store)).removeRecursively();
    dir.write(QStringLiteral("backups"), "a file where the folder belongs");
    const QByteArray before = TempDir::read(store.profile_path());
    click(RESTORE);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(scripted.asked[0].text.contains(QDir::toNativeSeparators(backups_folder(store))))
        << scripted.asked[0].text.toStdString();
    EXPECT_EQ(d.status(), QStringLiteral("Restore failed. The profile was not changed."));
    EXPECT_EQ(TempDir::read(store.profile_path()), before);
}

TEST_F(RestoreTest, ImportAndReopenSetupKeepACopyFirst) {
    Dashboard& d = current(HARD_NAME);
    const QByteArray before = TempDir::read(store.profile_path());

    AppProfile other;
    other.business.business_name = QStringLiteral("Imported Shop");
    const QString other_path = dir.file(QStringLiteral("other.json"));
    kestrova::export_profile(other, other_path, true);
    scripted.yes_no_answers = {true};
    scripted.file_answers = {other_path};
    click(QStringLiteral("Import Profile"));
    EXPECT_EQ(d.status(), QStringLiteral("Profile imported."));
    auto imports = of_kind(BackupKind::BeforeImport);
    ASSERT_EQ(imports.size(), 1u);
    // The copy is compared byte for byte with the old file, which is stricter than comparing the
    // profile's fields.
    EXPECT_EQ(TempDir::read(imports[0].path), before);

    scripted.yes_no_answers = {true};
    click(QStringLiteral("Reopen Setup Wizard"));
    EXPECT_EQ(reopened, 1);
    const auto resets = of_kind(BackupKind::BeforeReset);
    ASSERT_EQ(resets.size(), 1u);
    // The import has already replaced the profile, so the copy kept before setup holds the
    // imported shop and no longer the first name.
    EXPECT_EQ(resets[0].business_name, QStringLiteral("Imported Shop"));
}

TEST_F(RestoreTest, NoCopyNoReplacement) {
    Dashboard& d = current(HARD_NAME);
    QDir(backups_folder(store)).removeRecursively();
    // With a file in the folder's place no backup can be written. Import and setup must then both
    // stop before touching the profile, even though the owner has answered yes.
    dir.write(QStringLiteral("backups"), "a file where the folder belongs");
    const QByteArray before = TempDir::read(store.profile_path());

    AppProfile other;
    other.business.business_name = QStringLiteral("Imported Shop");
    const QString other_path = dir.file(QStringLiteral("other.json"));
    kestrova::export_profile(other, other_path, true);
    scripted.yes_no_answers = {true};
    scripted.file_answers = {other_path};
    click(QStringLiteral("Import Profile"));
    EXPECT_EQ(scripted.asked.back().title, QStringLiteral("Profile import failed"));
    EXPECT_TRUE(scripted.asked.back().text.startsWith(
        QStringLiteral("Kestrova could not keep a backup of the current profile, so nothing was imported.\n\n")));
    EXPECT_EQ(d.profile().business.business_name, HARD_NAME);
    EXPECT_EQ(TempDir::read(store.profile_path()), before);

    scripted.yes_no_answers = {true};
    click(QStringLiteral("Reopen Setup Wizard"));
    // The counter stays at 0, so the wizard is not opened when the copy could not be kept.
    EXPECT_EQ(reopened, 0);
    EXPECT_EQ(scripted.asked.back().title, QStringLiteral("Reopen setup failed"));
}

TEST_F(RestoreTest, TheListWorksFromTheKeyboard) {
    backup_of(QStringLiteral("Oldest"), 1, 0, 8, BackupKind::BeforeImport);
    backup_of(QStringLiteral("Newer"), 2, 0, 9, BackupKind::BeforeReset);
    dir.write(QStringLiteral("backups/profile-20261231-235959-daily.json"), "{ broken");
    const QString folder = backups_folder(store);
    // Built directly with the list and folder path, without the dashboard. The rows are the broken
    // copy, then Newer (9:00), then Oldest (8:00).
    RestoreBackupDialog dialog(nullptr, list_backups(store), folder);
    dialog.show();
    // Focus and key events need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* list = dialog.list();
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentItem()->text(2), QStringLiteral("Newer")) << "starts on the newest readable copy";

    // Home lands on the broken copy, the top row. Return must do nothing there, since the keyboard
    // has to obey the same rule as the disabled button.
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_FALSE(dialog.restore_button()->isEnabled());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "Return on an unreadable copy restored it";

    QTest::keyClick(list, Qt::Key_End);
    ASSERT_TRUE(dialog.restore_button()->isEnabled());
    // On a readable row Return does the work of the restore button: the dialog is accepted and
    // chosen() holds the row's backup.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    ASSERT_TRUE(dialog.chosen());
    EXPECT_EQ(dialog.chosen()->kind, BackupKind::BeforeImport);
    EXPECT_EQ(dialog.chosen()->business_name, QStringLiteral("Oldest"));
}

}  // namespace
