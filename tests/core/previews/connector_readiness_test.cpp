#include "core/connectors/connector_readiness.h"
#include "core/connectors/connectors.h"
#include "core/connectors/guided_connector.h"
#include "core/connectors/platform_catalog.h"
#include "previews_support.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::destination;
using kestrova::test::source;

namespace {

const QStringList ALL_IDS_SORTED = {"push_inventory", "read_inventory",         "remove_sold", "safe_test",
                                    "update_price",   "update_quantity_status", "upload_image"};

DestinationProfile api_site(TextMap extra) {
    TextMap details = {{"platform", "custom_rest_api"},
                       {"api_base_url", "https://shop.example.test/api"},
                       {"auth_type", "bearer"}};
    for (const auto& [k, v] : extra) details.set(k, v);
    return destination("website", "Main Site", "api", true, details);
}

int count_context(const AppProfile& p, const QString& context) {
    int n = 0;
    for (const OutcomeRecord& o : p.outcomes) n += o.context_key == context;
    return n;
}

}  // namespace

TEST(ConnectorReadiness, ManualSourceIsSafeTestReadyOnly) {
    const SourceProfile s = source("Counter Book", "manual", "manual");
    const ConnectorReadinessReport r = evaluate_connector_readiness(s);
    EXPECT_EQ(r.connector_name, "Counter Book");
    EXPECT_EQ(r.connection_type, "manual");
    EXPECT_EQ(r.status, readiness_status::safe_test_ready);
    EXPECT_EQ(r.summary, "Counter Book can be tested safely, but live automation still needs confirmation.");
    EXPECT_EQ(r.safe_actions, ALL_IDS_SORTED);
    EXPECT_TRUE(r.blocked_actions.isEmpty());
    EXPECT_TRUE(r.live_ready_actions.isEmpty());
    EXPECT_TRUE(r.missing_facts.isEmpty());
    ASSERT_EQ(r.actions.size(), 7u);
    for (std::size_t i = 0; i < r.actions.size(); ++i) {
        EXPECT_EQ(r.actions[i].action, ALL_CONNECTOR_ACTIONS[i]);
        EXPECT_TRUE(r.actions[i].ready_for_safe_test);
        EXPECT_FALSE(r.actions[i].ready_for_live);
    }
    // Next steps of all actions, without repeats, in order.
    EXPECT_EQ(r.next_steps, (QStringList{"Run the safe test and review the returned sample data.", "Run a safe test first.",
                                         "Use a test item, then confirm the item changed in the outside system."}));
}

TEST(ConnectorReadiness, ApiWithoutEndpointsNeedsTeaching) {
    const ConnectorReadinessReport r = evaluate_connector_readiness(api_site({}));
    EXPECT_EQ(r.status, readiness_status::needs_teaching);
    EXPECT_EQ(r.summary,
              "Main Site is partially described, but Kestrova still needs endpoint for safe test, endpoint for read "
              "inventory, endpoint for push inventory, endpoint for update price before live automation is safe.");
    EXPECT_EQ(r.missing_facts,
              (QStringList{"endpoint for safe test", "endpoint for read inventory", "endpoint for push inventory",
                           "endpoint for update price", "endpoint for remove sold", "endpoint for update quantity status",
                           "endpoint for upload image"}));
    EXPECT_EQ(r.blocked_actions, ALL_IDS_SORTED);
    EXPECT_TRUE(r.safe_actions.isEmpty());
    EXPECT_EQ(r.actions[2].missing, QStringList{"endpoint for push inventory"});
    EXPECT_EQ(r.actions[2].next_steps, QStringList{"Add endpoint for push inventory in guided setup."});
}

TEST(ConnectorReadiness, MissingFactsOutrankLiveReadyActions) {
    const ConnectorReadinessReport api = evaluate_connector_readiness(api_site({{"inventory_endpoint", "/items"}}));
    EXPECT_EQ(api.status, readiness_status::needs_teaching);
    EXPECT_EQ(api.live_ready_actions, (QStringList{"push_inventory", "read_inventory", "safe_test"}));
    EXPECT_EQ(api.safe_actions, api.live_ready_actions);
    EXPECT_EQ(api.missing_facts.size(), 4);

    const DestinationProfile dash = destination(
        "pos", "Back Office", "dashboard", true,
        {{"login_url", "https://pos.example.test/login"}, {"product_page_hint", "Products > All"}});
    const ConnectorReadinessReport d = evaluate_connector_readiness(dash);
    EXPECT_EQ(d.status, readiness_status::needs_teaching);
    EXPECT_EQ(d.live_ready_actions, (QStringList{"read_inventory", "safe_test"}));
    EXPECT_TRUE(d.missing_facts.contains("create_button_selector"));
    EXPECT_TRUE(d.missing_facts.contains("confirm_button_selector"));
}

