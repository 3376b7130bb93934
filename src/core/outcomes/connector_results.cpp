#include "core/outcomes/connector_results.h"

#include "core/outcomes/outcome_memory.h"

namespace kestrova {

namespace {

QString run_status(const ConnectorRuntimeResult& result) {
    const QString& completion = result.completion_status;
    if (completion == QLatin1String("full_success")) return QStringLiteral("success");
    if (completion == QLatin1String("partial_success"))
        return result.failed_count == 0 && result.image_failed_count == 0 ? QStringLiteral("blocked")
                                                                          : QStringLiteral("failure");
    if (completion == QLatin1String("failed")) return QStringLiteral("failure");
    // blocked, and every planned or dry run
    return QStringLiteral("blocked");
}

QString item_outcome_status(const QString& item_status) {
    if (item_status == QLatin1String("succeeded")) return QStringLiteral("success");
    if (item_status == QLatin1String("skipped")) return QStringLiteral("skipped");
    if (item_status == QLatin1String("blocked")) return QStringLiteral("blocked");
    return QStringLiteral("failure");
}

}  // namespace

std::vector<OutcomeRecord> record_connector_result(AppProfile& profile, const ConnectorRuntimeResult& result) {
    // Only functions inline in the runtime header are used here, so the outcome memory
    // needs no link dependency on the connector library.
    const QString operation = action_id(result.action);
    const QString procedure = result.connection_type + QStringLiteral(" connector");
    std::vector<OutcomeRecord> records;
    records.reserve(result.item_results.size() + 1);

    const bool partial = result.completion_status == QLatin1String("partial_success");
    records.push_back(record_outcome(profile, operation, run_status(result), result.summary, result.connector_name,
                                     procedure, partial ? QStringLiteral("partial_success") : QString(),
                                     result.retryable_count > 0));

    const QString item_operation = operation + QStringLiteral("_item");
    for (const ItemActionResult& item : result.item_results) {
        const QString status = item_outcome_status(item.status);
        const QString context = item.item_id.isEmpty() ? result.connector_name : item.item_id;
        const QString error_class = status == QLatin1String("success") ? QString() : item.status;
        records.push_back(
            record_outcome(profile, item_operation, status, item.evidence, context, procedure, error_class, item.retryable));
    }
    return records;
}

}  // namespace kestrova
