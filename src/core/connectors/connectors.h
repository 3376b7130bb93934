#pragma once

// Connector checks: whether a source or destination is described well enough for a safe
// test, without touching any outside system. No result of these checks carries a detail
// value (credentials included); they name keys only.

#include "core/connectors/connector_ref.h"
#include "core/connectors/platform_catalog.h"
#include "core/profile/models.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kestrova {

// ConnectorKind values.
namespace connector_kind {
inline const QString inventory_source = QStringLiteral("inventory_source");
inline const QString pos = QStringLiteral("pos");
inline const QString website = QStringLiteral("website");
}  // namespace connector_kind

// ConnectionHealth values. The checks produce the first three.
namespace connection_health {
inline const QString not_ready = QStringLiteral("not_ready");
inline const QString ready_for_test = QStringLiteral("ready_for_test");
inline const QString passed = QStringLiteral("passed");
inline const QString failed = QStringLiteral("failed");
}  // namespace connection_health

// Details-map keys each connection type needs, in order. Types without a row need nothing.
extern const std::vector<std::pair<QString, QStringList>> REQUIRED_DETAILS;
// The REQUIRED_DETAILS keys of one connection type (empty for a type without a row).
QStringList required_details_for(const QString& connection_type);

// The values of these keys are credentials: only tested for presence or placed in the
// headers of planned API requests.
extern const QStringList CREDENTIAL_KEYS;

struct ConnectorCheckResult {
    QString kind;       // connector_kind
    QString name;       // shown name
    QString health;     // connection_health
    QString message;
    QString next_step;
    bool operator==(const ConnectorCheckResult&) const = default;
};

ConnectorCheckResult check_source_profile(const SourceProfile& source);
ConnectorCheckResult check_destination_profile(const DestinationProfile& destination);
ConnectorCheckResult check_connector(ConnectorRef profile);
// One result per source, then one per destination, enabled or not.
std::vector<ConnectorCheckResult> connector_summary(const std::vector<SourceProfile>& sources,
                                                    const std::vector<DestinationProfile>& destinations);
// The type's REQUIRED_DETAILS keys whose values are blank, in order.
QStringList missing_connection_details(const QString& connection_type, const TextMap& details);
// The connection type's missing keys followed by the platform's (without repeats).
QStringList missing_connector_details(ConnectorRef profile);
// An identity field and a name field are mapped (any non-empty value counts).
bool has_product_mapping(const TextMap& details);
// Check result for one function of the connector, e.g. push_inventory for a preview.
ConnectorCheckResult function_readiness(ConnectorRef profile, Capability capability);

}  // namespace kestrova
