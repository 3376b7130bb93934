// Chart series of a weekly summary.

#include "core/sales/sales_series.h"

#include <algorithm>

namespace kestrova {

namespace {

// Computes the chart data for one summary: units per day, figures by category and a trend over
// eight periods. The daily units come from the sales the summary lists and the category figures
// from its rows, while the earlier trend periods need a pass over the whole profile. Sales are
// placed by whole-day offsets from a first day.
constexpr qint64 USECS_PER_DAY = 86400LL * 1000000LL;
constexpr qint64 UNIX_EPOCH_JULIAN_DAY = 2440588;

// Julian day of the UTC day holding the instant (floor division: instants before 1970 too).
qint64 utc_julian_day(qint64 usecs) {
    qint64 days = usecs / USECS_PER_DAY;
    // Division rounds toward zero, so one microsecond before 1970 gives 0 with a negative
    // remainder and needs the step down to day -1.
    if (usecs % USECS_PER_DAY < 0) --days;
    return days + UNIX_EPOCH_JULIAN_DAY;
}

qint64 sale_units(const SaleEvent& e) { return std::max<qint64>(1, e.quantity); }

}  // namespace

SalesSeries sales_series(const AppProfile& profile, const WeeklySalesSummary& summary) {
    SalesSeries series;
    const QDate start = summary.start_date;
    const QDate end = summary.end_date;
    // Without a usable period all lists stay empty, the trend included.
    if (!start.isValid() || !end.isValid() || end < start) return series;

    const qint64 first_day = start.toJulianDay();
    // Both end dates count, so Monday to Sunday is 7.
    const qint64 length = end.toJulianDay() - first_day + 1;

    series.units_per_day.reserve(std::size_t(length));
    for (qint64 i = 0; i < length; ++i) series.units_per_day.push_back(DayUnits{start.addDays(i), 0});
    for (std::size_t index : summary.events) {
        const SaleEvent& e = profile.sales[index];
        const auto sold = parse_instant_usecs(e.sold_at);
        if (!sold) continue;
        const qint64 day = utc_julian_day(*sold) - first_day;
        if (day >= 0 && day < length) series.units_per_day[std::size_t(day)].units += sale_units(e);
    }

    for (const SalesRow& row : summary.by_category) {
        series.gross_by_category.push_back(CategoryGross{row.label, row.gross});
        if (row.average_days_to_sell)
            series.days_to_sell_by_category.push_back(CategoryDaysToSell{row.label, *row.average_days_to_sell});
    }

    // Earlier periods: the same weekdays, one step back each (a week, or the period's own
    // length for a longer one so that periods never overlap).
    const qint64 step = std::max<qint64>(7, length);
    constexpr int earlier = TREND_PERIODS - 1;
    series.trend.resize(TREND_PERIODS);
    for (int k = 0; k < TREND_PERIODS; ++k) {
        // For a week, k = 0 starts 49 days back and k = 7 is the shown period.
        const QDate s = start.addDays(-step * (earlier - k));
        series.trend[std::size_t(k)].start_date = s;
        series.trend[std::size_t(k)].end_date = s.addDays(length - 1);
    }
    const qint64 oldest_day = first_day - step * earlier;
    for (const SaleEvent& e : profile.sales) {
        const auto sold = parse_instant_usecs(e.sold_at);
        if (!sold) continue;
        const qint64 offset = utc_julian_day(*sold) - oldest_day;
        // The shown period is left out here because its totals are copied from the summary below.
        if (offset < 0 || offset >= step * earlier) continue;
        // With 3-day periods the step is 7: offsets 0 to 2 count, 3 to 6 don't.
        if (offset % step >= length) continue;  // between two periods
        PeriodTotals& p = series.trend[std::size_t(offset / step)];
        p.units += sale_units(e);
        p.gross += parse_decimal(e.gross_sales);
    }
    series.trend.back().units = summary.total_units;
    series.trend.back().gross = summary.gross_sales;
    return series;
}

}  // namespace kestrova
