/*
 * Checks the copies kept of a profile: a daily one made by the day's first save over an existing
 * profile, and others made before an import, a reset or a restore. The tests drive a ProfileStore
 * in a temporary folder under a clock set by hand, then compare the bytes on disk with bytes read
 * earlier and with what list_backups reports. The order of set_day, save and back_up_profile calls
 * decides which copies exist. Failures are provoked by a plain file where the backup folder
 * belongs, or by a fault hook that has to be taken off again.
 */
#include "core/io/atomic_file.h"
#include "core/io/clock.h"
#include "core/io/error.h"
#include "core/profile/backups.h"
#include "core/profile/profile_json.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// Names that have broken text handling before: astral, combining, right-to-left, control
// characters, markup, quotes and backslashes.
const QString HARD_NAME = QStringLiteral("Caf\u00e9 \U0001F338 e\u0301 \u05E9\u05DC\u05D5\u05DD <b>\"Q\"</b> \\ \u0007 end");

// Item names count up from 0 and the sales are default-constructed, so the tests recognise a copy
// by its business name and its counts.
AppProfile shop(const QString& name, int items, int sales) {
    AppProfile p;
    p.business.business_name = name;
    for (int i = 0; i < items; ++i) {
        InventoryItem item;
        item.product_name = QStringLiteral("Item %1").arg(i);
        p.inventory.push_back(item);
    }
    for (int i = 0; i < sales; ++i) p.sales.push_back(SaleEvent{});
    return p;
}

// Gives an instant in March 2026, in UTC. The day has to be 1 to 31, or the date and with it the
// result is invalid.
QDateTime at(int day, int hour = 10, int minute = 0, int second = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), Qt::UTC);
}

// The clock starts at 10:00 UTC on day 1, and a test stays at that moment until it sets another.
class Backups : public ::testing::Test {
protected:
    Backups() : store(dir.path()), clock_(at(1)), clock_guard(clock_) {}

    // Sets the clock; the local date is the day given (whatever the test machine's zone).
    void set_day(int day, int hour = 10, int minute = 0, int second = 0) {
        // Instant and local date are passed separately: 00:00:01 UTC on day 2 is still the evening
        // of day 1 in zones west of UTC, yet day 2 has to count as begun.
        clock_.set(at(day, hour, minute, second), QDate(2026, 3, day));
    }
    void save(AppProfile p) { store.save(p); }
    QByteArray stored_bytes() const { return TempDir::read(store.profile_path()); }
    QString folder() const { return backups_folder(store); }
    QStringList names() const {
        QStringList out;
        for (const auto& b : list_backups(store)) out << b.name;
        return out;
    }
    // Keeps the order of list_backups, newest first, so index 0 and front() are the latest copy of
    // the kind and back() is the oldest.
    std::vector<BackupInfo> of_kind(BackupKind kind) const {
        std::vector<BackupInfo> out;
        for (auto& b : list_backups(store))
            if (b.kind == kind) out.push_back(b);
        return out;
    }

    // Member order matters: clock_ is built before the guard that takes it, and the guard is
    // destroyed before the clock.
    TempDir dir;
    ProfileStore store;
    FixedClock clock_;
    ScopedClock clock_guard;
};