TEST(ConnectorReadiness, EmailConnectorBlockedUntilBothFactsAreFilled) {
    DestinationProfile mail = destination("pos", "Receipts", "email", true, {{"platform", "unknown"}});
    const ConnectorReadinessReport before = evaluate_connector_readiness(mail);
    EXPECT_EQ(before.status, readiness_status::needs_teaching);
    EXPECT_EQ(before.missing_facts, (QStringList{"sender_or_mailbox", "receipt_pattern"}));
    EXPECT_EQ(before.blocked_actions, ALL_IDS_SORTED);
    EXPECT_TRUE(before.live_ready_actions.isEmpty());

    mail.field_mapping.set("sender_or_mailbox", "orders@supplier.example.test");
    mail.field_mapping.set("receipt_pattern", "Invoice #");
    const ConnectorReadinessReport after = evaluate_connector_readiness(mail);
    EXPECT_EQ(after.status, readiness_status::live_ready);
    EXPECT_EQ(after.summary, "Receipts has enough connector facts for live actions after a safe test.");
    EXPECT_EQ(after.live_ready_actions, ALL_IDS_SORTED);
}

TEST(ConnectorReadiness, NoActionsGivesBlockedWithTheDefaultNextStep) {
    const ConnectorReadinessReport r = evaluate_connector_readiness(source("Counter Book", "manual", "manual"), {});
    EXPECT_EQ(r.status, readiness_status::blocked);
    EXPECT_EQ(r.summary, "Counter Book is not ready. The connector needs more setup information.");
    EXPECT_EQ(r.next_steps,
              QStringList{"Run Test Connector, review the returned sample data, then verify a test item before live sync."});
}

TEST(ConnectorReadiness, EvaluationChangesNothing) {
    AppProfile p;
    p.destinations = {api_site({})};
    const AppProfile before = p;
    evaluate_connector_readiness(p.destinations.front());
    EXPECT_EQ(p, before);
}

TEST(ConnectorReadiness, MissingFactsReadBackFromRunTexts) {
    ConnectorRuntimeResult run;
    run.details = {"Dry run only.", "Missing: api_base_url,  auth_type ,, endpoint for safe test...", "Missing:"};
    run.recovery_plan = {"Add auth_type in guided setup.", "Add  login_url  in guided setup, then retry.",
                         "Add nothing here", "Check the endpoint."};
    EXPECT_EQ(missing_facts_of(run), (QStringList{"api_base_url", "auth_type", "endpoint for safe test", "login_url"}));
}

TEST(ConnectorReadiness, LiveContractByConnectionType) {
    struct Case {
        const char* type;
        TextMap details;
        bool read;   // read_inventory
        bool write;  // push_inventory
    };
    const Case cases[] = {
        {"api", {{"api_base_url", "https://a.test"}, {"read_endpoint", "/r"}}, true, true},
        {"cms", {{"api_base_url", " https://a.test "}, {"my_endpoint_x", "/x"}}, true, true},
        {"api", {{"api_base_url", "https://a.test"}, {"read_endpoint", "   "}}, false, false},
        {"api", {{"api_base_url", " "}, {"read_endpoint", "/r"}}, false, false},
        {"dashboard", {{"login_url", "u"}, {"product_page_hint", "p"}}, true, true},
        {"dashboard", {{"login_url", "u"}, {"product_page_hint", " "}}, false, false},
        {"email", {{"platform", ""}}, true, true},
        {"direct", {}, false, false},
        {"manual", {{"a", "b"}}, false, false},
        {"custom", {{"sample_or_notes", "x"}}, false, false},
        {"file_import", {{"template_or_sample_file", "x"}}, false, false},
        {"unknown", {{"a", "b"}}, false, false},
    };
    for (const Case& c : cases) {
        const DestinationProfile d = destination("website", "W", QString::fromLatin1(c.type), true, c.details);
        EXPECT_EQ(has_live_contract(d, ConnectorAction::read_inventory), c.read) << c.type;
        EXPECT_EQ(has_live_contract(d, ConnectorAction::push_inventory), c.write) << c.type;
    }
}

