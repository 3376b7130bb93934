// The Sales Intelligence window driven through its buttons and the Interaction seam.

#include "core/io/clock.h"
#include "core/profile/store.h"
#include "core/sales/sales_actions.h"
#include "gui/kit/interaction.h"
#include "gui/sales/sales_charts.h"
#include "gui/sales/sales_dialog.h"
#include "support/temp_dir.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::TempDir;

// GoogleTest finds PrintTo by argument-dependent lookup, so it must be in the namespace of
// QString, which these macros open when Qt is built with one. It makes a failed comparison print
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Also remembers the pre-filled value of every text prompt.
class Script : public ScriptedInteraction {
public:
    QStringList initials;
    std::optional<QString> ask_text(QWidget* w, const QString& title, const QString& prompt,
                                    const QString& initial) override {
        // Records first, then leaves the answer to the base class, which still logs the prompt in
        // asked and takes the next queued text.
        initials << initial;
        return ScriptedInteraction::ask_text(w, title, prompt, initial);
    }
    // Answers the prompts in order; nullopt cancels.
    void answer(const std::vector<std::optional<QString>>& answers) {
        // Appends, so answers left over from an earlier step would be used before these. Queue as
        // many as the step will ask for.
        for (const auto& a : answers) text_answers.push_back(a);
    }
    const AskedRecord& last() const { return asked.back(); }
};

// Shared ground for the window tests: a default profile already on disk, a clock stopped at a
// fixed moment, and scripted answers instead of real dialogs. The window works on the same profile
// object as the test, so a test can change profile in memory, click a button and then compare with
// what saved() reads back from disk. The order of the members matters, because each guard refers
// to the object declared before it and store takes its path from dir.
class SalesWindow : public ::testing::Test {
protected:
    SalesWindow() : store(dir.file("data")) {}

    // Writes the starting profile, so saved() has something to load even when the window writes
    // nothing.
    void SetUp() override { store.save(profile); }
    void TearDown() override {
        // The windows work on profile and store, so they are deleted while those still exist.
        // findChildren returns a separate list, so deleting a window does not disturb the loop.
        for (auto* w : dashboard.findChildren<SalesDialog*>()) delete w;
    }

    SalesDialog* open() { return open_sales_dialog(&dashboard, profile, store); }
    // Reads from disk each time, so a check through it fails if a change was made only in memory.
    AppProfile saved() const { return store.load(); }
    void click(SalesDialog* w, const char* text) {
        QPushButton* b = w->button(QString::fromLatin1(text));
        // In a helper, ASSERT returns from the helper only: the calling test goes on after a
        // missing button. The click runs its handler at once, so answers must be queued before the
        // call.
        ASSERT_NE(b, nullptr) << text;
        b->click();
    }
    QString csv(const QByteArray& text) { return dir.write("sales.csv", text); }

    // Wednesday 2024-03-06: the current Monday-Sunday period is 2024-03-04 to 2024-03-10.
    FixedClock fixed{QDateTime(QDate(2024, 3, 6), QTime(15, 0), QTimeZone::utc())};
    // Replaces the time source until the fixture is destroyed, so the current period and the time
    // of a recorded sale do not depend on the day of the run.
    ScopedClock clock_guard{fixed};
    Script script;
    ScopedInteraction interaction_guard{script};
    TempDir dir;
    ProfileStore store;
    AppProfile profile;
    QWidget dashboard;
};

