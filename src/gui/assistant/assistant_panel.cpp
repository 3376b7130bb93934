/*
 * Shows the conversation with the assistant and carries each question through to a displayed
 * answer. The panel keeps references to the state, profile and store, which must outlive it. The
 * draft and the history live in that state, so a newly built panel picks up where the last one
 * stopped. Sending runs in a fixed order: get the answer, extend the history, record the outcome,
 * save the profile, then update the status and the box.
 */
#include "gui/assistant/assistant_panel.h"

#include "core/dashboard/theme.h"
#include "core/io/error.h"
#include "core/io/http_client.h"
#include "core/profile/store.h"
#include "gui/assistant/waiting_http_client.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace kestrova::gui {

QString assistant_greeting() {
    return QStringLiteral(
        "Kestrova: Hi! Ask me about your setup, connectors, inventory, sales, price sync, clean-up, or what to do "
        "next.");
}

namespace {

// Every role other than "user" is shown as Kestrova.
QString message_line(const ChatTurn& turn) {
    return (turn.role == QLatin1String("user") ? QStringLiteral("You: ") : QStringLiteral("Kestrova: ")) +
           turn.content;
}

}  // namespace

QString assistant_box_text(const ChatHistory& history) {
    QStringList lines{assistant_greeting()};
    const std::size_t n = history.size();
    // The sizes are compared before subtracting because they are unsigned and a short history
    // would wrap around. A history three messages over the limit starts at index 3, a shorter one
    // at 0. The greeting stays on top either way.
    const std::size_t from = n > std::size_t(ASSISTANT_BOX_MESSAGES) ? n - ASSISTANT_BOX_MESSAGES : 0;
    for (std::size_t i = from; i < n; ++i) lines << message_line(history[i]);
    return lines.join(QLatin1Char('\n'));
}

AssistantReply ask_assistant_waiting(QWidget* window, const QString& text, const AppProfile& profile,
                                     const ChatHistory& earlier) {
    // The options hold only a pointer to this client, so it has to stay in scope until the answer
    // has been returned.
    WaitingHttpClient client(default_http_client(), window,
                             QStringLiteral("Kestrova is waiting for the assistant's answer..."));
    ChatOptions options;
    options.client = &client;
    return answer_dashboard_user(text, &profile, &earlier, true, options);
}

AssistantPanel::AssistantPanel(QWidget* parent, AssistantState& state, AppProfile& profile,
                               const ProfileStore& store, std::function<void(const QString&)> set_status,
                               Answerer answerer)
    : QWidget(parent),
      state_(state),
      profile_(profile),
      store_(store),
      set_status_(std::move(set_status)),
      answerer_(std::move(answerer)) {
    if (!answerer_) {
        // The default answerer passes the panel itself as the window to wait on. Capturing this is
        // sound because the function is a member and goes with the panel.
        answerer_ = [this](const QString& text, const AppProfile& p, const ChatHistory& earlier) {
            return ask_assistant_waiting(this, text, p, earlier);
        };
    }
    const AppearanceProfile* appearance = &profile_.appearance;
    const ThemeColors& colors = theme_colors(appearance);
    const int base = font_base(appearance);
    set_background(this, colors.panel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(make_label(this, QStringLiteral("Kestrova Assistant"), base + 2, true, colors.text, colors.panel),
                      0, Qt::AlignLeft);
    layout->addSpacing(6);

    box_ = new QPlainTextEdit(this);
    QFont font(QString::fromLatin1(FONT_FAMILY), base);
    box_->setFont(font);
    box_->setWordWrapMode(QTextOption::WordWrap);
    box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const QFontMetrics metrics(font);
    // Room for the frame on both sides plus 8 pixels. With a frame width of 1 and a line spacing
    // of 16, the height below becomes 16 * 7 + 10 = 122 pixels, enough for seven lines.
    const int frame = 2 * box_->frameWidth() + 8;
    box_->setFixedHeight(metrics.lineSpacing() * 7 + frame);
    box_->setMinimumWidth(metrics.averageCharWidth() * 48 + frame);
    box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box_->setPlainText(assistant_box_text(state_.history));
    box_->setReadOnly(true);
    box_->setAccessibleName(QStringLiteral("Assistant conversation"));
    // The box and the entry follow the theme, like the dashboard around them.
    const QString field = colors.panel == colors.bg ? QStringLiteral("#ffffff") : colors.bg;
    // Shared by the box and the entry so that both look alike; the entry adds its own border and
    // padding.
    const QString field_css = QStringLiteral("background: %1; color: %2; selection-background-color: %3; "
                                             "selection-color: #000000;")
                                  .arg(field, colors.text, colors.primary);
    box_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(field_css));
    layout->addWidget(box_);
    layout->addSpacing(6);

    auto* row = new QWidget(this);
    set_background(row, colors.panel);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(6);
    entry_ = new QLineEdit(row);
    entry_->setFont(font);
    // Restores an unsent draft. The textChanged connection is made later, so this does not write
    // back into the state.
    entry_->setText(state_.input);
    entry_->setAccessibleName(QStringLiteral("Question for the assistant"));
    entry_->setStyleSheet(QStringLiteral("QLineEdit { %1 border: 1px solid %2; padding: 2px; }").arg(field_css, colors.muted));
    row_layout->addWidget(entry_, 1);
    ask_ = secondary_button(row, QStringLiteral("Ask"), [this] { send_assistant_message(); }, appearance);
    row_layout->addWidget(ask_);
    layout->addWidget(row);

    // Keeps the state equal to the entry on every edit. Sending reads the state, not the widget,
    // so this link is what makes typed text reach the assistant.
    connect(entry_, &QLineEdit::textChanged, this, [this](const QString& text) { state_.input = text; });
    connect(entry_, &QLineEdit::returnPressed, this, [this] { send_assistant_message(); });
}

