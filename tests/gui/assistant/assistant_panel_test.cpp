/*
 * Drives the assistant panel with a scripted answerer, then the waiting HTTP client with a slow
 * transport, and finally the panel with its real answerer against a local server. In the fixture a
 * message goes from the entry field to the answer callback, and the result lands in the shared
 * state, the profile and the saved file, which the tests compare with the text box. Conversation
 * and half-typed input live outside the panel, so a panel can be thrown away and built again. The
 * waiting tests set their timers before the blocking call, because the timers can fire only from
 * the event loop that runs inside it.
 */
#include "gui/assistant/assistant_panel.h"

#include "core/io/error.h"
#include "core/profile/store.h"
#include "gui/assistant/waiting_http_client.h"
#include "gui/kit/interaction.h"
#include "support/broken_saves.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kestrova::gui {
namespace {

using test::ScopedEnv;
using test::TempDir;

// GoogleTest prints a std::string readably when a comparison fails, which it does not do for a
// QString.
std::string str(const QString& s) { return s.toStdString(); }

// Member order matters: `store_` is built from the path of `dir_`, and the panel refers to the
// profile, state and store that are declared before it.
class AssistantPanelTest : public ::testing::Test {
protected:
    // Replaces the panel but keeps `state_`, `profile_` and `asked_`, as a re-render would. The
    // answer number is the size of `asked_` after the push, so the first reply is "answer 1" and
    // the numbering goes on across rebuilds.
    AssistantPanel* make_panel() {
        delete panel_;
        panel_ = new AssistantPanel(
            &host_, state_, profile_, store_, [this](const QString& s) { status_ = s; },
            [this](const QString& text, const AppProfile&, const ChatHistory& earlier) {
                asked_.push_back({text, earlier});
                return AssistantReply{QStringLiteral("answer %1").arg(asked_.size()), next_source_, {}};
            });
        return panel_;
    }
    // Sends through a click on the button; other tests use the Return key or call the send method
    // directly, so all three ways in are covered.
    void type_and_send(const QString& text) {
        panel_->entry()->setText(text);
        QTest::mouseClick(panel_->ask_button(), Qt::LeftButton);
    }
    bool saved() const { return QFileInfo::exists(store_.profile_path()); }

