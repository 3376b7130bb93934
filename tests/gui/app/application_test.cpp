/*
 * Runs the whole application object on a profile in a temporary directory and checks what reaches
 * the window, the disk and the scripted dialogs. Construction already reads or creates the profile
 * and may ask about an unreadable one, so a test prepares the directory and queues its answers
 * before calling start. show_first_screen then picks the wizard or the dashboard from the stored
 * setup.completed. Where saving matters, the result is loaded again through the store rather than
 * taken from memory. Replaced screens are deleted later, so tests about lifetime flush those
 * deletions themselves.
 */
#include "core/io/clock.h"
#include "core/profile/store.h"
#include "gui/app/application.h"
#include "gui/dashboard/dashboard.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"
#include "gui/setup/setup_wizard.h"
#include "support/broken_saves.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::TempDir;

namespace {

// The default for start: no update check gets scheduled, so a test that runs the event loop cannot
// set one off. The update test passes its own options instead.
AppOptions quiet() {
    AppOptions o;
    o.schedule_update = false;
    return o;
}

// deleteLater only posts an event, and the tests do not return to an event loop that would handle
// it. A null receiver delivers the pending deletions for every object of this thread, after which
// a QPointer to a deleted screen reads as null.
void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class AppTest : public ::testing::Test {
protected:
    AppTest() : guard(scripted) {}
    // Each call opens a new store on the same directory, so a second call acts as a restart of the
    // program.
    std::unique_ptr<KestrovaPublicApp> start(AppOptions options = quiet()) {
        return std::make_unique<KestrovaPublicApp>(ProfileStore(dir.path()), std::move(options));
    }
    QString profile_path() const { return dir.file(QStringLiteral("profile.json")); }
    // Saving a copy leaves the caller's profile unchanged, whatever save does to its argument.
    // Call this before start, because a running application keeps the profile it has already read.
    void write_profile(const AppProfile& p) {
        AppProfile copy = p;
        ProfileStore(dir.path()).save(copy);
    }

    // Members are destroyed in reverse order: the guard goes before the interaction it refers to,
    // and the directory goes last. An application held in a test body is gone before all three.
    TempDir dir;
    ScriptedInteraction scripted;
    ScopedInteraction guard;
};

TEST_F(AppTest, FirstStartWritesTheProfileAndOpensTheWizard) {
    auto app = start();
    ASSERT_TRUE(app->started());
    EXPECT_TRUE(QFileInfo::exists(profile_path()));
    EXPECT_FALSE(app->store().load().business.updated_at.isEmpty());
    MainWindow* root = app->root();
    EXPECT_EQ(root->windowTitle(), QStringLiteral("Kestrova, V1.1.4"));
    // This is the bare window, before a screen is chosen. Showing the wizard enlarges it to
    // 760x620 but leaves the 480x480 minimum alone.
    EXPECT_EQ(root->size(), QSize(520, 560));
    EXPECT_EQ(root->minimumSize(), QSize(480, 480));
    EXPECT_EQ(root->palette().color(QPalette::Window).name(), QString::fromLatin1(BG));
    EXPECT_EQ(app->active(), nullptr);
    EXPECT_FALSE(app->update_in_progress());

    app->show_first_screen();
    EXPECT_NE(dynamic_cast<SetupWizard*>(app->active()), nullptr);
    EXPECT_EQ(root->centralWidget(), app->active());
    EXPECT_EQ(root->size(), QSize(760, 620));
    EXPECT_EQ(root->minimumSize(), QSize(480, 480));
}

TEST_F(AppTest, ClosingTheWizardMidWayAsksFirst) {
    auto app = start();
    app->show_first_screen();
    app->root()->show();
    auto* wizard = dynamic_cast<SetupWizard*>(app->active());
    ASSERT_NE(wizard, nullptr);
    // On the first page nothing has been answered yet: the window just closes.
    EXPECT_TRUE(app->root()->close());
    EXPECT_TRUE(scripted.of_kind(QStringLiteral("yes_no")).empty());

    app->root()->show();
    wizard->next();
    ASSERT_GT(wizard->step_index(), 0);
    // The answer must be queued before close, which asks while it runs. Answering no has to leave
    // the same wizard object on screen, not a rebuilt one that lost its answers.
    scripted.yes_no_answers = {false};
    EXPECT_FALSE(app->root()->close());
    ASSERT_EQ(scripted.of_kind(QStringLiteral("yes_no")).size(), 1u);
    EXPECT_EQ(scripted.asked.back().title, QStringLiteral("Leave setup?"));
    EXPECT_TRUE(scripted.asked.back().text.startsWith(QStringLiteral("The answers on these pages are not saved yet.")));
    EXPECT_TRUE(app->root()->isVisible());
    EXPECT_EQ(app->active(), wizard);

    scripted.yes_no_answers = {true};
    EXPECT_TRUE(app->root()->close());
    EXPECT_FALSE(app->root()->isVisible());
}

// No answer is queued here, and the log must hold no yes/no question after the close.
TEST_F(AppTest, TheDashboardClosesWithoutAQuestion) {
    AppProfile p;
    p.setup.completed = true;
    write_profile(p);
    auto app = start();
    app->show_first_screen();
    app->root()->show();
    EXPECT_TRUE(app->root()->close());
    EXPECT_TRUE(scripted.of_kind(QStringLiteral("yes_no")).empty());
}

TEST_F(AppTest, SalesWindowsOutliveScreenChangesAndCloseWithTheProgram) {
    AppProfile p;
    p.setup.completed = true;
    p.sales_report.enabled = true;
    write_profile(p);
    auto app = start();
    app->show_first_screen();
    auto* dashboard = dynamic_cast<Dashboard*>(app->active());
    ASSERT_NE(dashboard, nullptr);
    dashboard->open_sales_intelligence();
    ASSERT_EQ(dashboard->sales_windows().size(), 1);
    // A QPointer turns null when the widget is destroyed, so the checks below can ask about its
    // lifetime without touching freed memory.
    QPointer<QWidget> sales = dashboard->sales_windows().front();
    dashboard->go_full();
    app->reopen_setup(app->profile());
    // Reopening setup replaced the dashboard. Its deletion has to happen here, or a sales window
    // owned by the dashboard would still look alive and the test would prove nothing.
    flush_deletes();
    ASSERT_FALSE(sales.isNull());
    EXPECT_TRUE(sales->isVisible());
    app.reset();
    EXPECT_TRUE(sales.isNull());
}

// The stored flag alone decides the first screen. The dashboard also brings its own size, a larger
// minimum and a mode suffix in the title.
TEST_F(AppTest, CompletedSetupStartsOnTheDashboard) {
    AppProfile p;
    p.setup.completed = true;
    write_profile(p);
    auto app = start();
    app->show_first_screen();
    EXPECT_NE(dynamic_cast<Dashboard*>(app->active()), nullptr);
    EXPECT_EQ(app->root()->size(), QSize(1040, 720));
    EXPECT_EQ(app->root()->minimumSize(), QSize(900, 620));
    EXPECT_EQ(app->root()->windowTitle(), QStringLiteral("Kestrova, V1.1.4 - Simplified Mode"));
}

TEST_F(AppTest, FinishingTheWizardSavesAndShowsTheDashboard) {
    auto app = start();
    app->show_first_screen();
    auto* wizard = dynamic_cast<SetupWizard*>(app->active());
    ASSERT_NE(wizard, nullptr);
    // finish replaces the wizard, so the raw pointer must not be used once the deletions are
    // flushed. This one can still be tested then.
    QPointer<QWidget> old = wizard;
    wizard->finish();
    EXPECT_NE(dynamic_cast<Dashboard*>(app->active()), nullptr);
    EXPECT_TRUE(app->store().load().setup.completed);
    EXPECT_EQ(app->root()->size(), QSize(1040, 720));
    flush_deletes();
    EXPECT_TRUE(old.isNull());  // the old screen is gone
}

TEST_F(AppTest, ReopeningSetupSavesIncompleteFirstAndSurvivesARestart) {
    AppProfile p;
    p.setup.completed = true;
    // The stored step is where the reopened wizard must resume, instead of on its first page.
    p.setup.current_step = QStringLiteral("pos");
    write_profile(p);
    auto app = start();
    app->show_first_screen();
    auto* dashboard = dynamic_cast<Dashboard*>(app->active());
    ASSERT_NE(dashboard, nullptr);
    scripted.yes_no_answers = {true};
    dashboard->reset_setup();
    auto* wizard = dynamic_cast<SetupWizard*>(app->active());
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->current_step(), QStringLiteral("pos"));
    // Read from disk while the wizard is still open: the incomplete state must be saved on
    // reopening, not on finishing, or quitting midway would lead back to the dashboard.
    EXPECT_FALSE(app->store().load().setup.completed);
    // 760x620 is asked for; the dashboard's minimum stays, so the width cannot drop below it.
    EXPECT_EQ(app->root()->minimumSize(), QSize(900, 620));
    EXPECT_EQ(app->root()->size(), QSize(900, 620));
    flush_deletes();
    // The first application is destroyed before the second starts, so only the file can carry the
    // state across.
    app.reset();

