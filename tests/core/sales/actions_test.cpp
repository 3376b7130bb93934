// The sales window's steps without widgets, and the due weekly report.

#include "core/io/clock.h"
#include "core/io/error.h"
#include "core/sales/sales_actions.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "qt_print.h"

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// Wednesday 2024-03-06, 15:00 UTC.
FixedClock wednesday() { return FixedClock(QDateTime(QDate(2024, 3, 6), QTime(15, 0), QTimeZone::utc())); }

// Builds a sale with a fixed amount of 10.00. The date is stored as given, so tests can pass a
// bare day or a full timestamp, and the identity stays empty unless a test needs one.
SaleEvent sale(const QString& name, const QString& sold_at, const QString& identity = {}) {
    SaleEvent e;
    e.product_name = name;
    e.product_identity = identity;
    e.sold_at = sold_at;
    e.gross_sales = "10.00";
    return e;
}

// Requires at least one recorded outcome, since back() on an empty vector is undefined. The
// reference may dangle once another outcome is appended, so tests fetch it again after each
// action.
const OutcomeRecord& last_outcome(const AppProfile& p) { return p.outcomes.back(); }

TEST(PosSourceName, FirstEnabledPosDestination) {
    AppProfile p;
    EXPECT_EQ(pos_source_name(p), "POS sales file");
    DestinationProfile web;
    web.name = "Web";
    web.destination_type = "website";
    web.enabled = true;
    DestinationProfile off;
    off.name = "Old Till";
    off.destination_type = "pos";
    off.enabled = false;
    DestinationProfile front;
    front.name = "Front Counter";
    front.destination_type = "pos";
    front.enabled = true;
    // The order matters: the first entry has the wrong type and the second is switched off, so the
    // third is the first that meets both conditions. With no destinations at all the general text
    // is used.
    p.destinations = {web, off, front};
    EXPECT_EQ(pos_source_name(p), "Front Counter");
}

TEST(ImportSalesFile, RecordsSuccessAndFailure) {
    TempDir dir;
    AppProfile p;
    QByteArray text = "Item,Date\nLamp,2024-03-05\n";
    // Twelve rows hold nothing but a comma. They have neither product nor date, so each is skipped
    // with its own warning.
    for (int i = 0; i < 12; ++i) text += ",\n";
    const ImportSalesResult r = import_sales_file(p, dir.write("s.csv", text), "Front Counter");
    EXPECT_EQ(r.imported, 1);
    const OutcomeRecord& ok = last_outcome(p);
    EXPECT_EQ(ok.operation, "import_sales");
    EXPECT_EQ(ok.status, "success");
    EXPECT_EQ(ok.context_key, "Front Counter");
    EXPECT_EQ(ok.evidence, "Imported 1; duplicate 0; skipped 12.");
    EXPECT_EQ(ok.procedure, "POS sales CSV import");

    // The box text: the counts and the first 8 of the 12 warnings.
    const QString box = import_complete_text(r);
    EXPECT_TRUE(box.startsWith("Imported 1 sale row(s). Ignored 0 duplicate row(s). Skipped 12 incomplete row(s).\n\n"));
    EXPECT_EQ(box.count("was skipped"), 8);
    // The heading is row 1 and the lamp row 2, so the skipped rows are 3 to 14. The eighth
    // warning, the last one shown, therefore belongs to row 10.
    EXPECT_TRUE(box.endsWith("Row 10 was skipped because product name or sale date was missing/invalid."));
    // Without warnings the text ends after the counts, with no blank lines left over.
    EXPECT_EQ(import_complete_text(ImportSalesResult{2, 1, 0, {}}),
              "Imported 2 sale row(s). Ignored 1 duplicate row(s). Skipped 0 incomplete row(s).");

    // The failure reaches the caller as an exception and is also recorded in the profile, so the
    // outcome list shows it either way.
    EXPECT_THROW(import_sales_file(p, dir.write("empty.csv", ""), "POS sales file"), Error);
    const OutcomeRecord& bad = last_outcome(p);
    EXPECT_EQ(bad.status, "failure");
    EXPECT_EQ(bad.context_key, "POS sales file");
    EXPECT_EQ(bad.evidence, "The selected sales file has no column headings.");
    EXPECT_EQ(bad.error_class, "ValueError");
    EXPECT_FALSE(bad.retryable);
}