TEST(ConnectorCheckReport, ListsEveryConnectorAndRecordsEachSafeTest) {
    AppProfile p;
    p.sources = {source("Shop CSV", "csv_file", "file_import", {{"platform", "csv_file_exchange"}})};
    p.destinations = {
        destination("pos", "", "api", false),
        destination("website", "Main Site", "dashboard", true, {{"platform", "wix_cms"}}),
        destination("website", "Main Site", "cms", false),
    };
    const std::vector<ConnectorCheckResult> results = connector_summary(p.sources, p.destinations);
    ASSERT_EQ(results.size(), 4u);

    const QString text = connector_check_report(p);
    QStringList blocks = text.split("\n\n");
    ASSERT_EQ(blocks.size(), 5);
    EXPECT_EQ(blocks.last(), "");
    EXPECT_TRUE(text.endsWith("\n\n"));

    // A passed file source: knowledge and its safe test, no guided steps.
    const SourceProfile& csv = p.sources[0];
    QStringList expected = {"[PASSED] inventory_source: Shop CSV", results[0].message, "Next: " + results[0].next_step,
                            "Platform knowledge:"};
    for (const QString& line : capability_report(csv)) expected.append("  - " + line);
    expected += {"Runtime safe test:", "  - Shop CSV cannot run safe test yet.", "  - Missing: template_or_sample_file.",
                 "  - Fix: Add template_or_sample_file in guided setup."};
    EXPECT_EQ(blocks[0].split('\n'), expected);

    // An unnamed destination is listed under its type and matches no profile.
    ASSERT_EQ(results[1].name, "pos");
    expected = {"[" + results[1].health.toUpper() + "] pos: pos", results[1].message, "Next: " + results[1].next_step};
    if (results[1].health == connection_health::not_ready || results[1].health == connection_health::ready_for_test) {
        expected.append("Guided steps:");
        for (const QString& step : guided_steps_for("dashboard")) expected.append("  - " + step);
    }
    EXPECT_EQ(blocks[1].split('\n'), expected);

    // Two connectors of one name: both show the first one's knowledge and safe test; the
    // guided steps follow the last match.
    QStringList cms_steps;
    for (const QString& step : guided_steps_for("cms")) cms_steps.append("  - " + step);
    for (int b : {2, 3}) {
        const QStringList lines = blocks[b].split('\n');
        const qsizetype k = lines.indexOf("Platform knowledge:");
        ASSERT_GE(k, 0) << b;
        EXPECT_EQ(lines.mid(k + 1, 5).join('\n'), "  - " + capability_report(p.destinations[1]).join("\n  - ")) << b;
        EXPECT_EQ(lines.at(k + 6), "Runtime safe test:");
        EXPECT_EQ(lines.at(k + 7), "  - Main Site cannot run safe test yet.");
        const qsizetype g = lines.indexOf("Guided steps:");
        if (g >= 0) {
            EXPECT_EQ(lines.mid(g + 1), cms_steps) << b;
        }
    }

    // One safe test for the CSV source, two for "Main Site" (the first of that name), none for the unnamed POS.
    EXPECT_EQ(count_context(p, "Shop CSV"), 2);   // run + its blocked item
    EXPECT_EQ(count_context(p, "Main Site"), 4);
    EXPECT_EQ(count_context(p, "pos"), 0);
    for (const OutcomeRecord& o : p.outcomes) EXPECT_TRUE(o.operation.startsWith("safe_test")) << o.operation.toStdString();
    for (const OutcomeRecord& o : p.outcomes) EXPECT_NE(o.procedure, "cms connector");
}

TEST(ConnectorCheckReport, EmptyProfileGivesEmptyText) {
    AppProfile p;
    EXPECT_EQ(connector_check_report(p), "");
    EXPECT_TRUE(p.outcomes.empty());
}
