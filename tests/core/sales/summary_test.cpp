// Reporting periods, weekly summaries, the summary text and the report files.

#include "core/io/atomic_file.h"
#include "core/io/clock.h"
#include "core/io/error.h"
#include "core/sales/sales_analytics.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QTimeZone>
#include <QFile>

#include <gtest/gtest.h>

#include "qt_print.h"

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// Builds sales events by hand and follows them through the reporting chain: summarize_sales()
// keeps the events whose sale time falls in a range of UTC days and groups them by category and
// product, and the text, HTML and CSV writers then render that one summary. The summary's events
// are indices into the profile's sales, so the profile must stay unchanged while they are looked
// up. Most tests use the Monday-to-Sunday week 2024-03-04 to 2024-03-10. Two tests replace shared
// state: the clock through a scoped guard, and the file fault hook, which is cleared by hand.
SaleEvent sale(const QString& name, const QString& category, qint64 quantity, const QString& gross,
               const QString& sold_at, const QString& listed = {}) {
    SaleEvent e;
    e.product_name = name;
    e.category = category;
    e.quantity = quantity;
    e.gross_sales = gross;
    e.sold_at = sold_at;
    e.first_listed_at = listed;
    return e;
}

// A malformed literal gives an invalid QDate instead of an error. As reporting_period() takes
// QDate() to mean "today", a typo in a reference date would surface as a wrong period, not as a
// parse failure.
QDate d(const char* iso) { return QDate::fromString(QLatin1String(iso), Qt::ISODate); }

// The start is found by stepping back from the reference to the latest start day, and the end is
// the next end day from there. For Thursday 2024-03-07 with a Friday to Wednesday week, that gives
// Friday the 1st and Wednesday the 6th, although Thursday belongs to no week at all.
TEST(ReportingPeriod, FollowsTheOwnersWeek) {
    struct Case {
        const char* reference;
        // True asks for the latest week whose end day lies strictly before the reference; false
        // asks for the week that started last, finished or not.
        bool completed;
        // Day names are matched without regard to case or surrounding spaces. Start and end have
        // separate fallbacks for names that aren't weekdays.
        const char* start_day;
        const char* end_day;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {"2024-03-06", false, "monday", "sunday", "2024-03-04", "2024-03-10"},
        {"2024-03-06", true, "monday", "sunday", "2024-02-26", "2024-03-03"},
        {"2024-03-07", false, "friday", "wednesday", "2024-03-01", "2024-03-06"},
        {"2024-03-07", true, "friday", "wednesday", "2024-03-01", "2024-03-06"},  // that week ended yesterday
        {"2024-03-08", false, "friday", "wednesday", "2024-03-08", "2024-03-13"},
        {"2024-03-08", true, "friday", "wednesday", "2024-03-01", "2024-03-06"},
        {"2024-03-10", true, "monday", "sunday", "2024-02-26", "2024-03-03"},  // the end day itself is not done
        {"2024-03-11", true, "monday", "sunday", "2024-03-04", "2024-03-10"},
        {"2024-03-06", false, "wednesday", "wednesday", "2024-03-06", "2024-03-06"},  // one-day week
        {"2024-03-06", true, "wednesday", "wednesday", "2024-02-28", "2024-02-28"},
        {"2024-03-06", false, " Funday", "WHENEVER", "2024-03-04", "2024-03-10"},  // unknown: monday, sunday
        {"2024-03-06", false, " SUNDAY ", "saturday", "2024-03-03", "2024-03-09"},
    };
    for (const auto& c : cases) {
        const auto [start, end] = reporting_period(d(c.reference), c.completed, c.start_day, c.end_day);
        EXPECT_EQ(start, d(c.start)) << c.reference << " " << c.start_day << " " << c.completed;
        EXPECT_EQ(end, d(c.end)) << c.reference << " " << c.start_day << " " << c.completed;
    }
    // No reference: today's local date from the clock.
    const FixedClock fixed(QDateTime(QDate(2024, 3, 8), QTime(2, 0), QTimeZone::utc()), QDate(2024, 3, 7));
    // In UTC the fixed clock is already at Friday the 8th while its local date is still Thursday
    // the 7th. Taking the UTC date would give 2024-03-08 to 2024-03-13, so the expectation below
    // proves that the local date is used. The guard is declared after the clock and is therefore
    // destroyed before it.
    const ScopedClock guard(fixed);
    EXPECT_EQ(reporting_period(QDate(), false, "friday", "wednesday"),
              std::make_pair(d("2024-03-01"), d("2024-03-06")));
}

