/*
 * Checks saving, loading, exporting and importing of an application profile against real files in
 * temporary folders, along with the generated ids and timestamps, duplicate lookup and default
 * jobs. Builders make a profile with known content, a store or the JSON functions carry it to disk
 * or text and back, and the result is compared as a whole value or byte by byte. Tests that depend
 * on the time install a fixed clock through a scope guard, and those that depend on the
 * environment set variables the same way. The file fault hook is shared by all saves, so it has to
 * be cleared after use.
 */
#include "core/io/atomic_file.h"
#include "core/io/clock.h"
#include "core/io/error.h"
#include "core/profile/profile_json.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::ScopedEnv;
using kestrova::test::TempDir;

namespace {

// A profile whose generated values are fixed, so its file is predictable.
AppProfile fixed_profile() {
    // The ids and stamps are spelled out because a default profile makes its own, which would
    // differ on every run and could not match a stored file.
    AppProfile p;
    p.business.id = QStringLiteral("business_000000000001");
    // The name mixes accented letters with a character outside the 16-bit range, which takes two
    // UTF-16 units. The file must be pure ASCII, so both kinds have to survive being escaped and
    // read back.
    p.business.business_name = QStringLiteral("Zo\u00eb's Caf\u00e9 \U0001F600");
    p.business.created_at = QStringLiteral("2025-03-04T17:05:09+00:00");
    p.business.updated_at = QStringLiteral("2025-03-04T17:05:09+00:00");
    SourceProfile s;
    s.id = QStringLiteral("source_000000000002");
    s.name = QStringLiteral("Supplier");
    s.field_mapping.set(QStringLiteral("platform"), QStringLiteral("csv"));
    // This value is the secret the export test searches for in the written bytes, while the
    // harmless "platform" entry beside it must come through unchanged.
    s.field_mapping.set(QStringLiteral("api_token"), QStringLiteral("t0ps3cret"));
    p.sources.push_back(s);
    InventoryItem item;
    item.id = QStringLiteral("item_000000000003");
    item.product_name = QStringLiteral("Mug");
    // Leading zeros show that the key is handled as text: read as a number it would come back as
    // 1.
    item.identity_key = QStringLiteral("0001");
    item.identity_kind = QStringLiteral("barcode");
    item.imported_at = item.updated_at = QStringLiteral("2025-03-04T17:05:09.123456+00:00");
    p.inventory.push_back(item);
    return p;
}

TEST(ProfileIds, NewIdAndNowIso) {
    const QString id = new_id(QStringLiteral("item"));
    // "item" plus the underscore gives 5 characters, and 12 lower-case hex digits bring the id to
    // 17.
    EXPECT_EQ(id.size(), 17);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^item_[0-9a-f]{12}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(id, new_id(QStringLiteral("item")));

    // QDateTime holds whole milliseconds, so the starting value is just a placeholder and
    // set_usecs supplies the microseconds that the expected text needs.
    FixedClock with_fraction(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    // 1741107909 seconds after the epoch is 17:05:09 on 4 March 2025, and the remaining 123456
    // microseconds become the six-digit fraction.
    with_fraction.set_usecs(1741107909123456LL);
    {
        ScopedClock guard(with_fraction);
        EXPECT_EQ(now_iso(), QStringLiteral("2025-03-04T17:05:09.123456+00:00"));
    }
    // On a whole second the fraction is left out altogether, not written as ".000000", so the text
    // of a stamp has two possible lengths.
    with_fraction.set_usecs(1741107909000000LL);
    {
        ScopedClock guard(with_fraction);
        EXPECT_EQ(now_iso(), QStringLiteral("2025-03-04T17:05:09+00:00"));
    }
}

TEST(ProfileIds, NowIsoAgreesWithTheCalendarAcrossYears) {
    // Leap days, century years and the epoch itself, plus a spread of other instants.
    std::vector<qint64> seconds = {0, 951782400, 951868799, 4107542400LL, 1709164800, -86400, 253402300799LL};
    // The step of 37 days and 3671 seconds moves both the date and the time of day, so the samples
    // from 1900 up to 2100 do not all fall on midnight.
    for (qint64 s = -2208988800LL; s < 4102444800LL; s += 86400LL * 37 + 3671) seconds.push_back(s);
    FixedClock c(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    ScopedClock guard(c);
    for (qint64 s : seconds) {
        // Instants before 1970 need rounding down, not towards zero. For -86400 the clock holds
        // -86399999750 microseconds, which must read as second -86400 plus 250; plain truncation
        // would give second -86399 and a negative fraction.
        c.set_usecs(s * 1000000 + 250);
        // Qt's own calendar serves as the independent reference. The 250 microseconds must be
        // padded to ".000250", which catches a fraction printed without its leading zeros.
        const QString expected = QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                                 QStringLiteral(".000250+00:00");
        ASSERT_EQ(now_iso(), expected) << s;
    }
}

TEST(ProfileIds, EmailRule) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},         {"   ", true},          {"  owner@example.com ", true}, {"A.B+c@Shop.Co.UK", true},
        {"owner", false},   {"owner@example", false}, {"owner@example.c", false},   {"owner@@example.com", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(is_blank_or_valid_email(QString::fromUtf8(text)), ok) << text;
}

TEST(ProfileFile, MatchesTheExpectedFileByteForByte) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile p = fixed_profile();
    // The clock shows the same instant as the stamps in the profile, so updated_at keeps its
    // expected text even if saving refreshes it. The clock is declared before the guard and
    // therefore outlives it.
    const FixedClock at(QDateTime(QDate(2025, 3, 4), QTime(17, 5, 9), Qt::UTC));
    ScopedClock guard(at);
    store.save(p);
    EXPECT_EQ(p.business.updated_at, QStringLiteral("2025-03-04T17:05:09+00:00"));
    const QByteArray written = TempDir::read(store.profile_path());
    const QByteArray expected = TempDir::read(QStringLiteral(KESTROVA_TEST_DATA_DIR "/profile/expected_profile.json"));
    // Stops here when the reference file reads as empty, so that the comparison below is made
    // against real content.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    // The cast matters where char is signed: a byte such as 0xC3 would then be negative and slip
    // through the comparison with 0x80.
    for (char c : written) ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "file must be pure ASCII";
    EXPECT_FALSE(written.endsWith('\n'));
}

TEST(ProfileFile, RoundTripKeepsEverything) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile p = fixed_profile();
    // The next lines fill parts that the fixed profile leaves at their defaults: a text map, a
    // list of maps, a list of strings and a record with an integer.
    p.price_profile.daily_prices.set(QStringLiteral("monday"), QStringLiteral("9.99"));
    p.price_profile.item_price_rules.push_back(TextMap{{QStringLiteral("sku"), QStringLiteral("A")}});
    p.appearance.action_order = {QStringLiteral("price_sync"), QStringLiteral("get_inventory")};
    SaleEvent sale;
    sale.quantity = 3;
    sale.gross_sales = QStringLiteral("12.50");
    p.sales.push_back(sale);
    store.save(p);
    const AppProfile back = store.load();
    // The comparison uses p as it stands after the save, so any stamp the save puts into it counts
    // on both sides.
    EXPECT_EQ(back, p);
    EXPECT_EQ(back.business.business_name, QStringLiteral("Zo\u00eb's Caf\u00e9 \U0001F600"));
    // The temporary file must be gone once the save is complete, since the finished content
    // belongs under the final name.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("profile.tmp"))));
}

