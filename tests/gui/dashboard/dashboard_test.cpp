// The dashboard's screen: modes, actions shown, profile lines, inventory glance, theme.

#include "dashboard_support.h"
#include "gui/screen_checks.h"

#include "gui/dashboard/appearance_dialog.h"
#include "gui/kit/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <functional>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::DashboardTest;

namespace {

// Collects the text of the labels under w, nested ones included. isHidden() is tested rather than
// isVisible(), because a child of a window not yet shown is not visible but not hidden either;
// this lets a test read the dashboard without calling show().
QStringList labels(const QWidget* w) {
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (!l->isHidden() && l->parent()) out << l->text();
    return out;
}

InventoryItem item(const QString& identity, const QString& name, bool review = false) {
    InventoryItem i;
    i.identity_key = identity;
    i.product_name = name;
    i.needs_review = review;
    return i;
}

TEST_F(DashboardTest, NewDashboardIsSimplifiedAndReady) {
    Dashboard& d = make();
    EXPECT_EQ(d.mode(), QStringLiteral("simple"));
    EXPECT_EQ(d.status(), QStringLiteral("Ready."));
    EXPECT_EQ(d.status_label()->text(), QStringLiteral("Ready."));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Kestrova, V1.1.4 - Simplified Mode"));
    // No destinations, price sync, clean-up or sales: Get Inventory is the only action.
    EXPECT_EQ(d.button_texts(), (QStringList{QStringLiteral("Go to Full Dashboard"), QStringLiteral("Tutorials"),
                                             QStringLiteral("Get Inventory")}));
    const QStringList text = labels(&d);
    EXPECT_EQ(text.first(), QStringLiteral("Kestrova"));  // empty business name
    EXPECT_TRUE(text.contains(QStringLiteral("Kestrova dashboard")));
    EXPECT_TRUE(text.contains(QString::fromLatin1(WATERMARK_TEXT)));
    EXPECT_EQ(profile.jobs.size(), 7u);  // default jobs brought up to date
    EXPECT_FALSE(saved());               // ... but not saved by the dashboard itself
}

// The order setting names two actions and leaves two out: Clean-up and Price Sync come first as
// listed, and Inventory Push and Sales Intelligence follow although nothing places them. Get
// Inventory is marked hidden and has to be missing in both modes.
TEST_F(DashboardTest, ActionsFollowSettingsOrderAndHiddenMarks) {
    profile.business.business_name = QStringLiteral("Corner Shop");
    profile.price_profile.enabled = true;
    profile.cleanup_profile.enabled = true;
    profile.sales_report.enabled = true;
    DestinationProfile pos;
    pos.destination_type = QStringLiteral("pos");
    pos.enabled = true;
    profile.destinations.push_back(pos);
    profile.appearance.action_order = {QStringLiteral("cleanup"), QStringLiteral("price_sync")};
    profile.appearance.hidden_actions = {QStringLiteral("get_inventory")};
    Dashboard& d = make();
    EXPECT_EQ(labels(&d).first(), QStringLiteral("Corner Shop"));
    // Skips the two buttons that come before the actions in simplified mode, Go to Full Dashboard
    // and Tutorials.
    const QStringList simple = d.button_texts().mid(2);
    EXPECT_EQ(simple, (QStringList{QStringLiteral("Clean-up"), QStringLiteral("Price Sync"),
                                   QStringLiteral("Inventory Push"), QStringLiteral("Sales Intelligence")}));
    d.go_full();
    EXPECT_EQ(d.button(QStringLiteral("Get Inventory")), nullptr);
    EXPECT_NE(d.button(QStringLiteral("Clean-up")), nullptr);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Kestrova, V1.1.4 - Full Dashboard"));
}

TEST_F(DashboardTest, FullModeShowsProfileToolsAndAThirtyLineGlance) {
    for (int i = 0; i < 45; ++i) profile.inventory.push_back(item(QStringLiteral("B%1").arg(i), QStringLiteral("Item %1").arg(i)));
    // Items 1 and 40 are marked for review. Item 40 lies past the thirty lines of the glance, so a
    // count of 2 shows that the total covers the whole inventory and not just the lines on screen.
    profile.inventory[1] = item(QString(), QStringLiteral("Nameless id"), true);
    profile.inventory[2] = item(QStringLiteral("X2"), QString());
    profile.inventory[40].needs_review = true;
    Dashboard& d = make();
    d.go_full();
    const QStringList text = labels(&d);
    EXPECT_TRUE(text.contains(QStringLiteral("45 item(s) stored")));
    EXPECT_TRUE(text.contains(QStringLiteral("2 item(s) need review")));
    for (const QString& line : profile_lines(profile)) EXPECT_TRUE(text.contains(line)) << line.toStdString();
    const QStringList glance = d.inventory_box()->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(glance.size(), 30);
    EXPECT_EQ(glance[0], QStringLiteral("B0 | Item 0"));
    EXPECT_EQ(glance[1], QStringLiteral("[missing id] | Nameless id REVIEW"));
    EXPECT_EQ(glance[2], QStringLiteral("X2 | [no name]"));
    EXPECT_TRUE(d.inventory_box()->isReadOnly());
    for (const char* tool : {"Review Inventory", "Appearance Settings", "Button Layout", "Field Mapping", "Tutorials",
                             "Run Setup Check", "Connector Setup Check", "Operation Summary", "Export Profile",
                             "Import Profile", "Reopen Setup Wizard", "Go to Simplified Mode"})
        EXPECT_NE(d.button(QString::fromLatin1(tool)), nullptr) << tool;
    EXPECT_NE(d.assistant_panel(), nullptr);

    profile.inventory.clear();
    d.render();
    EXPECT_EQ(d.inventory_box()->toPlainText(), QStringLiteral("No inventory imported yet."));
}

// Qt labels may take text with tags for rich text, so names and status have to be shown as plain
// text. The samples go into the heading, the owner name and a product name, and the status gets
// tags of its own.
TEST_F(DashboardTest, MarkupInOwnerAndSupplierTextIsShownAsTyped) {
    using kestrova::test::MARKUP_HIDDEN;
    using kestrova::test::MARKUP_HUGE;
    using kestrova::test::MARKUP_IMAGE;
    profile.business.business_name = MARKUP_HUGE;
    profile.business.owner_name = MARKUP_HIDDEN;
    profile.inventory.push_back(item(QStringLiteral("<b>A1</b>"), MARKUP_IMAGE));
    Dashboard& d = make();
    d.set_status(QStringLiteral("Saved <i>2</i> item(s)."));
    // The first pass checks simplified mode, in which the dashboard opens; the second switches to
    // full mode first. The status set above has to outlast that switch with its tags intact.
    for (const char* mode : {"simple", "full"}) {
        if (QLatin1String(mode) == QLatin1String("full")) d.go_full();
        EXPECT_EQ(kestrova::test::markup_problems(&d), "") << mode;
        EXPECT_EQ(d.status_label()->text(), QStringLiteral("Saved <i>2</i> item(s).")) << mode;
        EXPECT_EQ(d.status_label()->textFormat(), Qt::PlainText) << mode;
    }
    const QStringList shown = labels(&d);
    for (const QString& line : profile_lines(profile)) EXPECT_TRUE(shown.contains(line)) << line.toStdString();
    d.go_simple();
    // The heading shows the literal characters at the heading's size, not huge red text.
    QLabel* heading = nullptr;
    for (QLabel* l : d.findChildren<QLabel*>())
        if (l->text() == MARKUP_HUGE) heading = l;
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->textFormat(), Qt::PlainText);
    EXPECT_TRUE(heading->styleSheet().contains(QStringLiteral("color:")));
}

