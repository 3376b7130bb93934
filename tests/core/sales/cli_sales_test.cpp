// kestrova-cli sales: the window's steps headless, with the same outcomes and saves.

#include "cli/cli_support.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "qt_print.h"

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Drives the sales commands through run_cli against a temporary profile folder and checks the exit
// code, the text or JSON written, and the profile left on disk. Commands in one test pass state to
// each other through that folder, so their order matters: an import has to run before the summary,
// categorize or report that reads its sales. saved() loads the profile again at each call, so its
// checks show what a command stored and not just what it printed.
class CliSales : public ::testing::Test {
protected:
    // The profile folder and --json go before the word "sales", the command's own arguments after
    // it. The folder is the same one saved() reads; if the two paths differed, the checks would
    // look at another profile.
    CliResult run(QStringList args, bool json = false) {
        QStringList all = {QStringLiteral("--profile-dir"), dir.file("data")};
        if (json) all << QStringLiteral("--json");
        all << QStringLiteral("sales") << args;
        return run_cli(all);
    }
    AppProfile saved() const { return ProfileStore(dir.file("data")).load(); }
    // The path is joined by the compiler from adjacent string literals, so KESTROVA_TEST_DATA_DIR
    // has to be defined as a quoted literal.
    QString fixture(const char* name) const {
        return QStringLiteral(KESTROVA_TEST_DATA_DIR "/sales/") + QLatin1String(name);
    }
    // GoogleTest builds a new fixture object for each test, so one test's imports do not turn up
    // as duplicates in the next.
    TempDir dir;
};

