/*
 * Pins the rules that turn a source or destination profile into a ConnectorCheckResult, together
 * with the guided setup steps and connection options offered to the user. Builders fill a profile,
 * the check functions run the rules over it, and the result is compared with the exact wording the
 * user sees. A check stops at the first rule that applies, so a case has to satisfy the earlier
 * rules to reach the one it is about. The later tests show connector_summary and
 * function_readiness building on those same checks, so a change of order or wording there reaches
 * them too.
 */
#include "core/connectors/connectors.h"
#include "core/connectors/guided_connector.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// The details land in field_mapping, which holds the platform id and the connection details side
// by side. The enabled flag keeps its default, and a test that needs it off sets it afterwards.
SourceProfile source(const QString& name, const QString& source_type, const QString& access_method,
                     TextMap details = {}) {
    SourceProfile s;
    s.name = name;
    s.source_type = source_type;
    s.access_method = access_method;
    s.field_mapping = std::move(details);
    return s;
}

// Enabled defaults to true here because a disabled destination is reported before anything else,
// which would hide the rule a case is after.
DestinationProfile destination(const QString& name, const QString& type, const QString& connection_type,
                               TextMap details = {}, bool enabled = true) {
    DestinationProfile d;
    d.name = name;
    d.destination_type = type;
    d.connection_type = connection_type;
    d.enabled = enabled;
    d.field_mapping = std::move(details);
    return d;
}

// Keeps the ids in their given order and drops the labels, so a comparison fails on a reordered
// option as well as on a missing one.
QStringList types(const std::vector<std::pair<QString, QString>>& options) {
    QStringList out;
    for (const auto& o : options) out.append(o.first);
    return out;
}

}  // namespace

TEST(ConnectorChecks, SourceRulesInOrder) {
    struct Case {
        SourceProfile source;
        const char* name;
        const char* health;
        const char* message;
        const char* next_step;
    };
    // The custom_rest_api row shows how the missing list is built: the api method asks for
    // api_base_url and auth_type, then the platform adds what is not listed yet, sample_or_notes
    // and identity_field. The mailbox and portal rows set no platform, so their messages carry the
    // label of an inferred one and only the method's own details are required.
    const Case cases[] = {
        // Local source types pass whatever the connection details say.
        {source("", "csv_file", "unknown"), "Inventory Source", "passed", "csv_file can be tested locally.",
         "Run Get Inventory with a sample file or manual item."},
        {source("Sheet", "spreadsheet_file", "api"), "Sheet", "passed", "spreadsheet_file can be tested locally.",
         "Run Get Inventory with a sample file or manual item."},
        {source("Supplier", "api", "unknown"), "Supplier", "not_ready", "Connection method has not been chosen.",
         "Choose API, dashboard, file import, email, CMS, manual, or custom guided setup."},
        // The platform's own api_base_url and auth_type are not repeated.
        {source("Supplier", "api", "api", {{"platform", "custom_rest_api"}}), "Supplier", "not_ready",
         "Custom REST API api source is missing: api_base_url, auth_type, sample_or_notes, identity_field.",
         "Open guided connector setup and fill in the missing connection details."},
        // Blank-only values are missing.
        {source("Mailbox", "email", "email", {{"sender_or_mailbox", "  "}, {"receipt_pattern", "Receipt"}}),
         "Mailbox", "not_ready", "Unknown / Needs Guided Discovery email source is missing: sender_or_mailbox.",
         "Open guided connector setup and fill in the missing connection details."},
        {source("Supplier portal", "dashboard", "dashboard", {{"login_url", "https://x"}, {"product_page_hint", "p"}}),
         "Supplier portal", "ready_for_test", "Website Dashboard Automation source has enough information for a safe test.",
         "Run a non-destructive inventory-source test before live automation."},
    };
    for (const Case& c : cases) {
        const ConnectorCheckResult r = check_source_profile(c.source);
        // The kind is the same for all sources, whatever their source_type, while a destination
        // reports its own type.
        EXPECT_EQ(r.kind, "inventory_source");
        // An empty name is replaced by "Inventory Source", so the result has something to show.
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.health, c.health) << c.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.next_step, c.next_step);
    }
}

