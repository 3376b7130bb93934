/*
 * Checks the dry-run jobs that report what an inventory push, price sync, clean-up or connector
 * safe test would do, without changing an outside system. Tests build an AppProfile in memory,
 * hand it to a run function and compare the returned flag, summary and detail lines; the recording
 * test feeds hand-made results to record_preview_outcome instead. The profile is also an output:
 * runs can append to p.outcomes and update p.existing_stock, so it is inspected after the run, and
 * a second run adds to what the first left. Expected readiness wording comes from
 * function_readiness and get_platform, so those texts are not fixed here.
 */
#include "core/connectors/connectors.h"
#include "core/connectors/platform_catalog.h"
#include "core/connectors/preview_jobs.h"
#include "previews_support.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::destination;
using kestrova::test::item;
using kestrova::test::numbered_items;
using kestrova::test::planned_api_destination;
using kestrova::test::source;

namespace {

// Matches one whole line exactly and returns it with everything after it, so a test can check the
// end of a report without fixing how many lines come before. A line that is not found gives an
// empty list.
QStringList lines_from(const QStringList& details, const QString& first) {
    const qsizetype i = details.indexOf(first);
    return i < 0 ? QStringList{} : details.mid(i);
}

// Flattens the records to "operation:status" in recording order, for example
// "push_inventory:blocked". Comparing the whole list checks the count, the order and the absence
// of extra records in one assertion.
QStringList operations(const AppProfile& p) {
    QStringList out;
    for (const OutcomeRecord& o : p.outcomes) out.append(o.operation + ":" + o.status);
    return out;
}

}  // namespace

// An enabled destination with all its facts is not enough for success: with zero eligible items
// the job returns false, yet it still writes the full report and still plans the run for the
// destination.
TEST(InventoryPushPreview, EmptyInventoryPlansWithoutItems) {
    AppProfile p;
    p.destinations = {planned_api_destination("website", "Main Site")};
    const PreviewJobResult r = run_inventory_push_preview(p);

    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.title, "Inventory Push Preview");
    EXPECT_EQ(r.summary, "Preview complete. No outside system was changed.");
    const DestinationProfile& d = p.destinations[0];
    // Health and message are read from the same destination the job used, so the test fixes how
    // the line is assembled and not the readiness wording itself.
    const ConnectorCheckResult check = function_readiness(d, Capability::push_inventory);
    EXPECT_EQ(r.details, (QStringList{
                             "Existing stock memory: 0 item(s) remembered before push preview.",
                             "0 item(s) are eligible for inventory push.",
                             "0 item(s) need review before they can be pushed.",
                             "1 destination(s) are enabled.",
                             "Main Site: " + get_platform("custom_rest_api").label + " via api - " + check.health + ". " +
                                 check.message,
                             "Runtime path: Main Site can attempt push inventory. Live write is blocked until the user runs a confirmed live test.",
                         }));
    // The planned run is recorded: one aggregate record, no item records.
    EXPECT_EQ(operations(p), QStringList{"push_inventory:blocked"});
}

// Fourteen items leave 12 eligible: index 12 needs review and index 13 is sold, so 0 to 11 remain.
// Only ten of those are listed, although the count line still says 12.
TEST(InventoryPushPreview, ListsTheFirstTenEligibleItems) {
    AppProfile p;
    p.inventory = numbered_items(14);
    // A blank key or name does not make an item ineligible. A key of only spaces counts as
    // missing, and both values are replaced by placeholders in the listing.
    p.inventory[0].identity_key = "  ";
    p.inventory[0].product_name = "";
    p.inventory[12].needs_review = true;
    p.inventory[13].sold_or_removed = true;
    // The disabled destination must leave no trace: it is not counted in the "1 destination(s)"
    // line and its name appears nowhere in the report.
    p.destinations = {planned_api_destination("pos", "Till"), destination("website", "Off Site", "api", false)};

    const PreviewJobResult r = run_inventory_push_preview(p);
    EXPECT_TRUE(r.success);
    // Index 0 holds the stock memory line, so the three counts start at index 1.
    EXPECT_EQ(r.details.mid(1, 3), (QStringList{"12 item(s) are eligible for inventory push.",
                                                "1 item(s) need review before they can be pushed.",
                                                "1 destination(s) are enabled."}));
    // Skips the heading and takes eleven lines: ten item rows at 0 to 9, then whatever follows the
    // list at 10.
    const QStringList listed = lines_from(r.details, "First eligible items:").mid(1, 11);
    EXPECT_EQ(listed.first(), "- [missing barcode/SKU] | [no name]");
    EXPECT_EQ(listed[9], "- SKU-09 | Item 9");
    EXPECT_TRUE(listed[10].startsWith("Till: "));  // the 11th eligible item is not listed
    EXPECT_FALSE(r.details.join('\n').contains("Off Site"));
    // The first eligible item was handed to the run: its planned write is recorded once.
    EXPECT_EQ(operations(p), QStringList{"push_inventory:blocked"});
}

