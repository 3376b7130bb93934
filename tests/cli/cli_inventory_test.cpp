/*
 * Takes item files through the import command and checks how rows are sorted into new, duplicate
 * and review groups, what is saved, and which outcome is recorded. The fixture stores a profile
 * with one source and one known item; the type of that source decides how a file is read, or
 * whether it is read at all. Without approval an import just lists its groups, and with it the new
 * items and an outcome are written. The last test covers the title command, which needs no stored
 * profile.
 */
#include "cli_support.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The members are initialised in order before SetUp runs: the folder, then the store and the CSV
// file that depend on its path. GoogleTest builds a new fixture for each test, so saved items do
// not carry over.
class CliInventory : public ::testing::Test {
protected:
    void SetUp() override {
        AppProfile p;
        SourceProfile s;
        s.id = QStringLiteral("source_csv1");
        s.source_type = QStringLiteral("csv_file");
        p.sources.push_back(s);
        InventoryItem existing;
        // Lower case on purpose: the CSV holds the same code as "ABC-1 ", in capitals and with a
        // trailing space, and must still be recognised as a duplicate.
        existing.identity_key = QStringLiteral("abc-1");
        p.inventory.push_back(existing);
        store.save(p);
    }
    // Loads the stored profile before changing it, so outcomes recorded earlier in the test are
    // kept. At least one source must exist, since front() on an empty list is undefined.
    void set_source_type(const QString& type) {
        AppProfile p = store.load();
        p.sources.front().source_type = type;
        store.save(p);
    }
    CliResult cli(QStringList args) {
        args.prepend(dir.path());
        args.prepend(QStringLiteral("--profile-dir"));
        return run_cli(args);
    }
    TempDir dir;
    ProfileStore store{dir.path()};
    // One row for each way an import can go: Lamp and Shade are new, Dup matches the stored item,
    // and No Code has an empty SKU and goes to review. The base name of the file is also expected
    // as the batch id.
    QString csv = dir.write(QStringLiteral("May Items.csv"),
                            "Product Name,SKU,Price\r\nLamp,L-1,10\r\nDup,ABC-1 ,1\r\nNo Code,,2\r\nShade,S-1,3\r\n");
};

TEST_F(CliInventory, ImportListsTheThreeGroupsWithoutSaving) {
    // Compared as bytes after the import, so even a rewrite of the file with the same items and
    // one changed field would be noticed.
    const QByteArray before = TempDir::read(store.profile_path());
    const CliResult r = cli({"--json", "inventory", "import", csv});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    ASSERT_EQ(o.value("new").toArray().size(), 2);
    EXPECT_EQ(o.value("duplicates").toArray().size(), 1);
    EXPECT_EQ(o.value("review").toArray().size(), 1);
    const QJsonObject first = o.value("new").toArray().at(0).toObject();
    EXPECT_EQ(first.value("identity_key").toString(), "L-1");
    EXPECT_EQ(first.value("source_batch_id").toString(), "May Items");
    EXPECT_EQ(first.value("source_profile_id").toString(), "source_csv1");
    EXPECT_EQ(first.keys().size(), 19);
    // The reason shows the code as the file spells it, without the trailing space, and not the
    // lower-case form in the profile.
    EXPECT_EQ(o.value("duplicates").toArray().at(0).toObject().value("review_reason").toString(),
              "Duplicate identity key: ABC-1");
    EXPECT_EQ(TempDir::read(store.profile_path()), before);

    const CliResult text = cli({"inventory", "import", csv});
    EXPECT_TRUE(text.out.startsWith("2 clean item(s) ready to save\n  L-1 | Lamp\n")) << text.out.toStdString();
}

TEST_F(CliInventory, ApproveSavesWithReviewDefaultsAndRecordsSuccess) {
    const CliResult r = cli({"inventory", "import", csv, "--approve"});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    // The two skipped rows are the duplicate and the one without a code, so approval does not save
    // rows that wait for review.
    EXPECT_EQ(r.out, "Saved 2 item(s). Skipped 2 item(s).\n");
    const AppProfile p = store.load();
    ASSERT_EQ(p.inventory.size(), 3u);
    // Index 0 is the item from SetUp. New items are appended after it in file order, Lamp before
    // Shade.
    EXPECT_EQ(p.inventory[1].identity_key, "L-1");
    EXPECT_EQ(p.inventory[2].identity_key, "S-1");
    ASSERT_EQ(p.outcomes.size(), 1u);
    const OutcomeRecord& o = p.outcomes.back();
    EXPECT_EQ(o.operation, "get_inventory");
    EXPECT_EQ(o.status, "success");
    EXPECT_EQ(o.evidence, "Saved 2 item(s); skipped 2.");
    EXPECT_EQ(o.procedure, "Import csv_file");
    EXPECT_EQ(o.context_key, "source_csv1");

    // The same file again: all identities are now duplicates.
    const CliResult again = cli({"inventory", "import", csv, "--approve"});
    // Four skipped rows: Lamp, Dup and Shade are now known, and the row without a code is still
    // held back.
    EXPECT_EQ(again.out, "Saved 0 item(s). Skipped 4 item(s).\n");
    // An import that saves nothing still counts as a run and adds its own outcome.
    EXPECT_EQ(store.load().outcomes.size(), 2u);

    const CliResult list = cli({"inventory", "list"});
    EXPECT_TRUE(list.out.contains("L-1 | Lamp\nS-1 | Shade\n")) << list.out.toStdString();
    const CliResult json = cli({"--json", "inventory", "list"});
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).array().size(), 3);
}

