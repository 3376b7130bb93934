/*
 * Checks the list of findings that evaluate_setup derives from a profile, and the text made from
 * it. The list has a fixed order: general checks first, then one connector check for each source
 * and destination, then one readiness check for each. Many tests read checks by index, so an added
 * or moved check shifts their positions. Profiles are built in memory; only the report-folder test
 * touches the disk, through a temporary directory.
 */
#include "core/connectors/connector_readiness.h"
#include "core/connectors/connectors.h"
#include "core/setup/setup_checks.h"
#include "core/setup/wizard_rules.h"
#include "previews_support.h"
#include "support/temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::destination;
using kestrova::test::source;

namespace {

// One expected finding. The next_step field is left out, so tests that care about it compare it
// separately.
struct Expected {
    const char* level;
    const char* area;
    const char* message;
};

// Compares the lists in order, because the position of a check is part of what is tested. The size
// is asserted first so that the loop cannot index past the shorter list; that ASSERT leaves only
// this helper, which has to return void for it to compile.
void expect_checks(const std::vector<SetupCheck>& checks, const std::vector<Expected>& expected) {
    ASSERT_EQ(checks.size(), expected.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(checks[i].level, expected[i].level) << i;
        EXPECT_EQ(checks[i].area, expected[i].area) << i;
        EXPECT_EQ(checks[i].message, expected[i].message) << i;
    }
}

// Returns the first match, or null if there is none. The pointer refers to an element of the given
// vector and is valid only while that vector lives and is not resized.
const SetupCheck* find_area(const std::vector<SetupCheck>& checks, const QString& area) {
    for (const SetupCheck& c : checks)
        if (c.area == area) return &c;
    return nullptr;
}

// Adds each key that detail_keys names for this connector with an empty value, so the fields are
// present but unfilled, as opposed to absent from the map.
TextMap empty_details(const QString& context, const QString& connection, const QString& platform) {
    TextMap map{{"platform", platform}};
    for (const QString& key : detail_keys(context, connection, platform)) map.set(key, QString());
    return map;
}

// What the setup wizard leaves behind when every page is passed with its defaults.
AppProfile wizard_defaults_profile() {
    // Both destinations are disabled with an unknown connection, yet they are real entries and
    // therefore get connector and readiness checks of their own.
    AppProfile p;
    p.business.business_name = "Corner Shop";
    p.sources = {source("Primary Inventory Source", "csv_file", "file_import",
                        empty_details("inventory_source", "file_import", "csv_file_exchange"))};
    p.destinations = {
        destination("website", "Website Inventory", "unknown", false, empty_details("website", "unknown", "wix_cms")),
        destination("pos", "POS", "unknown", false, empty_details("pos", "unknown", "custom_rest_api")),
    };
    p.setup.completed = true;
    return p;
}

}  // namespace