TEST(ProfileFile, MissingFileGivesDefaultsAndWritesNothing) {
    TempDir dir;
    // Neither folder level exists yet. Constructing the store has to create both, before anything
    // is loaded or saved.
    const QString root = dir.file(QStringLiteral("nested/data"));
    ProfileStore store(root);
    EXPECT_TRUE(QDir(root).exists());
    const AppProfile p = store.load();
    EXPECT_TRUE(p.sources.empty());
    EXPECT_EQ(p.business.guidance_mode, QStringLiteral("guided"));
    EXPECT_TRUE(p.business.id.startsWith(QStringLiteral("business_")));
    // Loading is read-only even when it has to invent a profile. The id checked above therefore
    // exists in memory until somebody saves it.
    EXPECT_FALSE(QFileInfo::exists(store.profile_path()));
}

TEST(ProfileFile, LenientReading) {
    // Unknown members vanish, missing ones take defaults, numbers where text is expected
    // become their text, values that cannot be converted keep the default.
    const QByteArray json = R"({"schema_version": 2, "future": 1,
        "business": {"business_name": "Shop", "extra": [1, 2], "email": 5},
        "sources": [{"name": "S", "enabled": "yes", "field_mapping": {"a": "b", "n": 3}, "processed_batch_ids": ["x", 4]}],
        "inventory": [{"id": "item_1", "product_name": "Mug", "stray_member": true}],
        "sales": [{"quantity": 4.0}]})";
    // The sample mixes the cases in one document: the email 5 becomes "5", the mapping value 3
    // becomes "3", and the quantity 4.0 is accepted as the integer 4.
    const AppProfile p = profile_from_json(json);
    EXPECT_EQ(p.business.business_name, QStringLiteral("Shop"));
    EXPECT_EQ(p.business.email, QStringLiteral("5"));
    // The business section has no id or creation time, and the source has no id either. Such
    // members are generated while reading, not left blank.
    EXPECT_FALSE(p.business.id.isEmpty());
    EXPECT_FALSE(p.business.created_at.isEmpty());
    ASSERT_EQ(p.sources.size(), 1u);
    EXPECT_TRUE(p.sources[0].enabled);
    EXPECT_EQ(p.sources[0].field_mapping,
              (TextMap{{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("n"), QStringLiteral("3")}}));
    EXPECT_EQ(p.sources[0].processed_batch_ids, (QStringList{QStringLiteral("x"), QStringLiteral("4")}));
    EXPECT_TRUE(p.sources[0].id.startsWith(QStringLiteral("source_")));
    ASSERT_EQ(p.inventory.size(), 1u);
    EXPECT_EQ(p.inventory[0].id, QStringLiteral("item_1"));
    EXPECT_FALSE(p.inventory[0].imported_at.isEmpty());
    EXPECT_EQ(p.sales[0].quantity, 4);
    // Unknown members are not carried along. Reading a file and saving it again therefore drops
    // whatever this reader does not know, at the top level as well as inside sections and list
    // entries.
    const std::string again = profile_to_json(p);
    EXPECT_EQ(again.find("future"), std::string::npos);
    EXPECT_EQ(again.find("stray_member"), std::string::npos);
    EXPECT_EQ(again.find("extra"), std::string::npos);
}

