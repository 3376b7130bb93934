// The dashboard's tools that open other families' windows: checks, sales, tutorials.

#include "dashboard_support.h"

#include "gui/assistant/tutorial_dialog.h"
#include "gui/connectors/connector_check_dialog.h"
#include "gui/dashboard/appearance_dialog.h"
#include "gui/intake/import_review_dialog.h"
#include "gui/intake/manual_entry_dialog.h"
#include "gui/sales/sales_dialog.h"
#include "gui/setup/setup_check_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

#include <QPlainTextEdit>
#include <QRegularExpression>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::DashboardTest;

namespace {

// Lines are trimmed first, so an indented entry counts too: "  [ERROR] a" and "[WARN] b" with the
// prefix [ERROR] give 1. A prefix in the middle of a line does not count.
int lines_starting(const QString& text, const QString& prefix) {
    int n = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(prefix)) ++n;
    return n;
}

TEST_F(DashboardTest, SetupCheckStatusCountsWhatTheDialogListed) {
    profile.business.business_name.clear();  // an error
    DestinationProfile web;
    web.name = QStringLiteral("Shop site");
    web.destination_type = QStringLiteral("website");
    web.enabled = true;
    profile.destinations.push_back(web);
    Dashboard& d = make();
    QString listed;
    // The list can be read while the dialog is open, so the handler copies it and then closes the
    // dialog, which lets run_setup_check() go on to set the status.
    on_dialog<SetupCheckDialog>([&](SetupCheckDialog& s) {
        listed = s.text_area()->toPlainText();
        s.close_button()->click();
    });
    d.run_setup_check();
    ASSERT_FALSE(listed.isEmpty());
    const int errors = lines_starting(listed, QStringLiteral("[ERROR]"));
    const int warnings = lines_starting(listed, QStringLiteral("[WARN]"));
    // Without this, a check that found nothing would pass too, with 0 errors and 0 warnings on
    // both sides.
    EXPECT_GT(errors + warnings, 0);
    EXPECT_EQ(d.status(), QStringLiteral("Setup check complete: %1 error(s), %2 warning(s).").arg(errors).arg(warnings));
    EXPECT_FALSE(saved());
}

TEST_F(DashboardTest, ConnectorCheckSavesTheSafeTestOutcomes) {
    DestinationProfile web;
    web.name = QStringLiteral("Shop site");
    web.destination_type = QStringLiteral("website");
    web.connection_type = QStringLiteral("api");
    web.enabled = true;
    web.field_mapping.set(QStringLiteral("platform"), QStringLiteral("shopify"));
    profile.destinations.push_back(web);
    Dashboard& d = make();
    std::size_t recorded_in_dialog = 0;
    on_dialog<ConnectorCheckDialog>([&](ConnectorCheckDialog& c) {
        // The handler reads the fixture's profile, which the dashboard works on, and takes the
        // count before the dialog closes. stored() reads the file afresh afterwards, so an equal
        // count shows that the outcomes were saved and not just held in memory.
        recorded_in_dialog = profile.outcomes.size();
        c.close_button()->click();
    });
    d.run_connector_check();
    EXPECT_EQ(d.status(), QStringLiteral("Connector setup check complete."));
    EXPECT_GT(recorded_in_dialog, 0u);
    EXPECT_EQ(stored().outcomes.size(), recorded_in_dialog);
}

TEST_F(DashboardTest, SalesWindowsAreNotModalAndTutorialsSetTheStatus) {
    profile.sales_report.enabled = true;
    Dashboard& d = make();
    click(QStringLiteral("Sales Intelligence"));
    EXPECT_EQ(d.status(), QStringLiteral("Sales Intelligence opened."));
    click(QStringLiteral("Sales Intelligence"));
    EXPECT_EQ(d.sales_windows().size(), 2);
    // A modal dialog would have gone through the scripted interaction and been recorded there; the
    // sales windows leave no such entry.
    EXPECT_TRUE(scripted.of_kind(QStringLiteral("dialog")).empty());

    on_dialog<TutorialDialog>([](TutorialDialog& t) { t.close_button()->click(); });
    click(QStringLiteral("Tutorials"));
    EXPECT_EQ(d.status(), QStringLiteral("Tutorial Center opened."));
}

// Every command that redraws the dashboard, with the dialog answers it needs.
struct Redraw {
    const char* name;
    std::function<void(Dashboard&)> run;
};

