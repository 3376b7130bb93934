/*
 * Drives the automatic update through its check, stage and launch steps and verifies what reaches
 * the profile, the save callback and the main window. The check and stage steps run on a
 * background thread, while the outcome is handled when the test's thread processes events, so the
 * tests pump the event loop as they wait. Most of them script the steps with lambdas and use a
 * gate to hold the thread at a known point. The pipeline tests leave the steps unset and give the
 * update an HTTP client for a local HTTPS server, so the real operations run. Host callbacks,
 * steps and gates are captured by reference or pointer and must outlive the background run.
 */
#include "gui/app/automatic_update.h"

#include "core/io/error.h"
#include "gui/kit/interaction.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <pthread.h>

namespace kestrova::gui {
namespace {

// Returns false on time-out instead of failing the test, so the caller picks ASSERT or EXPECT.
// Processing events here is what lets run_finished and the scheduling timer fire; the short sleep
// keeps the loop from taking a whole core.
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

// The version is a parameter because it shows up again in the staged file name and in the evidence
// text. The digest only has the length of a real one, as the tests using this result replace the
// stage step.
UpdateCheckResult update_available(const QString& version = QStringLiteral("1.2.0")) {
    UpdateInfo info;
    info.version = version;
    info.installer_url = QStringLiteral("https://updates.example/setup.exe");
    info.sha256 = QString(64, QChar('A'));
    return {true, info, {}};
}

// Blocks the update thread until the test lets it go on.
class Gate {
public:
    // Usable once per gate: a second get_future() on the same promise throws. Calling open() first
    // is fine, because the promise keeps its value and wait() then returns at once.
    void wait() { opened_.get_future().wait(); }
    void open() { opened_.set_value(); }

private:
    std::promise<void> opened_;
};

// Supplies a host whose callbacks point back into the fixture, so a test can swap the current
// profile, make saves fail or destroy the window while an update is running, and then read what
// was recorded.
class AutomaticUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QMainWindow>();
        // The window owns the button through Qt's parent link, so button_ dangles once window_ is
        // reset.
        button_ = new QPushButton(QStringLiteral("Get Inventory"), window_.get());
        QObject::connect(button_, &QPushButton::clicked, [this] { ++clicks_; });
        window_->setCentralWidget(button_);
        window_->show();
    }

    AutomaticUpdateHost host() {
        AutomaticUpdateHost h;
        // Follows current_ on each call instead of fixing one profile when the host is made; a
        // test that switches current_ during a run relies on this.
        h.profile = [this]() -> AppProfile& { return *current_; };
        h.save = [this] {
            // Noted before the possible throw, so saved_ counts attempts, including failed ones,
            // and shows which profile was current at each.
            saved_.push_back(current_);
            if (fail_saves_) throw Error(QStringLiteral("ProfileWriteError"), QStringLiteral("The disk is full."));
        };
        h.main_window = window_.get();
        return h;
    }

    // Runs one update and waits until its result was handled.
    void run(AutomaticUpdate& update) {
        bool finished = false;
        // Connected before the start so the signal cannot be missed. The lambda refers to this
        // call's local variable, so each update object goes through run() once.
        QObject::connect(&update, &AutomaticUpdate::run_finished, [&] { finished = true; });
        update.start_automatic_update_check();
        // A failed ASSERT_TRUE leaves only this helper; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(wait_until([&] { return finished; }));
    }

    AppProfile first_;
    AppProfile second_;
    // The profile the host hands out. Tests compare addresses in saved_ with first_ and second_ to
    // see which one was saved.
    AppProfile* current_ = &first_;
    std::vector<AppProfile*> saved_;
    bool fail_saves_ = false;
    std::unique_ptr<QMainWindow> window_;
    QPushButton* button_ = nullptr;
    int clicks_ = 0;
};

