/*
 * Pairs each stored key with a reference to the member that holds its value and leaves what
 * happens to the pair to the visitor type V. Members are passed as non-const references, so the
 * same overload serves a visitor that reads them and one that assigns them. visit_sections covers
 * the top level of an AppProfile and hands over whole sections; it does not call visit itself, so
 * a visitor that wants the fields inside a section calls visit from its own record and records.
 * The order of the calls is the order a visitor sees.
 */
#pragma once

// One list of the fields of every record, in file order, shared by the writer and the
// reader. A visitor gets `field(name, member)` for plain members, `generated_id` /
// `generated_now` for members whose default is generated, and `records` / `record` for
// nested records.

#include "core/profile/models.h"

namespace kestrova::fields {

// V must accept each member type used here, or the instantiation does not compile. The key strings
// belong to the stored format: renaming a member is harmless, but renaming its key changes what a
// visitor looks for or writes.
template <class V> void visit(V& v, BusinessProfile& r) {
    v.generated_id("id", r.id, "business");
    v.field("business_name", r.business_name);
    v.field("owner_name", r.owner_name);
    v.field("email", r.email);
    v.field("guidance_mode", r.guidance_mode);
    v.generated_now("created_at", r.created_at);
    // ProfileStore::save sets this member to the current time before writing, so a loaded value
    // does not survive a save.
    v.generated_now("updated_at", r.updated_at);
}

// Both times are generated members here, unlike the plain imported_at of ExistingStockProfile, so
// the choice of call is made per record and not per key name.
template <class V> void visit(V& v, InventoryItem& r) {
    v.generated_id("id", r.id, "item");
    v.field("product_name", r.product_name);
    v.field("original_product_name", r.original_product_name);
    v.field("product_description", r.product_description);
    // Passed on as it stands. find_duplicate_identity trims and lowercases it at each comparison,
    // so " AB1 " and "ab1" match there without the stored text being changed.
    v.field("identity_key", r.identity_key);
    v.field("identity_kind", r.identity_kind);
    v.field("price", r.price);
    v.field("quantity", r.quantity);
    v.field("image_path", r.image_path);
    v.field("category", r.category);
    v.field("source_profile_id", r.source_profile_id);
    v.field("source_batch_id", r.source_batch_id);
    v.generated_now("imported_at", r.imported_at);
    v.generated_now("updated_at", r.updated_at);
    v.field("pos_synced", r.pos_synced);
    v.field("website_synced", r.website_synced);
    v.field("sold_or_removed", r.sold_or_removed);
    v.field("needs_review", r.needs_review);
    v.field("review_reason", r.review_reason);
}

template <class V> void visit(V& v, SourceProfile& r) {
    v.generated_id("id", r.id, "source");
    v.field("name", r.name);
    v.field("source_type", r.source_type);
    v.field("access_method", r.access_method);
    v.field("enabled", r.enabled);
    v.field("field_mapping", r.field_mapping);
    v.field("duplicate_rule", r.duplicate_rule);
    v.field("missing_identity_rule", r.missing_identity_rule);
    v.field("simplify_product_titles", r.simplify_product_titles);
    v.field("processed_batch_ids", r.processed_batch_ids);
    // A plain field, so an import time that was never set is not treated as a generated one.
    v.field("last_import_at", r.last_import_at);
    v.field("test_status", r.test_status);
    v.field("notes", r.notes);
}

template <class V> void visit(V& v, DestinationProfile& r) {
    v.generated_id("id", r.id, "destination");
    v.field("name", r.name);
    // ensure_default_jobs compares this text with "pos" and "website", and together with enabled
    // it decides whether the matching push job is switched on.
    v.field("destination_type", r.destination_type);
    v.field("connection_type", r.connection_type);
    v.field("enabled", r.enabled);
    v.field("field_mapping", r.field_mapping);
    v.field("test_status", r.test_status);
    v.field("last_success_at", r.last_success_at);
    v.field("notes", r.notes);
}

// No id call: this record is a single section of the profile, not an entry of a list. Its enabled
// value also sets the Price Sync job in ensure_default_jobs.
template <class V> void visit(V& v, PriceProfile& r) {
    v.field("enabled", r.enabled);
    v.field("mode", r.mode);
    v.field("sync_time", r.sync_time);
    v.field("apply_to_pos", r.apply_to_pos);
    v.field("apply_to_website", r.apply_to_website);
    v.field("daily_prices", r.daily_prices);
    v.field("item_price_rules", r.item_price_rules);
}

template <class V> void visit(V& v, CleanupProfile& r) {
    v.field("enabled", r.enabled);
    v.field("sold_item_action", r.sold_item_action);
    v.field("pos_item_limit", r.pos_item_limit);
    // Being empty has a meaning: ensure_default_jobs enables the Low Inventory Alert job just when
    // this is not empty, whatever the record's own enabled says.
    v.field("low_inventory_threshold", r.low_inventory_threshold);
    v.field("email_alerts", r.email_alerts);
    v.field("dashboard_alerts", r.dashboard_alerts);
    v.field("restock_suggestions", r.restock_suggestions);
    v.field("background_summary_only", r.background_summary_only);
}

template <class V> void visit(V& v, ExistingStockProfile& r) {
    v.field("enabled", r.enabled);
    v.field("intake_mode", r.intake_mode);
    v.field("source_of_truth", r.source_of_truth);
    v.field("retain_pos_data", r.retain_pos_data);
    v.field("retain_website_data", r.retain_website_data);
    v.field("require_review_before_sync", r.require_review_before_sync);
    // Goes through field and not generated_now, so the visitor is not told to make up a time for
    // stock that was never imported.
    v.field("imported_at", r.imported_at);
    v.field("last_result", r.last_result);
    v.field("notes", r.notes);
}

template <class V> void visit(V& v, AppearanceProfile& r) {
    v.field("theme", r.theme);
    v.field("button_shape", r.button_shape);
    v.field("layout_density", r.layout_density);
    v.field("font_size", r.font_size);
    v.field("show_splash", r.show_splash);
    v.field("action_order", r.action_order);
    v.field("hidden_actions", r.hidden_actions);
}

template <class V> void visit(V& v, JobRecord& r) {
    v.generated_id("id", r.id, "job");
    // ensure_default_jobs finds jobs by this name and not by id, so a job stored under a changed
    // name is no longer matched and a new one is added beside it.
    v.field("name", r.name);
    v.field("enabled", r.enabled);
    v.field("status", r.status);
    v.field("last_run_at", r.last_run_at);
    v.field("next_run_at", r.next_run_at);
    v.field("last_result", r.last_result);
}

template <class V> void visit(V& v, SetupProgress& r) {
    v.field("completed", r.completed);
    v.field("current_step", r.current_step);
    v.field("completed_steps", r.completed_steps);
    v.field("final_user_confirmed", r.final_user_confirmed);
}

template <class V> void visit(V& v, SalesReportProfile& r) {
    v.field("enabled", r.enabled);
    v.field("prefer_pos_source", r.prefer_pos_source);
    // The Weekly Sales Report job is enabled when both this and enabled are true.
    v.field("file_output_enabled", r.file_output_enabled);
    v.field("reports_directory", r.reports_directory);
    v.field("automatic_weekly_files", r.automatic_weekly_files);
    v.field("week_start", r.week_start);
    v.field("week_end", r.week_end);
    v.field("last_generated_period", r.last_generated_period);
}

template <class V> void visit(V& v, SaleEvent& r) {
    v.generated_id("id", r.id, "sale");
    v.field("external_id", r.external_id);
    v.field("product_identity", r.product_identity);
    v.field("product_name", r.product_name);
    v.field("category", r.category);
    v.field("category_source", r.category_source);
    v.field("quantity", r.quantity);
    v.field("unit_price", r.unit_price);
    v.field("gross_sales", r.gross_sales);
    // Treated as generated like imported_at, while first_listed_at stays plain, so a missing
    // listing time is not announced as one to generate.
    v.generated_now("sold_at", r.sold_at);
    v.field("first_listed_at", r.first_listed_at);
    v.field("source_name", r.source_name);
    v.field("source_record_hash", r.source_record_hash);
    v.generated_now("imported_at", r.imported_at);
}

// The one list entry without an id call; the visitor gets no generated identifier for it.
template <class V> void visit(V& v, SalesCategoryPreference& r) {
    v.field("product_identity", r.product_identity);
    v.field("normalized_product_name", r.normalized_product_name);
    v.field("category", r.category);
    v.field("learned_from", r.learned_from);
    v.generated_now("updated_at", r.updated_at);
}

// Has an id and one generated time, occurred_at, which comes last; the fields between them are
// plain.
template <class V> void visit(V& v, OutcomeRecord& r) {
    v.generated_id("id", r.id, "outcome");
    v.field("operation", r.operation);
    v.field("context_key", r.context_key);
    v.field("status", r.status);
    v.field("evidence", r.evidence);
    v.field("procedure", r.procedure);
    v.field("error_class", r.error_class);
    v.field("retryable", r.retryable);
    v.field("user_correction", r.user_correction);
    v.generated_now("occurred_at", r.occurred_at);
}

// The top-level sections in file order.
template <class V> void visit_sections(V& v, AppProfile& p) {
    // Use record for a single section and records for a list. A new section needs its line here as
    // well as a visit overload for its type, since a section left out is never shown to the
    // visitor.
    v.record("business", p.business);
    v.records("sources", p.sources);
    v.records("destinations", p.destinations);
    v.record("price_profile", p.price_profile);
    v.record("cleanup_profile", p.cleanup_profile);
    v.record("existing_stock", p.existing_stock);
    v.record("appearance", p.appearance);
    v.records("jobs", p.jobs);
    v.record("setup", p.setup);
    v.records("inventory", p.inventory);
    v.record("sales_report", p.sales_report);
    v.records("sales", p.sales);
    v.records("sales_category_preferences", p.sales_category_preferences);
    v.records("outcomes", p.outcomes);
}

}  // namespace kestrova::fields