// The opposite gap to an empty inventory: there are items but nowhere to send them. The job
// returns false and, as no destination is run, records no outcome.
TEST(InventoryPushPreview, NoEnabledDestination) {
    AppProfile p;
    p.inventory = numbered_items(2);
    p.destinations = {destination("pos", "Till", "api", false)};
    const PreviewJobResult r = run_inventory_push_preview(p);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.details.last(), "No POS or website destination is enabled yet.");
    EXPECT_TRUE(p.outcomes.empty());
}

// The intake may update existing_stock, but the inventory it reads must stay as it was, however
// often a preview is run.
TEST(InventoryPushPreview, StoredInventoryIsNeverChangedByTheIntake) {
    AppProfile p;
    p.inventory = numbered_items(23);
    p.existing_stock.enabled = true;
    p.existing_stock.intake_mode = "multi_source";
    p.existing_stock.source_of_truth = "review_conflicts";
    p.destinations = {planned_api_destination("website", "Main Site")};
    // A copy by value taken before the first run, so the later comparison covers every field that
    // InventoryItem equality looks at, and not just the item count.
    const std::vector<InventoryItem> stored = p.inventory;

    // Repeating the run matters: an intake that appended what it remembered to the stored list
    // would still report 23 the first time and a larger number afterwards.
    for (int run = 0; run < 3; ++run) {
        const PreviewJobResult r = run_inventory_push_preview(p);
        EXPECT_EQ(r.details[0], "Existing stock memory: 23 item(s) remembered before push preview.");
        EXPECT_EQ(r.details[1], "23 item(s) are eligible for inventory push.");
    }
    EXPECT_EQ(p.inventory, stored);
    // The mode multi_source is spelled out as "pos, website, file" in the stored result. Only the
    // start is compared, so the text after the semicolon can vary.
    EXPECT_TRUE(p.existing_stock.last_result.startsWith("Remembered 23 existing item(s) from pos, website, file;"));
}

// The intake comes before the check of the enabled flag. The report has just the advice line and
// no stock memory line, so the filled imported_at is the only sign that the intake ran.
TEST(PriceSyncPreview, TurnedOffStillRunsTheIntake) {
    AppProfile p;
    p.inventory = numbered_items(3);
    p.existing_stock.enabled = true;
    p.existing_stock.intake_mode = "file";
    const PreviewJobResult r = run_price_sync_preview(p);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.title, "Price Sync Preview");
    EXPECT_EQ(r.summary, "Price Sync is turned off in this profile.");
    EXPECT_EQ(r.details, QStringList{"Enable Price Sync in setup or settings."});
    EXPECT_FALSE(p.existing_stock.imported_at.isEmpty());
}

