#pragma once

// Sales history: POS sales files and manual sales become SaleEvent records with exact
// amounts and a category; weekly summaries and the report files are built on them.
// Nothing here saves the profile; callers do.

#include "core/profile/models.h"
#include "core/sales/decimal.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova {

// ---- Names, amounts, dates ---------------------------------------------------------------

// Trimmed, lower-cased, every run of characters other than a-z and 0-9 turned into one
// blank, trimmed again: "SOLD-AT" -> "sold at", "Crème Brûlée" -> "cr me br l e".
QString normalize_name(const QString& value);
// normalize_name(value) == normalized, without building the normalised text for ASCII.
bool normalizes_to(const QString& value, const QString& normalized);

// Keeps only digits, "." and "-" and reads the rest as a plain decimal; unreadable -> 0.
Decimal parse_decimal(QStringView value);

// A date and time of day with the UTC offset it was written with.
struct DateTimeOffset {
    QDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    int offset_minutes = 0;  // east of UTC

    // Microseconds since 1970-01-01T00:00:00Z.
    qint64 instant_usecs() const;
    // 2024-03-05T14:30:00+00:00 (".ffffff" only when the microseconds are not zero).
    QString iso_text() const;
    bool operator==(const DateTimeOffset&) const = default;
};

// ISO 8601 (calendar, compact and week dates; times with optional colons and fraction;
// offsets +HH:MM, +HHMM, +HH; "Z"), then M/D/YYYY h:mm AM, M/D/YYYY H:MM, M/D/YYYY and
// YYYY-M-D as UTC. Nothing for anything else.
std::optional<DateTimeOffset> parse_datetime(QStringView value);

// Microseconds since the epoch of `value`'s instant, or nothing when it does not parse.
std::optional<qint64> parse_instant_usecs(QStringView value);

// ---- Column aliases and category rules -------------------------------------------------------

extern const QStringList DATE_FIELDS;
extern const QStringList NAME_FIELDS;
extern const QStringList IDENTITY_FIELDS;
extern const QStringList CATEGORY_FIELDS;
extern const QStringList QUANTITY_FIELDS;
extern const QStringList UNIT_PRICE_FIELDS;
extern const QStringList TOTAL_FIELDS;
extern const QStringList EXTERNAL_ID_FIELDS;
extern const QStringList LISTED_FIELDS;

struct CategoryPattern {
    QString category;
    QStringList keywords;
};
// Tried in order; the first category with a whole-word keyword match wins.
const std::vector<CategoryPattern>& CATEGORY_PATTERNS();

extern const char* const UNCATEGORIZED;  // "Uncategorized"

struct CategoryChoice {
    QString category;
    QString source;  // user, pos, inventory, inferred, unclassified
    bool operator==(const CategoryChoice&) const = default;
};

// A learned correction first, then the supplied category, the matching inventory item's
// category, a keyword rule, or "Uncategorized".
CategoryChoice choose_category(const AppProfile& profile, const QString& identity, const QString& product_name,
                               const QString& supplied);

// Learns `category` for the event's product and applies it to every matching sale.
void remember_category(AppProfile& profile, const SaleEvent& event, const QString& category);

// ---- Import and manual sales -------------------------------------------------------------------

// Result of one file import (returned by value, never changed afterwards).
struct ImportSalesResult {
    int imported = 0;
    int duplicates = 0;
    int skipped = 0;
    QStringList warnings;  // at most MAX_IMPORT_WARNINGS
};
constexpr int MAX_IMPORT_WARNINGS = 25;

// Quantity of a sales row: a finite decimal cut to its whole part, at least 1; empty or
// unreadable text (and absurdly large values) give 1.
qint64 parse_quantity(QStringView value);

// Reads a POS sales CSV and appends the new events to profile.sales. Throws
// kestrova::Error for a file without headings and for unreadable files; rows appended
// before a read error stay.
ImportSalesResult import_pos_sales_csv(const QString& path, AppProfile& profile,
                                       const QString& source_name = QStringLiteral("POS"));