// An empty or unknown name is replaced according to its position: Monday as the start, Sunday as
// the end. These are the same fallbacks that reporting_period() uses, so label and dates agree.
TEST(ReportWeekLabel, CapitalisesAndDefaults) {
    EXPECT_EQ(report_week_label("Friday ", "WEDNESDAY"), "Friday through Wednesday");
    EXPECT_EQ(report_week_label("", "funday"), "Monday through Sunday");
    EXPECT_EQ(report_week_label("monday", "sunday"), "Monday through Sunday");
}

// The window runs from 00:00 UTC on the first day up to, but not including, 00:00 UTC on the day
// after the last. Offsets are applied before the comparison: 20:00-05:00 on the 10th is 01:00 UTC
// on the 11th and falls outside. A sale with an unreadable time is skipped without an error.
TEST(SummarizeSales, WindowIsWholeUtcDays) {
    AppProfile p;
    p.sales = {
        sale("start", "A", 1, "1.00", "2024-03-04T00:00:00+00:00"),
        sale("late on end day", "A", 1, "1.00", "2024-03-10T23:30:00+00:00"),
        sale("next day", "A", 1, "1.00", "2024-03-11T00:00:00+00:00"),
        sale("before", "A", 1, "1.00", "2024-03-03T23:59:59.999999+00:00"),
        sale("evening in New York", "A", 1, "1.00", "2024-03-10T20:00:00-05:00"),  // March 11 UTC
        sale("early in Berlin", "A", 1, "1.00", "2024-03-04T00:30:00+01:00"),      // March 3 UTC
        sale("unreadable", "A", 1, "1.00", "soon"),
    };
    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
    // ASSERT stops the test on a wrong count, so the indexing below can't run past the end.
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(p.sales[s.events[0]].product_name, "start");
    EXPECT_EQ(p.sales[s.events[1]].product_name, "late on end day");
}

TEST(SummarizeSales, GroupsSortsAndBreaksTiesByFirstSale) {
    AppProfile p;
    const QString t = "2024-03-05T12:00:00+00:00";
    p.sales = {
        sale("Mug", "Kitchen", 2, "10.00", t),
        sale("Poster", "Art", 5, "50.00", t),
        sale("Pan", "Kitchen", 3, "40.00", t),
        sale("Loose", "", 0, "abc", t),          // empty category and unreadable amount
        sale("Big", "Tools", 5, "90.00", t),     // ties Art's 5 units with a larger gross
        sale("Mug", "Kitchen", 1, "0.5", t),
    };
    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
    // The "Loose" sale has quantity 0 but counts as one unit, which is the lone 1 in the middle of
    // the sum.
    EXPECT_EQ(s.total_units, 2 + 5 + 3 + 1 + 5 + 1);
    // 10.00 + 50.00 + 40.00 + 90.00 + 0.5 = 190.50; the unreadable "abc" adds zero, and its sale
    // is still kept.
    EXPECT_EQ(s.gross_sales.to_fixed2(), "190.50");

    ASSERT_EQ(s.by_category.size(), 4u);
    // Rows are sorted by units, highest first, and equal units by gross sales, highest first.
    const QStringList cat_order = {"Kitchen", "Tools", "Art", "Uncategorized"};
    // Kitchen has 6 units now (2+3+1), Tools 5 with 90.00, Art 5 with 50.00.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.by_category[i].label, cat_order[i]);
    EXPECT_EQ(s.by_category[0].units, 6);
    // 10.00 + 40.00 + 0.5: amounts with different numbers of decimals add exactly and are shown
    // with two.
    EXPECT_EQ(s.by_category[0].gross.to_fixed2(), "50.50");
    EXPECT_EQ(s.by_category[3].units, 1);
    // The replacement name is stored in the category field as well as in the label, so later
    // stages never see the empty text.
    EXPECT_EQ(s.by_category[3].category, "Uncategorized");
    EXPECT_EQ(s.by_category[3].gross.to_fixed2(), "0.00");

    // Six sales give five rows because the two Mug sales, alike in name and category, are merged.
    ASSERT_EQ(s.by_product.size(), 5u);
    // Mug (2 + 1 units, 10.50) ties Pan's 3 units with a smaller gross.
    const QStringList product_order = {"Big", "Poster", "Pan", "Mug", "Loose"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.by_product[i].label, product_order[i]) << i;
    EXPECT_EQ(s.by_product[3].units, 3);
    EXPECT_EQ(s.by_product[3].gross.to_fixed2(), "10.50");
}

