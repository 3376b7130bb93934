#pragma once

// Connector readiness: turns the runtime's dry runs into a plain-language report for one
// source or destination (what can be tested safely, what is blocked, which facts are still
// missing, whether live automation would be possible, what to do next). Evaluating changes
// nothing and records nothing.
//
// The connector-check report (the text of the Connector Setup Check window and of
// `kestrova-cli connector check`) also lives here so that both show the same text; unlike
// readiness it runs and records one safe test per listed connector.

#include "core/connectors/connector_ref.h"
#include "core/connectors/connector_runtime.h"
#include "core/io/json_writer.h"
#include "core/profile/models.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kestrova {

// The seven actions, in evaluation order.
extern const std::vector<ConnectorAction> ALL_CONNECTOR_ACTIONS;

// ConnectorReadinessReport.status values.
namespace readiness_status {
inline const QString needs_teaching = QStringLiteral("needs_teaching");
inline const QString live_ready = QStringLiteral("live_ready");
inline const QString safe_test_ready = QStringLiteral("safe_test_ready");
inline const QString blocked = QStringLiteral("blocked");
}  // namespace readiness_status

struct ConnectorActionReadiness {
    ConnectorAction action = ConnectorAction::safe_test;
    bool ready_for_safe_test = false;
    bool ready_for_live = false;
    QString summary;        // the dry run's summary
    QStringList missing;    // facts the dry run reported missing
    QStringList next_steps; // the dry run's next steps, then its recovery plan
};

struct ConnectorReadinessReport {
    QString connector_name;   // profile_name
    QString connection_type;  // profile_connection_type (unknown included)
    QString status;           // readiness_status
    QString summary;
    QStringList safe_actions;        // action ids, alphabetical, no repeats
    QStringList blocked_actions;     // action ids, alphabetical, no repeats
    QStringList live_ready_actions;  // action ids, alphabetical, no repeats
    QStringList missing_facts;       // first occurrence kept, in order of discovery
    QStringList next_steps;          // first occurrence kept, in order; never empty
    std::vector<ConnectorActionReadiness> actions;  // in evaluation order
};

ConnectorReadinessReport evaluate_connector_readiness(
    ConnectorRef profile, const std::vector<ConnectorAction>& actions = ALL_CONNECTOR_ACTIONS);

// The missing facts named by a run's "Missing:" detail lines and its "Add ... in guided
// setup" recovery lines, without repeats.
QStringList missing_facts_of(const ConnectorRuntimeResult& result);
// Whether the connector's own facts would allow `action` to run live.
bool has_live_contract(ConnectorRef profile, ConnectorAction action);

void write_readiness_report_json(JsonWriter& writer, const ConnectorReadinessReport& report);

// The Connector Setup Check text for every connector_summary result, written exactly as
// the window shows it (every line ends with a line break). Runs the safe test of each
// matching connector and records it in the outcome memory; does not save.
QString connector_check_report(AppProfile& profile);

}  // namespace kestrova