// Adds scripted answers for the commands that open dialogs. Each script_ method queues the
// handlers for one command and has to run before it. on_dialog() checks the type, so a command
// that opens another dialog than expected fails the test.
class SalesWindowsSurviveRedraws : public DashboardTest {
protected:
    void script_appearance() {
        on_dialog<AppearanceDialog>([](AppearanceDialog& a) {
            a.menu(0)->setCurrentIndex(1);
            a.save();
        });
    }
    void script_layout() {
        on_dialog<ButtonLayoutDialog>([](ButtonLayoutDialog& b) { b.save(); });
    }
    void script_review() {
        on_dialog<ImportReviewDialog>([](ImportReviewDialog& r) {
            QTest::keyClicks(r.findChild<QLineEdit*>(), QStringLiteral("555"));
            r.approve();
        });
    }
    void script_mapping() {
        on_dialog<FieldMappingDialog>([](FieldMappingDialog& f) { f.save(); });
    }
    void script_manual_entry() {
        // Two dialogs follow each other here, the entry and then its review, and the handlers are
        // queued in that order.
        on_dialog<ManualEntryDialog>([](ManualEntryDialog& m) {
            m.field(0)->setText(QStringLiteral("Desk Lamp"));
            m.field(1)->setText(QStringLiteral("DL-1"));
            m.save();
        });
        on_dialog<ImportReviewDialog>([](ImportReviewDialog& r) { r.approve(); });
    }
};

TEST_F(SalesWindowsSurviveRedraws, InEveryCommandThatRedraws) {
    profile.sales_report.enabled = true;
    // The manual source leads Get Inventory to the manual entry dialog, and the pending item below
    // gives the review something to list.
    SourceProfile manual;
    manual.name = QStringLiteral("Counter");
    manual.source_type = QStringLiteral("manual");
    profile.sources.push_back(manual);
    InventoryItem pending;
    pending.product_name = QStringLiteral("No code yet");
    pending.needs_review = true;
    profile.inventory.push_back(pending);
    AppProfile other;
    other.setup.completed = true;
    other.sales_report.enabled = true;
    other.business.business_name = QStringLiteral("Imported Shop");
    const QString other_path = dir.file(QStringLiteral("other.json"));
    kestrova::export_profile(other, other_path, true);

    // The dashboard lives in a main window, as in the program.
    auto main = std::make_unique<QMainWindow>();
    Dashboard& d = make();
    main->setCentralWidget(dashboard.release());
    main->resize(1040, 720);
    main->show();
    d.go_full();
    d.open_sales_intelligence();
    d.open_sales_intelligence();
    ASSERT_EQ(d.sales_windows().size(), 2);
    // A QPointer turns null when its widget is deleted, so a window lost in a redraw is noticed
    // without touching freed memory.
    const QList<QPointer<QWidget>> opened = {d.sales_windows()[0], d.sales_windows()[1]};
    for (const auto& w : opened) {
        EXPECT_TRUE(w->isWindow());
        EXPECT_NE(w->parentWidget(), &d);  // not among the widgets a redraw clears
    }

    // These run in order on one dashboard: the first leaves full mode, the second returns to it
    // for the rest, and the import comes last because it replaces the profile contents that the
    // others use.
    const std::vector<Redraw> redraws = {
        {"simplified mode", [](Dashboard& x) { x.go_simple(); }},
        {"full mode", [](Dashboard& x) { x.go_full(); }},
        {"appearance",
         [this](Dashboard& x) {
             script_appearance();
             x.edit_appearance();
         }},
        {"button layout",
         [this](Dashboard& x) {
             script_layout();
             x.edit_button_layout();
         }},
        {"review inventory",
         [this](Dashboard& x) {
             script_review();
             x.review_stored_inventory();
         }},
        {"field mapping",
         [this](Dashboard& x) {
             script_mapping();
             x.edit_field_mapping();
         }},
        {"get inventory",
         [this](Dashboard& x) {
             script_manual_entry();
             x.get_inventory();
         }},
        {"import profile",
         [this, other_path](Dashboard& x) {
             scripted.yes_no_answers = {true};
             scripted.file_answers = {other_path};
             x.import_profile();
         }},
    };
    for (const Redraw& r : redraws) {
        d.set_status(QStringLiteral("before"));
        const QString mode = d.mode();
        r.run(d);
        // deleteLater() does not delete at once. Sending the pending deletions here makes a window
        // that the redraw scheduled for removal disappear before the checks, not after they have
        // passed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A mode switch may leave the status alone and the other commands may leave the mode
        // alone, so a change in either one counts.
        EXPECT_TRUE(d.status() != QStringLiteral("before") || d.mode() != mode) << r.name;  // the command ran
        for (const auto& w : opened) {
            ASSERT_FALSE(w.isNull()) << r.name;
            EXPECT_TRUE(w->isVisible()) << r.name;
        }
        EXPECT_EQ(d.sales_windows().size(), 2) << r.name;
    }
    // A handler left over would mean that one of the expected dialogs did not open.
    EXPECT_TRUE(scripted.dialog_handlers.empty());
    // After the import both windows work on the imported profile and save it on their own.
    for (const auto& w : opened) {
        auto* sales = qobject_cast<SalesDialog*>(w.data());
        ASSERT_NE(sales, nullptr);
        // Compares addresses, not contents: a window with its own copy could show the right data
        // here and still save an outdated profile later.
        EXPECT_EQ(&sales->profile(), &d.profile());
    }
    EXPECT_EQ(d.profile().business.business_name, QStringLiteral("Imported Shop"));

    // The windows go with the program's main window.
    main.reset();
    for (const auto& w : opened) EXPECT_TRUE(w.isNull());
}

}  // namespace
