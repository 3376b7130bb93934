/*
 * Pins the platform catalog: its rows and their order, the options offered for a kind of profile,
 * and how a profile is matched to a row. An explicit platform value in the details decides the
 * match, otherwise the name and the connection type are used. Required details, capability reports
 * and supports() then read from the matched row. Row order matters beyond display, because
 * inference from text takes the first row that matches. An id outside the catalog is kept as the
 * profile's id but is described by the unknown row.
 */
#include "core/connectors/platform_catalog.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// Leaves source_type at its default, so the cases below depend on the name, the access method and
// the details alone.
SourceProfile source(const QString& name, const QString& access_method, TextMap details = {}) {
    SourceProfile s;
    s.name = name;
    s.access_method = access_method;
    s.field_mapping = std::move(details);
    return s;
}

DestinationProfile destination(const QString& name, const QString& connection_type, TextMap details = {}) {
    DestinationProfile d;
    d.name = name;
    d.connection_type = connection_type;
    d.enabled = true;
    d.field_mapping = std::move(details);
    return d;
}

// Reduces the options to their ids, so the comparisons cover selection and order but not labels.
QStringList ids(const std::vector<std::pair<QString, QString>>& options) {
    QStringList out;
    for (const auto& o : options) out.append(o.first);
    return out;
}

}  // namespace

TEST(PlatformCatalog, RowsAreInVisibleOrderWithTheirLabels) {
    // Moving a row changes more than the menu. The inference test below relies on the specific
    // shop platforms standing before the general api, dashboard and csv rows.
    const QStringList expected = {"wix_cms",     "shopify",       "woocommerce",     "squarespace",
                                  "bigcommerce", "airtable_cms",  "google_sheets",   "custom_rest_api",
                                  "dashboard_automation", "csv_file_exchange", "manual", "unknown"};
    QStringList actual;
    for (const PlatformSpec& row : PLATFORMS) actual.append(row.platform_id);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(get_platform("unknown").label, "Unknown / Needs Guided Discovery");
    EXPECT_EQ(get_platform("google_sheets").label, "Google Sheets / Spreadsheet");
    EXPECT_TRUE(get_platform("manual").required_details.isEmpty());
}

TEST(PlatformCatalog, NoRowDeclaresLowInventoryAlertAndGoogleSheetsKeepsItsOwnOrder) {
    for (const PlatformSpec& row : PLATFORMS)
        for (Capability c : row.capabilities) EXPECT_NE(c, Capability::low_inventory_alert) << row.platform_id.toStdString();
    const auto& caps = get_platform("google_sheets").capabilities;
    // Guards the size() - 2 index below, which would point before the start of a shorter list.
    ASSERT_GE(caps.size(), 2u);
    EXPECT_EQ(caps[caps.size() - 2], Capability::file_exchange);
    EXPECT_EQ(caps.back(), Capability::api_write);
}

TEST(PlatformCatalog, OptionsPerKind) {
    EXPECT_EQ(ids(platform_options_for("inventory_source")),
              QStringList({"airtable_cms", "google_sheets", "custom_rest_api", "dashboard_automation",
                           "csv_file_exchange", "manual", "unknown"}));
    // Website is offered the whole catalog of twelve rows, while the other two kinds get a
    // selection from it in the same order.
    EXPECT_EQ(platform_options_for("website").size(), 12u);
    EXPECT_EQ(ids(platform_options_for("pos")),
              QStringList({"shopify", "bigcommerce", "google_sheets", "custom_rest_api", "dashboard_automation",
                           "csv_file_exchange", "manual", "unknown"}));
    // A kind the catalog does not know gets no options at all, so a caller has to cope with an
    // empty list.
    EXPECT_TRUE(platform_options_for("warehouse").empty());
    EXPECT_TRUE(platform_options_for("").empty());
}

