// sales import FILE | record --name N ... | categorize QUERY CATEGORY | summary [--date D] |
// report [--date D] [--dir DIR]: the Sales Intelligence window's buttons, headless.

#include "cli/command.h"
#include "core/io/error.h"
#include "core/io/json_writer.h"
#include "core/sales/sales_actions.h"
#include "core/sales/sales_series.h"

#include <QDate>
#include <QLocale>

namespace kestrova::cli {
namespace {

// Saves after a failure was recorded; a failing save is reported beside the first error.
void save_quietly(Context& ctx) {
    // Callers are already handling an Error, so a second one is caught here; otherwise it would
    // take the place of the message they are about to print. Exceptions of other types still pass.
    try {
        ctx.save();
    } catch (const Error& e) {
        ctx.err() << "The profile could not be saved: " << e.message() << '\n';
        ctx.err().flush();
    }
}

// Has three outcomes: no option gives nullopt, a good date gives that date, and a bad one sets bad
// and returns an invalid date. Callers must test bad before using the result. A "--date" with no
// value after it stays among the arguments, where the callers' check for leftovers finds it.
std::optional<QDate> take_date(Context& ctx, bool& bad) {
    bad = false;
    const auto text = ctx.take_option(QStringLiteral("--date"));
    if (!text) return std::nullopt;
    // Also refuses dates that do not exist: 2026-02-30 has the right form but gives an invalid
    // QDate, so bad is set.
    const QDate d = QDate::fromString(*text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) bad = true;
    return d;
}

// Shared by the category, product and fastest-product lists of the summary, which therefore have
// the same keys.
void write_row(JsonWriter& w, const SalesRow& r) {
    w.begin_object();
    w.member("label", r.label);
    w.member("category", r.category);
    w.member("units", static_cast<long long>(r.units));
    w.member("gross", r.gross.to_fixed2());
    w.key("average_days_to_sell");
    // Null means that no average is known, which a reader must be able to tell from an average of
    // 0 days.
    if (r.average_days_to_sell)
        w.value(*r.average_days_to_sell);
    else
        w.null();
    w.end_object();
}

void write_rows(JsonWriter& w, std::string_view name, const std::vector<SalesRow>& rows) {
    w.key(name);
    w.begin_array();
    for (const auto& r : rows) write_row(w, r);
    w.end_array();
}

// The numbers behind the sales window's charts.
void write_series(JsonWriter& w, const SalesSeries& series) {
    // Adds four keys to an object the caller has already opened and must close. Each holds an
    // array, which is empty when the series has no entries.
    w.key("units_per_day");
    w.begin_array();
    for (const auto& day : series.units_per_day) {
        w.begin_object();
        w.member("date", day.date.toString(Qt::ISODate));
        // The C locale keeps day names in English whatever the user's settings, so scripts can
        // compare them: 2026-03-01 gives "Sunday".
        w.member("weekday", QLocale::c().dayName(day.date.dayOfWeek(), QLocale::LongFormat));
        w.member("units", static_cast<long long>(day.units));
        w.end_object();
    }
    w.end_array();
    w.key("gross_by_category");
    w.begin_array();
    for (const auto& row : series.gross_by_category) {
        w.begin_object();
        w.member("label", row.label);
        w.member("gross", row.gross.to_fixed2());
        w.end_object();
    }
    w.end_array();
    w.key("days_to_sell_by_category");
    w.begin_array();
    for (const auto& row : series.days_to_sell_by_category) {
        w.begin_object();
        w.member("label", row.label);
        // Unlike in write_row, there is no null case here: each row of this list carries an
        // average.
        w.member("average_days_to_sell", row.average_days_to_sell);
        w.end_object();
    }
    w.end_array();
    w.key("trend");
    w.begin_array();
    for (const auto& period : series.trend) {
        w.begin_object();
        w.member("start_date", period.start_date.toString(Qt::ISODate));
        w.member("end_date", period.end_date.toString(Qt::ISODate));
        w.member("units", static_cast<long long>(period.units));
        w.member("gross", period.gross.to_fixed2());
        w.end_object();
    }
    w.end_array();
}

// Imports one sales file and saves the profile on both paths, after success and after an Error
// from the import.
int import_command(Context& ctx) {
    const QStringList args = ctx.positional();
    if (args.size() != 1) return ctx.usage(QStringLiteral("usage: sales import FILE"));
    AppProfile& profile = ctx.profile();
    const QString source = pos_source_name(profile);
    // Declared outside the try block because the output below needs it; past that block it always
    // holds a value, as the catch returns.
    std::optional<ImportSalesResult> result;
    try {
        result.emplace(import_sales_file(profile, args[0], source));
    } catch (const Error& e) {
        // The save goes before ctx.fail(), which lets go of the profile lock. A later save would
        // have to take the lock again and would be refused if the file had changed in between.
        save_quietly(ctx);
        return ctx.fail(QStringLiteral("Sales import failed: Kestrova could not read that POS sales file.\n\n") +
                        e.message());
    }
    // Saved before anything is printed, so a failing save reaches run() as an error and no import
    // is reported that is not on disk.
    ctx.save();
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("source_name", source);
        w.member("imported", result->imported);
        // Duplicates and skipped rows are counted apart from the imported ones, and none of these
        // counts changes the exit code.
        w.member("duplicates", result->duplicates);
        w.member("skipped", result->skipped);
        w.key("warnings");
        w.begin_array();
        for (const auto& warning : result->warnings) w.value(warning);
        w.end_array();
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << import_complete_text(*result) << '\n';
    }
    return ExitCode::Ok;
}

// Records one sale typed in by hand. All options are taken first, so whatever is left, such as a
// misspelled option and its value, leads to the usage message.
int record_command(Context& ctx) {
    const auto name = ctx.take_option(QStringLiteral("--name"));
    // A missing option and an empty one look the same from here on; only the name is required by
    // this function.
    const QString category = ctx.take_option(QStringLiteral("--category")).value_or(QString());
    const QString quantity = ctx.take_option(QStringLiteral("--quantity")).value_or(QString());
    const QString amount = ctx.take_option(QStringLiteral("--amount")).value_or(QString());
    const QString listed = ctx.take_option(QStringLiteral("--first-listed")).value_or(QString());
    if (!name || name->isEmpty() || !ctx.positional().isEmpty())
        return ctx.usage(QStringLiteral(
            "usage: sales record --name N [--category C] [--quantity Q] [--amount A] [--first-listed MM/DD/YYYY]"));
    // Checked before ctx.profile(), so a bad entry fails without locking or loading the profile.
    const auto entry = check_manual_sale_entry(quantity, amount, listed);
    if (!entry) return ctx.fail(QStringLiteral("Check the entry: ") + QLatin1String(MANUAL_SALE_INVALID));
    AppProfile& profile = ctx.profile();
    // The output below is built from the returned event rather than from the arguments, so it
    // shows the values the sale was recorded with.
    const SaleEvent e = record_manual_sale(profile, *name, category, *entry);
    ctx.save();
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("id", e.id);
        w.member("product_name", e.product_name);
        w.member("category", e.category);
        w.member("category_source", e.category_source);
        w.member("quantity", static_cast<long long>(e.quantity));
        w.member("gross_sales", e.gross_sales);
        w.member("sold_at", e.sold_at);
        w.member("first_listed_at", e.first_listed_at);
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << "Recorded " << e.quantity << " unit(s) of " << e.product_name << ".\n";
    }
    return ExitCode::Ok;
}

