#include "gui/setup/setup_wizard.h"

#include "core/assistant/help_content.h"
#include "core/connectors/guided_connector.h"
#include "core/profile/store.h"
#include "core/setup/wizard_rules.h"
#include "gui/kit/interaction.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;
using namespace kestrova::gui;

namespace {

// Members are destroyed in reverse order of declaration, so the wizard goes first, while the
// profile it edits and the scripted interaction are still alive. Keep the wizard declared after
// both when adding members.
class WizardTest : public ::testing::Test {
protected:
    // Answers for the folder chooser are queued in folder_answers before the click that opens it;
    // with nothing queued the chooser behaves as cancelled. Records pile up for the whole test,
    // across every open().
    ScriptedInteraction scripted;
    ScopedInteraction guard{scripted};
    // Tests reset this by assignment, which keeps its address but replaces its contents.
    // References and pointers into sources or destinations don't survive such a reset and have to
    // be taken again.
    AppProfile profile;
    std::unique_ptr<SetupWizard> wizard;
    int completions = 0;
    // Address received by the completion callback, null until then. Comparing it with &profile
    // proves that the wizard hands over the very object it was given and not a copy.
    AppProfile* handed = nullptr;

    // An empty step leaves the stored step as it is, which lets a test put an unusual value there
    // itself. Nothing else in the profile is touched, so calling open() twice in one test
    // continues with the data of the first run.
    void open(const QString& step = {}) {
        if (!step.isEmpty()) profile.setup.current_step = step;
        // The new wizard is fully built before the assignment destroys the previous one, so for a
        // moment two wizards refer to the same profile. Widget pointers taken from the old wizard
        // are dead after this line.
        wizard = std::make_unique<SetupWizard>(nullptr, profile, [this](AppProfile& p) {
            ++completions;
            handed = &p;
        });
        wizard->resize(760, 620);
        wizard->show();
        settle();
    }

    static void settle() {
        // processEvents() alone doesn't deliver deferred deletions here, so widgets released with
        // deleteLater() would still be children of the wizard and findChild could return one from
        // the page before. They are flushed first, then layout and paint events run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    QString page_title() const {
        auto* label = wizard->findChild<QLabel*>(QStringLiteral("wizard_title"));
        // A missing title gives an empty string, so the comparison in the test fails with a
        // readable message instead of a crash.
        return label ? label->text() : QString();
    }
    QString step() const { return wizard->current_step(); }

    template <typename W>
    W* by_accessible_name(const QString& name) const {
        // Returns the first match in child order, hidden widgets included. A null result means the
        // page has no such widget, and callers that dereference at once rely on the name being
        // present.
        for (W* w : wizard->findChildren<W*>())
            if (w->accessibleName() == name) return w;
        return nullptr;
    }
    template <typename W>
    W* by_text(const QString& text) const {
        for (W* w : wizard->findChildren<W*>())
            if (w->text() == text) return w;
        return nullptr;
    }
    QLineEdit* field(const QString& label) const { return by_accessible_name<QLineEdit>(label); }
    QComboBox* menu(const QString& label) const { return by_accessible_name<QComboBox>(label); }
    QRadioButton* radio(const QString& text) const { return by_text<QRadioButton>(text); }
    QCheckBox* box(const QString& text) const { return by_text<QCheckBox>(text); }

    QStringList field_labels() const {
        QStringList labels;
        // The order is that of findChildren, and tests compare the list as a sequence, so a change
        // in the order in which the page creates its fields shows up as a failure.
        for (QLineEdit* e : wizard->findChildren<QLineEdit*>()) labels << e->accessibleName();
        return labels;
    }