TEST_F(SalesWindow, OpensNonModalOverTheDashboardAndRenders) {
    const QString status = open_sales_intelligence(&dashboard, profile, store);
    EXPECT_EQ(status, "Sales Intelligence opened.");
    open();  // twice: two windows
    const auto windows = dashboard.findChildren<SalesDialog*>();
    ASSERT_EQ(windows.size(), 2);
    SalesDialog* w = windows[0];
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->parentWidget(), &dashboard);
    EXPECT_EQ(w->windowTitle(), "Sales Intelligence");
    EXPECT_EQ(w->minimumSize(), QSize(760, 560));
    EXPECT_EQ(w->header_text(),
              "Uses POS sales when available. Reports show what sells most and fastest. Current reporting period: "
              "Monday through Sunday.");
    EXPECT_EQ(w->summary_shown(), summary_text(current_period_summary(profile)));
    EXPECT_TRUE(w->summary_shown().startsWith("Sales week: March 04, 2024 through March 10, 2024"));
    EXPECT_EQ(w->status_text(), "Weekly report files are off. Sales history remains inside Kestrova.");
    for (const char* b : {"Import POS Sales File", "Record Sale", "Correct Category", "Weekly Report",
                          "Report File Settings", "Choose Report Week"})
        EXPECT_NE(w->button(QString::fromLatin1(b)), nullptr) << b;
}

TEST_F(SalesWindow, ImportsUnderTheSourceNameAndSaves) {
    SalesDialog* w = open();
    click(w, "Import POS Sales File");  // cancelled: nothing happens
    // The empty answer queue acts as a cancelled file choice, so the request itself is the only
    // thing recorded.
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].title, "Choose a sales export from the POS");
    EXPECT_EQ(script.asked[0].text, "CSV sales files (*.csv);;All files (*.*)");
    EXPECT_TRUE(saved().outcomes.empty());

    QByteArray text = "Item Name,Qty,Total,Date\nBlue Lamp,2,$30.00,3/4/2024\n";
    for (int i = 0; i < 12; ++i) text += ",,,\n";
    script.file_answers.push_back(csv(text));
    click(w, "Import POS Sales File");
    const AskedRecord box = script.last();
    EXPECT_EQ(box.kind, "info");
    EXPECT_EQ(box.title, "Sales import complete");
    // Headings are row 1 and the lamp is row 2, so the first incomplete row is row 3.
    EXPECT_TRUE(box.text.startsWith(
        "Imported 1 sale row(s). Ignored 0 duplicate row(s). Skipped 12 incomplete row(s).\n\nRow 3 was skipped"));
    // The blank line after the counts takes two breaks, and eight warnings need seven between
    // them. The other four skipped rows appear only in the count of 12.
    EXPECT_EQ(box.text.count('\n'), 2 + 7);  // the first 8 warnings, one per line

    const AppProfile on_disk = saved();
    ASSERT_EQ(on_disk.sales.size(), 1u);
    EXPECT_EQ(on_disk.sales[0].source_name, "POS sales file");
    EXPECT_EQ(on_disk.outcomes.back().evidence, "Imported 1; duplicate 0; skipped 12.");
    EXPECT_NE(w->summary_shown().indexOf("- Blue Lamp (Uncategorized): 2 unit(s), $30.00"), -1);

    // With an enabled POS the same file is recorded under its name, as new sales.
    DestinationProfile pos;
    pos.name = "Front Counter";
    pos.destination_type = "pos";
    pos.enabled = true;
    // Added while the window is open: the import reads the shared profile when it runs and so
    // finds the new destination.
    profile.destinations.push_back(pos);
    script.file_answers.push_back(csv(text));
    click(w, "Import POS Sales File");
    ASSERT_EQ(saved().sales.size(), 2u);
    EXPECT_EQ(saved().sales[1].source_name, "Front Counter");
    // The same row under another source name gets another hash, so it counts as a new sale and not
    // as a duplicate.
    EXPECT_NE(saved().sales[1].source_record_hash, saved().sales[0].source_record_hash);
    EXPECT_EQ(saved().outcomes.back().context_key, "Front Counter");
}

TEST_F(SalesWindow, ImportFailureIsShownRecordedAndSaved) {
    SalesDialog* w = open();
    script.file_answers.push_back(csv(""));
    click(w, "Import POS Sales File");
    EXPECT_EQ(script.last().kind, "error");
    EXPECT_EQ(script.last().title, "Sales import failed");
    EXPECT_EQ(script.last().text,
              "Kestrova could not read that POS sales file.\n\nThe selected sales file has no column headings.");
    // The failed attempt is itself saved, so the profile on disk gains an outcome although no sale
    // came in.
    const OutcomeRecord o = saved().outcomes.back();
    EXPECT_EQ(o.operation, "import_sales");
    EXPECT_EQ(o.status, "failure");
    EXPECT_EQ(o.error_class, "ValueError");
    EXPECT_TRUE(w->isVisible());
}

