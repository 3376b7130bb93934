// title [--simplify] [--max-len N] TEXT

#include "cli/command.h"
#include "core/intake/product_text.h"
#include "core/io/json_writer.h"

namespace kestrova::cli {
namespace {

// Derives a clean title, a display title, a description, device models and details from one
// product title and prints them as JSON or labelled lines. title_command takes its options first,
// treats what remains as the title and hands the same joined text to each of the five functions.
// It never loads the profile, so it needs no lock.
constexpr const char* USAGE = "usage: title [--simplify] [--max-len N] TEXT";

void write_list(JsonWriter& w, std::string_view name, const QStringList& values) {
    w.key(name);
    w.begin_array();
    for (const QString& v : values) w.value(v);
    w.end_array();
}

int title_command(Context& ctx) {
    const bool simplify = ctx.take_flag(QStringLiteral("--simplify"));
    int max_len = 80;
    if (const auto v = ctx.take_option(QStringLiteral("--max-len"))) {
        bool ok = false;
        // ok turns false for text such as "12a" and for numbers too large for int; zero and
        // negative lengths are refused with them.
        max_len = v->toInt(&ok);
        if (!ok || max_len < 1) return ctx.usage(QStringLiteral("--max-len needs a whole number of at least 1"));
    }
    QStringList words = ctx.positional();
    // "--" ends the options, so that a title may itself start with "--".
    if (const qsizetype end = words.indexOf(QStringLiteral("--")); end >= 0) {
        // Only words before the separator can be unknown options. With "-- --new lamp" nothing
        // stands before it, and the title becomes "--new lamp".
        for (qsizetype i = 0; i < end; ++i)
            if (words[i].startsWith(QLatin1String("--"))) return ctx.usage(QString::fromLatin1(USAGE));
        // Removes just the first "--"; a later one stays part of the title.
        words.remove(end);
    } else {
        for (const QString& w : words)
            if (w.startsWith(QLatin1String("--"))) return ctx.usage(QString::fromLatin1(USAGE));
    }
    // Also catches a lone "--", which leaves no words once it is removed.
    if (words.isEmpty()) return ctx.usage(QString::fromLatin1(USAGE));
    const QString text = words.join(QLatin1Char(' '));

    const QString clean = clean_title(text);
    const QString display = display_title_from_source(text, simplify, max_len);
    const QString description = product_description_from_title(text);
    const QStringList models = extract_device_models(text);
    const QStringList details = extract_title_details(text);

    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("clean_title", clean);
        w.member("display_title", display);
        w.member("description", description);
        write_list(w, "device_models", models);
        write_list(w, "details", details);
        w.end_object();
        ctx.print_json(w.str());
        return ExitCode::Ok;
    }
    // Empty lists read "none" on the terminal, while JSON shows them as empty arrays.
    auto list = [](const QStringList& l) { return l.isEmpty() ? QStringLiteral("none") : l.join(QStringLiteral(", ")); };
    ctx.out() << "Clean title: " << clean << '\n'
              << "Display title: " << display << '\n'
              << "Description: " << description << '\n'
              << "Device models: " << list(models) << '\n'
              << "Details: " << list(details) << '\n';
    return ExitCode::Ok;
}

}  // namespace

KESTROVA_CLI_COMMAND("title", "title [--simplify] [--max-len N] TEXT", title_command);

}  // namespace kestrova::cli