TEST(ProfileFile, EmptyObjectReadsAsDefaults) {
    const AppProfile p = profile_from_json("{}");
    AppProfile d;
    // Each new profile generates its own id and stamps, so these three are copied across before
    // comparing. Everything else has to equal a default-constructed profile.
    d.business.id = p.business.id;
    d.business.created_at = p.business.created_at;
    d.business.updated_at = p.business.updated_at;
    EXPECT_EQ(p, d);
}

TEST(ProfileFile, WeekEndMigration) {
    const std::tuple<const char*, const char*> cases[] = {
        {R"({"sales_report": {"week_start": "friday"}})", "wednesday"},
        {R"({"sales_report": {"week_start": "friday", "week_end": "thursday"}})", "thursday"},
        {R"({"sales_report": {"week_start": "monday"}})", "sunday"},
        {R"({"sales_report": {}})", "sunday"},
    };
    // A missing week_end is derived from week_start: "friday" gives "wednesday", a six-day week,
    // while "monday" gives "sunday". A stored week_end wins over that rule, and a section with
    // neither value ends on Sunday.
    for (const auto& [json, week_end] : cases)
        EXPECT_EQ(profile_from_json(json).sales_report.week_end, QString::fromLatin1(week_end)) << json;
}

TEST(ProfileFile, BadShapesFailTheRead) {
    // Unlike a wrong scalar, which falls back to a default, a wrong container fails the whole
    // read: a number for an object, an object for a list, or a number as a list entry. The last
    // case holds the byte 0xff, which cannot occur in UTF-8.
    const char* cases[] = {"", "not json", "[1, 2]", R"({"business": 5})", R"({"sources": {}})",
                           R"({"inventory": [1]})", "{\"business\": {\"business_name\": \"\xff\"}}"};
    for (const char* json : cases) {
        try {
            profile_from_json(QByteArray(json));
            // ADD_FAILURE does not throw, so an accepted case is recorded and the loop goes on to
            // the next one.
            ADD_FAILURE() << "accepted: " << json;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), QStringLiteral("ProfileReadError"));
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(ProfileFile, UnreadableFileIsLeftAlone) {
    TempDir dir;
    ProfileStore store(dir.path());
    dir.write(QStringLiteral("profile.json"), "{ broken");
    EXPECT_THROW(store.load(), Error);
    // A failed load must not replace the file with defaults, because the damaged text may be all
    // that is left of the user's data.
    EXPECT_EQ(TempDir::read(store.profile_path()), QByteArray("{ broken"));
}

TEST(ProfileFile, FailedSaveKeepsTheOldFileAtEveryStep) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile p = fixed_profile();
    store.save(p);
    const QByteArray before = TempDir::read(store.profile_path());
    // Enough inventory that the file takes several write calls.
    for (int i = 0; i < 3000; ++i) {
        InventoryItem item;
        item.product_name = QStringLiteral("Item %1").arg(i);
        p.inventory.push_back(item);
    }
    int steps = 0;
    // A dry run that counts the steps of a save. The hook is asked before each step goes ahead,
    // and returning false lets the step proceed.
    set_file_fault_hook([&](const char*) { ++steps; return false; });
    // The counting save works on a copy and in a folder of its own, so neither p nor the file
    // behind "before" is touched. The copy has the same inventory and so needs the same number of
    // steps.
    AppProfile probe = p;
    TempDir scratch;
    ProfileStore(scratch.path()).save(probe);
    const int total = steps;
    ASSERT_GE(total, 5);  // open, writes, fsync, close, rename
    // Each round repeats the whole save with exactly one step failing, the nth. Whichever step it
    // is, the save must throw and the old file must keep its bytes.
    for (int n = 1; n <= total; ++n) {
        int seen = 0;
        const char* failed_step = nullptr;
        // The hook holds references to this round's counter and step name. It is replaced at the
        // start of the next round, before another save could call it with variables that no longer
        // exist. Once step n has failed, later steps are let through, including any done while
        // cleaning up.
        set_file_fault_hook([&](const char* step) {
            if (++seen == n) {
                failed_step = step;
                return true;
            }
            return false;
        });
        EXPECT_THROW(store.save(p), Error) << "step " << n;
        EXPECT_EQ(TempDir::read(store.profile_path()), before) << "step " << n << " (" << failed_step << ")";
    }
    // Without this, the last hook would stay installed with dangling references and be called by
    // later saves, in this test and in others.
    set_file_fault_hook(nullptr);
    // After all those failures the same store must still save normally and leave no temporary file
    // behind.
    store.save(p);
    EXPECT_EQ(store.load().inventory.size(), p.inventory.size());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("profile.tmp"))));
}

