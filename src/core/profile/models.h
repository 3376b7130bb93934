/*
 * Holds one business profile as nested plain structs, gathered in AppProfile, with helpers that
 * generate ids and time stamps. The member initialisers serve twice: they give a new record its
 * values, and they stay in place for what a JSON file leaves out, because the reader builds a
 * default record and overwrites what it finds. Generated defaults are switched off through
 * DeferGeneratedDefaults during that reading. A new field joins operator== by itself, but JSON
 * carries just the fields that fields::visit goes through.
 */
#pragma once

// The records of one business profile. Every record is a plain value with a default for
// every field, so a default-constructed record is valid and empty. Enumerated fields are
// lower-case text and are never checked on reading or assignment.

#include "core/profile/text_map.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kestrova {

// "{prefix}_" followed by 12 random lower-case hexadecimal digits.
QString new_id(const QString& prefix);
// Current UTC time, e.g. 2025-03-04T17:05:09.123456+00:00 (fraction left out when zero).
QString now_iso();
// Empty or blank text, or text that looks like an e-mail address.
bool is_blank_or_valid_email(const QString& value);

extern const char* const EMAIL_PATTERN;

namespace detail {
// Defaults that are generated (ids, timestamps). While a profile is being read these
// return empty text, and the reader fills in only the members the file did not carry.
QString generated_id(const char* prefix);
// Each initialiser makes its own call, so created_at and updated_at of one new record may differ
// slightly.
QString generated_now();
// Scope guard that works per thread: a helper thread that builds records for the reader needs its
// own, or it would generate an id and time stamps for each record just to overwrite them.
class DeferGeneratedDefaults {
public:
    // Deferral lasts as long as the object, so give it a name; an unnamed temporary would end it
    // at the semicolon.
    DeferGeneratedDefaults();
    ~DeferGeneratedDefaults();
    // Not copyable, so each start of deferral is matched by exactly one end.
    DeferGeneratedDefaults(const DeferGeneratedDefaults&) = delete;
    DeferGeneratedDefaults& operator=(const DeferGeneratedDefaults&) = delete;
};
}  // namespace detail

// Enumeration values, in declaration order.
namespace enums {
// These lists are built during static initialisation, whose order between source files is not
// fixed; don't read them from another file's static initialisers.
extern const QStringList GuidanceMode;
extern const QStringList SourceType;
extern const QStringList DestinationType;
extern const QStringList ConnectionType;
extern const QStringList JobStatus;
extern const QStringList OutcomeStatus;
extern const QStringList ThemeName;
extern const QStringList ButtonShape;
extern const QStringList LayoutDensity;
extern const QStringList WeekdayName;
extern const QStringList ExistingStockMode;
extern const QStringList ExistingStockTruth;
}  // namespace enums

struct BusinessProfile {
    // For example business_3fa09c1be27d. A missing, blank or non-text id in a file is replaced by
    // a new one on reading, so it changes with each load until the profile is saved.
    QString id = detail::generated_id("business");
    QString business_name;
    QString owner_name;
    QString email;
    QString guidance_mode = QStringLiteral("guided");
    QString created_at = detail::generated_now();
    // Nothing in the record moves this forward; code that edits a field has to set it.
    QString updated_at = detail::generated_now();
    // Compares ids and time stamps too, so two records constructed one after the other differ,
    // unless generated defaults are deferred.
    bool operator==(const BusinessProfile&) const = default;
};

struct InventoryItem {
    QString id = detail::generated_id("item");
    QString product_name;
    QString original_product_name;
    QString product_description;
    QString identity_key;
    QString identity_kind = QStringLiteral("unknown");  // barcode, sku, inventory_number, unknown
    // Text, not a number. A JSON number found here becomes its shortest decimal form: 19.50 reads
    // as "19.5" and 3.0 as "3".
    QString price;
    QString quantity;
    QString image_path;
    QString category;
    QString source_profile_id;
    QString source_batch_id;
    QString imported_at = detail::generated_now();
    QString updated_at = detail::generated_now();
    // Flags also read from 0 and 1 and from "true" and "false" in either case; another value, such
    // as "yes", leaves the default.
    bool pos_synced = false;
    bool website_synced = false;
    bool sold_or_removed = false;
    bool needs_review = false;
    QString review_reason;
    bool operator==(const InventoryItem&) const = default;
};

struct SourceProfile {
    QString id = detail::generated_id("source");
    QString name;
    QString source_type = QStringLiteral("csv_file");
    QString access_method = QStringLiteral("manual");
    bool enabled = true;
    // Entries whose JSON value is null, a list or an object are dropped on reading; numbers and
    // flags are kept as text.
    TextMap field_mapping;
    QString duplicate_rule = QStringLiteral("review");        // review, ignore, update_existing, add_anyway
    QString missing_identity_rule = QStringLiteral("review");  // review, skip
    bool simplify_product_titles = false;
    // A single text in place of the list reads as a list of one.
    QStringList processed_batch_ids;
    QString last_import_at;
    QString test_status = QStringLiteral("not_tested");  // not_tested, passed, failed
    QString notes;
    bool operator==(const SourceProfile&) const = default;
};

struct DestinationProfile {
    QString id = detail::generated_id("destination");
    QString name;
    QString destination_type = QStringLiteral("pos");
    QString connection_type = QStringLiteral("unknown");
    // Off by default, unlike SourceProfile::enabled: a destination whose file entry lacks this
    // member stays off.
    bool enabled = false;
    TextMap field_mapping;
    QString test_status = QStringLiteral("not_tested");
    QString last_success_at;
    QString notes;
    bool operator==(const DestinationProfile&) const = default;
};

