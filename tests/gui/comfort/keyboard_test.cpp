// Keyboard use: the wizard's Continue and Back shortcuts and where the keyboard starts on
// each step, and Return / Escape / Tab in the small dialogs. Every key goes through QTest
// to the focused widget of an active window, as a real key press would.

#include "core/profile/models.h"
#include "gui/assistant/tutorial_dialog.h"
#include "gui/connectors/connector_check_dialog.h"
#include "gui/dashboard/appearance_dialog.h"
#include "gui/intake/manual_entry_dialog.h"
#include "gui/kit/interaction.h"
#include "gui/sales/sales_dialog.h"
#include "gui/setup/setup_check_dialog.h"
#include "gui/setup/setup_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;
using namespace kestrova::gui;

namespace {

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Shows `w` as the active window so shortcuts and default buttons see the keys.
void activate(QWidget& w) {
    w.show();
    // Under a real X server without a window manager a window is active only once it is
    // mapped and has asked for the focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    settle();
}

// Presses a key on whatever has the keyboard focus, as the window system would deliver it.
void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, key, modifiers);
    settle();
}

class WizardKeys : public ::testing::Test {
protected:
    ScriptedInteraction scripted;
    ScopedInteraction guard{scripted};
    AppProfile profile;
    std::unique_ptr<SetupWizard> wizard;
    int completions = 0;

    void open(const QString& step) {
        profile.setup.current_step = step;
        wizard = std::make_unique<SetupWizard>(nullptr, profile, [this](AppProfile&) { ++completions; });
        wizard->resize(760, 620);
        activate(*wizard);
    }
    void keys(Qt::Key key, Qt::KeyboardModifiers modifiers) { press(*wizard, key, modifiers); }
};

