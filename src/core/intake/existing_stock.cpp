#include "core/intake/existing_stock.h"

#include <cmath>
#include <QHash>

namespace kestrova {

namespace {

const QString REVIEW_CONFLICTS = QStringLiteral("review_conflicts");

// The website sandbox raises a price by 1. A price that does not read as a finite number
// ("$12.50", "call us") is kept as it is rather than failing the intake.
QString raised_price(const QString& price) {
    bool ok = false;
    const double value = price.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return price;
    return QString::number(value + 1.0, 'f', 2);
}

}  // namespace

QString _identity(const InventoryItem& item) { return item.identity_key.trimmed(); }

InventoryItem _copy_item(const InventoryItem& item, const QString& source) {
    InventoryItem copy = item;
    copy.source_batch_id = QStringLiteral("existing_stock:") + source;
    copy.updated_at = now_iso();
    return copy;
}

QStringList _selected_sources(const AppProfile& profile) {
    const ExistingStockProfile& stock = profile.existing_stock;
    const QString& mode = stock.intake_mode;
    if (!stock.enabled || mode == QLatin1String("none")) return {};
    if (mode == stock_source::pos || mode == stock_source::website || mode == stock_source::file) return {mode};
    if (mode == QLatin1String("compare_pos_website")) return {stock_source::pos, stock_source::website};
    return {stock_source::pos, stock_source::website, stock_source::file};
}

std::vector<InventoryItem> _fake_source_rows(const AppProfile& profile, const QString& source) {
    const bool pos = source == stock_source::pos;
    const bool website = source == stock_source::website;
    std::vector<InventoryItem> rows;
    rows.reserve(profile.inventory.size());
    for (std::size_t position = 0; position < profile.inventory.size(); ++position) {
        if (pos && position % 3 == 1) continue;
        if (website && position % 4 == 2) continue;
        InventoryItem copy = _copy_item(profile.inventory[position], source);
        if (website && position % 11 == 0 && !copy.price.isEmpty()) copy.price = raised_price(copy.price);
        rows.push_back(std::move(copy));
    }
    return rows;
}

ExistingStockResult build_existing_stock_memory(AppProfile& profile) {
    ExistingStockResult result;
    const QStringList sources = _selected_sources(profile);
    if (sources.isEmpty()) {
        result.remembered_count = static_cast<int>(profile.inventory.size());
        result.details = {QStringLiteral(
            "Existing-stock intake is off; local inventory memory was left unchanged.")};
        return result;
    }

    const ExistingStockProfile& settings = profile.existing_stock;
    const QString truth = settings.source_of_truth;

    struct Entry {
        InventoryItem item;
        QString source;
        bool conflicted = false;
    };
    std::vector<Entry> memory;
    QHash<QString, std::size_t> index;  // folded identity -> position in memory

    for (const QString& source : sources) {
        std::vector<InventoryItem> rows = _fake_source_rows(profile, source);
        result.source_counts[source] = static_cast<int>(rows.size());
        for (InventoryItem& row : rows) {
            const QString identity = _identity(row);
            if (identity.isEmpty()) {
                ++result.missing_identity;
                continue;
            }
            // Identities match trimmed and case-blind, as everywhere else in the system.
            const QString key = identity.toCaseFolded();
            const auto found = index.find(key);
            if (found == index.end()) {
                index.insert(key, memory.size());
                memory.push_back({std::move(row), source, false});
                continue;
            }
            ++result.duplicates;
            Entry& remembered = memory[found.value()];
            if (remembered.item.product_name != row.product_name || remembered.item.price != row.price ||
                remembered.item.quantity != row.quantity) {
                result.conflicts.append(QStringLiteral("%1: %2 differs from %3").arg(identity, remembered.source, source));
                remembered.conflicted = true;
            }
            if (truth == source || truth == REVIEW_CONFLICTS) {
                remembered.item = std::move(row);
                remembered.source = source;
            }
        }
    }

    result.memory.reserve(memory.size());
    for (Entry& entry : memory) {
        if (truth == REVIEW_CONFLICTS && entry.conflicted) {
            entry.item.needs_review = true;
            entry.item.review_reason =
                QStringLiteral("Existing stock differs between connectors; owner must choose the correct record.");
        }
        result.memory.push_back(std::move(entry.item));
    }
    result.remembered_count = static_cast<int>(result.memory.size());

    const QString last_result =
        QStringLiteral("Remembered %1 existing item(s) from %2; %3 conflict(s), %4 missing identity row(s).")
            .arg(result.remembered_count)
            .arg(sources.join(QStringLiteral(", ")))
            .arg(result.conflicts.size())
            .arg(result.missing_identity);
    profile.existing_stock.imported_at = now_iso();
    profile.existing_stock.last_result = last_result;

    result.details = {
        QStringLiteral("Existing stock mode: %1.").arg(settings.intake_mode),
        QStringLiteral("Source of truth: %1.").arg(settings.source_of_truth),
        last_result,
    };
    for (const auto& [source, count] : result.source_counts)  // std::map: alphabetical
        result.details.append(QStringLiteral("%1: %2 row(s) read in sandbox.").arg(source).arg(count));
    if (!result.conflicts.isEmpty())
        result.details.append(QStringLiteral("Conflicts are marked for owner review before live sync."));
    return result;
}

}  // namespace kestrova