    void type_into(const QString& label, const QString& text) {
        QLineEdit* edit = field(label);
        // An ASSERT inside a helper only leaves the helper. The test is marked as failed but goes
        // on with its next line.
        ASSERT_NE(edit, nullptr) << label.toStdString();
        // Selecting everything and pressing Backspace clears the old text, so an empty `text`
        // simply leaves the field blank. The new text then arrives one key at a time, and the
        // wizard sees each partial value: typing "Rita" passes through "R", "Ri" and "Rit".
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    void click_radio(const QString& text) { click(radio(text)); }
    // Flips the box and doesn't set it to a given state, so the outcome depends on how the box
    // stood before.
    void click_box(const QString& text) { click(box(text)); }
    // What the owner's pick in the drop-down does.
    void pick(const QString& menu_label, const QString& option) {
        QComboBox* m = menu(menu_label);
        ASSERT_NE(m, nullptr) << menu_label.toStdString();
        // findText gives -1 for a label that isn't in the list, which the next check turns into a
        // failure naming the option.
        const int index = m->findText(option);
        ASSERT_GE(index, 0) << option.toStdString();
        m->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
        // sent by hand. It also fires when the index didn't change, which is how a test can pick
        // the entry that is already displayed.
        emit m->activated(index);
    }
    // Doesn't check that the page moved on, because several tests press Continue to see it
    // refused. The caller has to check the step or the title.
    void press_continue() {
        click(wizard->continue_button());
        settle();
    }
    void press_back() {
        ASSERT_NE(wizard->back_button(), nullptr);
        click(wizard->back_button());
        settle();
    }
    // Counts and positions cover the whole test, not just the current page, so after several
    // refusals tests use a running total or back().
    std::vector<AskedRecord> warnings() const { return scripted.of_kind(QStringLiteral("warning")); }
    QStringList review_labels() const {
        QStringList lines;
        for (QLabel* l : wizard->findChildren<QLabel*>(QStringLiteral("wizard_review_line"))) lines << l->text();
        return lines;
    }
    const DestinationProfile* destination(const QString& type) const {
        // The result points into the profile's own list. It holds only until that list grows or
        // the profile is reset, so look the entry up again after such a change.
        for (const DestinationProfile& d : profile.destinations)
            if (d.destination_type == type) return &d;
        return nullptr;
    }
};

TEST_F(WizardTest, StartsOnTheStoredStepOrTheFirst) {
    struct Case {
        QString stored;
        QString step;
        QString title;
    };
    for (const Case& c : {Case{"welcome", "welcome", "Welcome to Kestrova"},
                          Case{"review", "review", "Review And Launch"},
                          Case{"pos", "pos", "POS Push"},
                          Case{"not_a_step", "welcome", "Welcome to Kestrova"},
                          Case{"", "welcome", "Welcome to Kestrova"}}) {
        profile = AppProfile{};
        // Set here directly because open() ignores an empty string, and the last case needs the
        // empty value really stored. For the unknown and the empty step the wizard also writes
        // "welcome" back into the profile, as the final check of the loop shows.
        profile.setup.current_step = c.stored;
        open();
        EXPECT_EQ(step(), c.step) << c.stored.toStdString();
        EXPECT_EQ(page_title(), c.title);
        EXPECT_EQ(profile.setup.current_step, c.step);
    }
    // The first step has no Back; the last step's only button is Continue.
    profile = AppProfile{};
    open();
    EXPECT_EQ(wizard->back_button(), nullptr);
    EXPECT_EQ(wizard->continue_button()->text(), "Continue");
    press_continue();
    EXPECT_EQ(page_title(), "Choose Setup Style");
    EXPECT_NE(wizard->back_button(), nullptr);

    open("review");
    EXPECT_EQ(wizard->continue_button()->text(), "Continue");
    EXPECT_EQ(wizard->footer()->findChildren<QPushButton*>().size(), 2);
    press_back();
    EXPECT_EQ(page_title(), "Appearance And Layout");
}

// Walks all the pages in one wizard without reopening. The ASSERT on each title stops the run at
// the first page that refuses to advance, since the lookups that follow would otherwise search the
// wrong page.
TEST_F(WizardTest, FullGuidedRunBuildsTheProfileAndHandsItOver) {
    test::TempDir dir;
    // file() only names a path inside the temporary directory and creates nothing, so finding a
    // directory there later proves that the wizard made it.
    const QString reports = dir.file("Weekly reports");
    scripted.folder_answers.push_back(reports);
    open();

    EXPECT_TRUE(wizard->findChild<QLabel*>("wizard_tip_text")->text().startsWith("Beginner tip: "));
    press_continue();  // welcome
    EXPECT_TRUE(radio("Guided Setup")->isChecked());
    press_continue();  // guidance

    ASSERT_EQ(page_title(), "Business Profile");
    // The padding is deliberate: the three checks below expect trimmed values in the profile
    // before Continue is pressed, so trimming belongs to the edit itself and not to leaving the
    // page.
    type_into("Business name", "  Maple & Moss Goods  ");
    type_into("Owner name", "Rita Okafor ");
    type_into("Email for alerts", " rita@maple.example");
    EXPECT_EQ(profile.business.business_name, "Maple & Moss Goods");
    EXPECT_EQ(profile.business.owner_name, "Rita Okafor");
    EXPECT_EQ(profile.business.email, "rita@maple.example");
    press_continue();

    ASSERT_EQ(page_title(), "Get Inventory");
    ASSERT_EQ(profile.sources.size(), 1u);
    click_radio("Spreadsheet file");
    // Choosing the radio button presets both menus. The profile holds short keys while the menus
    // show labels, so "google_sheets" in the profile is "Google Sheets / Spreadsheet" on screen.
    EXPECT_EQ(menu("How can Kestrova reach this inventory source?")->currentText(), connection_label("file_import"));
    EXPECT_EQ(menu("What kind of inventory source is this?")->currentText(), "Google Sheets / Spreadsheet");
    type_into("Identity Field", " SKU ");
    click_box("Simplify product titles for display while keeping the full supplier title in product details");
    const SourceProfile& source = profile.sources.front();
    EXPECT_EQ(source.source_type, "spreadsheet_file");
    EXPECT_EQ(source.access_method, "file_import");
    EXPECT_EQ(source.field_mapping.value("platform"), "google_sheets");
    EXPECT_EQ(source.field_mapping.value("identity_field"), "SKU");
    EXPECT_TRUE(source.simplify_product_titles);
    press_continue();

    ASSERT_EQ(page_title(), "Existing Inventory");
    click_box("This business already has inventory that Kestrova should remember");
    pick("Where should Kestrova read current stock first?", "Compare POS and website/CMS");
    pick("If records disagree, which source should be trusted?", "Trust POS first");
    // One click ends with retain_website_data false further down, so this box starts out ticked
    // and the click turns it off.
    click_box("Keep website/CMS details in Kestrova's product memory");
    press_continue();

    ASSERT_EQ(page_title(), "Website Inventory");
    click_box("This business lists inventory on a website or online store");
    pick("How can Kestrova reach the website inventory?", connection_label("cms"));
    type_into("Site Id", "maple-site");
    press_continue();

    ASSERT_EQ(page_title(), "Price Sync");
    click_radio("One daily price for all items");
    press_continue();

    ASSERT_EQ(page_title(), "Cleanup And Stock Control");
    click_radio("Alert me only");
    type_into("Low inventory warning number", " 3 ");
    press_continue();

    ASSERT_EQ(page_title(), "POS Push");
    click_box("This business uses a POS system");
    type_into("POS name", "Square Register");
    pick("How can Kestrova reach this POS?", connection_label("api"));
    press_continue();

    ASSERT_EQ(page_title(), "Sales Intelligence And Weekly Reports");
    click(by_text<QPushButton>("Choose Weekly Reports Folder"));
    EXPECT_TRUE(box("Save weekly report files")->isChecked());
    EXPECT_EQ(wizard->findChild<QLabel*>("wizard_report_folder")->text(), reports);
    pick("Report period starts on", "Friday");
    pick("Report period ends on", "Thursday");
    press_continue();
    EXPECT_TRUE(QFileInfo(reports).isDir());  // created by the Continue check

    ASSERT_EQ(page_title(), "Appearance And Layout");
    pick("Theme preset", "Dark Cyan");
    pick("Text size", "Large");
    click_box("Show Kestrova logo splash when the program opens");
    press_continue();

    ASSERT_EQ(page_title(), "Review And Launch");
    // Compared twice on purpose. The first check ties the screen to review_lines(), the second
    // fixes the exact wording and order, which a mistake inside review_lines() would otherwise
    // carry through unnoticed.
    EXPECT_EQ(review_labels(), review_lines(profile));
    EXPECT_EQ(review_labels(),
              (QStringList{"Business: Maple & Moss Goods",
                           "Setup style: Guided",
                           "Inventory source: spreadsheet_file",
                           "Inventory connection: file_import",
                           "Inventory platform: Google Sheets / Spreadsheet",
                           "Existing inventory intake: On",
                           "Existing inventory source: compare_pos_website",
                           "Existing inventory source of truth: pos",
                           "Website inventory: On",
                           "Website connection: cms",
                           "Website platform: Wix CMS / Wix Data",
                           "Price Sync: On",
                           "Cleanup: On",
                           "POS Push: On",
                           "POS connection: api",
                           "POS platform: Custom REST API",
                           "Sales intelligence: On",
                           "Reporting period: Friday through Thursday",
                           "Weekly report files: " + reports,
                           "Appearance: Dark Cyan"}));
    // Reaching the review page must not finish the setup; only Continue on that page runs the
    // completion callback.
    EXPECT_EQ(completions, 0);
    press_continue();

    EXPECT_TRUE(scripted.of_kind("warning").empty());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(handed, &profile);
    EXPECT_TRUE(profile.setup.completed);
    EXPECT_TRUE(profile.setup.final_user_confirmed);
    EXPECT_EQ(profile.setup.completed_steps, SetupWizard::steps());
    EXPECT_EQ(profile.setup.current_step, "review");
    EXPECT_EQ(profile.jobs.size(), 7u);

    EXPECT_EQ(profile.existing_stock.intake_mode, "compare_pos_website");
    EXPECT_FALSE(profile.existing_stock.retain_website_data);
    EXPECT_EQ(profile.cleanup_profile.sold_item_action, "alert_only");
    // The threshold is kept as text, so " 3 " becomes the string "3" and not a number.
    EXPECT_EQ(profile.cleanup_profile.low_inventory_threshold, "3");
    const DestinationProfile* website = destination("website");
    ASSERT_NE(website, nullptr);
    EXPECT_EQ(website->field_mapping.value("site_id"), "maple-site");
    const DestinationProfile* pos = destination("pos");
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->name, "Square Register");
    EXPECT_EQ(pos->connection_type, "api");
    EXPECT_EQ(profile.sales_report.reports_directory, reports);
    EXPECT_TRUE(profile.sales_report.automatic_weekly_files);
    EXPECT_EQ(profile.appearance.theme, "dark_cyan");
    EXPECT_EQ(profile.appearance.font_size, "large");
    EXPECT_FALSE(profile.appearance.show_splash);
}

TEST_F(WizardTest, BusinessChecksStopContinue) {
    open("business");
    // Three spaces count as no name, because the value is trimmed before it is judged. A refused
    // step stays current and isn't added to completed_steps.
    type_into("Business name", "   ");
    press_continue();
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0].title, "Business name needed");
    EXPECT_EQ(warnings()[0].text, "Enter a business name so Kestrova knows who this profile belongs to.");
    EXPECT_EQ(step(), "business");
    EXPECT_FALSE(profile.setup.completed_steps.contains("business"));

    type_into("Business name", "Maple");
    type_into("Email for alerts", "rita.maple.example");
    press_continue();
    ASSERT_EQ(warnings().size(), 2u);
    EXPECT_EQ(warnings()[1].title, "Email format needed");
    EXPECT_EQ(warnings()[1].text, QStringLiteral("Enter a valid email address, like %1, or leave the email field blank.")
                                      .arg(QString::fromUtf8(EXAMPLE_EMAIL)));
    EXPECT_EQ(step(), "business");

    // A blank email is allowed, so the warning total stays at two while the step moves on.
    type_into("Email for alerts", "");
    press_continue();
    EXPECT_EQ(warnings().size(), 2u);
    EXPECT_EQ(step(), "inventory_source");
}

