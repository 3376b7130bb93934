// help [TOPIC | COMMAND] | tip STEP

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

bool is_help_topic(const QString& key) {
    for (const auto& entry : HELP_TEXT())
        if (entry.first == key) return true;
    return false;
}

// The usage of every command, or of one command or group.
int print_usages(Context& ctx, const QString& group, const QStringList& lines) {
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("command", group);
        w.key("usage");
        w.begin_array();
        for (const QString& line : lines) w.value(line);
        w.end_array();
        w.end_object();
        ctx.print_json(w.str());
    } else if (group.isEmpty()) {
        ctx.out() << usage_text() << "\nhelp TOPIC explains a setup step; the topics:\n  ";
        QStringList topics;
        for (const auto& entry : HELP_TEXT()) topics << entry.first;
        ctx.out() << topics.join(QStringLiteral(", ")) << '\n';
    } else {
        ctx.out() << "usage:\n";
        for (const QString& line : lines) ctx.out() << "  kestrova-cli " << line << '\n';
    }
    return ExitCode::Ok;
}

// help: the commands; help COMMAND: that command's or group's usage; help TOPIC: the help
// text of a setup step (a topic name wins; an unknown name gets the general help text).
int help_command(Context& ctx) {
    const QStringList args = ctx.positional();
    if (args.isEmpty()) return print_usages(ctx, {}, command_usages());
    const QString words = args.join(QLatin1Char(' '));
    if (args.size() == 1 && is_help_topic(args[0])) return print_text(ctx, "help", args[0], get_help(args[0]));
    if (const QStringList lines = command_usages(words); !lines.isEmpty()) return print_usages(ctx, words, lines);
    if (args.size() != 1) return ctx.usage(QStringLiteral("usage: help [TOPIC | COMMAND]"));
    return print_text(ctx, "help", args[0], get_help(args[0]));
}

int tip_command(Context& ctx) {
    const QStringList args = ctx.positional();
    if (args.size() != 1) return ctx.usage(QStringLiteral("usage: tip STEP"));
    return print_text(ctx, "tip", args[0], guided_tip(args[0]));
}

}  // namespace

KESTROVA_CLI_COMMAND("help", "help [TOPIC | COMMAND]", help_command);
KESTROVA_CLI_COMMAND("tip", "tip STEP", tip_command);

}  // namespace kestrova::cli