TEST_F(Backups, FirstSaveOfEachLocalDayKeepsTheProfileAsItWas) {
    set_day(1);
    save(shop(QStringLiteral("First"), 1, 0));
    EXPECT_TRUE(list_backups(store).empty()) << "nothing to keep before the very first save";

    const QByteArray day_one = stored_bytes();
    save(shop(QStringLiteral("Second"), 2, 0));  // a later save the same day: the first copy of the day
    // The copy is of the profile being replaced, so it holds First and not Second.
    auto daily = of_kind(BackupKind::Daily);
    ASSERT_EQ(daily.size(), 1u);
    EXPECT_EQ(TempDir::read(daily[0].path), day_one);

    set_day(1, 23, 59, 59);
    save(shop(QStringLiteral("Third"), 3, 0));
    EXPECT_EQ(of_kind(BackupKind::Daily).size(), 1u) << "only the first save of a day copies";

    const QByteArray before_day_two = stored_bytes();
    // Two seconds after the previous save, but a new local day, so the next save copies again. It
    // keeps Third, with its 3 items, under the date of day 2 on which it was replaced.
    set_day(2, 0, 0, 1);
    save(shop(QStringLiteral("Fourth"), 4, 0));
    daily = of_kind(BackupKind::Daily);
    ASSERT_EQ(daily.size(), 2u);
    EXPECT_EQ(TempDir::read(daily[0].path), before_day_two) << "newest first";
    EXPECT_EQ(daily[0].business_name, QStringLiteral("Third"));
    EXPECT_EQ(daily[0].item_count, 3);
    EXPECT_EQ(daily[0].taken_at.date(), QDate(2026, 3, 2));
    EXPECT_EQ(daily[1].business_name, QStringLiteral("First"));
}

// A large profile's daily copy is taken while the new profile is written.
TEST_F(Backups, ALargeProfileIsCopiedWholeBeforeItIsReplaced) {
    set_day(1);
    AppProfile first = shop(HARD_NAME, 9000, 3000);
    for (auto& item : first.inventory) item.product_description = HARD_NAME;
    save(first);
    const QByteArray day_one = stored_bytes();
    // 4 << 20 is 4194304 bytes. This stops the test if the profile ever becomes too small to stand
    // for a large one.
    ASSERT_GT(day_one.size(), 4 << 20);
    set_day(2);
    AppProfile second = first;
    second.business.business_name = QStringLiteral("Second");
    // Cutting the list to its first 5000 items makes the counts differ, so 9000 in the copy and
    // 5000 in the store show that the two writes did not mix.
    second.inventory.resize(5000);
    save(second);
    const auto daily = of_kind(BackupKind::Daily);
    ASSERT_EQ(daily.size(), 1u);
    EXPECT_EQ(TempDir::read(daily[0].path), day_one);
    EXPECT_EQ(daily[0].item_count, 9000);
    const AppProfile loaded = store.load();
    EXPECT_EQ(loaded.business.business_name, QStringLiteral("Second"));
    EXPECT_EQ(loaded.inventory.size(), 5000u);
    // Loading and writing again has to give the same bytes, so nothing of the longer first profile
    // may remain in the file.
    EXPECT_EQ(stored_bytes(), QByteArray::fromStdString(profile_to_json(loaded)));
}

TEST_F(Backups, RotationKeepsTheNewestOfEachClassAndNothingElse) {
    // A file the owner put there is neither listed nor removed.
    QDir().mkpath(folder());
    const QString own = QDir(folder()).filePath(QStringLiteral("my copy.json"));
    { QFile f(own); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("{}"); }

    // No profile exists yet, so this save copies nothing. Day 0 is copied by the save of Day 1.
    save(shop(QStringLiteral("Day 0"), 0, 0));
    // The save of Day n copies Day n-1, so DAILY_BACKUPS_KEPT + 3 copies are made, from Day 0 to
    // Day DAILY_BACKUPS_KEPT + 2. Rotation drops the three oldest and leaves Day 3 as the oldest.
    // The loop variable is also a day of March, so this works for a limit of at most 28.
    for (int day = 1; day <= DAILY_BACKUPS_KEPT + 3; ++day) {
        set_day(day);
        save(shop(QStringLiteral("Day %1").arg(day), day, 0));
    }
    // Odd n makes an import copy and even n a reset copy, because both kinds count against one
    // shared limit. Of the seconds 1 to REPLACEMENT_BACKUPS_KEPT + 2 the first two are dropped, so
    // the oldest copy left is from 09:00:03.
    for (int n = 1; n <= REPLACEMENT_BACKUPS_KEPT + 2; ++n) {
        set_day(20, 9, 0, n);
        back_up_profile(store, n % 2 ? BackupKind::BeforeImport : BackupKind::BeforeReset);
    }

    const auto daily = of_kind(BackupKind::Daily);
    ASSERT_EQ(int(daily.size()), DAILY_BACKUPS_KEPT);
    EXPECT_EQ(daily.front().business_name, QStringLiteral("Day %1").arg(DAILY_BACKUPS_KEPT + 2));
    EXPECT_EQ(daily.back().business_name, QStringLiteral("Day 3"));

    int replacements = 0;
    QTime oldest_kept(23, 59);
    for (const auto& b : list_backups(store)) {
        if (b.kind == BackupKind::Daily) continue;
        ++replacements;
        oldest_kept = std::min(oldest_kept, b.taken_at.time());
    }
    EXPECT_EQ(replacements, REPLACEMENT_BACKUPS_KEPT);
    // The listed times are local, so the expected UTC time is converted before the comparison.
    EXPECT_EQ(oldest_kept, at(20, 9, 0, 3).toLocalTime().time());
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_FALSE(names().contains(QStringLiteral("my copy.json")));
}

