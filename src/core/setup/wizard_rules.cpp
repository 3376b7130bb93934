/*
 * Supplies the setup wizard with its field lists, menus, input checks and profile updates, all as
 * plain functions without stored state. A source type leads through source_type_presets to a
 * connection type and platform, and detail_keys turns such a pair into the fields to show. The
 * check functions return nothing when input is acceptable and one warning otherwise; the apply
 * functions write to the profile without validating, so the matching check belongs before them.
 * review_lines finally reads the profile back as text. The stored option values tie these steps
 * together: "none" in particular is tested by name in several places, so renaming a value means
 * changing each of them.
 */
#include "core/setup/wizard_rules.h"

#include "core/assistant/help_content.h"
#include "core/connectors/connectors.h"
#include "core/connectors/platform_catalog.h"
#include "core/dashboard/theme.h"
#include "core/io/json_writer.h"
#include "core/io/text_chars.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace kestrova {

// Differs from the destination list only in its last key: a source records the batch or receipt an
// item came from, a destination the field that holds its sold status.
const QStringList SOURCE_MAPPING_KEYS = {"identity_field", "product_name", "price_field",
                                         "quantity_field", "image_field",  "batch_or_receipt_id"};
const QStringList DESTINATION_MAPPING_KEYS = {"identity_field", "product_name", "price_field",
                                              "quantity_field", "image_field",  "sold_status_field"};
const QStringList DASHBOARD_CONTROL_KEYS = {"add_button_hint", "edit_button_hint", "save_button_hint",
                                            "delete_button_hint", "next_page_hint"};

namespace {

// Keeps the order in which keys are first seen and also drops repeats within the added list: [a]
// plus [b, a, b] gives [a, b].
void append_new(QStringList& keys, const QStringList& more) {
    for (const QString& key : more)
        if (!keys.contains(key)) keys.append(key);
}

QString on_off(bool on) { return on ? QStringLiteral("On") : QStringLiteral("Off"); }

QString capitalized(const QString& word) { return upper_first(word, true); }

// The platform id is kept in the same map as the field mapping, under the key "platform". A map
// without that key is looked up as "unknown".
QString platform_label(const TextMap& details) {
    return get_platform(details.value(QStringLiteral("platform"), QStringLiteral("unknown"))).label;
}

// The first entry of the type is returned even when it is disabled, so callers must test enabled
// themselves. The pointer leads into the profile's own vector: it is null when nothing matches and
// goes stale once destinations are added or removed.
const DestinationProfile* first_destination(const AppProfile& profile, const QString& type) {
    for (const DestinationProfile& d : profile.destinations)
        if (d.destination_type == type) return &d;
    return nullptr;
}

}  // namespace

// The order of the steps sets the order of the fields, and a key asked for twice stays at its
// first place. With "inventory_source" and "dashboard" the result holds at least 11 keys, the 6
// mapping keys and the 5 control hints, plus whatever the connection type and platform require
// beyond those.
QStringList detail_keys(const QString& context, const QString& connection_type, const QString& platform_id) {
    QStringList keys;
    // A connection type without an entry adds nothing here and is not an error; the platform and
    // mapping keys still follow.
    for (const auto& [type, required] : REQUIRED_DETAILS)
        if (type == connection_type) append_new(keys, required);
    append_new(keys, get_platform(platform_id).required_details);
    append_new(keys, context == QLatin1String("inventory_source") ? SOURCE_MAPPING_KEYS : DESTINATION_MAPPING_KEYS);
    if (connection_type == QLatin1String("dashboard")) append_new(keys, DASHBOARD_CONTROL_KEYS);
    return keys;
}

QString human_label(const QString& key) {
    // replace() changes the string it is called on, hence the copy of the key.
    QStringList words = QString(key).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString& word : words) word = capitalized(word);
    return words.join(QLatin1Char(' '));
}

// The keys matter only for their number, and only outside guided mode: 11 keys give "fields shown:
// 11". Any mode other than "guided" gets the quick text.
QString detail_tip(const QStringList& keys, const QString& guidance_mode) {
    if (guidance_mode == QLatin1String("guided"))
        return QStringLiteral(
            "Guided Setup: fill in what you can. If you do not know a value, leave it blank and Kestrova will "
            "explain what is missing during the connector check instead of guessing.");
    return QStringLiteral("Quick Setup fields shown: %1. Blank fields are allowed now but must be resolved before "
                          "live automation.")
        .arg(keys.size());
}

