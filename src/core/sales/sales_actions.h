#pragma once

// What the Sales Intelligence window and `kestrova-cli sales` do, without widgets: each
// step changes the profile and records its outcome; saving is the caller's.

#include "core/profile/models.h"
#include "core/sales/sales_analytics.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrova {

// The name of the first enabled POS destination, or "POS sales file".
QString pos_source_name(const AppProfile& profile);

// Imports a POS sales file under `source_name` and records the "import_sales" outcome
// (success, or failure with the error's kind). Rethrows the error after recording it;
// sales appended before the error stay in the profile.
ImportSalesResult import_sales_file(AppProfile& profile, const QString& path, const QString& source_name);

// "Imported 3 sale row(s). Ignored 0 duplicate row(s). Skipped 1 incomplete row(s)." and,
// after an empty line, the first 8 warnings.
QString import_complete_text(const ImportSalesResult& result);

// The checked answers of a hand-recorded sale.
struct ManualSaleEntry {
    qint64 quantity = 1;
    Decimal amount;
    std::optional<DateTimeOffset> first_listed_at;
};
// Quantity: a whole number (blanks allowed, empty counts as 1), at least 1. Amount: "$"
// removed, a finite decimal (empty counts as 0). First-listed: empty or M/D/YYYY, midnight
// UTC. Nothing when any answer is not valid.
std::optional<ManualSaleEntry> check_manual_sale_entry(const QString& quantity, const QString& amount,
                                                       const QString& first_listed);
extern const char* const MANUAL_SALE_INVALID;  // "Quantity, amount, or first-listed date was not valid."

// Adds the sale at the clock's current UTC time and records the "record_sale" outcome.
SaleEvent record_manual_sale(AppProfile& profile, const QString& product_name, const QString& category,
                             const ManualSaleEntry& entry);

// The most recent sale whose lower-cased name contains the trimmed, lower-cased query or
// whose identity equals it; nothing when none does.
std::optional<std::size_t> find_sale_for_correction(const AppProfile& profile, const QString& query);

// Learns `category` for the sale at `index` (remember_category) and records the
// "categorize_sale" outcome.
void correct_sale_category(AppProfile& profile, std::size_t index, const QString& category);

// Summary of the current reporting period (today from the clock, the profile's week).
WeeklySalesSummary current_period_summary(const AppProfile& profile);

// Writes the report files of `summary` and records the "generate_sales_report" outcome;
// on failure records it (with the error's kind) and rethrows. `automatic` selects the
// evidence text of the due report ("Created a and b automatically.").
ReportFiles generate_sales_report(AppProfile& profile, const WeeklySalesSummary& summary, const QString& directory,
                                  bool automatic = false);

// Stores the week days lower-cased and clears last_generated_period.
void set_report_week(AppProfile& profile, const QString& week_start, const QString& week_end);

// The window's status line about report files.
QString report_files_status(const SalesReportProfile& settings);

// ---- Due weekly report --------------------------------------------------------------------------

enum class DueReportStatus {
    NotRequested,    // automatic files are off, or no folder is set
    AlreadyWritten,  // the last completed week's files were written before
    NoSales,         // that week had no sales; it stays due
    Written,
    Failed,          // writing failed; recorded as a failure outcome
};

struct DueReportResult {
    DueReportStatus status = DueReportStatus::NotRequested;
    QString period;           // "{start}:{end}" of the last completed week
    ReportFiles files;        // when Written
    QString error;            // when Failed
    QString save_error;       // when saving the profile afterwards failed
};

// Writes the report files of the last completed reporting week when the settings ask for
// automatic files and that week has sales and no files yet; records the outcome and then
// calls `save`. Never throws: failures are recorded and returned.
DueReportResult write_due_weekly_report(AppProfile& profile, const std::function<void(AppProfile&)>& save);

}  // namespace kestrova