    struct Asked {
        QString text;
        ChatHistory earlier;
    };
    TempDir dir_;
    ProfileStore store_{dir_.path()};
    AppProfile profile_;
    AssistantState state_;
    QWidget host_;
    AssistantPanel* panel_ = nullptr;
    QString status_ = "Ready.";
    QString next_source_ = "semantic_service_unavailable";
    std::vector<Asked> asked_;
};

TEST_F(AssistantPanelTest, BlankMessagesDoNothing) {
    make_panel();
    for (const char* text : {"", "   ", "\t \n"}) {
        panel_->entry()->setText(text);
        panel_->send_assistant_message();
    }
    // The entry is still blank here, so this checks that the Return key applies the same rule as
    // the direct call.
    QTest::keyClick(panel_->entry(), Qt::Key_Return);
    EXPECT_TRUE(asked_.empty());
    EXPECT_TRUE(state_.history.empty());
    EXPECT_TRUE(profile_.outcomes.empty());
    EXPECT_FALSE(saved());
    EXPECT_EQ(str(status_), "Ready.");
    EXPECT_EQ(str(panel_->box()->toPlainText()), str(assistant_greeting()));
}

TEST_F(AssistantPanelTest, EachMessageCarriesTheEarlierExchangesOnly) {
    make_panel();
    EXPECT_TRUE(panel_->box()->isReadOnly());
    EXPECT_TRUE(assistant_greeting().startsWith("Kestrova: "));

    type_and_send("  What should I do next?  ");
    ASSERT_EQ(asked_.size(), 1u);
    // The spaces around the typed question are trimmed before it reaches the answerer.
    EXPECT_EQ(str(asked_[0].text), "What should I do next?");
    EXPECT_TRUE(asked_[0].earlier.empty());
    EXPECT_TRUE(panel_->entry()->text().isEmpty());
    EXPECT_TRUE(state_.input.isEmpty());

    panel_->entry()->setText("And then?");
    QTest::keyClick(panel_->entry(), Qt::Key_Return);
    ASSERT_EQ(asked_.size(), 2u);
    // The second call gets the first question and its answer, but not "And then?", which arrives
    // separately as the text.
    EXPECT_EQ(asked_[1].earlier, (ChatHistory{{"user", "What should I do next?"}, {"assistant", "answer 1"}}));
    // Two exchanges with two messages each.
    EXPECT_EQ(state_.history.size(), 4u);

    EXPECT_EQ(str(panel_->box()->toPlainText()),
              str(assistant_greeting() +
                  "\nYou: What should I do next?\nKestrova: answer 1\nYou: And then?\nKestrova: answer 2"));
    EXPECT_TRUE(panel_->box()->isReadOnly());
    EXPECT_EQ(str(status_), "Kestrova Assistant answered using semantic_service_unavailable.");

    // Saved after each message, with its outcome.
    const AppProfile stored = store_.load();
    // Read back from disk, so this proves that both outcomes were saved and not just held in
    // memory.
    ASSERT_EQ(stored.outcomes.size(), 2u);
    EXPECT_EQ(str(stored.outcomes[1].operation), "assistant_response");
}

// The source named in the reply decides the outcome: an answer counts as success, a service error
// as blocked but worth a retry, and an unavailable service as blocked with no retry.
TEST_F(AssistantPanelTest, OutcomePerSource) {
    struct Case {
        const char* source;
        const char* status;
        bool retryable;
    } cases[] = {
        {"openai", "success", false},
        {"exact_inventory_lookup", "success", false},
        {"semantic_service_error", "blocked", true},
        {"semantic_service_unavailable", "blocked", false},
    };
    make_panel();
    for (const auto& c : cases) {
        // The callback reads this at the time of the call, so one panel can serve every case.
        next_source_ = c.source;
        type_and_send("hello");
        ASSERT_FALSE(profile_.outcomes.empty());
        const OutcomeRecord& o = profile_.outcomes.back();
        EXPECT_EQ(str(o.context_key), c.source);
        EXPECT_EQ(str(o.status), c.status) << c.source;
        EXPECT_EQ(o.retryable, c.retryable) << c.source;
        EXPECT_EQ(str(status_), str(QStringLiteral("Kestrova Assistant answered using %1.").arg(c.source)));
    }
    // Outcomes add up in the file, one for each case, and a later save does not drop earlier ones.
    EXPECT_EQ(store_.load().outcomes.size(), std::size(cases));
}

TEST_F(AssistantPanelTest, InputAndHistorySurviveARebuildWhichShowsTheLastEightMessages) {
    make_panel();
    // Five exchanges make ten messages. The last eight leave out question 1 and its answer, so the
    // first line after the greeting is question 2, while the history keeps all ten.
    for (int i = 1; i <= 5; ++i) type_and_send(QStringLiteral("question %1").arg(i));
    // Never sent, so only the shared state can carry this text over to the new panel.
    panel_->entry()->setText("half typed");
    make_panel();  // the dashboard re-renders or switches modes and back
    EXPECT_EQ(str(panel_->entry()->text()), "half typed");
    const QStringList lines = panel_->box()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 1 + 8);
    EXPECT_EQ(str(lines[0]), str(assistant_greeting()));
    EXPECT_EQ(str(lines[1]), "You: question 2");
    EXPECT_EQ(str(lines[8]), "Kestrova: answer 5");
    EXPECT_EQ(state_.history.size(), 10u);
}

TEST_F(AssistantPanelTest, AFailedSaveIsReportedAndTheAnswerStillShows) {
    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    test::BrokenSaves broken;  // the save cannot replace the profile file
    broken.arm();
    make_panel();
    type_and_send("hello");
    // Exactly one error is shown, and the exchange stays in the box and in the history although
    // nothing could be stored.
    ASSERT_EQ(scripted.of_kind("error").size(), 1u);
    EXPECT_EQ(str(scripted.of_kind("error")[0].title), "Profile could not be saved");
    EXPECT_TRUE(panel_->box()->toPlainText().endsWith("Kestrova: answer 1"));
    EXPECT_EQ(state_.history.size(), 2u);
}

