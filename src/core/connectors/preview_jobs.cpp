/*
 * Builds text reports of what a connector job would do, working from an AppProfile that the caller
 * owns. The push, price and clean-up previews run the stock intake, sort the inventory into items
 * that qualify, choose destinations by index, and then for each one add a readiness line and plan
 * a run with a single item. Those runs are recorded into the same profile while it is being read,
 * so items and destinations are held by pointer, index or copy with that in mind. The safe test
 * skips the intake and goes through the sources, then the destinations. The resulting
 * PreviewJobResult is turned into an outcome record or a message body by the functions at the end,
 * which the previews do not call themselves.
 */
#include "core/connectors/preview_jobs.h"

#include "core/connectors/connector_runtime.h"
#include "core/connectors/connectors.h"
#include "core/connectors/platform_catalog.h"
#include "core/intake/existing_stock.h"
#include "core/outcomes/connector_results.h"
#include "core/outcomes/outcome_memory.h"

#include <vector>

namespace kestrova {

namespace {

// Limits the listed rows, not the counts: with 25 eligible items the report says 25 and then lists
// the first 10.
constexpr std::size_t MAX_LISTED_ITEMS = 10;

QString on_off(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// The key is trimmed before the test, so a key made of blanks also gets the placeholder, while the
// product name is tested as it stands. Both values go into one arg call, which fills the places in
// a single pass; a "%2" inside a key is therefore printed and not replaced.
QString item_line(const InventoryItem& item) {
    const QString identity = item.identity_key.trimmed();
    return QStringLiteral("- %1 | %2")
        .arg(identity.isEmpty() ? QStringLiteral("[missing barcode/SKU]") : identity,
             item.product_name.isEmpty() ? QStringLiteral("[no name]") : item.product_name);
}

// The pointers must be non-null and still point into the inventory. An empty list adds nothing, so
// callers write their heading only after checking for items.
void append_item_lines(QStringList& details, const std::vector<const InventoryItem*>& items) {
    for (std::size_t i = 0; i < items.size() && i < MAX_LISTED_ITEMS; ++i) details.append(item_line(*items[i]));
}

// Returns positions in profile.destinations, in profile order, so callers can look a destination
// up again after a run has been recorded. The positions hold only while that vector is neither
// reordered nor shortened.
std::vector<std::size_t> enabled_destinations(const AppProfile& profile) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < profile.destinations.size(); ++i)
        if (profile.destinations[i].enabled) out.push_back(i);
    return out;
}

// The readiness line's "{health}. {message}" tail and the platform label, for one
// destination and capability.
struct Readiness {
    QString label;
    QString tail;
};
// The label comes from the catalog row for the destination's platform id. An id outside the
// catalog falls back to the `unknown` row, so there is a label to print in that case too.
Readiness readiness_of(const DestinationProfile& destination, Capability capability) {
    const ConnectorCheckResult check = function_readiness(destination, capability);
    return {get_platform(profile_platform_id(destination)).label,
            QStringLiteral("%1. %2").arg(check.health, check.message)};
}

// Plans `action` for one destination with at most the first item, records the run, and
// appends the runtime line and up to three Fix lines.
void append_runtime_lines(AppProfile& profile, std::size_t destination_index, ConnectorAction action,
                          const std::vector<const InventoryItem*>& items, QStringList& details) {
    // One item is enough to show the path, so a long inventory does not enlarge the run. With no
    // items the vector stays empty and the action is still planned.
    std::vector<InventoryItem> first;
    if (!items.empty()) first.push_back(*items.front());
    // A copy: recording appends to the profile, and the run must not depend on its layout.
    const DestinationProfile destination = profile.destinations[destination_index];
    const ConnectorRuntimeResult run = run_connector_action(destination, action, first);
    // Recorded before the lines are written, so the run reaches the outcome memory whatever the
    // caller later does with the report.
    record_connector_result(profile, run);
    // value(0) gives an empty string when the run has no details, where indexing would be out of
    // range.
    details.append(QStringLiteral("Runtime path: %1 %2").arg(run.summary, run.details.value(0)));
    for (qsizetype i = 0; i < run.recovery_plan.size() && i < 3; ++i)
        details.append(QStringLiteral("  Fix: ") + run.recovery_plan[i]);
}

// Takes the details by value so that callers can move their finished list in without copying it.
PreviewJobResult make_result(bool success, const QString& title, const QString& summary, QStringList details) {
    PreviewJobResult r;
    r.success = success;
    r.title = title;
    r.summary = summary;
    r.details = std::move(details);
    return r;
}

// These titles are more than display text: preview_operation derives the recorded operation name
// from them, so rewording one also changes the name under which later outcomes are stored.
const QString PUSH_TITLE = QStringLiteral("Inventory Push Preview");
const QString PRICE_TITLE = QStringLiteral("Price Sync Preview");
const QString CLEANUP_TITLE = QStringLiteral("Clean-up Preview");
const QString SAFE_TEST_TITLE = QStringLiteral("Connector Safe Test");

}  // namespace

