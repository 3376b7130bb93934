/*
 * Checks how one connector run becomes outcome records in an AppProfile. A local builder makes
 * runtime results with chosen completion and item statuses, and record_connector_result stores and
 * returns the records: first one for the whole run, then one for each item in order. The tests pin
 * how statuses turn into outcome status, error class, retry flag and context key. Two real runs
 * that stop before any request go through the same path, and the last test fills the memory up to
 * its limit.
 */
#include "core/connectors/connector_runtime.h"
#include "core/outcomes/connector_results.h"
#include "core/outcomes/outcome_memory.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Builds a push_inventory result and derives the failure counters from the items, so they cannot
// disagree with the list. One failed, retryable item gives failed_count 1 and retryable_count 1.
// The succeeded and blocked counts are not filled in.
ConnectorRuntimeResult result(const QString& completion, std::vector<ItemActionResult> items = {}) {
    ConnectorRuntimeResult r;
    r.action = ConnectorAction::push_inventory;
    r.connector_name = QStringLiteral("Main website");
    r.connection_type = QStringLiteral("api");
    r.summary = QStringLiteral("Main website completed push inventory.");
    r.completion_status = completion;
    r.item_results = std::move(items);
    // Reads r.item_results because items has just been moved from and can no longer be relied on.
    for (const auto& i : r.item_results) {
        if (i.status == item_status::failed) ++r.failed_count;
        if (i.status == item_status::image_failed) ++r.image_failed_count;
        if (i.retryable) ++r.retryable_count;
    }
    return r;
}

}  // namespace

TEST(ConnectorResultRecording, RunStatusByCompletion) {
    struct Case {
        const char* label;
        ConnectorRuntimeResult result;
        const char* status;
        const char* error_class;
        bool retryable;
    };
    // A partial success is recorded as failure once an item has failed or image_failed, otherwise
    // as blocked. Only partial runs carry their completion status as error class; a fully failed
    // run leaves it empty. The retry flag is set when an item is retryable.
    const Case cases[] = {
        {"full", result("full_success", {{"item_a", "succeeded", "ok", false}}), "success", "", false},
        {"planned", result("blocked"), "blocked", "", false},
        {"partial without failures",
         result("partial_success", {{"a", "succeeded", "", false}, {"b", "blocked", "", false}}), "blocked",
         "partial_success", false},
        {"partial with a failure", result("partial_success", {{"a", "succeeded", "", false}, {"b", "failed", "", true}}),
         "failure", "partial_success", true},
        {"partial with an image failure",
         result("partial_success", {{"a", "image_failed", "", false}, {"b", "succeeded", "", false}}), "failure",
         "partial_success", false},
        {"failed", result("failed", {{"a", "failed", "", true}}), "failure", "", true},
    };
    for (const Case& c : cases) {
        AppProfile profile;
        const auto records = record_connector_result(profile, c.result);
        // The extra one is the run's own record: two items give 3 records, and a planned run
        // without items gives 1.
        ASSERT_EQ(records.size(), c.result.item_results.size() + 1) << c.label;
        // Holds because each case starts with a fresh profile.
        ASSERT_EQ(profile.outcomes.size(), records.size()) << c.label;
        const OutcomeRecord& run = records.front();
        EXPECT_EQ(run.operation, "push_inventory") << c.label;
        EXPECT_EQ(run.context_key, "Main website") << c.label;
        EXPECT_EQ(run.evidence, "Main website completed push inventory.") << c.label;
        EXPECT_EQ(run.procedure, "api connector") << c.label;
        EXPECT_EQ(run.status, c.status) << c.label;
        EXPECT_EQ(run.error_class, c.error_class) << c.label;
        EXPECT_EQ(run.retryable, c.retryable) << c.label;
        EXPECT_EQ(profile.outcomes.front(), run) << c.label;
    }
}