TEST(ManualSaleEntry, ChecksTheAnswers) {
    struct Case {
        // The first three members are the typed answers. The rest are the expected results and are
        // compared when valid is true.
        const char* quantity;
        const char* amount;
        const char* listed;
        bool valid;
        qint64 units;
        const char* gross;
        const char* listed_iso;
    };
    // Amounts may carry a dollar sign and blanks and are rounded to cents, so 1234.567 becomes
    // 1234.57, but a thousands comma is refused. The listing date must be month/day/four-digit
    // year and a real day, which rules out 02/30/2024.
    const Case cases[] = {
        {"1", "0.00", "", true, 1, "0.00", ""},
        {"", "", "", true, 1, "0.00", ""},            // cancelled prompts count as 1 and 0
        {" 3 ", "$19.99", "", true, 3, "19.99", ""},
        {"0", "5", "", true, 1, "5.00", ""},          // at least one unit
        {"-2", "5", "", true, 1, "5.00", ""},
        {"2", " $ 1234.567 ", "3/1/2024", true, 2, "1234.57", "2024-03-01T00:00:00+00:00"},
        {"2", "5", "03/01/2024", true, 2, "5.00", "2024-03-01T00:00:00+00:00"},
        {"2.5", "5", "", false, 0, "", ""},
        {"two", "5", "", false, 0, "", ""},
        {"2", "abc", "", false, 0, "", ""},
        {"2", "inf", "", false, 0, "", ""},
        {"2", "1,000", "", false, 0, "", ""},
        {"2", "5", "2024-03-01", false, 0, "", ""},
        {"2", "5", "02/30/2024", false, 0, "", ""},
        {"2", "5", "3/1/24", false, 0, "", ""},
    };
    for (const auto& c : cases) {
        const auto e = check_manual_sale_entry(c.quantity, c.amount, c.listed);
        // Stops at the first mismatch, because going on would read the fields of a result that may
        // hold nothing.
        ASSERT_EQ(bool(e), c.valid) << c.quantity << " / " << c.amount << " / " << c.listed;
        if (!e) continue;
        // Zero and negative quantities are raised to 1, while text that is not a whole number,
        // such as "2.5", makes the entry invalid.
        EXPECT_EQ(e->quantity, c.units) << c.quantity;
        EXPECT_EQ(e->amount.to_fixed2(), c.gross) << c.amount;
        // An entry without a listing date is compared as empty text, which lets the table use ""
        // for it.
        EXPECT_EQ(e->first_listed_at ? e->first_listed_at->iso_text() : QString(), c.listed_iso) << c.listed;
    }
}

TEST(RecordManualSale, UsesTheClockAndRecordsTheOutcome) {
    const FixedClock fixed(QDateTime(QDate(2024, 3, 6), QTime(15, 4, 5, 250), QTimeZone::utc()));
    const ScopedClock guard(fixed);
    AppProfile p;
    // The result is dereferenced directly because these answers are known to be valid. The amount
    // is the total for the sale: two units at "$19.99" give gross sales of 19.99, not 39.98.
    const SaleEvent e = record_manual_sale(p, "  Blue Lamp ", "", *check_manual_sale_entry("2", "$19.99", ""));
    // The clock's 250 milliseconds are written as six digits, ".250000".
    EXPECT_EQ(e.sold_at, "2024-03-06T15:04:05.250000+00:00");
    EXPECT_EQ(e.gross_sales, "19.99");
    EXPECT_EQ(e.source_name, "Manual");
    const OutcomeRecord& o = last_outcome(p);
    EXPECT_EQ(o.operation, "record_sale");
    EXPECT_EQ(o.status, "success");
    EXPECT_EQ(o.evidence, "Recorded 2 unit(s) of Blue Lamp.");
    EXPECT_EQ(o.procedure, "manual sale entry");
    EXPECT_EQ(o.context_key, "");
}