TEST_F(AutomaticUpdateTest, NoUpdateOrAFailedCheckRecordsAndSavesNothing) {
    // Covers a default result as well as two that carry an error text but no update information.
    const UpdateCheckResult results[] = {
        {},
        {false, std::nullopt, QStringLiteral("Update check unavailable: NetworkError: refused")},
        {false, std::nullopt, QStringLiteral("The update endpoint must use HTTPS.")},
    };
    for (const UpdateCheckResult& checked : results) {
        bool staged = false;
        AutomaticUpdateSteps steps;
        steps.check = [checked](HttpClient&) { return checked; };
        steps.stage = [&](const UpdateInfo&, HttpClient&) {
            staged = true;
            return QString();
        };
        AutomaticUpdate update(host(), steps);
        run(update);
        EXPECT_FALSE(staged);
        EXPECT_FALSE(update.update_in_progress());
    }
    // Checked after the loop, so one look covers all three results: a record or save from any of
    // them would still be here.
    EXPECT_TRUE(first_.outcomes.empty());
    EXPECT_TRUE(saved_.empty());
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(AutomaticUpdateTest, OneNamedBackgroundThreadPerRun) {
    Gate gate;
    std::atomic<int> checks{0};
    std::string thread_name;
    std::thread::id check_thread;
    AutomaticUpdateSteps steps;
    steps.check = [&](HttpClient&) {
        ++checks;
        // Linux limits a thread name to 15 characters plus the terminating zero, so 16 bytes hold
        // the longest one.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        thread_name = name;
        check_thread = std::this_thread::get_id();
        gate.wait();
        return UpdateCheckResult{};
    };
    AutomaticUpdate update(host(), steps);
    bool finished = false;
    QObject::connect(&update, &AutomaticUpdate::run_finished, [&] { finished = true; });
    update.start_automatic_update_check();
    // Comes directly after the first start, when the thread may not have reached its check yet.
    // The third call below covers the other case, a check that is known to be running and held by
    // the gate.
    update.start_automatic_update_check();
    EXPECT_TRUE(update.update_in_progress());
    ASSERT_TRUE(wait_until([&] { return checks.load() == 1; }));
    update.start_automatic_update_check();
    gate.open();
    ASSERT_TRUE(wait_until([&] { return finished; }));

    // The name and thread id are written after the counter goes up, so they are read only now,
    // when run_finished has shown that the check returned.
    EXPECT_EQ(checks.load(), 1);
    EXPECT_NE(check_thread, std::this_thread::get_id());
    // The expected name is cut to the same 15 characters, so a longer THREAD_NAME still matches.
    EXPECT_EQ(thread_name, std::string(AutomaticUpdate::THREAD_NAME).substr(0, 15));
    EXPECT_FALSE(update.update_in_progress());
}

TEST_F(AutomaticUpdateTest, ScheduledRunStartsAfterTheDelay) {
    std::atomic<int> checks{0};
    AutomaticUpdateSteps steps;
    steps.check = [&](HttpClient&) {
        ++checks;
        return UpdateCheckResult{};
    };
    AutomaticUpdate update(host(), steps);
    update.schedule();
    // A single pass of the event loop shows that schedule() does not start the check on the next
    // turn but waits for its delay.
    QCoreApplication::processEvents();
    EXPECT_EQ(checks.load(), 0);
    EXPECT_FALSE(update.update_in_progress());
    EXPECT_TRUE(wait_until([&] { return checks.load() == 1; }));
}

TEST_F(AutomaticUpdateTest, FailedStagingIsARetryableFailure) {
    bool launched = false;
    AutomaticUpdateSteps steps;
    steps.check = [](HttpClient&) { return update_available(); };
    steps.stage = [](const UpdateInfo&, HttpClient&) -> QString {
        // The two parts of the error are traced separately: the first has to end up as error_class
        // and the second, unchanged, as evidence.
        throw Error(QStringLiteral("UpdateError"), QStringLiteral("The downloaded update did not match the published SHA-256."));
    };
    steps.launch = [&](const QString&) {
        launched = true;
        return qint64(1);
    };
    AutomaticUpdate update(host(), steps);
    run(update);

    ASSERT_EQ(first_.outcomes.size(), 1u);
    const OutcomeRecord& o = first_.outcomes[0];
    EXPECT_EQ(o.operation, "automatic_update");
    EXPECT_EQ(o.status, "failure");
    EXPECT_EQ(o.evidence, "The downloaded update did not match the published SHA-256.");
    EXPECT_EQ(o.procedure, "HTTPS download with SHA-256 verification");
    EXPECT_EQ(o.error_class, "UpdateError");
    EXPECT_TRUE(o.retryable);
    // Compares the whole list, so it demands exactly one save and that first_ was the profile
    // being saved.
    EXPECT_EQ(saved_, std::vector<AppProfile*>{&first_});
    EXPECT_FALSE(launched);
    EXPECT_FALSE(update.update_in_progress());
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(AutomaticUpdateTest, FailedLaunchIsRecordedAndTheWindowStaysUsable) {
    AutomaticUpdateSteps steps;
    steps.check = [](HttpClient&) { return update_available(); };
    steps.stage = [](const UpdateInfo&, HttpClient&) { return QStringLiteral("/staged/Kestrova_Public_v1.2.0_Setup.exe"); };
    steps.launch = [](const QString& installer) -> qint64 {
        // The path is put into the message so that the evidence also proves launch received what
        // stage returned.
        throw Error(QStringLiteral("FileNotFoundError"), QStringLiteral("Staged update is missing: %1").arg(installer));
    };
    AutomaticUpdate update(host(), steps);
    run(update);

    ASSERT_EQ(first_.outcomes.size(), 1u);
    const OutcomeRecord& o = first_.outcomes[0];
    EXPECT_EQ(o.status, "failure");
    EXPECT_EQ(o.evidence, "Staged update is missing: /staged/Kestrova_Public_v1.2.0_Setup.exe");
    EXPECT_EQ(o.procedure, "verified installer launch");
    EXPECT_EQ(o.error_class, "FileNotFoundError");
    EXPECT_TRUE(o.retryable);
    EXPECT_EQ(saved_.size(), 1u);
    EXPECT_FALSE(update.update_in_progress());
    ASSERT_TRUE(window_->isVisible());
    // Visible is not enough: the click has to reach its handler, which it would not do if the
    // window or button had been left disabled.
    button_->click();
    EXPECT_EQ(clicks_, 1);
}

TEST_F(AutomaticUpdateTest, SuccessfulLaunchRecordsSavesAndEndsTheProgram) {
    QString launched;
    AutomaticUpdateSteps steps;
    steps.check = [](HttpClient&) { return update_available(QStringLiteral("1.3.0")); };
    steps.stage = [](const UpdateInfo& info, HttpClient&) {
        // For version 1.3.0 the helper gives Kestrova_Public_v1.3.0_Setup.exe, so the launched
        // path checks both the naming and the hand-over from stage to launch.
        return QStringLiteral("/staged/") + staged_installer_name(info.version);
    };
    steps.launch = [&](const QString& installer) {
        launched = installer;
        return qint64(4242);
    };
    AutomaticUpdate update(host(), steps);
    run(update);

    EXPECT_EQ(launched, "/staged/Kestrova_Public_v1.3.0_Setup.exe");
    ASSERT_EQ(first_.outcomes.size(), 1u);
    const OutcomeRecord& o = first_.outcomes[0];
    EXPECT_EQ(o.status, "success");
    EXPECT_EQ(o.evidence, "Verified public update 1.3.0 was staged and launched.");
    EXPECT_EQ(o.procedure, "HTTPS download with SHA-256 verification");
    EXPECT_EQ(o.error_class, "");
    EXPECT_EQ(saved_.size(), 1u);
    // No events are processed after run() returns, so the window must have been closed by the time
    // the wait for run_finished ended.
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(AutomaticUpdateTest, TheCurrentProfileAtHandOverReceivesTheOutcome) {
    // As after a profile import on the dashboard while the thread was downloading.
    Gate gate;
    AutomaticUpdateSteps steps;
    steps.check = [](HttpClient&) { return update_available(); };
    steps.stage = [&](const UpdateInfo&, HttpClient&) -> QString {
        gate.wait();
        throw Error(QStringLiteral("TimeoutError"), QStringLiteral("Operation timed out"));
    };
    AutomaticUpdate update(host(), steps);
    bool finished = false;
    QObject::connect(&update, &AutomaticUpdate::run_finished, [&] { finished = true; });
    update.start_automatic_update_check();
    // Switched while the thread is held in stage or has not got there yet. Had the update kept the
    // profile from its start, the outcome would land in first_.
    current_ = &second_;
    gate.open();
    ASSERT_TRUE(wait_until([&] { return finished; }));

    EXPECT_TRUE(first_.outcomes.empty());
    ASSERT_EQ(second_.outcomes.size(), 1u);
    EXPECT_EQ(second_.outcomes[0].error_class, "TimeoutError");
    EXPECT_EQ(saved_, std::vector<AppProfile*>{&second_});
}

TEST_F(AutomaticUpdateTest, AResultArrivingAfterTheWindowIsGoneIsDropped) {
    Gate gate;
    std::atomic<bool> staged{false};
    bool launched = false;
    AutomaticUpdateSteps steps;
    steps.check = [](HttpClient&) { return update_available(); };
    steps.stage = [&](const UpdateInfo&, HttpClient&) {
        gate.wait();
        staged = true;
        return QStringLiteral("/staged/x.exe");
    };
    steps.launch = [&](const QString&) {
        launched = true;
        return qint64(1);
    };
    AutomaticUpdate update(host(), steps);
    update.start_automatic_update_check();
    // Destroys the window while the gate still holds staging back, so the result can only arrive
    // when there is no window left.
    window_.reset();
    gate.open();
    // Waits for the thread to end instead of for run_finished. The staged flag is needed too,
    // because a thread count of zero alone would not show that staging got past the gate.
    ASSERT_TRUE(wait_until([&] { return staged && AutomaticUpdate::running_threads() == 0; }));
    // Gives a result still queued for this thread its chance to be handled; without this pass the
    // checks below could succeed merely because nothing had been delivered.
    QCoreApplication::processEvents();
    EXPECT_FALSE(launched);
    EXPECT_TRUE(first_.outcomes.empty());
    EXPECT_TRUE(saved_.empty());
}

TEST_F(AutomaticUpdateTest, FailedSaveAfterAnOutcomeIsShown) {
    ScriptedInteraction scripted;
    // Installed before the run so that the error message is captured by the script, where the test
    // can read it, and needs nobody to dismiss it.
    ScopedInteraction installed(scripted);
    fail_saves_ = true;
    AutomaticUpdateSteps steps;
    steps.check = [](HttpClient&) { return update_available(); };
    steps.stage = [](const UpdateInfo&, HttpClient&) -> QString {
        throw Error(QStringLiteral("NetworkError"), QStringLiteral("Could not resolve host"));
    };
    AutomaticUpdate update(host(), steps);
    run(update);
    const auto errors = scripted.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Profile could not be saved");
    // Only the end of the text is fixed: a blank line followed by the message of the error thrown
    // by the save callback.
    EXPECT_TRUE(errors[0].text.endsWith("\n\nThe disk is full.")) << errors[0].text.toStdString();
    EXPECT_EQ(first_.outcomes.size(), 1u);  // still in memory for the next save
    EXPECT_FALSE(update.update_in_progress());
}

// The real check, staging and launch against a local HTTPS update service.
class AutomaticUpdatePipelineTest : public AutomaticUpdateTest {
protected:
    void SetUp() override {
        // The override replaces the base version, so the window and button exist only if it is
        // called here.
        AutomaticUpdateTest::SetUp();
        // The manifest is read when the request comes in, so publish() may follow the server's
        // start but must precede the update's.
        server_->Get("/_functions/kestrovaUpdateCheck", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(manifest_, "application/json");
        });
        server_->Get("/setup.exe", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(INSTALLER), "application/octet-stream");
        });
        server_->Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // Far longer than the check's own time-out, so a thread that ends early cannot owe it
            // to the server's answer.
            server_.stall(std::chrono::seconds(30));
            res.set_content("{}", "application/json");
        });
        server_.start();
        endpoint_ = std::make_unique<test::ScopedEnv>("KESTROVA_UPDATE_ENDPOINT",
                                                      server_.url("/_functions/kestrovaUpdateCheck").toUtf8());
    }

    void publish(const QString& digest) {
        // The two-argument arg() fills both places in one pass, so a percent sign in the URL
        // cannot be mistaken for the second place.
        manifest_ = QStringLiteral(R"({"version": "1.2.0", "installerUrl": "%1", "sha256": "%2"})")
                        .arg(server_.url("/setup.exe"), digest)
                        .toStdString();
    }

    // Text instead of a program: it can be downloaded and verified, but the system cannot execute
    // it, which gives the launch failure one test needs.
    static constexpr const char* INSTALLER = "MZ not really a Windows program";
    test::TempDir staging_;
    // Must follow staging_, whose path it uses; likewise client_ follows server_, whose
    // certificate authority it is given.
    test::ScopedEnv update_dir_{"KESTROVA_UPDATE_DIR", staging_.path().toUtf8()};
    test::TestServer server_{test::TestServer::Https};
    std::unique_ptr<test::ScopedEnv> endpoint_;
    CurlHttpClient client_{server_.ca_path()};
    std::string manifest_;
};

