// Welcome, setup style, business, inventory source and existing stock.

#include "core/connectors/guided_connector.h"
#include "core/connectors/platform_catalog.h"
#include "core/dashboard/theme.h"
#include "core/setup/wizard_rules.h"
#include "gui/kit/widgets.h"
#include "gui/setup/setup_wizard.h"
#include "gui/setup/setup_wizard_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kestrova::gui {

namespace {
// Draws the opening wizard steps and stores their answers in the shared profile. Values travel
// from the profile into page_, through the bound controls, and back by way of the sync functions.
// Welcome has no controls, and the setup-style and business steps write only when their handlers
// run, whereas the inventory-source and existing-stock steps also sync once at the end of drawing,
// so their defaults are stored on opening. Picking an inventory source type takes an extra path
// that presets the connection and platform before syncing.
const QString PRIMARY_SOURCE_NAME = QStringLiteral("Primary Inventory Source");
}

void SetupWizard::render_welcome() {
    title(QStringLiteral("Welcome to Kestrova"),
          QStringLiteral("Kestrova starts by learning the user's business instead of assuming one specific supplier, "
                         "POS, or website."));
    note(QStringLiteral("First, Kestrova will build a profile. Then it will show only the tools that match that "
                        "profile."),
         12, QString::fromLatin1(TEXT), 660, 8);
    page_->drawn = true;
}

// There is no sync at the end, so viewing this step leaves the stored mode alone until the owner
// picks a button.
void SetupWizard::render_guidance() {
    title(QStringLiteral("Choose Setup Style"),
          QStringLiteral("Guided Setup explains everything. Quick Setup keeps the wording shorter."));
    header_row(QStringLiteral("guidance_mode"), 8, 8);
    page_->choice = profile_.business.guidance_mode;
    radio_buttons(&page_->choice, GUIDANCE_OPTIONS(), 12, 5, [this] { sync_guidance(); });
    page_->drawn = true;
}

void SetupWizard::sync_guidance() { profile_.business.guidance_mode = page_->choice; }

void SetupWizard::render_business() {
    title(QStringLiteral("Business Profile"),
          QStringLiteral("This creates the user's first profile. It can be changed later in Settings."));
    header_row(QStringLiteral("business_profile"));
    const BusinessProfile& b = profile_.business;
    // One handler serves all three fields and reads all three pointers, so it must not run until
    // the email field has been assigned.
    const Handler sync = [this] { sync_business(); };
    page_->business_name = entry(QStringLiteral("Business name"), b.business_name, sync);
    page_->owner_name = entry(QStringLiteral("Owner name"), b.owner_name, sync);
    page_->email = entry(QStringLiteral("Email for alerts"), b.email, sync);
    page_->drawn = true;  // drawing alone writes nothing
}

// A change in one field saves all three. Trimming affects only the stored values: "  Corner Shop "
// is saved as "Corner Shop" while the field keeps its spaces.
void SetupWizard::sync_business() {
    BusinessProfile& b = profile_.business;
    b.business_name = page_->business_name->text().trimmed();
    b.owner_name = page_->owner_name->text().trimmed();
    b.email = page_->email->text().trimmed();
}

// The wizard edits only the first source; further entries in the list are left alone. With an
// empty list the step starts as a CSV file import, and the closing sync adds that source to the
// profile.
void SetupWizard::render_inventory_source() {
    title(QStringLiteral("Get Inventory"), QStringLiteral("Tell Kestrova how products first enter the program."));
    header_row(QStringLiteral("inventory_source"));

    // The pointer cannot be left dangling by sync_source, which appends only when the list is
    // empty, and in that case the pointer is null.
    const SourceProfile* source = profile_.sources.empty() ? nullptr : &profile_.sources.front();
    page_->choice = source ? source->source_type : QStringLiteral("csv_file");
    page_->connection = source ? source->access_method : QStringLiteral("file_import");
    // The fallback also covers a stored source whose mapping has no platform key.
    page_->platform = source ? source->field_mapping.value(QStringLiteral("platform"), QStringLiteral("csv_file_exchange"))
                             : QStringLiteral("csv_file_exchange");
    const bool simplify = source && source->simplify_product_titles;

    add_spacing(4);
    // Unlike the other controls, these buttons go through source_type_changed, which also updates
    // the two menus built below. Both menus and the simplify box must exist before it runs.
    radio_buttons(&page_->choice, SOURCE_TYPE_OPTIONS(), 11, 3, [this] { source_type_changed(page_->choice); });
    const Handler sync = [this] { sync_source(); };
    page_->connection_menu = option_menu(QStringLiteral("How can Kestrova reach this inventory source?"),
                                         &page_->connection, connection_options_for(QStringLiteral("inventory_source")),
                                         sync);
    page_->platform_menu = option_menu(QStringLiteral("What kind of inventory source is this?"), &page_->platform,
                                       platform_options_for(QStringLiteral("inventory_source")), sync);
    page_->simplify = check_box(QStringLiteral("Simplify product titles for display while keeping the full supplier "
                                               "title in product details"),
                                simplify, 10, 12, 4, sync);

    // A copy, so the fields are filled from the details as stored before the closing sync.
    const TextMap existing = source ? source->field_mapping : TextMap{};
    page_->details =
        detail_entries(QStringLiteral("Inventory-source connector details"), existing,
                       detail_keys(QStringLiteral("inventory_source"), page_->connection, page_->platform), sync);
    page_->details_ready = true;
    page_->drawn = true;
    sync_source();
}