TEST(ConnectorChecks, DestinationRulesInOrder) {
    // Enough to satisfy the api method, yet without a sku or barcode key. That carries a case past
    // the missing-details rule and stops it at the mapping rule.
    const TextMap api_details = {{"api_base_url", "https://api.example"},
                                 {"auth_type", "bearer"},
                                 {"identity_field", "sku"},
                                 {"product_name", "title"}};
    struct Case {
        DestinationProfile destination;
        const char* kind;
        const char* name;
        const char* health;
        const char* message;
    };
    // The rows follow the rule order: disabled, name, connection type, missing details, product
    // mapping. The last two rows have no product mapping and still get the complete message,
    // because manual and email destinations are not held to it.
    const Case cases[] = {
        // Disabled is reported before the name is looked at.
        {destination("", "website", "api", {}, false), "website", "website", "not_ready", "This destination is disabled."},
        {destination("POS", "pos", "api", api_details), "pos", "POS", "not_ready",
         "Destination name is missing or generic."},
        {destination("   ", "pos", "api", api_details), "pos", "   ", "not_ready", "Destination name is missing or generic."},
        {destination("Till", "pos", "unknown"), "pos", "Till", "not_ready", "Connection type has not been chosen."},
        {destination("Shop", "website", "api", {{"platform", "shopify"}, {"api_base_url", "https://x"}}), "website",
         "Shop", "not_ready", "Shopify api connection is missing: auth_type, store_url, admin_token, identity_field."},
        // identity_field does not count as an identity mapping.
        {destination("Shop", "website", "api", api_details), "website", "Shop", "ready_for_test",
         "Connection method is chosen, but product field mapping is incomplete."},
        {destination("Paper ledger", "pos", "manual", {{"platform", "manual"}}), "pos", "Paper ledger",
         "ready_for_test", "Profile has enough information for a safe connector test."},
        {destination("Mail shop", "website", "email", {{"sender_or_mailbox", "a@b"}, {"receipt_pattern", "R"}}),
         "website", "Mail shop", "ready_for_test", "Profile has enough information for a safe connector test."},
    };
    for (const Case& c : cases) {
        const ConnectorCheckResult r = check_destination_profile(c.destination);
        EXPECT_EQ(r.kind, c.kind) << c.message;
        // An empty name falls back to the destination's type, but a name of blanks is returned as
        // it stands, although both count as missing.
        EXPECT_EQ(r.name, c.name) << c.message;
        EXPECT_EQ(r.health, c.health) << c.message;
        // The message has to be compared as well as the health: an incomplete mapping and a
        // complete profile both give ready_for_test.
        EXPECT_EQ(r.message, c.message);
    }
    // One added key is the whole difference from the "Shop" case above, so the changed message can
    // only come from the mapping rule.
    TextMap mapped = api_details;
    mapped.set("sku", " ");  // a value of blanks counts for the mapping test
    EXPECT_EQ(check_destination_profile(destination("Shop", "website", "api", mapped)).message,
              "Profile has enough information for a safe connector test.");
}

TEST(ConnectorChecks, MissingDetailsAndMapping) {
    // A blank value is as good as absent, so both details are reported, in the order in which the
    // method requires them.
    EXPECT_EQ(missing_connection_details("api", {{"api_base_url", " "}}), QStringList({"api_base_url", "auth_type"}));
    EXPECT_EQ(missing_connection_details("cms", {{"collection_or_table", "Products"}}), QStringList({"identity_field"}));
    EXPECT_TRUE(missing_connection_details("manual", {}).isEmpty());
    // An empty list does not mean that the method can be used. Unknown and unrecognised methods
    // have no requirements at all, which is why the profile checks test for "unknown" before they
    // look at details.
    EXPECT_TRUE(missing_connection_details("unknown", {}).isEmpty());
    EXPECT_TRUE(missing_connection_details("carrier pigeon", {}).isEmpty());
    EXPECT_EQ(required_details_for("email"), QStringList({"sender_or_mailbox", "receipt_pattern"}));
    EXPECT_TRUE(required_details_for("unknown").isEmpty());

    // A mapping needs an identity key, such as sku or barcode, and a name key, such as name, title
    // or product_name. What counts is the key of the entry: {"identity_field", "sku"} has sku only
    // as its value and does not qualify.
    EXPECT_TRUE(has_product_mapping({{"barcode", "upc"}, {"name", "title"}}));
    EXPECT_TRUE(has_product_mapping({{"sku", " "}, {"title", " "}}));
    EXPECT_FALSE(has_product_mapping({{"identity_field", "sku"}, {"product_name", "title"}}));
    EXPECT_FALSE(has_product_mapping({{"identity_key", "sku"}, {"product_name", ""}}));
}

TEST(ConnectorChecks, SummaryCoversEverySourceThenEveryDestination) {
    // The unknown access method gives this source a message of its own, which shows below that it
    // was checked and not skipped.
    SourceProfile disabled_source = source("Old feed", "api", "unknown");
    disabled_source.enabled = false;  // not consulted
    const auto results = connector_summary({source("", "csv_file", "manual"), disabled_source},
                                           {destination("Till", "pos", "manual", {}, false)});
    // An assert, because the indexing below would run past the end of a shorter list. Two sources
    // and one destination make three results, and the disabled ones are included.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].name, "Inventory Source");
    EXPECT_EQ(results[1].message, "Connection method has not been chosen.");
    EXPECT_EQ(results[2].kind, "pos");
    EXPECT_EQ(results[2].message, "This destination is disabled.");
}

