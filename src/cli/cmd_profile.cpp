// profile path | show | export FILE [--include-secrets] | import FILE

#include "cli/command.h"
#include "core/dashboard/theme.h"
#include "core/io/json_writer.h"
#include "core/profile/store.h"

#include <QDir>

namespace kestrova::cli {
namespace {

int profile_command(Context& ctx) {
    const bool include_secrets = ctx.take_flag(QStringLiteral("--include-secrets"));
    const QStringList args = ctx.positional();
    const QString sub = args.value(0);
    if (sub == QLatin1String("path") && args.size() == 1) {
        if (ctx.json()) {
            JsonWriter w;
            w.begin_object();
            w.member("root", QDir::toNativeSeparators(ctx.store().root()));
            w.member("profile_path", QDir::toNativeSeparators(ctx.store().profile_path()));
            w.end_object();
            ctx.print_json(w.str());
        } else {
            ctx.out() << QDir::toNativeSeparators(ctx.store().profile_path()) << '\n';
        }
        return ExitCode::Ok;
    }
    if (sub == QLatin1String("show") && args.size() == 1) {
        const QStringList lines = profile_lines(ctx.profile());
        if (ctx.json()) {
            JsonWriter w;
            w.begin_object();
            w.key("profile_lines");
            w.begin_array();
            for (const auto& l : lines) w.value(l);
            w.end_array();
            w.end_object();
            ctx.print_json(w.str());
        } else {
            for (const auto& l : lines) ctx.out() << l << '\n';
        }
        return ExitCode::Ok;
    }
    if (sub == QLatin1String("export") && args.size() == 2) {
        export_profile(ctx.profile(), args[1], include_secrets);
        if (ctx.json()) {
            JsonWriter w;
            w.begin_object();
            w.member("exported", args[1]);
            w.member("include_secrets", include_secrets);
            w.end_object();
            ctx.print_json(w.str());
        } else {
            ctx.out() << "Profile exported.\n";
        }
        return ExitCode::Ok;
    }
    if (sub == QLatin1String("import") && args.size() == 2 && !include_secrets) {
        // Read first: a file that cannot be read leaves profile.json untouched.
        AppProfile imported = import_profile(args[1]);
        ctx.store().save(imported);
        Context::release(std::move(imported));
        if (ctx.json()) {
            JsonWriter w;
            w.begin_object();
            w.member("imported", args[1]);
            w.end_object();
            ctx.print_json(w.str());
        } else {
            ctx.out() << "Profile imported.\n";
        }
        return ExitCode::Ok;
    }
    return ctx.usage(QStringLiteral("usage: profile path | show | export FILE [--include-secrets] | import FILE"));
}

}  // namespace

KESTROVA_CLI_COMMAND("profile", "profile path | show | export FILE [--include-secrets] | import FILE", profile_command);

}  // namespace kestrova::cli
