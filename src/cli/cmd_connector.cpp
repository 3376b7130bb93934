// connector plan ACTION [--connector NAME] [--item ID ...]
//
// A dry run of one connector action for the named source or destination (every connector
// by default, sources first). Nothing is sent, recorded or saved. Planned requests are
// listed without their headers, which may hold credentials. With --json the output is an
// array with one result object per connector.

#include "cli/command.h"
#include "core/connectors/connector_runtime.h"
#include "core/io/json_writer.h"

namespace kestrova::cli {
namespace {

// Shown when the arguments are wrong. The registration at the end repeats this text as a literal,
// so a change to the syntax has to be made in both places.
const char* const PLAN_USAGE = "connector plan ACTION [--connector NAME] [--item ID ...]";

// Built from CONNECTOR_ACTIONS on each call, so the message about an unknown action follows that
// table and there is no second list to keep up to date.
QString action_list() {
    QStringList ids;
    for (ConnectorAction a : CONNECTOR_ACTIONS) ids.append(action_id(a));
    return ids.join(QStringLiteral(", "));
}

void print_text(QTextStream& out, const ConnectorRuntimeResult& r) {
    out << r.connector_name << " (" << r.connection_type << "): " << r.summary << '\n';
    for (const QString& line : r.details) out << "  " << line << '\n';
    for (const RuntimeRequest& q : r.planned_requests) {
        out << "  Planned: " << q.method << ' ' << q.url;
        if (!q.purpose.isEmpty()) out << " - " << q.purpose;
        out << '\n';
        if (!q.verify_by.isEmpty()) out << "    Verify: " << q.verify_by << '\n';
        if (!q.item_id.isEmpty()) out << "    Item: " << q.item_id << '\n';
        // A body holding std::monostate means that the request has none, and then no Body line is
        // printed.
        if (!std::holds_alternative<std::monostate>(q.body))
            out << "    Body: " << QString::fromStdString(body_json(q.body)) << '\n';
    }
    // Only failed images get a line here; items with another status are passed over in the text
    // output.
    for (const ItemActionResult& item : r.item_results)
        if (item.status == item_status::image_failed) out << "  Image failed: " << item.item_id << ": " << item.evidence << '\n';
    for (const QString& step : r.recovery_plan) out << "  Fix: " << step << '\n';
    for (const QString& step : r.next_steps) out << "  Next: " << step << '\n';
}

// Options are taken out before the positional arguments are read, so exactly one word, the action,
// must remain. Action, items and connector name are all checked before the first connector runs,
// so a mistyped id or name ends the command without a partial result.
int plan_command(Context& ctx) {
    const std::optional<QString> connector = ctx.take_option(QStringLiteral("--connector"));
    // The loop below asks for --item until none is left, which is what lets the option be
    // repeated.
    QStringList item_ids;
    while (std::optional<QString> id = ctx.take_option(QStringLiteral("--item"))) item_ids.append(*id);
    const QStringList args = ctx.positional();
    // A remaining word that starts with "--" is an option this command does not know. It gets the
    // usage text instead of being looked up as an action.
    if (args.size() != 1 || args[0].startsWith(QLatin1String("--")))
        return ctx.usage(QStringLiteral("usage: ") + QString::fromLatin1(PLAN_USAGE));
    const std::optional<ConnectorAction> action = action_from_id(args[0]);
    if (!action) return ctx.usage(QStringLiteral("unknown action \"%1\"; one of: %2").arg(args[0], action_list()));

    const AppProfile& profile = ctx.profile();
    std::vector<InventoryItem> items;
    for (const QString& id : item_ids) {
        // The search runs to the end of the inventory, so if two items share an id the later one
        // is used.
        const InventoryItem* found = nullptr;
        for (const InventoryItem& item : profile.inventory)
            if (item.id == id) found = &item;
        if (!found) return ctx.fail(QStringLiteral("No inventory item has the id \"%1\".").arg(id));
        // The item is copied, and an id given twice is added twice. Without --item the list stays
        // empty and the action runs with no items.
        items.push_back(*found);
    }

    std::vector<ConnectorRef> connectors;
    for (const SourceProfile& s : profile.sources) connectors.emplace_back(s);
    for (const DestinationProfile& d : profile.destinations) connectors.emplace_back(d);
    if (connector) {
        // Both names are trimmed before an exact, case-sensitive comparison. A source and a
        // destination with the same name both stay in the list.
        const QString wanted = connector->trimmed();
        std::erase_if(connectors, [&](ConnectorRef c) { return profile_name(c).trimmed() != wanted; });
        if (connectors.empty())
            return ctx.fail(QStringLiteral("No source or destination is named \"%1\".").arg(wanted));
    }

    // Every run finishes before anything is printed, so the JSON and the text output work from the
    // same complete results.
    std::vector<ConnectorRuntimeResult> results;
    for (ConnectorRef c : connectors) results.push_back(run_connector_action(c, *action, items));

    if (ctx.json()) {
        JsonWriter w;
        w.begin_array();
        for (const ConnectorRuntimeResult& r : results) write_runtime_result_json(w, r);
        w.end_array();
        ctx.print_json(w.str());
        return ExitCode::Ok;
    }
    QTextStream& out = ctx.out();
    // Reached only without --connector, because a name that matches nothing has already failed
    // above. With --json the same case prints an empty array.
    if (results.empty()) out << "No connectors are configured.\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) out << '\n';
        print_text(out, results[i]);
    }
    out.flush();
    return ExitCode::Ok;
}

}  // namespace

KESTROVA_CLI_COMMAND("connector plan", "connector plan ACTION [--connector NAME] [--item ID ...]", plan_command);

}  // namespace kestrova::cli