TEST_F(WizardTest, DrawingTheBusinessPageWritesNothing) {
    // The padded name goes straight into the profile, past the field's trimming. If drawing the
    // page wrote anything back, the spaces would be gone at the first check.
    profile.business.business_name = "  padded  ";
    open("business");
    EXPECT_EQ(profile.business.business_name, "  padded  ");
    type_into("Owner name", "Rita");
    EXPECT_EQ(profile.business.business_name, "padded");  // any change writes all three, trimmed
}

TEST_F(WizardTest, BackAndContinueRecordEachStepOnce) {
    open("welcome");
    press_continue();
    press_continue();  // guidance
    press_back();
    press_back();
    EXPECT_EQ(step(), "welcome");
    press_continue();
    press_continue();
    // Four presses of Continue over two steps leave two entries, in the order of the steps.
    EXPECT_EQ(profile.setup.completed_steps, (QStringList{"welcome", "guidance"}));
    EXPECT_EQ(profile.setup.current_step, "business");
}

TEST_F(WizardTest, GuidanceModeShowsFromTheNextPage) {
    open("guidance");
    click_radio("Quick Setup");
    // The click updates the profile at once, but the page isn't redrawn, so the tip band of the
    // old mode remains until the next page.
    EXPECT_EQ(profile.business.guidance_mode, "quick");
    EXPECT_NE(wizard->findChild<QWidget*>("wizard_tip"), nullptr);  // this page was drawn guided
    press_continue();
    EXPECT_EQ(wizard->findChild<QWidget*>("wizard_tip"), nullptr);
    auto* notice = wizard->findChild<QLabel*>("wizard_quick_notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Quick Setup: enter what you know now. Anything missing will be caught by Setup Check "
                              "and Connector Setup Check.");

    // Quick mode: no notice on the first two steps, the field count in the detail tip.
    open("welcome");
    EXPECT_EQ(wizard->findChild<QLabel*>("wizard_quick_notice"), nullptr);
    // The profile still holds quick mode from the click above, since open() keeps it. The count of
    // 7 is the number of detail fields for the default file source, with the platform menu not
    // counted.
    open("inventory_source");
    EXPECT_EQ(wizard->findChild<QLabel*>("wizard_detail_tip")->text(),
              "Quick Setup fields shown: 7. Blank fields are allowed now but must be resolved before live automation.");
}

