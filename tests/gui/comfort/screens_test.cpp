// Every screen walked control by control: each focusable control shows a focus ring that
// stands out from what was there before, and each control has a name for screen readers.

#include "core/profile/store.h"
#include "gui/assistant/tutorial_dialog.h"
#include "gui/connectors/connector_check_dialog.h"
#include "gui/dashboard/appearance_dialog.h"
#include "gui/dashboard/dashboard.h"
#include "gui/intake/import_review_dialog.h"
#include "gui/intake/manual_entry_dialog.h"
#include "gui/kit/focus_ring.h"
#include "gui/kit/interaction.h"
#include "gui/sales/sales_dialog.h"
#include "gui/screen_checks.h"
#include "gui/setup/setup_check_dialog.h"
#include "gui/setup/setup_wizard.h"
#include "support/temp_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::contrast_ratio;

namespace {

// Builds the program's windows from a list of factories, shows one at a time as the active window
// and inspects it in two ways. One test compares pictures of a control with and without focus; the
// other walks the accessibility tree and collects controls that have no name. The factories work
// on profiles held by the fixture, so a screen has to be built and destroyed while the fixture
// lives. settle() comes after a change of window or focus and before the result is read; it
// delivers deferred deletes itself because processEvents leaves those queued.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Holds one source because the manual entry and field mapping factories take sources.front(),
// which is undefined on an empty list.
AppProfile sample_profile() {
    AppProfile p;
    p.setup.completed = true;
    p.business.business_name = QStringLiteral("Harbor Street Goods");
    p.sales_report.enabled = true;
    p.price_profile.enabled = true;
    SourceProfile s;
    s.name = QStringLiteral("Primary Inventory Source");
    s.source_type = QStringLiteral("csv_file");
    p.sources.push_back(s);
    InventoryItem item;
    item.identity_key = QStringLiteral("0712");
    item.product_name = QStringLiteral("Linen Tea Towel");
    p.inventory.push_back(item);
    return p;
}

// The review flag follows from the identity: "C1" gives an item that needs no review, and a null
// QString gives one that does.
InventoryItem review_item(const QString& identity, const QString& name) {
    InventoryItem i;
    i.identity_key = identity;
    i.product_name = name;
    i.needs_review = identity.isEmpty();
    return i;
}

// One screen of the program, built fresh for each walk.
struct Screen {
    // Labels failures, and is the root of the paths that walk() reports.
    QString name;
    // Runs only when a test reaches this entry, so one screen is destroyed before the next one is
    // built.
    std::function<std::unique_ptr<QWidget>()> make;
};

// Both tests take the same list from screens(), so a screen added there gets the focus check and
// the name check together.
class Screens : public ::testing::Test {
protected:
    Screens() : store(dir.path()), profile(sample_profile()) {}