TEST(ProfileFile, SaveIntoMissingUnwritableRootFails) {
    TempDir dir;
    const QString blocker = dir.write(QStringLiteral("blocker"), "x");  // a file where the folder should be
    // A path below a regular file cannot become a folder. The constructor stands outside the try
    // block, so it must tolerate this and leave the error to the save.
    ProfileStore store(blocker + QStringLiteral("/data"));
    AppProfile p;
    try {
        store.save(p);
        ADD_FAILURE() << "save into an impossible folder succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("ProfileWriteError"));
    }
}

TEST(ProfileStore, DefaultRootRules) {
    {
        // The explicit folder is used exactly as given, with no subfolder added, and it wins
        // although the second variable is set too.
        ScopedEnv a("KESTROVA_PUBLIC_PROFILE_DIR", "/tmp/k-explicit");
        ScopedEnv b("LOCALAPPDATA", "/tmp/local");
        EXPECT_EQ(ProfileStore::default_root(), QStringLiteral("/tmp/k-explicit"));
    }
    {
        // An empty value counts as not set. The test sets it explicitly because the machine
        // running it may have a value of its own.
        ScopedEnv a("KESTROVA_PUBLIC_PROFILE_DIR", "");
        ScopedEnv b("LOCALAPPDATA", "/tmp/local");
        EXPECT_EQ(ProfileStore::default_root(), QStringLiteral("/tmp/local/KestrovaPublic"));
    }
    {
        ScopedEnv a("KESTROVA_PUBLIC_PROFILE_DIR", "");
        ScopedEnv b("LOCALAPPDATA", "");
        // With both variables empty the last resort is a hidden folder in the user's home
        // directory.
        EXPECT_EQ(ProfileStore::default_root(), QDir::homePath() + QStringLiteral("/.kestrovapublic"));
    }
}

