// Website, price, clean-up, POS, sales reports, appearance and review.

#include "core/connectors/guided_connector.h"
#include "core/connectors/platform_catalog.h"
#include "core/dashboard/theme.h"
#include "core/setup/wizard_rules.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"
#include "gui/setup/setup_wizard.h"
#include "gui/setup/setup_wizard_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kestrova::gui {

namespace {
// Draws the later wizard steps and copies their values back into the shared profile. A step that
// edits something first loads stored values or defaults into page_, then builds controls bound to
// those fields, and ends by running its own sync function, so opening the step already writes to
// the profile. The sync functions read widgets through page_ without null checks, so the widgets
// they use must be assigned before a sync runs. The review step has no sync and only reads what
// earlier steps stored.
QString muted() { return QString::fromLatin1(MUTED); }
QString text_color() { return QString::fromLatin1(TEXT); }
}  // namespace

// The closing sync_website call goes through ensure_destination, so a website entry is present
// after the first draw even if the owner ticks nothing. Without a stored entry the check box
// starts off and the choices start at "unknown" and "wix_cms".
void SetupWizard::render_website() {
    title(QStringLiteral("Website Inventory"),
          QStringLiteral("Use this only if products are listed on a website or online store."));
    header_row(QStringLiteral("website_inventory"));

    const QString type = QStringLiteral("website");
    const DestinationProfile* website = destination(type);
    page_->connection = website ? website->connection_type : QStringLiteral("unknown");
    // Two cases give "wix_cms": no website entry at all, and an entry whose mapping has no
    // platform key yet. The connection above falls back only when the entry itself is missing.
    page_->platform = website ? website->field_mapping.value(QStringLiteral("platform"), QStringLiteral("wix_cms"))
                              : QStringLiteral("wix_cms");
    // The lambda captures only this and looks up page_ when it runs, so one handler can be given
    // to controls built before the others exist.
    const Handler sync = [this] { sync_website(); };

    page_->enabled = check_box(QStringLiteral("This business lists inventory on a website or online store"),
                               website && website->enabled, 12, 8, 8, sync);
    page_->connection_menu = option_menu(QStringLiteral("How can Kestrova reach the website inventory?"),
                                         &page_->connection, connection_options_for(type), sync);
    page_->platform_menu = option_menu(QStringLiteral("What powers the website inventory?"), &page_->platform,
                                       platform_options_for(type), sync);
    // The conditional yields a copy, so the detail fields are filled from the mapping as it was
    // before this draw's sync writes to it. With no entry the map is empty.
    const TextMap existing = website ? website->field_mapping : TextMap{};
    // The set of detail fields depends on the connection and platform, so both must be loaded
    // before this call.
    page_->details = detail_entries(QStringLiteral("Website connector details"), existing,
                                    detail_keys(type, page_->connection, page_->platform), sync);
    page_->details_ready = true;
    page_->drawn = true;
    sync_website();
}

// Writes the whole step whichever control changed, so the handlers need not say what was edited.
// Clearing the check box only turns enabled off; the connection, platform and details stay stored
// for later.
void SetupWizard::sync_website() {
    DestinationProfile& website = ensure_destination(QStringLiteral("website"), QStringLiteral("Website Inventory"));
    website.enabled = page_->enabled->isChecked();
    website.connection_type = page_->connection;
    website.field_mapping.set(QStringLiteral("platform"), page_->platform);
    // Details share one map with the platform key. Keys without a field on the page keep the value
    // they had.
    copy_details(website.field_mapping);
}

void SetupWizard::render_price() {
    title(QStringLiteral("Price Sync"),
          QStringLiteral("If prices change on a schedule, Kestrova can change them automatically after setup is "
                         "proven."));
    header_row(QStringLiteral("price_sync"));
    // The radio buttons keep a pointer to page_->choice, so the page state has to live as long as
    // the controls do.
    page_->choice = profile_.price_profile.mode;
    add_spacing(4);
    radio_buttons(&page_->choice, PRICE_MODE_OPTIONS(), 11, 4, [this] { sync_price(); });
    page_->drawn = true;
    sync_price();
}

void SetupWizard::sync_price() { apply_price_mode(profile_.price_profile, page_->choice); }

