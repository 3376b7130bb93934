#pragma once

// The setup wizard's rules that need no widgets: which connection-detail fields a page
// shows, their labels, the option lists of its menus and radio buttons, the presets of
// the inventory-source types, the checks behind Continue and the review lines.

#include "core/profile/models.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kestrova {

// (stored value, shown label) pairs in the order they are offered.
using WizardOptions = std::vector<std::pair<QString, QString>>;

extern const QStringList SOURCE_MAPPING_KEYS;
extern const QStringList DESTINATION_MAPPING_KEYS;
extern const QStringList DASHBOARD_CONTROL_KEYS;

// Connection-detail keys for a page, without repeats: the connection type's required
// details, the platform's required details, the mapping keys of the context
// (inventory_source, or a destination for anything else) and, for dashboard
// connections, the dashboard control hints.
QStringList detail_keys(const QString& context, const QString& connection_type, const QString& platform_id);

// "batch_or_receipt_id" -> "Batch Or Receipt Id".
QString human_label(const QString& key);

// A stored word as the owner reads it, on the review page and in Setup Check alike: first
// letter upper case, the rest lower case ("FRIDAY" -> "Friday").
QString capitalized(const QString& word);

// The tip shown over the connection-detail fields.
QString detail_tip(const QStringList& keys, const QString& guidance_mode);

// Detail fields whose values must be masked while typed.
bool is_masked_detail(const QString& key);

// Option lists of the wizard's controls.
const WizardOptions& GUIDANCE_OPTIONS();
const WizardOptions& SOURCE_TYPE_OPTIONS();
const WizardOptions& EXISTING_STOCK_MODE_OPTIONS();
const WizardOptions& SOURCE_OF_TRUTH_OPTIONS();
const WizardOptions& PRICE_MODE_OPTIONS();
const WizardOptions& CLEANUP_ACTION_OPTIONS();
const WizardOptions& WEEKDAY_OPTIONS();
const WizardOptions& BUTTON_SHAPE_OPTIONS();
const WizardOptions& LAYOUT_SPACING_OPTIONS();
const WizardOptions& TEXT_SIZE_OPTIONS();
// One option per theme, in the theme table's order.
WizardOptions theme_options();

// Access method and platform a source type presets on the inventory-source page.
std::pair<QString, QString> source_type_presets(const QString& source_type);

// A failed Continue check: the warning's title and body.
struct WizardWarning {
    QString title;
    QString body;
    bool operator==(const WizardWarning&) const = default;
};

std::optional<WizardWarning> check_business(const QString& business_name, const QString& email);
std::optional<WizardWarning> check_existing_stock(bool enabled, const QString& intake_mode,
                                                  const QString& source_of_truth);
// Creates the report folder (and missing parents) when file saving is on and it is missing.
std::optional<WizardWarning> check_sales_reports(bool save_files, const QString& folder);

// Writes the derived fields of the simpler pages.
void apply_price_mode(PriceProfile& price, const QString& mode);
void apply_cleanup(CleanupProfile& cleanup, const QString& sold_item_action, const QString& threshold);
// Off records always store the intake mode "none".
void apply_existing_stock(ExistingStockProfile& stock, bool enabled, const QString& intake_mode,
                          const QString& source_of_truth, bool retain_pos, bool retain_website,
                          bool require_review);
void apply_sales_report(SalesReportProfile& report, bool insights, bool save_files, const QString& folder,
                        const QString& week_start, const QString& week_end);

// The twenty summary lines of the review page.
QStringList review_lines(const AppProfile& profile);

}  // namespace kestrova