// An empty profile has no connectors, so exactly the nine general checks remain. Their positions
// here are the ones later tests rely on: 3 for POS, 4 for the website, 5 for prices, 6 for
// clean-up, 7 for sales and 8 for report files.
TEST(SetupChecks, NewProfile) {
    const AppProfile p;
    const std::vector<SetupCheck> checks = evaluate_setup(p);
    expect_checks(checks, {
                              {"error", "Business", "Business name is missing."},
                              {"error", "Get Inventory", "No inventory source is configured."},
                              {"ok", "Existing Inventory", "Existing inventory intake is off."},
                              {"warning", "POS Push", "POS Push is disabled."},
                              {"ok", "Website", "Website inventory is disabled."},
                              {"ok", "Price Sync", "Price Sync is disabled."},
                              {"ok", "Cleanup", "Cleanup is disabled."},
                              {"ok", "Sales Intelligence",
                               "Sales history and reporting are enabled for Monday through Sunday."},
                              {"ok", "Weekly Report Files", "Report-file saving is off; sales insights stay inside Kestrova."},
                          });
    EXPECT_EQ(checks[0].next_step, "Open setup and enter a business name.");
    EXPECT_EQ(checks[1].next_step, "Open setup and choose how inventory enters Kestrova.");
    EXPECT_EQ(checks[3].next_step, "Enable it later if the business needs POS automation.");
    EXPECT_EQ(checks[8].next_step, "No folder is required.");
    // Only the business name and the inventory source are errors. The disabled POS is the single
    // warning, while a disabled website counts as ok.
    EXPECT_EQ(count_checks(checks, check_level::error), 2);
    EXPECT_EQ(count_checks(checks, check_level::warning), 1);

    // Each check prints as a "[LEVEL] Area: message" line, a "Next:" line and a blank line,
    // including after the last one. The level warning is shortened to WARN.
    const QString text = setup_check_text(checks);
    EXPECT_TRUE(text.startsWith("[ERROR] Business: Business name is missing.\nNext: Open setup and enter a business "
                                "name.\n\n[ERROR] Get Inventory: "));
    EXPECT_TRUE(text.contains("\n\n[WARN] POS Push: POS Push is disabled.\nNext: "));
    EXPECT_TRUE(text.contains("\n\n[OK] Website: Website inventory is disabled.\n"));
    // The leading newline ties each match to the start of a line, so this counts one "Next:" line
    // for each of the nine checks.
    EXPECT_EQ(text.count("\nNext: "), 9);
    EXPECT_TRUE(text.endsWith("Next: No folder is required.\n\n"));
}

TEST(SetupChecks, WizardDefaultsAddConnectorAndReadinessChecks) {
    AppProfile p = wizard_defaults_profile();
    const AppProfile before = p;
    const std::vector<SetupCheck> checks = evaluate_setup(p);
    EXPECT_EQ(p, before);  // only reads

    // Nine general checks, three connector checks at 9 to 11 and three readiness checks at 12 to
    // 14, for one source and two destinations. The ASSERT protects the fixed indexes used below.
    ASSERT_EQ(checks.size(), 9u + 3u + 3u);
    EXPECT_EQ(checks[0].level, "ok");
    EXPECT_EQ(checks[1].message, "Inventory source is set to csv_file.");
    EXPECT_EQ(checks[2].area, "Existing Inventory");  // no runtime warning for a CSV source

    // connector_summary lists sources before destinations, and evaluate_setup keeps that order, so
    // result i belongs to check 9 + i.
    const std::vector<ConnectorCheckResult> results = connector_summary(p.sources, p.destinations);
    for (std::size_t i = 0; i < 3; ++i) {
        const SetupCheck& c = checks[9 + i];
        EXPECT_EQ(c.area, "Connector: " + results[i].name);
        EXPECT_EQ(c.message, results[i].message);
        EXPECT_EQ(c.next_step, results[i].next_step);
        // Only these two health values map to ok; any other one becomes a warning.
        const bool good = results[i].health == "passed" || results[i].health == "ready_for_test";
        EXPECT_EQ(c.level, good ? "ok" : "warning");
    }
    EXPECT_EQ(checks[9].level, "ok");  // a CSV source passes locally
    EXPECT_EQ(checks[10].area, "Connector: Website Inventory");
    EXPECT_EQ(checks[11].area, "Connector: POS");
    EXPECT_EQ(checks[10].level, "warning");

    const ConnectorReadinessReport website = evaluate_connector_readiness(p.destinations[0]);
    EXPECT_EQ(checks[12].area, "Connector Readiness: Primary Inventory Source");
    EXPECT_EQ(checks[13].area, "Connector Readiness: Website Inventory");
    EXPECT_EQ(checks[13].message, website.summary);
    // A readiness report can hold several next steps, but a setup check has room for one and shows
    // the first.
    EXPECT_EQ(checks[13].next_step, website.next_steps.front());
    EXPECT_EQ(checks[14].area, "Connector Readiness: POS");
    // The CSV source is a warning here although its connector check at index 9 is ok: the two
    // groups judge different things.
    for (std::size_t i = 12; i < 15; ++i) EXPECT_EQ(checks[i].level, "warning") << i;

    EXPECT_EQ(evaluate_setup(p), checks);  // the same profile gives the same list
}