// Runs the job twice on one profile, first with its only destination excluded by apply_to_pos and
// then included, to show that the flag alone decides whether an enabled POS is a target.
TEST(PriceSyncPreview, TargetsFollowApplyFlags) {
    AppProfile p;
    // Prices of a single space and of an empty string both count as no price, which gives 1 item
    // with a price and 2 without.
    p.inventory = {item("A", "Lamp", "5"), item("B", "Vase", " "), item("C", "Cup", "")};
    p.price_profile.enabled = true;
    p.price_profile.mode = "one_daily_price";
    p.price_profile.sync_time = "06:30";
    p.price_profile.daily_prices = {{"monday", "5"}, {"friday", "6"}};
    p.price_profile.apply_to_pos = false;
    p.destinations = {planned_api_destination("pos", "Till")};

    PreviewJobResult r = run_price_sync_preview(p);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.summary, "Preview complete. No prices were changed.");
    // With no selected target the job still succeeds and ends with a line saying so, unlike the
    // inventory push, which returns false when it has no destination.
    EXPECT_EQ(r.details, (QStringList{"Existing stock memory: 3 item(s) remembered before price sync preview.",
                                      "Price mode: one_daily_price.", "Sync time: 06:30.",
                                      "1 item(s) already have a price.", "2 item(s) do not have a price.",
                                      "Daily prices configured for 2 day(s).",
                                      "No enabled POS or website destination is selected for Price Sync."}));
    // Checked before the second run, because outcomes build up on the profile. An empty list here
    // proves that the single record found at the end came from the second run.
    EXPECT_TRUE(p.outcomes.empty());

    p.price_profile.apply_to_pos = true;
    p.price_profile.mode = "multiple_prices";
    p.price_profile.item_price_rules = {TextMap{{"identity", "A"}}};
    r = run_price_sync_preview(p);
    // The mode chooses what index 5 says: one_daily_price counts the configured days,
    // multiple_prices counts the item rules. The two daily prices are still in the profile but are
    // no longer mentioned.
    EXPECT_EQ(r.details[5], "Item-specific price rules configured: 1.");
    const ConnectorCheckResult check = function_readiness(p.destinations[0], Capability::update_price);
    // The destination lines replace the "no destination selected" line at index 6: readiness
    // first, then the runtime path at index 7.
    EXPECT_EQ(r.details[6], "Till: " + get_platform("custom_rest_api").label + " price sync - " + check.health + ". " +
                                check.message);
    EXPECT_TRUE(r.details[7].startsWith("Runtime path: Till can attempt update price. "));
    EXPECT_EQ(operations(p), QStringList{"update_price:blocked"});
}

// A default profile has clean-up off, so the job returns false with a single advice line.
TEST(CleanupPreview, TurnedOff) {
    AppProfile p;
    const PreviewJobResult r = run_cleanup_preview(p);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.summary, "Clean-up is turned off in this profile.");
    EXPECT_EQ(r.details, QStringList{"Enable clean-up or stock alerts in setup or settings."});
}

// The missing-destination line appears only for actions that would have to change an outside
// system. With alert_only or none there is nothing to send, so no line is expected. The job
// succeeds either way.
TEST(CleanupPreview, NoTargetLineDependsOnTheAction) {
    const std::pair<const char*, bool> cases[] = {
        {"alert_only", false}, {"none", false}, {"remove", true}, {"update_quantity", true}, {"website_only", true}};
    // Each action gets a fresh profile, so no intake state or outcome carries over. The action is
    // streamed into the assertions because the loop would otherwise hide which case failed.
    for (const auto& [action, expect_line] : cases) {
        AppProfile p;
        p.cleanup_profile.enabled = true;
        p.cleanup_profile.sold_item_action = action;
        const PreviewJobResult r = run_cleanup_preview(p);
        EXPECT_TRUE(r.success) << action;
        EXPECT_EQ(r.summary, "Preview complete. No inventory was removed.");
        EXPECT_EQ(r.details.contains("No enabled POS or website destination can receive cleanup changes yet."),
                  expect_line)
            << action;
    }
}

// Background mode is on by default, so the first run replaces the rows of sold items with one
// notice. The second run turns it off and must show the row itself.
TEST(CleanupPreview, BackgroundModeHidesTheRows) {
    AppProfile p;
    p.inventory = numbered_items(3);
    p.inventory[1].sold_or_removed = true;
    p.cleanup_profile.enabled = true;
    p.cleanup_profile.sold_item_action = "alert_only";
    // The threshold is free text: " 3 " is shown trimmed as 3, and in the second run a value of
    // only spaces is shown as "not set".
    p.cleanup_profile.low_inventory_threshold = " 3 ";
    p.cleanup_profile.email_alerts = true;
    p.cleanup_profile.dashboard_alerts = false;

    PreviewJobResult r = run_cleanup_preview(p);
    EXPECT_EQ(r.details, (QStringList{
                             "Existing stock memory: 3 item(s) remembered before cleanup preview.",
                             "Run mode: background with final summary only.",
                             "Clean-up action: alert_only.",
                             "1 item(s) are already marked sold/removed locally.",
                             "Low inventory threshold: 3.",
                             "Email alerts: on.",
                             "Dashboard alerts: off.",
                             "Individual cleanup rows are hidden from the visible dashboard to keep large inventories "
                             "responsive.",
                         }));

    p.cleanup_profile.background_summary_only = false;
    p.cleanup_profile.low_inventory_threshold = "  ";
    r = run_cleanup_preview(p);
    EXPECT_EQ(r.details[1], "Run mode: detailed cleanup reporting.");
    EXPECT_EQ(r.details[4], "Low inventory threshold: not set.");
    // The first seven lines keep their places in both modes, so the comparison starts at index 7,
    // where the hidden-rows notice stood before. Nothing follows the row, because alert_only needs
    // no destination.
    EXPECT_EQ(r.details.mid(7), (QStringList{"Marked sold/removed items:", "- SKU-01 | Item 1"}));
}