    auto again = start();
    again->show_first_screen();
    EXPECT_NE(dynamic_cast<SetupWizard*>(again->active()), nullptr);
}

TEST_F(AppTest, AnImportedProfileIsTheApplicationsProfile) {
    AppProfile p;
    p.setup.completed = true;
    p.business.business_name = QStringLiteral("Before");
    write_profile(p);
    AppProfile other;
    other.setup.completed = true;
    other.business.business_name = QStringLiteral("Imported");
    const QString file = dir.file(QStringLiteral("other.json"));
    export_profile(other, file);

    auto app = start();
    app->show_first_screen();
    auto* dashboard = dynamic_cast<Dashboard*>(app->active());
    ASSERT_NE(dashboard, nullptr);
    scripted.yes_no_answers = {true, true};
    scripted.file_answers = {file};
    dashboard->import_profile();
    // Asks the application, not the dashboard, so an import that changed only a copy held by the
    // screen would fail here.
    EXPECT_EQ(app->profile().business.business_name, QStringLiteral("Imported"));
    // A later save made by the application writes the imported profile.
    app->reopen_setup(app->profile());
    const AppProfile stored = app->store().load();
    EXPECT_EQ(stored.business.business_name, QStringLiteral("Imported"));
    EXPECT_FALSE(stored.setup.completed);
}

