/*
 * Carries out sales steps on a profile in memory and keeps a history of how they ended. Imports,
 * manual sales, corrections and reports first call the analytics functions and then
 * record_outcome, so an entry describes work already done; imports and reports also record an
 * Error before passing it on. The weekly path runs from write_due_weekly_report through
 * reporting_period and summarize_sales to generate_sales_report, and last_generated_period keeps a
 * finished week from being written twice. Only write_due_weekly_report saves, through the callback
 * it is given.
 */
#include "core/sales/sales_actions.h"

#include "core/io/clock.h"
#include "core/io/error.h"
#include "core/outcomes/outcome_memory.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kestrova {

const char* const MANUAL_SALE_INVALID = "Quantity, amount, or first-listed date was not valid.";

namespace {

// Larger quantities are refused, not cut down to this limit.
constexpr qint64 MAX_MANUAL_QUANTITY = 1000000000000LL;

// Shared by the success and failure records of a report, so both name the procedure with the same
// words, such as "Friday through Wednesday HTML and CSV report".
QString report_procedure(const AppProfile& profile) {
    return report_week_label(profile.sales_report.week_start, profile.sales_report.week_end) +
           QStringLiteral(" HTML and CSV report");
}

DateTimeOffset now_utc_offset() {
    const UtcSplit t = split_utc_usecs(clock().now_usecs());
    DateTimeOffset out;
    // Qt counts dates in Julian days, and 2440588 is 1970-01-01, so day 0 of the Unix epoch maps
    // to that date.
    out.date = QDate::fromJulianDay(t.days + 2440588);
    out.hour = t.second_of_day / 3600;
    out.minute = t.second_of_day / 60 % 60;
    out.second = t.second_of_day % 60;
    out.microsecond = t.microsecond;
    return out;
}

// The pattern refuses points, exponents and inner blanks, and toLongLong then catches values
// beyond 64 bits. Zero and negative numbers pass; check_manual_sale_entry raises them to 1.
std::optional<qint64> whole_number(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v > MAX_MANUAL_QUANTITY) return std::nullopt;
    return v;
}

std::optional<DateTimeOffset> month_day_year(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int month = m.captured(1).toInt();
    const int day = m.captured(2).toInt();
    const int year = m.captured(3).toInt();
    // The pattern checks only the number of digits, so dates such as 2/30/2024 are refused here.
    if (year < 1 || !QDate::isValid(year, month, day)) return std::nullopt;
    // The time and offset fields keep their zero defaults, which makes the result midnight UTC.
    DateTimeOffset out;
    out.date = QDate(year, month, day);
    return out;
}

}  // namespace

// Disabled destinations are passed over, and profile order decides between several enabled ones.
QString pos_source_name(const AppProfile& profile) {
    for (const auto& d : profile.destinations)
        if (d.destination_type == QLatin1String("pos") && d.enabled) return d.name;
    return QStringLiteral("POS sales file");
}

// The outcome is recorded on both paths under the same source name and procedure. Only Error is
// caught, so an exception of another type leaves without a failure entry.
ImportSalesResult import_sales_file(AppProfile& profile, const QString& path, const QString& source_name) {
    static const QString procedure = QStringLiteral("POS sales CSV import");
    try {
        ImportSalesResult result = import_pos_sales_csv(path, profile, source_name);
        record_outcome(profile, QStringLiteral("import_sales"), QStringLiteral("success"),
                       QStringLiteral("Imported %1; duplicate %2; skipped %3.")
                           .arg(result.imported)
                           .arg(result.duplicates)
                           .arg(result.skipped),
                       source_name, procedure);
        return result;
    } catch (const Error& e) {
        record_outcome(profile, QStringLiteral("import_sales"), QStringLiteral("failure"), e.message(), source_name,
                       procedure, e.kind(), false);
        // Rethrows the same exception, so the caller can still show its message and kind.
        throw;
    }
}

QString import_complete_text(const ImportSalesResult& result) {
    QString text = QStringLiteral("Imported %1 sale row(s). Ignored %2 duplicate row(s). Skipped %3 incomplete row(s).")
                       .arg(result.imported)
                       .arg(result.duplicates)
                       .arg(result.skipped);
    if (!result.warnings.isEmpty()) text += QStringLiteral("\n\n") + result.warnings.mid(0, 8).join(QLatin1Char('\n'));
    return text;
}