// These types insert an extra "Get Inventory" warning at index 2, right after the source check,
// and push every later check back by one.
TEST(SetupChecks, RuntimeSourceTypesAddAWarning) {
    for (const char* type : {"api", "custom", "email_receipt", "online_receipt", "supplier_portal"}) {
        AppProfile p;
        p.sources = {source("Supplier", type, "api")};
        const std::vector<SetupCheck> checks = evaluate_setup(p);
        ASSERT_GE(checks.size(), 3u);
        EXPECT_EQ(checks[1].message, QStringLiteral("Inventory source is set to %1.").arg(type));
        EXPECT_EQ(checks[2].level, "warning") << type;
        EXPECT_EQ(checks[2].area, "Get Inventory") << type;
        EXPECT_EQ(checks[2].message, "This source type will use the connector runtime for reading inventory.");
        // Nine general checks plus the runtime warning make 10; the single source then adds one
        // connector and one readiness check.
        EXPECT_EQ(checks.size(), 10u + 2u) << type;
    }
    // With a manual source first and an API source second, no warning is inserted, so index 2 is
    // still the existing-inventory check.
    AppProfile p;
    p.sources = {source("Shelf", "manual", "manual"), source("Supplier", "api", "api")};
    EXPECT_EQ(evaluate_setup(p)[2].area, "Existing Inventory");  // only the first source decides
}

// Enabled with mode none is an error and enabled with a real mode is a warning. When the feature
// is off the mode is ignored, so "pos" still gives ok.
TEST(SetupChecks, ExistingInventory) {
    const std::tuple<bool, const char*, const char*, const char*> cases[] = {
        {true, "none", "error", "Existing inventory is enabled but no current-stock source was chosen."},
        {true, "compare_pos_website", "warning", "Existing inventory intake is set to compare_pos_website."},
        {false, "pos", "ok", "Existing inventory intake is off."},
    };
    for (const auto& [enabled, mode, level, message] : cases) {
        AppProfile p;
        p.existing_stock.enabled = enabled;
        p.existing_stock.intake_mode = mode;
        const SetupCheck c = evaluate_setup(p)[2];  // a copy: the list is a temporary
        EXPECT_EQ(c.level, level) << mode;
        EXPECT_EQ(c.message, message) << mode;
    }
}

// The first enabled POS decides the message: a disabled "Old" is passed over in favour of "New
// Till", and an enabled website does not count as a POS. A name of "POS" or only spaces is treated
// as generic. The level is a warning in all these cases, even with a proper name.
TEST(SetupChecks, PosAndWebsite) {
    const std::pair<std::vector<DestinationProfile>, const char*> cases[] = {
        {{destination("pos", "POS", "unknown", true)}, "POS is enabled but the POS name is generic."},
        {{destination("pos", "   ", "unknown", true)}, "POS is enabled but the POS name is generic."},
        {{destination("pos", "Square Till", "api", true)}, "POS profile exists for Square Till."},
        {{destination("pos", "Old", "api", false), destination("pos", "New Till", "api", true)},
         "POS profile exists for New Till."},
        {{destination("pos", "Square", "api", false), destination("website", "Site", "api", true)}, "POS Push is disabled."},
    };
    for (const auto& [destinations, message] : cases) {
        AppProfile p;
        p.destinations = destinations;
        const std::vector<SetupCheck> checks = evaluate_setup(p);
        EXPECT_EQ(checks[3].level, "warning");
        EXPECT_EQ(checks[3].message, message);
    }
    AppProfile p;
    // One enabled website is enough, even when a disabled one comes before it.
    p.destinations = {destination("website", "Site", "api", false), destination("website", "Shop", "api", true)};
    EXPECT_EQ(evaluate_setup(p)[4].message, "Website inventory is enabled.");
    EXPECT_EQ(evaluate_setup(p)[4].level, "warning");
}