int categorize_command(Context& ctx) {
    const QStringList args = ctx.positional();
    // Both values must be single arguments, so a product name with spaces needs quotes in the
    // shell.
    if (args.size() != 2 || args[0].isEmpty() || args[1].isEmpty())
        return ctx.usage(QStringLiteral("usage: sales categorize QUERY CATEGORY"));
    AppProfile& profile = ctx.profile();
    // Tested before the search so that an empty profile gets its own message instead of "Product
    // not found".
    if (profile.sales.empty()) return ctx.fail(QStringLiteral("No sales yet: Import or record at least one sale first."));
    const auto index = find_sale_for_correction(profile, args[0]);
    if (!index)
        return ctx.fail(QStringLiteral("Product not found: No recorded sale matched that product name or identity."));
    // Copied before the correction, which changes the category in place; a reference would show
    // the new category as the previous one.
    const QString previous = profile.sales[*index].category;
    const QString product = profile.sales[*index].product_name;
    correct_sale_category(profile, *index, args[1]);
    // Read back from the profile instead of repeating args[1], so the output shows what was
    // stored. This relies on the sale keeping its index through the correction.
    const QString now = profile.sales[*index].category;
    ctx.save();
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("product_name", product);
        w.member("previous", previous);
        w.member("category", now);
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << "Category of " << product << " changed from " << previous << " to " << now << ".\n";
    }
    return ExitCode::Ok;
}

