// kestrova-cli connector plan, run as the real program.
#include "cli/cli_support.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// The credential planted in the profile. The tests search the program's output for this exact
// text, so it has to be a string that could not turn up there by chance.
const char* const SECRET = "tok-cli-91d2e7";

// One manual source and one API destination with a credential.
QString profile_folder(const TempDir& dir) {
    AppProfile p;
    SourceProfile s;
    // The source stays unnamed, and the JSON test expects it to be listed as "Inventory Source".
    s.name = QString();
    s.access_method = QStringLiteral("manual");
    p.sources.push_back(s);
    DestinationProfile d;
    d.name = QStringLiteral("Main website");
    d.destination_type = QStringLiteral("website");
    d.connection_type = QStringLiteral("api");
    d.enabled = true;
    // One map holds both connection settings and item field names. The product_name entry sends
    // the item's name out as "title", and the lack of a price endpoint is what blocks update_price
    // in the text test.
    d.field_mapping = {{"api_base_url", "https://api.example.test"},
                       {"auth_type", "bearer"},
                       {"api_token", SECRET},
                       {"inventory_endpoint", "products"},
                       {"product_name", "title"}};
    p.destinations.push_back(d);
    InventoryItem item;
    item.id = QStringLiteral("item_abc");
    item.product_name = QStringLiteral("Blue mug");
    p.inventory.push_back(item);
    // The profile has to be on disk before the command runs, because the command receives only the
    // folder path.
    ProfileStore(dir.path()).save(p);
    return dir.path();
}

// The folder is prepended first and the flag second, so the final order is --profile-dir, the
// folder, then the caller's arguments.
CliResult cli(const QString& folder, QStringList args) {
    args.prepend(folder);
    args.prepend(QStringLiteral("--profile-dir"));
    return run_cli(args);
}

}  // namespace

TEST(CliConnectorPlan, JsonListsEveryConnectorWithoutHeaders) {
    TempDir dir;
    const QString folder = profile_folder(dir);
    const QByteArray before = TempDir::read(dir.file("profile.json"));

    const CliResult r = cli(folder, {"--json", "connector", "plan", "push_inventory", "--item", "item_abc"});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(SECRET));
    EXPECT_FALSE(r.out.contains("Authorization"));
    const QJsonArray results = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // One entry for the source and one for the destination. The assertion stops the test before
    // the indexing below could go out of range.
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].toObject().value("connector_name").toString(), "Inventory Source");
    const QJsonObject api = results[1].toObject();
    EXPECT_EQ(api.value("connection_type").toString(), "api");
    // Blocked here goes together with exit code 0 and a complete planned request, so it does not
    // mean that planning failed.
    EXPECT_EQ(api.value("completion_status").toString(), "blocked");
    const QJsonObject request = api.value("planned_requests").toArray().at(0).toObject();
    // QJsonObject returns its keys sorted, so this list has to stay alphabetical. Matching the
    // whole list also proves that no headers key is printed.
    EXPECT_EQ(request.keys(), QStringList({"body", "item_id", "method", "purpose", "url", "verify_by"}));
    EXPECT_EQ(request.value("method").toString(), "POST");
    EXPECT_EQ(request.value("url").toString(), "https://api.example.test/products");
    EXPECT_EQ(request.value("item_id").toString(), "item_abc");
    EXPECT_EQ(request.value("body").toObject().value("title").toString(), "Blue mug");

    // A dry run changes nothing in the profile.
    EXPECT_EQ(TempDir::read(dir.file("profile.json")), before);
}

TEST(CliConnectorPlan, TextForOneConnector) {
    TempDir dir;
    const QString folder = profile_folder(dir);
    const CliResult r = cli(folder, {"connector", "plan", "update_price", "--connector", "Main website"});
    // A connector that lacks a setting is a reported result and not a command failure, so the exit
    // code stays 0 and the text goes to standard output.
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              "Main website (api): Main website cannot run update price yet.\n"
              "  Missing: endpoint for update price.\n"
              "  Fix: Add endpoint for update price in guided setup.\n");

    const CliResult safe = cli(folder, {"connector", "plan", "safe_test", "--connector", "Main website"});
    EXPECT_TRUE(safe.out.contains("  Planned: GET https://api.example.test/products - safe test\n")) << safe.out.toStdString();
    EXPECT_FALSE(safe.out.contains(SECRET));
}

TEST(CliConnectorPlan, Errors) {
    TempDir dir;
    const QString folder = profile_folder(dir);
    // Exit code 2 marks a command line that cannot be understood: an unknown action, no action or
    // an unknown option. Code 1 marks a well-formed command that names a connector or item the
    // profile does not have.
    EXPECT_EQ(cli(folder, {"connector", "plan", "teleport"}).exit_code, 2);
    EXPECT_EQ(cli(folder, {"connector", "plan"}).exit_code, 2);
    EXPECT_EQ(cli(folder, {"connector", "plan", "safe_test", "--bogus"}).exit_code, 2);
    const CliResult missing = cli(folder, {"connector", "plan", "safe_test", "--connector", "Nope"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.err.contains("No source or destination is named \"Nope\"."));
    EXPECT_EQ(cli(folder, {"connector", "plan", "safe_test", "--item", "item_zzz"}).exit_code, 1);

    // No profile is saved into this folder, and the command treats that as having nothing to plan,
    // with exit code 0.
    TempDir empty;
    const CliResult none = cli(empty.path(), {"connector", "plan", "safe_test"});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(none.out, "No connectors are configured.\n");
}