TEST_F(WizardTest, InventorySourcePageCreatesAndRenamesThePrimarySource) {
    profile.business.business_name = "Maple";
    open("inventory_source");
    ASSERT_EQ(profile.sources.size(), 1u);
    // Refers into profile.sources and is good only until the profile is reset further down; from
    // there on the test indexes the list afresh.
    const SourceProfile& source = profile.sources.front();
    EXPECT_EQ(source.name, "Primary Inventory Source");
    EXPECT_EQ(source.source_type, "csv_file");
    EXPECT_EQ(source.access_method, "file_import");
    QStringList keys;
    for (const auto& [key, value] : source.field_mapping) {
        keys << key;
        // The platform is the one key that starts with a value. The others must exist but be
        // empty, so drawing the page creates the whole set of keys before the owner types
        // anything.
        if (key != "platform") {
            EXPECT_TRUE(value.isEmpty()) << key.toStdString();
        }
    }
    EXPECT_EQ(keys, (QStringList{"platform", "template_or_sample_file", "identity_field", "product_name",
                                 "price_field", "quantity_field", "image_field", "batch_or_receipt_id"}));
    EXPECT_EQ(source.field_mapping.value("platform"), "csv_file_exchange");
    EXPECT_EQ(field_labels(), (QStringList{"Template Or Sample File", "Identity Field", "Product Name", "Price Field",
                                           "Quantity Field", "Image Field", "Batch Or Receipt Id"}));

    // A type change presets both menus; the fields stay as drawn until the page is redrawn.
    click_radio("Email receipt");
    EXPECT_EQ(source.access_method, "email");
    EXPECT_EQ(source.field_mapping.value("platform"), "unknown");
    EXPECT_EQ(menu("What kind of inventory source is this?")->currentText(), "Unknown / Needs Guided Discovery");
    EXPECT_EQ(field_labels().size(), 7);
    type_into("Template Or Sample File", "supplier.csv");
    // Going back and forward again is what redraws the page, and only then do the fields for the
    // email type appear. The value typed under the file type stays in the mapping although its
    // field is no longer shown.
    press_back();
    press_continue();
    EXPECT_EQ(field_labels().mid(0, 3), (QStringList{"Sender Or Mailbox", "Receipt Pattern", "Sample Or Notes"}));
    EXPECT_EQ(source.field_mapping.value("template_or_sample_file"), "supplier.csv");  // never removed

    // Other sources are left alone; a first source of another name is renamed on drawing.
    profile = AppProfile{};
    SourceProfile first;
    first.name = "Old supplier feed";
    first.source_type = "api";
    first.access_method = "api";
    first.field_mapping.set("api_key", "k-123");
    SourceProfile second;
    second.name = "Second";
    profile.sources = {first, second};
    open("inventory_source");
    EXPECT_EQ(profile.sources[0].name, "Primary Inventory Source");
    // The missing platform gets the general default, not one derived from the stored type: the
    // source is of type "api" and still receives "csv_file_exchange".
    EXPECT_EQ(profile.sources[0].field_mapping.value("platform"), "csv_file_exchange");  // absent: the default
    EXPECT_TRUE(radio("API connection")->isChecked());
    EXPECT_EQ(profile.sources[1], second);
}