void SetupWizard::render_cleanup() {
    title(QStringLiteral("Cleanup And Stock Control"),
          QStringLiteral("Choose what Kestrova should do when inventory sells or runs low."));
    header_row(QStringLiteral("cleanup"));
    const Handler sync = [this] { sync_cleanup(); };
    page_->choice = profile_.cleanup_profile.sold_item_action;
    add_spacing(4);
    // These buttons get their handler before the threshold field exists. It reads
    // page_->threshold, so it must not run until the next statement has assigned it.
    radio_buttons(&page_->choice, CLEANUP_ACTION_OPTIONS(), 11, 3, sync);
    page_->threshold =
        entry(QStringLiteral("Low inventory warning number"), profile_.cleanup_profile.low_inventory_threshold, sync);
    note(QStringLiteral("Cleanup runs quietly in the background and shows only the final summary. This protects large "
                        "stores from dashboard freezes."),
         10, muted(), 760, 8);
    page_->drawn = true;
    sync_cleanup();
}

// The threshold goes over as typed, neither trimmed nor converted to a number here; checking it is
// left to apply_cleanup and the step validation.
void SetupWizard::sync_cleanup() {
    apply_cleanup(profile_.cleanup_profile, page_->choice, page_->threshold->text());
}

// On a first visit there is no POS entry, so the name field is drawn blank, and the closing sync
// stores the name "POS". The next draw finds that entry and shows "POS" in the field.
void SetupWizard::render_pos() {
    title(QStringLiteral("POS Push"),
          QStringLiteral("This is last because Kestrova must prove it can add a safe test item before launch."));
    header_row(QStringLiteral("pos_push"));

    const QString type = QStringLiteral("pos");
    const DestinationProfile* pos = destination(type);
    page_->connection = pos ? pos->connection_type : QStringLiteral("unknown");
    page_->platform = pos ? pos->field_mapping.value(QStringLiteral("platform"), QStringLiteral("custom_rest_api"))
                          : QStringLiteral("custom_rest_api");
    const Handler sync = [this] { sync_pos(); };

    page_->enabled =
        check_box(QStringLiteral("This business uses a POS system"), pos && pos->enabled, 12, 8, 8, sync);
    page_->pos_name = entry(QStringLiteral("POS name"), pos ? pos->name : QString(), sync);
    page_->connection_menu = option_menu(QStringLiteral("How can Kestrova reach this POS?"), &page_->connection,
                                         connection_options_for(type), sync);
    page_->platform_menu = option_menu(QStringLiteral("What kind of POS connection is this?"), &page_->platform,
                                       platform_options_for(type), sync);
    const TextMap existing = pos ? pos->field_mapping : TextMap{};
    page_->details = detail_entries(QStringLiteral("POS connector details"), existing,
                                    detail_keys(type, page_->connection, page_->platform), sync);
    page_->details_ready = true;
    page_->drawn = true;
    sync_pos();
}

// The stored name is never blank: "  Till 1 " is saved as "Till 1", and a field holding only
// spaces is saved as "POS". The field keeps what was typed until the step is drawn again.
void SetupWizard::sync_pos() {
    QString name = page_->pos_name->text().trimmed();
    if (name.isEmpty()) name = QStringLiteral("POS");
    DestinationProfile& pos = ensure_destination(QStringLiteral("pos"), name);
    pos.enabled = page_->enabled->isChecked();
    // The name passed to ensure_destination is not enough for a rename; this assignment carries an
    // edited name into an entry that already exists.
    pos.name = name;
    pos.connection_type = page_->connection;
    pos.field_mapping.set(QStringLiteral("platform"), page_->platform);
    copy_details(pos.field_mapping);
}

void SetupWizard::render_sales_reports() {
    title(QStringLiteral("Sales Intelligence And Weekly Reports"),
          QStringLiteral("Kestrova can use POS sales to show what sells most and what sells fastest. Choose the "
                         "reporting days that match this business."));
    // This is a live reference, not a copy. The check boxes below still read from it, so the
    // profile must not be written until they have been built.
    const SalesReportProfile& report = profile_.sales_report;
    page_->week_start = report.week_start;
    page_->week_end = report.week_end;
    page_->folder = report.reports_directory;
    const Handler sync = [this] { sync_sales_reports(); };

    page_->enabled = check_box(QStringLiteral("Track sales and show sales insights inside Kestrova"), report.enabled,
                               12, 4, 8, sync);
    note(QStringLiteral("When a POS is connected, it is the preferred sales source. POS exports can also be imported "
                        "from the Sales Intelligence screen."),
         10, muted(), 660, 0, 12);
    option_menu(QStringLiteral("Report period starts on"), &page_->week_start, WEEKDAY_OPTIONS(), sync);
    option_menu(QStringLiteral("Report period ends on"), &page_->week_end, WEEKDAY_OPTIONS(), sync);
    page_->save_files =
        check_box(QStringLiteral("Save weekly report files"), report.file_output_enabled, 12, 4, 8, sync);

    auto* row = new QWidget(content_);
    // The row belongs to content_ and the layout to the row, so Qt's parent ownership frees them
    // with the page content.
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->addWidget(secondary_button(row, QStringLiteral("Choose Weekly Reports Folder"),
                                           [this] { choose_sales_reports_directory(); }));
    row_layout->addStretch(1);
    content_layout_->addWidget(row);

    // The label is kept so that choosing a folder can update it in place without redrawing the
    // step. It is blank while no folder is stored.
    page_->folder_label = note(page_->folder, 10, text_color(), 660, 6, 8);
    page_->folder_label->setObjectName(QStringLiteral("wizard_report_folder"));
    note(QStringLiteral("If file saving is off, sales history and summaries remain inside Kestrova and no report folder "
                        "is required."),
         10, muted(), 660, 4);
    page_->drawn = true;
    sync_sales_reports();
}