PreviewJobResult run_inventory_push_preview(AppProfile& profile) {
    // Has to come before the inventory pointers are collected, so that they refer to the inventory
    // as the intake leaves it.
    const ExistingStockResult stock = build_existing_stock_memory(profile);

    std::vector<const InventoryItem*> eligible;
    int review = 0;
    // An item that needs review is counted even if it is also sold, and a sold item without review
    // appears in neither count. Of five items, one for review, one sold, one both and two plain,
    // review becomes 2 and eligible 2.
    for (const InventoryItem& item : profile.inventory) {
        if (item.needs_review) ++review;
        if (!item.needs_review && !item.sold_or_removed) eligible.push_back(&item);
    }
    const std::vector<std::size_t> targets = enabled_destinations(profile);

    QStringList details = {
        QStringLiteral("Existing stock memory: %1 item(s) remembered before push preview.").arg(stock.remembered_count),
        QStringLiteral("%1 item(s) are eligible for inventory push.").arg(eligible.size()),
        QStringLiteral("%1 item(s) need review before they can be pushed.").arg(review),
        QStringLiteral("%1 destination(s) are enabled.").arg(targets.size()),
    };
    if (!eligible.empty()) {
        details.append(QStringLiteral("First eligible items:"));
        append_item_lines(details, eligible);
    }
    if (targets.empty()) details.append(QStringLiteral("No POS or website destination is enabled yet."));

    // Recording appends outcomes only, so pointers into the inventory stay valid.
    for (std::size_t index : targets) {
        // The reference is used up before the next index is taken; append_runtime_lines gets the
        // index and makes its own copy of the destination.
        const DestinationProfile& d = profile.destinations[index];
        const Readiness r = readiness_of(d, Capability::push_inventory);
        details.append(QStringLiteral("%1: %2 via %3 - %4").arg(d.name, r.label, d.connection_type, r.tail));
        append_runtime_lines(profile, index, ConnectorAction::push_inventory, eligible, details);
    }
    // Success needs at least one eligible item and one enabled destination. Readiness and run
    // results do not count towards it; they show only in the details.
    return make_result(!eligible.empty() && !targets.empty(), PUSH_TITLE,
                       QStringLiteral("Preview complete. No outside system was changed."), std::move(details));
}