struct PriceProfile {
    bool enabled = false;
    QString mode = QStringLiteral("none");  // none, one_daily_price, multiple_prices
    QString sync_time = QStringLiteral("00:00");
    bool apply_to_pos = true;
    bool apply_to_website = true;
    TextMap daily_prices;
    // A lone JSON object reads as a list of one rule; list entries that are not objects are
    // skipped.
    std::vector<TextMap> item_price_rules;
    bool operator==(const PriceProfile&) const = default;
};

struct CleanupProfile {
    bool enabled = false;
    QString sold_item_action = QStringLiteral("none");  // remove, update_quantity, website_only, alert_only, none
    // As text, "not given" (empty) stays distinct from "0".
    QString pos_item_limit;
    QString low_inventory_threshold;
    bool email_alerts = false;
    bool dashboard_alerts = true;
    bool restock_suggestions = false;
    bool background_summary_only = true;
    bool operator==(const CleanupProfile&) const = default;
};

struct ExistingStockProfile {
    bool enabled = false;
    QString intake_mode = QStringLiteral("none");
    QString source_of_truth = QStringLiteral("review_conflicts");
    bool retain_pos_data = true;
    bool retain_website_data = true;
    bool require_review_before_sync = true;
    QString imported_at;
    QString last_result;
    QString notes;
    bool operator==(const ExistingStockProfile&) const = default;
};

struct AppearanceProfile {
    QString theme = QStringLiteral("kestrova_classic");
    QString button_shape = QStringLiteral("standard");
    QString layout_density = QStringLiteral("comfortable");
    QString font_size = QStringLiteral("medium");  // small, medium, large
    bool show_splash = true;
    QStringList action_order;
    QStringList hidden_actions;
    bool operator==(const AppearanceProfile&) const = default;
};

struct JobRecord {
    QString id = detail::generated_id("job");
    QString name;
    bool enabled = false;
    QString status = QStringLiteral("idle");
    QString last_run_at;
    QString next_run_at;
    QString last_result;
    bool operator==(const JobRecord&) const = default;
};

struct SetupProgress {
    bool completed = false;
    QString current_step = QStringLiteral("welcome");
    QStringList completed_steps;
    bool final_user_confirmed = false;
    bool operator==(const SetupProgress&) const = default;
};

struct SalesReportProfile {
    bool enabled = true;
    bool prefer_pos_source = true;
    bool file_output_enabled = false;
    QString reports_directory;
    bool automatic_weekly_files = true;
    QString week_start = QStringLiteral("monday");
    QString week_end = QStringLiteral("sunday");
    QString last_generated_period;
    bool operator==(const SalesReportProfile&) const = default;
};

struct SaleEvent {
    QString id = detail::generated_id("sale");
    QString external_id;
    QString product_identity;
    QString product_name;
    QString category = QStringLiteral("Uncategorized");
    QString category_source = QStringLiteral("unclassified");  // pos, inventory, user, inferred, unclassified
    // Reads from 3, 3.0 or "3e2" (300). A fraction such as 2.5, or a number outside the 64-bit
    // range, leaves 1. Negative numbers are accepted.
    qint64 quantity = 1;
    QString unit_price;
    QString gross_sales;
    QString sold_at = detail::generated_now();
    QString first_listed_at;
    QString source_name;
    QString source_record_hash;
    QString imported_at = detail::generated_now();
    bool operator==(const SaleEvent&) const = default;
};

struct SalesCategoryPreference {
    QString product_identity;
    QString normalized_product_name;
    QString category = QStringLiteral("Uncategorized");
    QString learned_from = QStringLiteral("user correction");
    QString updated_at = detail::generated_now();
    bool operator==(const SalesCategoryPreference&) const = default;
};

struct OutcomeRecord {
    QString id = detail::generated_id("outcome");
    QString operation;
    QString context_key;
    QString status = QStringLiteral("success");
    QString evidence;
    QString procedure;
    QString error_class;
    bool retryable = false;
    QString user_correction;
    QString occurred_at = detail::generated_now();
    bool operator==(const OutcomeRecord&) const = default;
};

// A section missing from the file keeps its defaults, but one of the wrong JSON kind, such as a
// list where an object belongs, fails the whole reading with ProfileReadError.
struct AppProfile {
    // Written as the first member of the JSON. Being static, it takes no part in operator==, and a
    // loaded profile does not remember its file's version.
    static constexpr int schema_version = 2;

    BusinessProfile business;
    std::vector<SourceProfile> sources;
    std::vector<DestinationProfile> destinations;
    PriceProfile price_profile;
    CleanupProfile cleanup_profile;
    ExistingStockProfile existing_stock;
    AppearanceProfile appearance;
    std::vector<JobRecord> jobs;
    SetupProgress setup;
    // Long lists may be read and written on several threads, so reading one section must not
    // depend on another. Writing splits from 2048 records on: 2500 become parts of 1024, 1024 and
    // 452. A list read from a file has room for at least 16 more records; growth beyond its
    // capacity moves it and invalidates references to its records.
    std::vector<InventoryItem> inventory;
    SalesReportProfile sales_report;
    std::vector<SaleEvent> sales;
    std::vector<SalesCategoryPreference> sales_category_preferences;
    std::vector<OutcomeRecord> outcomes;
    // List order counts: the same records in another order make the profiles unequal.
    bool operator==(const AppProfile&) const = default;
};

}  // namespace kestrova