TEST(CorrectCategory, FindsTheMostRecentMatch) {
    AppProfile p;
    p.sales = {sale("Blue Lamp", "2024-03-04"), sale("Desk Lamp", "2024-03-05"), sale("Rug", "2024-03-05", " RUG-7 "),
               sale("Chair", "2024-03-05")};
    // Both lamps contain the text. Desk Lamp was sold a day later than Blue Lamp, so index 1 is
    // returned.
    EXPECT_EQ(find_sale_for_correction(p, "lamp"), 1u);
    EXPECT_EQ(find_sale_for_correction(p, " BLUE "), 0u);
    EXPECT_EQ(find_sale_for_correction(p, "rug-7"), 2u);  // identity, ignoring case and blanks
    // Desk Lamp, Rug and Chair share the latest date. The tie goes to the one furthest down the
    // list, index 3.
    EXPECT_EQ(find_sale_for_correction(p, "   "), 3u);    // every name holds the empty text
    EXPECT_FALSE(find_sale_for_correction(p, "sofa"));
    EXPECT_FALSE(find_sale_for_correction(AppProfile{}, "x"));
}

TEST(CorrectCategory, LearnsAndRecordsTheCorrection) {
    AppProfile p;
    p.sales = {sale("Blue Lamp", "2024-03-04"), sale("Rug", "2024-03-05", "RUG-7")};
    // The sale is named by its position, the kind of value the search above returns. The new
    // category is trimmed before it is stored.
    correct_sale_category(p, 0, " Lighting ");
    EXPECT_EQ(p.sales[0].category, "Lighting");
    const OutcomeRecord& o = last_outcome(p);
    EXPECT_EQ(o.operation, "categorize_sale");
    EXPECT_EQ(o.status, "corrected");
    // A sale without an identity is filed under its lower-cased product name. The rug below has
    // one, and it is used as written.
    EXPECT_EQ(o.context_key, "blue lamp");
    EXPECT_EQ(o.evidence, "Category changed from Uncategorized to Lighting.");
    EXPECT_EQ(o.procedure, "Use category Lighting");
    EXPECT_EQ(o.user_correction, "Lighting");

    // A blank answer counts as Uncategorized. An outcome is recorded even though old and new
    // category are then the same.
    correct_sale_category(p, 1, "   ");
    EXPECT_EQ(last_outcome(p).context_key, "RUG-7");
    EXPECT_EQ(last_outcome(p).evidence, "Category changed from Uncategorized to Uncategorized.");
}

TEST(ReportWeek, SettingItClearsTheGeneratedPeriod) {
    AppProfile p;
    p.sales_report.last_generated_period = "2024-02-26:2024-03-03";
    // Day names are stored in lower case however they were typed. The remembered period is cleared
    // because it described a week with different limits.
    set_report_week(p, "Friday", "WEDNESDAY");
    EXPECT_EQ(p.sales_report.week_start, "friday");
    EXPECT_EQ(p.sales_report.week_end, "wednesday");
    EXPECT_EQ(p.sales_report.last_generated_period, "");
    EXPECT_EQ(report_files_status(p.sales_report), "Weekly report files are off. Sales history remains inside Kestrova.");
    p.sales_report.file_output_enabled = true;
    // Switching the files on is not enough: without a folder the status still says they are off.
    EXPECT_EQ(report_files_status(p.sales_report), "Weekly report files are off. Sales history remains inside Kestrova.");
    p.sales_report.reports_directory = "/srv/reports";
    EXPECT_EQ(report_files_status(p.sales_report), "Weekly report files: /srv/reports");
}

