// update check — asks the update service; never downloads or launches anything.

#include "cli/command.h"
#include "core/io/json_writer.h"
#include "core/updates/updater.h"

namespace kestrova::cli {
namespace {

// Asks for an available update and reports the answer, as JSON through write_result or as text.
// update_command accepts the single word "check" and makes one call to check_for_update, on whose
// result all output rests. An error in that result gives the Failed exit code in both forms, while
// an available update still counts as Ok.
void write_result(JsonWriter& w, const UpdateCheckResult& result) {
    w.begin_object();
    w.member("available", result.available);
    w.key("info");
    if (result.info) {
        w.begin_object();
        w.member("version", result.info->version);
        w.member("installer_url", result.info->installer_url);
        w.member("sha256", result.info->sha256);
        w.member("mandatory", result.info->mandatory);
        w.member("release_notes", result.info->release_notes);
        w.end_object();
    } else {
        w.null();
    }
    w.member("error", result.error);
    w.end_object();
}

int update_command(Context& ctx) {
    const QStringList args = ctx.positional();
    // Compares the whole list, so a missing word, another word or an extra argument all give the
    // usage message.
    if (args != QStringList{QStringLiteral("check")}) return ctx.usage(QStringLiteral("usage: update check"));

    const UpdateCheckResult result = check_for_update();
    if (ctx.json()) {
        JsonWriter w;
        write_result(w, result);
        ctx.print_json(w.str());
        // A failed check still prints the full object, with its "error" text, so a script can read
        // the reason as well as the exit code.
        return result.error.isEmpty() ? ExitCode::Ok : ExitCode::Failed;
    }
    // Tested before available, so a failed check is not reported as being up to date.
    if (!result.error.isEmpty()) return ctx.fail(result.error);
    if (!result.available) {
        ctx.out() << QStringLiteral("Kestrova %1 is up to date.").arg(CURRENT_VERSION) << '\n';
        return ExitCode::Ok;
    }
    // Requires that a result marked available also carries its info.
    const UpdateInfo& info = *result.info;
    ctx.out() << QStringLiteral("Update available: %1 (running %2)").arg(info.version, CURRENT_VERSION) << '\n'
              << QStringLiteral("Installer: %1").arg(info.installer_url) << '\n'
              << QStringLiteral("SHA-256: %1").arg(info.sha256) << '\n'
              << QStringLiteral("Mandatory: %1").arg(info.mandatory ? QStringLiteral("yes") : QStringLiteral("no"))
              << '\n';
    if (!info.release_notes.isEmpty()) ctx.out() << QStringLiteral("Release notes: %1").arg(info.release_notes) << '\n';
    return ExitCode::Ok;
}

}  // namespace

KESTROVA_CLI_COMMAND("update", "update check", update_command);

}  // namespace kestrova::cli
