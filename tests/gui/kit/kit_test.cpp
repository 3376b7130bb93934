#include "core/assistant/help_content.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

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
    EXPECT_TRUE(frame.findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(frame.layout(), nullptr);
    new QVBoxLayout(&frame);  // a new layout can be set afterwards
    EXPECT_NE(frame.layout(), nullptr);
}

TEST(Kit, ScriptedInteractionAnswersInOrder) {
    ScriptedInteraction s;
    s.yes_no_answers = {true};
    s.file_answers = {QStringLiteral("/tmp/a.csv")};
    s.text_answers = {std::nullopt, QStringLiteral("typed")};
    EXPECT_TRUE(s.ask_yes_no(nullptr, QStringLiteral("Q"), QStringLiteral("?")));
    EXPECT_FALSE(s.ask_yes_no(nullptr, QStringLiteral("Q"), QStringLiteral("?")));
    EXPECT_EQ(s.open_file(nullptr, QStringLiteral("Choose"), {{QStringLiteral("CSV files"), QStringLiteral("*.csv")},
                                                              {QStringLiteral("All files"), QStringLiteral("*.*")}}),
              QStringLiteral("/tmp/a.csv"));
    EXPECT_EQ(s.asked[2].text, QStringLiteral("CSV files (*.csv);;All files (*.*)"));
    EXPECT_FALSE(s.ask_text(nullptr, QStringLiteral("T"), QStringLiteral("p")).has_value());
    EXPECT_EQ(s.ask_text(nullptr, QStringLiteral("T"), QStringLiteral("p")).value(), QStringLiteral("typed"));
    EXPECT_TRUE(s.open_file(nullptr, QStringLiteral("Again"), {}).isEmpty());
}

}  // namespace