TEST(ConnectorChecks, FunctionReadiness) {
    // All details that the api method and Shopify require are present, so the profile check itself
    // gives ready_for_test and the outcome depends on the capability asked for.
    const DestinationProfile shopify = destination(
        "Main shop", "website", "api",
        {{"platform", "shopify"}, {"api_base_url", "https://x"}, {"auth_type", "token"}, {"store_url", "x"},
         {"admin_token", "secret-token-value"}, {"identity_field", "sku"}});
    // Shopify does not offer get_inventory, so a profile that was ready for a test drops to
    // not_ready for this function. The message spells the capability in words, without
    // underscores.
    const ConnectorCheckResult no = function_readiness(shopify, Capability::get_inventory);
    EXPECT_EQ(no.health, "not_ready");
    EXPECT_EQ(no.message, "Shopify is not currently marked as supporting get inventory.");
    EXPECT_EQ(no.next_step,
              "Choose another connection path, add a custom connector, or use manual review for this function.");

    // The health is carried over from the profile check, but the text is replaced. On its own,
    // this profile would be told that its product mapping is incomplete.
    const ConnectorCheckResult yes = function_readiness(shopify, Capability::update_quantity_status);
    EXPECT_EQ(yes.health, "ready_for_test");
    EXPECT_EQ(yes.name, "Main shop");
    EXPECT_EQ(yes.message,
              "Main shop can attempt update quantity status after a safe connector test. Platform: Shopify. "
              "Connection styles: api, dashboard.");
    EXPECT_EQ(yes.next_step, "Run the platform safe test and require user confirmation before live automation.");
    // The admin token is among the details used for the check, so both the refusing and the
    // accepting answer are searched for its value.
    for (const auto& r : {no, yes}) {
        EXPECT_FALSE(r.message.contains("secret-token-value"));
        EXPECT_FALSE(r.next_step.contains("secret-token-value"));
    }

    // A check that is not ready is returned unchanged.
    const DestinationProfile disabled = destination("", "pos", "api", {}, false);
    // Compares the whole result, so function_readiness may not add platform or capability text to
    // a profile that already failed. The reason the user has to deal with first stays visible.
    EXPECT_EQ(function_readiness(disabled, Capability::push_inventory), check_destination_profile(disabled));

    // A passed source keeps its health.
    const ConnectorCheckResult local = function_readiness(source("", "manual", "manual"), Capability::get_inventory);
    EXPECT_EQ(local.health, "passed");
    EXPECT_TRUE(local.message.startsWith("Inventory Source can attempt get inventory after a safe connector test."));
}

TEST(GuidedConnector, StepsLabelsAndOptions) {
    // An empty method and an undecided one get the same steps, which begin with choosing how the
    // system can be reached.
    EXPECT_EQ(guided_steps_for("unknown"), GUIDED_FALLBACK_STEPS);
    EXPECT_EQ(guided_steps_for(""), GUIDED_FALLBACK_STEPS);
    EXPECT_EQ(guided_steps_for("manual").size(), 3);
    EXPECT_EQ(guided_steps_for("api").first(), "Open the system's settings, integrations, developer, or API area.");
    EXPECT_EQ(GUIDED_FALLBACK_STEPS.first(), "Choose how this system can be reached.");

    // Order is part of the expectation. The four lists compared in this test all end with custom
    // and unknown, so the open choices come last.
    EXPECT_EQ(types(connection_options_for("inventory_source")),
              QStringList({"manual", "file_import", "dashboard", "api", "email", "cms", "custom", "unknown"}));
    EXPECT_EQ(types(connection_options_for("website")),
              QStringList({"cms", "api", "dashboard", "file_import", "custom", "unknown"}));
    const QStringList pos = types(connection_options_for("pos"));
    EXPECT_EQ(pos, QStringList({"api", "dashboard", "file_import", "direct", "custom", "unknown"}));
    // Repeats part of the comparison above on purpose: if the pos list is ever extended, these
    // three still have to stay out.
    for (const char* never : {"manual", "email", "cms"}) EXPECT_FALSE(pos.contains(never));
    // An unrecognised kind gets all nine methods instead of an empty list, so guided setup can
    // still go on.
    EXPECT_EQ(types(connection_options_for("anything")),
              QStringList({"api", "dashboard", "file_import", "cms", "email", "direct", "manual", "custom", "unknown"}));
    EXPECT_EQ(connection_options_for("pos").front().second, "API key / developer connection");
    EXPECT_EQ(connection_label("unknown"), "Not sure yet");
}
