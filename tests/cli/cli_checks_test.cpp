/*
 * Checks the setup, connector and preview commands by doing the same work twice: once in the test
 * process on a copy of the profile, and once through the command line on the stored file. The
 * printed text and the saved outcomes must then agree. Shop ties this together by saving a sample
 * profile in a temporary folder and keeping the original in memory for comparison. Commands that
 * just report must leave the stored profile equal to that original, while connector checks and
 * previews add outcomes to it.
 */
#include "cli_support.h"
#include "core/connectors/connector_readiness.h"
#include "core/connectors/preview_jobs.h"
#include "core/previews/previews_support.h"
#include "core/profile/store.h"
#include "core/setup/setup_checks.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Searched for in the output of connector and preview commands, which must not show it. The
// searches have force as long as the sample profile stores this same text.
const QString SECRET = QStringLiteral("tok-SECRET-4242");

// Member order matters: the store is built from the folder's path, and the constructor body saves
// the sample after all three members exist. Destruction runs the other way, so the folder outlives
// the store.
struct Shop {
    TempDir dir;
    ProfileStore store{dir.path()};
    AppProfile saved = realistic_shop_profile();
    Shop() { store.save(saved); }
    CliResult run(QStringList args) const {
        args.prepend(dir.path());
        args.prepend(QStringLiteral("--profile-dir"));
        return run_cli(args);
    }
    AppProfile reload() const { return store.load(); }
};

// Reduces outcomes to operation and status, such as price_sync_preview:blocked, so two profiles
// can be compared without their other fields. A start index at or past the end gives an empty
// list.
QStringList operations_after(const AppProfile& p, std::size_t from) {
    QStringList out;
    for (std::size_t i = from; i < p.outcomes.size(); ++i) out.append(p.outcomes[i].operation + ":" + p.outcomes[i].status);
    return out;
}

}  // namespace

TEST(CliChecks, SetupCheckTextAndJson) {
    Shop shop;
    // Evaluated on the in-memory profile and rendered by the same function the comparison uses, so
    // the test follows changes of wording. The literal warning further down pins one line, and
    // holds where the sample's report folder does not exist.
    const std::vector<SetupCheck> checks = evaluate_setup(shop.saved);
    const CliResult r = shop.run({"setup", "check"});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, setup_check_text(checks));
    EXPECT_TRUE(r.out.contains("[WARN] Weekly Report Files: The selected report folder does not currently exist.\n"));

    const CliResult j = shop.run({"--json", "setup", "check"});
    ASSERT_EQ(j.exit_code, 0) << j.err.toStdString();
    const QJsonArray array = QJsonDocument::fromJson(j.out.toUtf8()).array();
    ASSERT_EQ(array.size(), static_cast<qsizetype>(checks.size()));
    const QJsonObject first = array.first().toObject();
    // QJsonObject returns its keys in alphabetical order, so this checks which keys exist and not
    // the order in which they were written.
    EXPECT_EQ(first.keys(), (QStringList{"area", "level", "message", "next_step"}));
    EXPECT_EQ(first.value("level").toString(), "ok");
    EXPECT_EQ(first.value("area").toString(), "Business");
    // Reading only: the profile file is untouched.
    EXPECT_EQ(shop.reload(), shop.saved);
}

TEST(CliChecks, ConnectorCheckRecordsTheSafeTestsAndSaves) {
    Shop shop;
    AppProfile expected = shop.saved;
    // Runs on a copy: the outcomes found in it afterwards are the ones the command must have
    // saved, while shop.saved keeps the starting state.
    const QString text = connector_check_report(expected);

    const CliResult r = shop.run({"connector", "check"});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, text);
    EXPECT_FALSE(r.out.contains(SECRET));
    EXPECT_TRUE(r.out.contains("[NOT_READY] website: website\n"));

    const AppProfile after = shop.reload();
    ASSERT_EQ(after.outcomes.size(), expected.outcomes.size());
    // Three fields are compared one by one and the rest of the record, its status included, is
    // left out. The size check above keeps the index valid in both lists.
    for (std::size_t i = 0; i < after.outcomes.size(); ++i) {
        EXPECT_EQ(after.outcomes[i].operation, expected.outcomes[i].operation);
        EXPECT_EQ(after.outcomes[i].context_key, expected.outcomes[i].context_key);
        EXPECT_EQ(after.outcomes[i].evidence, expected.outcomes[i].evidence);
    }
    // Two empty lists would also have compared equal, so this makes sure something was recorded.
    EXPECT_FALSE(after.outcomes.empty());

    // This run starts from a profile that already holds the outcomes of the first one. The same
    // text is expected, so recorded outcomes must not feed back into the report.
    const CliResult j = shop.run({"--json", "connector", "check"});
    ASSERT_EQ(j.exit_code, 0);
    EXPECT_EQ(QJsonDocument::fromJson(j.out.toUtf8()).object().value("text").toString(), text);
}