// A transport that takes its time and honours the cancel flag.
class SlowClient : public HttpClient {
public:
    // How long a request takes. It can be changed between requests, which the cancel test uses to
    // go from a short wait to a very long one.
    std::chrono::milliseconds delay{300};
    HttpResponse send(const HttpRequest& request) override {
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            // The flag is optional, hence the null check. It is looked at about every 5 ms, so a
            // cancel ends the wait almost at once.
            if (request.cancel && *request.cancel) throw kestrova::Error("CancelledError", "The transfer was cancelled.");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        HttpResponse r;
        r.status = 200;
        r.body = "done";
        return r;
    }
};

TEST(WaitingHttpClient, ShowsAModalIndicatorWhileWaitingAndCanBeCancelled) {
    QWidget window;
    window.show();
    SlowClient slow;
    WaitingHttpClient waiting(slow, &window, "Waiting...");

    QString modal_name;
    // Fires about 60 ms into the 300 ms transfer. If `send` did not run an event loop while
    // waiting, the timer would fire too late and the name would stay empty.
    QTimer::singleShot(60, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) modal_name = w->objectName();
    });
    HttpRequest request;
    const HttpResponse response = waiting.send(request);
    EXPECT_EQ(response.body, "done");
    EXPECT_EQ(str(modal_name), WAITING_WINDOW_NAME);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the indicator is gone afterwards";
    // A leftover override cursor would keep the whole program showing it after the answer.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Far longer than the 5 second limit checked below, so the test can pass only if the cancel
    // cuts the transfer short.
    slow.delay = std::chrono::seconds(20);
    QTimer::singleShot(60, [&] {
        if (QWidget* w = QApplication::activeModalWidget())
            if (auto* cancel = w->findChild<QPushButton*>(WAITING_CANCEL_NAME))
                QTest::mouseClick(cancel, Qt::LeftButton);
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        waiting.send(request);
        // Reached only when `send` returns normally; the expected path leaves through the
        // exception.
        ADD_FAILURE() << "a cancelled transfer must fail";
    } catch (const kestrova::Error& e) {
        EXPECT_EQ(str(e.kind()), "CancelledError");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(AssistantPanelCloud, TheRealAnswererKeepsTheWindowPaintedUntilTheModelAnswers) {
    test::TestServer server;  // plain HTTP on 127.0.0.1
    server->Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        // Holds the answer back long enough for the 80 ms timer below to find the waiting window.
        server.stall(std::chrono::milliseconds(300));
        res.set_content(R"({"choices": [{"message": {"role": "assistant", "content": "Hello from the model."}}]})",
                        "application/json");
    });
    server.start();
    // The settings are in place before the panel is built, and the base URL sends the model
    // request to the local server.
    ScopedEnv key("KESTROVA_OPENAI_API_KEY", "sk-panel-test");
    ScopedEnv other("OPENAI_API_KEY", "");
    ScopedEnv base("KESTROVA_OPENAI_BASE_URL", server.base_url().toUtf8());

    TempDir dir;
    ProfileStore store(dir.path());
    AppProfile profile;
    AssistantState state;
    QWidget window;
    QString status;
    AssistantPanel* panel = render_assistant(&window, state, profile, store, [&](const QString& s) { status = s; });
    window.show();

    bool modal_seen = false;
    QTimer::singleShot(80, [&] {
        QWidget* w = QApplication::activeModalWidget();
        modal_seen = w && w->objectName() == WAITING_WINDOW_NAME;
    });
    panel->entry()->setText("hello there");
    panel->send_assistant_message();
    EXPECT_TRUE(modal_seen);
    EXPECT_EQ(str(status), "Kestrova Assistant answered using openai.");
    EXPECT_TRUE(panel->box()->toPlainText().endsWith("You: hello there\nKestrova: Hello from the model."));
    // One message makes one request, with no retry or second call.
    EXPECT_EQ(server.request_count(), 1u);
    // Reads the raw bytes instead of loading the profile, so the key would be found in whatever
    // field it had ended up.
    const QByteArray stored = TempDir::read(store.profile_path());
    EXPECT_FALSE(stored.contains("sk-panel-test")) << "the key never reaches the profile";
    EXPECT_TRUE(stored.contains("assistant_response"));
}

}  // namespace
}  // namespace kestrova::gui
