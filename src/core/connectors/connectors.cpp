/*
 * Turns a source or destination profile into a health verdict with a message and a next step. The
 * checks run from the most basic gap to the most specific and return at the first that applies, so
 * a result reports one problem at a time. Missing details come from two tables: the connection
 * type's keys here and the platform's keys in the catalog. function_readiness builds on the
 * profile check, then asks the catalog whether the platform supports one capability. Nothing is
 * kept between calls, so the same profile gives the same result.
 */
#include "core/connectors/connectors.h"

namespace kestrova {

namespace {

const QString NEXT_FILL_DETAILS =
    QStringLiteral("Open guided connector setup and fill in the missing connection details.");

// Whitespace alone counts as blank here, unlike in present(), so a detail of "  " is still
// reported as missing.
bool filled(const TextMap& details, const QString& key) {
    const QString* value = details.find_value(key);
    return value != nullptr && !value->trimmed().isEmpty();
}

// Looser than filled(): the value is not trimmed, so a mapping of " " counts as present.
bool present(const TextMap& details, const QString& key) {
    const QString* value = details.find_value(key);
    return value != nullptr && !value->isEmpty();
}

// The five arguments share one type and fill the struct in its declared order, so two swapped
// arguments would compile without a warning.
ConnectorCheckResult make(const QString& kind, const QString& name, const QString& health, const QString& message,
                          const QString& next_step) {
    return ConnectorCheckResult{kind, name, health, message, next_step};
}

// Any destination type other than exactly "pos" is reported as a website.
QString destination_kind(const DestinationProfile& destination) {
    return destination.destination_type == QLatin1String("pos") ? connector_kind::pos : connector_kind::website;
}

}  // namespace

const std::vector<std::pair<QString, QStringList>> REQUIRED_DETAILS = {
    {"api", {"api_base_url", "auth_type"}},
    {"dashboard", {"login_url", "product_page_hint"}},
    {"file_import", {"template_or_sample_file"}},
    {"direct", {"connection_location"}},
    {"cms", {"collection_or_table", "identity_field"}},
    {"email", {"sender_or_mailbox", "receipt_pattern"}},
    {"manual", {}},
    {"custom", {"sample_or_notes"}},
};

// This list stands apart from the platform catalog, so a secret key added to a platform row does
// not become a credential key by itself.
const QStringList CREDENTIAL_KEYS = {"api_key", "admin_token", "consumer_key", "consumer_secret",
                                     "access_token", "api_token", "bearer_token"};

QStringList required_details_for(const QString& connection_type) {
    for (const auto& [type, keys] : REQUIRED_DETAILS)
        if (type == connection_type) return keys;
    return {};
}

QStringList missing_connection_details(const QString& connection_type, const TextMap& details) {
    QStringList missing;
    // Keeps the table's order, which is the order the user reads in the message. A type without a
    // row gives an empty list, which callers take as nothing missing.
    for (const QString& key : required_details_for(connection_type))
        if (!filled(details, key)) missing.append(key);
    return missing;
}

QStringList missing_connector_details(ConnectorRef profile) {
    QStringList missing = missing_connection_details(profile.connection_type(), profile.details());
    // platform_required_details has already dropped the filled keys, so only repeats need
    // removing. With type "custom", platform "custom_rest_api" and all details blank, the result
    // is sample_or_notes, api_base_url, auth_type, identity_field; the platform's own
    // sample_or_notes is skipped.
    for (const QString& key : platform_required_details(profile))
        if (!missing.contains(key)) missing.append(key);
    return missing;
}

// One field from each group is enough: "sku" with "title" passes, while "sku" with "barcode" fails
// because both are identities.
bool has_product_mapping(const TextMap& details) {
    const bool identity = present(details, QStringLiteral("identity_key")) ||
                          present(details, QStringLiteral("barcode")) || present(details, QStringLiteral("sku"));
    const bool name = present(details, QStringLiteral("product_name")) ||
                      present(details, QStringLiteral("title")) || present(details, QStringLiteral("name"));
    return identity && name;
}

ConnectorCheckResult check_source_profile(const SourceProfile& source) {
    const QString& kind = connector_kind::inventory_source;
    const QString name = source.name.isEmpty() ? QStringLiteral("Inventory Source") : source.name;
    const QString& type = source.source_type;
    // These types return before the access method or any detail is looked at, so blank details
    // cannot hold them back. This is the one path in these checks that yields passed.
    if (type == QLatin1String("manual") || type == QLatin1String("csv_file") ||
        type == QLatin1String("spreadsheet_file")) {
        return make(kind, name, connection_health::passed, type + QStringLiteral(" can be tested locally."),
                    QStringLiteral("Run Get Inventory with a sample file or manual item."));
    }
    // Has to come before the missing-details check: "unknown" has no row in REQUIRED_DETAILS, so
    // without an explicit platform nothing would be missing and the source would be reported as
    // ready.
    if (source.access_method == QLatin1String("unknown")) {
        return make(kind, name, connection_health::not_ready, QStringLiteral("Connection method has not been chosen."),
                    QStringLiteral("Choose API, dashboard, file import, email, CMS, manual, or custom guided setup."));
    }
    const QStringList missing = missing_connector_details(source);
    // An id that the catalog does not list still gives a label, that of the "unknown" row. The
    // reference points into the constant catalog, so it stays valid.
    const QString& label = get_platform(profile_platform_id(source)).label;
    if (!missing.isEmpty()) {
        return make(kind, name, connection_health::not_ready,
                    label + QLatin1Char(' ') + source.access_method + QStringLiteral(" source is missing: ") +
                        missing.join(QStringLiteral(", ")) + QLatin1Char('.'),
                    NEXT_FILL_DETAILS);
    }
    return make(kind, name, connection_health::ready_for_test,
                label + QStringLiteral(" source has enough information for a safe test."),
                QStringLiteral("Run a non-destructive inventory-source test before live automation."));
}

ConnectorCheckResult check_destination_profile(const DestinationProfile& destination) {
    const QString kind = destination_kind(destination);
    // The early results below can concern a destination without a name; its type is shown instead.
    const QString fallback_name = destination.name.isEmpty() ? destination.destination_type : destination.name;
    // Comes first so that a disabled destination is reported as disabled, whatever else it lacks.
    if (!destination.enabled) {
        return make(kind, fallback_name, connection_health::not_ready, QStringLiteral("This destination is disabled."),
                    QStringLiteral("Enable it in setup if needed."));
    }
    // The comparison is exact: "POS" is rejected as generic, while "pos" or "Front POS" is
    // accepted.
    if (destination.name.trimmed().isEmpty() || destination.name == QLatin1String("POS")) {
        return make(kind, fallback_name, connection_health::not_ready,
                    QStringLiteral("Destination name is missing or generic."),
                    QStringLiteral("Enter the actual system name."));
    }
    const QString& name = destination.name;
    const QString& type = destination.connection_type;
    // As for sources, "unknown" must be caught before the missing-details check, which has no keys
    // for it.
    if (type == QLatin1String("unknown")) {
        return make(kind, name, connection_health::not_ready, QStringLiteral("Connection type has not been chosen."),
                    QStringLiteral("Choose API, dashboard, file import, CMS, or direct connection."));
    }
    const QStringList missing = missing_connector_details(destination);
    if (!missing.isEmpty()) {
        const QString& label = get_platform(profile_platform_id(destination)).label;
        return make(kind, name, connection_health::not_ready,
                    label + QLatin1Char(' ') + type + QStringLiteral(" connection is missing: ") +
                        missing.join(QStringLiteral(", ")) + QLatin1Char('.'),
                    NEXT_FILL_DETAILS);
    }
    // Types outside this list, such as email and manual, skip the mapping check.
    static const QStringList mapped_types = {"api", "cms", "custom", "direct", "dashboard", "file_import"};
    if (mapped_types.contains(type) && !has_product_mapping(destination.field_mapping)) {
        // An incomplete mapping changes the message but not the health, so function_readiness does
        // not stop on it.
        return make(kind, name, connection_health::ready_for_test,
                    QStringLiteral("Connection method is chosen, but product field mapping is incomplete."),
                    QStringLiteral("Map product name, identity key, price, quantity, and image fields where available."));
    }
    return make(kind, name, connection_health::ready_for_test,
                QStringLiteral("Profile has enough information for a safe connector test."),
                QStringLiteral("Run a non-destructive connection test."));
}

ConnectorCheckResult check_connector(ConnectorRef profile) {
    return profile.is_source() ? check_source_profile(*profile.source())
                               : check_destination_profile(*profile.destination());
}

std::vector<ConnectorCheckResult> connector_summary(const std::vector<SourceProfile>& sources,
                                                    const std::vector<DestinationProfile>& destinations) {
    std::vector<ConnectorCheckResult> results;
    results.reserve(sources.size() + destinations.size());
    for (const SourceProfile& source : sources) results.push_back(check_source_profile(source));
    for (const DestinationProfile& destination : destinations)
        results.push_back(check_destination_profile(destination));
    return results;
}

ConnectorCheckResult function_readiness(ConnectorRef profile, Capability capability) {
    ConnectorCheckResult check = check_connector(profile);
    // A profile that is not ready keeps its own message, since the missing setup has to be solved
    // before the capability matters.
    if (check.health == connection_health::not_ready) return check;
    const QString& label = get_platform(profile_platform_id(profile)).label;
    // A complete profile can still fail here. An api destination named "Acme" with no explicit
    // platform resolves to "unknown", whose row lacks push_inventory, so that function is
    // not_ready although the profile check said ready_for_test.
    if (!supports(profile, capability)) {
        return make(check.kind, check.name, connection_health::not_ready,
                    label + QStringLiteral(" is not currently marked as supporting ") + capability_words(capability) +
                        QLatin1Char('.'),
                    QStringLiteral("Choose another connection path, add a custom connector, or use manual review "
                                   "for this function."));
    }
    const QStringList report = capability_report(profile);
    // Health is carried over, so passed stays passed. Entries 0 and 1 of the report are the
    // platform and connection-style sentences; reordering capability_report would change this
    // text.
    return make(check.kind, check.name, check.health,
                check.name + QStringLiteral(" can attempt ") + capability_words(capability) +
                    QStringLiteral(" after a safe connector test. ") + report.at(0) + QLatin1Char(' ') + report.at(1),
                QStringLiteral("Run the platform safe test and require user confirmation before live automation."));
}

}  // namespace kestrova