TEST_F(Backups, CopiesInOneSecondNeverOverwriteEachOther) {
    save(shop(QStringLiteral("A"), 1, 0));
    const auto first = back_up_profile(store, BackupKind::BeforeImport);
    ASSERT_TRUE(first);
    const QByteArray first_bytes = TempDir::read(QDir(folder()).filePath(*first));
    // Sets the moment the clock already had, so both copies fall in one second and the time alone
    // cannot tell their names apart.
    clock_.set(at(1, 10, 0, 0), QDate(2026, 3, 1));
    save(shop(QStringLiteral("B"), 2, 0));
    const auto second = back_up_profile(store, BackupKind::BeforeImport);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(TempDir::read(QDir(folder()).filePath(*first)), first_bytes);
    // Filtering by kind leaves out the daily copy of A that saving B makes.
    const auto listed = of_kind(BackupKind::BeforeImport);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].business_name, QStringLiteral("B")) << "the later copy of one second lists first";

    // Of another kind in the same second: still listed in the order taken.
    save(shop(QStringLiteral("C"), 3, 0));
    back_up_profile(store, BackupKind::BeforeReset);
    const auto all = list_backups(store);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].kind, BackupKind::BeforeReset);
    EXPECT_EQ(all[0].business_name, QStringLiteral("C"));
}

TEST_F(Backups, OwnerOnlyModes) {
    save(shop(QStringLiteral("A"), 1, 0));
    ::chmod(QFile::encodeName(store.profile_path()).constData(), 0644);
    // With an empty umask and a profile of mode 0644, neither the mask nor the source can explain
    // owner-only modes below. The mask belongs to the whole process, so it is put back before the
    // first ASSERT, which may leave the function.
    const mode_t old_mask = ::umask(0);
    const auto name = back_up_profile(store, BackupKind::BeforeImport);
    ::umask(old_mask);
    ASSERT_TRUE(name);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &st), 0);
    // The folder is made by this backup, since the one save before it had nothing to copy. Masking
    // with 07777 brings the setuid, setgid and sticky bits into the comparison too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(QDir(folder()).filePath(*name)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // QDir::Hidden is needed to find temporary files whose names start with a dot.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")).isEmpty());
}