// One cent is enough to put "Richer" ahead although it was sold last. "First" and "Second" tie on
// both units and gross, so only the order of their first sales separates them; a sort that loses
// that order would make reports vary.
TEST(SummarizeSales, EqualUnitsOrderByGrossThenFirstSale) {
    AppProfile p;
    const QString t = "2024-03-05T12:00:00+00:00";
    p.sales = {sale("a", "First", 5, "20.00", t), sale("b", "Second", 5, "20.00", t),
               sale("c", "Richer", 5, "20.01", t)};
    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
    ASSERT_EQ(s.by_category.size(), 3u);
    EXPECT_EQ(s.by_category[0].label, "Richer");
    EXPECT_EQ(s.by_category[1].label, "First");
    EXPECT_EQ(s.by_category[2].label, "Second");
}

TEST(SummarizeSales, DaysToSellAndFastestProduct) {
    AppProfile p;
    p.sales = {
        sale("Slow", "Decor", 1, "1", "2024-03-05T00:00:00+00:00", "2024-03-02T00:00:00+00:00"),      // 3.0
        sale("Quick", "Decor", 1, "1", "2024-03-05T12:00:00+00:00", "2024-03-04T00:00:00+00:00"),     // 1.5
        sale("Listed later", "Decor", 1, "1", "2024-03-05T00:00:00+00:00", "2024-03-09T00:00:00+00:00"),
        sale("Untimed", "Garden", 1, "1", "2024-03-05T00:00:00+00:00"),
        sale("Tie A", "Toys", 1, "1", "2024-03-05T00:00:00+00:00", "2024-03-04T00:00:00+00:00"),
        sale("Tie B", "Toys", 1, "1", "2024-03-05T00:00:00+00:00", "2024-03-04T00:00:00+00:00"),
    };
    // Listed at midnight on the 4th and sold at noon on the 5th: 36 hours / 24 = 1.5 days.
    EXPECT_DOUBLE_EQ(*detail::days_to_sell(p.sales[1]), 1.5);
    // A listing date after the sale gives no value, not a negative one, so it can't pull an
    // average down or win as the fastest product.
    EXPECT_FALSE(detail::days_to_sell(p.sales[2]));
    EXPECT_FALSE(detail::days_to_sell(p.sales[3]));
    EXPECT_EQ(detail::speed_text(2.5), "2.5 day(s)");
    EXPECT_EQ(detail::speed_text(std::nullopt), "Not enough timing data");

    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
    ASSERT_EQ(s.by_category.size(), 3u);
    // Decor leads with three units, since a sale without usable timing still counts towards units
    // and gross.
    EXPECT_EQ(s.by_category[0].label, "Decor");
    // (3.0 + 1.5) / 2 = 2.25: the divisor is the number of timed sales, not the three sales in the
    // group.
    EXPECT_DOUBLE_EQ(*s.by_category[0].average_days_to_sell, 2.25);  // the untimed sale is left out
    EXPECT_EQ(s.by_category[2].label, "Garden");
    EXPECT_FALSE(s.by_category[2].average_days_to_sell);
    // Garden has no timed sale and so gets no entry here, which means this list can be shorter
    // than by_category and must not be matched to it by index.
    ASSERT_EQ(s.fastest_product_by_category.size(), 2u);
    EXPECT_EQ(s.fastest_product_by_category[0].label, "Quick");
    // Tie A and Tie B both took one day; the earlier sale in the profile wins.
    EXPECT_EQ(s.fastest_product_by_category[1].label, "Tie A");
    EXPECT_NE(summary_text(s).indexOf("- Garden: 1 unit(s), $1.00, average sale speed Not enough timing data"), -1);
}