// Choosing a folder also turns on report file saving, since the folder is used only for that.
// Cancelling the dialog returns an empty string and leaves the page and profile as they were.
void SetupWizard::choose_sales_reports_directory() {
    const QString chosen = interaction().choose_folder(
        window(), QStringLiteral("Choose where weekly sales reports should be saved"), page_->folder);
    if (chosen.isEmpty()) return;
    // Store the folder before ticking the box: a handler set off by setChecked runs
    // sync_sales_reports at once, and it would otherwise save the old folder.
    page_->folder = chosen;
    page_->folder_label->setText(chosen);
    page_->save_files->setChecked(true);
    // A box that is already ticked emits no change signal from setChecked(true), so this direct
    // call is what saves the new folder in that case.
    sync_sales_reports();
}

// Argument order matters here: the two flags are both bools and the last three values are all
// strings, so swapping neighbours would still compile and would store them in the wrong place.
void SetupWizard::sync_sales_reports() {
    apply_sales_report(profile_.sales_report, page_->enabled->isChecked(), page_->save_files->isChecked(),
                       page_->folder, page_->week_start, page_->week_end);
}

// The four choices are copied into page_ because the menus write through pointers to those copies;
// the profile changes only when sync_appearance runs.
void SetupWizard::render_appearance() {
    title(QStringLiteral("Appearance And Layout"),
          QStringLiteral("Choose how Kestrova should look when this user's dashboard opens."));
    header_row(QStringLiteral("appearance"));
    const AppearanceProfile& a = profile_.appearance;
    page_->theme = a.theme;
    page_->button_shape = a.button_shape;
    page_->layout_density = a.layout_density;
    page_->font_size = a.font_size;
    const Handler sync = [this] { sync_appearance(); };

    option_menu(QStringLiteral("Theme preset"), &page_->theme, theme_options(), sync);
    option_menu(QStringLiteral("Button shape"), &page_->button_shape, BUTTON_SHAPE_OPTIONS(), sync);
    option_menu(QStringLiteral("Layout spacing"), &page_->layout_density, LAYOUT_SPACING_OPTIONS(), sync);
    option_menu(QStringLiteral("Text size"), &page_->font_size, TEXT_SIZE_OPTIONS(), sync);
    page_->show_splash = check_box(QStringLiteral("Show Kestrova logo splash when the program opens"), a.show_splash,
                                   10, 12, 0, sync);
    page_->drawn = true;
    sync_appearance();
}

// Only the profile is updated. Nothing here restyles windows that are already open.
void SetupWizard::sync_appearance() {
    AppearanceProfile& a = profile_.appearance;
    a.theme = page_->theme;
    a.button_shape = page_->button_shape;
    a.layout_density = page_->layout_density;
    a.font_size = page_->font_size;
    a.show_splash = page_->show_splash->isChecked();
}

// The summary is a snapshot taken while drawing. It has no bound controls, so a later profile
// change shows up only when the step is rendered again.
void SetupWizard::render_review() {
    title(QStringLiteral("Review And Launch"),
          QStringLiteral("Kestrova saves the profile and opens the adaptive dashboard."));
    const QStringList lines = review_lines(profile_);
    for (const QString& line : lines) {
        // Three pixels above and three below each line add six between neighbours, while the first
        // line gets only three above it.
        add_spacing(3);
        QLabel* label = make_label(content_, line, 12, false, text_color());
        label->setObjectName(QStringLiteral("wizard_review_line"));
        // Lines can hold text the owner typed, so a long one has to wrap instead of widening the
        // page.
        label->setWordWrap(true);
        content_layout_->addWidget(label);
        add_spacing(3);
    }
    note(QStringLiteral("Run Setup Check and Connector Setup Check from the dashboard to confirm each connection before "
                        "live automation."),
         10, muted(), 660, 16);
    page_->drawn = true;
}

}  // namespace kestrova::gui