TEST_F(AutomaticUpdatePipelineTest, StagedInstallerThatCannotStartIsALaunchFailure) {
    // The digest is taken from the same bytes the server sends, so verification succeeds and the
    // run gets as far as the launch.
    publish(QString::fromLatin1(QCryptographicHash::hash(INSTALLER, QCryptographicHash::Sha256).toHex()));
    AutomaticUpdateSteps steps;
    // Only the transport is set; check, stage and launch stay empty, so the update uses its real
    // operations.
    steps.transport = &client_;
    AutomaticUpdate update(host(), steps);
    run(update);

    const QString staged = QDir(staging_.path()).filePath("Kestrova_Public_v1.2.0_Setup.exe");
    // The staged file is still there with its full content after the failed launch.
    EXPECT_EQ(test::TempDir::read(staged), INSTALLER);
    ASSERT_EQ(first_.outcomes.size(), 1u);
    EXPECT_EQ(first_.outcomes[0].procedure, "verified installer launch");
    EXPECT_EQ(first_.outcomes[0].error_class, "LaunchError");
    EXPECT_TRUE(first_.outcomes[0].evidence.contains(staged)) << first_.outcomes[0].evidence.toStdString();
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(AutomaticUpdatePipelineTest, DigestMismatchIsAStagingFailureAndStagesNothing) {
    // A digest of the right length that does not belong to the served bytes, so the failure comes
    // from the comparison after the download.
    publish(QString(64, QChar('0')));
    AutomaticUpdateSteps steps;
    steps.transport = &client_;
    AutomaticUpdate update(host(), steps);
    run(update);

    EXPECT_TRUE(QDir(staging_.path()).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(first_.outcomes.size(), 1u);
    EXPECT_EQ(first_.outcomes[0].evidence, "The downloaded update did not match the published SHA-256.");
    EXPECT_EQ(first_.outcomes[0].procedure, "HTTPS download with SHA-256 verification");
    EXPECT_EQ(first_.outcomes[0].error_class, "UpdateError");
    EXPECT_TRUE(first_.outcomes[0].retryable);
}

TEST_F(AutomaticUpdatePipelineTest, ClosingDuringAStalledCheckStopsTheThreadPromptly) {
    // Takes the place of the endpoint set in SetUp() for the length of this test, and must be set
    // before the update starts.
    test::ScopedEnv stalled("KESTROVA_UPDATE_ENDPOINT", server_.url("/stall").toUtf8());
    AutomaticUpdateSteps steps;
    steps.transport = &client_;
    {
        AutomaticUpdate update(host(), steps);
        update.start_automatic_update_check();
        // Waits until the request has reached the server, so that the window closes during the
        // stalled check and not before it began.
        ASSERT_TRUE(wait_until([&] { return server_.request_count() == 1; }));
        // The window goes first and the update object follows at the end of the block, so the
        // thread has to end with neither of them left.
        window_.reset();
    }
    // Long before the check's own 8-second time-out.
    EXPECT_TRUE(wait_until([] { return AutomaticUpdate::running_threads() == 0; }, 3000));
    // The interrupted check must not be taken for a failed update: nothing is recorded and no save
    // is attempted.
    EXPECT_TRUE(first_.outcomes.empty());
    EXPECT_TRUE(saved_.empty());
}

}  // namespace
}  // namespace kestrova::gui