TEST(GenerateSalesReport, RecordsBothOutcomes) {
    const FixedClock fixed = wednesday();
    const ScopedClock guard(fixed);
    TempDir dir;
    AppProfile p;
    p.sales = {sale("Lamp", "2024-03-05T10:00:00+00:00")};
    // Wednesday 6 March lies in the running week from Monday 4 to Sunday 10 March. This summary
    // covers that unfinished week, unlike the automatic report, which waits for a completed one.
    const WeeklySalesSummary s = current_period_summary(p);
    EXPECT_EQ(s.start_date, QDate(2024, 3, 4));
    EXPECT_EQ(s.events.size(), 1u);
    generate_sales_report(p, s, dir.path());
    EXPECT_EQ(last_outcome(p).operation, "generate_sales_report");
    EXPECT_EQ(last_outcome(p).status, "success");
    EXPECT_EQ(last_outcome(p).context_key, "2024-03-04:2024-03-10");
    EXPECT_EQ(last_outcome(p).evidence,
              "Created Weekly_Sales_Report_2024-03-04_to_2024-03-10.html and "
              "Weekly_Sales_Report_2024-03-04_to_2024-03-10.csv.");
    EXPECT_EQ(last_outcome(p).procedure, "Monday through Sunday HTML and CSV report");

    // A regular file now stands where the report folder should be, so creating the folder fails.
    dir.write("file", "x");
    EXPECT_THROW(generate_sales_report(p, s, dir.file("file")), Error);
    EXPECT_EQ(last_outcome(p).status, "failure");
    EXPECT_EQ(last_outcome(p).error_class, "FileExistsError");
    // indexOf gives -1 when the text is absent, so this requires the recorded evidence to contain
    // the name of the path in the way.
    EXPECT_NE(last_outcome(p).evidence.indexOf("file"), -1);
}

// Prepares a profile for which a weekly report is due, with the time held at the fixed Wednesday.
// One sale lies in the completed week and one in the current week, and a counter stands in for
// saving the profile. Tests change a single condition and look at the status, the files, the
// outcomes and the number of saves.
class DueReport : public ::testing::Test {
protected:
    void SetUp() override {
        profile.sales_report.file_output_enabled = true;
        profile.sales_report.automatic_weekly_files = true;
        // The folder is named but not created, so writing the report has to create it and a test
        // can put a file in its place.
        profile.sales_report.reports_directory = dir.file("reports");
        // Last completed Monday-Sunday week of Wednesday 2024-03-06: 2024-02-26 to 2024-03-03.
        profile.sales = {sale("Lamp", "2024-02-28T10:00:00+00:00"), sale("Later", "2024-03-05T10:00:00+00:00")};
    }
    DueReportResult run() {
        // The save is passed in as a callback, which lets the tests count saves without a profile
        // file.
        return write_due_weekly_report(profile, [this](AppProfile&) { ++saves; });
    }
    // The names are sorted, so the .csv comes before the .html. A folder that does not exist gives
    // an empty list.
    QStringList report_files() const { return QDir(dir.file("reports")).entryList(QDir::Files); }

    // Members are built in this order and destroyed in reverse, so the clock exists before the
    // guard that installs it and outlives it.
    FixedClock fixed = wednesday();
    ScopedClock guard{fixed};
    TempDir dir;
    AppProfile profile;
    int saves = 0;
};

TEST_F(DueReport, WritesTheLastCompletedWeekOnce) {
    const DueReportResult r = run();
    EXPECT_EQ(r.status, DueReportStatus::Written);
    EXPECT_EQ(r.period, "2024-02-26:2024-03-03");
    EXPECT_EQ(report_files(), (QStringList{"Weekly_Sales_Report_2024-02-26_to_2024-03-03.csv",
                                           "Weekly_Sales_Report_2024-02-26_to_2024-03-03.html"}));
    EXPECT_EQ(profile.sales_report.last_generated_period, "2024-02-26:2024-03-03");
    ASSERT_EQ(profile.outcomes.size(), 1u);
    EXPECT_EQ(profile.outcomes[0].status, "success");
    EXPECT_EQ(profile.outcomes[0].evidence,
              "Created Weekly_Sales_Report_2024-02-26_to_2024-03-03.html and "
              "Weekly_Sales_Report_2024-02-26_to_2024-03-03.csv automatically.");
    // One save covers both changes, the recorded outcome and the remembered period.
    EXPECT_EQ(saves, 1);

    // Shown again the same week: nothing written, recorded or saved.
    EXPECT_EQ(run().status, DueReportStatus::AlreadyWritten);
    EXPECT_EQ(profile.outcomes.size(), 1u);
    EXPECT_EQ(saves, 1);

    // A new report week clears the period, so the new last completed week is due.
    set_report_week(profile, "friday", "wednesday");
    const DueReportResult again = run();
    EXPECT_EQ(again.status, DueReportStatus::Written);
    EXPECT_EQ(again.period, "2024-02-23:2024-02-28");
    EXPECT_EQ(profile.outcomes.back().procedure, "Friday through Wednesday HTML and CSV report");
}