void AssistantPanel::send_assistant_message() {
    if (sending_) return;  // a second Return while an answer is awaited
    // A question of blanks only is ignored and stays in the entry, since the return comes before
    // the clearing.
    const QString text = state_.input.trimmed();
    if (text.isEmpty()) return;
    // Set before the answerer is called, because events can arrive while it waits; it is released
    // only after the box shows the answer.
    sending_ = true;
    entry_->clear();  // also clears state_.input
    // Still needed when the entry is already empty: clear() then emits no textChanged, and text
    // put directly into the state would remain and be sent again.
    state_.input.clear();

    // The history handed over holds the earlier messages only: the request carries the
    // current message once, after them.
    const AssistantReply reply = answerer_(text, profile_, state_.history);
    // Both turns are added after the answer has arrived, so the history gains a question and its
    // answer together and never a question alone.
    state_.history.push_back({QStringLiteral("user"), text});
    state_.history.push_back({QStringLiteral("assistant"), reply.text});

    // Comes before the save so that the outcome is written to disk with it. If the save fails, the
    // owner is told and the answer is still shown below.
    record_assistant_outcome(profile_, reply);
    try {
        store_.save(profile_);
    } catch (const Error& e) {
        interaction().error(window(), QStringLiteral("Profile could not be saved"),
                            QStringLiteral("Kestrova could not save the profile.\n\n%1").arg(e.message()));
    }
    if (set_status_) set_status_(QStringLiteral("Kestrova Assistant answered using %1.").arg(reply.source));

    box_->setReadOnly(false);
    // The prefixes have to match those in message_line(), or the same conversation would read
    // differently once the panel is rebuilt. Appending does not drop older lines; the message
    // limit applies only when the box is filled afresh.
    box_->appendPlainText(QStringLiteral("You: ") + text);
    box_->appendPlainText(QStringLiteral("Kestrova: ") + reply.text);
    box_->moveCursor(QTextCursor::End);
    box_->ensureCursorVisible();
    // Scrolls to the very bottom, so the new answer is in view even if the owner had scrolled up
    // to read earlier messages.
    box_->verticalScrollBar()->setValue(box_->verticalScrollBar()->maximum());
    box_->setReadOnly(true);
    sending_ = false;
}

// The parent widget owns the returned panel and deletes it; with a null parent that falls to the
// caller. Placing it in a layout is also left to the caller.
AssistantPanel* render_assistant(QWidget* parent, AssistantState& state, AppProfile& profile,
                                 const ProfileStore& store, std::function<void(const QString&)> set_status,
                                 AssistantPanel::Answerer answerer) {
    return new AssistantPanel(parent, state, profile, store, std::move(set_status), std::move(answerer));
}

}  // namespace kestrova::gui