TEST(ProfileStore, ResetDeletesTheFile) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile p = fixed_profile();
    store.save(p);
    // Reset hands back a fresh profile but does not write it, so no profile file exists until the
    // next save.
    const AppProfile fresh = store.reset();
    EXPECT_FALSE(QFileInfo::exists(store.profile_path()));
    EXPECT_TRUE(fresh.inventory.empty());
}

TEST(DuplicateIdentity, TrimmedAndCaseBlind) {
    std::vector<InventoryItem> existing(3);
    existing[0].identity_key = QString();
    existing[1].identity_key = QStringLiteral("  AbC-1 ");
    existing[2].identity_key = QStringLiteral("abc-1");
    InventoryItem c;
    c.identity_key = QStringLiteral("abc-1");
    // Comparing addresses shows which entry was found. existing[2] equals the key exactly, yet
    // existing[1] comes first and matches once trimmed and lower-cased. The result points into the
    // vector, so it is valid while the vector is not resized.
    EXPECT_EQ(find_duplicate_identity(existing, c), &existing[1]);
    c.identity_key = QStringLiteral(" ABC-1");
    EXPECT_EQ(find_duplicate_identity(existing, c), &existing[1]);
    // A blank key identifies nothing: it must not match existing[0], whose key is blank as well.
    c.identity_key = QString();
    EXPECT_EQ(find_duplicate_identity(existing, c), nullptr);
    c.identity_key = QStringLiteral("abc-2");
    EXPECT_EQ(find_duplicate_identity(existing, c), nullptr);
}

// Names come out in list order, so comparing the result checks the order of the jobs as well as
// which of them are on.
QStringList enabled_jobs(const AppProfile& p) {
    QStringList out;
    for (const auto& j : p.jobs)
        if (j.enabled) out << j.name;
    return out;
}

TEST(DefaultJobs, FollowTheSettings) {
    AppProfile p;
    ensure_default_jobs(p);
    ASSERT_EQ(p.jobs.size(), 7u);
    EXPECT_EQ(p.jobs[0].name, QStringLiteral("Get Inventory"));
    EXPECT_EQ(p.jobs[6].name, QStringLiteral("Weekly Sales Report"));
    EXPECT_EQ(enabled_jobs(p), QStringList{QStringLiteral("Get Inventory")});
    EXPECT_EQ(p.jobs[1].status, QStringLiteral("idle"));
    // Calling it again on a complete list must add nothing, so callers may repeat it freely.
    ensure_default_jobs(p);
    EXPECT_EQ(p.jobs.size(), 7u);

    // The id is copied out as a value, because the list grows below and a reference into it could
    // be left dangling.
    const QString website_job_id = p.jobs[2].id;
    DestinationProfile web;
    web.destination_type = QStringLiteral("website");
    web.enabled = true;
    p.destinations.push_back(web);
    p.cleanup_profile.low_inventory_threshold = QStringLiteral(" ");
    p.sales_report.file_output_enabled = true;
    JobRecord custom;
    custom.name = QStringLiteral("My Job");
    custom.enabled = true;
    p.jobs.push_back(custom);
    // This job shares its name with a default one. It is switched on here but missing from the
    // enabled list below, so the settings decide for every job with that name, while "My Job"
    // keeps its own switch.
    JobRecord twin;
    twin.name = QStringLiteral("Price Sync");
    twin.enabled = true;
    p.jobs.push_back(twin);
    ensure_default_jobs(p);
    // Seven default jobs plus the two added ones make 9: nothing is merged, removed or created
    // afresh, and the website job keeps its id.
    EXPECT_EQ(p.jobs.size(), 9u);
    EXPECT_EQ(p.jobs[2].id, website_job_id);
    EXPECT_EQ(enabled_jobs(p), (QStringList{QStringLiteral("Get Inventory"), QStringLiteral("Website Inventory Push"),
                                           QStringLiteral("Low Inventory Alert"), QStringLiteral("Weekly Sales Report"),
                                           QStringLiteral("My Job")}));
}