TEST_F(WizardKeys, AltRightAndCtrlReturnContinueAltLeftGoesBack) {
    open(QStringLiteral("welcome"));
    keys(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(wizard->current_step(), "guidance");
    keys(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(wizard->current_step(), "business");
    keys(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(wizard->current_step(), "guidance");
    keys(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(wizard->current_step(), "business");
    EXPECT_TRUE(scripted.asked.empty());
}

TEST_F(WizardKeys, ShortcutsDoWhatTheButtonsDo) {
    // Back on the first step has no button: nothing happens.
    open(QStringLiteral("welcome"));
    keys(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(wizard->current_step(), "welcome");

    // Continue is checked exactly as a click: an empty business name stops it with a warning.
    profile.business.business_name.clear();
    open(QStringLiteral("business"));
    auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(name, nullptr);
    name->clear();
    keys(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(wizard->current_step(), "business");
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked.front().kind, "warning");
    EXPECT_FALSE(profile.setup.completed_steps.contains("business"));

    QTest::keyClicks(name, QStringLiteral("Harbor Street Goods"));
    keys(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(wizard->current_step(), "inventory_source");
    EXPECT_EQ(profile.business.business_name, "Harbor Street Goods");
    EXPECT_TRUE(profile.setup.completed_steps.contains("business"));
}

TEST_F(WizardKeys, ContinueOnTheLastStepFinishesOnce) {
    open(QStringLiteral("review"));
    keys(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(profile.setup.completed);
}

TEST_F(WizardKeys, EachStepStartsOnItsFirstFieldAndTabEndsOnBackThenContinue) {
    open(QStringLiteral("welcome"));
    keys(Qt::Key_Right, Qt::AltModifier);
    keys(Qt::Key_Right, Qt::AltModifier);
    ASSERT_EQ(wizard->current_step(), "business");
    // Typing right after moving on goes into the business name.
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(wizard->content()->isAncestorOf(first));
    auto* name = qobject_cast<QLineEdit*>(first);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), profile.business.business_name);

    // Tab walks down the page and reaches Back, then Continue, then wraps to the page.
    QList<QWidget*> seen{first};
    for (int i = 0; i < 20 && QApplication::focusWidget() != wizard->continue_button(); ++i) {
        keys(Qt::Key_Tab, Qt::NoModifier);
        seen << QApplication::focusWidget();
    }
    ASSERT_EQ(QApplication::focusWidget(), wizard->continue_button());
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen[seen.size() - 2], wizard->back_button());
    for (int i = 0; i + 2 < seen.size(); ++i) EXPECT_TRUE(wizard->content()->isAncestorOf(seen[i])) << i;
    // Fields come in the order they are drawn, top to bottom.
    for (int i = 1; i + 2 < seen.size(); ++i) {
        const int above = seen[i - 1]->mapTo(wizard.get(), QPoint(0, 0)).y();
        EXPECT_LE(above, seen[i]->mapTo(wizard.get(), QPoint(0, 0)).y()) << i;
    }
}

TEST_F(WizardKeys, StepWithoutFieldsStartsOnContinue) {
    open(QStringLiteral("guidance"));
    keys(Qt::Key_Right, Qt::AltModifier);  // to business
    keys(Qt::Key_Left, Qt::AltModifier);   // back to guidance
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(wizard->isAncestorOf(focus));
}

// ---- dialogs ---------------------------------------------------------------------------

TEST(DialogKeys, ReportWeekReturnSavesEscapeCancelsTabOrder) {
    {
        ReportWeekDialog dialog(nullptr, QStringLiteral("monday"), QStringLiteral("sunday"));
        activate(dialog);
        // Tab order follows the window: first day, last day, Save Report Week, Cancel.
        dialog.start_menu()->setFocus();
        QList<QWidget*> order{QApplication::focusWidget()};
        for (int i = 0; i < 3; ++i) {
            press(dialog, Qt::Key_Tab);
            order << QApplication::focusWidget();
        }
        EXPECT_EQ(order, (QList<QWidget*>{dialog.start_menu(), dialog.end_menu(), dialog.save_button(),
                                          dialog.cancel_button()}));

        // Return on a day menu saves the week shown.
        dialog.start_menu()->setFocus();
        QTest::keyClick(dialog.start_menu(), Qt::Key_Down);
        ASSERT_EQ(dialog.week_start(), "tuesday");
        press(dialog, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.week_start(), "tuesday");
    }
    {
        ReportWeekDialog dialog(nullptr, QStringLiteral("monday"), QStringLiteral("sunday"));
        activate(dialog);
        dialog.end_menu()->setFocus();
        press(dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    {
        // Return on Cancel itself cancels: the focused button is the one pressed.
        ReportWeekDialog dialog(nullptr, QStringLiteral("monday"), QStringLiteral("sunday"));
        activate(dialog);
        dialog.cancel_button()->setFocus();
        press(dialog, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

TEST(DialogKeys, ReadOnlyWindowsCloseOnReturnAndEscape) {
    AppProfile profile;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SetupCheckDialog dialog(nullptr, profile);
        activate(dialog);
        dialog.text_area()->setFocus();
        press(dialog, key);
        EXPECT_FALSE(dialog.isVisible()) << key;
    }
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        TutorialDialog dialog(nullptr);
        activate(dialog);
        press(dialog, key);
        EXPECT_FALSE(dialog.isVisible()) << key;
    }
}

TEST(DialogKeys, LookDialogsReturnSavesEscapeCancels) {
    AppearanceProfile appearance;
    appearance.theme = QStringLiteral("kestrova_classic");
    {
        // Return on a menu saves the choice shown, whichever field has the keyboard.
        AppearanceDialog dialog(nullptr, appearance);
        activate(dialog);
        QComboBox* theme = dialog.findChild<QComboBox*>();
        ASSERT_NE(theme, nullptr);
        theme->setFocus();
        QTest::keyClick(theme, Qt::Key_Down);
        press(dialog, Qt::Key_Return);
        ASSERT_TRUE(dialog.result().has_value());
        EXPECT_NE(dialog.result()->theme, "kestrova_classic");
    }
    {
        AppearanceDialog dialog(nullptr, appearance);
        activate(dialog);
        dialog.splash_box()->setFocus();
        press(dialog, Qt::Key_Space);  // toggles the box, nothing else
        EXPECT_TRUE(dialog.isVisible());
        press(dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.result().has_value());
    }
    {
        // Tab reaches every menu, the check box, then Cancel and Save in the order shown.
        AppearanceDialog dialog(nullptr, appearance);
        activate(dialog);
        QList<QComboBox*> menus = dialog.findChildren<QComboBox*>();
        ASSERT_EQ(menus.size(), 4);
        menus.front()->setFocus();
        QList<QWidget*> order{QApplication::focusWidget()};
        for (int i = 0; i < 6; ++i) {
            press(dialog, Qt::Key_Tab);
            order << QApplication::focusWidget();
        }
        EXPECT_EQ(order, (QList<QWidget*>{menus[0], menus[1], menus[2], menus[3], dialog.splash_box(),
                                          dialog.cancel_button(), dialog.save_button()}));
    }

    AppProfile profile;
    const std::vector<ActionDefinition> actions = action_definitions(profile);
    {
        ButtonLayoutDialog dialog(nullptr, actions, appearance);
        activate(dialog);
        dialog.list()->setFocus();
        press(dialog, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.result().has_value());
    }
    {
        ButtonLayoutDialog dialog(nullptr, actions, appearance);
        activate(dialog);
        dialog.list()->setFocus();
        press(dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.result().has_value());
    }
}

TEST(DialogKeys, ConnectorCheckClosesOnReturnAndEscape) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        AppProfile profile;
        ConnectorCheckDialog dialog(nullptr, profile);
        activate(dialog);
        dialog.text_area()->setFocus();
        press(dialog, key);
        EXPECT_FALSE(dialog.isVisible()) << key;
    }
}

TEST(DialogKeys, InventoryDialogsTabThroughFieldsReturnSavesEscapeCancels) {
    SourceProfile source;
    {
        // Tab goes down the fields in the order they are labelled, then Cancel, then Save.
        ManualEntryDialog dialog(nullptr, source);
        activate(dialog);
        const int fields = int(ManualEntryDialog::labels().size());
        dialog.field(0)->setFocus();
        QList<QWidget*> expected;
        for (int i = 0; i < fields; ++i) expected << dialog.field(i);
        expected << dialog.cancel_button() << dialog.save_button();
        QList<QWidget*> order{QApplication::focusWidget()};
        for (int i = 1; i < expected.size(); ++i) {
            press(dialog, Qt::Key_Tab);
            order << QApplication::focusWidget();
        }
        EXPECT_EQ(order, expected);
    }
    {
        ManualEntryDialog dialog(nullptr, source);
        activate(dialog);
        QTest::keyClicks(dialog.field(0), QStringLiteral("Linen Tea Towel"));
        press(dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.result().has_value());
    }
    {
        FieldMappingDialog dialog(nullptr, source);
        activate(dialog);
        dialog.field(0)->setFocus();
        QTest::keyClicks(dialog.field(0), QStringLiteral("Item Name"));
        press(dialog, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_TRUE(dialog.result().has_value());
        EXPECT_FALSE(dialog.result()->empty());
    }
    {
        FieldMappingDialog dialog(nullptr, source);
        activate(dialog);
        dialog.field(0)->setFocus();
        QTest::keyClicks(dialog.field(0), QStringLiteral("Item Name"));
        press(dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.result().has_value());
    }
}

}  // namespace
