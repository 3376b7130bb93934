// The appearance and button-layout dialogs, alone and from the dashboard.

#include "dashboard_support.h"

#include "gui/dashboard/appearance_dialog.h"
#include "gui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QApplication>
#include <QPushButton>
#include <QTest>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::DashboardTest;

namespace {

// The position of an entry matters: tests switch actions off by index (1 is inventory_push, 2
// price_sync, 3 cleanup), and the expected orders fall back on this sequence when no order is
// stored. Insert or move an entry and both have to be adjusted.
std::vector<ActionDefinition> all_enabled() {
    return {{QStringLiteral("get_inventory"), QStringLiteral("Get Inventory"), true},
            {QStringLiteral("inventory_push"), QStringLiteral("Inventory Push"), true},
            {QStringLiteral("price_sync"), QStringLiteral("Price Sync"), true},
            {QStringLiteral("cleanup"), QStringLiteral("Clean-up"), true},
            {QStringLiteral("sales_intelligence"), QStringLiteral("Sales Intelligence"), true}};
}

// Reads the labels the owner sees, top to bottom. working_order() and the saved profile hold keys
// instead, so "Clean-up" here corresponds to "cleanup" there.
QStringList rows(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

TEST(AppearanceDialog, MenusShowLabelsAndSaveKeepsTheLayout) {
    AppearanceProfile a;
    // Besides the unknown theme, the profile carries an action order and a hidden action. The
    // dialog must hand both back unchanged, or saving the appearance would wipe the button layout.
    a.theme = QStringLiteral("not_a_theme");
    a.action_order = {QStringLiteral("cleanup")};
    a.hidden_actions = {QStringLiteral("price_sync")};
    AppearanceDialog dialog(nullptr, a);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Appearance Settings"));
    EXPECT_EQ(dialog.size(), QSize(420, 420));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    QStringList themes;
    for (int i = 0; i < dialog.menu(0)->count(); ++i) themes << dialog.menu(0)->itemText(i);
    EXPECT_EQ(themes, (QStringList{QStringLiteral("Kestrova Classic"), QStringLiteral("Dark Cyan"),
                                   QStringLiteral("Light Office"), QStringLiteral("High Contrast"),
                                   QStringLiteral("Minimal"), QStringLiteral("Storefront")}));
    // An unknown theme shows the first label; saving untouched keeps the stored key.
    EXPECT_EQ(dialog.menu(0)->currentText(), QStringLiteral("Kestrova Classic"));
    EXPECT_EQ(dialog.menu(2)->currentText(), QStringLiteral("Comfortable"));
    // Choosing by label keeps the test independent of menu positions. The saved values are keys,
    // so "Soft / flat" must come back as "soft" and "Large" as "large".
    dialog.menu(1)->setCurrentIndex(dialog.menu(1)->findText(QStringLiteral("Soft / flat")));
    dialog.menu(3)->setCurrentIndex(dialog.menu(3)->findText(QStringLiteral("Large")));
    // One click has to end in false below, so the box must start out checked for a default
    // profile.
    dialog.splash_box()->click();
    dialog.save_button()->click();
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->theme, QStringLiteral("not_a_theme"));
    EXPECT_EQ(dialog.result()->button_shape, QStringLiteral("soft"));
    EXPECT_EQ(dialog.result()->font_size, QStringLiteral("large"));
    EXPECT_FALSE(dialog.result()->show_splash);
    EXPECT_EQ(dialog.result()->action_order, a.action_order);
    EXPECT_EQ(dialog.result()->hidden_actions, a.hidden_actions);
}

TEST(AppearanceDialog, CancelAndCloseReturnNothing) {
    AppearanceDialog dialog(nullptr, AppearanceProfile{});
    // A real change is made first, so that a cancel which still delivered the edited profile would
    // be noticed.
    dialog.menu(0)->setCurrentIndex(3);
    dialog.cancel_button()->click();
    EXPECT_FALSE(dialog.result().has_value());
    AppearanceDialog closed(nullptr, AppearanceProfile{});
    // Shown first so that close() acts on a visible window, as it does when the owner uses the
    // window's close control.
    closed.show();
    closed.menu(0)->setCurrentIndex(3);
    closed.close();
    EXPECT_FALSE(closed.result().has_value());
}

TEST(ButtonLayoutDialog, InitialOrderUsesStoredOrderThenDefinitions) {
    AppearanceProfile a;
    // The stored order mixes the awkward cases: cleanup is kept, inventory_push is dropped because
    // it is disabled below, the second cleanup is a duplicate and "nope" matches no definition.
    // The enabled actions not yet placed then follow in definition order: get_inventory,
    // price_sync, sales_intelligence.
    a.action_order = {QStringLiteral("cleanup"), QStringLiteral("inventory_push"), QStringLiteral("cleanup"),
                      QStringLiteral("nope")};
    auto actions = all_enabled();
    actions[1].enabled = false;
    EXPECT_EQ(ButtonLayoutDialog::initial_order(actions, a),
              (QStringList{QStringLiteral("cleanup"), QStringLiteral("get_inventory"), QStringLiteral("price_sync"),
                           QStringLiteral("sales_intelligence")}));
}

TEST(ButtonLayoutDialog, MovingKeepsCheckBoxesAndSaveListsHiddenInDefinitionOrder) {
    AppearanceProfile a;
    a.theme = QStringLiteral("storefront");
    // One action starts hidden and a second is hidden by a click below, so the saved list has to
    // merge a stored choice with a new one.
    a.hidden_actions = {QStringLiteral("cleanup")};
    ButtonLayoutDialog dialog(nullptr, all_enabled(), a);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dashboard Button Layout"));
    EXPECT_EQ(dialog.size(), QSize(500, 460));
    EXPECT_FALSE(dialog.check_box(QStringLiteral("cleanup"))->isChecked());
    dialog.check_box(QStringLiteral("get_inventory"))->click();

    // Nothing selected, first row up, last row down: no change.
    const QStringList start = dialog.working_order();
    dialog.move_up();
    dialog.list()->setCurrentRow(0);
    dialog.move_up();
    dialog.list()->setCurrentRow(4);
    dialog.move_down();
    EXPECT_EQ(dialog.working_order(), start);

    // Sales Intelligence goes from row 4 to 3 past Clean-up, then to 2 past Price Sync. The second
    // call works without selecting again because the current row follows the moved item.
    dialog.list()->setCurrentRow(4);
    dialog.move_up();
    dialog.move_up();
    EXPECT_EQ(dialog.list()->currentRow(), 2);
    EXPECT_EQ(rows(dialog.list()), (QStringList{QStringLiteral("Get Inventory"), QStringLiteral("Inventory Push"),
                                                QStringLiteral("Sales Intelligence"), QStringLiteral("Price Sync"),
                                                QStringLiteral("Clean-up")}));
    // The tick belongs to the action's key and not to a row, so reordering must not reset it.
    EXPECT_FALSE(dialog.check_box(QStringLiteral("get_inventory"))->isChecked());
    dialog.save_button()->click();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->theme, QStringLiteral("storefront"));
    EXPECT_EQ(dialog.result()->action_order,
              (QStringList{QStringLiteral("get_inventory"), QStringLiteral("inventory_push"),
                           QStringLiteral("sales_intelligence"), QStringLiteral("price_sync"), QStringLiteral("cleanup")}));
    // cleanup was hidden first, yet get_inventory leads because the list follows the definitions
    // (index 0 before index 3) and neither the clicks nor the new row order.
    EXPECT_EQ(dialog.result()->hidden_actions, (QStringList{QStringLiteral("get_inventory"), QStringLiteral("cleanup")}));
}