TEST(ExportImport, RedactsSecretsUnlessAsked) {
    TempDir dir;
    AppProfile p = fixed_profile();
    DestinationProfile d;
    // The names cover different ways of recognising a secret: by its ending, by a capitalised
    // header name, and below by "password" inside a price rule.
    d.field_mapping.set(QStringLiteral("consumer_key"), QStringLiteral("ck_1"));
    d.field_mapping.set(QStringLiteral("consumer_secret"), QStringLiteral(""));
    d.field_mapping.set(QStringLiteral("Authorization"), QStringLiteral("Bearer z"));
    p.destinations.push_back(d);
    p.price_profile.item_price_rules.push_back(TextMap{{QStringLiteral("password"), QStringLiteral("pw")}});

    const QString redacted = dir.file(QStringLiteral("export.json"));
    export_profile(p, redacted);
    const AppProfile back = import_profile(redacted);
    EXPECT_EQ(back.sources[0].field_mapping.value(QStringLiteral("api_token")), QStringLiteral("[REDACTED]"));
    EXPECT_EQ(back.sources[0].field_mapping.value(QStringLiteral("platform")), QStringLiteral("csv"));
    EXPECT_EQ(back.destinations[0].field_mapping.value(QStringLiteral("consumer_key")), QStringLiteral("[REDACTED]"));
    // An empty secret stays empty and is not replaced by the marker, so a reader of the export can
    // tell a value that was never filled in from one that was hidden.
    EXPECT_EQ(back.destinations[0].field_mapping.value(QStringLiteral("consumer_secret")), QString());
    EXPECT_EQ(back.destinations[0].field_mapping.value(QStringLiteral("Authorization")), QStringLiteral("[REDACTED]"));
    EXPECT_EQ(back.price_profile.item_price_rules[0].value(QStringLiteral("password")), QStringLiteral("[REDACTED]"));
    EXPECT_EQ(back.inventory[0].identity_key, QStringLiteral("0001"));
    // Searching the raw bytes also catches a secret that was written somewhere other than the
    // member checked above.
    EXPECT_FALSE(TempDir::read(redacted).contains("t0ps3cret"));

    const QString full = dir.file(QStringLiteral("full.json"));
    // The third argument keeps the secrets. With it the export equals the normal profile text byte
    // for byte.
    export_profile(p, full, true);
    EXPECT_EQ(import_profile(full).sources[0].field_mapping.value(QStringLiteral("api_token")), QStringLiteral("t0ps3cret"));
    // The export has the layout of the profile file.
    EXPECT_EQ(TempDir::read(full).toStdString(), profile_to_json(p));
}

TEST(ExportImport, ImportFailuresCarryTheReason) {
    TempDir dir;
    EXPECT_THROW(import_profile(dir.file(QStringLiteral("missing.json"))), Error);
    EXPECT_THROW(import_profile(dir.write(QStringLiteral("bad.json"), "nope")), Error);
    const QString unwritable = dir.file(QStringLiteral("no/such/folder/x.json"));
    // Export does not create missing folders but reports the failure, unlike the store, which
    // creates its own root.
    EXPECT_THROW(export_profile(AppProfile{}, unwritable), Error);
}

}  // namespace

