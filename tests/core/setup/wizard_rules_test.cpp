/*
 * Checks the rules behind the setup wizard: which detail fields a page asks for, how they are
 * labelled and masked, when a page raises a warning, how form values reach the profile structs,
 * and how a finished profile is summarised. The rule functions are called directly with strings
 * and structs, so no window takes part. The check functions give back an empty result when the
 * input passes and otherwise a title and a body, while the apply functions change a profile in
 * place. The last test feeds one profile to both review_lines and evaluate_setup, because the two
 * must word the reporting days alike.
 */
#include "core/setup/setup_checks.h"
#include "core/setup/wizard_rules.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace kestrova;

namespace {

// Whole lists are compared, so a changed order fails just as a missing key does. The keys come
// from the connection type, then the platform, then the context's own mapping. For website, cms
// and wix_cms the connection gives collection_or_table and identity_field, the platform adds
// site_id and api_key, and the mapping adds the rest from product_name on, with repeats dropped.
TEST(WizardRules, DetailKeysFollowConnectionPlatformAndContext) {
    struct Case {
        const char* context;
        const char* connection;
        const char* platform;
        QStringList keys;
    };
    const std::vector<Case> cases = {
        {"inventory_source", "file_import", "csv_file_exchange",
         {"template_or_sample_file", "identity_field", "product_name", "price_field", "quantity_field", "image_field",
          "batch_or_receipt_id"}},
        {"pos", "dashboard", "dashboard_automation",
         {"login_url", "product_page_hint", "sample_or_notes", "identity_field", "product_name", "price_field",
          "quantity_field", "image_field", "sold_status_field", "add_button_hint", "edit_button_hint",
          "save_button_hint", "delete_button_hint", "next_page_hint"}},
        // A new website page: no connection keys for `unknown`, the Wix keys, the destination mapping.
        {"website", "unknown", "wix_cms",
         {"site_id", "api_key", "collection_or_table", "identity_field", "product_name", "price_field",
          "quantity_field", "image_field", "sold_status_field"}},
        // Keys shared by the connection type and the platform appear once, where first listed.
        {"website", "cms", "wix_cms",
         {"collection_or_table", "identity_field", "site_id", "api_key", "product_name", "price_field",
          "quantity_field", "image_field", "sold_status_field"}},
        // A platform outside the catalog reads as the catalog's unknown row.
        {"pos", "unknown", "no_such_platform",
         {"sample_or_notes", "identity_field", "product_name", "price_field", "quantity_field", "image_field",
          "sold_status_field"}},
    };
    // The platform is not printed on failure; the two website rows are told apart by their
    // connection.
    for (const Case& c : cases)
        EXPECT_EQ(detail_keys(c.context, c.connection, c.platform), c.keys) << c.context << " " << c.connection;
}

TEST(WizardRules, HumanLabelsAndDetailTip) {
    EXPECT_EQ(human_label("api_base_url"), "Api Base Url");
    EXPECT_EQ(human_label("batch_or_receipt_id"), "Batch Or Receipt Id");
    // Each word gets one capital and the rest is lowered, so an acronym such as SKU does not keep
    // its letters.
    EXPECT_EQ(human_label("SKU_field"), "Sku Field");
    EXPECT_EQ(human_label("platform"), "Platform");

    // This combination yields seven keys, and the tip below must report the length of the list it
    // is given.
    const QStringList seven = detail_keys("inventory_source", "file_import", "csv_file_exchange");
    EXPECT_EQ(detail_tip(seven, "quick"),
              "Quick Setup fields shown: 7. Blank fields are allowed now but must be resolved before live automation.");
    // Only the opening sentence is pinned for guided mode, so the remaining text can be reworded
    // without touching this test.
    EXPECT_TRUE(detail_tip(seven, "guided").startsWith("Guided Setup: fill in what you can."));
}

TEST(WizardRules, SecretDetailFieldsAreMasked) {
    // Matching ignores letter case, as Bearer_Token shows, and looks at parts of a key rather than
    // at a fixed list of full names.
    for (const char* key : {"api_key", "admin_token", "consumer_key", "consumer_secret", "access_token",
                            "Bearer_Token", "db_password", "authorization_header", "credential_file"})
        EXPECT_TRUE(is_masked_detail(key)) << key;
    // Near misses: consumer_name shares a prefix with consumer_key, and auth_type shares its start
    // with authorization_header, yet both must stay readable.
    for (const char* key : {"store_url", "auth_type", "site_id", "identity_field", "consumer_name", "login_url"})
        EXPECT_FALSE(is_masked_detail(key)) << key;
}

TEST(WizardRules, SourceTypePresets) {
    // Each row is the source type, then the access method and the platform it preselects. The fax
    // row stands for a type with no preset, which falls back to unknown for both.
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {"csv_file", "file_import", "csv_file_exchange"},  {"spreadsheet_file", "file_import", "google_sheets"},
        {"manual", "manual", "manual"},                    {"email_receipt", "email", "unknown"},
        {"api", "api", "custom_rest_api"},                 {"supplier_portal", "dashboard", "dashboard_automation"},
        {"online_receipt", "dashboard", "dashboard_automation"}, {"custom", "custom", "unknown"},
        {"fax", "unknown", "unknown"},
    };
    for (const auto& [type, access, platform] : cases)
        EXPECT_EQ(source_type_presets(type), std::make_pair(access, platform)) << type.toStdString();
    // Every radio button of the page has a preset row of its own.
    for (const auto& [type, label] : SOURCE_TYPE_OPTIONS())
        EXPECT_NE(source_type_presets(type).first, "unknown") << type.toStdString();
}