// Pixels of `image` that stand out from `background` by at least 3:1.
int pixels_standing_out(const QImage& image, const QColor& background) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (kestrova::test::contrast_ratio(image.pixelColor(x, y), background) >= 3.0) ++n;
    return n;
}

TEST_F(DashboardTest, ToolsOutOfSightHaveAScrollBarThatStandsOutInEveryTheme) {
    for (const auto& [key, colors] : THEMES()) {
        for (const QSize size : {QSize(1040, 720), QSize(900, 620)}) {
            const std::string at = key.toStdString() + " " + std::to_string(size.width());
            profile.appearance.theme = key;
            // make() destroys the dashboard of the previous round, so a fresh reference is taken
            // each time. The theme is set beforehand so that the new dashboard is built with it.
            Dashboard& d = make();
            d.resize(size);
            d.go_full();
            d.show();
            // Layout and scroll range settle while the show events are handled; read earlier, the
            // bar's visibility, width and maximum could be stale.
            QApplication::processEvents();
            QScrollBar* bar = d.tools_scroll()->verticalScrollBar();
            ASSERT_TRUE(bar->isVisible()) << at;
            EXPECT_GT(bar->maximum(), 0) << at;  // there is more below
            EXPECT_GE(bar->width(), 10) << at;
            // The handle: a solid run of the bar at 3:1 or more against the panel.
            const QImage shot = bar->grab().toImage();
            // The smallest area accepted is the bar's width less 4, over 24 rows. A bar 10 wide
            // must show (10 - 4) * 24 = 144 pixels that stand out.
            EXPECT_GE(pixels_standing_out(shot, QColor(colors.panel)), (bar->width() - 4) * 24) << at;
            // The track itself is marked too, so an owner sees the bar's length.
            const QImage track = bar->grab(QRect(0, bar->height() - 30, bar->width(), 28)).toImage();
            EXPECT_GT(pixels_standing_out(track, QColor(colors.panel)), 0) << at;
            d.hide();
        }
    }
}

