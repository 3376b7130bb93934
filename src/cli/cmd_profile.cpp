// profile path | show | export FILE [--include-secrets] | import FILE | backups | restore NAME

#include "cli/command.h"
#include "core/dashboard/theme.h"
#include "core/io/json_writer.h"
#include "core/profile/backups.h"
#include "core/profile/store.h"

#include <QDir>

#include <cstdlib>

namespace kestrova::cli {
namespace {

// Runs the profile command: finding, printing, exporting and importing the profile, and listing
// and restoring backups. profile_command picks the branch by the first word and an exact argument
// count, and what matches no branch ends in the usage message. show and export read through
// ctx.profile(), which takes the lock and loads; the other branches work on ctx.store() directly,
// and import takes the lock itself. Each branch finishes its work before it prints, as JSON or as
// plain text, and exceptions are left to run().
const char* const PROFILE_USAGE =
    "profile path | show | export FILE [--include-secrets] | import FILE | backups | restore NAME";

// Text from a profile shown on a terminal: control characters other than tab become
// U+FFFD, so a name cannot steer the terminal.
QString terminal_safe(const QString& text) {
    // Works on a copy, so the stored name stays as it is. A line feed is replaced here too,
    // although the output stream would let it through, so a name cannot break its row in two. The
    // C1 range 0x80 to 0x9f counts as control characters as well.
    QString out = text;
    for (QChar& c : out)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
            c = QChar(0xfffd);
    return out;
}

// ISO 8601 with the offset written out, as the profile writes its times: 2026-03-01T09:30:05+01:00.
QString iso_with_offset(const QDateTime& local) {
    // Seconds east of UTC, negative to the west.
    const int offset = local.offsetFromUtc();
    // The sign is dropped here and written separately, as division would otherwise leave it on
    // both parts. An offset of -12600 seconds gives 210 minutes, then 3 and 30, so the text ends
    // in -03:30.
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// For the terminal list only, so without an offset; JSON gets iso_with_offset instead.
QString shown_time(const BackupInfo& b) { return b.taken_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Lists the backups without loading the current profile, so the profile lock is not taken through
// the context.
int list_backups_command(Context& ctx) {
    const QString folder = QDir::toNativeSeparators(backups_folder(ctx.store()));
    const std::vector<BackupInfo> backups = list_backups(ctx.store());
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("folder", folder);
        w.key("backups");
        w.begin_array();
        for (const auto& b : backups) {
            w.begin_object();
            w.member("name", b.name);
            w.member("kind", backup_kind_id(b.kind));
            w.member("taken_at", iso_with_offset(b.taken_at));
            w.member("readable", b.readable);
            // A reader of the JSON has to look at "readable" first: a readable backup carries the
            // name and counts, an unreadable one carries "problem" in their place.
            if (b.readable) {
                w.member("business_name", b.business_name);
                w.member("item_count", qint64(b.item_count));
                w.member("sale_count", qint64(b.sale_count));
            } else {
                w.member("problem", b.problem);
            }
            w.end_object();
        }
        w.end_array();
        w.end_object();
        ctx.print_json(w.str());
        return ExitCode::Ok;
    }
    // The folder is printed even when there are no backups, so the user learns where they would
    // be. JSON shows the same case as an empty array.
    ctx.out() << "Backups in " << folder << ":\n";
    if (backups.empty()) ctx.out() << "No backups yet.\n";
    for (const auto& b : backups) {
        ctx.out() << b.name << "  " << shown_time(b) << "  " << backup_kind_label(b.kind) << "  ";
        if (b.readable) {
            // Trimming serves the test alone: a name of nothing but spaces shows as "Not set",
            // while any other name keeps its outer spaces.
            const QString business = b.business_name.trimmed().isEmpty() ? QStringLiteral("Not set")
                                                                          : terminal_safe(b.business_name);
            ctx.out() << business << "  " << b.item_count << " item(s)  " << b.sale_count << " sale(s)\n";
        } else {
            ctx.out() << "unreadable: " << terminal_safe(b.problem) << '\n';
        }
    }
    return ExitCode::Ok;
}

// An exception from restore_backup passes to run(), which prints its message and returns Failed,
// so success is reported only after the call has returned.
int restore_command(Context& ctx, const QString& name) {
    RestoreResult r = restore_backup(ctx.store(), name);
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("restored", name);
        w.key("kept_as");
        // The key is written in both cases, with null when no copy of the replaced profile was
        // kept, so scripts can rely on it being there.
        if (r.kept_as) w.value(*r.kept_as);
        else w.null();
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << "Profile restored from " << name << ".\n";
        if (r.kept_as) ctx.out() << "The profile it replaced is kept as " << *r.kept_as << ".\n";
    }
    // Has to stay after the last use of r.kept_as, since r is moved from here.
    Context::release(std::move(r));
    return ExitCode::Ok;
}

int profile_command(Context& ctx) {
    // Taken out before the arguments are counted, so the flag may stand anywhere and does not
    // upset the size checks below.
    const bool include_secrets = ctx.take_flag(QStringLiteral("--include-secrets"));
    const QStringList args = ctx.positional();
    // value(0) gives an empty string when there are no arguments, so a bare "profile" falls
    // through to the usage message.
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
        // Only export passes the flag on; JSON repeats it so that a script can tell which kind of
        // file it got.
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
    // The flag has no meaning for an import, so giving it leads to the usage message rather than
    // being ignored.
    if (sub == QLatin1String("import") && args.size() == 2 && !include_secrets) {
        // Read first: a file that cannot be read leaves profile.json untouched.
        AppProfile imported = import_profile(args[1]);
        // The copy of the replaced profile and the replacement under one hold of the lock.
        const ProfileLock held = ctx.store().lock();
        // Must come before save(), which overwrites the current profile; afterwards the copy would
        // hold the imported one. If the backup throws, nothing has been replaced.
        back_up_profile(ctx.store(), BackupKind::BeforeImport);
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
    if (sub == QLatin1String("backups") && args.size() == 1 && !include_secrets) return list_backups_command(ctx);
    if (sub == QLatin1String("restore") && args.size() == 2 && !include_secrets) return restore_command(ctx, args[1]);
    // Reached for unknown words, a wrong number of arguments and a flag that the branch refuses.
    return ctx.usage(QStringLiteral("usage: ") + QLatin1String(PROFILE_USAGE));
}

}  // namespace

KESTROVA_CLI_COMMAND("profile", PROFILE_USAGE, profile_command);

}  // namespace kestrova::cli