// Switching these features on raises their checks from ok to warning, since they then need
// attention before use.
TEST(SetupChecks, PriceAndCleanupEnabled) {
    AppProfile p;
    p.price_profile.enabled = true;
    p.cleanup_profile.enabled = true;
    const std::vector<SetupCheck> checks = evaluate_setup(p);
    EXPECT_EQ(checks[5].level, "warning");
    EXPECT_EQ(checks[5].message, "Price Sync is enabled.");
    EXPECT_EQ(checks[6].level, "warning");
    EXPECT_EQ(checks[6].message, "Cleanup or stock alerts are enabled.");
}

TEST(SetupChecks, SalesAndReportFiles) {
    test::TempDir dir;
    const QString file = dir.write("not-a-folder.txt", "x");
    // Only a path is formed here; the directory is left uncreated so that the missing-folder case
    // is real.
    const QString missing = dir.file("later/reports");
    struct Case {
        const char* label;
        QString folder;
        const char* level;
        QString message;
    };
    // The folder value is trimmed before use: three spaces count as no folder, and the padded path
    // is reported without its spaces. An existing path gives ok, whether it names a folder or a
    // file.
    const Case cases[] = {
        {"blank", "   ", "error", "Report-file saving is on but no folder was chosen."},
        {"missing", missing, "warning", "The selected report folder does not currently exist."},
        {"folder", "  " + dir.path() + " ", "ok", "Report files will be saved in " + dir.path() + "."},
        {"file", file, "ok", "Report files will be saved in " + file + "."},
    };
    for (const Case& c : cases) {
        AppProfile p;
        p.sales_report.file_output_enabled = true;
        p.sales_report.reports_directory = c.folder;
        // Days are stored in lower case and shown capitalised, so "sunday" appears as "Sunday" in
        // the message.
        p.sales_report.week_start = "sunday";
        p.sales_report.week_end = "saturday";
        const std::vector<SetupCheck> checks = evaluate_setup(p);
        ASSERT_EQ(checks.size(), 9u) << c.label;
        EXPECT_EQ(checks[7].message, "Sales history and reporting are enabled for Sunday through Saturday.");
        EXPECT_EQ(checks[8].area, "Weekly Report Files");
        EXPECT_EQ(checks[8].level, c.level) << c.label;
        EXPECT_EQ(checks[8].message, c.message) << c.label;
    }
    EXPECT_FALSE(QDir(missing).exists());  // checking creates nothing

    AppProfile off;
    // With sales tracking off the report-file check is left out altogether, even though file
    // output is on, so the list has 8 entries and ends with the sales warning.
    off.sales_report.enabled = false;
    off.sales_report.file_output_enabled = true;
    const std::vector<SetupCheck> checks = evaluate_setup(off);
    ASSERT_EQ(checks.size(), 8u);
    EXPECT_EQ(checks[7].level, "warning");
    EXPECT_EQ(checks[7].message, "Sales tracking is disabled.");
}

// The only readiness check here that reaches ok: an email connector needs just a mailbox and a
// receipt pattern, and both are given.
TEST(SetupChecks, LiveReadyConnectorIsOk) {
    AppProfile p;
    p.destinations = {destination("pos", "Mail Orders", "email", true,
                                  {{"sender_or_mailbox", "orders@example.test"}, {"receipt_pattern", "Order #"}})};
    const std::vector<SetupCheck> checks = evaluate_setup(p);  // the result must outlive c
    const SetupCheck* c = find_area(checks, "Connector Readiness: Mail Orders");
    // ASSERT stops the test if the area is missing, since the lines below dereference the pointer.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->level, "ok");
    EXPECT_EQ(c->message, "Mail Orders has enough connector facts for live actions after a safe test.");
}