TEST(DaysToSellText, ExactHalvesRoundToEven) {
    // Each sale is listed `hours` before it sells on 2024-03-05 at noon; the exact binary
    // value of the days is rounded, ties to the even digit (as printf does).
    struct Case {
        // Divided by 24 this gives the days: 54 hours are 2.25. Zero is a real timing and prints
        // as "0.0", unlike a missing one.
        int hours;
        const char* one_decimal;  // summary and HTML
        const char* two_decimals;  // CSV
    };
    const Case cases[] = {
        {6, "0.2", "0.25"},    // 0.25: a tie, down to the even 2
        {18, "0.8", "0.75"},   // 0.75: a tie, up to the even 8
        {3, "0.1", "0.12"},    // 0.125: a tie in the second decimal
        {9, "0.4", "0.38"},    // 0.375
        {15, "0.6", "0.62"},   // 0.625
        {54, "2.2", "2.25"},   // 2.25
        {8, "0.3", "0.33"},    // a third of a day: no tie
        {0, "0.0", "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hours);
        const QDateTime sold(QDate(2024, 3, 5), QTime(12, 0), QTimeZone::utc());
        AppProfile p;
        // The offset is written as fixed text, which is right only because both times passed in
        // are UTC; addSecs() keeps the time zone of `sold`.
        auto iso = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'+00:00'")); };
        p.sales = {sale("Lamp", "Lighting", 1, "5", iso(sold), iso(sold.addSecs(-3600LL * c.hours)))};
        const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
        const QString one = QString::fromLatin1(c.one_decimal) + QStringLiteral(" day(s)");
        EXPECT_EQ(detail::speed_text(s.by_category.at(0).average_days_to_sell), one);
        EXPECT_NE(summary_text(s).indexOf(QStringLiteral("average sale speed ") + one), -1);
        EXPECT_NE(report_html(s).indexOf(QStringLiteral("<td>") + one + QStringLiteral("</td>")), -1);
        // Both precisions are rounded from the full value, never one from the other: 3 hours are
        // 0.125 days, shown as 0.1 and 0.12. The byte order mark needs its own literal, because a
        // hex escape takes in every hex digit that follows and would swallow the "Ca" of
        // "Category".
        EXPECT_EQ(report_csv(s), QByteArray("\xEF\xBB\xBF"
                                            "Category,Units Sold,Gross Sales,Average Days To Sell\r\n"
                                            "Lighting,1,5.00,") +
                                     c.two_decimals + "\r\n");
    }
}

TEST(SummaryText, ExactLines) {
    AppProfile p;
    p.sales = {
        sale("Blue <Lamp>", "Lighting", 2, "30", "2024-03-05T10:00:00+00:00", "2024-03-03T22:00:00+00:00"),
        sale("Rug", "", 1, "-5", "2024-03-06T10:00:00+00:00"),
    };
    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
    // The lamp was listed 36 hours before its sale, hence 1.5 days. The rug has no listing date,
    // so it is missing from the fastest products but present in the other lists. A negative amount
    // keeps its minus after the dollar sign, and the last line has no newline.
    EXPECT_EQ(summary_text(s),
              "Sales week: March 04, 2024 through March 10, 2024 (Monday through Sunday)\n"
              "Units sold: 3\n"
              "Gross sales: $25.00\n"
              "\n"
              "Top categories:\n"
              "- Lighting: 2 unit(s), $30.00, average sale speed 1.5 day(s)\n"
              "- Uncategorized: 1 unit(s), $-5.00, average sale speed Not enough timing data\n"
              "\n"
              "Fastest-selling product in each category:\n"
              "- Lighting: Blue <Lamp> \u2014 1.5 day(s)\n"
              "\n"
              "Top products:\n"
              "- Blue <Lamp> (Lighting): 2 unit(s), $30.00\n"
              "- Rug (Uncategorized): 1 unit(s), $-5.00");

    // The temporary profile is gone after this statement, so an empty summary must be printable
    // without it.
    const WeeklySalesSummary empty = summarize_sales(AppProfile{}, d("2024-03-04"), d("2024-03-10"));
    const QString text = summary_text(empty);
    EXPECT_NE(text.indexOf("No sales were recorded for this period."), -1);
    EXPECT_NE(text.indexOf("Timing requires a first-listed date and a sold date."), -1);
    // The products section has no placeholder line for an empty list, so its heading ends the
    // text.
    EXPECT_TRUE(text.endsWith("Top products:"));
}

// Falling quantities (100 down to 71) keep the rows in creation order, and each sale has its own
// category and a timing, so all three lists hold 30 entries before they are cut.
TEST(SummaryText, CutsLongListsButHtmlKeepsAll) {
    AppProfile p;
    for (int i = 0; i < 30; ++i)
        p.sales.push_back(sale(QStringLiteral("P%1").arg(i), QStringLiteral("C%1").arg(i), 100 - i, "1",
                               "2024-03-05T00:00:00+00:00", "2024-03-04T00:00:00+00:00"));
    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
    const QString text = summary_text(s);
    // Each count relies on text found in one kind of line only: the speed phrase in category lines
    // (15 kept), the dash in fastest-product lines (25) and "): " in product lines (20).
    EXPECT_EQ(text.count(" average sale speed "), 15);
    EXPECT_EQ(text.count(QStringLiteral(" \u2014 ")), 25);
    EXPECT_EQ(text.count(") unit(s)"), 0);
    EXPECT_EQ(text.count("): "), 20);
    // P29 ranks last, beyond every limit of the text, so finding it twice shows that neither HTML
    // table is cut.
    EXPECT_EQ(report_html(s).count("<td>P29</td>"), 2);  // fastest table and products table
}

TEST(ReportHtml, ExactDocumentAndEscaping) {
    AppProfile p;
    p.sales = {sale("Lamp <\"Tom's\"> & Co", "Light & Co", 1, "12.5", "2024-03-05T10:00:00+00:00")};
    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
    // The whole document is compared character by character, so a change to markup or style in
    // report_html() has to be repeated here. Ampersands, angle brackets and both kinds of quote
    // are escaped, and an empty fastest list still yields one row across all three columns.
    const QString expected =
        "<!doctype html><html><head><meta charset='utf-8'><title>Weekly Sales Report</title><style>"
        "body{font-family:Segoe UI,Arial;margin:36px;color:#17211b}h1{color:#176b3a}table{border-collapse:collapse;"
        "width:100%;margin:16px 0 28px}th,td{border:1px solid #cfd8d2;padding:8px;text-align:left}th{background:#"
        "e7f4eb}"
        "</style></head><body><h1>Weekly Sales Report</h1><p><strong>March 04, 2024 through March 10, 2024</strong> "
        "(Monday through Sunday)</p><p>Units sold: 1<br>Gross sales: $12.50</p>"
        "<h2>Categories and selling speed</h2><table><tr><th>Category</th><th>Units</th><th>Gross sales</th><th>"
        "Average time to sell</th></tr><tr><td>Light &amp; Co</td><td>1</td><td>$12.50</td><td>Not enough timing "
        "data</td></tr></table>"
        "<h2>Fastest-selling product in each category</h2><table><tr><th>Category</th><th>Product</th><th>Time to "
        "sell</th></tr><tr><td colspan=\"3\">Timing requires a first-listed date and a sold date.</td></tr></table>"
        "<h2>Products</h2><table><tr><th>Product</th><th>Category</th><th>Units</th><th>Gross sales</th></tr>"
        "<tr><td>Lamp &lt;&quot;Tom&#x27;s&quot;&gt; &amp; Co</td><td>Light &amp; Co</td><td>1</td><td>$12.50</td>"
        "</tr></table></body></html>";
    EXPECT_EQ(report_html(s), expected);
    // The plain text carries the name unescaped; escaping belongs to the HTML writer and must not
    // change the summary itself.
    EXPECT_NE(summary_text(s).indexOf("Lamp <\"Tom's\"> & Co"), -1);
}

TEST(ReportCsv, BomCrLfMinimalQuotingAndFormulaGuard) {
    AppProfile p;
    const QString t = "2024-03-05T10:00:00+00:00";
    p.sales = {
        sale("a", "Books, Music & Media", 4, "20", t, "2024-03-04T10:00:00+00:00"),
        sale("b", "=HYPERLINK(\"http://x\")", 3, "-5.5", t),
        sale("c", "+1", 2, "1", t),
        sale("d", "@cmd", 1, "1", t),
    };
    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
    // A category starting with =, + or @ gets a leading apostrophe so that a spreadsheet shows it
    // as text. The apostrophe goes in before quoting and so sits inside the quotes. Only fields
    // with a comma or quote are quoted, inner quotes are doubled, the number -5.50 is left alone,
    // and a missing average is an empty last cell.
    EXPECT_EQ(report_csv(s), QByteArray("\xEF\xBB\xBF"
                                        "Category,Units Sold,Gross Sales,Average Days To Sell\r\n"
                                        "\"Books, Music & Media\",4,20.00,1.00\r\n"
                                        "\"'=HYPERLINK(\"\"http://x\"\")\",3,-5.50,\r\n"
                                        "'+1,2,1.00,\r\n"
                                        "'@cmd,1,1.00,\r\n"));
    const WeeklySalesSummary empty = summarize_sales(AppProfile{}, d("2024-03-04"), d("2024-03-10"));
    EXPECT_EQ(report_csv(empty), QByteArray("\xEF\xBB\xBF"
                                            "Category,Units Sold,Gross Sales,Average Days To Sell\r\n"));
}

TEST(WriteReportFiles, NamesReplacesAndRecordsThePeriod) {
    TempDir dir;
    AppProfile p;
    p.sales = {sale("Lamp", "Lighting", 1, "5", "2024-03-05T10:00:00+00:00")};
    const QString folder = dir.file("reports/2024/week");  // missing parents are created
    const WeeklySalesSummary empty = summarize_sales(AppProfile{}, d("2024-03-04"), d("2024-03-10"));
    // The period is recorded in the profile passed in, even though this summary was made from
    // another one. An empty week still produces both files.
    ReportFiles files = write_weekly_report_files(p, empty, folder);
    EXPECT_EQ(files.html_path, QDir(folder).filePath("Weekly_Sales_Report_2024-03-04_to_2024-03-10.html"));
    EXPECT_EQ(files.csv_path, QDir(folder).filePath("Weekly_Sales_Report_2024-03-04_to_2024-03-10.csv"));
    EXPECT_NE(TempDir::read(files.html_path).indexOf("No sales recorded."), -1);
    EXPECT_EQ(p.sales_report.last_generated_period, "2024-03-04:2024-03-10");

    // Written again with sales: the files are replaced, no temporary files remain.
    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));
    // File names depend only on the period's dates, so a second run for the same week writes to
    // the same two paths.
    files = write_weekly_report_files(p, s, folder);
    const QByteArray html = TempDir::read(files.html_path);
    EXPECT_EQ(html.indexOf("No sales recorded."), -1);
    EXPECT_FALSE(html.endsWith('\n'));
    EXPECT_NE(TempDir::read(files.csv_path).indexOf("Lighting,1,5.00,"), -1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST(WriteReportFiles, FailuresPropagateAndLeaveThePeriodUnchanged) {
    TempDir dir;
    AppProfile p;
    p.sales_report.last_generated_period = "old";
    const WeeklySalesSummary s = summarize_sales(p, d("2024-03-04"), d("2024-03-10"));

    // A file where the folder should be.
    dir.write("blocked", "x");
    // The two cases differ in where the file stands: at the folder's own path it is
    // FileExistsError, higher up the path NotADirectoryError.
    try {
        write_weekly_report_files(p, s, dir.file("blocked"));
        // Records a failure without throwing, so a call that wrongly succeeds is reported and the
        // test goes on.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "FileExistsError");
        EXPECT_NE(e.message().indexOf("blocked"), -1);
    }
    try {
        write_weekly_report_files(p, s, dir.file("blocked/inner"));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "NotADirectoryError");
    }
    EXPECT_EQ(p.sales_report.last_generated_period, "old");

    // The CSV cannot be written: the HTML file stays, the period is not recorded.
    const QString folder = dir.file("out");
    const QString html = QDir(folder).filePath("Weekly_Sales_Report_2024-03-04_to_2024-03-10.html");
    // Returning true makes the named step fail. Opening is refused only once the HTML file exists
    // under its final name, so the HTML is written normally and the CSV, which comes second,
    // fails. The lambda holds `html` by reference.
    set_file_fault_hook([&](const char* step) { return QByteArray(step) == "open" && QFile::exists(html); });
    EXPECT_THROW(write_weekly_report_files(p, s, folder), Error);
    // The hook must be cleared before `html` goes out of scope, and so that later file writes
    // don't fail.
    set_file_fault_hook(nullptr);
    EXPECT_TRUE(QFile::exists(html));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("Weekly_Sales_Report_2024-03-04_to_2024-03-10.csv")));
    // The period is stored only after both files are written, so a half-finished report doesn't
    // count as generated.
    EXPECT_EQ(p.sales_report.last_generated_period, "old");
}

}  // namespace