TEST(CliChecks, ConnectorReadinessReports) {
    Shop shop;
    const CliResult j = shop.run({"--json", "connector", "readiness"});
    ASSERT_EQ(j.exit_code, 0) << j.err.toStdString();
    const QJsonArray reports = QJsonDocument::fromJson(j.out.toUtf8()).array();
    // The checks below pick reports by position, so the count must hold before they index. A
    // change in the sample's connectors or in the report order moves these positions.
    ASSERT_EQ(reports.size(), 5);
    const QJsonObject pos = reports[2].toObject();
    EXPECT_EQ(pos.value("connector_name").toString(), "Square Till");
    EXPECT_EQ(pos.value("status").toString(), "needs_teaching");
    EXPECT_EQ(pos.value("live_ready_actions").toArray().size(), 3);
    EXPECT_EQ(pos.value("actions").toArray().size(), 7);
    EXPECT_EQ(pos.value("actions").toArray()[0].toObject().value("action").toString(), "safe_test");
    EXPECT_EQ(reports[4].toObject().value("connector_name").toString(), "website");
    EXPECT_FALSE(j.out.contains(SECRET));

    const CliResult one = shop.run({"connector", "readiness", "--connector", "Spring Order CSV"});
    ASSERT_EQ(one.exit_code, 0);
    EXPECT_TRUE(one.out.startsWith("Spring Order CSV (file_import): "));
    EXPECT_EQ(one.out.count("\n\n"), 0);  // one report

    // An unknown connector name is well-formed input that finds nothing, so it gives 1 and not the
    // usage code 2.
    EXPECT_EQ(shop.run({"connector", "readiness", "--connector", "Nobody"}).exit_code, 1);
    EXPECT_EQ(shop.reload(), shop.saved);  // nothing recorded
}

// Each row pairs the word typed on the command line with the function that does the same preview
// in process, and with the operation name expected in the record. A new preview kind needs a row
// here.
TEST(CliChecks, PreviewsRecordAndSaveLikeTheDashboard) {
    struct Case {
        const char* word;
        PreviewJobResult (*run)(AppProfile&);
        const char* operation;
    };
    const Case cases[] = {
        {"push", run_inventory_push_preview, "inventory_push_preview"},
        {"price", run_price_sync_preview, "price_sync_preview"},
        {"cleanup", run_cleanup_preview, "clean-up_preview"},
        {"safe-test", run_connector_safe_test_preview, "connector_safe_test"},
    };
    for (const Case& c : cases) {
        // A fresh shop for each case keeps the outcomes of one preview out of the next comparison.
        Shop shop;
        AppProfile expected = shop.saved;
        const PreviewJobResult result = c.run(expected);
        // Recorded after the preview has run, as its result is what goes into the record. That
        // makes the last outcome the preview's own, which the checks on back() rely on.
        record_preview_outcome(expected, result);

        const CliResult r = shop.run({"preview", c.word});
        ASSERT_EQ(r.exit_code, 0) << c.word << r.err.toStdString();
        EXPECT_EQ(r.out, preview_message_body(result) + "\n") << c.word;
        EXPECT_FALSE(r.out.contains(SECRET)) << c.word;

        const AppProfile after = shop.reload();
        // Starts at 0, so outcomes that were there before must also survive in the same order.
        EXPECT_EQ(operations_after(after, 0), operations_after(expected, 0)) << c.word;
        const OutcomeRecord& own = after.outcomes.back();
        EXPECT_EQ(own.operation, c.operation);
        EXPECT_EQ(own.status, result.success ? "success" : "blocked");
        EXPECT_EQ(own.procedure, "safe preview");
        EXPECT_EQ(own.evidence, expected.outcomes.back().evidence);
        EXPECT_EQ(after.inventory, shop.saved.inventory) << c.word;
        // Wrapped in QByteArray because comparing two char pointers would compare addresses. The
        // safe test is left out of the check on remembered stock.
        if (QByteArray(c.word) != "safe-test") {
            EXPECT_TRUE(after.existing_stock.last_result.startsWith("Remembered 13 existing item(s) from pos, website;"))
                << c.word;
        }
    }
}

TEST(CliChecks, PreviewJsonAndBlockedResult) {
    Shop shop;
    AppProfile p = shop.saved;
    // Turned off in the stored file, so the command meets the block when it loads the profile. A
    // blocked preview still exits with 0: the refusal is told by success being false and by the
    // recorded status.
    p.price_profile.enabled = false;
    shop.store.save(p);
    const CliResult j = shop.run({"--json", "preview", "price"});
    ASSERT_EQ(j.exit_code, 0) << j.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(j.out.toUtf8()).object();
    EXPECT_EQ(o.keys(), (QStringList{"details", "success", "summary", "title"}));
    EXPECT_FALSE(o.value("success").toBool());
    EXPECT_EQ(o.value("title").toString(), "Price Sync Preview");
    EXPECT_EQ(o.value("summary").toString(), "Price Sync is turned off in this profile.");
    EXPECT_EQ(o.value("details").toArray().size(), 1);
    const AppProfile after = shop.reload();
    EXPECT_EQ(after.outcomes.back().operation, "price_sync_preview");
    EXPECT_EQ(after.outcomes.back().status, "blocked");
    // The record keeps the summary followed by the advice on how to proceed, so the reason can be
    // understood later without the printed output.
    EXPECT_EQ(after.outcomes.back().evidence,
              "Price Sync is turned off in this profile. Enable Price Sync in setup or settings.");
}

TEST(CliChecks, UsageErrors) {
    Shop shop;
    // Covers a missing word, an unknown word, a surplus word after a valid command and an unknown
    // option. The comparison after the loop shows that none of them ran far enough to record
    // anything.
    for (const QStringList& args : {QStringList{"preview"}, QStringList{"preview", "everything"},
                                    QStringList{"preview", "push", "extra"}, QStringList{"setup", "check", "now"},
                                    QStringList{"connector", "check", "--fast"}}) {
        const CliResult r = shop.run(args);
        EXPECT_EQ(r.exit_code, 2) << args.join(' ').toStdString();
    }
    EXPECT_EQ(shop.reload(), shop.saved);
}

TEST(CliChecks, UnreadableProfileFailsAndIsLeftAlone) {
    // Shop is not used here because its constructor would save a valid profile. The bytes must
    // stay as they are, so that a damaged file is not replaced by a fresh profile and lost.
    TempDir dir;
    const QString path = dir.write("profile.json", "{ broken");
    const CliResult r = run_cli({"--profile-dir", dir.path(), "preview", "push"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(TempDir::read(path), QByteArray("{ broken"));
}