TEST(WizardRules, BusinessAndExistingStockChecks) {
    // A name made of spaces counts as empty.
    EXPECT_EQ(check_business("   ", ""),
              (WizardWarning{"Business name needed",
                             "Enter a business name so Kestrova knows who this profile belongs to."}));
    EXPECT_EQ(check_business("Maple", "owner.example.com"),
              (WizardWarning{"Email format needed",
                             "Enter a valid email address, like owner@example.com, or leave the email field blank."}));
    // The email is optional: blank passes, while text without an @ sign is refused above.
    EXPECT_FALSE(check_business("Maple", ""));
    EXPECT_FALSE(check_business("Maple", "rita@maple.example"));

    // With the option off, neither missing answer matters.
    EXPECT_FALSE(check_existing_stock(false, "none", ""));
    // A chosen source of truth does not make up for a missing intake source, and the missing
    // source is what gets reported.
    EXPECT_EQ(check_existing_stock(true, "none", "pos")->title, "Existing stock setup needed");
    EXPECT_EQ(check_existing_stock(true, "pos", ""),
              (WizardWarning{"Source of truth needed",
                             "Choose which system should be trusted if existing stock records disagree."}));
    EXPECT_FALSE(check_existing_stock(true, "pos", "review_conflicts"));
}

TEST(WizardRules, ReportFolderIsCreatedOrExplained) {
    test::TempDir dir;
    EXPECT_FALSE(check_sales_reports(false, ""));
    EXPECT_EQ(check_sales_reports(true, "  ")->title, "Choose a report folder");

    const QString nested = dir.file("reports/2026/weekly");
    // Passing has a side effect: the check trims the path and creates the folder together with its
    // missing parents.
    EXPECT_FALSE(check_sales_reports(true, "  " + nested + "  "));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_FALSE(check_sales_reports(true, nested));  // an existing folder passes

    // A file in the way: the operating system's reason is shown after the sentence.
    const QString file = dir.write("taken", "x");
    // The first path is the file itself; the second would need a folder beneath that file. Neither
    // can become a directory.
    for (const QString& path : {file, file + "/sub"}) {
        const auto warning = check_sales_reports(true, path);
        ASSERT_TRUE(warning) << path.toStdString();
        EXPECT_EQ(warning->title, "Report folder unavailable");
        EXPECT_TRUE(warning->body.startsWith("Kestrova cannot use that folder.\n\n"));
        // The system's text differs between platforms, so the test asks only that something
        // follows the blank line.
        EXPECT_GT(warning->body.size(), QString("Kestrova cannot use that folder.\n\n").size());
    }
}