TEST_F(SalesWindow, RecordSaleChecksTheAnswers) {
    SalesDialog* w = open();
    // The quantity must be a whole number: 2.5 is refused, while 0 is raised to 1. The amount may
    // carry a dollar sign and blanks and is rounded to cents with ties going to the even digit, so
    // "$ 12.345" becomes 12.34. The listing date is read month first: 3/1/2024 passes and
    // 2024-03-01 is refused. units and gross are compared only when recorded is true.
    struct Case {
        std::vector<std::optional<QString>> answers;
        bool recorded;
        qint64 units;
        const char* gross;
    };
    // name, category, quantity, amount, first listed
    const Case cases[] = {
        {{"Lamp", "", "2.5", "1", ""}, false, 0, ""},
        {{"Lamp", "", "2", "abc", ""}, false, 0, ""},
        {{"Lamp", "", "2", "1", "2024-03-01"}, false, 0, ""},
        {{"Lamp", "", "0", "$19.99", ""}, true, 1, "19.99"},
        {{"Lamp", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, true, 1, "0.00"},  // cancelled: defaults
        {{"Lamp", "Lighting", " 3 ", "$ 12.345", "3/1/2024"}, true, 3, "12.34"},
    };
    std::size_t expected_sales = 0;
    for (const auto& c : cases) {
        script.asked.clear();
        script.initials.clear();
        script.answer(c.answers);
        click(w, "Record Sale");
        // All five prompts appear even when the quantity was already bad: the answers are checked
        // together at the end.
        ASSERT_EQ(script.of_kind("text").size(), 5u);
        EXPECT_EQ(script.initials, (QStringList{"", "", "1", "0.00", ""}));
        for (const auto& a : script.of_kind("text")) EXPECT_EQ(a.title, "Record sale");
        EXPECT_EQ(script.of_kind("text")[4].text,
                  "First listed date for selling-speed tracking (optional, MM/DD/YYYY):");
        if (!c.recorded) {
            EXPECT_EQ(script.last().kind, "warning");
            EXPECT_EQ(script.last().title, "Check the entry");
            EXPECT_EQ(script.last().text, "Quantity, amount, or first-listed date was not valid.");
            EXPECT_EQ(saved().sales.size(), expected_sales);
            continue;
        }
        ++expected_sales;
        const AppProfile on_disk = saved();
        ASSERT_EQ(on_disk.sales.size(), expected_sales);
        EXPECT_EQ(on_disk.sales.back().quantity, c.units);
        EXPECT_EQ(on_disk.sales.back().gross_sales, c.gross);
        EXPECT_EQ(on_disk.sales.back().sold_at, "2024-03-06T15:00:00+00:00");
        EXPECT_EQ(on_disk.outcomes.back().evidence, QStringLiteral("Recorded %1 unit(s) of Lamp.").arg(c.units));
    }
    // These read the last case, the only one with both a category and a listing date that was
    // accepted.
    EXPECT_EQ(saved().sales.back().category, "Lighting");
    EXPECT_EQ(saved().sales.back().category_source, "pos");
    EXPECT_EQ(saved().sales.back().first_listed_at, "2024-03-01T00:00:00+00:00");

    // Cancelling or leaving the name empty stops at once.
    for (auto first : {std::optional<QString>(), std::optional<QString>(QString())}) {
        script.asked.clear();
        script.answer({first});
        click(w, "Record Sale");
        // The remaining four prompts are skipped, unlike a cancel at a later prompt, which falls
        // back to the defaults.
        EXPECT_EQ(script.asked.size(), 1u);
    }
    EXPECT_EQ(saved().sales.size(), expected_sales);
}

TEST_F(SalesWindow, CorrectCategoryLearnsFromTheOwner) {
    SalesDialog* w = open();
    click(w, "Correct Category");
    EXPECT_EQ(script.last().kind, "info");
    EXPECT_EQ(script.last().title, "No sales yet");
    EXPECT_EQ(script.last().text, "Import or record at least one sale first.");

    // There are no quantity or amount columns; a row then counts as one unit, as the summary shows
    // later. Only Rug has an SKU, which decides the key recorded for it further down.
    script.file_answers.push_back(csv("Item,Date,SKU\nBlue Lamp,2024-03-04,\nFloor Lamp,2024-03-05,\nRug,2024-03-05,RG-1\n"));
    click(w, "Import POS Sales File");

    script.answer({"sofa"});
    click(w, "Correct Category");
    EXPECT_EQ(script.last().title, "Product not found");
    EXPECT_EQ(script.last().text, "No recorded sale matched that product name or identity.");

    script.initials.clear();
    // Part of a name is enough. Both lamps contain "lamp", and the later one, Floor Lamp, is
    // picked. The category prompt starts with its current value.
    script.answer({"lamp", std::nullopt});  // cancelled at the category
    click(w, "Correct Category");
    EXPECT_EQ(script.last().text, "Category for Floor Lamp:");
    EXPECT_EQ(script.initials.back(), "Uncategorized");
    // Counted after the cancelled try, so the increase of one checked below belongs to the next
    // correction alone.
    const std::size_t outcomes = saved().outcomes.size();

    script.answer({" LAMP ", "Lighting"});
    click(w, "Correct Category");
    const AppProfile on_disk = saved();
    EXPECT_EQ(on_disk.outcomes.size(), outcomes + 1);
    EXPECT_EQ(on_disk.sales[1].category, "Lighting");
    // Blue Lamp also contains the typed text but keeps its category: the correction is for the
    // picked product, not for every hit.
    EXPECT_EQ(on_disk.sales[0].category, "Uncategorized");
    EXPECT_EQ(on_disk.outcomes.back().evidence, "Category changed from Uncategorized to Lighting.");
    EXPECT_EQ(on_disk.outcomes.back().context_key, "floor lamp");
    EXPECT_EQ(on_disk.sales_category_preferences.size(), 1u);
    EXPECT_NE(w->summary_shown().indexOf("- Lighting: 1 unit(s)"), -1);

    // Matched by SKU in another letter case. The outcome keeps the SKU as imported, whereas Floor
    // Lamp, which has none, is recorded by its lower-case name.
    script.answer({"rg-1", "Floor"});
    click(w, "Correct Category");
    EXPECT_EQ(saved().sales[2].category, "Floor");
    EXPECT_EQ(saved().outcomes.back().context_key, "RG-1");
}

TEST_F(SalesWindow, WeeklyReportFollowsTheFileSettings) {
    profile.sales.push_back([] {
        SaleEvent e;
        e.product_name = "Lamp";
        e.sold_at = "2024-03-05T10:00:00+00:00";
        e.gross_sales = "5.00";
        return e;
    }());
    SalesDialog* w = open();

    // File saving off: the summary in a box, nothing written.
    click(w, "Weekly Report");
    EXPECT_EQ(script.last().title, "Weekly report");
    EXPECT_EQ(script.last().text, summary_text(current_period_summary(profile)) +
                                      "\n\nNo report files were created because file saving is turned off.");

    // On but no folder: the settings question comes first; No turns saving off.
    profile.sales_report.file_output_enabled = true;
    // Cleared so that the count below proves a single question: after No, neither a folder choice
    // nor a report follows.
    script.asked.clear();
    script.yes_no_answers.push_back(false);
    click(w, "Weekly Report");
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].title, "Save weekly report files?");
    EXPECT_EQ(script.asked[0].text,
              "Choose Yes to save HTML and CSV weekly reports in a folder you select.\n\nChoose No to keep sales "
              "insights only inside Kestrova.");
    EXPECT_FALSE(saved().sales_report.file_output_enabled);

    // Yes, a folder, then the report; Yes opens the HTML file.
    const QString folder = dir.file("reports");
    script.asked.clear();
    // The first Yes turns file saving on, the second opens the finished report. Assigning replaces
    // whatever was left in the queue.
    script.yes_no_answers = {true, true};
    script.folder_answers.push_back(folder);
    // The No above switched this off, so it is set again to bring the settings question back.
    profile.sales_report.file_output_enabled = true;
    click(w, "Weekly Report");
    const QString html = QDir(folder).filePath("Weekly_Sales_Report_2024-03-04_to_2024-03-10.html");
    const QString csv_path = QDir(folder).filePath("Weekly_Sales_Report_2024-03-04_to_2024-03-10.csv");
    EXPECT_EQ(script.of_kind("folder").at(0).title, "Choose where weekly sales reports should be saved");
    const auto questions = script.of_kind("yes_no");
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].title, "Weekly report created");
    EXPECT_EQ(questions[1].text, "Saved:\n" + html + "\n" + csv_path + "\n\nOpen the report now?");
    EXPECT_EQ(script.opened_in_browser, QStringList{html});
    EXPECT_TRUE(QFile::exists(html));
    EXPECT_TRUE(QFile::exists(csv_path));
    const AppProfile on_disk = saved();
    EXPECT_EQ(on_disk.sales_report.reports_directory, folder);
    EXPECT_EQ(on_disk.sales_report.last_generated_period, "2024-03-04:2024-03-10");
    EXPECT_EQ(on_disk.outcomes.back().status, "success");
    EXPECT_EQ(w->status_text(), "Weekly report files: " + folder);

    // A folder that cannot be created: the error box, a saved failure outcome.
    dir.write("blocked", "x");
    // blocked is a plain file, so no folder can be made under that name. File saving is on and a
    // folder is set, so the settings question does not come up and no answers are queued.
    profile.sales_report.reports_directory = dir.file("blocked");
    click(w, "Weekly Report");
    EXPECT_EQ(script.last().kind, "error");
    EXPECT_EQ(script.last().title, "Report could not be saved");
    EXPECT_EQ(saved().outcomes.back().status, "failure");
    EXPECT_EQ(saved().outcomes.back().error_class, "FileExistsError");
}

