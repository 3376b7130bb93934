/*
 * Checks the tutorial window in two ways: directly, by building the dialog and reading its menu
 * and text, and through the command that opens it. Picking a title replaces the text with the
 * matching entry from the tutorial content, and the tests compare the two. The command runs once
 * in a real modal loop, closed by a timer set beforehand, and once with a scripted handler
 * standing in for the user.
 */
#include "gui/assistant/tutorial_dialog.h"

#include "core/assistant/tutorial_content.h"
#include "gui/kit/interaction.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kestrova::gui {
namespace {

std::string str(const QString& s) { return s.toStdString(); }

TEST(TutorialCenter, OpensOnFirstSetupReadOnly) {
    TutorialDialog dialog;
    EXPECT_EQ(str(dialog.windowTitle()), "Kestrova Tutorials");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(760, 560));
    EXPECT_EQ(str(dialog.selected_title()), "First Setup");
    EXPECT_EQ(dialog.title_menu()->count(), 7);
    EXPECT_EQ(str(dialog.title_menu()->currentText()), "First Setup");
    // The opening text is that of the first entry in the list, so reordering the tutorials changes
    // what the window opens on.
    EXPECT_EQ(str(dialog.text_area()->toPlainText()), str(tutorial_text(TUTORIALS().front())));
    EXPECT_TRUE(dialog.text_area()->toPlainText().startsWith(
        "First Setup\n\nLearn how to get through Kestrova's first-run setup safely.\n\n1. Choose Guided Setup"));
    EXPECT_TRUE(dialog.text_area()->isReadOnly());
}

TEST(TutorialCenter, PickingATitleReplacesTheWholeTextAndTypingChangesNothing) {
    TutorialDialog dialog;
    dialog.show();
    dialog.title_menu()->setCurrentText("Price Sync");
    const QString price = dialog.text_area()->toPlainText();
    EXPECT_EQ(str(price), str(tutorial_text(tutorial_by_title("Price Sync"))));
    // Would fail if the new text were appended to the old one.
    EXPECT_FALSE(price.contains("First Setup"));
    EXPECT_TRUE(price.contains("\n5. Preview changes before allowing live price updates.\n"));

    dialog.text_area()->setFocus();
    // The keys go straight to the text area, and Backspace is tried as well because it could
    // delete text even where typing is refused.
    QTest::keyClicks(dialog.text_area(), "typed by the owner");
    QTest::keyClick(dialog.text_area(), Qt::Key_Backspace);
    EXPECT_EQ(str(dialog.text_area()->toPlainText()), str(price));

    dialog.select_title("Platform Adapters");
    EXPECT_TRUE(dialog.text_area()->toPlainText().startsWith("Platform Adapters\n\n"));
    EXPECT_TRUE(dialog.text_area()->isReadOnly());
}

TEST(TutorialCenter, CloseEndsTheModalWindowAndTheCommandSetsTheStatus) {
    // Real modal run: Close is pressed from inside the dialog's own event loop.
    bool saw_dialog = false;
    // Has to be set before `open_tutorials`, which does not return until the window closes. The
    // cast gives null for any other modal window, and `saw_dialog` then stays false.
    QTimer::singleShot(50, [&] {
        auto* dialog = dynamic_cast<TutorialDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        saw_dialog = true;
        QTest::mouseClick(dialog->close_button(), Qt::LeftButton);
    });
    QString status;
    QWidget parent;
    open_tutorials(&parent, [&](const QString& s) { status = s; });
    EXPECT_TRUE(saw_dialog);
    EXPECT_EQ(str(status), "Tutorial Center opened.");

    // Through the interaction seam, as the dashboard's tests drive it.
    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    QString shown;
    scripted.dialog_handlers.push_back([&](QDialog& d) {
        shown = d.windowTitle();
        // Even a rejected dialog leaves the status message set.
        return int(QDialog::Rejected);
    });
    // Cleared so that the message from the first opening cannot satisfy the check below.
    status.clear();
    open_tutorials(&parent, [&](const QString& s) { status = s; });
    EXPECT_EQ(str(shown), "Kestrova Tutorials");
    EXPECT_EQ(str(status), "Tutorial Center opened.");
}

}  // namespace
}  // namespace kestrova::gui
