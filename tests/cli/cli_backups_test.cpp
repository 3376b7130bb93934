/*
 * Runs the backup listing, import and restore commands against a temporary profile folder and
 * checks both what they print and what they leave on disk. A test fills the folder through
 * ProfileStore, runs a command through cli(), then reads the listing, the profile or the backup
 * folder again. The listing supplies the backup names that restore takes, so the tests follow the
 * same path as an owner who undoes a mistaken import. Refused commands are judged by exit code,
 * message and unchanged bytes: 1 stands for a command that could not be carried out, 2 for wrong
 * usage.
 */
#include "cli_support.h"
#include "core/io/clock.h"
#include "core/profile/backups.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Mixes a precomposed accent, a combining accent, an emoji that takes a surrogate pair,
// right-to-left letters, markup, quotes and a backslash. Normalising, escaping twice or cutting by
// UTF-16 unit would change at least one of them, so a plain equality check shows the damage.
const QString HARD_NAME = QStringLiteral("Caf\u00e9 \U0001F338 e\u0301 \u05E9\u05DC\u05D5\u05DD <b>\"Q\"</b> \\ end");

// The items and sales are default-constructed because the tests look at nothing but their number.
// Counts must not be negative: the cast to size_t would turn -1 into a huge size.
AppProfile shop(const QString& name, int items, int sales) {
    AppProfile p;
    p.business.business_name = name;
    p.inventory.resize(std::size_t(items));
    p.sales.resize(std::size_t(sales));
    return p;
}

// The folder is prepended first and the option second, so the option ends up in front of its value
// and both stand before the command.
CliResult cli(const TempDir& dir, QStringList args) {
    args.prepend(dir.path());
    args.prepend(QStringLiteral("--profile-dir"));
    return run_cli(args);
}

// EXPECT is used because ASSERT cannot return from a function with a result. If the output is not
// valid JSON the chain of Qt calls yields an empty array, so callers check the size before they
// index.
QJsonArray listed(const TempDir& dir) {
    const CliResult r = cli(dir, {QStringLiteral("--json"), QStringLiteral("profile"), QStringLiteral("backups")});
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("backups")).toArray();
}

// Keeps the order of the listing. Counting one kind at a time means that backups of other kinds do
// not disturb the numbers a test expects.
QJsonArray of_kind(const QJsonArray& all, const QString& kind) {
    QJsonArray out;
    for (const auto& v : all)
        if (v.toObject().value(QStringLiteral("kind")).toString() == kind) out.append(v);
    return out;
}

TEST(CliBackups, ImportKeepsTheReplacedProfileAndRestoreBringsItBack) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile mine = shop(HARD_NAME, 3, 2);
    store.save(mine);
    // Taken as raw bytes before the import, so that the backup can later be compared with the
    // exact file and not just with the fields that were parsed from it.
    const QByteArray before_import = TempDir::read(store.profile_path());

    AppProfile wrong = shop(QStringLiteral("Somebody else"), 0, 0);
    const QString wrong_file = dir.file(QStringLiteral("wrong.json"));
    export_profile(wrong, wrong_file);
    CliResult r = cli(dir, {QStringLiteral("profile"), QStringLiteral("import"), wrong_file});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(store.load().business.business_name, QStringLiteral("Somebody else"));

    const QJsonArray imports = of_kind(listed(dir), QStringLiteral("before_import"));
    ASSERT_EQ(imports.size(), 1);
    const QJsonObject b = imports[0].toObject();
    EXPECT_EQ(b.value(QStringLiteral("business_name")).toString(), HARD_NAME);
    EXPECT_EQ(b.value(QStringLiteral("item_count")).toInt(), 3);
    EXPECT_EQ(b.value(QStringLiteral("sale_count")).toInt(), 2);
    EXPECT_TRUE(b.value(QStringLiteral("readable")).toBool());
    const QString taken_at = b.value(QStringLiteral("taken_at")).toString();
    EXPECT_TRUE(QDateTime::fromString(taken_at, Qt::ISODate).isValid()) << taken_at.toStdString();
    // The date parser above also accepts a time without an offset. This pattern insists on seconds
    // and a numeric offset: 2026-03-01T09:30:05+00:00 matches, the same time ending in Z does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))
                    .match(taken_at)
                    .hasMatch())
        << taken_at.toStdString();
    const QString name = b.value(QStringLiteral("name")).toString();
    EXPECT_EQ(TempDir::read(QDir(backups_folder(store)).filePath(name)), before_import);

    // Restore is given the bare name from the listing, not a path.
    r = cli(dir, {QStringLiteral("profile"), QStringLiteral("restore"), name});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Profile restored from %1.\n").arg(name))) << r.out.toStdString();
    const AppProfile restored = store.load();
    EXPECT_EQ(restored.business.business_name, HARD_NAME);
    EXPECT_EQ(restored.inventory.size(), 3u);
    EXPECT_EQ(restored.sales.size(), 2u);

    // Restoring sets aside the profile it replaces, so a restore can itself be undone. The shop
    // that was imported by mistake must therefore appear here, and the command must have printed
    // the name of that backup.
    const QJsonArray restores = of_kind(listed(dir), QStringLiteral("before_restore"));
    ASSERT_EQ(restores.size(), 1);
    EXPECT_EQ(restores[0].toObject().value(QStringLiteral("business_name")).toString(), QStringLiteral("Somebody else"));
    EXPECT_TRUE(r.out.contains(restores[0].toObject().value(QStringLiteral("name")).toString()));
}

