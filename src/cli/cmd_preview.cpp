// preview push|price|cleanup|safe-test
//
// Runs one safe preview on the profile and records and saves it exactly as the
// dashboard's preview commands do: the connector runs the preview planned are recorded by
// the preview itself, then the preview's own outcome, then the profile is saved. Prints
// the message-box body (summary, an empty line, the details) or, with --json,
// {"success", "title", "summary", "details"}. A blocked preview (a job turned off, no
// connectors) is a result, not a failure: the exit status is 0.

#include "cli/command.h"
#include "core/connectors/preview_jobs.h"
#include "core/io/json_writer.h"

namespace kestrova::cli {
namespace {

const char* const PREVIEW_USAGE = "preview push|price|cleanup|safe-test";

int preview_command(Context& ctx) {
    const QStringList args = ctx.positional();
    using Runner = PreviewJobResult (*)(AppProfile&);
    const std::pair<const char*, Runner> runners[] = {
        {"push", run_inventory_push_preview},
        {"price", run_price_sync_preview},
        {"cleanup", run_cleanup_preview},
        {"safe-test", run_connector_safe_test_preview},
    };
    Runner runner = nullptr;
    if (args.size() == 1)
        for (const auto& [name, run] : runners)
            if (args[0] == QLatin1String(name)) runner = run;
    if (!runner) return ctx.usage(QStringLiteral("usage: kestrova-cli ") + QString::fromLatin1(PREVIEW_USAGE));

    AppProfile& profile = ctx.profile();
    const PreviewJobResult result = runner(profile);
    record_preview_outcome(profile, result);
    ctx.save();

    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("success", result.success);
        w.member("title", result.title);
        w.member("summary", result.summary);
        w.key("details");
        w.begin_array();
        for (const QString& line : result.details) w.value(line);
        w.end_array();
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << preview_message_body(result) << '\n';
        ctx.out().flush();
    }
    return ExitCode::Ok;
}

}  // namespace

KESTROVA_CLI_COMMAND("preview", "preview push|price|cleanup|safe-test", preview_command);

}  // namespace kestrova::cli
