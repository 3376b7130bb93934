// connector check | connector readiness [--connector NAME] | setup check
//
// connector check: the Connector Setup Check text. Like the window, it runs a safe test
// (a dry run) for every listed connector and records it; the profile is then saved, as the
// dashboard saves after the window closes. With --json: {"text": ...}.
// connector readiness: the readiness report of every source and destination (dry runs
// only; nothing recorded or saved). With --json: an array of reports.
// setup check: the Run Setup Check text. With --json: an array of checks. Nothing saved.

#include "cli/command.h"
#include "core/connectors/connector_readiness.h"
#include "core/io/json_writer.h"
#include "core/setup/setup_checks.h"

namespace kestrova::cli {
namespace {

int usage_unless_empty(Context& ctx, const char* usage) {
    if (!ctx.positional().isEmpty())
        return ctx.usage(QStringLiteral("usage: kestrova-cli ") + QString::fromLatin1(usage));
    return -1;
}

int connector_check_command(Context& ctx) {
    if (const int u = usage_unless_empty(ctx, "connector check"); u >= 0) return u;
    const QString text = connector_check_report(ctx.profile());
    ctx.save();
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("text", text);
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << (text.isEmpty() ? QStringLiteral("No connectors are configured.\n") : text);
        ctx.out().flush();
    }
    return ExitCode::Ok;
}

void print_ids(QTextStream& out, const char* label, const QStringList& values) {
    out << "  " << label << ": " << (values.isEmpty() ? QStringLiteral("none") : values.join(QStringLiteral(", "))) << '\n';
}

int connector_readiness_command(Context& ctx) {
    const std::optional<QString> wanted = ctx.take_option(QStringLiteral("--connector"));
    if (const int u = usage_unless_empty(ctx, "connector readiness [--connector NAME]"); u >= 0) return u;

    const AppProfile& profile = ctx.profile();
    std::vector<ConnectorRef> connectors;
    for (const SourceProfile& s : profile.sources) connectors.emplace_back(s);
    for (const DestinationProfile& d : profile.destinations) connectors.emplace_back(d);
    if (wanted) {
        const QString name = wanted->trimmed();
        std::erase_if(connectors, [&](ConnectorRef c) { return profile_name(c).trimmed() != name; });
        if (connectors.empty()) return ctx.fail(QStringLiteral("No source or destination is named \"%1\".").arg(name));
    }
    std::vector<ConnectorReadinessReport> reports;
    for (ConnectorRef c : connectors) reports.push_back(evaluate_connector_readiness(c));

    if (ctx.json()) {
        JsonWriter w;
        w.begin_array();
        for (const ConnectorReadinessReport& r : reports) write_readiness_report_json(w, r);
        w.end_array();
        ctx.print_json(w.str());
        return ExitCode::Ok;
    }
    QTextStream& out = ctx.out();
    if (reports.empty()) out << "No connectors are configured.\n";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const ConnectorReadinessReport& r = reports[i];
        if (i > 0) out << '\n';
        out << r.connector_name << " (" << r.connection_type << "): " << r.status << '\n';
        out << "  " << r.summary << '\n';
        print_ids(out, "Safe test", r.safe_actions);
        print_ids(out, "Blocked", r.blocked_actions);
        print_ids(out, "Live-ready", r.live_ready_actions);
        if (!r.missing_facts.isEmpty()) print_ids(out, "Missing", r.missing_facts);
        for (const QString& step : r.next_steps) out << "  Next: " << step << '\n';
    }
    out.flush();
    return ExitCode::Ok;
}

int setup_check_command(Context& ctx) {
    if (const int u = usage_unless_empty(ctx, "setup check"); u >= 0) return u;
    const std::vector<SetupCheck> checks = evaluate_setup(ctx.profile());
    if (ctx.json()) {
        JsonWriter w;
        w.begin_array();
        for (const SetupCheck& c : checks) {
            w.begin_object();
            w.member("level", c.level);
            w.member("area", c.area);
            w.member("message", c.message);
            w.member("next_step", c.next_step);
            w.end_object();
        }
        w.end_array();
        ctx.print_json(w.str());
    } else {
        ctx.out() << setup_check_text(checks);
        ctx.out().flush();
    }
    return ExitCode::Ok;
}

}  // namespace

KESTROVA_CLI_COMMAND("connector check", "connector check", connector_check_command);
KESTROVA_CLI_COMMAND("connector readiness", "connector readiness [--connector NAME]", connector_readiness_command);
KESTROVA_CLI_COMMAND("setup check", "setup check", setup_check_command);

}  // namespace kestrova::cli