// Only reads: the profile is bound as const and nothing is saved.
int summary_command(Context& ctx) {
    bool bad = false;
    const auto date = take_date(ctx, bad);
    if (bad || !ctx.positional().isEmpty()) return ctx.usage(QStringLiteral("usage: sales summary [--date YYYY-MM-DD]"));
    const AppProfile& profile = ctx.profile();
    // A null QDate stands for "no date given" and leaves the choice of period to reporting_period,
    // which also gets the report settings.
    const auto [start, end] = reporting_period(profile.sales_report, date.value_or(QDate()), false);
    const WeeklySalesSummary s = summarize_sales(profile, start, end);
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("start_date", start.toString(Qt::ISODate));
        w.member("end_date", end.toString(Qt::ISODate));
        w.member("events", static_cast<long long>(s.events.size()));
        w.member("total_units", static_cast<long long>(s.total_units));
        w.member("gross_sales", s.gross_sales.to_fixed2());
        write_rows(w, "by_category", s.by_category);
        write_rows(w, "by_product", s.by_product);
        write_rows(w, "fastest_product_by_category", s.fastest_product_by_category);
        w.member("text", summary_text(s));
        // Built from the same summary as the rows above, so the chart numbers and the totals
        // belong to one period.
        write_series(w, sales_series(profile, s));
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << summary_text(s) << '\n';
    }
    return ExitCode::Ok;
}

// Writes the report files for one period. The folder comes from --dir if given, else from the
// settings; with neither, the command fails.
int report_command(Context& ctx) {
    bool bad = false;
    const auto date = take_date(ctx, bad);
    const auto dir_option = ctx.take_option(QStringLiteral("--dir"));
    if (bad || !ctx.positional().isEmpty())
        return ctx.usage(QStringLiteral("usage: sales report [--date YYYY-MM-DD] [--dir DIR]"));
    AppProfile& profile = ctx.profile();
    const auto [start, end] = reporting_period(profile.sales_report, date.value_or(QDate()), false);
    const WeeklySalesSummary s = summarize_sales(profile, start, end);

    // An explicit --dir is a request for files; otherwise the window's settings decide.
    QString directory = dir_option.value_or(QString()).trimmed();
    // Tests whether the option was given, not whether it has content: --dir " " trims to an empty
    // folder and fails below instead of falling back on the settings.
    if (!dir_option) {
        if (!profile.sales_report.file_output_enabled) {
            // File saving turned off counts as success: the summary is shown, nothing is saved and
            // the exit code is Ok.
            ctx.out() << summary_text(s) << "\n\nNo report files were created because file saving is turned off.\n";
            return ExitCode::Ok;
        }
        directory = profile.sales_report.reports_directory.trimmed();
    }
    if (directory.isEmpty())
        return ctx.fail(QStringLiteral("No report folder is set. Give one with --dir DIR."));
    ReportFiles files;
    try {
        files = generate_sales_report(profile, s, directory);
    } catch (const Error& e) {
        // As in the import, the save must come before ctx.fail() gives up the lock, and a failing
        // save must not hide the report's own error.
        save_quietly(ctx);
        return ctx.fail(QStringLiteral("Report could not be saved: ") + e.message());
    }
    // The paths are printed only after this save; if it throws, the report files already exist but
    // the command still ends as failed.
    ctx.save();
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("period", period_key(start, end));
        w.member("html_path", files.html_path);
        w.member("csv_path", files.csv_path);
        w.end_object();
        ctx.print_json(w.str());
    } else {
        ctx.out() << "Saved:\n" << files.html_path << '\n' << files.csv_path << '\n';
    }
    return ExitCode::Ok;
}

// Runs for "sales" alone or followed by a word that is no subcommand, and returns the usage exit
// code.
int sales_usage(Context& ctx) {
    return ctx.usage(QStringLiteral(
        "usage: sales import FILE | record --name N [...] | categorize QUERY CATEGORY | summary [--date D] | "
        "report [--date D] [--dir DIR]"));
}

}  // namespace

// The short name catches what the longer ones do not: run() takes the longest match, so "sales
// import x.csv" goes to import_command and "sales foo" comes here.
KESTROVA_CLI_COMMAND("sales", "sales import|record|categorize|summary|report ...", sales_usage);
KESTROVA_CLI_COMMAND("sales import", "sales import FILE", import_command);
KESTROVA_CLI_COMMAND("sales record",
                     "sales record --name N [--category C] [--quantity Q] [--amount A] [--first-listed MM/DD/YYYY]",
                     record_command);
KESTROVA_CLI_COMMAND("sales categorize", "sales categorize QUERY CATEGORY", categorize_command);
KESTROVA_CLI_COMMAND("sales summary", "sales summary [--date YYYY-MM-DD]", summary_command);
KESTROVA_CLI_COMMAND("sales report", "sales report [--date YYYY-MM-DD] [--dir DIR]", report_command);

}  // namespace kestrova::cli