PreviewJobResult run_price_sync_preview(AppProfile& profile) {
    // Comes before the enabled check, so the intake also runs when Price Sync is turned off.
    const ExistingStockResult stock = build_existing_stock_memory(profile);
    const PriceProfile& price = profile.price_profile;
    if (!price.enabled)
        return make_result(false, PRICE_TITLE, QStringLiteral("Price Sync is turned off in this profile."),
                           {QStringLiteral("Enable Price Sync in setup or settings.")});

    std::vector<const InventoryItem*> priced;
    int unpriced = 0;
    // The price is judged as text: blanks count as no price, while "0" counts as priced because
    // nothing is parsed here.
    for (const InventoryItem& item : profile.inventory) {
        if (item.price.trimmed().isEmpty()) ++unpriced;
        else priced.push_back(&item);
    }

    QStringList details = {
        QStringLiteral("Existing stock memory: %1 item(s) remembered before price sync preview.").arg(stock.remembered_count),
        QStringLiteral("Price mode: %1.").arg(price.mode),
        QStringLiteral("Sync time: %1.").arg(price.sync_time),
        QStringLiteral("%1 item(s) already have a price.").arg(priced.size()),
        QStringLiteral("%1 item(s) do not have a price.").arg(unpriced),
    };
    // Any other mode adds no line of its own; the mode's name has already been printed above.
    if (price.mode == QLatin1String("one_daily_price"))
        details.append(QStringLiteral("Daily prices configured for %1 day(s).").arg(price.daily_prices.size()));
    else if (price.mode == QLatin1String("multiple_prices"))
        details.append(QStringLiteral("Item-specific price rules configured: %1.").arg(price.item_price_rules.size()));

    std::vector<std::size_t> targets;
    // Being enabled is not enough: the type must also be switched on for prices. With apply_to_pos
    // on and apply_to_website off, an enabled "pos" is kept and an enabled "website" dropped. A
    // destination of any other type is never chosen.
    for (std::size_t index : enabled_destinations(profile)) {
        const QString& type = profile.destinations[index].destination_type;
        if ((price.apply_to_pos && type == QLatin1String("pos")) ||
            (price.apply_to_website && type == QLatin1String("website")))
            targets.push_back(index);
    }
    if (targets.empty()) details.append(QStringLiteral("No enabled POS or website destination is selected for Price Sync."));

    for (std::size_t index : targets) {
        const DestinationProfile& d = profile.destinations[index];
        const Readiness r = readiness_of(d, Capability::update_price);
        details.append(QStringLiteral("%1: %2 price sync - %3").arg(d.name, r.label, r.tail));
        append_runtime_lines(profile, index, ConnectorAction::update_price, priced, details);
    }
    // Once Price Sync is on the preview succeeds, even with no priced items or no destinations;
    // the details carry those findings.
    return make_result(true, PRICE_TITLE, QStringLiteral("Preview complete. No prices were changed."), std::move(details));
}

PreviewJobResult run_cleanup_preview(AppProfile& profile) {
    const ExistingStockResult stock = build_existing_stock_memory(profile);
    const CleanupProfile& cleanup = profile.cleanup_profile;
    if (!cleanup.enabled)
        return make_result(false, CLEANUP_TITLE, QStringLiteral("Clean-up is turned off in this profile."),
                           {QStringLiteral("Enable clean-up or stock alerts in setup or settings.")});

    std::vector<const InventoryItem*> removed;
    for (const InventoryItem& item : profile.inventory)
        if (item.sold_or_removed) removed.push_back(&item);
    // Trimmed so that a threshold of blanks is reported as "not set".
    const QString threshold = cleanup.low_inventory_threshold.trimmed();
    const bool background = cleanup.background_summary_only;
    const QString& action_name = cleanup.sold_item_action;

    QStringList details = {
        QStringLiteral("Existing stock memory: %1 item(s) remembered before cleanup preview.").arg(stock.remembered_count),
        background ? QStringLiteral("Run mode: background with final summary only.")
                   : QStringLiteral("Run mode: detailed cleanup reporting."),
        QStringLiteral("Clean-up action: %1.").arg(action_name),
        QStringLiteral("%1 item(s) are already marked sold/removed locally.").arg(removed.size()),
        QStringLiteral("Low inventory threshold: %1.").arg(threshold.isEmpty() ? QStringLiteral("not set") : threshold),
        QStringLiteral("Email alerts: %1.").arg(on_off(cleanup.email_alerts)),
        QStringLiteral("Dashboard alerts: %1.").arg(on_off(cleanup.dashboard_alerts)),
    };
    if (!removed.empty()) {
        // Background mode leaves out only the rows; the number of removed items is already in the
        // details.
        if (background) {
            details.append(QStringLiteral(
                "Individual cleanup rows are hidden from the visible dashboard to keep large inventories responsive."));
        } else {
            details.append(QStringLiteral("Marked sold/removed items:"));
            append_item_lines(details, removed);
        }
    }

    // Readiness and the planned run must be about the same operation, so both values hang on this
    // one test. An exact "remove" gives the remove_sold pair, any other word the
    // update_quantity_status pair. Change the two together.
    const bool remove = action_name == QLatin1String("remove");
    const Capability capability = remove ? Capability::remove_sold : Capability::update_quantity_status;
    const ConnectorAction action = remove ? ConnectorAction::remove_sold : ConnectorAction::update_quantity_status;

    const std::vector<std::size_t> targets = enabled_destinations(profile);
    if (targets.empty() && action_name != QLatin1String("none") && action_name != QLatin1String("alert_only"))
        details.append(QStringLiteral("No enabled POS or website destination can receive cleanup changes yet."));

    for (std::size_t index : targets) {
        const DestinationProfile& d = profile.destinations[index];
        const Readiness r = readiness_of(d, capability);
        details.append(QStringLiteral("%1: %2 cleanup - %3").arg(d.name, r.label, r.tail));
        append_runtime_lines(profile, index, action, removed, details);
    }
    return make_result(true, CLEANUP_TITLE, QStringLiteral("Preview complete. No inventory was removed."),
                       std::move(details));
}