TEST_F(Backups, ALinkedProfileIsCopiedFromItsTarget) {
    TempDir synced;
    ProfileStore seed(synced.path());
    AppProfile first = shop(HARD_NAME, 2, 0);
    seed.save(first);
    const QByteArray target_bytes = TempDir::read(seed.profile_path());
    // The store's folder holds just a link, and the profile itself lies in synced. The copy has to
    // be a regular file with the target's bytes, because a copied link would show whatever the
    // target holds after the save.
    ASSERT_EQ(::symlink(QFile::encodeName(seed.profile_path()).constData(),
                        QFile::encodeName(store.profile_path()).constData()),
              0);
    set_day(2);
    save(shop(QStringLiteral("Later"), 1, 0));
    const auto daily = of_kind(BackupKind::Daily);
    ASSERT_EQ(daily.size(), 1u);
    EXPECT_EQ(TempDir::read(daily[0].path), target_bytes);
    EXPECT_FALSE(QFileInfo(daily[0].path).isSymLink());
    EXPECT_TRUE(QFileInfo(store.profile_path()).isSymLink());
    // Backups belong beside the link, in the store's folder, and not beside its target.
    EXPECT_FALSE(QFileInfo::exists(QDir(synced.path()).filePath(QString::fromLatin1(BACKUPS_DIR_NAME))));
}

TEST_F(Backups, ResetKeepsACopyAndStopsWhenItCannot) {
    save(shop(HARD_NAME, 2, 1));
    const QByteArray before = stored_bytes();
    // The profile is removed only after a BeforeReset copy of it has been kept, which the second
    // half of the test shows by making that copy impossible.
    store.reset();
    EXPECT_FALSE(QFileInfo::exists(store.profile_path()));
    const auto kept = of_kind(BackupKind::BeforeReset);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(TempDir::read(kept[0].path), before);
    EXPECT_EQ(kept[0].business_name, HARD_NAME);

    // A file where the folder should be: no copy, so no reset either.
    TempDir other;
    ProfileStore blocked(other.path());
    AppProfile p = shop(QStringLiteral("Kept"), 1, 0);
    blocked.save(p);
    // A plain file takes the folder's name, so the folder cannot be made and the copy fails. Going
    // on would destroy the one existing profile, so reset has to throw and leave its bytes alone.
    other.write(QStringLiteral("backups"), "not a folder");
    const QByteArray blocked_before = TempDir::read(blocked.profile_path());
    try {
        blocked.reset();
        FAIL() << "reset went ahead without a backup";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("BackupWriteError"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("backups"))) << e.message().toStdString();
    }
    EXPECT_EQ(TempDir::read(blocked.profile_path()), blocked_before);
}

TEST_F(Backups, AFailedDailyCopyDoesNotStopTheSave) {
    save(shop(QStringLiteral("A"), 1, 0));
    // The same obstacle as for the reset, with the opposite outcome: the daily copy is given up
    // and the save goes through, since refusing would leave the new data unsaved.
    dir.write(QStringLiteral("backups"), "not a folder");
    set_day(2);
    AppProfile p = shop(QStringLiteral("B"), 2, 0);
    store.save(p);
    EXPECT_EQ(store.load().business.business_name, QStringLiteral("B"));
}