TEST_F(WizardTest, ExistingStockChecksUseTheValuesOnScreen) {
    open("existing_stock");
    pick("Where should Kestrova read current stock first?", "POS inventory");
    EXPECT_EQ(profile.existing_stock.intake_mode, "none");  // box off: nothing to read
    click_box("This business already has inventory that Kestrova should remember");
    // The menu choice made while the box was off wasn't lost. The stored mode is "none" as long as
    // the box is off and follows the menu as soon as it is ticked, so no second pick is needed.
    EXPECT_EQ(profile.existing_stock.intake_mode, "pos");
    pick("Where should Kestrova read current stock first?", "No existing stock");
    press_continue();
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0].title, "Existing stock setup needed");
    EXPECT_EQ(warnings()[0].text, "Choose where Kestrova should read the existing stock from.");
    EXPECT_EQ(step(), "existing_stock");

    // A stored source of truth outside the options: the menu shows the first label, the
    // value stays empty until the owner picks, and the check catches it.
    profile = AppProfile{};
    profile.existing_stock.source_of_truth = "";
    open("existing_stock");
    EXPECT_EQ(menu("If records disagree, which source should be trusted?")->currentText(),
              "Pause and let the owner review conflicts");
    EXPECT_EQ(profile.existing_stock.source_of_truth, "");
    click_box("This business already has inventory that Kestrova should remember");
    pick("Where should Kestrova read current stock first?", "POS inventory");
    press_continue();
    EXPECT_EQ(warnings().back().title, "Source of truth needed");
    // This label was already on display, so the index doesn't change. The value is stored only
    // because the pick itself is reported, not because the selection moved.
    pick("If records disagree, which source should be trusted?", "Pause and let the owner review conflicts");
    EXPECT_EQ(profile.existing_stock.source_of_truth, "review_conflicts");
    press_continue();
    EXPECT_EQ(step(), "website");
}

