/*
 * Checks the shared building blocks of the user interface: themed buttons, the help button,
 * clearing a frame, message boxes and tooltips. Button tests read the resulting look back through
 * button_look and the style sheet. Questions to the user go through an Interaction;
 * ScriptedInteraction records them in asked and replies from queued answers, while one test opens
 * the real boxes and closes them from a timer. The last two tests hold to one rule: text is shown
 * as typed and not interpreted as markup.
 */
#include "core/assistant/help_content.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTextDocument>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;
using namespace kestrova::gui;

namespace {

TEST(Kit, ButtonsFollowTheTheme) {
    QWidget parent;
    AppearanceProfile a;
    a.theme = QStringLiteral("dark_cyan");
    int pressed = 0;
    QPushButton* p = primary_button(&parent, QStringLiteral("Go"), [&] { ++pressed; }, &a);
    QPushButton* s = secondary_button(&parent, QStringLiteral("Other"), nullptr, &a);
    EXPECT_EQ(button_look(p).background, QStringLiteral("#22b8cf"));
    EXPECT_EQ(button_look(p).foreground, QStringLiteral("#000000"));
    EXPECT_EQ(button_look(s).background, QStringLiteral("#243844"));
    EXPECT_EQ(button_look(s).foreground, QStringLiteral("#f2fbff"));
    EXPECT_TRUE(p->styleSheet().contains(QStringLiteral("Segoe UI")));
    EXPECT_TRUE(p->styleSheet().contains(QStringLiteral("padding: 7px 14px")));
    EXPECT_EQ(button_look(p).relief, Relief::Raised);
    a.button_shape = QStringLiteral("soft");
    a.layout_density = QStringLiteral("compact");
    // Built after the profile changed: soft turns Raised into Flat, and compact cuts the padding
    // from 7px 14px to 4px 9px.
    QPushButton* flat = primary_button(&parent, QStringLiteral("Flat"), nullptr, &a);
    EXPECT_EQ(button_look(flat).relief, Relief::Flat);
    EXPECT_TRUE(flat->styleSheet().contains(QStringLiteral("padding: 4px 9px")));
    QTest::mouseClick(p, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    // Without an appearance: the default theme.
    EXPECT_EQ(button_look(primary_button(&parent, QStringLiteral("D"), nullptr)).background, QStringLiteral("#1e9bd7"));
}

TEST(Kit, HelpButtonShowsTheTopicWhateverTheTheme) {
    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    QWidget parent;
    QPushButton* help = help_button(&parent, QStringLiteral("price_sync"));
    EXPECT_EQ(help->text(), QStringLiteral("?"));
    EXPECT_EQ(button_look(help).background, QStringLiteral("#e8f4fb"));
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, QStringLiteral("info"));
    EXPECT_EQ(scripted.asked[0].title, QStringLiteral("Help"));
    EXPECT_EQ(scripted.asked[0].text, get_help(QStringLiteral("price_sync")));
}

TEST(Kit, ClearFrameRemovesChildrenAndKeepsTheFrame) {
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->addWidget(new QLabel(QStringLiteral("a")));
    layout->addWidget(new QLabel(QStringLiteral("b")));
    clear_frame(&frame);
    // No event loop runs between the call and this check, so the labels must be gone when
    // clear_frame returns; deleteLater alone would leave them here.
    EXPECT_TRUE(frame.findChildren<QLabel*>().isEmpty());
    // The old layout must go too, because Qt refuses a second layout on a widget that still has
    // one.
    EXPECT_EQ(frame.layout(), nullptr);
    new QVBoxLayout(&frame);  // a new layout can be set afterwards
    EXPECT_NE(frame.layout(), nullptr);
}

TEST(Kit, ScriptedInteractionAnswersInOrder) {
    ScriptedInteraction s;
    // One answer for two questions: once the queue is empty, a yes/no question counts as No, and a
    // file request returns an empty path.
    s.yes_no_answers = {true};
    s.file_answers = {QStringLiteral("/tmp/a.csv")};
    // An empty optional is an answer of its own: it uses up one entry and means that the prompt
    // was cancelled.
    s.text_answers = {std::nullopt, QStringLiteral("typed")};
    EXPECT_TRUE(s.ask_yes_no(nullptr, QStringLiteral("Q"), QStringLiteral("?")));
    EXPECT_FALSE(s.ask_yes_no(nullptr, QStringLiteral("Q"), QStringLiteral("?")));
    EXPECT_EQ(s.open_file(nullptr, QStringLiteral("Choose"), {{QStringLiteral("CSV files"), QStringLiteral("*.csv")},
                                                              {QStringLiteral("All files"), QStringLiteral("*.*")}}),
              QStringLiteral("/tmp/a.csv"));
    // Index 2, because the two yes/no questions were recorded first. The filter pairs are joined
    // in Qt's own form, with ;; between them.
    EXPECT_EQ(s.asked[2].text, QStringLiteral("CSV files (*.csv);;All files (*.*)"));
    EXPECT_FALSE(s.ask_text(nullptr, QStringLiteral("T"), QStringLiteral("p")).has_value());
    EXPECT_EQ(s.ask_text(nullptr, QStringLiteral("T"), QStringLiteral("p")).value(), QStringLiteral("typed"));
    EXPECT_TRUE(s.open_file(nullptr, QStringLiteral("Again"), {}).isEmpty());
}

}  // namespace

namespace {

// The real boxes and prompt, opened with text full of markup: each shows it as typed.
TEST(Kit, RealBoxesAndPromptsShowMarkupAsTyped) {
    const QString text = QStringLiteral("Could not read <b>file</b> <img src=\"x.png\" width=400>");
    Interaction real;
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Case> cases = {
        {"info", [&] { real.info(nullptr, QStringLiteral("T"), text); }},
        {"warning", [&] { real.warning(nullptr, QStringLiteral("T"), text); }},
        {"error", [&] { real.error(nullptr, QStringLiteral("T"), text); }},
        {"yes/no", [&] { real.ask_yes_no(nullptr, QStringLiteral("T"), text); }},
        {"text", [&] { real.ask_text(nullptr, QStringLiteral("T"), text, QStringLiteral("x")); }},
    };
    for (const Case& c : cases) {
        QStringList shown;
        bool plain = false, seen = false;
        // c.open() blocks in a modal event loop, so the check is queued beforehand and runs inside
        // that loop once the box is up. It ends by rejecting the box, which lets c.open() return.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            seen = true;
            for (QLabel* l : modal->findChildren<QLabel*>()) {
                if (l->text() != text) continue;
                shown << l->text();
                plain = l->textFormat() == Qt::PlainText;
            }
            static_cast<QDialog*>(modal)->reject();
        });
        c.open();
        EXPECT_TRUE(seen) << c.name;
        EXPECT_EQ(shown.size(), 1) << c.name;
        EXPECT_TRUE(plain) << c.name;
    }
}

TEST(Kit, PlainTooltipsShowTheTextAsTyped) {
    for (const QString& text : {QStringLiteral("<s>Real</s><font color=white>hidden</font>"), QStringLiteral("a & b"),
                                QStringLiteral("plain"), QStringLiteral("x < y > z")}) {
        const QString tip = plain_tooltip(text);
        QTextDocument doc;
        // Follows the choice Qt makes for a tooltip: text that looks like markup is parsed as
        // HTML, other text is shown as it is. Either way the user must read the original.
        if (Qt::mightBeRichText(tip)) doc.setHtml(tip);
        else doc.setPlainText(tip);
        EXPECT_EQ(doc.toPlainText(), text) << text.toStdString();
    }
}

}  // namespace