TEST_F(CliInventory, ReadFailureIsRecordedWithItsKind) {
    const QString bad = dir.write("bad.csv", "name,sku\nok,1\nbad\xFF,2\n");
    const CliResult r = cli({"inventory", "import", bad, "--approve"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.startsWith("Kestrova could not read that CSV file.\n\n")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("line 3"));
    AppProfile p = store.load();
    // Just the item from SetUp: the valid row before the bad one is not saved, so a failed read
    // does not leave half an import behind.
    EXPECT_EQ(p.inventory.size(), 1u);
    ASSERT_EQ(p.outcomes.size(), 1u);
    EXPECT_EQ(p.outcomes[0].status, "failure");
    EXPECT_EQ(p.outcomes[0].error_class, "UnicodeDecodeError");
    EXPECT_FALSE(p.outcomes[0].retryable);
    EXPECT_TRUE(p.outcomes[0].evidence.contains("line 3"));

    // The file is an old .xls with meaningless content, and the expected message speaks of its
    // type and not of its content. The outcome is added after the CSV failure, hence index 1.
    set_source_type("spreadsheet_file");
    const CliResult xls = cli({"inventory", "import", dir.write("stock.xls", "x"), "--approve"});
    EXPECT_EQ(xls.exit_code, 1);
    EXPECT_TRUE(xls.err.contains("This version currently supports .xlsx spreadsheet files."));
    p = store.load();
    ASSERT_EQ(p.outcomes.size(), 2u);
    EXPECT_EQ(p.outcomes[1].error_class, "UnsupportedFileType");
    EXPECT_EQ(p.outcomes[1].procedure, "Import spreadsheet_file");
}

TEST_F(CliInventory, SourcesThatCannotBeReadFromAFile) {
    struct Case {
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"api", "This inventory source needs Connector Setup Check before it can run.\n"},
        {"manual", "The first inventory source is manual entry, which is done in the desktop program: open "
                   "Kestrova and choose Get Inventory to type items in.\n"},
    };
    for (const Case& c : cases) {
        set_source_type(QString::fromLatin1(c.type));
        // The CSV is readable and approval is given, so the refusal can come from nothing but the
        // source type.
        const CliResult r = cli({"inventory", "import", csv, "--approve"});
        EXPECT_EQ(r.exit_code, 1) << c.type;
        EXPECT_EQ(r.err, c.message) << c.type;
    }
    AppProfile p = store.load();
    // Unlike a failed read, a refusal because of the source type leaves no outcome.
    EXPECT_TRUE(p.outcomes.empty());
    p.sources.clear();
    store.save(p);
    const CliResult none = cli({"inventory", "import", csv});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err, "No inventory source is configured yet. Open setup first.\n");
    // The profile has no source at this point, yet the missing path gives 2 and not 1, so usage is
    // checked before the profile's setup.
    EXPECT_EQ(cli({"inventory", "import"}).exit_code, 2);
    EXPECT_EQ(cli({"inventory", "list", "--approve"}).exit_code, 2);
}

TEST(CliTitle, PrintsTheTitleTexts) {
    TempDir dir;
    // The limit is met exactly: "Anker Portable Charger" has 22 characters, and a space with "(2
    // Pack)" adds 9, which makes 31. The pack size is kept although it stood near the end, and the
    // clean title is not shortened.
    CliResult r = run_cli({"--profile-dir", dir.path(), "--json", "title", "--simplify", "--max-len", "31",
                           "Anker Portable Charger 10000mAh Power Bank with USB-C, 2 Pack, Black"});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o.value("display_title").toString(), "Anker Portable Charger (2 Pack)");
    EXPECT_EQ(o.value("clean_title").toString(), "Anker Portable Charger 10000mAh Power Bank with USB-C, 2 Pack, Black");
    EXPECT_EQ(o.value("description").toString(), o.value("clean_title").toString());
    EXPECT_EQ(o.value("details").toArray().size(), 3);
    EXPECT_TRUE(o.value("device_models").toArray().isEmpty());

    r = run_cli({"--profile-dir", dir.path(), "title", "Spigen Case for iPhone 15"});
    EXPECT_EQ(r.out, "Clean title: Spigen Case for iPhone 15\nDisplay title: Spigen Case for iPhone 15\n"
                     "Description: No Product Information Provided\nDevice models: iPhone 15\nDetails: none\n");
    EXPECT_EQ(run_cli({"--profile-dir", dir.path(), "title"}).exit_code, 2);
    EXPECT_EQ(run_cli({"--profile-dir", dir.path(), "title", "--max-len", "x", "A"}).exit_code, 2);
    // The double dash ends the options, so a title that starts with dashes is taken as text. The
    // cleaned title then loses those leading dashes.
    EXPECT_EQ(run_cli({"--profile-dir", dir.path(), "title", "--", "--odd title"}).out.section('\n', 0, 0),
              "Clean title: odd title");
}

}  // namespace