// Masking depends on the key's name alone, never on the value typed.
bool is_masked_detail(const QString& key) { return is_secret_key(key); }

// Like the other fixed lists below, this one is built on the first call and then lives until the
// program ends, so callers may keep the reference. Being local to the function, it does not depend
// on the order in which global objects are initialized.
const WizardOptions& GUIDANCE_OPTIONS() {
    static const WizardOptions options{{"guided", "Guided Setup"}, {"quick", "Quick Setup"}};
    return options;
}

// Each value here has a row in source_type_presets. A new type without one would preset "unknown"
// for both access method and platform.
const WizardOptions& SOURCE_TYPE_OPTIONS() {
    static const WizardOptions options{
        {"csv_file", "CSV file"},
        {"spreadsheet_file", "Spreadsheet file"},
        {"supplier_portal", "Website dashboard / supplier portal"},
        {"online_receipt", "Online receipt page"},
        {"email_receipt", "Email receipt"},
        {"api", "API connection"},
        {"manual", "Manual entry"},
        {"custom", "Other / custom source"},
    };
    return options;
}

// "none" stays selectable here, but check_existing_stock rejects it while existing stock is
// switched on.
const WizardOptions& EXISTING_STOCK_MODE_OPTIONS() {
    static const WizardOptions options{
        {"none", "No existing stock"},
        {"pos", "POS inventory"},
        {"website", "Website or CMS inventory"},
        {"file", "Uploaded CSV/spreadsheet"},
        {"compare_pos_website", "Compare POS and website/CMS"},
        {"multi_source", "Use every connected source and review conflicts"},
    };
    return options;
}

const WizardOptions& SOURCE_OF_TRUTH_OPTIONS() {
    static const WizardOptions options{
        {"review_conflicts", "Pause and let the owner review conflicts"},
        {"pos", "Trust POS first"},
        {"website", "Trust website/CMS first"},
        {"file", "Trust uploaded file first"},
    };
    return options;
}

// "none" is the one value that apply_price_mode treats as off.
const WizardOptions& PRICE_MODE_OPTIONS() {
    static const WizardOptions options{
        {"none", "Prices stay the same"},
        {"one_daily_price", "One daily price for all items"},
        {"multiple_prices", "Different prices for different items"},
    };
    return options;
}

// Every choice but "none" makes apply_cleanup switch cleanup on, "alert_only" included.
const WizardOptions& CLEANUP_ACTION_OPTIONS() {
    static const WizardOptions options{
        {"none", "Do nothing automatically"},
        {"remove", "Remove sold items"},
        {"update_quantity", "Keep items and update quantity/status"},
        {"website_only", "Only update website availability"},
        {"alert_only", "Alert me only"},
    };
    return options;
}

// Stored in lower case; review_lines capitalizes the days for display.
const WizardOptions& WEEKDAY_OPTIONS() {
    static const WizardOptions options{
        {"monday", "Monday"},       {"tuesday", "Tuesday"},   {"wednesday", "Wednesday"}, {"thursday", "Thursday"},
        {"friday", "Friday"},       {"saturday", "Saturday"}, {"sunday", "Sunday"},
    };
    return options;
}

const WizardOptions& BUTTON_SHAPE_OPTIONS() {
    static const WizardOptions options{{"standard", "Standard"}, {"soft", "Soft / flat"}, {"square", "Square"}};
    return options;
}

const WizardOptions& LAYOUT_SPACING_OPTIONS() {
    static const WizardOptions options{{"comfortable", "Comfortable"}, {"compact", "Compact"}};
    return options;
}

const WizardOptions& TEXT_SIZE_OPTIONS() {
    static const WizardOptions options{{"small", "Small"}, {"medium", "Medium"}, {"large", "Large"}};
    return options;
}

// Returned by value and rebuilt on each call from the theme table, so the menu needs no list of
// its own to keep in step. The table's key is what gets stored, its name what is shown.
WizardOptions theme_options() {
    WizardOptions options;
    for (const auto& [key, colors] : THEMES()) options.emplace_back(key, colors.name);
    return options;
}