TEST_F(Backups, ListingTellsKindsNamesCountsAndUnreadableOnes) {
    // On day 1 the 11:00 copy holds 3 items and 2 sales, the 12:00 save adds a daily copy of that
    // same profile, and the 12:30 copy holds the empty one. The damaged file is dated day 2.
    save(shop(HARD_NAME, 3, 2));
    set_day(1, 11);
    back_up_profile(store, BackupKind::BeforeImport);
    set_day(1, 12);
    save(shop(QString(), 0, 0));
    set_day(1, 12, 30);
    back_up_profile(store, BackupKind::BeforeRestore);
    // A copy damaged on the disk after it was taken.
    const QString damaged = QDir(folder()).filePath(QStringLiteral("profile-20260302-130000-before-reset.json"));
    { QFile f(damaged); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("{\"schema_version\": 2, \"business\": "); }

    // Files the profile reader judges, however they look at first sight.
    const struct {
        // A wrong type is tolerated for business_name, but not for sources or for an element of
        // inventory. A second value after the top-level object makes a file unreadable. Of two
        // sales keys the last counts, which gives 1 sale and not 0.
        const char* name;
        const char* bytes;
        bool readable;
    } judged[] = {
        {"profile-20260201-000001-before-import.json", "{\"business\": {\"business_name\": 5}, \"sales\": [{}]}", true},
        {"profile-20260201-000002-before-import.json", "{\"business\": {}, \"sources\": 5}", false},
        {"profile-20260201-000003-before-import.json", "{\"business\": {}, \"inventory\": [{}, 3]}", false},
        {"profile-20260201-000004-before-import.json", "[]", false},
        {"profile-20260201-000005-before-import.json", "", false},
        {"profile-20260201-000006-before-import.json", "{\"sales\": [{}]}\n{}", false},
        {"profile-20260201-000007-before-import.json", "{\"sales\": [{}]} []", false},
        {"profile-20260201-000008-before-import.json", "{\"sales\": [], \"sales\": [{}]}", true},
    };
    for (const auto& j : judged) {
        QFile f(QDir(folder()).filePath(QString::fromLatin1(j.name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(j.bytes);
    }
    // The list is a snapshot, so removing files inside the loop does not disturb it. They have to
    // go, or the count of four below would be off.
    for (const auto& b : list_backups(store)) {
        for (const auto& j : judged) {
            if (b.name != QLatin1String(j.name)) continue;
            EXPECT_EQ(b.readable, j.readable) << j.bytes;
            // The full import is the measure: the listing may not call a file readable that
            // import_profile refuses, nor the other way round.
            bool restored = true;
            try {
                AppProfile ignored = import_profile(b.path);
            } catch (const Error&) {
                restored = false;
            }
            EXPECT_EQ(restored, j.readable) << "listing and restore disagree on " << j.bytes;
            if (j.readable) {
                EXPECT_EQ(b.sale_count, 1);
            }
            QFile::remove(b.path);
        }
    }

    const auto listed = list_backups(store);
    ASSERT_EQ(listed.size(), 4u);  // the daily copy of the second save included
    // Newest first: 13:00 on day 2, then 12:30, 12:00 and 11:00 on day 1.
    EXPECT_EQ(listed[0].kind, BackupKind::BeforeReset);
    EXPECT_FALSE(listed[0].readable);
    EXPECT_FALSE(listed[0].problem.isEmpty());
    EXPECT_EQ(listed[1].kind, BackupKind::BeforeRestore);
    EXPECT_TRUE(listed[1].readable);
    EXPECT_TRUE(listed[1].business_name.isEmpty());
    EXPECT_EQ(listed[2].kind, BackupKind::Daily);
    EXPECT_EQ(listed[3].kind, BackupKind::BeforeImport);
    EXPECT_EQ(listed[3].business_name, HARD_NAME);
    EXPECT_EQ(listed[3].item_count, 3);
    EXPECT_EQ(listed[3].sale_count, 2);
    // The expected value joins the local date given to the clock with the instant's time of day in
    // the machine's zone. At UTC+2 the 11:00 copy is listed as 13:00 on 1 March.
    EXPECT_EQ(listed[3].taken_at, QDateTime(QDate(2026, 3, 1), at(1, 11).toLocalTime().time(), Qt::LocalTime));

    const struct {
        // The id has underscores and the label has spaces, while the file names above have
        // hyphens, so the three spellings cannot stand in for each other.
        BackupKind kind;
        const char* id;
        const char* label;
    } kinds[] = {{BackupKind::Daily, "daily", "daily"},
                 {BackupKind::BeforeImport, "before_import", "before import"},
                 {BackupKind::BeforeReset, "before_reset", "before reset"},
                 {BackupKind::BeforeRestore, "before_restore", "before restore"}};
    for (const auto& k : kinds) {
        EXPECT_EQ(backup_kind_id(k.kind), QLatin1String(k.id));
        EXPECT_EQ(backup_kind_label(k.kind), QLatin1String(k.label));
    }
}

TEST_F(Backups, ACopyDamagedAfterItWasListedIsListedUnreadable) {
    save(shop(HARD_NAME, 2, 1));
    const auto name = back_up_profile(store, BackupKind::BeforeImport);
    ASSERT_TRUE(name);
    ASSERT_TRUE(of_kind(BackupKind::BeforeImport).at(0).readable);
    ASSERT_EQ(of_kind(BackupKind::BeforeImport).at(0).business_name, HARD_NAME);  // the second listing, from what the first learnt

    const QString path = QDir(folder()).filePath(*name);
    QByteArray bytes = TempDir::read(path);
    // Dropping half of the bytes, say 50 of 101, cuts the JSON short. What the earlier listings
    // learnt no longer fits the file, so the next one has to notice the change.
    bytes.chop(bytes.size() / 2);
    { QFile f(path); ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)); f.write(bytes); }
    const auto after = of_kind(BackupKind::BeforeImport);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FALSE(after[0].readable);
    EXPECT_THROW(restore_backup(store, *name), Error);

    // What the listing keeps beside the copies goes with them.
    for (int n = 0; n < REPLACEMENT_BACKUPS_KEPT + 1; ++n) {
        set_day(3, 10, n);
        back_up_profile(store, BackupKind::BeforeImport);
        list_backups(store);
    }
    int kept = 0;
    for (const QString& f : QDir(folder()).entryList(QDir::Files | QDir::Hidden)) {
        if (!f.endsWith(QLatin1String(".summary"))) continue;
        ++kept;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(QDir(folder()).filePath(f)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
    }
    // The one save here had no profile to copy, so there are no daily copies and the summaries
    // match the replacement limit. A summary left behind by a rotated copy would raise the count.
    EXPECT_EQ(kept, REPLACEMENT_BACKUPS_KEPT);
}

TEST_F(Backups, RestoreReplacesTheProfileAndKeepsTheOneItReplaced) {
    save(shop(HARD_NAME, 5, 4));
    const auto chosen = back_up_profile(store, BackupKind::BeforeImport);
    ASSERT_TRUE(chosen);
    save(shop(QStringLiteral("Imported by mistake"), 0, 0));
    const QByteArray replaced = stored_bytes();

    set_day(1, 15);
    const RestoreResult r = restore_backup(store, *chosen);
    EXPECT_EQ(r.profile.business.business_name, HARD_NAME);
    const AppProfile now = store.load();
    EXPECT_EQ(now.business.business_name, HARD_NAME);
    EXPECT_EQ(now.inventory.size(), 5u);
    EXPECT_EQ(now.sales.size(), 4u);
    ASSERT_TRUE(r.kept_as);
    // kept_as names the copy of the profile that the restore replaced, so a mistaken restore can
    // itself be undone.
    EXPECT_EQ(TempDir::read(QDir(folder()).filePath(*r.kept_as)), replaced);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(*chosen)));
}