TEST_F(DueReport, NothingWithoutSalesOrSettings) {
    // The remaining sale belongs to the current week, so the completed week is empty. The period
    // stays unset, and a sale entered later for that week can still lead to a report.
    profile.sales = {sale("Later", "2024-03-05T10:00:00+00:00")};
    EXPECT_EQ(run().status, DueReportStatus::NoSales);
    EXPECT_TRUE(report_files().isEmpty());
    EXPECT_TRUE(profile.outcomes.empty());
    EXPECT_EQ(profile.sales_report.last_generated_period, "");
    EXPECT_EQ(saves, 0);

    // Puts the lamp sale back, so that a report would be due again and each refusal below comes
    // from the changed setting alone.
    SetUp();
    // Each function removes one of the four conditions. Every round starts from a fresh copy, so a
    // single missing condition must be enough to stop the report.
    for (auto change : std::vector<std::function<void(SalesReportProfile&)>>{
             [](SalesReportProfile& s) { s.enabled = false; },
             [](SalesReportProfile& s) { s.file_output_enabled = false; },
             [](SalesReportProfile& s) { s.automatic_weekly_files = false; },
             [](SalesReportProfile& s) { s.reports_directory.clear(); },
         }) {
        AppProfile copy = profile;
        change(copy.sales_report);
        int count = 0;
        EXPECT_EQ(write_due_weekly_report(copy, [&](AppProfile&) { ++count; }).status, DueReportStatus::NotRequested);
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(copy.outcomes.empty());
    }
    EXPECT_TRUE(report_files().isEmpty());
}

TEST_F(DueReport, FailureIsRecordedAndStaysDue) {
    // The file takes the name of the report folder, so the folder cannot be created.
    dir.write("reports", "a file in the way");
    const DueReportResult r = run();
    EXPECT_EQ(r.status, DueReportStatus::Failed);
    EXPECT_FALSE(r.error.isEmpty());
    ASSERT_EQ(profile.outcomes.size(), 1u);
    const OutcomeRecord& o = profile.outcomes[0];
    EXPECT_EQ(o.operation, "generate_sales_report");
    EXPECT_EQ(o.status, "failure");
    EXPECT_EQ(o.context_key, "2024-02-26:2024-03-03");
    EXPECT_EQ(o.procedure, "Monday through Sunday HTML and CSV report");
    EXPECT_EQ(o.error_class, "FileExistsError");
    EXPECT_FALSE(o.retryable);
    // The period is not marked as done after a failure, so the next run tries the same week again.
    // The failure itself is saved, which accounts for the one save.
    EXPECT_EQ(profile.sales_report.last_generated_period, "");
    EXPECT_EQ(saves, 1);

    // A failing save is reported, never thrown.
    const DueReportResult r2 = write_due_weekly_report(
        profile, [](AppProfile&) { throw Error("ProfileWriteError", "disk full"); });
    // The file is still in the way, so the report fails again, and this time the callback throws
    // as well. The two errors are kept apart: save_error holds the message from the callback.
    EXPECT_EQ(r2.status, DueReportStatus::Failed);
    EXPECT_EQ(r2.save_error, "disk full");
}

}  // namespace