namespace {

// A profile with long lists (long enough to be read on a second thread), where neighbouring
// records share some values and differ in others, non-ASCII text included.
AppProfile long_profile(int records) {
    AppProfile p = fixed_profile();
    p.inventory.clear();
    for (int i = 0; i < records; ++i) {
        InventoryItem item;
        // The number is padded to 12 digits, so record 7 becomes "item_000000000007" and the ids
        // have equal length.
        item.id = QStringLiteral("item_%1").arg(i, 12, 10, QLatin1Char('0'));
        // Halving the index makes some neighbours share a name: records 4 and 5 are both "Mug 2".
        // Every third record has a non-ASCII name instead, so plain and escaped text alternate
        // within the list.
        item.product_name = i % 3 ? QStringLiteral("Mug %1").arg(i / 2) : QStringLiteral("Caf\u00e9 Tasse %1").arg(i);
        item.identity_key = QString::number(100000 + i);
        item.identity_kind = i % 2 ? QStringLiteral("sku") : QStringLiteral("barcode");
        item.category = QStringLiteral("Category %1").arg(i / 7);
        // Every fifth price is a null string. It compares equal to the empty text read back, so
        // the whole-profile comparison still holds.
        item.price = i % 5 ? QStringLiteral("9.99") : QString();
        item.imported_at = item.updated_at = QStringLiteral("2025-03-04T17:05:%1+00:00").arg(i / 1000 % 60, 2, 10, QLatin1Char('0'));
        item.needs_review = i % 11 == 0;
        p.inventory.push_back(item);
    }
    for (int i = 0; i < records; ++i) {
        SaleEvent sale;
        sale.id = QStringLiteral("sale_%1").arg(i, 12, 10, QLatin1Char('0'));
        sale.product_name = QStringLiteral("Mug %1").arg(i % 50);
        sale.category = i % 4 ? QStringLiteral("Kitchen") : QStringLiteral("K\u00fcche");
        sale.quantity = 1 + i % 3;
        sale.gross_sales = QStringLiteral("%1.50").arg(i % 20);
        // Division comes before the remainder, so the day changes every 5000 records and stays
        // between 1 and 9, which keeps it a single digit after the "0" in the pattern.
        sale.sold_at = sale.imported_at = QStringLiteral("2025-03-0%1T10:00:00+00:00").arg(1 + i / 5000 % 9);
        p.sales.push_back(sale);
    }
    return p;
}

}  // namespace

TEST(ProfileFile, LongListsRoundTripExactly) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile p = long_profile(30000);
    store.save(p);
    const QByteArray file = TempDir::read(store.profile_path());
    const AppProfile back = store.load();
    EXPECT_EQ(back, p);
    // The file read back writes the same bytes again.
    EXPECT_EQ(profile_to_json(back), file.toStdString());
    // A shared value is still an independent value.
    AppProfile changed = back;
    // Records 1 and 3 both hold "sku". If the reader lets equal neighbours share one string,
    // appending to one must still leave the other, and the profile it was copied from, unchanged.
    changed.inventory[1].identity_kind += QStringLiteral("!");
    EXPECT_EQ(changed.inventory[3].identity_kind, QStringLiteral("sku"));
    EXPECT_EQ(back.inventory[1].identity_kind, QStringLiteral("sku"));
}