TEST(CliBackups, TextListingAndWhatCannotBeRestored) {
    TempDir dir;
    ProfileStore store(dir.path());
    {
        // The clock is declared before the guard that refers to it, so the guard is destroyed
        // first at the end of the block and does not outlive it.
        FixedClock at(QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5), Qt::UTC), QDate(2026, 3, 1));
        ScopedClock guard(at);
        // The added text is a terminal sequence that sets the window title, from the escape
        // character to the bell. Printed raw, a shop name could change the owner's terminal.
        AppProfile p = shop(HARD_NAME + QStringLiteral(" \u001b]0;owned\u0007"), 4, 1);
        store.save(p);
        back_up_profile(store, BackupKind::BeforeReset);
    }
    // The content is cut-off JSON that holds no time or kind. The date, time and kind expected in
    // the listing, 2026-03-02 08:00:00 and daily, can be read from this name.
    const QString unreadable = QStringLiteral("profile-20260302-080000-daily.json");
    dir.write(QStringLiteral("backups/") + unreadable, "{\"business\": [");
    AppProfile current = shop(QStringLiteral("Current"), 1, 0);
    store.save(current);
    const QByteArray before = TempDir::read(store.profile_path());

    CliResult r = cli(dir, {QStringLiteral("profile"), QStringLiteral("backups")});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("Backups in %1:").arg(backups_folder(store)));
    EXPECT_FALSE(r.out.contains(QChar(0x1b))) << "control characters reach the terminal";
    // value(0) gives an empty string when no line matches, so a missing line fails the checks
    // below instead of reading past the list.
    const QString reset_line = lines.filter(QStringLiteral("before reset")).value(0);
    EXPECT_TRUE(reset_line.contains(HARD_NAME)) << reset_line.toStdString();
    EXPECT_TRUE(reset_line.endsWith(QStringLiteral("  4 item(s)  1 sale(s)"))) << reset_line.toStdString();
    const QString bad_line = lines.filter(unreadable).value(0);
    EXPECT_TRUE(bad_line.contains(QStringLiteral("2026-03-02 08:00:00  daily  unreadable: "))) << bad_line.toStdString();

    const QJsonArray all = listed(dir);
    const QJsonArray daily = of_kind(all, QStringLiteral("daily"));
    // Without this flag the loop would pass when the damaged file is missing from the listing
    // altogether.
    bool found = false;
    for (const auto& v : daily) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("name")).toString() != unreadable) continue;
        found = true;
        EXPECT_FALSE(o.value(QStringLiteral("readable")).toBool());
        EXPECT_FALSE(o.value(QStringLiteral("problem")).toString().isEmpty());
    }
    EXPECT_TRUE(found);

    // The path with two dots leads from the backup folder to the live profile, yet it gets the
    // same answer as a name that does not exist. A missing or surplus argument is a usage error
    // and gives 2 instead of 1.
    const struct {
        QStringList args;
        int exit_code;
        const char* says;
    } cases[] = {
        {{QStringLiteral("profile"), QStringLiteral("restore"), unreadable}, 1, "cannot be read"},
        {{QStringLiteral("profile"), QStringLiteral("restore"), QStringLiteral("../profile.json")}, 1, "no backup named"},
        {{QStringLiteral("profile"), QStringLiteral("restore"), QStringLiteral("profile-20990101-000000-daily.json")},
         1, "no backup named"},
        {{QStringLiteral("profile"), QStringLiteral("restore")}, 2, "usage"},
        {{QStringLiteral("profile"), QStringLiteral("backups"), QStringLiteral("extra")}, 2, "usage"},
    };
    for (const auto& c : cases) {
        r = cli(dir, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says), Qt::CaseInsensitive)) << r.err.toStdString();
        EXPECT_EQ(TempDir::read(store.profile_path()), before) << c.args.join(u' ').toStdString();
    }
}

