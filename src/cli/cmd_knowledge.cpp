// knowledge QUERY [--limit N] | ask TEXT

#include "cli/command.h"
#include "core/assistant/assistant_brain.h"
#include "core/assistant/rag.h"
#include "core/io/json_writer.h"

namespace kestrova::cli {
namespace {

// The option is taken out before the words are joined, so "knowledge price sync --limit 3"
// searches for "price sync" without needing quotes.
int knowledge_command(Context& ctx) {
    const std::optional<QString> limit_text = ctx.take_option(QStringLiteral("--limit"));
    const QStringList args = ctx.positional();
    const QString usage = QStringLiteral("usage: knowledge QUERY [--limit N]");
    if (args.isEmpty()) return ctx.usage(usage);
    // -1 stands for a limit that was not given. Typed negative numbers are refused below, so the
    // two cannot be confused.
    int limit = -1;
    if (limit_text) {
        bool ok = false;
        limit = limit_text->trimmed().toInt(&ok);
        if (!ok || limit < 0) return ctx.usage(QStringLiteral("--limit must be a whole number of 0 or more"));
    }
    const QString query = args.join(QLatin1Char(' '));
    const AppProfile& profile = ctx.profile();

    if (ctx.json()) {
        // The default is 5 hits here but 4 for the text answer; a typed limit, including 0, is
        // passed on unchanged to either. No match gives an empty array here, where the text output
        // prints a sentence.
        const auto hits = retrieve(query, &profile, limit < 0 ? 5 : limit);
        JsonWriter w;
        w.begin_array();
        for (const auto& hit : hits) {
            w.begin_object();
            w.member("title", hit.title);
            w.member("text", hit.text);
            w.member("source", hit.source);
            w.member("score", hit.score);
            w.end_object();
        }
        w.end_array();
        ctx.print_json(w.str());
    } else {
        const QString text = answer(query, &profile, limit < 0 ? 4 : limit);
        if (!text.isEmpty()) {
            ctx.out() << text << '\n';
        } else if (limit != 0) {  // --limit 0 asks for nothing and gets nothing
            ctx.out() << QStringLiteral("Nothing in Kestrova's knowledge matches \"%1\".").arg(query) << '\n';
        }
    }
    return ExitCode::Ok;
}

// One answer from the dashboard's assistant with an empty history, recorded and saved as
// the assistant panel does. A cloud call that failed exits with status 1.
int ask_command(Context& ctx) {
    const QStringList args = ctx.positional();
    // Trimmed after joining, so an argument made only of spaces counts as no text and is refused
    // before the profile is touched.
    const QString text = args.join(QLatin1Char(' ')).trimmed();
    if (text.isEmpty()) return ctx.usage(QStringLiteral("usage: ask TEXT"));

    AppProfile& profile = ctx.profile();
    const ChatHistory history;
    const AssistantReply reply = answer_dashboard_user(text, &profile, &history);
    // Recorded and saved before the reply is checked for failure, so a failed call is kept in the
    // outcomes as well.
    record_assistant_outcome(profile, reply);
    ctx.save();

    const bool failed = reply.source == QLatin1String("semantic_service_error");
    // With --json the reply object is printed even for a failure, and fail then reports the same
    // text. Without --json a failed reply is reported only through fail.
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("text", reply.text);
        w.member("source", reply.source);
        w.end_object();
        ctx.print_json(w.str());
    } else if (!failed) {
        ctx.out() << reply.text << '\n';
    }
    if (failed) return ctx.fail(reply.text);
    return ExitCode::Ok;
}

}  // namespace

KESTROVA_CLI_COMMAND("knowledge", "knowledge QUERY [--limit N]", knowledge_command);
KESTROVA_CLI_COMMAND("ask", "ask TEXT", ask_command);

}  // namespace kestrova::cli