// The first value is the access method, the second the platform. For example, "online_receipt"
// gives "dashboard" and "dashboard_automation"; passed on to detail_keys, that "dashboard" is what
// brings in the button hints.
std::pair<QString, QString> source_type_presets(const QString& source_type) {
    static const std::vector<std::pair<QString, std::pair<QString, QString>>> table{
        {"csv_file", {"file_import", "csv_file_exchange"}},
        {"spreadsheet_file", {"file_import", "google_sheets"}},
        {"manual", {"manual", "manual"}},
        {"email_receipt", {"email", "unknown"}},
        {"api", {"api", "custom_rest_api"}},
        {"supplier_portal", {"dashboard", "dashboard_automation"}},
        {"online_receipt", {"dashboard", "dashboard_automation"}},
        {"custom", {"custom", "unknown"}},
    };
    for (const auto& [type, presets] : table)
        if (type == source_type) return presets;
    // An unlisted type is no error: both presets fall back to "unknown".
    return {QStringLiteral("unknown"), QStringLiteral("unknown")};
}

// Stops at the first problem, so when name and email are both wrong, only the name warning is
// returned and the email one follows on the next try.
std::optional<WizardWarning> check_business(const QString& business_name, const QString& email) {
    if (business_name.trimmed().isEmpty())
        return WizardWarning{QStringLiteral("Business name needed"),
                             QStringLiteral("Enter a business name so Kestrova knows who this profile belongs to.")};
    if (!is_blank_or_valid_email(email))
        return WizardWarning{QStringLiteral("Email format needed"),
                             QStringLiteral("Enter a valid email address, like %1, or leave the email field blank.")
                                 .arg(QString::fromUtf8(EXAMPLE_EMAIL))};
    return std::nullopt;
}

std::optional<WizardWarning> check_existing_stock(bool enabled, const QString& intake_mode,
                                                  const QString& source_of_truth) {
    // With existing stock off, the other two values are ignored and may hold anything.
    if (!enabled) return std::nullopt;
    if (intake_mode == QLatin1String("none"))
        return WizardWarning{QStringLiteral("Existing stock setup needed"),
                             QStringLiteral("Choose where Kestrova should read the existing stock from.")};
    // Only a missing choice is caught. A value that is not in SOURCE_OF_TRUTH_OPTIONS passes.
    if (source_of_truth.isEmpty())
        return WizardWarning{QStringLiteral("Source of truth needed"),
                             QStringLiteral("Choose which system should be trusted if existing stock records disagree.")};
    return std::nullopt;
}

