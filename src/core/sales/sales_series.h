#pragma once

// The numbers behind the sales window's charts: a period's units per day, gross and
// selling speed by category, and the totals of the periods leading up to it. Counted
// exactly as the weekly summary counts: a sale belongs to the UTC day of its instant,
// units are at least 1 per sale, unreadable amounts are 0 and unreadable dates fall
// outside every period.

#include "core/profile/models.h"
#include "core/sales/decimal.h"
#include "core/sales/sales_analytics.h"

#include <QDate>
#include <QString>

#include <vector>

namespace kestrova {

struct DayUnits {
    QDate date;
    qint64 units = 0;
    bool operator==(const DayUnits&) const = default;
};

struct CategoryGross {
    QString label;
    Decimal gross;
    bool operator==(const CategoryGross&) const = default;
};

struct CategoryDaysToSell {
    QString label;
    double average_days_to_sell = 0;
    bool operator==(const CategoryDaysToSell&) const = default;
};

struct PeriodTotals {
    QDate start_date;
    QDate end_date;
    qint64 units = 0;
    Decimal gross;
    bool operator==(const PeriodTotals&) const = default;
};

// How many periods the trend holds, the shown one included.
constexpr int TREND_PERIODS = 8;

// Returned by value, never changed afterwards.
struct SalesSeries {
    // One entry per day from the start to the end date, days without sales at 0.
    std::vector<DayUnits> units_per_day;
    // The summary's by_category rows, in their order.
    std::vector<CategoryGross> gross_by_category;
    // The by_category rows that have an average, in their order.
    std::vector<CategoryDaysToSell> days_to_sell_by_category;
    // TREND_PERIODS periods of the same weekdays, one week apart, oldest first; the last
    // is the summary's own period with its totals.
    std::vector<PeriodTotals> trend;
};

// `summary` must be a summary of `profile` (its events are positions in profile.sales).
SalesSeries sales_series(const AppProfile& profile, const WeeklySalesSummary& summary);

}  // namespace kestrova