TEST(WizardRules, DerivedSettings) {
    PriceProfile price;
    price.sync_time = "06:30";
    // Switching the mode changes the enabled flag and leaves the chosen time alone.
    apply_price_mode(price, "one_daily_price");
    EXPECT_TRUE(price.enabled);
    EXPECT_EQ(price.sync_time, "06:30");
    apply_price_mode(price, "none");
    EXPECT_FALSE(price.enabled);

    struct CleanupCase {
        const char* action;
        const char* threshold;
        bool enabled;
    };
    // Cleanup is on when an action is chosen or a threshold is given. With action none, \" 3 \"
    // turns it on and is stored as 3, while three spaces trim to nothing and leave it off.
    for (const CleanupCase& c : {CleanupCase{"alert_only", "", true}, CleanupCase{"none", " 3 ", true},
                                 CleanupCase{"none", "   ", false}, CleanupCase{"remove", "", true}}) {
        CleanupProfile cleanup;
        // Starts as the opposite of the value expected below, so the check passes only if
        // apply_cleanup writes the flag.
        cleanup.background_summary_only = false;
        // Not among the values passed to apply_cleanup, so it must come through unchanged.
        cleanup.pos_item_limit = "50";
        apply_cleanup(cleanup, c.action, c.threshold);
        EXPECT_EQ(cleanup.enabled, c.enabled) << c.action << "/" << c.threshold;
        EXPECT_EQ(cleanup.low_inventory_threshold, QString(c.threshold).trimmed());
        EXPECT_TRUE(cleanup.background_summary_only);
        EXPECT_EQ(cleanup.pos_item_limit, "50");
    }

    ExistingStockProfile stock;
    stock.notes = "kept";
    // Turning intake off stores none in place of the chosen pos, but the source of truth is still
    // recorded and the notes survive. The second call, with intake on, stores the choice itself.
    apply_existing_stock(stock, false, "pos", "website", false, true, false);
    EXPECT_EQ(stock.intake_mode, "none");
    EXPECT_EQ(stock.source_of_truth, "website");
    EXPECT_EQ(stock.notes, "kept");
    apply_existing_stock(stock, true, "pos", "website", false, true, false);
    EXPECT_EQ(stock.intake_mode, "pos");

    SalesReportProfile report;
    report.prefer_pos_source = false;
    // Records an earlier period rather than a form answer; losing it when the form is applied
    // would fail the last check of this test.
    report.last_generated_period = "2026-01-05_to_2026-01-11";
    apply_sales_report(report, true, true, "  /srv/reports ", "friday", "friday");
    EXPECT_TRUE(report.prefer_pos_source);
    EXPECT_TRUE(report.file_output_enabled);
    EXPECT_TRUE(report.automatic_weekly_files);
    EXPECT_EQ(report.reports_directory, "/srv/reports");
    EXPECT_EQ(report.week_end, "friday");
    EXPECT_EQ(report.last_generated_period, "2026-01-05_to_2026-01-11");
}