TEST_F(SalesWindow, ReportFileSettingsCancelledFolderChangesNothing) {
    profile.sales_report.file_output_enabled = true;
    profile.sales_report.reports_directory = "/kept";
    // Saved here so that the disk holds the values to be kept; otherwise saved() could return the
    // defaults written by SetUp.
    store.save(profile);
    SalesDialog* w = open();
    script.yes_no_answers.push_back(true);
    click(w, "Report File Settings");  // no folder chosen
    EXPECT_EQ(saved().sales_report.reports_directory, "/kept");
    EXPECT_TRUE(saved().sales_report.file_output_enabled);
}

TEST_F(SalesWindow, ChooseReportWeekStoresDaysAndClearsThePeriod) {
    // A report week need not have seven days: Friday through Wednesday leaves out Thursday, as the
    // period from 2024-02-23 to 2024-02-28 shows.
    profile.sales_report.week_start = "friday";
    profile.sales_report.week_end = "wednesday";
    profile.sales_report.last_generated_period = "2024-02-23:2024-02-28";
    SalesDialog* w = open();

    bool preset_ok = false;
    script.dialog_handlers.push_back([&](QDialog& d) {
        auto& week = dynamic_cast<ReportWeekDialog&>(d);
        // The menus show capitalised names while the profile stores lower-case ones, so friday
        // must be preselected as Friday.
        preset_ok = week.start_menu()->currentText() == "Friday" && week.end_menu()->currentText() == "Wednesday" &&
                    week.size() == QSize(390, 235) && week.start_menu()->count() == 7;
        // Changed before Cancel, so the checks after the click prove that the choices stay in the
        // dialog until it is saved.
        week.start_menu()->setCurrentText("Sunday");
        week.end_menu()->setCurrentText("Saturday");
        week.cancel_button()->click();
        return week.result();
    });
    click(w, "Choose Report Week");
    EXPECT_TRUE(preset_ok);
    EXPECT_EQ(script.last().title, "Choose Report Week");
    EXPECT_EQ(profile.sales_report.week_start, "friday");
    EXPECT_EQ(profile.sales_report.last_generated_period, "2024-02-23:2024-02-28");

    script.dialog_handlers.push_back([](QDialog& d) {
        auto& week = dynamic_cast<ReportWeekDialog&>(d);
        week.start_menu()->setCurrentText("Sunday");
        week.end_menu()->setCurrentText("Saturday");
        week.save_button()->click();
        return week.result();
    });
    click(w, "Choose Report Week");
    const AppProfile on_disk = saved();
    EXPECT_EQ(on_disk.sales_report.week_start, "sunday");
    EXPECT_EQ(on_disk.sales_report.week_end, "saturday");
    // Saving a week empties the last generated period, which the cancelled attempt left alone.
    EXPECT_EQ(on_disk.sales_report.last_generated_period, "");
    EXPECT_TRUE(w->header_text().endsWith("Current reporting period: Sunday through Saturday."));
    EXPECT_TRUE(w->summary_shown().startsWith(
        "Sales week: March 03, 2024 through March 09, 2024 (Sunday through Saturday)"));
}