TEST(CliBackups, RestoreAndImportWaitForAnotherProgram) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile p = shop(HARD_NAME, 1, 0);
    store.save(p);
    const QString name = back_up_profile(store, BackupKind::BeforeImport).value_or(QString());
    AppProfile other = shop(QStringLiteral("Other"), 0, 0);
    const QString other_file = dir.file(QStringLiteral("other.json"));
    export_profile(other, other_file);
    // Saved after the backup was made, so the stored profile differs from it and a restore that
    // went through would change the bytes.
    store.save(other);
    const QByteArray before = TempDir::read(store.profile_path());
    // QDir sorts by name by default, so two listings of an unchanged folder compare equal. The
    // comparison catches a backup made before the command noticed the lock.
    const auto files_before = QDir(backups_folder(store)).entryList(QDir::Files);

    // The lock needs a named variable: a temporary would be destroyed at the end of this
    // statement, before the commands run.
    const ProfileLock held = store.lock();  // as another program saving would
    for (const QStringList& args : {QStringList{QStringLiteral("profile"), QStringLiteral("restore"), name},
                                    QStringList{QStringLiteral("profile"), QStringLiteral("import"), other_file}}) {
        const CliResult r = cli(dir, args);
        EXPECT_EQ(r.exit_code, 1) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(PROFILE_IN_USE_MESSAGE))) << r.err.toStdString();
        EXPECT_EQ(TempDir::read(store.profile_path()), before);
        EXPECT_EQ(QDir(backups_folder(store)).entryList(QDir::Files), files_before);
    }
}

// Nothing is saved first, so the listing has to cope with a folder that has no profile and no
// backups. The second half puts a plain file in the folder's place and must come last, because
// listed() expects success.
TEST(CliBackups, EmptyFolder) {
    TempDir dir;
    const CliResult r = cli(dir, {QStringLiteral("profile"), QStringLiteral("backups")});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral(":\nNo backups yet.\n"))) << r.out.toStdString();
    EXPECT_TRUE(listed(dir).isEmpty());

    // A folder that cannot be read is not "no backups".
    dir.write(QStringLiteral("backups"), "a file where the folder belongs");
    // Both output forms must fail and name the folder on the error stream, so a script reading
    // JSON does not take a broken folder for an empty one.
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--json")}}) {
        const CliResult broken = cli(dir, extra + QStringList{QStringLiteral("profile"), QStringLiteral("backups")});
        EXPECT_EQ(broken.exit_code, 1) << broken.out.toStdString();
        EXPECT_FALSE(broken.out.contains(QStringLiteral("No backups yet."))) << broken.out.toStdString();
        EXPECT_TRUE(broken.err.contains(QStringLiteral("backups"))) << broken.err.toStdString();
    }
}

}  // namespace
