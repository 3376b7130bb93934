#pragma once

// Fixed knowledge of the commerce and data platforms a shop is likely to use: what each
// can do, how it is reached, which details the owner must supply before a test means
// anything. The tables are constants; every function is a pure read.

#include "core/connectors/connector_ref.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kestrova {

enum class Capability {
    get_inventory,
    push_inventory,
    update_price,
    remove_sold,
    update_quantity_status,
    low_inventory_alert,
    image_upload,
    field_mapping,
    safe_test,
    api_write,
    cms_write,
    browser_automation,
    file_exchange,
    manual_review,
};

// Every capability, in declaration order.
extern const std::vector<Capability> ALL_CAPABILITIES;

// The text value, e.g. "update_quantity_status".
QString capability_value(Capability capability);
std::optional<Capability> capability_from_value(const QString& value);
// The value with underscores turned into blanks: "update quantity status".
QString capability_words(Capability capability);

struct PlatformSpec {
    QString platform_id;
    QString label;
    QStringList applies_to;        // inventory_source, website, pos
    QStringList connection_types;  // connection-type words
    std::vector<Capability> capabilities;
    QStringList required_details;  // details-map keys
    QString notes;
    QString safe_test;
};

// The catalog rows in their visible order (option menus, retrieval documents).
// Built at static initialisation: do not read from other static initialisers.
extern const std::vector<PlatformSpec> PLATFORMS;
// platform_id -> lower-case keywords that identify it in free text, in matching order.
extern const std::vector<std::pair<QString, QStringList>> KEYWORDS;

// (platform_id, label) of every row that applies to `kind`; empty for an unknown kind.
std::vector<std::pair<QString, QString>> platform_options_for(const QString& kind);
// The row for the trimmed id; the `unknown` row for a blank or unknown id.
const PlatformSpec& get_platform(const QString& platform_id);
// The first KEYWORDS row with a keyword occurring anywhere in the lower-cased text.
QString infer_platform_from_text(const QString& text, const QString& fallback = QStringLiteral("unknown"));
// The explicit `platform` detail when set (even outside the catalog), else inferred from
// the name and connection type.
QString profile_platform_id(ConnectorRef profile);
const std::vector<Capability>& capabilities_for(ConnectorRef profile);
// Required details of an explicitly chosen platform that are still blank.
QStringList platform_required_details(ConnectorRef profile);
// Five lines: platform, connection styles, capabilities, safe test, notes.
QStringList capability_report(ConnectorRef profile);
bool supports(ConnectorRef profile, Capability capability);

}  // namespace kestrova