// A dashboard destination with only its platform set lacks five facts. The runtime line names all
// of them, while the "Fix:" lines stop after the third.
TEST(CleanupPreview, FiveStepRecoveryPlanGivesThreeFixLines) {
    AppProfile p;
    p.inventory = numbered_items(2);
    p.inventory[0].sold_or_removed = true;
    p.cleanup_profile.enabled = true;
    p.cleanup_profile.sold_item_action = "remove";
    p.destinations = {destination("website", "Shop Admin", "dashboard", true, {{"platform", "wix_cms"}}),
                      destination("pos", "Old Till", "dashboard", false)};

    const PreviewJobResult r = run_cleanup_preview(p);
    const ConnectorCheckResult check = function_readiness(p.destinations[0], Capability::remove_sold);
    // Searching for the complete readiness line pins its text as well as its position. If it is
    // absent the tail is empty, and value(0) then yields an empty string, so the comparison fails
    // without reading out of range.
    const QStringList tail = lines_from(r.details, "Shop Admin: " + get_platform("wix_cms").label + " cleanup - " +
                                                       check.health + ". " + check.message);
    // login_url, product_page_hint and three selectors are missing: five recovery steps, three shown.
    EXPECT_EQ(tail, (QStringList{tail.value(0),
                                 "Runtime path: Shop Admin cannot run remove sold yet. Missing: login_url, "
                                 "product_page_hint, search_selector, delete_button_selector, confirm_button_selector.",
                                 "  Fix: Add login_url in guided setup.", "  Fix: Add product_page_hint in guided setup.",
                                 "  Fix: Add search_selector in guided setup."}));
    // A run stopped by missing facts adds one item record for its single item result.
    EXPECT_EQ(operations(p), (QStringList{"remove_sold:blocked", "remove_sold_item:blocked"}));
}

// The remove action is checked against Capability::remove_sold, while update_quantity is checked
// against update_quantity_status. The run happens even though no item is marked sold.
TEST(CleanupPreview, OtherActionsPlanQuantityStatus) {
    AppProfile p;
    p.cleanup_profile.enabled = true;
    p.cleanup_profile.sold_item_action = "update_quantity";
    p.destinations = {planned_api_destination("pos", "Till")};
    const PreviewJobResult r = run_cleanup_preview(p);
    const ConnectorCheckResult check = function_readiness(p.destinations[0], Capability::update_quantity_status);
    EXPECT_TRUE(r.details.contains("Till: " + get_platform("custom_rest_api").label + " cleanup - " + check.health +
                                   ". " + check.message));
    EXPECT_EQ(operations(p), QStringList{"update_quantity_status:blocked"});
}

// With neither sources nor destinations there is nothing to test, so the job returns false and
// points to setup.
TEST(ConnectorSafeTestPreview, NoConnectors) {
    AppProfile p;
    const PreviewJobResult r = run_connector_safe_test_preview(p);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.title, "Connector Safe Test");
    EXPECT_EQ(r.summary, "No connectors are configured.");
    EXPECT_EQ(r.details, QStringList{"Open setup and add an inventory source, POS, or website."});
}

// Unlike the other previews, the safe test ignores the enabled flag: the disabled Till is tested
// too. Sources come before destinations, and one blocked connector does not make the whole job
// fail.
TEST(ConnectorSafeTestPreview, EveryConnectorEnabledOrNotIsTestedAndRecorded) {
    AppProfile p;
    // The empty name is deliberate input: the report falls back to "Inventory Source" for it.
    p.sources = {source("", "manual", "manual")};
    p.destinations = {destination("pos", "Till", "api", false), planned_api_destination("website", "Main Site")};
    const PreviewJobResult r = run_connector_safe_test_preview(p);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.summary, "Safe connector test preview complete. No outside system was changed.");
    EXPECT_EQ(r.details, (QStringList{
                             "[PASS] Inventory Source: Inventory Source can attempt safe test.",
                             "  - Safe test completed without changing an outside system.",
                             "  - 1 request/step(s) planned.",
                             "[BLOCKED] Till: Till cannot run safe test yet.",
                             "  - Missing: api_base_url, auth_type, endpoint for safe test.",
                             "  Fix: Add api_base_url in guided setup.",
                             "  Fix: Add auth_type in guided setup.",
                             "  Fix: Add endpoint for safe test in guided setup.",
                             "[PASS] Main Site: Main Site can attempt safe test.",
                             "  - Safe test completed without changing an outside system.",
                             "  - 1 request/step(s) planned.",
                         }));
    // Four records for three connectors: the source and Main Site add one each, and Till, stopped
    // by missing facts, adds an item record as well. A connector shown as [PASS] is still recorded
    // as blocked, because its run was only planned.
    EXPECT_EQ(operations(p), (QStringList{"safe_test:blocked", "safe_test:blocked", "safe_test_item:blocked",
                                          "safe_test:blocked"}));
}