// The answers are checked in order and the first bad one ends the check, so a caller never
// receives a partly filled entry. It also cannot tell which answer failed, which is why
// MANUAL_SALE_INVALID names all three.
std::optional<ManualSaleEntry> check_manual_sale_entry(const QString& quantity, const QString& amount,
                                                       const QString& first_listed) {
    ManualSaleEntry entry;
    const QString q = quantity.trimmed();
    const auto n = whole_number(q.isEmpty() ? QStringLiteral("1") : q);
    if (!n) return std::nullopt;
    // "0" and "-5" are therefore accepted and count as 1, whereas "2.5" was already refused above.
    entry.quantity = std::max<qint64>(1, *n);

    QString a = amount;
    a.remove(QLatin1Char('$'));
    // Trimmed after the dollar sign is gone, because "$ 12.50" leaves a blank in front. A comma is
    // not removed, so "1,250" is refused by parse_number.
    a = a.trimmed();
    const auto value = Decimal::parse_number(a.isEmpty() ? QStringLiteral("0") : a);
    if (!value) return std::nullopt;
    entry.amount = *value;

    const QString d = first_listed.trimmed();
    if (!d.isEmpty()) {
        entry.first_listed_at = month_day_year(d);
        // Only text that was entered and cannot be read is an error; an empty answer leaves the
        // date unset.
        if (!entry.first_listed_at) return std::nullopt;
    }
    return entry;
}

// Expects an entry that check_manual_sale_entry has accepted, since nothing is checked again here.
// The identity stays empty, because a manual sale is described by its name and category alone.
SaleEvent record_manual_sale(AppProfile& profile, const QString& product_name, const QString& category,
                             const ManualSaleEntry& entry) {
    ManualSale sale;
    sale.product_name = product_name;
    sale.category = category;
    sale.sold_at = now_utc_offset();
    sale.quantity = entry.quantity;
    sale.gross_sales = entry.amount;
    sale.first_listed_at = entry.first_listed_at;
    SaleEvent event = add_manual_sale(profile, sale);
    // The text uses the event that add_manual_sale returned, so it reports the sale as stored.
    record_outcome(profile, QStringLiteral("record_sale"), QStringLiteral("success"),
                   QStringLiteral("Recorded ") + QString::number(event.quantity) + QStringLiteral(" unit(s) of ") +
                       event.product_name + QLatin1Char('.'),
                   QString(), QStringLiteral("manual sale entry"));
    return event;
}

std::optional<std::size_t> find_sale_for_correction(const AppProfile& profile, const QString& query) {
    const QString q = query.trimmed().toLower();
    // Walks from the back, so the sale added last wins; sold_at is not compared. The decrement
    // inside the condition lets the unsigned index reach 0 without wrapping and skips the loop for
    // an empty list.
    for (std::size_t i = profile.sales.size(); i-- > 0;) {
        const SaleEvent& s = profile.sales[i];
        // An empty query is contained in every name and so picks the last sale. The identity has
        // to match as a whole.
        if (s.product_name.toLower().contains(q) || s.product_identity.trimmed().toLower() == q) return i;
    }
    return std::nullopt;
}

// `index` must come from the current list, for example from find_sale_for_correction; at() throws
// std::out_of_range for a position past the end.
void correct_sale_category(AppProfile& profile, std::size_t index, const QString& category) {
    const SaleEvent sale = profile.sales.at(index);  // a copy: remember_category changes the list
    const QString previous = sale.category;
    remember_category(profile, sale, category);
    // Used only for the outcome record; remember_category has received the category as it was
    // given.
    QString learned = category.trimmed();
    if (learned.isEmpty()) learned = QString::fromLatin1(UNCATEGORIZED);
    // The context is the identity where there is one, else the lower-cased product name.
    const QString context = sale.product_identity.isEmpty() ? sale.product_name.toLower() : sale.product_identity;
    record_outcome(profile, QStringLiteral("categorize_sale"), QStringLiteral("corrected"),
                   QStringLiteral("Category changed from ") + previous + QStringLiteral(" to ") + learned +
                       QLatin1Char('.'),
                   context, QStringLiteral("Use category ") + learned, QString(), false, learned);
}