TEST(PlatformCatalog, GetPlatformTrimsAndFallsBackToUnknown) {
    EXPECT_EQ(get_platform("").platform_id, "unknown");
    EXPECT_EQ(get_platform("   ").platform_id, "unknown");
    EXPECT_EQ(get_platform("  shopify ").platform_id, "shopify");
    // "square" is not taken as a short form of squarespace: after trimming, the whole id has to
    // match.
    EXPECT_EQ(get_platform("square").platform_id, "unknown");
    EXPECT_EQ(get_platform("Shopify").platform_id, "unknown");  // ids are exact
}

TEST(PlatformCatalog, InferenceFollowsCatalogOrderAndPlainSubstrings) {
    struct Case {
        const char* text;
        const char* fallback;
        const char* expected;
    };
    // Matching ignores case and the first matching row wins. "WordPress with an API" also contains
    // "api", but woocommerce stands before custom_rest_api. In the same way "Big Commerce
    // dashboard" stops at bigcommerce before dashboard_automation is reached. The fallback is used
    // only when nothing matches, as with "corner shop".
    const Case cases[] = {
        {"WordPress with an API", "unknown", "woocommerce"},
        {"Big Commerce dashboard", "unknown", "bigcommerce"},
        {"My Wix site", "unknown", "wix_cms"},
        {"Pinterest shop", "unknown", "custom_rest_api"},  // "rest" inside Pinterest
        {"therapist notes", "unknown", "custom_rest_api"},  // "api" inside therapist
        {"supplier portal", "unknown", "dashboard_automation"},
        {"Weekly XLSX export", "unknown", "google_sheets"},
        {"nightly csv drop", "unknown", "csv_file_exchange"},
        {"corner shop", "manual", "manual"},
        {"", "unknown", "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(infer_platform_from_text(c.text, c.fallback), c.expected) << c.text;
    // A null string behaves like an empty one, and without a second argument the fallback is
    // "unknown".
    EXPECT_EQ(infer_platform_from_text(QString()), "unknown");
}

TEST(PlatformCatalog, ProfilePlatformIdFromExplicitValueOrConnectionType) {
    struct Case {
        const char* name;
        const char* type;
        const char* platform;  // nullptr: no key
        const char* expected;
    };
    // A manual connection decides by itself, even for a name that says Shopify. For file_import
    // the name comes first: "Shopify store" gives shopify, and only "Nightly list", which names no
    // platform, becomes csv_file_exchange. The direct and custom types point to no platform, so an
    // unhelpful name ends at unknown.
    const Case cases[] = {
        {"Shopify store", "manual", nullptr, "manual"},
        {"Shopify store", "file_import", nullptr, "shopify"},
        {"Nightly list", "file_import", nullptr, "csv_file_exchange"},
        {"Back office", "dashboard", nullptr, "dashboard_automation"},
        {"Pinterest shop", "api", nullptr, "custom_rest_api"},
        {"Corner store", "direct", nullptr, "unknown"},
        {"Corner store", "custom", nullptr, "unknown"},
        {"Shopify store", "api", "  square  ", "square"},  // kept, even outside the catalog
        {"Shopify store", "api", "   ", "shopify"},          // blank value: inferred
    };
    for (const Case& c : cases) {
        TextMap details;
        // Without a platform in the case the key is left out entirely, which is a different input
        // from the blank value in the last row, though both lead to inference.
        if (c.platform) details.set("platform", c.platform);
        // The same table runs through both profile types, so access_method on a source and
        // connection_type on a destination have to be read alike.
        EXPECT_EQ(profile_platform_id(source(c.name, c.type, details)), c.expected) << c.name << " / " << c.type;
        EXPECT_EQ(profile_platform_id(destination(c.name, c.type, details)), c.expected) << c.name << " / " << c.type;
    }
}

TEST(PlatformCatalog, RequiredDetailsOnlyForAnExplicitPlatform) {
    // Inferred shopify: nothing required.
    EXPECT_TRUE(platform_required_details(destination("Shopify", "api")).isEmpty());

    // Explicit: blank and blank-only values are missing, in the row's order.
    const DestinationProfile woo = destination(
        "Shop", "api", {{"platform", "woocommerce"}, {"store_url", "https://x"}, {"consumer_key", "  "}});
    // The store_url is filled in and drops out. The consumer_key holds only blanks and stays in
    // the list with the two that are absent.
    EXPECT_EQ(platform_required_details(woo), QStringList({"consumer_key", "consumer_secret", "identity_field"}));

    // An id outside the catalog uses the unknown row.
    const DestinationProfile square = destination("Square", "api", {{"platform", "square"}});
    EXPECT_EQ(platform_required_details(square), QStringList({"sample_or_notes"}));
    EXPECT_EQ(capability_report(square).first(), "Platform: Unknown / Needs Guided Discovery.");
    // The id stays "square" although the report above describes the unknown row, so a profile's id
    // and the id of the row that serves it can differ.
    EXPECT_EQ(profile_platform_id(square), "square");

    EXPECT_TRUE(platform_required_details(source("", "manual", {{"platform", "manual"}})).isEmpty());
}

TEST(PlatformCatalog, CapabilityReportHasFiveLines) {
    const QStringList report = capability_report(destination("Web", "cms", {{"platform", "wix_cms"}}));
    // The report is read by position below, so its length is asserted first.
    ASSERT_EQ(report.size(), 5);
    EXPECT_EQ(report[0], "Platform: Wix CMS / Wix Data.");
    EXPECT_EQ(report[1], "Connection styles: cms, api.");
    // Capabilities appear as their ids in the order of the row, not sorted. The google_sheets
    // report below therefore ends with file_exchange before api_write.
    EXPECT_EQ(report[2],
              "Capabilities: push_inventory, update_price, remove_sold, update_quantity_status, image_upload, "
              "field_mapping, safe_test, api_write, cms_write.");
    EXPECT_EQ(report[3], "Safe test: Read one row, create a temporary product, update it, then delete it.");
    EXPECT_EQ(report[4], "Notes: Best when inventory is stored in a Wix CMS collection or Wix Data table.");

    const QStringList sheets = capability_report(source("", "api", {{"platform", "google_sheets"}}));
    EXPECT_EQ(sheets[2],
              "Capabilities: get_inventory, push_inventory, update_price, update_quantity_status, field_mapping, "
              "safe_test, file_exchange, api_write.");
}

TEST(PlatformCatalog, Supports) {
    for (const PlatformSpec& row : PLATFORMS) {
        const DestinationProfile d = destination("x", "api", {{"platform", row.platform_id}});
        EXPECT_FALSE(supports(d, Capability::low_inventory_alert)) << row.platform_id.toStdString();
    }
    // None of these five is offered as an inventory_source platform either. Giving one of them
    // get_inventory would mean revisiting that option list too.
    for (const char* id : {"wix_cms", "shopify", "woocommerce", "squarespace", "bigcommerce"})
        EXPECT_FALSE(supports(destination("x", "api", {{"platform", id}}), Capability::get_inventory)) << id;
    EXPECT_TRUE(supports(destination("x", "api", {{"platform", "airtable_cms"}}), Capability::get_inventory));
    // No platform is set here, so the capability comes from the row inferred from the manual
    // connection.
    EXPECT_TRUE(supports(source("", "manual"), Capability::manual_review));
}

TEST(PlatformCatalog, CapabilityValuesRoundTrip) {
    // A fixed count makes this test fail when a capability is added or removed, as a reminder to
    // look at its text value as well.
    ASSERT_EQ(ALL_CAPABILITIES.size(), 14u);
    // The lookup gives an optional, and an empty optional is unequal to any capability, so a value
    // that cannot be read back fails here.
    for (Capability c : ALL_CAPABILITIES) EXPECT_EQ(capability_from_value(capability_value(c)), c);
    EXPECT_EQ(capability_value(Capability::low_inventory_alert), "low_inventory_alert");
    EXPECT_EQ(capability_words(Capability::update_quantity_status), "update quantity status");
    EXPECT_FALSE(capability_from_value("teleport").has_value());
}
