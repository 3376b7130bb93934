#pragma once

// Tabular inventory import: turns the rows of a CSV file (or of a workbook, see
// spreadsheet_importer.h) into inventory items, split into new items, possible duplicates
// and items that need review. Reads the profile's data; changes and saves nothing.

#include "core/profile/models.h"
#include "core/io/prefault.h"
#include "core/profile/text_map.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <span>
#include <vector>

namespace kestrova {

// Column heading aliases, compared trimmed and lower-cased, tried in order.
inline constexpr std::array<const char*, 5> NAME_COLUMNS = {"product name", "name", "title", "item name",
                                                            "description"};
inline constexpr std::array<const char*, 6> IDENTITY_COLUMNS = {"barcode",      "sku",         "inventory number",
                                                                "inventory id", "item number", "upc"};
inline constexpr std::array<const char*, 3> PRICE_COLUMNS = {"price", "retail price", "sale price"};
inline constexpr std::array<const char*, 4> QUANTITY_COLUMNS = {"quantity", "qty", "stock", "count"};
inline constexpr std::array<const char*, 4> IMAGE_COLUMNS = {"image", "image path", "image url", "photo"};
inline constexpr std::array<const char*, 3> CATEGORY_COLUMNS = {"category", "department", "type"};

struct CanonicalColumn {
    const char* field;  // also the details-map key that names the owner's column
    std::span<const char* const> aliases;
};
inline constexpr std::array<CanonicalColumn, 6> CANONICAL_COLUMNS = {{
    {"product_name", NAME_COLUMNS},
    {"identity_key", IDENTITY_COLUMNS},
    {"price", PRICE_COLUMNS},
    {"quantity", QUANTITY_COLUMNS},
    {"image_path", IMAGE_COLUMNS},
    {"category", CATEGORY_COLUMNS},
}};

inline constexpr const char* MISSING_IDENTITY_REASON = "Missing barcode, SKU, or inventory number.";

// The import triple: each list in file order.
struct InventoryImport {
    std::vector<InventoryItem> new_items;        // identity present and not seen before
    std::vector<InventoryItem> duplicate_items;  // identity already in the inventory or earlier in the file
    std::vector<InventoryItem> review_items;     // no identity
};

// Progress of a long read: called now and then with what has been read so far and the total
// (bytes of the file; -1 when the total is not known), from the thread doing the read.
// Returning false stops the read: the import then throws kestrova::Error of kind
// IMPORT_CANCELED and returns nothing.
using ImportProgress = std::function<bool(qint64 done, qint64 total)>;
inline constexpr const char* IMPORT_CANCELED = "ImportCanceled";
// Calls `progress` (when set) and throws the cancel error when it answers false.
void report_progress(const ImportProgress& progress, qint64 done, qint64 total);

// The batch id of a file: its name without the last extension.
QString batch_id_for_path(const QString& path);

// Reads a UTF-8 CSV file (optional byte-order mark); the first record gives the headings.
// Throws kestrova::Error: "FileError" when unreadable, "UnicodeDecodeError" naming the line
// of invalid UTF-8. Nothing is returned on failure.
InventoryImport import_csv(const QString& path, const SourceProfile& source,
                           const std::vector<InventoryItem>& existing, const ImportProgress& progress = {});

namespace detail {
// import_csv with `builders` threads building the items of a large file besides the
// calling, splitting and routing ones (0: all on the calling thread), whatever the machine has.
InventoryImport import_csv(const QString& path, const SourceProfile& source,
                           const std::vector<InventoryItem>& existing, const ImportProgress& progress,
                           unsigned builders);
}  // namespace detail

// Which list of the import triple an item belongs to.
enum class ImportRoute { New, Duplicate, Review };
// Receives each item of an import once, in file order.
using ImportSink = std::function<void(ImportRoute, InventoryItem&&)>;

// import_csv handing each item to `sink` as soon as it is routed instead of keeping the
// lists (for callers that need less than the whole items, such as a printed list). On a
// failure the same error is thrown; the items handed over before it are to be dropped.
void import_csv(const QString& path, const SourceProfile& source, const std::vector<InventoryItem>& existing,
                const ImportSink& sink);

// The common core: `rows` map heading text to cell text.
InventoryImport import_tabular_rows(const std::vector<TextMap>& rows, const QString& batch_id,
                                    const SourceProfile& source, const std::vector<InventoryItem>& existing);

namespace detail {
// new_id("item") and now_iso() for many items at once: no system call per id, and the
// date-time text re-formatted only when the second changes. Same formats and clock.
// An identity as the duplicate rule compares it (trimmed, lower-cased). ASCII keys are kept
// as written and compared without regard to ASCII case, which is the same relation without
// a lower-cased copy per row; other keys are stored lower-cased.
struct IdentityKey {
    QString text;
    size_t hash = 0;  // kept, so that probing and rehashing need not read the text
    static IdentityKey of(const QString& identity);
    bool operator==(const IdentityKey& other) const;
};
size_t qHash(const IdentityKey& key, size_t seed = 0) noexcept;

class ImportStamps {
public:
    QString item_id();
    // The id that 48 random bits (the low ones of `bits`) give.
    static QString item_id(quint64 bits);
    QString now() { return text(clock_usecs()); }
    // now() in two steps: the reading of the clock, and its text.
    static qint64 clock_usecs();
    QString text(qint64 usecs);

private:
    qint64 second_ = 0;
    QString seconds_text_;
    qint64 last_usecs_ = 0;
    QString last_text_;
};
}  // namespace detail

// Streaming form of import_tabular_rows for readers that produce rows of cells under one
// heading row; holds only the items built so far.
class TabularImport {
public:
    TabularImport(QString batch_id, const SourceProfile& source, const std::vector<InventoryItem>& existing);
    // Hands each item to `sink` instead of keeping it (take() then returns empty lists).
    void set_sink(ImportSink sink) { sink_ = std::move(sink); }
    bool simplifies() const { return simplify_; }

