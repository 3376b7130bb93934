#pragma once

// The dashboard's conversation panel. The conversation (typed input and history) belongs to
// the dashboard in an AssistantState, so it survives re-renders and mode switches; the panel
// is rebuilt around it each time the full dashboard is drawn. The history is never saved.

#include "core/assistant/assistant_brain.h"
#include "core/profile/models.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kestrova {
class ProfileStore;
}

namespace kestrova::gui {

struct AssistantState {
    QString input;
    ChatHistory history;  // oldest first
};

// How many history messages the box shows when it is drawn.
constexpr int ASSISTANT_BOX_MESSAGES = 8;

// The first line of the box.
QString assistant_greeting();
// The box text: the greeting, then the last eight messages as "You: ..." / "Kestrova: ...".
QString assistant_box_text(const ChatHistory& history);

class AssistantPanel : public QWidget {
public:
    // Answers one message from the earlier history. The default asks the assistant (cloud
    // allowed) and keeps the window painted while a cloud answer is awaited.
    using Answerer = std::function<AssistantReply(const QString& text, const AppProfile& profile,
                                                  const ChatHistory& earlier)>;

    AssistantPanel(QWidget* parent, AssistantState& state, AppProfile& profile, const ProfileStore& store,
                   std::function<void(const QString&)> set_status, Answerer answerer = {});

    // Sends the typed message: nothing for blank input; otherwise asks, appends both
    // messages to the history, records the outcome, saves the profile, sets the status
    // and appends the exchange to the box.
    void send_assistant_message();

    QPlainTextEdit* box() const { return box_; }
    QLineEdit* entry() const { return entry_; }
    QPushButton* ask_button() const { return ask_; }

private:
    AssistantState& state_;
    AppProfile& profile_;
    const ProfileStore& store_;
    std::function<void(const QString&)> set_status_;
    Answerer answerer_;
    bool sending_ = false;
    QPlainTextEdit* box_ = nullptr;
    QLineEdit* entry_ = nullptr;
    QPushButton* ask_ = nullptr;
};

// Builds the panel as a child of `parent` (the full dashboard's right panel); the caller
// places it in its layout after the status line.
AssistantPanel* render_assistant(QWidget* parent, AssistantState& state, AppProfile& profile,
                                 const ProfileStore& store, std::function<void(const QString&)> set_status,
                                 AssistantPanel::Answerer answerer = {});

// The production answerer: answer_dashboard_user with the cloud allowed, its transfer
// wrapped so that `window` stays painted with a modal waiting indicator.
AssistantReply ask_assistant_waiting(QWidget* window, const QString& text, const AppProfile& profile,
                                     const ChatHistory& earlier);

}  // namespace kestrova::gui