// The operation is the title in lower case with spaces turned into underscores; other characters
// stay, so "Clean-up Preview" becomes "clean-up_preview". The success flag selects the status
// "success" or "blocked".
TEST(PreviewRecording, OperationStatusAndEvidence) {
    struct Case {
        PreviewJobResult result;
        const char* operation;
        const char* status;
        const char* evidence;
    };
    const Case cases[] = {
        {{true, "Inventory Push Preview", "Preview complete.", {"a", "b"}}, "inventory_push_preview", "success",
         "Preview complete. a\nb"},
        {{false, "Price Sync Preview", "Price Sync is turned off in this profile.", {}}, "price_sync_preview", "blocked",
         "Price Sync is turned off in this profile."},
        {{true, "Clean-up Preview", "Done.", {"x"}}, "clean-up_preview", "success", "Done. x"},
        {{false, "Connector Safe Test", "None.", {"y"}}, "connector_safe_test", "blocked", "None. y"},
    };
    for (const Case& c : cases) {
        AppProfile p;
        const OutcomeRecord o = record_preview_outcome(p, c.result);
        // Exactly one record is added per call. ASSERT ends the test at the first case that breaks
        // this.
        ASSERT_EQ(p.outcomes.size(), 1u);
        EXPECT_EQ(o.operation, c.operation);
        EXPECT_EQ(o.status, c.status);
        // Evidence is the summary, a space and the details joined by newlines. With no details the
        // space is dropped too, as in the second case.
        EXPECT_EQ(o.evidence, c.evidence);
        EXPECT_EQ(o.procedure, "safe preview");
        EXPECT_EQ(o.context_key, "");
    }
    EXPECT_EQ(preview_message_body({true, "T", "Sum.", {"one", "two"}}), "Sum.\n\none\ntwo");
    // The message body keeps its blank-line separator even when there are no details, which
    // differs from the evidence text above.
    EXPECT_EQ(preview_message_body({false, "T", "Sum.", {}}), "Sum.\n\n");
}

// Price sync and clean-up succeed with an empty inventory, where the inventory push returns false.
// Both jobs share one profile, so their records add up.
TEST(PreviewJobs, EmptyInventoryWithOneEnabledDestination) {
    AppProfile p;
    p.price_profile.enabled = true;
    p.cleanup_profile.enabled = true;
    p.cleanup_profile.sold_item_action = "remove";
    p.destinations = {planned_api_destination("website", "Main Site")};

    const PreviewJobResult price = run_price_sync_preview(p);
    EXPECT_TRUE(price.success);
    EXPECT_EQ(price.details.mid(3, 2), (QStringList{"0 item(s) already have a price.", "0 item(s) do not have a price."}));
    EXPECT_EQ(price.details.size(), 7);  // no mode line for mode "none"; readiness and runtime lines
    EXPECT_EQ(price.details.last(),
              "Runtime path: Main Site can attempt update price. Live write is blocked until the user runs a confirmed "
              "live test.");

    const PreviewJobResult cleanup = run_cleanup_preview(p);
    EXPECT_TRUE(cleanup.success);
    EXPECT_EQ(cleanup.details[3], "0 item(s) are already marked sold/removed locally.");
    EXPECT_FALSE(cleanup.details.contains("Marked sold/removed items:"));
    // Seven fixed lines plus readiness and runtime path. With no sold items, neither the
    // hidden-rows notice nor the sold heading is added; either one would make the total ten.
    EXPECT_EQ(cleanup.details.size(), 7 + 2);
    EXPECT_TRUE(cleanup.details.last().startsWith("Runtime path: Main Site can attempt remove sold. "));

    // One record per job, in the order the jobs were run.
    EXPECT_EQ(operations(p), (QStringList{"update_price:blocked", "remove_sold:blocked"}));
}
