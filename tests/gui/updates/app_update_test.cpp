// The automatic update run inside the real application object and dashboard.

#include "core/io/error.h"
#include "core/profile/store.h"
#include "gui/app/application.h"
#include "gui/dashboard/dashboard.h"
#include "gui/kit/interaction.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <future>

namespace kestrova::gui {
namespace {

// Polls done() while running the event loop of the test's own thread, because the update's results
// are handled there and would never arrive during a plain sleep. done() is tested before the time
// limit, so a condition that already holds succeeds without any event being processed. The limit
// is checked between passes, so a slow event handler can overrun it.
bool wait_until(const std::function<bool()>& done, int limit_ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// A check result that offers version 1.2.0. The digest is 64 characters long like a SHA-256 in
// hex, but nothing compares it here, since each test in this file replaces the stage step.
UpdateCheckResult update_available() {
    UpdateInfo info;
    info.version = QStringLiteral("1.2.0");
    info.installer_url = QStringLiteral("https://updates.example/setup.exe");
    info.sha256 = QString(64, QChar('B'));
    return {true, info, {}};
}

class AppUpdateTest : public ::testing::Test {
protected:
    // The profile must be on disk before start() builds the application, which reads the same
    // directory. Setup is marked completed because the tests expect the first screen to be the
    // dashboard, and the name "Before" tells this profile from an imported one.
    AppUpdateTest() : guard_(scripted_) {
        AppProfile p;
        p.setup.completed = true;
        p.business.business_name = QStringLiteral("Before");
        ProfileStore(dir_.path()).save(p);
    }

    std::unique_ptr<KestrovaPublicApp> start(AutomaticUpdateSteps steps) {
        AppOptions options;
        // With the scheduled run off, the only update is the one a test starts itself, at a point
        // it chooses.
        options.schedule_update = false;
        options.update_steps = std::move(steps);
        auto app = std::make_unique<KestrovaPublicApp>(ProfileStore(dir_.path()), std::move(options));
        app->show_first_screen();
        app->root()->show();
        return app;
    }

    // Keeps the automatic update's records only, so outcomes of other operations, such as an
    // import, cannot upset the counts.
    static std::vector<OutcomeRecord> update_outcomes(const AppProfile& p) {
        std::vector<OutcomeRecord> out;
        for (const OutcomeRecord& o : p.outcomes)
            if (o.operation == QStringLiteral("automatic_update")) out.push_back(o);
        return out;
    }

    // Declaration order matters: guard_ is built from scripted_, so scripted_ must come first, and
    // it is also destroyed after the guard.
    test::TempDir dir_;
    ScriptedInteraction scripted_;
    ScopedInteraction guard_;
};

TEST_F(AppUpdateTest, AnOutcomeAfterAProfileImportGoesIntoTheImportedProfile) {
    AppProfile other;
    other.setup.completed = true;
    other.business.business_name = QStringLiteral("Imported");
    const QString file = dir_.file(QStringLiteral("other.json"));
    export_profile(other, file);

    std::promise<void> imported;
    // A shared_future can be copied, which the stage lambda needs to be stored in a std::function;
    // a plain future can only be moved.
    std::shared_future<void> imported_done = imported.get_future().share();
    AutomaticUpdateSteps steps;
    steps.check = [](HttpClient&) { return update_available(); };
    steps.stage = [imported_done](const UpdateInfo&, HttpClient&) -> QString {
        imported_done.wait();  // still downloading while the owner imports
        throw Error(QStringLiteral("NetworkError"), QStringLiteral("Connection reset by peer"));
    };
    auto app = start(steps);
    auto* dashboard = dynamic_cast<Dashboard*>(app->active());
    ASSERT_NE(dashboard, nullptr);

    app->start_automatic_update_check();
    // The answers have to be queued before import_profile() runs, because it asks its questions
    // during the call.
    scripted_.yes_no_answers = {true, true};
    scripted_.file_answers = {file};
    dashboard->import_profile();
    ASSERT_EQ(app->profile().business.business_name, QStringLiteral("Imported"));
    // Staging fails only from here on, after the import was confirmed, so the failure is bound to
    // meet the imported profile.
    imported.set_value();
    ASSERT_TRUE(wait_until([&] { return !app->update_in_progress(); }));

    // Read back from disk, so the test covers the saved profile and not just the one in memory.
    const AppProfile stored = app->store().load();
    EXPECT_EQ(stored.business.business_name, QStringLiteral("Imported"));
    const auto outcomes = update_outcomes(stored);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, QStringLiteral("failure"));
    EXPECT_EQ(outcomes[0].evidence, QStringLiteral("Connection reset by peer"));
    EXPECT_EQ(outcomes[0].error_class, QStringLiteral("NetworkError"));
    EXPECT_TRUE(outcomes[0].retryable);
}

TEST_F(AppUpdateTest, AFailedLaunchLeavesTheDashboardInPlace) {
    // The directory "gone" is never created, so the real launch finds no file at this path.
    const QString missing = dir_.file(QStringLiteral("gone/Kestrova_Public_v1.2.0_Setup.exe"));
    AutomaticUpdateSteps steps;
    steps.check = [](HttpClient&) { return update_available(); };
    steps.stage = [missing](const UpdateInfo&, HttpClient&) { return missing; };  // launch uses the real operation
    auto app = start(steps);
    QWidget* dashboard = app->active();
    ASSERT_NE(dynamic_cast<Dashboard*>(dashboard), nullptr);

    app->start_automatic_update_check();
    ASSERT_TRUE(wait_until([&] { return !app->update_in_progress(); }));

    const auto outcomes = update_outcomes(app->store().load());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].procedure, QStringLiteral("verified installer launch"));
    EXPECT_EQ(outcomes[0].evidence, QStringLiteral("Staged update is missing: ") + missing);
    EXPECT_EQ(app->active(), dashboard);
    EXPECT_TRUE(app->root()->isVisible());
    EXPECT_TRUE(dashboard->isVisible());
    EXPECT_TRUE(dashboard->isEnabled());
    EXPECT_TRUE(scripted_.asked.empty());  // nothing was shown to the owner
}

TEST_F(AppUpdateTest, ASuccessfulLaunchIsSavedAndClosesTheMainWindow) {
    QString launched;
    AutomaticUpdateSteps steps;
    steps.check = [](HttpClient&) { return update_available(); };
    steps.stage = [](const UpdateInfo&, HttpClient&) { return QStringLiteral("/staged/Kestrova_Public_v1.2.0_Setup.exe"); };
    steps.launch = [&launched](const QString& installer) {
        launched = installer;
        return qint64(77);
    };
    auto app = start(steps);
    app->start_automatic_update_check();
    // Waits for the hidden window as well as the launch, since closing is the last effect this
    // test looks for. The outcome is then read from disk without further event processing, so it
    // must have been saved by then.
    ASSERT_TRUE(wait_until([&] { return !launched.isEmpty() && !app->root()->isVisible(); }));

    const auto outcomes = update_outcomes(app->store().load());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, QStringLiteral("success"));
    EXPECT_EQ(outcomes[0].evidence, QStringLiteral("Verified public update 1.2.0 was staged and launched."));
}

}  // namespace
}  // namespace kestrova::gui