TEST_F(DashboardTest, RedrawsKeepWhereTheOwnerScrolledTo) {
    profile.appearance.font_size = QStringLiteral("large");
    Dashboard& d = make();
    d.resize(900, 620);
    d.go_full();
    d.show();
    QApplication::processEvents();
    QScrollBar* bar = d.tools_scroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 40);
    // The position is neither the top nor the end: a maximum above 40 leaves a value of at least
    // 31, still 10 short of the end. A redraw that jumps to either end gives a different value.
    bar->setValue(bar->maximum() - 10);
    const int scrolled = bar->value();
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The steps run one after another on the same dashboard, so the position has to survive the
    // earlier redraws too.
    const std::vector<Step> steps = {
        {"redraw", [&] { d.render(); }},
        {"appearance saved",
         [&] {
             // The handler has to be queued first, since it answers the dialog that
             // edit_appearance() opens.
             on_dialog<AppearanceDialog>([](AppearanceDialog& a) { a.save(); });
             d.edit_appearance();
         }},
        {"to simplified mode and back",
         [&] {
             d.go_simple();
             QApplication::processEvents();
             d.go_full();
         }},
    };
    for (const Step& step : steps) {
        step.run();
        QApplication::processEvents();
        // Asks for the scroll area again, because a redraw may replace the widgets and leave bar
        // pointing at a deleted one.
        EXPECT_EQ(d.tools_scroll()->verticalScrollBar()->value(), scrolled) << step.name;
    }
}

TEST_F(DashboardTest, SimplifiedStatusWrapsAt360Pixels) {
    for (const char* size : {"small", "medium", "large"}) {
        profile.appearance.font_size = QString::fromLatin1(size);
        Dashboard& d = make();
        d.set_status(QStringLiteral("Saved 36 item(s). Skipped 2 item(s). Review Inventory lists the items that still "
                                    "need a barcode or SKU before they can be pushed."));
        d.show();
        QApplication::processEvents();
        EXPECT_EQ(d.status_label()->width(), 360) << size;
        // A short text takes the width it needs.
        d.set_status(QStringLiteral("Ready."));
        QApplication::processEvents();
        EXPECT_LT(d.status_label()->width(), 360) << size;
        // The lower bound is the pixel width of the text on one line, so a short status is neither
        // wrapped nor cut.
        EXPECT_GE(d.status_label()->width(), d.status_label()->fontMetrics().horizontalAdvance(d.status()))
            << size;
        d.hide();
    }
}