// Answers the unreadable-profile question by pressing the button with `text` (none: closed).
void answer_unreadable(ScriptedInteraction& s, const QString& text, QString* title = nullptr) {
    // The lambda runs later, when the dialog comes up, so it copies the text but writes through
    // the title pointer. The caller's string must live until start returns.
    s.dialog_handlers.push_back([text, title](QDialog& d) {
        auto* box = dynamic_cast<QMessageBox*>(&d);
        // ASSERT macros need a function returning void and this lambda returns int, hence the
        // expectation followed by a manual return.
        EXPECT_NE(box, nullptr);
        if (!box) return 0;
        if (title) *title = box->windowTitle();
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Quit"));
        // The click carries the choice, not the returned 0. An empty text matches no button, so
        // the box ends without a press, as if the owner had closed it.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) b->click();
        return 0;
    });
}

TEST_F(AppTest, UnreadableProfileIsKeptWhenTheOwnerQuits) {
    const QByteArray broken = "{\"schema_version\": 2, \"business\": ";
    dir.write(QStringLiteral("profile.json"), broken);
    // Both ways out run on the same file: the second pass works only if the first left the broken
    // bytes in place.
    for (const QString& answer : {QStringLiteral("Quit"), QString()}) {
        QString title;
        answer_unreadable(scripted, answer, &title);
        auto app = start();
        EXPECT_EQ(title, QStringLiteral("Profile could not be read"));
        EXPECT_FALSE(app->started());
        EXPECT_EQ(app->run(), 1);
        EXPECT_EQ(TempDir::read(profile_path()), broken);
        // Comparing the full file list also rules out a leftover copy or a fresh profile written
        // beside the old one.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("profile.json")});
    }
}

TEST_F(AppTest, UnreadableProfileCanBeMovedAsideToStartAfresh) {
    const QByteArray broken = "not json";
    dir.write(QStringLiteral("profile.json"), broken);
    answer_unreadable(scripted, QStringLiteral("Move Aside and Start New"));
    auto app = start();
    ASSERT_TRUE(app->started());
    const QString aside = app->moved_aside_path();
    // The middle of the name depends on the current time, so only its fixed ends are compared
    // here.
    EXPECT_TRUE(QFileInfo(aside).fileName().startsWith(QStringLiteral("profile.unreadable-")));
    EXPECT_TRUE(aside.endsWith(QStringLiteral(".json")));
    EXPECT_EQ(TempDir::read(aside), broken);
    EXPECT_FALSE(app->store().load().setup.completed);  // a fresh, readable profile
    EXPECT_TRUE(scripted.of_kind(QStringLiteral("error")).empty());
}

