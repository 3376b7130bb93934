/*
 * Works out how ready a connector is and presents it as a report structure, JSON or plain text.
 * evaluate_connector_readiness() runs the requested actions, sorts them into safe, blocked and
 * live-ready, and derives one overall status from the merged findings. Missing facts are read back
 * out of the result texts, so the wording of those texts and the prefixes here must agree.
 * connector_check_report() takes another route: it runs one safe test per matched connector and
 * records the outcome in the profile it was given.
 */
#include "core/connectors/connector_readiness.h"

#include "core/connectors/connectors.h"
#include "core/connectors/guided_connector.h"
#include "core/connectors/platform_catalog.h"
#include "core/outcomes/connector_results.h"

#include <algorithm>

namespace kestrova {

// Copies the fixed array into a vector, the type evaluate_connector_readiness() takes. It is
// filled during static initialization, so static initializers in other source files cannot rely on
// it.
const std::vector<ConnectorAction> ALL_CONNECTOR_ACTIONS(std::begin(CONNECTOR_ACTIONS), std::end(CONNECTOR_ACTIONS));

namespace {

// missing_facts_of() recognizes lines by these exact strings. If the runtime's wording changes
// without them, facts drop out with no error and a connector can look more complete than it is.
const QString MISSING_PREFIX = QStringLiteral("Missing:");
const QString ADD_PREFIX = QStringLiteral("Add ");
const QString IN_GUIDED_SETUP = QStringLiteral(" in guided setup");

// Keeps the order in which values first appear, which decides what the summary names first.
void append_new(QStringList& list, const QString& value) {
    if (!value.isEmpty() && !list.contains(value)) list.append(value);
}

// Takes its argument by value, so the caller's list keeps its order. An action passed twice
// appears once in the result.
QStringList sorted_unique(QStringList ids) {
    ids.sort();
    ids.removeDuplicates();
    return ids;
}

bool filled(const TextMap& details, const QString& key) { return !details.value(key).trimmed().isEmpty(); }

void write_list(JsonWriter& w, std::string_view name, const QStringList& values) {
    w.key(name);
    w.begin_array();
    for (const QString& v : values) w.value(v);
    w.end_array();
}

}  // namespace

// Merges two kinds of line. "Missing: api_base_url, auth_type." gives two facts, and "Add
// auth_type in guided setup" then adds nothing because auth_type is already listed.
QStringList missing_facts_of(const ConnectorRuntimeResult& result) {
    QStringList facts;
    for (const QString& line : result.details) {
        if (!line.startsWith(MISSING_PREFIX)) continue;
        // Drops the closing full stops; otherwise "auth_type." and "auth_type" would count as two
        // facts.
        QString rest = line.mid(MISSING_PREFIX.size()).trimmed();
        while (rest.endsWith(QLatin1Char('.'))) rest.chop(1);
        // A line with nothing after the prefix splits into one empty part, which append_new()
        // drops.
        for (const QString& part : rest.split(QLatin1Char(','))) append_new(facts, part.trimmed());
    }
    for (const QString& line : result.recovery_plan) {
        if (!line.startsWith(ADD_PREFIX)) continue;
        // A line that starts with "Add " but lacks this phrase is ordinary advice and names no
        // fact.
        const qsizetype end = line.indexOf(IN_GUIDED_SETUP);
        if (end < 0) continue;
        // In "Add auth_type in guided setup" the phrase starts at 13 and the prefix is 4 long, so
        // the 9 characters of "auth_type" are taken.
        append_new(facts, line.mid(ADD_PREFIX.size(), end - ADD_PREFIX.size()).trimmed());
    }
    return facts;
}

// Checks the kind of details a live action needs, not whether they work. The caller combines it
// with the result of the run and the list of missing facts.
bool has_live_contract(ConnectorRef profile, ConnectorAction action) {
    const QString type = profile_connection_type(profile);
    const TextMap& details = profile.details();
    if (is_write_action(action) &&
        (type == QLatin1String("custom") || type == QLatin1String("manual") || type == QLatin1String("file_import")))
        return false;
    if (type == QLatin1String("api") || type == QLatin1String("cms")) {
        if (!filled(details, QStringLiteral("api_base_url"))) return false;
        // Any filled key containing "endpoint" is enough, whichever action it belongs to. The
        // caller's test for missing facts is the one tied to the action.
        return std::any_of(details.begin(), details.end(), [](const TextMap::Entry& e) {
            return e.first.contains(QLatin1String("endpoint")) && !e.second.trimmed().isEmpty();
        });
    }
    if (type == QLatin1String("dashboard"))
        return filled(details, QStringLiteral("login_url")) && filled(details, QStringLiteral("product_page_hint"));
    // For these two types, having any detail entry at all is sufficient.
    if (type == QLatin1String("email") || type == QLatin1String("direct")) return !details.empty();
    // Reads and tests of custom, manual and file_import profiles also end here, so those types are
    // not live-ready for any action.
    return false;
}

ConnectorReadinessReport evaluate_connector_readiness(ConnectorRef profile, const std::vector<ConnectorAction>& actions) {
    ConnectorReadinessReport report;
    report.connector_name = profile_name(profile);
    report.connection_type = profile_connection_type(profile);

    QStringList safe, blocked, live;
    for (ConnectorAction action : actions) {
        const ConnectorRuntimeResult run = run_connector_action(profile, action);
        ConnectorActionReadiness readiness;
        readiness.action = action;
        readiness.missing = missing_facts_of(run);
        // A run that was only planned counts as testable, just like one that succeeded.
        readiness.ready_for_safe_test = run.success || run.verification_status == QLatin1String("planned");
        // Live readiness includes safe-test readiness, so a live-ready action is also listed among
        // the safe ones.
        readiness.ready_for_live =
            readiness.ready_for_safe_test && readiness.missing.isEmpty() && has_live_contract(profile, action);
        readiness.summary = run.summary;
        readiness.next_steps = run.next_steps + run.recovery_plan;

        (readiness.ready_for_safe_test ? safe : blocked).append(action_id(action));
        if (readiness.ready_for_live) live.append(action_id(action));
        for (const QString& fact : readiness.missing) append_new(report.missing_facts, fact);
        for (const QString& step : readiness.next_steps) append_new(report.next_steps, step);
        // Must come last in the loop, because the move empties the lists that the lines above
        // still read.
        report.actions.push_back(std::move(readiness));
    }
    // These id lists are sorted, while report.actions keeps the order and any repeats of the
    // actions passed in.
    report.safe_actions = sorted_unique(safe);
    report.blocked_actions = sorted_unique(blocked);
    report.live_ready_actions = sorted_unique(live);

    const QString& name = report.connector_name;
    // The order of the branches is a ranking. If one action is live-ready but another lacks a
    // single fact, the whole connector is reported as needs_teaching.
    if (!report.missing_facts.isEmpty()) {
        report.status = readiness_status::needs_teaching;
        // Names at most four facts: with seven missing, the sentence shows the first four and
        // report.missing_facts keeps all seven. Passing both values to one arg() call prevents a
        // "%2" inside the connector name from being replaced.
        report.summary =
            QStringLiteral("%1 is partially described, but Kestrova still needs %2 before live automation is safe.")
                .arg(name, report.missing_facts.mid(0, 4).join(QStringLiteral(", ")));
    } else if (!report.live_ready_actions.isEmpty()) {
        report.status = readiness_status::live_ready;
        report.summary = name + QStringLiteral(" has enough connector facts for live actions after a safe test.");
    } else if (!report.safe_actions.isEmpty()) {
        report.status = readiness_status::safe_test_ready;
        report.summary = name + QStringLiteral(" can be tested safely, but live automation still needs confirmation.");
    } else {
        report.status = readiness_status::blocked;
        report.summary = name + QStringLiteral(" is not ready. The connector needs more setup information.");
    }
    // Also covers an empty action list, which ends as blocked with this one step.
    if (report.next_steps.isEmpty())
        report.next_steps = {
            QStringLiteral("Run Test Connector, review the returned sample data, then verify a test item before live sync.")};
    return report;
}

// Writes one complete object at the writer's current position. Empty lists are written as empty
// arrays, so the set of keys stays the same for every report.
void write_readiness_report_json(JsonWriter& w, const ConnectorReadinessReport& report) {
    w.begin_object();
    w.member("connector_name", report.connector_name);
    w.member("connection_type", report.connection_type);
    w.member("status", report.status);
    w.member("summary", report.summary);
    write_list(w, "safe_actions", report.safe_actions);
    write_list(w, "blocked_actions", report.blocked_actions);
    write_list(w, "live_ready_actions", report.live_ready_actions);
    write_list(w, "missing_facts", report.missing_facts);
    write_list(w, "next_steps", report.next_steps);
    w.key("actions");
    w.begin_array();
    for (const ConnectorActionReadiness& a : report.actions) {
        w.begin_object();
        w.member("action", action_id(a.action));
        w.member("ready_for_safe_test", a.ready_for_safe_test);
        w.member("ready_for_live", a.ready_for_live);
        w.member("summary", a.summary);
        write_list(w, "missing", a.missing);
        write_list(w, "next_steps", a.next_steps);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

// Besides returning text, this changes the profile, since each connector tested below has its
// result recorded in it.
QString connector_check_report(AppProfile& profile) {
    // Copies: recording the safe tests appends to the profile while these are read.
    const std::vector<SourceProfile> sources = profile.sources;
    const std::vector<DestinationProfile> destinations = profile.destinations;
    const std::vector<ConnectorCheckResult> results = connector_summary(sources, destinations);

    QString text;
    auto line = [&text](const QString& s) {
        text += s;
        text += QLatin1Char('\n');
    };
    for (const ConnectorCheckResult& result : results) {
        line(QStringLiteral("[%1] %2: %3").arg(result.health.toUpper(), result.kind, result.name));
        line(result.message);
        line(QStringLiteral("Next: ") + result.next_step);

        std::vector<ConnectorRef> matches;
        // Used for the guided steps when no source or destination matches the result's name.
        QString guided_type = QStringLiteral("dashboard");
        for (const SourceProfile& s : sources) {
            // Results are tied to profiles by name alone, so an unnamed source is compared under
            // the label "Inventory Source". This text has to equal the name connector_summary()
            // gives such a source.
            const QString shown = s.name.isEmpty() ? QStringLiteral("Inventory Source") : s.name;
            if (shown != result.name) continue;
            matches.emplace_back(s);
            guided_type = s.access_method;
        }
        for (const DestinationProfile& d : destinations) {
            if (d.name != result.name) continue;
            matches.emplace_back(d);
            guided_type = d.connection_type;
        }

        // If several profiles share the name, only the first is tested, and sources come before
        // destinations.
        if (!matches.empty()) {
            const ConnectorRef first = matches.front();
            line(QStringLiteral("Platform knowledge:"));
            for (const QString& knowledge : capability_report(first)) line(QStringLiteral("  - ") + knowledge);
            const ConnectorRuntimeResult run = run_safe_connector_test(first);
            record_connector_result(profile, run);
            line(QStringLiteral("Runtime safe test:"));
            line(QStringLiteral("  - ") + run.summary);
            // Shows at most two details and three fixes per connector; the size checks cover
            // shorter lists.
            for (qsizetype i = 0; i < run.details.size() && i < 2; ++i) line(QStringLiteral("  - ") + run.details[i]);
            for (qsizetype i = 0; i < run.recovery_plan.size() && i < 3; ++i)
                line(QStringLiteral("  - Fix: ") + run.recovery_plan[i]);
        }
        // Only these two health values get guided steps; for others the block ends after the test
        // output.
        if (result.health == connection_health::not_ready || result.health == connection_health::ready_for_test) {
            line(QStringLiteral("Guided steps:"));
            for (const QString& step : guided_steps_for(guided_type)) line(QStringLiteral("  - ") + step);
        }
        line(QString());
    }
    return text;
}

}  // namespace kestrova