std::optional<WizardWarning> check_sales_reports(bool save_files, const QString& folder) {
    // With saving off, the disk is left alone and any folder text is accepted.
    if (!save_files) return std::nullopt;
    // apply_sales_report trims in the same way, so the folder tried here is the one that gets
    // stored.
    const QString path = folder.trimmed();
    if (path.isEmpty())
        return WizardWarning{QStringLiteral("Choose a report folder"),
                             QStringLiteral("Choose where this user wants weekly report files saved, or turn file "
                                            "saving off.")};
    // std::filesystem gives the operating system's reason, which QDir::mkpath does not.
    std::error_code ec;
    // Going through UTF-16 lets the path class convert to the system's own form, so folder names
    // with non-ASCII letters survive.
    const std::filesystem::path fs_path(path.toStdU16String());
    // The overload with an error code reports failure without throwing. Its return value is not
    // used, because it is also false when the folder already exists, which is fine here.
    std::filesystem::create_directories(fs_path, ec);
    // Catches a path that was accepted without an error but is not a directory. is_directory
    // writes to ec as well, so the last test keeps a real access error from being replaced by "not
    // a directory".
    if (!ec && !std::filesystem::is_directory(fs_path, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec)
        return WizardWarning{QStringLiteral("Report folder unavailable"),
                             QStringLiteral("Kestrova cannot use that folder.\n\n%1")
                                 .arg(QString::fromLocal8Bit(ec.message().c_str()))};
    return std::nullopt;
}

void apply_price_mode(PriceProfile& price, const QString& mode) {
    price.mode = mode;
    // The flag is derived from the mode, so the two stay in agreement as long as the mode is
    // changed through here. A mode that is not in the option list also counts as on.
    price.enabled = mode != QLatin1String("none");
}

void apply_cleanup(CleanupProfile& cleanup, const QString& sold_item_action, const QString& threshold) {
    cleanup.sold_item_action = sold_item_action;
    // Must be stored before the next line, which tests the trimmed text and not the raw input.
    cleanup.low_inventory_threshold = threshold.trimmed();
    // Either setting is enough. Action "none" with threshold " 5 " stores "5" and enables cleanup;
    // "none" with only spaces leaves it off.
    cleanup.enabled = sold_item_action != QLatin1String("none") || !cleanup.low_inventory_threshold.isEmpty();
    // Set on every call, whatever the user chose.
    cleanup.background_summary_only = true;
}

void apply_existing_stock(ExistingStockProfile& stock, bool enabled, const QString& intake_mode,
                          const QString& source_of_truth, bool retain_pos, bool retain_website,
                          bool require_review) {
    stock.enabled = enabled;
    // Clearing the mode keeps an old choice from lingering in a record that is off. The source of
    // truth and the three flags below are stored as given, even when off.
    stock.intake_mode = enabled ? intake_mode : QStringLiteral("none");
    stock.source_of_truth = source_of_truth;
    stock.retain_pos_data = retain_pos;
    stock.retain_website_data = retain_website;
    stock.require_review_before_sync = require_review;
}

// Insights and file saving are independent: saving can be stored as on while insights are off. The
// one save_files choice drives both the file output and the weekly automation flag, and the folder
// is kept even when saving is off, so it is still there when saving is turned on again.
void apply_sales_report(SalesReportProfile& report, bool insights, bool save_files, const QString& folder,
                        const QString& week_start, const QString& week_end) {
    report.enabled = insights;
    report.prefer_pos_source = true;
    report.file_output_enabled = save_files;
    report.automatic_weekly_files = save_files;
    report.reports_directory = folder.trimmed();
    report.week_start = week_start;
    report.week_end = week_end;
}

// Reads only the first source and the first destination of each type. An absent one shows "Not
// set" for its connection and platform and "Off" for its switch, so the number of lines never
// changes.
QStringList review_lines(const AppProfile& profile) {
    const QString not_set = QStringLiteral("Not set");
    const SourceProfile* source = profile.sources.empty() ? nullptr : &profile.sources.front();
    const DestinationProfile* website = first_destination(profile, QStringLiteral("website"));
    const DestinationProfile* pos = first_destination(profile, QStringLiteral("pos"));
    const SalesReportProfile& sales = profile.sales_report;

    // Shown when the stored theme key is not in the theme table.
    QString theme = QStringLiteral("Kestrova Classic");
    for (const auto& [key, colors] : THEMES())
        if (key == profile.appearance.theme) theme = colors.name;

    const QString& name = profile.business.business_name;
    // The pointers may be null, so each use tests them first; in the on/off lines the && stops
    // before enabled is read. The reporting period is listed even when sales intelligence is off.
    return {
        QStringLiteral("Business: %1").arg(name.isEmpty() ? not_set : name),
        QStringLiteral("Setup style: %1").arg(capitalized(profile.business.guidance_mode)),
        QStringLiteral("Inventory source: %1").arg(source ? source->source_type : not_set),
        QStringLiteral("Inventory connection: %1").arg(source ? source->access_method : not_set),
        QStringLiteral("Inventory platform: %1").arg(source ? platform_label(source->field_mapping) : not_set),
        QStringLiteral("Existing inventory intake: %1").arg(on_off(profile.existing_stock.enabled)),
        QStringLiteral("Existing inventory source: %1").arg(profile.existing_stock.intake_mode),
        QStringLiteral("Existing inventory source of truth: %1").arg(profile.existing_stock.source_of_truth),
        QStringLiteral("Website inventory: %1").arg(on_off(website && website->enabled)),
        QStringLiteral("Website connection: %1").arg(website ? website->connection_type : not_set),
        QStringLiteral("Website platform: %1").arg(website ? platform_label(website->field_mapping) : not_set),
        QStringLiteral("Price Sync: %1").arg(on_off(profile.price_profile.enabled)),
        QStringLiteral("Cleanup: %1").arg(on_off(profile.cleanup_profile.enabled)),
        QStringLiteral("POS Push: %1").arg(on_off(pos && pos->enabled)),
        QStringLiteral("POS connection: %1").arg(pos ? pos->connection_type : not_set),
        QStringLiteral("POS platform: %1").arg(pos ? platform_label(pos->field_mapping) : not_set),
        QStringLiteral("Sales intelligence: %1").arg(on_off(sales.enabled)),
        QStringLiteral("Reporting period: %1 through %2").arg(capitalized(sales.week_start), capitalized(sales.week_end)),
        sales.file_output_enabled ? QStringLiteral("Weekly report files: %1").arg(sales.reports_directory)
                                  : QStringLiteral("Weekly report files: Off (insights stay inside Kestrova)"),
        QStringLiteral("Appearance: %1").arg(theme),
    };
}

}  // namespace kestrova