// Picking a source type replaces the connection and platform, including ones the owner chose by
// hand. The type itself is not saved from the argument: sync_source reads it from page_->choice,
// which the buttons have already set.
void SetupWizard::source_type_changed(const QString& source_type) {
    const auto [access, platform] = source_type_presets(source_type);
    // The bound values are set directly because show_option only changes what a menu displays. The
    // presets must also be among the menu options; otherwise the menu would show its first label
    // while the profile stored the preset.
    page_->connection = access;
    page_->platform = platform;
    show_option(page_->connection_menu, access);
    show_option(page_->platform_menu, platform);
    sync_source();
}

// Creates the first source on demand, then overwrites its wizard fields on every change. Detail
// keys that are not on the page keep their values.
void SetupWizard::sync_source() {
    if (profile_.sources.empty()) {
        SourceProfile created;
        created.name = PRIMARY_SOURCE_NAME;
        profile_.sources.push_back(created);
    }
    // Take the reference only after the possible push_back, which may move the elements and would
    // invalidate an earlier one.
    SourceProfile& source = profile_.sources.front();
    source.source_type = page_->choice;
    // Set on every sync, so a first source stored under another name takes this one as soon as the
    // step is drawn.
    source.name = PRIMARY_SOURCE_NAME;
    source.access_method = page_->connection;
    source.simplify_product_titles = page_->simplify->isChecked();
    source.field_mapping.set(QStringLiteral("platform"), page_->platform);
    copy_details(source.field_mapping);
}

void SetupWizard::render_existing_stock() {
    title(QStringLiteral("Existing Inventory"),
          QStringLiteral("If the business already has products in a POS, website, spreadsheet, or CMS, Kestrova should "
                         "learn that stock before normal automation starts."));
    header_row(QStringLiteral("existing_stock"));

    const ExistingStockProfile& stock = profile_.existing_stock;
    page_->intake_mode = stock.intake_mode;
    page_->source_of_truth = stock.source_of_truth;
    // The handler reads four check boxes, the last of them built near the end of the page, so it
    // must not run before require_review is assigned.
    const Handler sync = [this] { sync_existing_stock(); };

    page_->enabled = check_box(QStringLiteral("This business already has inventory that Kestrova should remember"),
                               stock.enabled, 12, 8, 8, sync);
    option_menu(QStringLiteral("Where should Kestrova read current stock first?"), &page_->intake_mode,
                EXISTING_STOCK_MODE_OPTIONS(), sync);
    option_menu(QStringLiteral("If records disagree, which source should be trusted?"), &page_->source_of_truth,
                SOURCE_OF_TRUTH_OPTIONS(), sync);
    add_spacing(10);
    page_->retain_pos =
        check_box(QStringLiteral("Keep POS details in Kestrova's product memory"), stock.retain_pos_data, 10, 0, 3, sync);
    page_->retain_website = check_box(QStringLiteral("Keep website/CMS details in Kestrova's product memory"),
                                      stock.retain_website_data, 10, 0, 3, sync);
    page_->require_review =
        check_box(QStringLiteral("Require owner review before syncing conflicting existing stock"),
                  stock.require_review_before_sync, 10, 0, 0, sync);
    note(QStringLiteral("This step is how Kestrova fits into a store that is already open. It builds product memory "
                        "without adding, deleting, or changing live inventory during setup."),
         10, QString::fromLatin1(MUTED), 760, 10);
    page_->drawn = true;
    // Saves the displayed state even if the owner changes nothing.
    sync_existing_stock();
}

// The last three arguments are all bools, so swapping them would compile and silently mix up the
// two retain settings and the review rule. Keep them in the order apply_existing_stock expects.
void SetupWizard::sync_existing_stock() {
    apply_existing_stock(profile_.existing_stock, page_->enabled->isChecked(), page_->intake_mode,
                         page_->source_of_truth, page_->retain_pos->isChecked(), page_->retain_website->isChecked(),
                         page_->require_review->isChecked());
}

}  // namespace kestrova::gui