// Focus alone gives the list a current row without selecting it: the buttons do nothing
// until the owner picks a row.
TEST(ButtonLayoutDialog, MoveButtonsNeedASelectedRowNotJustAFocusedList) {
    ButtonLayoutDialog dialog(nullptr, all_enabled(), AppearanceProfile{});
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    // Keyboard focus goes to a widget in the active window, so without this wait the list might
    // not really hold focus and the check below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.list()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QStringList start = dialog.working_order();
    // Move Down comes first on purpose: if the focused first row counted as selected, Move Up
    // would leave it at the top anyway, while Move Down would change the order.
    for (const char* text : {"Move Down", "Move Up", "Move Down"}) {
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == QLatin1String(text)) b->click();
        EXPECT_EQ(dialog.working_order(), start) << text;
    }
    // A click on a row selects it; then the buttons move it.
    QListWidget* list = dialog.list();
    // visualItemRect() gives viewport coordinates, so the click has to be sent to the viewport and
    // not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Move Up")) b->click();
    // Row 1 moved up by one becomes the first row.
    EXPECT_EQ(dialog.working_order().first(), start[1]);
}

TEST(ButtonLayoutDialog, OnlyEnabledActionsTakePart) {
    AppearanceProfile a;
    a.action_order = {QStringLiteral("price_sync"), QStringLiteral("sales_intelligence")};
    a.hidden_actions = {QStringLiteral("cleanup")};
    auto actions = all_enabled();
    // Leaves get_inventory and sales_intelligence. The stored price_sync is skipped,
    // sales_intelligence keeps its stored place at the front and get_inventory is appended.
    actions[1].enabled = actions[2].enabled = actions[3].enabled = false;
    ButtonLayoutDialog dialog(nullptr, actions, a);
    EXPECT_EQ(rows(dialog.list()), (QStringList{QStringLiteral("Sales Intelligence"), QStringLiteral("Get Inventory")}));
    // A disabled action has no check box, so callers get null for its key and must test for that.
    EXPECT_EQ(dialog.check_box(QStringLiteral("cleanup")), nullptr);
    dialog.save();
    EXPECT_EQ(dialog.result()->action_order,
              (QStringList{QStringLiteral("sales_intelligence"), QStringLiteral("get_inventory")}));
    // cleanup was stored as hidden, but saving rebuilds the list from the actions that take part,
    // so the disabled one drops out.
    EXPECT_TRUE(dialog.result()->hidden_actions.isEmpty());
}