    // Headings of the cells passed to add_row (as in the file; normalised here). A heading
    // left empty names no column.
    void set_headings(const QStringList& headings);
    // One row: cells[i] is under headings[i]; missing cells read as empty, extra ones are
    // dropped.
    void add_row(const QStringList& cells);
    // One row given as heading -> cell.
    void add_row(const TextMap& row);
    // One row given as (column index, cell) pairs in any order; a later pair for the same
    // column wins and columns without a pair read as empty. Costs what the row holds, not
    // its widest column.
    using SparseRow = std::vector<std::pair<qsizetype, QString>>;
    void add_sparse_row(const SparseRow& cells);

    // Room for about this many new items (a hint for large files).
    void reserve(std::size_t items) {
        if (!sink_ && items > result_.new_items.capacity()) {
            result_.new_items.reserve(items);
            prefault_ = Prefault(result_.new_items.data(), result_.new_items.capacity() * sizeof(InventoryItem));
        }
        seen_identities_.reserve(seen_identities_.size() + qsizetype(items));
    }

    InventoryImport take() {
        prefault_ = Prefault();
        return std::move(result_);
    }

    // The two halves of add_row, for building items on several threads: build() reads only
    // the headings and the source (safe to call concurrently once they are set), route()
    // stamps the item and sorts it in and must see the items in file order.
    struct Built {
        InventoryItem item;
        detail::IdentityKey key;  // empty text: no identity
        ImportRoute route = ImportRoute::New;  // set by decide()
        qint64 imported_usecs = 0, updated_usecs = 0;  // the clock when decided
    };
    // The texts every item of the import shares. A thread that builds many items uses its
    // own copy (own_texts()), so that threads do not count references on the same texts.
    struct SharedTexts {
        InventoryItem item_template;
        QString unknown_kind;
        QString barcode_kind;
    };
    SharedTexts own_texts() const;
    Built build(const QStringList& cells, QString id) const { return build(cells, std::move(id), texts_); }
    Built build(const QStringList& cells, QString id, const SharedTexts& texts) const;
    void route(Built&& built) {
        decide(built);
        place(std::move(built));
    }
    // The two halves of route(), for routing on one thread while another places: decide()
    // reads the clock for the item's stamps and picks its list (it must see the items in
    // file order and uses only the identity set), place() writes the stamps and the review
    // reason and puts the item in its list (in the same order; it uses the stamps' texts
    // and the lists or the sink only).
    void decide(Built& built);
    void place(Built&& built);

    // Where a field's value comes from: the owner's mapped column when present (its cell,
    // trimmed, even if blank), otherwise the first alias column whose trimmed cell is not
    // empty. In CANONICAL_COLUMNS order, once the headings are set.
    struct FieldPlan {
        qsizetype mapped = -1;              // the owner's mapped column, when present
        std::vector<qsizetype> alias_columns;  // otherwise these, first non-empty wins
    };
    using FieldPlans = std::array<FieldPlan, CANONICAL_COLUMNS.size()>;
    // The plans for these headings (as in the file) and the owner's field mapping.
    static FieldPlans plans_for(const QStringList& headings, const TextMap& mapping);

private:
    template <class CellAt>
    QString value(const FieldPlan& plan, const CellAt& cell_at) const;
    template <class CellAt>
    void add(const CellAt& cell_at);
    template <class CellAt>
    Built build_item(const CellAt& cell_at, QString id, const SharedTexts& texts) const;

    QString batch_id_;
    QString source_id_;
    bool simplify_ = false;
    TextMap mapping_;
    QStringList headings_;
    FieldPlans plans_;
    QSet<detail::IdentityKey> seen_identities_;  // existing items and new items so far
    SharedTexts texts_;
    detail::ImportStamps stamps_;
    InventoryImport result_;
    Prefault prefault_;  // of result_'s new items; gone before them
    ImportSink sink_;
};

// Inner steps. A normalised row has trimmed, lower-cased headings and trimmed cells; the
// later of two headings that normalise alike wins.
TextMap _normalized_lookup(const TextMap& row);
// The first non-empty cell among `aliases`, or empty text.
QString _first_value(const TextMap& normalized_row, std::span<const char* const> aliases);
// The source's mapped column when it is named and present (even if blank), else the aliases.
QString _mapped_value(const TextMap& normalized_row, const SourceProfile& source, const QString& canonical_field);

}  // namespace kestrova