// Leaving listed empty gives a sale without timing, which the days-to-sell chart passes over. The
// times are ISO texts with an offset, the form in which the profile stores them.
SaleEvent sale_of(const char* name, const char* category, qint64 quantity, const char* gross, const char* sold_at,
                  const char* listed = "") {
    SaleEvent e;
    e.product_name = QString::fromUtf8(name);
    e.category = QString::fromUtf8(category);
    e.quantity = quantity;
    e.gross_sales = QString::fromUtf8(gross);
    e.sold_at = QString::fromUtf8(sold_at);
    e.first_listed_at = QString::fromUtf8(listed);
    return e;
}

// Gives the expected numbers the type the chart accessors are compared with. The parentheses of
// the call also keep the commas of the list from splitting the arguments of EXPECT_EQ, as bare
// braces would.
QList<qreal> reals(std::initializer_list<qreal> values) { return QList<qreal>(values); }

TEST_F(SalesWindow, ChartsRedrawAfterRecordSaleReportWeekAndProfileImport) {
    // Listed on March 1 and sold on March 4 at the same hour, so it took three days to sell. The
    // second sale has no listing date and does not enter that average.
    profile.sales.push_back(sale_of("Lamp", "Lighting", 2, "10.00", "2024-03-04T09:00:00+00:00",
                                    "2024-03-01T09:00:00+00:00"));
    profile.sales.push_back(sale_of("Lamp", "Lighting", 1, "5.00", "2024-03-03T09:00:00+00:00"));  // the week before
    SalesDialog* w = open();
    ASSERT_NE(w->charts(), nullptr);
    EXPECT_EQ(w->charts()->titles(), (QStringList{"Units sold per day", "Last 8 report weeks, from Jan 15",
                                                  "Gross sales by category", "Average days to sell by category"}));
    EXPECT_EQ(w->charts()->day_labels(), (QStringList{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    EXPECT_EQ(w->charts()->day_units(), reals({2, 0, 0, 0, 0, 0, 0}));
    ASSERT_NE(w->charts()->gross_bars(), nullptr);
    EXPECT_EQ(w->charts()->gross_bars()->names(), QStringList{"Lighting"});
    EXPECT_EQ(w->charts()->gross_bars()->value_texts(), QStringList{"$10.00"});
    ASSERT_NE(w->charts()->speed_bars(), nullptr);
    EXPECT_EQ(w->charts()->speed_bars()->values(), reals({3}));
    // Each label is the first day of a week, from January 15 to March 4. The month is written only
    // where it changes; the chart title names the first one.
    EXPECT_EQ(w->charts()->trend_labels(), (QStringList{"15", "22", "29", "2/5", "12", "19", "26", "3/4"}));
    EXPECT_EQ(w->charts()->trend_units(), reals({0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(w->charts()->trend_gross(), reals({0, 0, 0, 0, 0, 0, 5, 10}));

    // Record Sale on Wednesday: a new category with more units goes first, without timing.
    script.answer({"Rug", "Home", "3", "$7.50", ""});
    click(w, "Record Sale");
    EXPECT_EQ(w->charts()->day_units(), reals({2, 0, 3, 0, 0, 0, 0}));
    // Ordered by units, not by money: Home has 3 units for $7.50, Lighting 2 for $10.00.
    EXPECT_EQ(w->charts()->gross_bars()->names(), (QStringList{"Home", "Lighting"}));
    EXPECT_EQ(w->charts()->gross_bars()->value_texts(), (QStringList{"$7.50", "$10.00"}));
    EXPECT_EQ(w->charts()->speed_bars()->names(), QStringList{"Lighting"});
    EXPECT_EQ(w->charts()->trend_units().back(), 5);
    EXPECT_DOUBLE_EQ(w->charts()->trend_gross().back(), 17.5);

    // A rejected entry changes nothing.
    script.answer({"Rug", "", "2.5", "", ""});
    click(w, "Record Sale");
    EXPECT_EQ(w->charts()->day_units(), reals({2, 0, 3, 0, 0, 0, 0}));

    // Choose Report Week: Sunday through Saturday puts Sunday's sale in and the bars in that order.
    script.dialog_handlers.push_back([](QDialog& d) {
        auto& week = dynamic_cast<ReportWeekDialog&>(d);
        week.start_menu()->setCurrentText("Sunday");
        week.end_menu()->setCurrentText("Saturday");
        week.save_button()->click();
        return week.result();
    });
    click(w, "Choose Report Week");
    EXPECT_EQ(w->charts()->day_labels(), (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    // March 3 now opens the week, so its unit joins the 2 from Monday and the 3 from Wednesday.
    // That makes 6 in the last trend week and leaves none in the week before.
    EXPECT_EQ(w->charts()->day_units(), reals({1, 2, 0, 3, 0, 0, 0}));
    EXPECT_EQ(w->charts()->trend_labels().back(), "3/3");
    EXPECT_EQ(w->charts()->trend_units(), reals({0, 0, 0, 0, 0, 0, 0, 6}));
    EXPECT_EQ(w->charts()->gross_bars()->value_texts(), (QStringList{"$15.00", "$7.50"}));  // Lighting 3, Home 3

    // Correct Category moves the units to the learned category.
    script.answer({"rug", "Lighting"});
    click(w, "Correct Category");
    EXPECT_EQ(w->charts()->gross_bars()->names(), QStringList{"Lighting"});
    // 15.00 + 7.50 = 22.50, and Home is gone because Rug was its only product.
    EXPECT_EQ(w->charts()->gross_bars()->value_texts(), QStringList{"$22.50"});

    // A profile import: the charts show the new profile's empty week, with the notes.
    AppProfile imported;
    // Reaches the open windows through the dashboard and switches them to the other profile, so w
    // redraws without being reopened.
    profile_replaced(&dashboard, imported);
    EXPECT_EQ(w->charts()->day_units(), reals({0, 0, 0, 0, 0, 0, 0}));
    // Without sales there are no bar widgets: both accessors return null, so they must be checked
    // before use.
    EXPECT_EQ(w->charts()->gross_bars(), nullptr);
    EXPECT_EQ(w->charts()->speed_bars(), nullptr);
    EXPECT_EQ(w->charts()->speed_note(), "Timing requires a first-listed date and a sold date.");
    EXPECT_EQ(w->charts()->trend_units(), reals({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(w->summary_shown(), summary_text(current_period_summary(imported)));
}

TEST_F(SalesWindow, ImportedFileDrawsEveryCategoryWithItsExactAmount) {
    // Ten categories, names with markup, an emoji, right-to-left text and a refund.
    QByteArray text = "Item,Category,Qty,Total,Date\n";
    const char* categories[] = {"<b>Bold</b>", "Toys \xF0\x9F\xA7\xB8", "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA",
                                "Home", "Tools", "Garden", "Pets", "Books", "Music", "Returns"};
    // Counts down from 12 to 3, so the categories rank in the order listed. Music with 4 units and
    // Returns with 3 plus the refund's 1 fall outside the eight bars.
    int units = 12;
    for (const char* c : categories) {
        text += QByteArray("Thing,\"") + c + "\"," + QByteArray::number(units) + ",$1234.565,2024-03-05\n";
        --units;
    }
    text += "Refund,Returns,1,-$9999.00,2024-03-05\n";
    script.file_answers.push_back(csv(text));
    SalesDialog* w = open();
    click(w, "Import POS Sales File");
    const CategoryBars* gross = w->charts()->gross_bars();
    ASSERT_NE(gross, nullptr);
    EXPECT_EQ(gross->title(), "Gross sales by category (top 8 of 10)");
    ASSERT_EQ(gross->names().size(), SalesCharts::MAX_CATEGORY_BARS);
    EXPECT_EQ(gross->names()[0], "<b>Bold</b>");
    EXPECT_EQ(gross->names()[1], QString::fromUtf8("Toys \xF0\x9F\xA7\xB8"));
    EXPECT_EQ(gross->value_texts()[0], "$1234.56");  // exact, half to even
    EXPECT_EQ(w->charts()->speed_note(), "Timing requires a first-listed date and a sold date.");
    // The text still lists them all.
    EXPECT_NE(w->summary_shown().indexOf("- Returns: 4 unit(s), $-8764.44"), -1);

    // Painting every chart at the minimum window size and in a narrow cell must not fail.
    w->resize(760, 560);
    // grab() renders the window and its children into a pixmap, so the paint code of the charts
    // runs during this call.
    EXPECT_FALSE(w->grab().isNull());
}

TEST_F(SalesWindow, TabSkipsTheChartsThemselves) {
    // Keyboard users reach the buttons, the chart area (to scroll it) and the text; the
    // charts inside have nothing to operate.
    profile.sales.push_back(sale_of("Lamp", "Lighting", 1, "1.00", "2024-03-05T09:00:00+00:00"));
    SalesDialog* w = open();
    int chart_stops = 0;
    // Looks at the widgets below the chart area, not at the area itself. Strong and wheel focus
    // include the tab bit, so they would be counted too.
    for (QWidget* child : w->charts()->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus) ++chart_stops;
    EXPECT_EQ(chart_stops, 0);
}

TEST_F(SalesWindow, AfterAProfileImportTheWindowSavesTheNewProfile) {
    SalesDialog* w = open();
    // The dashboard imports a profile into a new object and adopts it.
    AppProfile imported;
    imported.business.business_name = "Imported Shop";
    store.save(imported);
    // The old object gets a name of its own, so a save that still used it would show up on disk as
    // Replaced Shop.
    profile.business.business_name = "Replaced Shop";
    profile_replaced(&dashboard, imported);
    // Compares addresses: the window must work on the adopted object itself, not on a copy.
    EXPECT_EQ(&w->profile(), &imported);

    script.answer({"Lamp", "", "1", "2", ""});
    click(w, "Record Sale");
    const AppProfile on_disk = saved();
    EXPECT_EQ(on_disk.business.business_name, "Imported Shop");
    EXPECT_EQ(on_disk.sales.size(), 1u);
    EXPECT_TRUE(profile.sales.empty());

    // Adopted in place (the same object now holds the imported data): the window shows it.
    AppProfile other;
    other.sales_report.week_start = "tuesday";
    other.sales_report.week_end = "monday";
    // Assigning keeps the address, so comparing pointers could not reveal the change;
    // profile_replaced must refresh the window even for the same object.
    imported = other;
    profile_replaced(&dashboard, imported);
    EXPECT_TRUE(w->header_text().endsWith("Tuesday through Monday."));
}

}  // namespace