TEST(ProfileFile, LongListsWithMissingMembersGetTheirOwnGeneratedValues) {
    std::string json = R"({"inventory": [)";
    // The comma goes before each entry except the first, which keeps the list valid JSON without a
    // trailing comma.
    for (int i = 0; i < 25000; ++i) json += std::string(i ? "," : "") + R"({"product_name": "Mug", "identity_kind": 3})";
    json += R"(], "sales": [)";
    for (int i = 0; i < 25000; ++i) json += std::string(i ? "," : "") + R"({"id": "sale_1"})";
    json += "]}";
    const AppProfile p = profile_from_json(QByteArray::fromStdString(json));
    ASSERT_EQ(p.inventory.size(), 25000u);
    ASSERT_EQ(p.sales.size(), 25000u);
    QSet<QString> ids;
    for (const auto& item : p.inventory) {
        EXPECT_TRUE(item.id.startsWith(QStringLiteral("item_")));
        EXPECT_FALSE(item.imported_at.isEmpty());
        EXPECT_EQ(item.identity_kind, QStringLiteral("3"));  // a number where text is expected reads as its text
        ids.insert(item.id);
    }
    // The set drops repeats, so its size reaches 25000 only when every generated id is different.
    // An id reused from a neighbour, or made twice by two threads, would show up here.
    EXPECT_EQ(ids.size(), 25000);
    // A stored id is kept even though all the sales share it. Generating applies to missing
    // members and does not enforce uniqueness.
    EXPECT_EQ(p.sales[24999].id, QStringLiteral("sale_1"));
    EXPECT_FALSE(p.sales[24999].imported_at.isEmpty());
}

// When several sections are malformed, the first one in the file is the one reported, however
// the lists are read.
TEST(ProfileFile, FirstBadSectionIsReportedForLongLists) {
    // Returns the message of the error that reading raises. If the text is accepted, the test is
    // marked as failed and an empty string lets the remaining checks run.
    auto message = [](const std::string& json) {
        try {
            profile_from_json(QByteArray::fromStdString(json));
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), QStringLiteral("ProfileReadError"));
            return e.message();
        }
        ADD_FAILURE() << "accepted";
        return QString();
    };
    std::string items;
    for (int i = 0; i < 30000; ++i) items += std::string(i ? "," : "") + R"({"product_name": "Mug"})";
    // The bad entry comes last, so it is met after 30000 good ones, when a reader working on
    // another section could long since have found a later error.
    const std::string bad_items = items + ", 7";
    // The wrong "sales" section is quick to spot, but the inventory stands earlier in the file, so
    // its error must win.
    EXPECT_EQ(message(R"({"inventory": [)" + bad_items + R"(], "sales": 5})"),
              QStringLiteral("An entry of the profile section \"inventory\" is not an object."));
    EXPECT_EQ(message(R"({"inventory": [)" + items + R"(], "sales": 5})"),
              QStringLiteral("The profile section \"sales\" is not a list."));
    EXPECT_EQ(message(R"({"inventory": [)" + bad_items + R"(], "sales": [1]})"),
              QStringLiteral("An entry of the profile section \"inventory\" is not an object."));
    // Here the short section comes first, and its error takes precedence over the one at the end
    // of the long list.
    EXPECT_EQ(message(R"({"sources": 1, "inventory": [)" + bad_items + R"(]})"),
              QStringLiteral("The profile section \"sources\" is not a list."));
}

// Whether the file is read in place or copied first depends on how its size falls on the
// memory pages; every size reads the same.
TEST(ProfileFile, EverySizeAroundAPageReadsTheSame) {
    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile p = fixed_profile();
    store.save(p);
    const QByteArray base = TempDir::read(store.profile_path());
    const AppProfile expected = store.load();
    for (qsizetype size : {qsizetype(4096 - 65), qsizetype(4096 - 64), qsizetype(4096 - 63), qsizetype(4095),
                           qsizetype(4096), qsizetype(4097), qsizetype(8192), qsizetype(16384 - 1)}) {
        // The padding below is the difference of the two sizes, so the saved profile must be
        // smaller than the smallest size tried.
        ASSERT_LT(base.size(), size);
        // Trailing blanks are insignificant in JSON. They change the size of the file and leave
        // its meaning alone.
        dir.write(QStringLiteral("profile.json"), base + QByteArray(size - base.size(), ' '));
        EXPECT_EQ(store.load(), expected) << size;
        EXPECT_EQ(import_profile(store.profile_path()), expected) << size;
    }
    // Half the text padded with blanks to exactly 4096 bytes: a file cut short must be refused
    // even when its size fills a page evenly.
    dir.write(QStringLiteral("profile.json"), base.left(base.size() / 2) + QByteArray(4096 - base.size() / 2, ' '));
    EXPECT_THROW(store.load(), Error);
}
