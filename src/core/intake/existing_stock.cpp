#include "core/intake/existing_stock.h"

#include <QHash>

#include <cmath>
#include <optional>

namespace kestrova {

namespace {

const QString REVIEW_CONFLICTS = QStringLiteral("review_conflicts");
const QString REVIEW_REASON =
    QStringLiteral("Existing stock differs between connectors; owner must choose the correct record.");

// The website sandbox raises a price by 1. A price that does not read as a finite number
// ("$12.50", "call us") is kept as it is rather than failing the intake.
QString raised_price(const QString& price) {
    bool ok = false;
    const double value = price.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return price;
    return QString::number(value + 1.0, 'f', 2);
}

QString batch_id(const QString& source) { return QStringLiteral("existing_stock:") + source; }

// The sandbox rule for one inventory position of one source: nothing when the source
// leaves the position out, otherwise the price its row carries.
std::optional<QString> sandbox_price(const QString& source, std::size_t position, const QString& price) {
    const bool website = source == stock_source::website;
    if (source == stock_source::pos && position % 3 == 1) return std::nullopt;
    if (website && position % 4 == 2) return std::nullopt;
    if (website && position % 11 == 0 && !price.isEmpty()) return raised_price(price);
    return price;
}

InventoryItem copy_with(const InventoryItem& item, const QString& batch, const QString& updated_at) {
    InventoryItem copy = item;
    copy.source_batch_id = batch;
    copy.updated_at = updated_at;
    return copy;
}

}  // namespace

QString _identity(const InventoryItem& item) { return item.identity_key.trimmed(); }

InventoryItem _copy_item(const InventoryItem& item, const QString& source) {
    return copy_with(item, batch_id(source), now_iso());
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
    // One reading of a source is one moment: its rows share one time stamp.
    const QString read_at = now_iso();
    const QString batch = batch_id(source);
    std::vector<InventoryItem> rows;
    rows.reserve(profile.inventory.size());
    for (std::size_t position = 0; position < profile.inventory.size(); ++position) {
        const InventoryItem& item = profile.inventory[position];
        std::optional<QString> price = sandbox_price(source, position, item.price);
        if (!price) continue;
        rows.push_back(copy_with(item, batch, read_at));
        rows.back().price = std::move(*price);
    }
    return rows;
}

// The memory is merged over the sandbox rows of every selected source, exactly as if each
// row were a full copy (_fake_source_rows), but a row is only copied into the memory once
// it is known to be the winner: a row is the inventory item at its position with the
// source's batch id, read time and sandbox price.
ExistingStockResult build_existing_stock_memory(AppProfile& profile) {
    ExistingStockResult result;
    const QStringList sources = _selected_sources(profile);
    if (sources.isEmpty()) {
        result.remembered_count = static_cast<int>(profile.inventory.size());
        result.details = {QStringLiteral("Existing-stock intake is off; local inventory memory was left unchanged.")};
        return result;
    }

    const ExistingStockProfile& settings = profile.existing_stock;
    const QString truth = settings.source_of_truth;
    const std::vector<InventoryItem>& inventory = profile.inventory;

    struct Row {
        std::size_t position = 0;
        int source = 0;  // index into sources
        QString price;
    };
    struct Entry {
        Row row;
        bool conflicted = false;
    };
    std::vector<Entry> memory;
    QHash<QString, std::size_t> index;  // folded identity -> position in memory
    index.reserve(static_cast<qsizetype>(inventory.size()));
    QStringList read_at;

    for (int s = 0; s < sources.size(); ++s) {
        const QString& source = sources[s];
        read_at.append(now_iso());
        const bool trusted = truth == source || truth == REVIEW_CONFLICTS;
        int count = 0;
        for (std::size_t position = 0; position < inventory.size(); ++position) {
            const InventoryItem& item = inventory[position];
            std::optional<QString> price = sandbox_price(source, position, item.price);
            if (!price) continue;
            ++count;
            const QString identity = _identity(item);
            if (identity.isEmpty()) {
                ++result.missing_identity;
                continue;
            }
            // Identities match trimmed and case-blind, as everywhere else in the system.
            const QString key = identity.toCaseFolded();
            const auto found = index.constFind(key);
            if (found == index.constEnd()) {
                index.insert(key, memory.size());
                memory.push_back({{position, s, std::move(*price)}, false});
                continue;
            }
            ++result.duplicates;
            Entry& remembered = memory[found.value()];
            const InventoryItem& kept = inventory[remembered.row.position];
            if (kept.product_name != item.product_name || remembered.row.price != *price || kept.quantity != item.quantity) {
                result.conflicts.append(
                    QStringLiteral("%1: %2 differs from %3").arg(identity, sources[remembered.row.source], source));
                remembered.conflicted = true;
            }
            if (trusted) remembered.row = {position, s, std::move(*price)};
        }
        result.source_counts[source] = count;
    }

    QStringList batches;
    for (const QString& source : sources) batches.append(batch_id(source));
    result.memory.reserve(memory.size());
    for (const Entry& entry : memory) {
        InventoryItem item = copy_with(inventory[entry.row.position], batches[entry.row.source], read_at[entry.row.source]);
        item.price = entry.row.price;
        if (truth == REVIEW_CONFLICTS && entry.conflicted) {
            item.needs_review = true;
            item.review_reason = REVIEW_REASON;
        }
        result.memory.push_back(std::move(item));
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