TEST(UnreadableProfileName, NeverReusesAName) {
    TempDir dir;
    // A fixed time makes the name exact: 4 March 2026, 05:06:07 becomes 20260304-050607. Once a
    // file of that name exists, the same second yields the suffix -2.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QString first = unreadable_profile_name(dir.path(), when);
    EXPECT_EQ(first, QStringLiteral("profile.unreadable-20260304-050607.json"));
    dir.write(first, "x");
    EXPECT_EQ(unreadable_profile_name(dir.path(), when), QStringLiteral("profile.unreadable-20260304-050607-2.json"));
}

TEST_F(AppTest, AFailedSaveAtStartIsShownAndTheProgramGoesOn) {
    kestrova::test::BrokenSaves broken;  // the profile file cannot be replaced
    // Armed before start, because the save that must fail happens during construction.
    broken.arm();
    auto app = start();
    EXPECT_TRUE(app->started());
    const auto errors = scripted.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Start-up: profile not saved"));
    app->show_first_screen();
    EXPECT_NE(app->active(), nullptr);
}

TEST_F(AppTest, TheUpdateRunStartsOnceTheEventLoopRuns) {
    // Declared before the application so that it outlives it, and atomic so that the count holds
    // even if the check runs on another thread.
    std::atomic<int> checks{0};
    AppOptions options;
    // Replacing the check step keeps the test off the network and counts the calls. Scheduling
    // stays at its default here, unlike in quiet.
    options.update_steps.check = [&checks](HttpClient&) {
        ++checks;
        return UpdateCheckResult{};
    };
    auto app = start(options);
    EXPECT_EQ(checks.load(), 0);
    QTest::qWait(600);
    EXPECT_EQ(checks.load(), 0);  // not before 1200 ms
    // Waits in steps of 50 ms, at most 60 times, so about 3 seconds after the first 600 ms. It
    // goes on until the check has run and the update run has ended.
    for (int i = 0; i < 60 && (checks.load() == 0 || app->update_in_progress()); ++i) QTest::qWait(50);
    EXPECT_EQ(checks.load(), 1);
    EXPECT_FALSE(app->update_in_progress());
}

TEST_F(AppTest, ShowingTheDashboardWritesTheDueWeeklyReport) {
    AppProfile p;
    p.setup.completed = true;
    p.sales_report.enabled = true;
    p.sales_report.file_output_enabled = true;
    p.sales_report.automatic_weekly_files = true;
    p.sales_report.reports_directory = dir.file(QStringLiteral("reports"));
    SaleEvent sale;
    sale.product_name = QStringLiteral("Lamp");
    sale.quantity = 1;
    sale.gross_sales = QStringLiteral("10.00");
    sale.unit_price = QStringLiteral("10.00");
    // Seven days back falls in the previous calendar week whatever weekday the test runs on.
    const QDate week_ago = QDate::currentDate().addDays(-7);
    // Qt writes UTC with a final Z; the sale gets an explicit offset instead, as in
    // 2026-03-04T12:00:00+00:00.
    sale.sold_at = QDateTime(week_ago, QTime(12, 0), Qt::UTC).toString(Qt::ISODate).replace(QLatin1Char('Z'), QStringLiteral("+00:00"));
    p.sales.push_back(sale);
    write_profile(p);
    auto app = start();
    app->show_first_screen();
    EXPECT_EQ(QDir(dir.file(QStringLiteral("reports"))).entryList(QDir::Files).size(), 2);
    const AppProfile stored = app->store().load();
    // Stops here if nothing was recorded, since back() on an empty list is undefined.
    ASSERT_FALSE(stored.outcomes.empty());
    EXPECT_EQ(stored.outcomes.back().operation, QStringLiteral("generate_sales_report"));
    EXPECT_EQ(stored.outcomes.back().status, QStringLiteral("success"));
}

}  // namespace