TEST_F(WizardTest, WebsitePageUntouchedLeavesADisabledDestination) {
    open("website");
    // Just drawing the page adds the destination, switched off. It is found again on the next
    // visit, so going back doesn't add a second one.
    ASSERT_EQ(profile.destinations.size(), 1u);
    const DestinationProfile& website = profile.destinations.front();
    EXPECT_EQ(website.name, "Website Inventory");
    EXPECT_EQ(website.destination_type, "website");
    EXPECT_FALSE(website.enabled);
    EXPECT_EQ(website.connection_type, "unknown");
    EXPECT_EQ(website.field_mapping.value("platform"), "wix_cms");
    EXPECT_EQ(website.field_mapping.size(), 10u);  // platform + nine detail keys, all empty
    EXPECT_EQ(field(human_label("api_key"))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field("Site Id")->echoMode(), QLineEdit::Normal);
    press_continue();
    // Passing again keeps one destination.
    press_back();
    EXPECT_EQ(profile.destinations.size(), 1u);

    open("review");
    const QStringList lines = review_labels();
    EXPECT_EQ(lines.mid(8, 3), (QStringList{"Website inventory: Off", "Website connection: unknown",
                                            "Website platform: Wix CMS / Wix Data"}));
    EXPECT_EQ(lines.mid(2, 3), (QStringList{"Inventory source: Not set", "Inventory connection: Not set",
                                            "Inventory platform: Not set"}));
}

TEST_F(WizardTest, PosNameDefaultsAndRenames) {
    open("pos");
    const DestinationProfile* pos = destination("pos");
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->name, "POS");
    EXPECT_EQ(pos->field_mapping.value("platform"), "custom_rest_api");
    type_into("POS name", "  Till One ");
    EXPECT_EQ(destination("pos")->name, "Till One");
    type_into("POS name", "");
    EXPECT_EQ(destination("pos")->name, "POS");
    // Each key press renames the entry, from "T" to "Ti" and so on up to "Till One". The list
    // still has one destination because the same entry is updated each time; one matched by its
    // typed name would multiply.
    EXPECT_EQ(profile.destinations.size(), 1u);

    // Credentials of the stored destination show masked.
    profile = AppProfile{};
    DestinationProfile shop;
    shop.name = "Shopify POS";
    shop.destination_type = "pos";
    shop.connection_type = "api";
    shop.field_mapping.set("platform", "shopify");
    shop.field_mapping.set("admin_token", "shpat_secret");
    profile.destinations.push_back(shop);
    open("pos");
    QLineEdit* token = field("Admin Token");
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    EXPECT_EQ(token->text(), "shpat_secret");
    EXPECT_EQ(field("Store Url")->echoMode(), QLineEdit::Normal);
    // A stored POS name is kept when the page is drawn, unlike the first inventory source, which
    // is renamed to a fixed name.
    EXPECT_EQ(field("POS name")->text(), "Shopify POS");
}

TEST_F(WizardTest, PriceAndCleanupChoices) {
    profile.price_profile.sync_time = "06:30";
    open("price");
    EXPECT_TRUE(radio("Prices stay the same")->isChecked());
    click_radio("One daily price for all items");
    EXPECT_TRUE(profile.price_profile.enabled);
    EXPECT_EQ(profile.price_profile.mode, "one_daily_price");
    EXPECT_EQ(profile.price_profile.sync_time, "06:30");
    click_radio("Prices stay the same");
    EXPECT_FALSE(profile.price_profile.enabled);

    open("cleanup");
    click_radio("Alert me only");
    EXPECT_TRUE(profile.cleanup_profile.enabled);
    click_radio("Do nothing automatically");
    EXPECT_FALSE(profile.cleanup_profile.enabled);
    // "Do nothing automatically" is still selected here, yet a threshold alone switches cleanup
    // on. Clearing it switches cleanup off again, so it is off only when neither an action nor a
    // number is set.
    type_into("Low inventory warning number", "3");
    EXPECT_TRUE(profile.cleanup_profile.enabled);
    type_into("Low inventory warning number", "");
    EXPECT_FALSE(profile.cleanup_profile.enabled);
}

TEST_F(WizardTest, ReportFolderChoiceAndChecks) {
    test::TempDir dir;
    open("sales_reports");
    // Cancelled chooser: nothing changes.
    click(by_text<QPushButton>("Choose Weekly Reports Folder"));
    // No folder answer was queued, so the chooser did open but came back empty.
    ASSERT_EQ(scripted.of_kind("folder").size(), 1u);
    EXPECT_EQ(scripted.of_kind("folder")[0].title, "Choose where weekly sales reports should be saved");
    EXPECT_FALSE(box("Save weekly report files")->isChecked());
    EXPECT_FALSE(profile.sales_report.file_output_enabled);

    // Ticked without a folder.
    click_box("Save weekly report files");
    press_continue();
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0].title, "Choose a report folder");
    EXPECT_EQ(warnings()[0].text, "Choose where this user wants weekly report files saved, or turn file saving off.");

    // A chosen folder ticks file saving; unticking keeps the folder text.
    scripted.folder_answers.push_back(dir.file("out"));
    // The box was ticked by the earlier click, so this one unticks it. That way the tick seen
    // after choosing the folder can only come from the choice itself; the next click then turns it
    // off again.
    click_box("Save weekly report files");
    click(by_text<QPushButton>("Choose Weekly Reports Folder"));
    EXPECT_TRUE(box("Save weekly report files")->isChecked());
    EXPECT_TRUE(profile.sales_report.file_output_enabled);
    click_box("Save weekly report files");
    EXPECT_FALSE(profile.sales_report.file_output_enabled);
    EXPECT_EQ(profile.sales_report.reports_directory, dir.file("out"));
    press_continue();
    EXPECT_EQ(step(), "appearance");
    EXPECT_FALSE(QFileInfo::exists(dir.file("out")));  // nothing created while file saving is off
    open("review");
    // Index 18, counted from zero, is the weekly files line, the last but one of the twenty review
    // lines.
    EXPECT_EQ(review_labels()[18], "Weekly report files: Off (insights stay inside Kestrova)");

    // A folder that cannot be created.
    const QString blocker = dir.write("blocker", "x");
    // The parent of the wanted folder is an ordinary file, so creating the folder fails whatever
    // rights the test runs with.
    profile.sales_report.file_output_enabled = true;
    profile.sales_report.reports_directory = blocker + "/reports";
    open("sales_reports");
    press_continue();
    EXPECT_EQ(warnings().back().title, "Report folder unavailable");
    // Only the fixed opening is compared; the text after the blank line is left open.
    EXPECT_TRUE(warnings().back().text.startsWith("Kestrova cannot use that folder.\n\n"));
    EXPECT_EQ(step(), "sales_reports");
}

