// help TOPIC | tip STEP

#include "cli/command.h"
#include "core/assistant/help_content.h"
#include "core/io/json_writer.h"

namespace kestrova::cli {
namespace {

int print_text(Context& ctx, const char* member, const QString& key, const QString& text) {
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("key", key);
        w.member(member, text);
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << text << '\n';
    }
    return ExitCode::Ok;
}

int help_command(Context& ctx) {
    const QStringList args = ctx.positional();
    if (args.size() != 1) return ctx.usage(QStringLiteral("usage: help TOPIC"));
    return print_text(ctx, "help", args[0], get_help(args[0]));
}

int tip_command(Context& ctx) {
    const QStringList args = ctx.positional();
    if (args.size() != 1) return ctx.usage(QStringLiteral("usage: tip STEP"));
    return print_text(ctx, "tip", args[0], guided_tip(args[0]));
}

}  // namespace

KESTROVA_CLI_COMMAND("help", "help TOPIC", help_command);
KESTROVA_CLI_COMMAND("tip", "tip STEP", tip_command);

}  // namespace kestrova::cli