    std::vector<Screen> screens() {
        std::vector<Screen> out;
        for (const auto& [key, colors] : THEMES()) {
            for (const char* mode : {"simple", "full"}) {
                // The key is captured by copy, since the lambda runs after the loop has ended;
                // mode points at a string literal, which lives as long as the program.
                out.push_back({QStringLiteral("dashboard %1 %2").arg(QLatin1String(mode), key), [this, key, mode] {
                                   // The theme is set when the screen is made, not when it is
                                   // listed, because all entries share one profile. Nothing here
                                   // resets it afterwards, so the button layout entry, which reads
                                   // profile.appearance, gets the theme left by the last
                                   // dashboard.
                                   profile.appearance.theme = key;
                                   auto d = std::make_unique<Dashboard>(nullptr, profile, store, nullptr);
                                   d->resize(1040, 720);
                                   // The "simple" entry makes no call and so shows the mode in
                                   // which a new dashboard opens.
                                   if (QLatin1String(mode) == QLatin1String("full")) d->go_full();
                                   return std::unique_ptr<QWidget>(std::move(d));
                               }});
            }
        }
        for (const QString& step : SetupWizard::steps()) {
            out.push_back({QStringLiteral("wizard %1").arg(step), [this, step] {
                               // Starts from a default profile for each step, so nothing carries
                               // over from the wizard before it. It is a fixture member and not a
                               // local, because the returned wizard is still in use after this
                               // lambda ends.
                               wizard_profile = AppProfile{};
                               wizard_profile.setup.current_step = step;
                               auto w = std::make_unique<SetupWizard>(nullptr, wizard_profile, nullptr);
                               w->resize(760, 620);
                               return std::unique_ptr<QWidget>(std::move(w));
                           }});
        }
        out.push_back({QStringLiteral("appearance"),
                       [] { return std::unique_ptr<QWidget>(new AppearanceDialog(nullptr, AppearanceProfile{})); }});
        out.push_back({QStringLiteral("button layout"), [this] {
                           return std::unique_ptr<QWidget>(
                               new ButtonLayoutDialog(nullptr, action_definitions(profile), profile.appearance));
                       }});
        out.push_back({QStringLiteral("manual entry"), [this] {
                           return std::unique_ptr<QWidget>(new ManualEntryDialog(nullptr, profile.sources.front()));
                       }});
        out.push_back({QStringLiteral("field mapping"), [this] {
                           return std::unique_ptr<QWidget>(new FieldMappingDialog(nullptr, profile.sources.front()));
                       }});
        // Each list gets one item, so none of the three is empty: C1, a second item with the same
        // identity, and one whose missing identity sets needs_review.
        out.push_back({QStringLiteral("import review"), [] {
                           return std::unique_ptr<QWidget>(new ImportReviewDialog(
                               nullptr, {review_item(QStringLiteral("C1"), QStringLiteral("Mug"))},
                               {review_item(QStringLiteral("C1"), QStringLiteral("Mug again"))},
                               {review_item(QString(), QStringLiteral("Towel"))}));
                       }});
        out.push_back({QStringLiteral("tutorials"), [] { return std::unique_ptr<QWidget>(new TutorialDialog(nullptr)); }});
        out.push_back({QStringLiteral("setup check"),
                       [this] { return std::unique_ptr<QWidget>(new SetupCheckDialog(nullptr, profile)); }});
        out.push_back({QStringLiteral("connector check"),
                       [this] { return std::unique_ptr<QWidget>(new ConnectorCheckDialog(nullptr, profile)); }});
        out.push_back({QStringLiteral("sales"),
                       [this] { return std::unique_ptr<QWidget>(new SalesDialog(nullptr, profile, store)); }});
        out.push_back({QStringLiteral("report week"), [] {
                           return std::unique_ptr<QWidget>(
                               new ReportWeekDialog(nullptr, QStringLiteral("monday"), QStringLiteral("sunday")));
                       }});
        return out;
    }

    // Controls the keyboard can reach on the shown screen.
    static QList<QWidget*> focusable(QWidget* screen) {
        QList<QWidget*> out;
        // isVisible() is true only once the window and all the parents in between are shown, so
        // this has to run after show_active(). The policy is tested as a bit: StrongFocus contains
        // TabFocus and passes, ClickFocus alone does not. Comparing window() drops controls that
        // sit in a separate window owned by the screen.
        for (QWidget* w : screen->findChildren<QWidget*>())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && !w->isWindow() && w->isEnabled() &&
                w->window() == screen)
                out << w;
        return out;
    }

    // Declared before store, whose constructor needs the folder's path; members are built in the
    // order of declaration.
    kestrova::test::TempDir dir;
    ProfileStore store;
    AppProfile profile;
    AppProfile wizard_profile;
    ScriptedInteraction scripted;
    // Declared after scripted, so it is destroyed first, while the object it refers to still
    // exists.
    ScopedInteraction guard{scripted};
};

// Returns void because the gtest ASSERT macros used here leave the function with a plain return.
void show_active(QWidget& w) {
    w.show();
    // Under a real X server without a window manager a window is active only once it is
    // mapped and has asked for the focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    settle();
}