struct ManualSale {
    QString product_name;
    DateTimeOffset sold_at;
    qint64 quantity = 1;
    Decimal gross_sales;
    QString category;
    QString identity;
    std::optional<DateTimeOffset> first_listed_at;
};
// Appends a hand-recorded sale (source "Manual") and returns it.
SaleEvent add_manual_sale(AppProfile& profile, const ManualSale& sale);

namespace detail {
// Headings normalised; cells trimmed, missing cells empty, extra cells dropped; of two
// headings that normalise alike the later column wins.
std::vector<std::pair<QString, QString>> clean_row(const QStringList& headings, const QStringList& cells);
// First non-empty cell among the aliases, or empty text.
QString value(const std::vector<std::pair<QString, QString>>& row, const QStringList& aliases);
const InventoryItem* inventory_match(const AppProfile& profile, const QString& identity, const QString& product_name);
const SalesCategoryPreference* preference(const AppProfile& profile, const QString& identity,
                                          const QString& product_name);
// SHA-256 (lower-case hex) of the texts joined by U+001F.
QString event_hash(const QStringList& values);
}  // namespace detail

// ---- Weekly summaries ------------------------------------------------------------------

// monday 0 ... sunday 6
extern const std::array<const char*, 7> WEEKDAY_NAMES;
// Index of a trimmed, lower-cased day name, or -1.
int weekday_index(const QString& name);

struct SalesRow {
    QString label;
    QString category;
    qint64 units = 0;
    Decimal gross;
    std::optional<double> average_days_to_sell;
};

// A period's summary (returned by value, never changed afterwards).
struct WeeklySalesSummary {
    QDate start_date;
    QDate end_date;
    // Positions in profile.sales of the period's sales, in profile order (positions rather
    // than copies: a busy week of a large shop would otherwise copy hundreds of megabytes).
    std::vector<std::size_t> events;
    qint64 total_units = 0;
    Decimal gross_sales;
    std::vector<SalesRow> by_category;
    std::vector<SalesRow> by_product;
    std::vector<SalesRow> fastest_product_by_category;
};

// "Friday through Wednesday"; unknown names count as monday / sunday.
QString report_week_label(const QString& week_start, const QString& week_end);

// First and last day of the reporting week holding `reference` (today's local date when
// invalid); with `completed_only`, the last week that ended before `reference`.
std::pair<QDate, QDate> reporting_period(QDate reference = {}, bool completed_only = false,
                                         const QString& week_start = QStringLiteral("monday"),
                                         const QString& week_end = QStringLiteral("sunday"));
// The same with the profile's week settings.
std::pair<QDate, QDate> reporting_period(const SalesReportProfile& settings, QDate reference = {},
                                         bool completed_only = false);

WeeklySalesSummary summarize_sales(const AppProfile& profile, QDate start, QDate end);
QString summary_text(const WeeklySalesSummary& summary);

namespace detail {
std::optional<double> days_to_sell(const SaleEvent& event);
QString speed_text(std::optional<double> value);
// `value` with exactly `decimals` decimals, the exact binary value rounded half to even.
QString fixed_decimals(double value, int decimals);
}  // namespace detail

// "{start}:{end}" as YYYY-MM-DD.
QString period_key(QDate start, QDate end);
// "Weekly_Sales_Report_{start}_to_{end}"
QString report_file_stem(QDate start, QDate end);
QString report_html(const WeeklySalesSummary& summary);
QByteArray report_csv(const WeeklySalesSummary& summary);

struct ReportFiles {
    QString html_path;
    QString csv_path;
};
// Creates the folder, writes the HTML and then the CSV file (each replaced in one step),
// then sets profile.sales_report.last_generated_period. Throws kestrova::Error with the
// system's message (kinds FileExistsError, NotADirectoryError, PermissionError, OSError).
ReportFiles write_weekly_report_files(AppProfile& profile, const WeeklySalesSummary& summary,
                                      const QString& directory);

}  // namespace kestrova
