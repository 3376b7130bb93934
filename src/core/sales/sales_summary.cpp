// Weekly summaries: reporting periods, grouping, the summary text and the report files.

#include "core/io/atomic_file.h"
#include "core/io/clock.h"
#include "core/io/csv.h"
#include "core/io/error.h"
#include "core/sales/sales_analytics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace kestrova {

// Turns a profile's sales into a weekly report. reporting_period chooses the first and last day,
// summarize_sales filters the sales to those days and groups them by category and product, and the
// result is rendered as plain text, HTML or CSV. write_weekly_report_files stores the HTML and CSV
// and then records the period in the profile. The renderers print the rows in the order they
// receive them, so ranking and averages are settled in summarize_sales. Weekday numbers here run
// from Monday = 0 to Sunday = 6, which is QDate::dayOfWeek() minus one, and the table below must
// keep that order.
const std::array<const char*, 7> WEEKDAY_NAMES = {"monday", "tuesday", "wednesday", "thursday",
                                                  "friday", "saturday", "sunday"};

namespace {

constexpr qint64 USECS_PER_DAY = 86400LL * 1000000LL;
// Julian day number of 1970-01-01, subtracted so that day counts line up with Unix time.
constexpr qint64 UNIX_EPOCH_JULIAN_DAY = 2440588;

const char* const MONTH_NAMES[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const DAY_NAMES[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// The date must be valid: an invalid QDate has month 0, which would index before the table. Names
// come from the fixed English table, so the system locale has no effect; 2024-03-05 gives "March
// 05, 2024".
QString long_date(QDate d) {
    return QStringLiteral("%1 %2, %3")
        .arg(QLatin1String(MONTH_NAMES[d.month() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

QString weekday_name(QDate d) { return QLatin1String(DAY_NAMES[d.dayOfWeek() - 1]); }

// Expects a non-empty name, since the first character is overwritten in place.
QString capitalized(const char* day) {
    QString s = QLatin1String(day);
    s[0] = s[0].toUpper();
    return s;
}

// Midnight of the date taken as UTC, in microseconds since 1970: 1970-01-02 gives 86,400,000,000.
// This is the same scale parse_instant_usecs returns, so the two can be compared directly.
qint64 day_start_usecs(QDate d) { return (d.toJulianDay() - UNIX_EPOCH_JULIAN_DAY) * USECS_PER_DAY; }

QString money(const Decimal& d) { return QLatin1Char('$') + d.to_fixed2(); }

// Works in a single pass over the input, so the "&" of an entity just written is not escaped
// again. Both quote characters are covered, which also makes the result usable inside attribute
// values.
QString html_escape(const QString& s) {
    QString out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

// Spreadsheets run a cell that starts with one of these as a formula.
QString spreadsheet_safe(const QString& text) {
    if (!text.isEmpty()) {
        // A leading apostrophe makes the spreadsheet keep the cell as text: "=A1" is written as
        // "'=A1".
        const char16_t c = text[0].unicode();
        if (c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r') return QLatin1Char('\'') + text;
    }
    return text;
}

// Running totals for one category or one product while the sales are being read.
struct Group {
    QString label;
    QString category;
    qint64 units = 0;
    Decimal gross;
    double days_sum = 0;
    // Counts the sales that had usable timing, not the units, so a sale of ten items weighs as
    // much in the average as a sale of one.
    int days_count = 0;
    int first = 0;  // order of the group's first sale

    // With no timed sale the average is left empty rather than zero, which would otherwise rank
    // the product as the fastest.
    SalesRow row() const {
        return SalesRow{label, category, units, gross,
                        days_count ? std::optional<double>(days_sum / days_count) : std::nullopt};
    }
};

// Collects sales under a text key. index_ holds positions in groups_, and sorted_rows reorders
// groups_ without updating index_, so finish every add before asking for the rows.
class Grouping {
public:
    void add(const QString& key, const SaleEvent& e, qint64 units, const Decimal& gross, std::optional<double> days) {
        // Binds to the caller's key or to the static fallback text, so looking up an existing
        // group copies no string.
        const QString& label = key.isEmpty() ? uncategorized() : key;
        auto it = index_.constFind(label);
        int i;
        if (it == index_.cend()) {
            i = int(groups_.size());
            index_.insert(label, i);
            Group g;
            g.label = label;
            // The category is taken from the group's first sale; later sales of the same product
            // under another category add to the totals but do not move it.
            g.category = e.category.isEmpty() ? uncategorized() : e.category;
            g.first = i;
            groups_.push_back(std::move(g));
        } else {
            i = *it;
        }
        // Looked up after the insertion, because push_back may reallocate the vector and
        // invalidate earlier references.
        Group& g = groups_[std::size_t(i)];
        g.units += units;
        g.gross += gross;
        if (days) {
            g.days_sum += *days;
            ++g.days_count;
        }
    }

    // Most units first, then largest gross; ties keep the order of their first sale.
    std::vector<SalesRow> sorted_rows() {
        // The stable sort is what preserves first-sale order for equal rows, because groups_ is
        // filled in that order. With 5 units at $20, 5 units at $30 and 7 units at $10, the result
        // is the 7, then the $30 row, then the $20 row.
        std::stable_sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) {
            if (a.units != b.units) return a.units > b.units;
            return a.gross.compare(b.gross) > 0;
        });
        std::vector<SalesRow> rows;
        rows.reserve(groups_.size());
        for (const auto& g : groups_) rows.push_back(g.row());
        return rows;
    }

private:
    static const QString& uncategorized() {
        static const QString u = QString::fromLatin1(UNCATEGORIZED);
        return u;
    }
    QHash<QString, int> index_;
    std::vector<Group> groups_;
};

// Translates the system error into one of the error kind names and adds the folder path and the
// system's message. Codes without a branch of their own stay "OSError".
[[noreturn]] void throw_fs_error(const std::error_code& ec, const QString& path) {
    QString kind = QStringLiteral("OSError");
    if (ec == std::errc::file_exists) kind = QStringLiteral("FileExistsError");
    else if (ec == std::errc::not_a_directory) kind = QStringLiteral("NotADirectoryError");
    else if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        kind = QStringLiteral("PermissionError");
    throw Error(kind, QStringLiteral("Could not create folder %1: %2")
                          .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(ec.message().c_str())));
}

// Succeeds quietly when the folder is already there, so reports can be written to the same place
// week after week. Missing parent folders are created too.
void make_folder(const QString& directory) {
    const std::filesystem::path p(QFile::encodeName(directory).toStdString());
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) return;
    // Something other than a folder already has this name, which is reported before trying to
    // create anything.
    if (std::filesystem::exists(p, ec)) throw_fs_error(std::make_error_code(std::errc::file_exists), directory);
    std::filesystem::create_directories(p, ec);
    if (ec) throw_fs_error(ec, directory);
    // Confirms the outcome instead of relying on the error code alone: the caller is about to
    // write files into this path.
    if (!std::filesystem::is_directory(p, ec))
        throw_fs_error(std::make_error_code(std::errc::file_exists), directory);
}

// The ".part" name is the target path plus a suffix, so it lies in the same folder as the target.
// The view passed on borrows the memory of bytes and is valid just for this call.
void replace_file(const QString& path, const QByteArray& bytes) {
    write_file_atomically(path, path + QStringLiteral(".part"), std::string_view(bytes.constData(), std::size_t(bytes.size())),
                          QStringLiteral("OSError"));
}

}  // namespace

// Ignores case and surrounding blanks, so " Sunday " gives 6. Unknown names give -1, which callers
// must replace before using it as an index.
int weekday_index(const QString& name) {
    const QString key = name.trimmed().toLower();
    for (int i = 0; i < 7; ++i)
        if (key == QLatin1String(WEEKDAY_NAMES[std::size_t(i)])) return i;
    return -1;
}

QString report_week_label(const QString& week_start, const QString& week_end) {
    int s = weekday_index(week_start);
    int e = weekday_index(week_end);
    // Unrecognised names fall back to a Monday to Sunday week, the same defaults reporting_period
    // uses; change both together or the label will not match the dates.
    if (s < 0) s = 0;
    if (e < 0) e = 6;
    return capitalized(WEEKDAY_NAMES[std::size_t(s)]) + QStringLiteral(" through ") +
           capitalized(WEEKDAY_NAMES[std::size_t(e)]);
}

// Finds the reporting week around a reference day. An invalid reference means today, and the week
// may be shorter than seven days or wrap around Sunday.
std::pair<QDate, QDate> reporting_period(QDate reference, bool completed_only, const QString& week_start,
                                         const QString& week_end) {
    if (!reference.isValid()) reference = clock().today_local();
    int s = weekday_index(week_start);
    int e = weekday_index(week_end);
    if (s < 0) s = 0;
    if (e < 0) e = 6;
    const int weekday = reference.dayOfWeek() - 1;
    // Steps back to the latest start day on or before the reference. C++ "%" keeps the sign, hence
    // the added 7: for Wednesday (2) and a Saturday start (5), (2 - 5) % 7 is -3, which becomes 4
    // days back.
    QDate start = reference.addDays(-(((weekday - s) % 7 + 7) % 7));
    // Counts forward from the start day, wrapping the same way: Saturday (5) to Friday (4) gives
    // -1, which becomes 6 days, a full week. Equal start and end days give a one-day period.
    QDate end = start.addDays(((e - s) % 7 + 7) % 7);
    // The last day itself still counts as unfinished, so a report made on it covers the week
    // before. In a Monday to Friday week, a Saturday reference is already past the end and gets
    // the week just finished.
    if (completed_only && reference <= end) {
        start = start.addDays(-7);
        end = end.addDays(-7);
    }
    return {start, end};
}

std::pair<QDate, QDate> reporting_period(const SalesReportProfile& settings, QDate reference, bool completed_only) {
    return reporting_period(reference, completed_only, settings.week_start, settings.week_end);
}

namespace detail {

// Time from listing to sale in fractional days: listed at noon and sold at 18:00 the next day is
// 30 hours, or 1.25. Unreadable dates, or a sale earlier than its listing, give no value.
std::optional<double> days_to_sell(const SaleEvent& event) {
    const auto sold = parse_instant_usecs(event.sold_at);
    if (!sold) return std::nullopt;
    const auto listed = parse_instant_usecs(event.first_listed_at);
    if (!listed || *sold < *listed) return std::nullopt;
    return double(*sold - *listed) / 1e6 / 86400.0;
}

QString fixed_decimals(double value, int decimals) {
    // std::to_chars rounds the exact binary value, ties to even, as printf("%.*f") does
    // (QString::number rounds such ties up), and ignores the locale.
    char buffer[400];
    // Example of a tie: 2.25 is exact in binary, so one decimal gives "2.2".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Reached when the text does not fit the buffer, for instance with a very large number of
    // decimals.
    if (result.ec != std::errc()) return QString::number(value, 'f', decimals);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString speed_text(std::optional<double> value) {
    if (!value) return QStringLiteral("Not enough timing data");
    return fixed_decimals(*value, 1) + QStringLiteral(" day(s)");
}

}  // namespace detail

WeeklySalesSummary summarize_sales(const AppProfile& profile, QDate start, QDate end) {
    // The range is half-open, from midnight of the first day up to but excluding midnight after
    // the last, so the whole end day is included down to its last microsecond.
    const qint64 from = day_start_usecs(start);
    const qint64 until = day_start_usecs(end.addDays(1));
    std::vector<std::size_t> events;
    qint64 total_units = 0;
    Decimal gross_total;
    Grouping by_category;
    Grouping by_product;
    for (std::size_t i = 0; i < profile.sales.size(); ++i) {
        const SaleEvent& e = profile.sales[i];
        const auto sold = parse_instant_usecs(e.sold_at);
        // Sales without a readable sold date cannot be placed in a week and are left out of every
        // total.
        if (!sold || *sold < from || *sold >= until) continue;
        // A quantity of zero or less counts as one unit, because the record itself stands for a
        // sale.
        const qint64 units = std::max<qint64>(1, e.quantity);
        const Decimal gross = parse_decimal(e.gross_sales);
        std::optional<double> days;
        // Same rule as detail::days_to_sell, repeated here to reuse the sold instant already
        // parsed; keep the two in step.
        if (!e.first_listed_at.isEmpty()) {
            const auto listed = parse_instant_usecs(e.first_listed_at);
            if (listed && *sold >= *listed) days = double(*sold - *listed) / 1e6 / 86400.0;
        }
        total_units += units;
        gross_total += gross;
        by_category.add(e.category, e, units, gross, days);
        by_product.add(e.product_name, e, units, gross, days);
        // Stores positions in profile.sales, not copies, so they hold just as long as that list is
        // not reordered or shortened.
        events.push_back(i);
    }
    std::vector<SalesRow> categories = by_category.sorted_rows();
    std::vector<SalesRow> products = by_product.sorted_rows();
    std::vector<SalesRow> fastest;
    // Walks categories in ranked order and picks the product with the lowest average time. The
    // strict "<" leaves a tie with the earlier product, which is the one ranked higher by units
    // and gross. Categories with no timed product get no row.
    for (const auto& c : categories) {
        const SalesRow* best = nullptr;
        for (const auto& p : products) {
            // Matching works for sales without a category because Grouping puts the same fallback
            // text in both fields.
            if (p.category != c.label || !p.average_days_to_sell) continue;
            if (!best || *p.average_days_to_sell < *best->average_days_to_sell) best = &p;
        }
        if (best) fastest.push_back(*best);
    }
    return WeeklySalesSummary{start,
                              end,
                              std::move(events),
                              total_units,
                              gross_total,
                              std::move(categories),
                              std::move(products),
                              std::move(fastest)};
}

// Short form for reading as text: it lists at most 15 categories, 25 fastest products and 20
// products, while the HTML report lists them all.
QString summary_text(const WeeklySalesSummary& s) {
    QStringList lines;
    lines << QStringLiteral("Sales week: %1 through %2 (%3 through %4)")
                 .arg(long_date(s.start_date), long_date(s.end_date), weekday_name(s.start_date),
                      weekday_name(s.end_date));
    lines << QStringLiteral("Units sold: %1").arg(s.total_units);
    lines << QStringLiteral("Gross sales: ") + money(s.gross_sales);
    lines << QString();
    lines << QStringLiteral("Top categories:");
    if (s.by_category.empty()) lines << QStringLiteral("No sales were recorded for this period.");
    for (std::size_t i = 0; i < s.by_category.size() && i < 15; ++i) {
        const auto& r = s.by_category[i];
        // Concatenated, not arg()-chained: a label may itself hold "%1".
        lines << QStringLiteral("- ") + r.label + QStringLiteral(": ") + QString::number(r.units) +
                     QStringLiteral(" unit(s), ") + money(r.gross) + QStringLiteral(", average sale speed ") +
                     detail::speed_text(r.average_days_to_sell);
    }
    lines << QString();
    lines << QStringLiteral("Fastest-selling product in each category:");
    if (s.fastest_product_by_category.empty())
        lines << QStringLiteral("Timing requires a first-listed date and a sold date.");
    for (std::size_t i = 0; i < s.fastest_product_by_category.size() && i < 25; ++i) {
        const auto& r = s.fastest_product_by_category[i];
        lines << QStringLiteral("- ") + r.category + QStringLiteral(": ") + r.label + QStringLiteral(" \u2014 ") +
                     detail::speed_text(r.average_days_to_sell);
    }
    lines << QString();
    lines << QStringLiteral("Top products:");
    for (std::size_t i = 0; i < s.by_product.size() && i < 20; ++i) {
        const auto& r = s.by_product[i];
        lines << QStringLiteral("- ") + r.label + QStringLiteral(" (") + r.category + QStringLiteral("): ") +
                     QString::number(r.units) + QStringLiteral(" unit(s), ") + money(r.gross);
    }
    return lines.join(QLatin1Char('\n'));
}

// Identifies a period, as in "2024-03-04:2024-03-10"; it is the value stored in
// last_generated_period.
QString period_key(QDate start, QDate end) {
    return start.toString(Qt::ISODate) + QLatin1Char(':') + end.toString(Qt::ISODate);
}

QString report_file_stem(QDate start, QDate end) {
    return QStringLiteral("Weekly_Sales_Report_%1_to_%2").arg(start.toString(Qt::ISODate), end.toString(Qt::ISODate));
}

QString report_html(const WeeklySalesSummary& s) {
    QString h;
    // A rough size estimate that avoids repeated growth; a longer report still works.
    h.reserve(4096 + qsizetype(s.by_product.size()) * 120);
    h += QStringLiteral("<!doctype html><html><head><meta charset='utf-8'><title>Weekly Sales Report</title><style>");
    h += QStringLiteral(
        "body{font-family:Segoe UI,Arial;margin:36px;color:#17211b}h1{color:#176b3a}table{border-collapse:collapse;"
        "width:100%;margin:16px 0 28px}th,td{border:1px solid #cfd8d2;padding:8px;text-align:left}th{background:#"
        "e7f4eb}");
    h += QStringLiteral("</style></head><body><h1>Weekly Sales Report</h1><p><strong>");
    h += long_date(s.start_date) + QStringLiteral(" through ") + long_date(s.end_date);
    h += QStringLiteral("</strong> (") + weekday_name(s.start_date) + QStringLiteral(" through ") +
         weekday_name(s.end_date);
    h += QStringLiteral(")</p><p>Units sold: ") + QString::number(s.total_units);
    h += QStringLiteral("<br>Gross sales: $") + s.gross_sales.to_fixed2() + QStringLiteral("</p>");

    h += QStringLiteral(
        "<h2>Categories and selling speed</h2><table><tr><th>Category</th><th>Units</th><th>Gross "
        "sales</th><th>Average time to sell</th></tr>");
    // Labels come from sales data and must be escaped before they enter the markup. The numbers
    // are formatted here and need no escaping.
    for (const auto& r : s.by_category)
        h += QStringLiteral("<tr><td>") + html_escape(r.label) + QStringLiteral("</td><td>") +
             QString::number(r.units) + QStringLiteral("</td><td>$") + r.gross.to_fixed2() +
             QStringLiteral("</td><td>") + html_escape(detail::speed_text(r.average_days_to_sell)) +
             QStringLiteral("</td></tr>");
    // The colspan has to equal the number of headings in its table.
    if (s.by_category.empty()) h += QStringLiteral("<tr><td colspan=\"4\">No sales recorded.</td></tr>");
    h += QStringLiteral("</table>");

    h += QStringLiteral(
        "<h2>Fastest-selling product in each category</h2><table><tr><th>Category</th><th>Product</th><th>Time to "
        "sell</th></tr>");
    for (const auto& r : s.fastest_product_by_category)
        h += QStringLiteral("<tr><td>") + html_escape(r.category) + QStringLiteral("</td><td>") +
             html_escape(r.label) + QStringLiteral("</td><td>") +
             html_escape(detail::speed_text(r.average_days_to_sell)) + QStringLiteral("</td></tr>");
    if (s.fastest_product_by_category.empty())
        h += QStringLiteral("<tr><td colspan=\"3\">Timing requires a first-listed date and a sold date.</td></tr>");
    h += QStringLiteral("</table>");

    h += QStringLiteral(
        "<h2>Products</h2><table><tr><th>Product</th><th>Category</th><th>Units</th><th>Gross sales</th></tr>");
    for (const auto& r : s.by_product)
        h += QStringLiteral("<tr><td>") + html_escape(r.label) + QStringLiteral("</td><td>") +
             html_escape(r.category) + QStringLiteral("</td><td>") + QString::number(r.units) +
             QStringLiteral("</td><td>$") + r.gross.to_fixed2() + QStringLiteral("</td></tr>");
    if (s.by_product.empty()) h += QStringLiteral("<tr><td colspan=\"4\">No sales recorded.</td></tr>");
    h += QStringLiteral("</table></body></html>");
    return h;
}

QByteArray report_csv(const WeeklySalesSummary& s) {
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding, so accented
    // names display properly.
    QByteArray out("\xEF\xBB\xBF");
    append_csv_row(out, {QStringLiteral("Category"), QStringLiteral("Units Sold"), QStringLiteral("Gross Sales"),
                         QStringLiteral("Average Days To Sell")});
    // Amounts carry no currency sign and averages no unit, so the columns can be read as numbers;
    // a missing average is an empty cell.
    for (const auto& r : s.by_category)
        append_csv_row(out, {spreadsheet_safe(r.label), QString::number(r.units), r.gross.to_fixed2(),
                             r.average_days_to_sell ? detail::fixed_decimals(*r.average_days_to_sell, 2) : QString()});
    return out;
}

ReportFiles write_weekly_report_files(AppProfile& profile, const WeeklySalesSummary& summary,
                                      const QString& directory) {
    make_folder(directory);
    const QString stem = report_file_stem(summary.start_date, summary.end_date);
    const QDir dir(directory);
    ReportFiles files{dir.filePath(stem + QStringLiteral(".html")), dir.filePath(stem + QStringLiteral(".csv"))};
    replace_file(files.html_path, report_html(summary).toUtf8());
    replace_file(files.csv_path, report_csv(summary));
    // Set after both files are written, so an exception from either write leaves the previous
    // period in place. It changes the profile in memory; saving it is up to the caller.
    profile.sales_report.last_generated_period = period_key(summary.start_date, summary.end_date);
    return files;
}

}  // namespace kestrova