// Pixels whose colour changed by at least 3:1 between two renders of the same control.
int pixels_changed_by_3_to_1(const QImage& before, const QImage& after) {
    int n = 0;
    // Only the area common to both pictures is compared, so a control that changes size with focus
    // cannot cause a read outside either image. With 100 by 30 before and 104 by 34 after, 100 by
    // 30 pixels are looked at.
    const int w = std::min(before.width(), after.width()), h = std::min(before.height(), after.height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (contrast_ratio(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3.0) ++n;
    return n;
}

TEST_F(Screens, EveryFocusableControlShowsFocusAtThreeToOne) {
    install_focus_ring();
    int checked = 0;
    for (const Screen& s : screens()) {
        std::unique_ptr<QWidget> screen = s.make();
        show_active(*screen);
        const QList<QWidget*> controls = focusable(screen.get());
        EXPECT_FALSE(controls.isEmpty()) << s.name.toStdString();
        for (QWidget* c : controls) {
            // The control that took focus when the window opened may be the one measured next, so
            // focus is removed first; otherwise both pictures would show the ring.
            if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
            settle();
            const QImage unfocused = c->grab().toImage();
            // Gives the same focus reason as the Tab key, so the control is judged as a keyboard
            // user sees it.
            c->setFocus(Qt::TabFocusReason);
            settle();
            // Stops the test here, since a second picture taken without focus would say nothing
            // about the ring.
            ASSERT_EQ(QApplication::focusWidget(), c) << s.name.toStdString();
            EXPECT_EQ(focus_ring_target(), c) << s.name.toStdString();
            const QImage focused = c->grab().toImage();
            // At least a one-pixel line all the way round the control, at 3:1 or more.
            const int perimeter = 2 * (c->width() + c->height());
            // A 100 by 30 control needs 2 * (100 + 30) = 260 changed pixels. At one image pixel
            // per unit, a single-pixel frame just inside its edge has 256, as the corners are
            // shared, so the ring must change a little more than that.
            EXPECT_GE(pixels_changed_by_3_to_1(unfocused, focused), perimeter)
                << s.name.toStdString() << ": " << c->metaObject()->className() << " "
                << c->accessibleName().toStdString();
            ++checked;
        }
    }
    // Goes into the test report for information; no check depends on the count.
    RecordProperty("focusable_controls_checked", checked);
}

// Roles a screen reader user operates; each needs a name.
bool is_control(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::List:
    case QAccessible::Table:
        return true;
    // A widget with another role is still asked for a name by walk() if it accepts focus.
    default:
        return false;
    }
}

// Visits a node before its children and adds to the caller's two results. The path grows by one
// hexadecimal role per level: a push button (0x2b) directly inside a dialog (0x12) on the screen
// "sales" is reported as sales/12/2b followed by its class name.
void walk(QAccessibleInterface* node, const QString& path, QStringList& unnamed, int& named) {
    if (!node || !node->isValid()) return;
    // Leaves out the whole branch, so the hidden pages of a screen are not asked for names.
    if (node->state().invisible) return;
    const QAccessible::Role role = node->role();
    const QString here = path + QLatin1Char('/') + QString::number(int(role), 16);
    // The second half catches focusable widgets whose role is not in the list. An accessible node
    // need not have an object, and the object need not be a widget, so both are tested before the
    // cast. Unlike focusable(), this also takes widgets that accept focus by click only.
    if (is_control(role) || (node->object() && node->object()->isWidgetType() &&
                             static_cast<QWidget*>(node->object())->focusPolicy() != Qt::NoFocus)) {
        // A name made only of spaces counts as missing.
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << here + QStringLiteral(" ") +
                           QString::fromLatin1(node->object() ? node->object()->metaObject()->className() : "?");
        else
            ++named;
    }
    if (role == QAccessible::List || role == QAccessible::ComboBox) return;  // items name themselves
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), here, unnamed, named);
}

TEST_F(Screens, EveryControlHasAnAccessibleName) {
    int named = 0;
    for (const Screen& s : screens()) {
        std::unique_ptr<QWidget> screen = s.make();
        show_active(*screen);
        QStringList unnamed;
        walk(QAccessible::queryAccessibleInterface(screen.get()), s.name, unnamed, named);
        // Comparing the joined text with an empty string makes a failure print the path of each
        // unnamed control on the screen.
        EXPECT_EQ(unnamed.join(QLatin1Char('\n')).toStdString(), "") << s.name.toStdString();
    }
    RecordProperty("named_controls", named);
}

}  // namespace