TEST_F(Backups, RestoreRefusesWhatItCannotRestoreAndChangesNothing) {
    save(shop(QStringLiteral("Current"), 1, 0));
    const auto good = back_up_profile(store, BackupKind::BeforeImport);
    ASSERT_TRUE(good);
    const QString unreadable = QStringLiteral("profile-20260301-120000-daily.json");
    { QFile f(QDir(folder()).filePath(unreadable)); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("\xff\xfe garbage"); }
    // A whole, valid profile outside the backup folder. It has to be refused for its name, since
    // its content would pass.
    dir.write(QStringLiteral("elsewhere.json"), TempDir::read(store.profile_path()));

    const QByteArray before = stored_bytes();
    // Taken once all files are in place. A refusal has to come before the current profile is
    // copied, or this list would gain a name.
    const QStringList backups_before = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
    const struct {
        QString name;
        const char* kind;
        // The error kind is the same in all cases, so the message is what tells a damaged copy
        // from a name that is no backup.
        const char* says;
    } cases[] = {
        {unreadable, "BackupReadError", "cannot be read"},
        {QStringLiteral("profile-20260301-130000-daily.json"), "BackupReadError", "no backup named"},
        {QStringLiteral("../elsewhere.json"), "BackupReadError", "no backup named"},
        {QStringLiteral("../profile.json"), "BackupReadError", "no backup named"},
        {QString(), "BackupReadError", "no backup named"},
    };
    for (const auto& c : cases) {
        try {
            restore_backup(store, c.name);
            ADD_FAILURE() << "restored " << c.name.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), QLatin1String(c.kind)) << c.name.toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says), Qt::CaseInsensitive)) << e.message().toStdString();
        }
        EXPECT_EQ(stored_bytes(), before) << c.name.toStdString();
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), backups_before) << c.name.toStdString();
    }
}