WeeklySalesSummary current_period_summary(const AppProfile& profile) {
    // The false asks for the week that holds today, so the summary may cover a week still in
    // progress.
    const auto [start, end] = reporting_period(profile.sales_report, clock().today_local(), false);
    return summarize_sales(profile, start, end);
}

// The outcome is filed under the period of the summary, not today's date, so a report for an older
// week is recorded under that week. A successful write also updates last_generated_period, which
// write_due_weekly_report compares.
ReportFiles generate_sales_report(AppProfile& profile, const WeeklySalesSummary& summary, const QString& directory,
                                  bool automatic) {
    const QString key = period_key(summary.start_date, summary.end_date);
    const QString procedure = report_procedure(profile);
    try {
        ReportFiles files = write_weekly_report_files(profile, summary, directory);
        record_outcome(profile, QStringLiteral("generate_sales_report"), QStringLiteral("success"),
                       QStringLiteral("Created ") + QFileInfo(files.html_path).fileName() + QStringLiteral(" and ") +
                           QFileInfo(files.csv_path).fileName() +
                           (automatic ? QStringLiteral(" automatically.") : QStringLiteral(".")),
                       key, procedure);
        return files;
    } catch (const Error& e) {
        record_outcome(profile, QStringLiteral("generate_sales_report"), QStringLiteral("failure"), e.message(), key,
                       procedure, e.kind(), false);
        throw;
    }
}

void set_report_week(AppProfile& profile, const QString& week_start, const QString& week_end) {
    profile.sales_report.week_start = week_start.trimmed().toLower();
    profile.sales_report.week_end = week_end.trimmed().toLower();
    // The stored key belongs to the old week boundaries. Clearing it lets the next due check write
    // the last completed week again under the new ones.
    profile.sales_report.last_generated_period.clear();
}

QString report_files_status(const SalesReportProfile& settings) {
    if (settings.file_output_enabled && !settings.reports_directory.isEmpty())
        return QStringLiteral("Weekly report files: ") + settings.reports_directory;
    return QStringLiteral("Weekly report files are off. Sales history remains inside Kestrova.");
}

DueReportResult write_due_weekly_report(AppProfile& profile, const std::function<void(AppProfile&)>& save) {
    DueReportResult result;
    // A reference into the profile, so it also sees the changes made while the report is written.
    const SalesReportProfile& settings = profile.sales_report;
    if (!settings.enabled || !settings.file_output_enabled || !settings.automatic_weekly_files ||
        settings.reports_directory.isEmpty())
        return result;
    const auto [start, end] = reporting_period(settings, clock().today_local(), true);
    result.period = period_key(start, end);
    // The key holds both dates, so a cleared last_generated_period never equals it and the week
    // counts as not yet written.
    if (result.period == settings.last_generated_period) {
        result.status = DueReportStatus::AlreadyWritten;
        return result;
    }
    const WeeklySalesSummary summary = summarize_sales(profile, start, end);
    // Returns before anything is recorded or saved, so sales imported later for that week can
    // still produce its report.
    if (summary.events.empty()) {
        result.status = DueReportStatus::NoSales;
        return result;
    }
    try {
        result.files = generate_sales_report(profile, summary, settings.reports_directory, true);
        result.status = DueReportStatus::Written;
    } catch (const Error& e) {
        // generate_sales_report has already recorded this failure, so only the result is filled
        // in. The handler below has to record its own, since that function catches nothing but
        // Error.
        result.status = DueReportStatus::Failed;
        result.error = e.message();
    } catch (const std::exception& e) {
        // Not an edge failure we know; still never allowed to stop the dashboard.
        record_outcome(profile, QStringLiteral("generate_sales_report"), QStringLiteral("failure"),
                       QString::fromLocal8Bit(e.what()), result.period, report_procedure(profile),
                       QStringLiteral("Exception"), false);
        result.status = DueReportStatus::Failed;
        result.error = QString::fromLocal8Bit(e.what());
    }
    // Runs after a failed report too, because the failure outcome is also a change to the profile.
    // A save error has its own field and leaves the status alone: files that were written stay
    // Written.
    try {
        if (save) save(profile);
    } catch (const Error& e) {
        result.save_error = e.message();
    } catch (const std::exception& e) {
        result.save_error = QString::fromLocal8Bit(e.what());
    }
    return result;
}

}  // namespace kestrova