TEST_F(DashboardTest, AssistantBoxAndEntryFollowTheTheme) {
    for (const auto& [key, colors] : THEMES()) {
        profile.appearance.theme = key;
        Dashboard& d = make();
        d.go_full();
        d.show();
        QApplication::processEvents();
        for (QWidget* field : {static_cast<QWidget*>(d.assistant_panel()->box()),
                               static_cast<QWidget*>(d.assistant_panel()->entry())}) {
            const QImage shot = field->grab().toImage();
            const QColor inside = shot.pixelColor(shot.width() - 12, shot.height() / 2);  // past any text
            // Two bounds hold the fill in place: at least 4.5:1 against the text colour keeps
            // typed text readable, and under 1.5:1 against the panel stops a plain white field
            // from glaring on a dark theme.
            EXPECT_GE(kestrova::test::contrast_ratio(inside, QColor(colors.text)), 4.5)
                << key.toStdString() << " " << field->metaObject()->className();
            EXPECT_LT(kestrova::test::contrast_ratio(inside, QColor(colors.panel)), 1.5)
                << key.toStdString() << " " << field->metaObject()->className();  // close to its panel
        }
        d.hide();
    }
}

TEST_F(DashboardTest, AssistantKeepsItsSevenLinesAtTheMinimumSizeWithLargeText) {
    profile.appearance.font_size = QStringLiteral("large");
    profile.appearance.theme = QStringLiteral("dark_cyan");
    // In a main window held at the program's minimum size, as the program does.
    QMainWindow main;
    main.setMinimumSize(900, 620);
    Dashboard& d = make();
    // The main window now owns and deletes the dashboard, so the fixture has to let go of it or it
    // would be deleted twice. From here the fixture's pointer is null and click() cannot be used;
    // d stays valid while main lives.
    main.setCentralWidget(dashboard.release());
    main.resize(900, 620);
    d.set_status(QStringLiteral("Saved 36 item(s). Skipped 2 item(s). Review Inventory lists the items that still need "
                                "a barcode or SKU; Connector Setup Check confirms each connection before a push."));
    d.go_full();
    main.show();
    QApplication::processEvents();
    // A platform may give a window another size than asked for. A taller one would make the checks
    // below too easy, so the test stops here.
    ASSERT_EQ(main.height(), 620);
    QPlainTextEdit* box = d.assistant_panel()->box();
    EXPECT_GE(box->height(), 7 * box->fontMetrics().lineSpacing());
    // Every part of the column and of the assistant lies inside it, whole, one below the
    // other (the column scrolls when the window is short): nothing overlaps or is cut.
    for (QWidget* container : {d.assistant_panel()->parentWidget(), static_cast<QWidget*>(d.assistant_panel())}) {
        QList<QWidget*> parts;
        // Direct children only, since a nested widget lies inside its parent and would count as an
        // overlap. Invisible ones take no room on screen.
        for (QWidget* w : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible()) parts << w;
        // findChildren does not return widgets by position. Once they are sorted from top to
        // bottom, comparing each with the one before it is enough to find an overlap in a column.
        std::sort(parts.begin(), parts.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        for (int i = 0; i < parts.size(); ++i) {
            const QRect r = parts[i]->geometry();
            const char* name = parts[i]->metaObject()->className();
            EXPECT_TRUE(container->rect().contains(r)) << name;
            if (i > 0) {
                // QRect::bottom() is the last row inside the rectangle, so parts that touch pass:
                // one at y 0 with height 20 has bottom 19, and the next may start at 20.
                EXPECT_GT(r.top(), parts[i - 1]->geometry().bottom()) << name;
            }
        }
    }
    bool scrolls = false;
    // Looks for a scroll area around the panel at any level. Inside one the panel may rightly
    // reach past the visible part, so its place within the dashboard is checked when there is
    // none.
    for (QWidget* w = d.assistant_panel(); w; w = w->parentWidget()) scrolls = scrolls || qobject_cast<QScrollArea*>(w);
    if (!scrolls) {
        EXPECT_TRUE(d.rect().contains(QRect(d.assistant_panel()->mapTo(&d, QPoint(0, 0)), d.assistant_panel()->size())));
    }
}

TEST_F(DashboardTest, SwitchingModesKeepsStatusAndAssistantState) {
    Dashboard& d = make();
    d.set_status(QStringLiteral("Something happened."));
    click(QStringLiteral("Go to Full Dashboard"));
    ASSERT_EQ(d.mode(), QStringLiteral("full"));
    // Simplified mode has no assistant panel, so this unsent draft has to be kept elsewhere during
    // the switch and put into the entry when full mode returns.
    d.assistant_panel()->entry()->setText(QStringLiteral("half a question"));
    // Added straight to the state, not through the panel. It shows in the box after the return
    // because the box is filled from the state, with the role "user" shown as "You".
    d.assistant_state().history.push_back({QStringLiteral("user"), QStringLiteral("earlier")});
    click(QStringLiteral("Go to Simplified Mode"));
    EXPECT_EQ(d.status_label()->text(), QStringLiteral("Something happened."));
    EXPECT_EQ(d.assistant_panel(), nullptr);
    d.go_full();
    EXPECT_EQ(d.status_label()->text(), QStringLiteral("Something happened."));
    EXPECT_EQ(d.assistant_panel()->entry()->text(), QStringLiteral("half a question"));
    EXPECT_TRUE(d.assistant_panel()->box()->toPlainText().contains(QStringLiteral("You: earlier")));
}

// Every panel-coloured widget of the screen, by colour.
QStringList filled_colours(const QWidget* root) {
    // Qt paints the Window colour of a child widget when autoFillBackground is set; without it the
    // parent shows through, so such widgets are left out. Colours come out as names such as
    // #111111, and one name can appear several times.
    QStringList out;
    for (const QWidget* w : root->findChildren<QWidget*>())
        if (w->autoFillBackground() && w->parent() && !w->isHidden())
            out << w->palette().color(QPalette::Window).name();
    return out;
}

TEST_F(DashboardTest, HighContrastThemeInBothModesWhileDialogsKeepTheBasePalette) {
    profile.appearance.theme = QStringLiteral("high_contrast");
    Dashboard& d = make();
    // Pass 0 looks at simplified mode and pass 1 at full mode. The last go_full() leaves the full
    // screen up, which has the Appearance Settings button clicked below.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(d.palette().color(QPalette::Window).name(), QStringLiteral("#000000"));
        EXPECT_TRUE(filled_colours(&d).contains(QStringLiteral("#111111")));
        EXPECT_FALSE(filled_colours(&d).contains(QStringLiteral("#ffffff")));
        d.go_full();
    }
    QString dialog_background;
    on_dialog<AppearanceDialog>([&](AppearanceDialog& dlg) {
        dialog_background = dlg.palette().color(QPalette::Window).name();
        dlg.cancel();
    });
    click(QStringLiteral("Appearance Settings"));
    EXPECT_EQ(dialog_background, QString::fromLatin1(BG));
}

TEST_F(DashboardTest, SoftShapeGivesFlatButtons) {
    profile.appearance.button_shape = QStringLiteral("soft");
    profile.appearance.font_size = QStringLiteral("large");
    Dashboard& d = make();
    EXPECT_EQ(button_look(d.button(QStringLiteral("Get Inventory"))).relief, Relief::Flat);
    EXPECT_TRUE(d.button(QStringLiteral("Get Inventory"))->styleSheet().contains(QStringLiteral("font-size: 12pt")));
}

}  // namespace