TEST_F(DashboardTest, LookDialogsSaveOrChangeNothing) {
    Dashboard& d = make();
    d.go_full();
    // Handlers are registered before the clicks that open their dialogs. One dialog is closed and
    // the other cancelled, which covers two ways of leaving without a save.
    on_dialog<AppearanceDialog>([](AppearanceDialog& a) { a.close(); });
    on_dialog<ButtonLayoutDialog>([](ButtonLayoutDialog& b) { b.cancel(); });
    click(QStringLiteral("Appearance Settings"));
    click(QStringLiteral("Button Layout"));
    EXPECT_FALSE(saved());
    EXPECT_EQ(d.status(), QStringLiteral("Ready."));

    on_dialog<AppearanceDialog>([](AppearanceDialog& a) {
        a.menu(1)->setCurrentIndex(1);  // Soft / flat
        a.save();
    });
    click(QStringLiteral("Appearance Settings"));
    EXPECT_EQ(d.status(), QStringLiteral("Appearance settings saved."));
    EXPECT_EQ(stored().appearance.button_shape, QStringLiteral("soft"));
    // The saved shape must reach the buttons already on the dashboard, without a restart.
    EXPECT_EQ(button_look(d.button(QStringLiteral("Get Inventory"))).relief, Relief::Flat);

    on_dialog<ButtonLayoutDialog>([](ButtonLayoutDialog& b) {
        b.check_box(QStringLiteral("get_inventory"))->setChecked(false);
        b.save();
    });
    click(QStringLiteral("Button Layout"));
    EXPECT_EQ(d.status(), QStringLiteral("Button layout saved."));
    EXPECT_EQ(stored().appearance.hidden_actions, QStringList{QStringLiteral("get_inventory")});
    // The layout save has to start from the profile the appearance save left behind. Working from
    // an older copy would put the button shape back.
    EXPECT_EQ(stored().appearance.button_shape, QStringLiteral("soft"));
    // A hidden action has no button at all on the dashboard, so the lookup gives null.
    EXPECT_EQ(d.button(QStringLiteral("Get Inventory")), nullptr);
}

}  // namespace