PreviewJobResult run_connector_safe_test_preview(AppProfile& profile) {
    // One non-empty list is enough to go on. The enabled flag is not consulted, so disabled
    // destinations are tested as well.
    if (profile.sources.empty() && profile.destinations.empty())
        return make_result(false, SAFE_TEST_TITLE, QStringLiteral("No connectors are configured."),
                           {QStringLiteral("Open setup and add an inventory source, POS, or website.")});

    QStringList details;
    // Taking a ConnectorRef lets sources and destinations share one routine, which records the run
    // and adds its lines to the common report.
    auto test_one = [&](ConnectorRef connector) {
        const ConnectorRuntimeResult run = run_safe_connector_test(connector);
        record_connector_result(profile, run);
        details.append(QStringLiteral("[%1] %2: %3")
                           .arg(run.success ? QStringLiteral("PASS") : QStringLiteral("BLOCKED"), run.connector_name,
                                run.summary));
        // At most two details and three fixes per connector keep the report short when many are
        // configured.
        for (qsizetype i = 0; i < run.details.size() && i < 2; ++i) details.append(QStringLiteral("  - ") + run.details[i]);
        for (qsizetype i = 0; i < run.recovery_plan.size() && i < 3; ++i)
            details.append(QStringLiteral("  Fix: ") + run.recovery_plan[i]);
    };
    // Copies: recording appends to the profile while the connectors are read.
    const std::vector<SourceProfile> sources = profile.sources;
    const std::vector<DestinationProfile> destinations = profile.destinations;
    for (const SourceProfile& s : sources) test_one(s);
    for (const DestinationProfile& d : destinations) test_one(d);
    // Success means that the tests were carried out; a connector that did not pass shows as
    // BLOCKED in its own line.
    return make_result(true, SAFE_TEST_TITLE,
                       QStringLiteral("Safe connector test preview complete. No outside system was changed."),
                       std::move(details));
}

// Works from the title alone, so a job that is turned off and one that completes share a name:
// both price results give "price_sync_preview".
QString preview_operation(const PreviewJobResult& result) {
    return result.title.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

// Adds a record for the preview as a whole, on top of those the previews make for their connector
// runs. A caller should call it once per result, since each call records again.
OutcomeRecord record_preview_outcome(AppProfile& profile, const PreviewJobResult& result) {
    QString evidence = result.summary;
    if (!result.details.isEmpty()) evidence += QLatin1Char(' ') + result.details.join(QLatin1Char('\n'));
    return record_outcome(profile, preview_operation(result),
                          result.success ? QStringLiteral("success") : QStringLiteral("blocked"), evidence, QString(),
                          QStringLiteral("safe preview"));
}

// Without details the body still ends with the two line breaks.
QString preview_message_body(const PreviewJobResult& result) {
    return result.summary + QStringLiteral("\n\n") + result.details.join(QLatin1Char('\n'));
}

}  // namespace kestrova