TEST_F(CliSales, ImportSummaryAndCategorize) {
    CliResult r = run({"import", fixture("square_item_sales.csv")});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    // The heading record counts as row 1, so row 6 is the fifth data record. Five imported and one
    // skipped make six data records.
    EXPECT_EQ(r.out, "Imported 5 sale row(s). Ignored 0 duplicate row(s). Skipped 1 incomplete row(s).\n\n"
                     "Row 6 was skipped because product name or sale date was missing/invalid.\n");
    EXPECT_EQ(saved().sales.size(), 5u);
    EXPECT_EQ(saved().sales[0].source_name, "POS sales file");
    EXPECT_EQ(saved().outcomes.back().operation, "import_sales");

    r = run({"import", fixture("square_item_sales.csv")}, true);
    ASSERT_EQ(r.exit_code, 0);
    const QJsonObject again = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // The second run imports the same file under the same default source name, so the fingerprints
    // match the five stored sales and nothing is added.
    EXPECT_EQ(again.value("imported").toInt(), 0);
    EXPECT_EQ(again.value("duplicates").toInt(), 5);

    r = run({"summary", "--date", "2024-03-06"}, true);
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QJsonObject s = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // 2024-03-06 is a Wednesday; the summary widens it to the Monday to Sunday week around it.
    EXPECT_EQ(s.value("start_date").toString(), "2024-03-04");
    EXPECT_EQ(s.value("end_date").toString(), "2024-03-10");
    EXPECT_EQ(s.value("total_units").toInt(), 8);
    EXPECT_EQ(s.value("gross_sales").toString(), "1508.49");
    // Units rank before money: Toys & Games leads with 3 units and 60.00, ahead of Lighting with 2
    // units and 1234.50.
    EXPECT_EQ(s.value("by_category").toArray().at(0).toObject().value("label").toString(), "Toys & Games");
    // March 11 is the Monday right after that week, so none of the imported sales may leak over
    // the boundary.
    EXPECT_TRUE(run({"summary", "--date", "2024-03-11"}).out.contains("No sales were recorded for this period."));

    // The stored sale is "Blue Lamp" with identity "LAMP-BLU", so part of the text in another
    // letter case is enough to match.
    r = run({"categorize", "lamp", "Home Lighting"});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_EQ(saved().sales[0].category, "Home Lighting");
    EXPECT_EQ(saved().outcomes.back().status, "corrected");
    r = run({"categorize", "sofa", "X"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("No recorded sale matched that product name or identity."));
}

TEST_F(CliSales, SummaryJsonCarriesTheChartSeries) {
    ASSERT_EQ(run({"import", fixture("square_item_sales.csv")}).exit_code, 0);
    CliResult r = run({"summary", "--date", "2024-03-06"}, true);
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QJsonObject s = QJsonDocument::fromJson(r.out.toUtf8()).object();
    for (const char* member : {"start_date", "end_date", "events", "total_units", "gross_sales", "by_category",
                               "by_product", "fastest_product_by_category", "text"})
        EXPECT_TRUE(s.contains(member)) << member;

    // Each day becomes one string, so a single comparison covers date, weekday, units and the
    // order of the days.
    QStringList days;
    for (const auto& v : s.value("units_per_day").toArray()) {
        const QJsonObject o = v.toObject();
        days << o.value("date").toString() + " " + o.value("weekday").toString() + " " +
                    QString::number(o.value("units").toInt());
    }
    // Days without sales stay in the series as 0, giving seven entries for the week. The counts
    // 3+3+1+1 add up to the 8 units of the summary.
    EXPECT_EQ(days, (QStringList{"2024-03-04 Monday 3", "2024-03-05 Tuesday 3", "2024-03-06 Wednesday 1",
                                 "2024-03-07 Thursday 1", "2024-03-08 Friday 0", "2024-03-09 Saturday 0",
                                 "2024-03-10 Sunday 0"}));

    QStringList gross;
    for (const auto& v : s.value("gross_by_category").toArray())
        gross << v.toObject().value("label").toString() + "=" + v.toObject().value("gross").toString();
    // The order is by units first (3, then 2), and the three categories with 1 unit each follow by
    // gross: 149.00, 89.99, -25.00.
    EXPECT_EQ(gross, (QStringList{"Toys & Games=60.00", "Lighting=1234.50", "Electronics=149.00",
                                  "Furniture=89.99", "Pet Supplies=-25.00"}));
    // toArray() gives an empty array for a missing member too, so the type is checked first;
    // otherwise an absent series would pass as an empty one.
    EXPECT_TRUE(s.value("days_to_sell_by_category").isArray());
    EXPECT_TRUE(s.value("days_to_sell_by_category").toArray().isEmpty());  // the file has no listed dates

    // A week later the imported week is the one before the shown one.
    r = run({"summary", "--date", "2024-03-13"}, true);
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QJsonArray trend = QJsonDocument::fromJson(r.out.toUtf8()).object().value("trend").toArray();
    ASSERT_EQ(trend.size(), 8);
    // The shown week starts on 2024-03-11 and is entry 7. Entry 0 lies seven weeks, or 49 days,
    // earlier: 2024-01-22.
    EXPECT_EQ(trend.at(0).toObject().value("start_date").toString(), "2024-01-22");
    const QJsonObject before = trend.at(6).toObject();
    EXPECT_EQ(before.value("start_date").toString(), "2024-03-04");
    EXPECT_EQ(before.value("end_date").toString(), "2024-03-10");
    EXPECT_EQ(before.value("units").toInt(), 8);
    EXPECT_EQ(before.value("gross").toString(), "1508.49");
    EXPECT_EQ(trend.at(7).toObject().value("units").toInt(), 0);
    EXPECT_EQ(trend.at(7).toObject().value("gross").toString(), "0.00");
}

TEST_F(CliSales, RecordChecksLikeTheWindow) {
    CliResult r = run({"categorize", "lamp", "X"});
    EXPECT_EQ(r.exit_code, 1);
    // An empty sales list has its own message, different from the one for a name that matches
    // nothing.
    EXPECT_TRUE(r.err.contains("Import or record at least one sale first."));

    // A fractional quantity is refused here, while the CSV import cuts 2.9 down to 2. Nothing may
    // be stored after the refusal.
    r = run({"record", "--name", "Blue Lamp", "--quantity", "2.5"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("Quantity, amount, or first-listed date was not valid."));
    EXPECT_TRUE(saved().sales.empty());

    r = run({"record", "--name", "Blue Lamp", "--quantity", "0", "--amount", "$19.99", "--first-listed", "3/1/2024"},
            true);
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QJsonObject e = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // A quantity of 0 is accepted and raised to 1, unlike the 2.5 above.
    EXPECT_EQ(e.value("quantity").toInt(), 1);
    EXPECT_EQ(e.value("gross_sales").toString(), "19.99");
    EXPECT_EQ(e.value("first_listed_at").toString(), "2024-03-01T00:00:00+00:00");
    EXPECT_EQ(saved().outcomes.back().evidence, "Recorded 1 unit(s) of Blue Lamp.");

    // Exit code 2 stands for a command line that cannot be run, 1 for a command that ran and
    // failed. --date refuses the slash form that --first-listed accepts above.
    EXPECT_EQ(run({"record"}).exit_code, 2);
    EXPECT_EQ(run({"record", "--name", ""}).exit_code, 2);
    EXPECT_EQ(run({"summary", "--date", "03/06/2024"}).exit_code, 2);
    EXPECT_EQ(run({}).exit_code, 2);
}

TEST_F(CliSales, ReportWritesFilesOrRecordsTheFailure) {
    ASSERT_EQ(run({"import", fixture("register_receipts.csv")}).exit_code, 0);

    // File saving is off and no folder was given: the summary and the window's note.
    CliResult r = run({"report", "--date", "2024-03-06"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.endsWith("No report files were created because file saving is turned off.\n"));

    // Nothing in the test creates this folder. Naming it with --dir is enough to get files
    // although file saving is still off in the profile.
    const QString folder = dir.file("reports");
    r = run({"report", "--date", "2024-03-06", "--dir", folder});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QString html = QDir(folder).filePath("Weekly_Sales_Report_2024-03-04_to_2024-03-10.html");
    EXPECT_EQ(r.out, "Saved:\n" + html + "\n" + QDir(folder).filePath("Weekly_Sales_Report_2024-03-04_to_2024-03-10.csv") + "\n");
    EXPECT_TRUE(QFile::exists(html));
    EXPECT_EQ(saved().sales_report.last_generated_period, "2024-03-04:2024-03-10");
    EXPECT_EQ(saved().outcomes.back().status, "success");

    // An ordinary file now stands where the report folder would have to be, so saving fails.
    dir.write("blocked", "x");
    r = run({"report", "--date", "2024-03-06", "--dir", dir.file("blocked")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.startsWith("Report could not be saved: "));
    // The failed run still writes its outcome to the profile, after the success recorded by the
    // run before it.
    EXPECT_EQ(saved().outcomes.back().status, "failure");
    EXPECT_EQ(saved().outcomes.back().error_class, "FileExistsError");
}

TEST_F(CliSales, ImportFailureIsRecordedAndSaved) {
    const CliResult r = run({"import", dir.write("empty.csv", "")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("The selected sales file has no column headings."));
    EXPECT_EQ(saved().outcomes.back().status, "failure");
    EXPECT_EQ(saved().outcomes.back().error_class, "ValueError");
}

TEST_F(CliSales, ImportFailurePartWaySaysHowManyRowsWereKept) {
    // Two good rows, a duplicate of the first, then bytes that are not UTF-8.
    const QString path = dir.write("broken.csv", QByteArray("Item,Date\nLamp,2024-03-05\nDesk,2024-03-05\n"
                                                            "Lamp,2024-03-05\nBad \xff\xfe,2024-03-05\n"));
    const CliResult r = run({"import", path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("not valid UTF-8")) << r.err.toStdString();
    // Three good rows come before the bad bytes, but the repeated Lamp is a duplicate, so the
    // number given is 2. The kept sales are saved although the command ends with exit code 1.
    EXPECT_TRUE(r.err.contains("2 sale row(s) read before the error were kept.")) << r.err.toStdString();
    const AppProfile p = saved();
    EXPECT_EQ(p.sales.size(), 2u);
    EXPECT_EQ(p.outcomes.back().status, "failure");
    EXPECT_EQ(p.outcomes.back().error_class, "UnicodeDecodeError");
    EXPECT_TRUE(p.outcomes.back().evidence.endsWith("2 sale row(s) read before the error were kept."));

    // A file that fails before any row is read keeps nothing and says nothing about rows.
    const CliResult empty = run({"import", dir.write("empty.csv", "")});
    EXPECT_EQ(empty.exit_code, 1);
    // The profile still holds the two sales kept above, so a message that counted the whole list
    // instead of this import's rows would fail here.
    EXPECT_FALSE(empty.err.contains("row(s)")) << empty.err.toStdString();
}

}  // namespace