TEST_F(WizardTest, AppearanceKeepsLayoutChoicesAndUnknownValues) {
    profile.appearance.action_order = QStringList{"sales_intelligence", "get_inventory"};
    profile.appearance.hidden_actions = QStringList{"price_sync"};
    profile.appearance.theme = "retro";
    open("appearance");
    EXPECT_EQ(menu("Theme preset")->currentText(), "Kestrova Classic");
    EXPECT_EQ(profile.appearance.theme, "retro");  // kept until the owner picks
    // "retro" isn't among the options, so the menu already shows this first label. Picking it must
    // still replace the unknown value.
    pick("Theme preset", "Kestrova Classic");
    EXPECT_EQ(profile.appearance.theme, "kestrova_classic");
    pick("Button shape", "Soft / flat");
    EXPECT_EQ(profile.appearance.button_shape, "soft");
    press_continue();
    EXPECT_EQ(profile.appearance.action_order, (QStringList{"sales_intelligence", "get_inventory"}));
    EXPECT_EQ(profile.appearance.hidden_actions, QStringList{"price_sync"});
}

TEST_F(WizardTest, ReviewFinishesAtOnceWhenReopened) {
    profile.setup.completed_steps = SetupWizard::steps();
    open("review");
    press_continue();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(handed, &profile);
    EXPECT_TRUE(profile.setup.completed && profile.setup.final_user_confirmed);
    EXPECT_EQ(profile.setup.completed_steps, SetupWizard::steps());
    // The same seven jobs as after the full run, although this profile was barely filled in, so
    // the count doesn't depend on the answers.
    EXPECT_EQ(profile.jobs.size(), 7u);
}

