// A new owner from the first start to a restart: the wizard with its defaults, the
// dashboard, CSV and workbook imports through the review window, the three previews, both
// checks, a new look, and the same profile after starting again.

#include "core/profile/store.h"
#include "gui/app/application.h"
#include "gui/dashboard/appearance_dialog.h"
#include "gui/dashboard/dashboard.h"
#include "gui/intake/import_review_dialog.h"
#include "gui/kit/interaction.h"
#include "gui/setup/setup_wizard.h"
#include "support/temp_dir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::gui;
using kestrova::test::TempDir;

namespace {

// Takes its argument by value, so the caller's profile keeps its stamp. Only the save time is
// blanked; a difference in any other compared field still shows.
AppProfile without_save_stamp(AppProfile p) {
    p.business.updated_at.clear();
    return p;
}

// One long scenario in which each stage builds on the profile left by the one before, so the order
// of the blocks matters.
TEST(EndToEnd, NewOwnerSetsUpImportsPreviewsAndRestarts) {
    TempDir dir;
    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    AppOptions options;
    options.schedule_update = false;

    auto app = std::make_unique<KestrovaPublicApp>(ProfileStore(dir.path()), options);
    app->show_first_screen();
    // The wizard ends by giving way to another screen. The limit of 30 stops a page that never
    // advances from hanging the test; the dashboard check after the loop then fails.
    for (int step = 0; step < 30 && dynamic_cast<SetupWizard*>(app->active()); ++step) {
        auto* wizard = dynamic_cast<SetupWizard*>(app->active());
        if (wizard->current_step() == QLatin1String("business")) {
            // value(0) gives null for an empty list instead of reading past its end, so a page
            // without a field fails cleanly at the assertion.
            QLineEdit* name = wizard->content()->findChildren<QLineEdit*>().value(0);
            ASSERT_NE(name, nullptr);
            QTest::keyClicks(name, QStringLiteral("Harbor Street Goods"));
        }
        // The log keeps growing, so a page that refuses its input shows up as a higher count after
        // the click.
        const auto warnings = scripted.of_kind(QStringLiteral("warning")).size();
        wizard->continue_button()->click();
        ASSERT_EQ(scripted.of_kind(QStringLiteral("warning")).size(), warnings)
            << "step " << wizard->current_step().toStdString() << ": " << scripted.asked.back().text.toStdString();
    }
    auto* dashboard = dynamic_cast<Dashboard*>(app->active());
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(app->profile().business.business_name, QStringLiteral("Harbor Street Goods"));
    ASSERT_FALSE(app->profile().sources.empty());
    EXPECT_EQ(app->profile().sources.front().name, QStringLiteral("Primary Inventory Source"));
    EXPECT_TRUE(app->store().load().setup.completed);

    // Get Inventory from a CSV file: one clean row, one without a code (typed in the review).
    app->profile().sources.front().source_type = QStringLiteral("csv_file");
    // The bytes cover a UTF-8 byte order mark, CRLF line ends and a comma inside quotes. In the
    // second row, two commas in a row leave the SKU empty.
    const QString csv = dir.write(QStringLiteral("stock.csv"),
                                  "\xEF\xBB\xBFProduct Name,SKU,Price,Qty\r\nLinen Tea Towel,TT-1,12.50,4\r\n"
                                  "\"Mug, blue\",,9,2\r\n");
    scripted.file_answers = {csv};
    // Queued before get_inventory, which opens the review while it runs. The reference cast throws
    // if some other dialog comes up, so a wrong window cannot pass unnoticed.
    scripted.dialog_handlers.push_back([](QDialog& d) {
        auto& review = dynamic_cast<ImportReviewDialog&>(d);
        for (QLineEdit* e : review.findChildren<QLineEdit*>()) e->setText(QStringLiteral("MUG-2"));
        review.approve_button()->click();
        return d.result();
    });
    dashboard->get_inventory();
    EXPECT_EQ(dashboard->status(), QStringLiteral("Saved 2 item(s). Skipped 0 item(s)."));
    ASSERT_EQ(app->profile().inventory.size(), 2u);
    // Checks that the quoted comma did not split the name, and that items keep the order of the
    // file.
    EXPECT_EQ(app->profile().inventory[1].product_name, QStringLiteral("Mug, blue"));

    // The three previews: each is shown, recorded and saved.
    const std::size_t boxes = scripted.asked.size();
    dashboard->inventory_push_stub();
    dashboard->price_sync_stub();
    dashboard->cleanup_stub();
    EXPECT_EQ(scripted.asked.size(), boxes + 3);
    QStringList previews;
    // Reads the outcomes back from disk and keeps only the previews, since other operations are
    // recorded in the same list. The comparison below also fixes their order.
    for (const auto& o : app->store().load().outcomes)
        if (o.procedure == QLatin1String("safe preview")) previews << o.operation;
    EXPECT_EQ(previews, (QStringList{QStringLiteral("inventory_push_preview"), QStringLiteral("price_sync_preview"),
                                     QStringLiteral("clean-up_preview")}));

    // A workbook through the same review.
    app->profile().sources.front().source_type = QStringLiteral("spreadsheet_file");
    const std::size_t before_xlsx = app->profile().inventory.size();
    scripted.file_answers = {QStringLiteral(KESTROVA_TEST_DATA_DIR "/intake/handmade_inventory.xlsx")};
    scripted.yes_no_answers = {true};
    scripted.dialog_handlers.push_back([](QDialog& d) {
        auto& review = dynamic_cast<ImportReviewDialog&>(d);
        // The widget's address serves as a number that differs for each field, so several rows
        // without a code do not end up sharing one.
        for (QLineEdit* e : review.findChildren<QLineEdit*>()) e->setText(QStringLiteral("WB-%1").arg(qintptr(e)));
        review.approve_button()->click();
        return d.result();
    });
    dashboard->get_inventory();
    EXPECT_TRUE(dashboard->status().startsWith(QStringLiteral("Saved "))) << dashboard->status().toStdString();
    EXPECT_GT(app->profile().inventory.size(), before_xlsx);

    // Both checks, then a new look.
    scripted.dialog_handlers.push_back([](QDialog& d) {
        d.reject();
        return d.result();
    });
    dashboard->run_setup_check();
    EXPECT_TRUE(dashboard->status().startsWith(QStringLiteral("Setup check complete:")));
    scripted.dialog_handlers.push_back([](QDialog& d) {
        d.reject();
        return d.result();
    });
    dashboard->run_connector_check();
    EXPECT_EQ(dashboard->status(), QStringLiteral("Connector setup check complete."));
    scripted.dialog_handlers.push_back([](QDialog& d) {
        auto& look = dynamic_cast<AppearanceDialog&>(d);
        // findText returns -1 for a missing label, which would clear the choice. The label is Dark
        // Cyan, while the profile stores dark_cyan, as the last check expects.
        look.menu(0)->setCurrentIndex(look.menu(0)->findText(QStringLiteral("Dark Cyan")));
        look.save_button()->click();
        return d.result();
    });
    dashboard->edit_appearance();
    EXPECT_EQ(dashboard->status(), QStringLiteral("Appearance settings saved."));

    // A full copy, because the next line destroys the application along with its profile. The
    // second start then has only the file to read from.
    const AppProfile before = app->profile();
    app.reset();
    auto again = std::make_unique<KestrovaPublicApp>(ProfileStore(dir.path()), options);
    again->show_first_screen();
    EXPECT_NE(dynamic_cast<Dashboard*>(again->active()), nullptr);
    EXPECT_EQ(without_save_stamp(again->profile()), without_save_stamp(before));
    EXPECT_EQ(again->profile().appearance.theme, QStringLiteral("dark_cyan"));
}

}  // namespace
