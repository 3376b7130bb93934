// outcomes [--operation OP] [--errors N]

#include "cli/command.h"
#include "core/io/json_writer.h"
#include "core/outcomes/outcome_memory.h"

namespace kestrova::cli {
namespace {

// Both options are optional: a missing operation is passed on as an empty string, and a missing
// --errors leaves the limit at 5. The same two values go to the JSON and the text summary.
int outcomes_command(Context& ctx) {
    const QString operation = ctx.take_option(QStringLiteral("--operation")).value_or(QString());
    int limit = 5;
    if (auto n = ctx.take_option(QStringLiteral("--errors"))) {
        bool ok = false;
        // toInt clears ok for text such as "abc" and for numbers beyond the range of int, such as
        // 3000000000. Negative whole numbers pass this check.
        limit = n->toInt(&ok);
        if (!ok) return ctx.usage(QStringLiteral("--errors takes a whole number"));
    }
    // Has to come after both options are taken, so that only words belonging to neither of them
    // are refused.
    if (!ctx.positional().isEmpty()) return ctx.usage(QStringLiteral("usage: outcomes [--operation OP] [--errors N]"));
    const AppProfile& profile = ctx.profile();
    if (ctx.json()) {
        const OutcomeSummary s = summarize_outcomes(profile, operation, limit);
        JsonWriter w;
        w.begin_object();
        w.member("total", s.total);
        w.member("successes", s.successes);
        w.member("failures", s.failures);
        w.member("blocked", s.blocked);
        w.member("skipped", s.skipped);
        w.member("corrected", s.corrected);
        w.member("retryable", s.retryable);
        w.key("latest_errors");
        w.begin_array();
        for (const auto& e : s.latest_errors) w.value(e);
        w.end_array();
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << format_outcome_summary(profile, operation, limit) << '\n';
    }
    return ExitCode::Ok;
}

}  // namespace

KESTROVA_CLI_COMMAND("outcomes", "outcomes [--operation OP] [--errors N]", outcomes_command);

}  // namespace kestrova::cli