TEST(WizardRules, ReviewLines) {
    AppProfile empty;
    // A theme id that is not recognised must read as Kestrova Classic on the last line.
    empty.appearance.theme = "no_such_theme";
    const QStringList lines = review_lines(empty);
    // Stops the test here on a wrong count, since the indexes below would otherwise read past the
    // end of the list.
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines[0], "Business: Not set");
    EXPECT_EQ(lines[1], "Setup style: Guided");
    EXPECT_EQ(lines.mid(2, 3), (QStringList{"Inventory source: Not set", "Inventory connection: Not set",
                                            "Inventory platform: Not set"}));
    EXPECT_EQ(lines[8], "Website inventory: Off");
    EXPECT_EQ(lines[9], "Website connection: Not set");
    EXPECT_EQ(lines[15], "POS platform: Not set");
    EXPECT_EQ(lines[18], "Weekly report files: Off (insights stay inside Kestrova)");
    EXPECT_EQ(lines[19], "Appearance: Kestrova Classic");

    AppProfile p;
    p.business.business_name = "Maple & Moss";
    p.business.guidance_mode = "quick";
    SourceProfile source;
    source.source_type = "api";
    source.access_method = "api";  // no platform entry: the unknown platform's label
    p.sources.push_back(source);
    DestinationProfile pos;
    pos.destination_type = "pos";
    pos.enabled = true;
    pos.connection_type = "api";
    // A destination keeps its platform id in the field mapping, under the key platform, and not in
    // a member of its own.
    pos.field_mapping.set("platform", "shopify");
    p.destinations.push_back(pos);
    p.existing_stock.enabled = true;
    p.existing_stock.intake_mode = "compare_pos_website";
    p.existing_stock.source_of_truth = "pos";
    p.price_profile.enabled = true;
    p.sales_report.file_output_enabled = true;
    p.sales_report.reports_directory = "/srv/reports";
    p.sales_report.week_start = "friday";
    p.sales_report.week_end = "thursday";
    p.appearance.theme = "dark_cyan";
    const QStringList full = review_lines(p);
    // Platforms, themes and days are shown by label, but source types, connections and intake
    // choices appear as their stored ids. Only a pos destination was added, so the website lines
    // keep their empty wording. With file output on, the folder replaces the Off text.
    EXPECT_EQ(full, (QStringList{"Business: Maple & Moss",
                                 "Setup style: Quick",
                                 "Inventory source: api",
                                 "Inventory connection: api",
                                 "Inventory platform: Unknown / Needs Guided Discovery",
                                 "Existing inventory intake: On",
                                 "Existing inventory source: compare_pos_website",
                                 "Existing inventory source of truth: pos",
                                 "Website inventory: Off",
                                 "Website connection: Not set",
                                 "Website platform: Not set",
                                 "Price Sync: On",
                                 "Cleanup: Off",
                                 "POS Push: On",
                                 "POS connection: api",
                                 "POS platform: Shopify",
                                 "Sales intelligence: On",
                                 "Reporting period: Friday through Thursday",
                                 "Weekly report files: /srv/reports",
                                 "Appearance: Dark Cyan"}));
}

}  // namespace

namespace {

// A stored day in any letter case reads the same on the review page and in Setup Check.
TEST(WizardRules, ReviewAndSetupCheckWriteStoredDaysAlike) {
    for (const auto& [stored_start, stored_end, shown] :
         std::vector<std::tuple<QString, QString, QString>>{{"FRIDAY", "thursday", "Friday through Thursday"},
                                                            {"monday", "SUNDAY", "Monday through Sunday"},
                                                            {"wEdNeSdAy", "Tuesday", "Wednesday through Tuesday"}}) {
        // Both stored days are normalised separately: wEdNeSdAy and Tuesday must give Wednesday
        // through Tuesday.
        AppProfile profile;
        profile.sales_report.enabled = true;
        profile.sales_report.week_start = stored_start;
        profile.sales_report.week_end = stored_end;
        EXPECT_TRUE(review_lines(profile).contains(QStringLiteral("Reporting period: ") + shown)) << shown.toStdString();
        // Without this flag the test would pass silently if evaluate_setup returned no entry for
        // the area, because the message check would never run.
        bool found = false;
        for (const SetupCheck& check : evaluate_setup(profile))
            if (check.area == QStringLiteral("Sales Intelligence")) {
                found = true;
                EXPECT_EQ(check.message, QStringLiteral("Sales history and reporting are enabled for %1.").arg(shown));
            }
        EXPECT_TRUE(found) << shown.toStdString();
    }
}

}  // namespace
