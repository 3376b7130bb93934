#include "core/intake/csv_importer.h"

#include "core/intake/product_text.h"
#include "core/io/csv.h"

#include <QFileInfo>

namespace kestrova {

namespace {

QString identity_of(const QString& key) { return key.trimmed().toLower(); }

// Index of the last heading equal to `normalized`, or -1.
qsizetype last_index(const QStringList& normalized_headings, const QString& normalized) {
    for (qsizetype i = normalized_headings.size() - 1; i >= 0; --i)
        if (normalized_headings[i] == normalized) return i;
    return -1;
}

}  // namespace

QString batch_id_for_path(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a name, not an extension (".stock" stays ".stock").
    return dot > 0 ? name.left(dot) : name;
}

TextMap _normalized_lookup(const TextMap& row) {
    TextMap out;
    for (const auto& [heading, cell] : row) out.set(heading.trimmed().toLower(), cell.trimmed());
    return out;
}

QString _first_value(const TextMap& normalized_row, std::span<const char* const> aliases) {
    for (const char* alias : aliases) {
        const QString* v = normalized_row.find_value(QString::fromLatin1(alias));
        if (v && !v->isEmpty()) return *v;
    }
    return {};
}

QString _mapped_value(const TextMap& normalized_row, const SourceProfile& source, const QString& canonical_field) {
    const QString mapped = source.field_mapping.value(canonical_field).trimmed().toLower();
    if (!mapped.isEmpty()) {
        if (const QString* v = normalized_row.find_value(mapped)) return *v;
    }
    for (const auto& column : CANONICAL_COLUMNS)
        if (canonical_field == QLatin1String(column.field)) return _first_value(normalized_row, column.aliases);
    return {};
}

TabularImport::TabularImport(QString batch_id, const SourceProfile& source, const std::vector<InventoryItem>& existing)
    : batch_id_(std::move(batch_id)),
      source_id_(source.id),
      simplify_(source.simplify_product_titles),
      mapping_(source.field_mapping) {
    seen_identities_.reserve(qsizetype(existing.size()));
    for (const InventoryItem& item : existing) {
        const QString key = identity_of(item.identity_key);
        if (!key.isEmpty()) seen_identities_.insert(key);
    }
    template_.source_profile_id = source_id_;
    template_.source_batch_id = batch_id_;
    set_headings({});
}

void TabularImport::set_headings(const QStringList& headings) {
    headings_ = headings;
    QStringList normalized;
    normalized.reserve(headings.size());
    for (const QString& h : headings) normalized.append(h.trimmed().toLower());
    for (std::size_t f = 0; f < CANONICAL_COLUMNS.size(); ++f) {
        FieldPlan plan;
        const QString mapped = mapping_.value(QString::fromLatin1(CANONICAL_COLUMNS[f].field)).trimmed().toLower();
        if (!mapped.isEmpty()) plan.mapped = last_index(normalized, mapped);
        if (plan.mapped < 0) {
            for (const char* alias : CANONICAL_COLUMNS[f].aliases) {
                const qsizetype i = last_index(normalized, QString::fromLatin1(alias));
                if (i >= 0) plan.alias_columns.push_back(i);
            }
        }
        plans_[f] = std::move(plan);
    }
}

QString TabularImport::value(const FieldPlan& plan, const QStringList& cells) const {
    if (plan.mapped >= 0) return plan.mapped < cells.size() ? cells[plan.mapped].trimmed() : QString();
    for (const qsizetype i : plan.alias_columns) {
        if (i >= cells.size()) continue;
        QString v = cells[i].trimmed();
        if (!v.isEmpty()) return v;
    }
    return {};
}

void TabularImport::add_row(const TextMap& row) {
    QStringList headings, cells;
    headings.reserve(qsizetype(row.size()));
    cells.reserve(qsizetype(row.size()));
    for (const auto& [heading, cell] : row) {
        headings.append(heading);
        cells.append(cell);
    }
    if (headings != headings_) set_headings(headings);
    add_row(cells);
}

void TabularImport::add_row(const QStringList& cells) {
    const QString raw_name = value(plans_[0], cells);
    const QString identity = value(plans_[1], cells);

    InventoryItem item = template_;
    item.id = new_id(QStringLiteral("item"));
    TitleTexts texts = title_texts(raw_name, simplify_);
    item.product_name = std::move(texts.display_title);
    item.original_product_name = raw_name;
    item.product_description = std::move(texts.description);
    item.identity_key = identity;
    item.identity_kind = identity.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("barcode");
    item.price = value(plans_[2], cells);
    item.quantity = value(plans_[3], cells);
    item.image_path = value(plans_[4], cells);
    item.category = value(plans_[5], cells);
    item.imported_at = now_iso();
    item.updated_at = now_iso();

    if (identity.isEmpty()) {
        item.needs_review = true;
        item.review_reason = QString::fromLatin1(MISSING_IDENTITY_REASON);
        result_.review_items.push_back(std::move(item));
        return;
    }
    // Same rule as find_duplicate_identity over the inventory followed by this file's new
    // items, kept in a set so that large files stay linear.
    const QString key = identity_of(identity);
    if (seen_identities_.contains(key)) {
        item.needs_review = true;
        item.review_reason = QStringLiteral("Duplicate identity key: ") + identity;
        result_.duplicate_items.push_back(std::move(item));
        return;
    }
    seen_identities_.insert(key);
    result_.new_items.push_back(std::move(item));
}

InventoryImport import_tabular_rows(const std::vector<TextMap>& rows, const QString& batch_id,
                                    const SourceProfile& source, const std::vector<InventoryItem>& existing) {
    TabularImport import(batch_id, source, existing);
    for (const TextMap& row : rows) import.add_row(row);
    return import.take();
}

InventoryImport import_csv(const QString& path, const SourceProfile& source,
                           const std::vector<InventoryItem>& existing) {
    CsvReader reader = CsvReader::open(path);
    TabularImport import(batch_id_for_path(path), source, existing);
    CsvRecord record;
    if (!reader.next(record)) return {};
    import.set_headings(record.fields);  // an empty first line gives no headings
    while (reader.next(record)) {
        if (record.fields.isEmpty()) continue;  // empty line
        import.add_row(record.fields);
    }
    return import.take();
}

}  // namespace kestrova
