/*
 * Describes the known platforms in one constant table and answers questions about a profile by
 * first resolving it to a platform id. profile_platform_id takes the explicit "platform" detail if
 * there is one and otherwise infers an id from the connection type and the name. get_platform then
 * turns that id into a row, using the "unknown" row for ids it does not find. Capabilities,
 * required details and the report are read from that row, so a wrong id affects all of them
 * together.
 */
#include "core/connectors/platform_catalog.h"

#include <algorithm>

namespace kestrova {

namespace {

using C = Capability;

// Indexed by the enum's numeric value, so the order must match the declaration of Capability.
// Inserting or moving an enumerator without doing the same here would give wrong names or read
// past the end.
const char* const CAPABILITY_VALUES[] = {
    "get_inventory", "push_inventory", "update_price",     "remove_sold",     "update_quantity_status",
    "low_inventory_alert", "image_upload", "field_mapping", "safe_test",       "api_write",
    "cms_write",     "browser_automation", "file_exchange", "manual_review",
};

// The null test must come first, because a key absent from the map is a null pointer.
bool is_blank(const QString* value) { return value == nullptr || value->trimmed().isEmpty(); }

}  // namespace

// capability_from_value searches only this list, so a capability left out of it could be named but
// not parsed back.
const std::vector<Capability> ALL_CAPABILITIES = {
    C::get_inventory, C::push_inventory, C::update_price,  C::remove_sold,       C::update_quantity_status,
    C::low_inventory_alert, C::image_upload, C::field_mapping, C::safe_test, C::api_write,
    C::cms_write,     C::browser_automation, C::file_exchange, C::manual_review,
};

QString capability_value(Capability capability) {
    return QString::fromLatin1(CAPABILITY_VALUES[static_cast<int>(capability)]);
}

// Reverses capability_value by comparing against the generated names, which avoids a second table.
// The match is exact: "push_inventory" is found, "push inventory" and "Push_Inventory" give
// nullopt.
std::optional<Capability> capability_from_value(const QString& value) {
    for (Capability c : ALL_CAPABILITIES)
        if (capability_value(c) == value) return c;
    return std::nullopt;
}

// For message text only: update_quantity_status becomes "update quantity status", which
// capability_from_value does not accept.
QString capability_words(Capability capability) {
    return capability_value(capability).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// Row order is the order of the options in platform_options_for. The "unknown" row must stay,
// because get_platform returns it as the fallback. The ids are also used as plain strings in
// KEYWORDS and profile_platform_id, so a renamed id has to change there too, or those profiles
// would resolve to "unknown".
const std::vector<PlatformSpec> PLATFORMS = {
    {"wix_cms", "Wix CMS / Wix Data", {"website"}, {"cms", "api"},
     {C::push_inventory, C::update_price, C::remove_sold, C::update_quantity_status, C::image_upload,
      C::field_mapping, C::safe_test, C::api_write, C::cms_write},
     {"site_id", "api_key", "collection_or_table", "identity_field"},
     "Best when inventory is stored in a Wix CMS collection or Wix Data table.",
     "Read one row, create a temporary product, update it, then delete it."},
    {"shopify", "Shopify", {"website", "pos"}, {"api", "dashboard"},
     {C::push_inventory, C::update_price, C::remove_sold, C::update_quantity_status, C::image_upload,
      C::field_mapping, C::safe_test, C::api_write},
     {"store_url", "admin_token", "identity_field"},
     "Works best through Shopify Admin API. Dashboard automation is only a fallback.",
     "Create a temporary draft/test product or run a read-only product query first."},
    {"woocommerce", "WooCommerce / WordPress", {"website"}, {"api", "dashboard"},
     {C::push_inventory, C::update_price, C::remove_sold, C::update_quantity_status, C::image_upload,
      C::field_mapping, C::safe_test, C::api_write},
     {"store_url", "consumer_key", "consumer_secret", "identity_field"},
     "Works best through WooCommerce REST API with product SKU mapping.",
     "Read products by SKU, then test a temporary product if write access is enabled."},
    {"squarespace", "Squarespace", {"website"}, {"api", "dashboard"},
     {C::push_inventory, C::update_price, C::update_quantity_status, C::image_upload, C::field_mapping,
      C::safe_test, C::api_write, C::browser_automation},
     {"site_url", "api_key", "identity_field"},
     "May support API inventory updates depending on the user's plan and site setup.",
     "Start with read-only product lookup, then test one temporary item if supported."},
    {"bigcommerce", "BigCommerce", {"website", "pos"}, {"api", "dashboard"},
     {C::push_inventory, C::update_price, C::remove_sold, C::update_quantity_status, C::image_upload,
      C::field_mapping, C::safe_test, C::api_write},
     {"store_hash", "access_token", "identity_field"},
     "Works best through BigCommerce API using SKU or product ID as the identity.",
     "Read products by SKU, then test a temporary product write/delete."},
    {"airtable_cms", "Airtable-style CMS", {"inventory_source", "website"}, {"api", "cms"},
     {C::get_inventory, C::push_inventory, C::update_price, C::remove_sold, C::update_quantity_status,
      C::field_mapping, C::safe_test, C::api_write, C::cms_write},
     {"base_id", "table_name", "api_key", "identity_field"},
     "For table-based content systems where rows represent products.",
     "Read one row, create a temporary row, update it, then delete it."},
    {"google_sheets", "Google Sheets / Spreadsheet", {"inventory_source", "website", "pos"}, {"file_import", "api"},
     {C::get_inventory, C::push_inventory, C::update_price, C::update_quantity_status, C::field_mapping,
      C::safe_test, C::file_exchange, C::api_write},
     {"spreadsheet_id_or_file", "identity_field"},
     "Good for businesses that run inventory from spreadsheets or import/export files.",
     "Load a sample sheet and verify required columns before writing anything."},
    {"custom_rest_api", "Custom REST API", {"inventory_source", "website", "pos"}, {"api", "custom"},
     {C::get_inventory, C::push_inventory, C::update_price, C::remove_sold, C::update_quantity_status,
      C::image_upload, C::field_mapping, C::safe_test, C::api_write},
     {"api_base_url", "auth_type", "sample_or_notes", "identity_field"},
     "For systems with their own API. Kestrova needs endpoints, auth, sample responses, and field mapping.",
     "Run read-only endpoint checks, then a temporary write/delete test if the API supports it."},
    {"dashboard_automation", "Website Dashboard Automation", {"inventory_source", "website", "pos"},
     {"dashboard", "custom"},
     {C::get_inventory, C::push_inventory, C::update_price, C::remove_sold, C::update_quantity_status,
      C::image_upload, C::field_mapping, C::safe_test, C::browser_automation},
     {"login_url", "product_page_hint", "sample_or_notes", "identity_field"},
     "Fallback for systems without usable APIs. It learns pages and controls, then runs guarded browser tests.",
     "Open the dashboard, identify fields and buttons, then dry-run without changing live data."},
    {"csv_file_exchange", "CSV / File Exchange", {"inventory_source", "website", "pos"}, {"file_import"},
     {C::get_inventory, C::push_inventory, C::update_price, C::update_quantity_status, C::field_mapping,
      C::safe_test, C::file_exchange},
     {"template_or_sample_file", "identity_field"},
     "For systems that import/export files instead of offering direct API access.",
     "Validate a sample file and generate a test export before importing live data."},
    {"manual", "Manual Review", {"inventory_source", "website", "pos"}, {"manual"},
     {C::get_inventory, C::field_mapping, C::safe_test, C::manual_review},
     {},
     "Safest option when automation is not ready. Kestrova can still organize and validate data.",
     "Add one sample item and confirm the required fields are clear."},
    {"unknown", "Unknown / Needs Guided Discovery", {"inventory_source", "website", "pos"}, {"unknown", "custom"},
     {C::field_mapping, C::safe_test, C::manual_review},
     {"sample_or_notes"},
     "Use this when the user does not know what system they have yet.",
     "Ask the user what they see, collect screenshots or samples, then choose the closest platform."},
};

// Rows are tried from top to bottom and the first hit wins, so brand names stand before general
// words: "Shopify API" gives shopify, not custom_rest_api. Keywords must be lower case because
// they are compared with lowered text. They match as substrings, so a short one such as "rest"
// also matches inside longer words.
const std::vector<std::pair<QString, QStringList>> KEYWORDS = {
    {"wix_cms", {"wix"}},
    {"shopify", {"shopify"}},
    {"woocommerce", {"woocommerce", "woo commerce", "wordpress"}},
    {"squarespace", {"squarespace"}},
    {"bigcommerce", {"bigcommerce", "big commerce"}},
    {"airtable_cms", {"airtable", "database table", "content table"}},
    {"google_sheets", {"google sheet", "spreadsheet", "excel", "xlsx"}},
    {"custom_rest_api", {"api", "rest", "developer"}},
    {"dashboard_automation", {"dashboard", "portal", "website login"}},
    {"csv_file_exchange", {"csv", "file import", "file export"}},
};

// A platform that applies to several kinds appears in the list for each of them; a kind no row
// names gives an empty list.
std::vector<std::pair<QString, QString>> platform_options_for(const QString& kind) {
    std::vector<std::pair<QString, QString>> options;
    for (const PlatformSpec& row : PLATFORMS)
        if (row.applies_to.contains(kind)) options.emplace_back(row.platform_id, row.label);
    return options;
}

// The reference points into the constant table and stays valid after the call. Surrounding spaces
// are ignored but case is not: " shopify " finds its row, "Shopify" gets the "unknown" row.
const PlatformSpec& get_platform(const QString& platform_id) {
    const QString id = platform_id.trimmed();
    const PlatformSpec* unknown = nullptr;
    for (const PlatformSpec& row : PLATFORMS) {
        if (!id.isEmpty() && row.platform_id == id) return row;
        // Remembers the fallback during the same pass, so a failed search needs no second one. The
        // dereference below relies on this row being in the table.
        if (row.platform_id == QLatin1String("unknown")) unknown = &row;
    }
    return *unknown;
}

// Empty text contains no keyword and gives the fallback. The fallback is returned as passed,
// without a check that the catalog has it.
QString infer_platform_from_text(const QString& text, const QString& fallback) {
    const QString lowered = text.toLower();
    for (const auto& [platform_id, keywords] : KEYWORDS)
        for (const QString& keyword : keywords)
            if (lowered.contains(keyword)) return platform_id;
    return fallback;
}

QString profile_platform_id(ConnectorRef profile) {
    const QString explicit_id = profile.details().value(QStringLiteral("platform")).trimmed();
    // The explicit id wins over the name and is not checked against the catalog. A misspelt
    // "shopfy" is returned as it is, and get_platform later maps it to the "unknown" row.
    if (!explicit_id.isEmpty()) return explicit_id;
    const QString& type = profile.connection_type();
    // Returns before the name is read, so a manual connection named "Shopify" stays manual.
    if (type == QLatin1String("manual")) return QStringLiteral("manual");
    if (type == QLatin1String("dashboard"))
        return infer_platform_from_text(profile.name(), QStringLiteral("dashboard_automation"));
    if (type == QLatin1String("file_import"))
        return infer_platform_from_text(profile.name(), QStringLiteral("csv_file_exchange"));
    // Other types, api and cms included, rest on the name alone: "Acme API" gives custom_rest_api,
    // plain "Acme" gives unknown.
    return infer_platform_from_text(profile.name(), QStringLiteral("unknown"));
}

const std::vector<Capability>& capabilities_for(ConnectorRef profile) {
    return get_platform(profile_platform_id(profile)).capabilities;
}

// Returns only the required keys that are still blank, in row order. With platform "shopify" and
// just store_url filled, that is admin_token and identity_field.
QStringList platform_required_details(ConnectorRef profile) {
    const TextMap& details = profile.details();
    // An inferred platform never adds required details.
    if (details.value(QStringLiteral("platform")).trimmed().isEmpty()) return {};
    QStringList missing;
    // An explicit id that is not in the catalog takes the "unknown" row's requirement, so
    // sample_or_notes is asked for.
    for (const QString& key : get_platform(profile_platform_id(profile)).required_details)
        if (is_blank(details.find_value(key))) missing.append(key);
    return missing;
}

// Always returns five sentences in a fixed order, because function_readiness picks the first two
// by position. For the manual platform the third reads "Capabilities: get_inventory,
// field_mapping, safe_test, manual_review."
QStringList capability_report(ConnectorRef profile) {
    const PlatformSpec& row = get_platform(profile_platform_id(profile));
    QStringList capabilities;
    for (Capability c : row.capabilities) capabilities.append(capability_value(c));
    return {
        QStringLiteral("Platform: %1.").arg(row.label),
        QStringLiteral("Connection styles: %1.").arg(row.connection_types.join(QStringLiteral(", "))),
        QStringLiteral("Capabilities: %1.").arg(capabilities.join(QStringLiteral(", "))),
        QStringLiteral("Safe test: ") + row.safe_test,
        QStringLiteral("Notes: ") + row.notes,
    };
}

// Answers from the platform's row alone; whether the profile's details are filled plays no part,
// so function_readiness checks the profile first.
bool supports(ConnectorRef profile, Capability capability) {
    const auto& caps = capabilities_for(profile);
    return std::find(caps.begin(), caps.end(), capability) != caps.end();
}

}  // namespace kestrova
