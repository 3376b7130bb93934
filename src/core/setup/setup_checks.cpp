/*
 * Turns a stored profile into a flat list of findings, then into text or a count. evaluate_setup
 * walks the profile once and appends a row for each thing it looks at, so the order of its blocks
 * is the order the user reads. Its first rows come from the profile's own fields; the later ones
 * come from connector_summary and evaluate_connector_readiness, whose results are mapped onto the
 * same levels. setup_check_text and count_checks work only on the finished list and never look at
 * the profile. The levels are plain strings compared by exact value, so rows should be built with
 * the check_level constants.
 */
#include "core/setup/setup_checks.h"

#include "core/connectors/connector_readiness.h"
#include "core/connectors/connectors.h"
#include "core/io/text_chars.h"

#include <QFileInfo>

#include <algorithm>

namespace kestrova {

namespace {

QString first_upper(const QString& text) { return upper_first(text); }

// These must match the stored values in SOURCE_TYPE_OPTIONS exactly. The other three types offered
// there, csv_file, spreadsheet_file and manual, get no connector-runtime row. If a value is
// renamed in one place only, the extra warning silently disappears.
const QStringList RUNTIME_SOURCE_TYPES = {QStringLiteral("api"), QStringLiteral("custom"),
                                          QStringLiteral("email_receipt"), QStringLiteral("online_receipt"),
                                          QStringLiteral("supplier_portal")};

}  // namespace

// Before the connector rows there are at least 8 and at most 10 checks: six areas give exactly one
// row each, while the inventory source and the sales part give one or two each. Error is used for
// just four findings: no business name, no source, existing stock on without an intake mode, and
// file saving on without a folder.
std::vector<SetupCheck> evaluate_setup(const AppProfile& profile) {
    std::vector<SetupCheck> checks;
    auto add = [&checks](const QString& level, const QString& area, const QString& message, const QString& next) {
        checks.push_back({level, area, message, next});
    };
    using namespace check_level;

    // Trimmed first, so a name made of spaces counts as missing.
    if (!profile.business.business_name.trimmed().isEmpty())
        add(ok, QStringLiteral("Business"), QStringLiteral("Business profile is named."), QStringLiteral("No action needed."));
    else
        add(error, QStringLiteral("Business"), QStringLiteral("Business name is missing."),
            QStringLiteral("Open setup and enter a business name."));

    const QString inventory_area = QStringLiteral("Get Inventory");
    if (!profile.sources.empty()) {
        // Only the first source is described here. Further sources show up in the connector and
        // readiness rows near the end.
        const SourceProfile& source = profile.sources.front();
        add(ok, inventory_area, QStringLiteral("Inventory source is set to %1.").arg(source.source_type),
            QStringLiteral("Run Get Inventory to test it."));
        // This row is added to the ok row above and does not replace it: "api" yields an ok and a
        // warning, "csv_file" only the ok.
        if (RUNTIME_SOURCE_TYPES.contains(source.source_type))
            add(warning, inventory_area, QStringLiteral("This source type will use the connector runtime for reading inventory."),
                QStringLiteral("Run a connector safe test and fill in any missing endpoint, field, or dashboard information."));
    } else {
        add(error, inventory_area, QStringLiteral("No inventory source is configured."),
            QStringLiteral("Open setup and choose how inventory enters Kestrova."));
    }

    const ExistingStockProfile& stock = profile.existing_stock;
    const QString stock_area = QStringLiteral("Existing Inventory");
    // This combination must be tested before the plain enabled case, which would otherwise report
    // "none" as if it were a chosen source. apply_existing_stock stores "none" for every record
    // that is off, so the mode alone says nothing until enabled is known.
    if (stock.enabled && stock.intake_mode == QLatin1String("none"))
        add(error, stock_area, QStringLiteral("Existing inventory is enabled but no current-stock source was chosen."),
            QStringLiteral("Open setup, go to Existing Inventory, and choose POS, website/CMS, file, or compare sources."));
    else if (stock.enabled)
        add(warning, stock_area, QStringLiteral("Existing inventory intake is set to %1.").arg(stock.intake_mode),
            QStringLiteral("Run the sandbox existing-stock preview before allowing live inventory sync."));
    else
        add(ok, stock_area, QStringLiteral("Existing inventory intake is off."), QStringLiteral("No current-stock import is needed."));

    const auto& destinations = profile.destinations;
    // Takes the first POS destination that is enabled, so a disabled entry earlier in the list
    // does not hide an enabled one behind it.
    const auto pos = std::find_if(destinations.begin(), destinations.end(), [](const DestinationProfile& d) {
        return d.destination_type == QLatin1String("pos") && d.enabled;
    });
    const QString pos_area = QStringLiteral("POS Push");
    // The end test has to come first, because the branches below dereference the iterator. No
    // branch gives ok: POS is a warning when off, when its name is blank or just "POS", and also
    // when it is named, since a test item still has to be verified by hand.
    if (pos == destinations.end())
        add(warning, pos_area, QStringLiteral("POS Push is disabled."),
            QStringLiteral("Enable it later if the business needs POS automation."));
    else if (pos->name.trimmed().isEmpty() || pos->name == QLatin1String("POS"))
        add(warning, pos_area, QStringLiteral("POS is enabled but the POS name is generic."),
            QStringLiteral("Enter the POS name and connection method."));
    else
        add(warning, pos_area, QStringLiteral("POS profile exists for %1.").arg(pos->name),
            QStringLiteral("Run the connector safe test, then verify a test item before live POS automation."));

    // One row covers all website destinations, however many are enabled.
    const bool website = std::any_of(destinations.begin(), destinations.end(), [](const DestinationProfile& d) {
        return d.destination_type == QLatin1String("website") && d.enabled;
    });
    if (website)
        add(warning, QStringLiteral("Website"), QStringLiteral("Website inventory is enabled."),
            QStringLiteral("Run the connector safe test, then verify a test item or CMS read-back before live website "
                           "automation."));
    else
        add(ok, QStringLiteral("Website"), QStringLiteral("Website inventory is disabled."),
            QStringLiteral("No website action needed unless the user sells online."));

    // For price sync and cleanup, on is the warning and off is ok, because switching them on calls
    // for a dry run before anything live happens.
    if (profile.price_profile.enabled)
        add(warning, QStringLiteral("Price Sync"), QStringLiteral("Price Sync is enabled."),
            QStringLiteral("Add schedule details and run a dry-run before enabling live updates."));
    else
        add(ok, QStringLiteral("Price Sync"), QStringLiteral("Price Sync is disabled."), QStringLiteral("No price schedule needed."));
    if (profile.cleanup_profile.enabled)
        add(warning, QStringLiteral("Cleanup"), QStringLiteral("Cleanup or stock alerts are enabled."),
            QStringLiteral("Run a safe dry scan before allowing destructive cleanup."));
    else
        add(ok, QStringLiteral("Cleanup"), QStringLiteral("Cleanup is disabled."), QStringLiteral("No cleanup action needed."));

    const SalesReportProfile& sales = profile.sales_report;
    // The report-file row exists only while sales tracking is on. A profile with tracking off gets
    // a single warning here, even if file saving is still switched on in it.
    if (sales.enabled) {
        add(ok, QStringLiteral("Sales Intelligence"),
            QStringLiteral("Sales history and reporting are enabled for %1 through %2.")
                .arg(first_upper(sales.week_start), first_upper(sales.week_end)),
            QStringLiteral("Import a POS sales export or record a sale from Sales Intelligence."));
        const QString files_area = QStringLiteral("Weekly Report Files");
        const QString folder = sales.reports_directory.trimmed();
        // The order matters: with saving off, the folder is not looked at. An empty folder must be
        // caught before the existence test, which would also fail for it and turn the error into a
        // mere warning. A folder of "  " trims to empty and so gives the error.
        if (!sales.file_output_enabled)
            add(ok, files_area, QStringLiteral("Report-file saving is off; sales insights stay inside Kestrova."),
                QStringLiteral("No folder is required."));
        else if (folder.isEmpty())
            add(error, files_area, QStringLiteral("Report-file saving is on but no folder was chosen."),
                QStringLiteral("Open setup or Sales Intelligence and choose a report folder."));
        else if (!QFileInfo::exists(folder))  // anything at the path counts, a plain file too
            add(warning, files_area, QStringLiteral("The selected report folder does not currently exist."),
                QStringLiteral("Choose an available folder before generating a report."));
        else
            add(ok, files_area, QStringLiteral("Report files will be saved in %1.").arg(folder), QStringLiteral("No action needed."));
    } else {
        add(warning, QStringLiteral("Sales Intelligence"), QStringLiteral("Sales tracking is disabled."),
            QStringLiteral("Enable it in setup if wanted."));
    }

    for (const ConnectorCheckResult& result : connector_summary(profile.sources, profile.destinations)) {
        // Both a passed connector and one that is merely ready to be tested count as ok. Every
        // other health value becomes a warning, so a connector cannot raise an error row here.
        const bool good = result.health == connection_health::passed || result.health == connection_health::ready_for_test;
        add(good ? ok : warning, QStringLiteral("Connector: ") + result.name, result.message, result.next_step);
    }

    // ConnectorRef is built implicitly from a source or a destination profile, which lets one
    // lambda serve both loops below.
    auto add_readiness = [&](ConnectorRef connector) {
        const ConnectorReadinessReport report = evaluate_connector_readiness(connector);
        // Stricter than the summary above: only live_ready is ok. A connector that is ready for a
        // test can therefore show ok in its first row and a warning in this one. The fallback text
        // also guards front(), which must not be called on an empty list.
        add(report.status == readiness_status::live_ready ? ok : warning,
            QStringLiteral("Connector Readiness: ") + report.connector_name, report.summary,
            report.next_steps.isEmpty() ? QStringLiteral("Run Test Connector before live sync.") : report.next_steps.front());
    };
    for (const SourceProfile& s : profile.sources) add_readiness(s);
    for (const DestinationProfile& d : profile.destinations) add_readiness(d);
    return checks;
}

QString setup_check_text(const std::vector<SetupCheck>& checks) {
    QString text;
    for (const SetupCheck& check : checks) {
        // Anything that is neither ok nor warning prints as ERROR, so a level added to check_level
        // needs its own case here.
        const QString marker = check.level == check_level::ok        ? QStringLiteral("OK")
                               : check.level == check_level::warning ? QStringLiteral("WARN")
                                                                     : QStringLiteral("ERROR");
        // All four values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a "%2" inside a business or connector text would be taken for a
        // placeholder and replaced.
        text += QStringLiteral("[%1] %2: %3\nNext: %4\n\n").arg(marker, check.area, check.message, check.next_step);
    }
    return text;
}

// Levels are compared exactly, so an unknown level simply counts 0. The cast narrows the iterator
// difference type that count_if returns.
int count_checks(const std::vector<SetupCheck>& checks, const QString& level) {
    return static_cast<int>(std::count_if(checks.begin(), checks.end(), [&](const SetupCheck& c) { return c.level == level; }));
}

}  // namespace kestrova