TEST_F(Backups, AFailedRestoreLeavesTheProfileAsItWas) {
    save(shop(QStringLiteral("Old"), 2, 0));
    const auto chosen = back_up_profile(store, BackupKind::BeforeImport);
    ASSERT_TRUE(chosen);
    save(shop(QStringLiteral("Current"), 9, 9));
    const QByteArray before = stored_bytes();

    for (const char* step : {"open", "write", "fsync", "rename"}) {
        // A std::string makes the hook compare text and not pointers, and capturing it by value
        // gives the hook its own copy.
        const std::string failing = step;
        // Returning true makes the named step fail. EXPECT_THROW does not leave the function when
        // it fails, so the hook is cleared in each round and cannot reach the next one.
        set_file_fault_hook([failing](const char* s) { return failing == s; });
        EXPECT_THROW(restore_backup(store, *chosen), Error) << step;
        set_file_fault_hook(nullptr);
        EXPECT_EQ(stored_bytes(), before) << step;
        EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(*chosen))) << step;
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("profile.tmp")))) << step;
    }
}

TEST_F(Backups, RestoringTheOldestCopyAtTheLimitKeepsItUntilDone) {
    save(shop(QStringLiteral("Oldest"), 1, 0));
    set_day(1, 8);
    const auto oldest = back_up_profile(store, BackupKind::BeforeImport);
    ASSERT_TRUE(oldest);
    // The chosen copy and these together reach the limit exactly, with the chosen one the oldest.
    // The copy that a restore makes of the current profile is then one too many, and plain
    // rotation would remove the very file being restored.
    for (int n = 1; n < REPLACEMENT_BACKUPS_KEPT; ++n) {
        set_day(1, 8, n);
        back_up_profile(store, BackupKind::BeforeReset);
    }
    const QByteArray before = stored_bytes();
    set_day(2, 9);
    // With the rename failing the restore cannot finish, so the chosen copy must still be there
    // for the second attempt below.
    set_file_fault_hook([](const char* s) { return std::string(s) == "rename"; });
    EXPECT_THROW(restore_backup(store, *oldest), Error);
    set_file_fault_hook(nullptr);
    EXPECT_EQ(stored_bytes(), before);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(*oldest))) << "the chosen copy was rotated away";
    set_day(2, 10);
    EXPECT_EQ(restore_backup(store, *oldest).profile.business.business_name, QStringLiteral("Oldest"));
}

}  // namespace

// A missing folder means that nothing has been kept yet, while a path that exists but cannot be
// listed is an error. Treating both as empty would tell the owner that the copies are gone.
TEST_F(Backups, AFolderThatCannotBeReadIsAnErrorNotAnEmptyList) {
    save(shop(HARD_NAME, 1, 0));
    EXPECT_TRUE(list_backups(store).empty()) << "no folder yet: simply nothing kept";

    dir.write(QStringLiteral("backups"), "a file where the folder belongs");
    try {
        list_backups(store);
        ADD_FAILURE() << "listed a folder that is not one";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("BackupReadError"));
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(folder()))) << e.message().toStdString();
    }
}
