// Chart series of a weekly summary: units per day, gross and selling speed by category and
// the trend of the periods before it, counted as the summary counts.

#include "core/sales/sales_series.h"

#include <gtest/gtest.h>

#include <numeric>

#include "qt_print.h"

using namespace kestrova;

namespace {

// Checks the chart data by building a profile from short rows, summarising a period with
// summarize_sales and passing both to sales_series. The series takes its period and category order
// from the summary, so the summary has to be made first and from the same profile. Small helpers
// turn each series into one line of text, which lets a table of cases state whole results and
// makes a mismatch readable. Further checks compare the series with the summary itself, so that
// charts and totals cannot drift apart.
struct Sale {
    const char* name;
    const char* category;
    // Passed on as written; a value below 1 is raised to 1 by the counting and not by this table.
    qint64 quantity;
    const char* gross;
    const char* sold_at;
    // An empty string means that no first-listed date is known, so the sale has no selling time.
    const char* listed;
};

// Fills the events directly and skips the import, so unreadable dates, bad amounts and quantities
// below 1 reach the summary as stored. An import would have skipped or corrected them.
AppProfile profile_of(const std::vector<Sale>& sales) {
    AppProfile p;
    for (const auto& s : sales) {
        SaleEvent e;
        e.product_name = QString::fromUtf8(s.name);
        e.category = QString::fromUtf8(s.category);
        e.quantity = s.quantity;
        e.gross_sales = QString::fromUtf8(s.gross);
        e.sold_at = QString::fromUtf8(s.sold_at);
        e.first_listed_at = QString::fromUtf8(s.listed);
        p.sales.push_back(e);
    }
    return p;
}

// QDate gives an invalid date for text it cannot read and raises no error, so the strings have to
// be in the form 2024-03-06.
QDate d(const char* iso) { return QDate::fromString(QLatin1String(iso), Qt::ISODate); }

QString days_text(const std::vector<DayUnits>& days) {
    QStringList out;
    for (const auto& day : days)
        out << day.date.toString(QStringLiteral("ddd MM-dd")) + QLatin1Char('=') + QString::number(day.units);
    return out.join(QLatin1Char(' '));
}

// The separator is a bar because category labels can contain spaces.
QString gross_text(const std::vector<CategoryGross>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.label + QLatin1Char('=') + r.gross.to_fixed2();
    return out.join(QLatin1Char('|'));
}

// Two decimals are enough to tell the averages in the cases apart, such as 1.75 from 1.67.
QString speed_text(const std::vector<CategoryDaysToSell>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.label + QLatin1Char('=') + QString::number(r.average_days_to_sell, 'f', 2);
    return out.join(QLatin1Char('|'));
}

// No dates are printed here; the tests check the period boundaries separately.
QString trend_text(const std::vector<PeriodTotals>& trend) {
    QStringList out;
    for (const auto& p : trend) out << QString::number(p.units) + QLatin1Char('/') + p.gross.to_fixed2();
    return out.join(QLatin1Char(' '));
}

TEST(SalesSeries, CountsAsTheSummaryCounts) {
    struct Case {
        const char* what;
        const char* start;
        // The end day belongs to the period, so equal start and end dates make a period of one
        // day.
        const char* end;
        std::vector<Sale> sales;
        const char* days;      // weekday, date and units of every day of the period
        const char* gross;     // category=gross in the summary's order
        // The average counts sales and not units. Desk took 2 days and Chair 1.5, so Furniture is
        // 1.75 although two chairs were sold; weighted by units it would be 1.67. A sale dated
        // before its listing, like the Refund row, gives no timing at all.
        const char* speed;     // category=average days, timed categories only
        // The last entry is the shown period itself. In the period of 29 February to 5 March it is
        // 6/189.00, from 1+2+3 units and 100+80+9 in gross.
        const char* trend;     // units/gross of the 8 periods, oldest first
        // Seven steps of seven days before the start: 2024-03-04 less 49 days is 2024-01-15.
        const char* oldest;    // first day of the oldest trend period
    };
    // Offsets decide the day. 20:00-05:00 on March 10 is 01:00 UTC on March 11 and falls after the
    // period, while 01:00+05:00 on March 4 is 20:00 UTC on March 3 and counts in the week before,
    // as 4/4.00. Periods step by a week whatever their length, so 29 February to 5 March is
    // preceded by 22 to 27 February, and the 28th belongs to neither.
    const Case cases[] = {
        {"empty period",
         "2024-03-04", "2024-03-10", {},
         "Mon 03-04=0 Tue 03-05=0 Wed 03-06=0 Thu 03-07=0 Fri 03-08=0 Sat 03-09=0 Sun 03-10=0", "", "",
         "0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 0/0.00", "2024-01-15"},
        {"one-day period: the neighbouring days count nowhere, the same weekday a week back does",
         "2024-03-06", "2024-03-06",
         {{"Lamp", "Lighting", 2, "20.00", "2024-03-06T09:00:00+00:00", ""},
          {"Lamp", "Lighting", 1, "10.00", "2024-03-05T09:00:00+00:00", ""},
          {"Lamp", "Lighting", 1, "10.00", "2024-03-07T09:00:00+00:00", ""},
          {"Rug", "Home", 3, "7.50", "2024-02-28T23:59:59+00:00", ""}},
         "Wed 03-06=2", "Lighting=20.00", "",
         "0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 3/7.50 2/20.00", "2024-01-17"},
        {"sales outside the period: instants compared in UTC, the trend stops eight periods back",
         "2024-03-04", "2024-03-10",
         {{"Lamp", "Lighting", 1, "1.00", "2024-03-10T23:30:00+00:00", ""},
          {"Lamp", "Lighting", 1, "1.00", "2024-03-11T00:00:00+00:00", ""},
          {"Lamp", "Lighting", 1, "1.00", "2024-03-10T20:00:00-05:00", ""},   // March 11 UTC
          {"Lamp", "Lighting", 4, "4.00", "2024-03-04T01:00:00+05:00", ""},   // March 3 UTC
          {"Lamp", "Lighting", 5, "5.00", "2024-01-15T00:00:00+00:00", ""},   // oldest period's first instant
          {"Lamp", "Lighting", 6, "6.00", "2024-01-14T23:59:59+00:00", ""}},  // before it
         "Mon 03-04=0 Tue 03-05=0 Wed 03-06=0 Thu 03-07=0 Fri 03-08=0 Sat 03-09=0 Sun 03-10=1", "Lighting=1.00", "",
         "5/5.00 0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 4/4.00 1/1.00", "2024-01-15"},
        {"a period crossing a month in its own weekday order; the day between two periods counts nowhere",
         "2024-02-29", "2024-03-05",
         {{"Desk", "Furniture", 1, "100.00", "2024-02-29T12:00:00+00:00", "2024-02-27T12:00:00+00:00"},
          {"Chair", "Furniture", 2, "80.00", "2024-03-01T12:00:00+00:00", "2024-02-29T00:00:00+00:00"},
          {"Candle", "", 3, "9.00", "2024-03-05T08:00:00+00:00", ""},
          {"Candle", "", 9, "27.00", "2024-02-28T08:00:00+00:00", ""},  // a Wednesday, outside every period
          {"Candle", "", 1, "3.00", "2024-02-27T08:00:00+00:00", ""}},  // the previous period's last day
         "Thu 02-29=1 Fri 03-01=2 Sat 03-02=0 Sun 03-03=0 Mon 03-04=0 Tue 03-05=3", "Furniture=180.00|Uncategorized=9.00",
         "Furniture=1.75", "0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 1/3.00 6/189.00", "2024-01-11"},
        {"unreadable dates fall outside, unreadable amounts are 0, quantities below 1 are 1",
         "2024-03-04", "2024-03-10",
         {{"Lamp", "Lighting", 0, "abc", "2024-03-05T10:00:00+00:00", "not a date"},
          {"Lamp", "Lighting", -3, "$1,234.50", "2024-03-05T11:00:00+00:00", "2024-03-04T11:00:00+00:00"},
          {"Lamp", "Lighting", 7, "70.00", "not a date", ""},
          {"Lamp", "Lighting", 7, "70.00", "", ""},
          {"Refund", "Returns", 1, "-5.00", "2024-03-06T10:00:00+00:00", "2024-03-07T10:00:00+00:00"},
          {"Lamp", "Lighting", 2, "1..5", "2024-02-27T10:00:00+00:00", ""}},
         "Mon 03-04=0 Tue 03-05=2 Wed 03-06=1 Thu 03-07=0 Fri 03-08=0 Sat 03-09=0 Sun 03-10=0",
         "Lighting=1234.50|Returns=-5.00", "Lighting=1.00",
         "0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 0/0.00 2/0.00 3/1229.50", "2024-01-15"},
    };
    for (const auto& c : cases) {
        // Adds the name of the case to a failure message, as all cases share the same assertions.
        SCOPED_TRACE(c.what);
        const AppProfile profile = profile_of(c.sales);
        const WeeklySalesSummary summary = summarize_sales(profile, d(c.start), d(c.end));
        const SalesSeries series = sales_series(profile, summary);

        EXPECT_EQ(days_text(series.units_per_day), QString::fromUtf8(c.days));
        EXPECT_EQ(gross_text(series.gross_by_category), QString::fromUtf8(c.gross));
        EXPECT_EQ(speed_text(series.days_to_sell_by_category), QString::fromUtf8(c.speed));
        EXPECT_EQ(trend_text(series.trend), QString::fromUtf8(c.trend));
        // Stops the test on a wrong size, since front() and back() below need a list that is not
        // empty.
        ASSERT_EQ(series.trend.size(), std::size_t(TREND_PERIODS));
        EXPECT_EQ(series.trend.front().start_date, d(c.oldest));

        // The charts and the text always agree.
        const qint64 day_total = std::accumulate(series.units_per_day.begin(), series.units_per_day.end(), qint64(0),
                                                 [](qint64 sum, const DayUnits& u) { return sum + u.units; });
        EXPECT_EQ(day_total, summary.total_units);
        // Compares dates as well as totals, so the last trend entry has to cover exactly the
        // period of the summary.
        EXPECT_EQ(series.trend.back(),
                  (PeriodTotals{summary.start_date, summary.end_date, summary.total_units, summary.gross_sales}));
    }
}

TEST(SalesSeries, TrendPeriodsAreTheSameWeekdaysAWeekApart) {
    // Friday through Wednesday: six days, then a Thursday that belongs to no period.
    const AppProfile profile;
    // The profile has no sales, so this also shows that the periods come from the dates and not
    // from the data.
    const SalesSeries series = sales_series(profile, summarize_sales(profile, d("2024-03-01"), d("2024-03-06")));
    ASSERT_EQ(series.trend.size(), std::size_t(TREND_PERIODS));
    for (std::size_t k = 0; k < series.trend.size(); ++k) {
        const PeriodTotals& p = series.trend[k];
        EXPECT_EQ(p.start_date.dayOfWeek(), Qt::Friday) << k;
        // Five days from start to end make six days when both ends are counted.
        EXPECT_EQ(p.start_date.daysTo(p.end_date), 5) << k;
        // The first period has no earlier one to compare with, and k - 1 would wrap around at 0.
        if (k > 0) {
            EXPECT_EQ(series.trend[k - 1].start_date.daysTo(p.start_date), 7) << k;
        }
    }
    EXPECT_EQ(series.trend.back().start_date, d("2024-03-01"));
    EXPECT_EQ(series.trend.back().end_date, d("2024-03-06"));
}

TEST(SalesSeries, CategoryOrderIsTheSummarysOrder) {
    // Most units first, then the larger gross, then the first sold; timing only where known.
    const AppProfile profile = profile_of({
        {"Rug", "Home", 5, "50.00", "2024-03-04T10:00:00+00:00", ""},
        {"Drill", "Tools", 5, "80.00", "2024-03-05T10:00:00+00:00", "2024-03-04T10:00:00+00:00"},
        {"Mug", "Kitchen", 5, "50.00", "2024-03-06T10:00:00+00:00", "2024-03-03T10:00:00+00:00"},
        {"Toy <b>\"car\"</b> \u05E2\u05D1", "Toys \U0001F600", 9, "1.00", "2024-03-07T10:00:00+00:00", ""},
    });
    const WeeklySalesSummary summary = summarize_sales(profile, d("2024-03-04"), d("2024-03-10"));
    const SalesSeries series = sales_series(profile, summary);
    // Toys leads with 9 units despite a gross of 1.00. The others tie at 5 units: Tools is ahead
    // with 80.00, and Home and Kitchen, equal at 50.00, follow the sale dates March 4 and March 6.
    // The emoji in the label has to come through unchanged.
    EXPECT_EQ(gross_text(series.gross_by_category),
              QString::fromUtf8("Toys \U0001F600=1.00|Tools=80.00|Home=50.00|Kitchen=50.00"));
    // Categories without a known selling time are left out, so positions in this list do not line
    // up with those in gross_by_category.
    EXPECT_EQ(speed_text(series.days_to_sell_by_category), "Tools=1.00|Kitchen=3.00");
    // The loop uses one index for both lists, so their sizes have to be equal before it starts.
    ASSERT_EQ(series.gross_by_category.size(), summary.by_category.size());
    for (std::size_t i = 0; i < summary.by_category.size(); ++i)
        EXPECT_EQ(series.gross_by_category[i].gross, summary.by_category[i].gross);
}

}  // namespace