TEST(ConnectorResultRecording, PartialSuccessWithTwoSucceededAndOneBlocked) {
    AppProfile profile;
    const auto records = record_connector_result(
        profile, result("partial_success", {{"item_a", "succeeded", "POST u returned 201.", false},
                                            {"item_b", "succeeded", "POST u returned 200.", false},
                                            {"item_c", "blocked", "POST u returned 404.", false}}));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].status, "blocked");
    EXPECT_EQ(records[0].error_class, "partial_success");
    // Records 1 and 2 belong to the two succeeded items, since index 0 is the run. Their operation
    // is the run's operation with _item added.
    for (int i : {1, 2}) {
        EXPECT_EQ(records[i].operation, "push_inventory_item");
        EXPECT_EQ(records[i].status, "success");
        EXPECT_EQ(records[i].error_class, "");
        EXPECT_EQ(records[i].procedure, "api connector");
    }
    EXPECT_EQ(records[1].context_key, "item_a");
    EXPECT_EQ(records[3].status, "blocked");
    // An item record names the item's own status as its error class, while the run record above
    // says partial_success.
    EXPECT_EQ(records[3].error_class, "blocked");
    EXPECT_EQ(records[3].evidence, "POST u returned 404.");
}

TEST(ConnectorResultRecording, ItemStatusesAndContextKeys) {
    AppProfile profile;
    const auto records = record_connector_result(
        profile, result("failed", {{"item_a", "failed", "  GET u raised NetworkError: refused  ", true},
                                   {"item_b", "image_failed", "The image file does not exist.", false},
                                   {"item_c", "skipped", "", false},
                                   {"", "blocked", "Missing: auth_type.", false}}));
    ASSERT_EQ(records.size(), 5u);
    // Both failed and image_failed are recorded as failure, so the error class is what keeps them
    // apart. A skipped item keeps skipped for both values.
    EXPECT_EQ(records[1].status, "failure");
    EXPECT_EQ(records[1].error_class, "failed");
    EXPECT_TRUE(records[1].retryable);
    EXPECT_EQ(records[1].evidence, "GET u raised NetworkError: refused");  // trimmed by the memory
    EXPECT_EQ(records[2].status, "failure");
    EXPECT_EQ(records[2].error_class, "image_failed");
    EXPECT_EQ(records[3].status, "skipped");
    EXPECT_EQ(records[3].error_class, "skipped");
    EXPECT_EQ(records[4].context_key, "Main website");  // no item id: the connector's name
    EXPECT_EQ(records[4].error_class, "blocked");
}

TEST(ConnectorResultRecording, RealRuns) {
    DestinationProfile d;
    d.name = QStringLiteral("Till");
    d.connection_type = QStringLiteral("api");
    AppProfile profile;

    // Stopped by missing facts: a blocked run and one item record under the connector's name.
    const auto blocked = record_connector_result(profile, run_connector_action(d, ConnectorAction::update_price));
    // No base URL or endpoint is set, so the run stops early, yet it still yields one item result
    // with no id; that makes 1 + 1 records.
    ASSERT_EQ(blocked.size(), 2u);
    EXPECT_EQ(blocked[0].status, "blocked");
    EXPECT_EQ(blocked[0].operation, "update_price");
    EXPECT_EQ(blocked[1].operation, "update_price_item");
    EXPECT_EQ(blocked[1].context_key, "Till");
    EXPECT_EQ(blocked[1].error_class, "blocked");

    // A planned dry run: one blocked run record and nothing else.
    d.connection_type = QStringLiteral("manual");
    const auto planned = record_connector_result(profile, run_safe_connector_test(d));
    ASSERT_EQ(planned.size(), 1u);
    EXPECT_EQ(planned[0].status, "blocked");
    EXPECT_EQ(planned[0].procedure, "manual connector");
    // Both runs share this profile, so the total is 2 + 1 = 3.
    EXPECT_EQ(profile.outcomes.size(), 3u);
}

TEST(ConnectorResultRecording, MemoryStaysWithinItsCap) {
    AppProfile profile;
    // The 30 items are identical, so repeated records have to be kept separately for the memory to
    // fill up.
    std::vector<ItemActionResult> items(30, ItemActionResult{"item", "succeeded", "ok", false});
    const ConnectorRuntimeResult r = result("full_success", items);
    // Each run adds 1 + 30 records, so 70 runs offer 70 x 31 = 2170. The check below is met only
    // if that reaches the cap and the surplus is dropped.
    for (int i = 0; i < 70; ++i) record_connector_result(profile, r);
    EXPECT_EQ(profile.outcomes.size(), std::size_t(MAX_OUTCOMES));
}