TEST_F(WizardTest, EachRenderScrollsToTheTop) {
    open("inventory_source");
    QScrollBar* bar = wizard->scroll_area()->verticalScrollBar();
    // Without something to scroll, the position would be 0 from the start and the test would prove
    // nothing. The bar is used again after render(), so the scroll area has to outlive a redraw.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    wizard->render();
    settle();
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(WizardTest, WheelOverAnUnfocusedMenuScrollsThePage) {
    open("inventory_source");
    QComboBox* platform = menu("What kind of inventory source is this?");
    const QString before = platform->currentText();
    const QPointF at = platform->rect().center();
    // A delta of -120 is one notch towards the user, which makes a plain QComboBox step to its
    // next entry.
    QWheelEvent wheel(at, platform->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(platform, &wheel);
    EXPECT_EQ(platform->currentText(), before);
    EXPECT_EQ(profile.sources.front().field_mapping.value("platform"), "csv_file_exchange");
    // Left unaccepted, a real (spontaneous) wheel event travels on to the scroll area.
    EXPECT_FALSE(wheel.isAccepted());
}

// The keyboard lands on the appearance page's first drop-down; a wheel turned while the
// pointer passes over it must not change the theme until the owner clicks the drop-down.
TEST_F(WizardTest, WheelOverTheAutoFocusedMenuScrollsUntilTheOwnerClicksIt) {
    open("appearance");
    // A widget only gets the keyboard focus in an active window, and activation comes from the
    // window system with a delay, hence the wait before focusWidget() is read.
    QApplication::setActiveWindow(wizard.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
    settle();
    auto* theme = qobject_cast<QComboBox*>(QApplication::focusWidget());
    ASSERT_NE(theme, nullptr);
    ASSERT_TRUE(theme->hasFocus());
    const QPointF at = theme->rect().center();
    auto turn = [&] {
        QWheelEvent wheel(at, theme->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(theme, &wheel);
        // False means the drop-down left the wheel to the page.
        return wheel.isAccepted();
    };
    const int before = theme->currentIndex();
    EXPECT_FALSE(turn());
    EXPECT_EQ(theme->currentIndex(), before);
    // Clicked (the list opens and is closed again), the drop-down takes the wheel.
    QTest::mouseClick(theme, Qt::LeftButton, {}, at.toPoint());
    theme->hidePopup();
    // As the window system hands the focus back once the list has closed.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Repeated on every attempt until the focus sticks, since closing the list and activating
        // the window may take several rounds of events.
        QApplication::setActiveWindow(wizard.get());
        theme->setFocus(Qt::PopupFocusReason);
        return theme->hasFocus();
    }));
    turn();
    EXPECT_NE(theme->currentIndex(), before);
    // Once the keyboard moves on and comes back, the wheel scrolls the page again.
    wizard->continue_button()->setFocus(Qt::TabFocusReason);
    theme->setFocus(Qt::TabFocusReason);
    // Read again because the accepted turn above has moved the selection. Focus that returns by
    // Tab doesn't bring back the permission given by the click.
    const int now = theme->currentIndex();
    EXPECT_FALSE(turn());
    EXPECT_EQ(theme->currentIndex(), now);
}

// Every step in windows from the narrowest the program allows to the usual size: nothing
// reaches past the visible part of the page, texts wrap instead of being cut, and the "?"
// button stays in sight.
TEST_F(WizardTest, NarrowWindowsWrapAndShrinkInsteadOfCutting) {
    profile.business.guidance_mode = "guided";
    for (const int width : {480, 540, 620, 760}) {
        for (const QString& step : SetupWizard::steps()) {
            const std::string at = step.toStdString() + " at " + std::to_string(width);
            open(step);
            // open() has already laid the page out at 760 pixels, so narrowing it afterwards tests
            // that an existing layout shrinks. settle() must run before any size is measured.
            wizard->resize(width, 620);
            settle();
            const QWidget* viewport = wizard->scroll_area()->viewport();
            EXPECT_LE(wizard->content()->width(), viewport->width()) << at;
            for (QWidget* w : wizard->content()->findChildren<QWidget*>()) {
                // Hidden widgets may hold sizes from no layout at all and are left out; widgets
                // merely scrolled out of view still count as visible.
                if (!w->isVisible()) continue;
                // A widget's own position is relative to its direct parent, so it is translated to
                // the page before being compared with the visible width.
                const QRect r(w->mapTo(wizard->content(), QPoint(0, 0)), w->size());
                EXPECT_LE(r.right(), viewport->width()) << at << " " << w->metaObject()->className() << " "
                                                        << w->objectName().toStdString();
                if (w->hasHeightForWidth()) {
                    EXPECT_GE(w->height(), w->heightForWidth(w->width())) << at << " " << w->metaObject()->className();
                }
                // A wrapping label must be tall enough for its text at its present width, while a
                // single-line label must be as wide as its full text; falling short of either
                // means cut text.
                if (auto* l = qobject_cast<QLabel*>(w)) {
                    if (l->wordWrap()) EXPECT_GE(l->height(), l->heightForWidth(l->width())) << at << " " << l->text().toStdString();
                    else EXPECT_GE(l->width(), l->sizeHint().width()) << at << " " << l->text().toStdString();
                }
            }
            // Steps without a help button, such as the review, skip this check.
            if (QPushButton* help = wizard->findChild<QPushButton*>("wizard_help")) {
                EXPECT_TRUE(help->isVisible()) << at;
                EXPECT_LE(help->mapTo(wizard->content(), QPoint(help->width(), 0)).x(), viewport->width()) << at;
            }
        }
    }
}

TEST_F(WizardTest, BeginnerTipWrapsAt660PixelsInAWideWindow) {
    profile.business.guidance_mode = "guided";
    open("business");
    // At 900 pixels there is room for a longer line, so the 660 limit is what makes the text wrap.
    // The height check then makes sure that the extra lines are shown in full.
    wizard->resize(900, 620);
    settle();
    auto* band = wizard->findChild<QWidget*>("wizard_tip");
    ASSERT_NE(band, nullptr);
    auto* tip = wizard->findChild<QLabel*>("wizard_tip_text");
    ASSERT_NE(tip, nullptr);
    EXPECT_LE(tip->width(), 660);
    EXPECT_GE(tip->height(), tip->heightForWidth(tip->width()));
}

TEST_F(WizardTest, HelpButtonShowsTheStepTopic) {
    open("business");
    click(wizard->findChild<QPushButton*>("wizard_help"));
    ASSERT_EQ(scripted.of_kind("info").size(), 1u);
    EXPECT_EQ(scripted.of_kind("info")[0].text, get_help("business_profile"));
    open("review");
    EXPECT_EQ(wizard->findChild<QPushButton*>("wizard_help"), nullptr);
}

}  // namespace
