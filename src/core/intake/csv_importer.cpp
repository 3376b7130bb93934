#include "core/intake/csv_importer.h"

#include "core/intake/product_text.h"
#include "core/io/csv.h"
#include "core/io/error.h"

#include "core/intake/part_pipeline.h"
#include "core/io/clock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace kestrova {

namespace {

bool is_ascii(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Index of the last heading equal to `normalized`, or -1.
qsizetype last_index(const QStringList& normalized_headings, const QString& normalized) {
    for (qsizetype i = normalized_headings.size() - 1; i >= 0; --i)
        if (normalized_headings[i] == normalized) return i;
    return -1;
}

}  // namespace

namespace detail {

namespace {
size_t identity_hash(const QString& text) {
    size_t h = 0x9E3779B97F4A7C15ULL;
    for (const QChar c : text) h = (h ^ ascii_lower(c.unicode())) * 0x100000001B3ULL;
    // Mix the high bits down: the table picks buckets by the low bits.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return h;
}
}  // namespace

IdentityKey IdentityKey::of(const QString& identity) {
    QString t = identity.trimmed();
    if (!is_ascii(t)) t = t.toLower();  // may become ASCII (the Kelvin sign lowers to "k")
    const size_t h = identity_hash(t);
    return {std::move(t), h};
}

size_t qHash(const IdentityKey& key, size_t seed) noexcept { return key.hash ^ seed; }

bool IdentityKey::operator==(const IdentityKey& other) const {
    if (hash != other.hash || text.size() != other.text.size()) return false;
    const QChar* a = text.constData();
    const QChar* b = other.text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (ascii_lower(a[i].unicode()) != ascii_lower(b[i].unicode())) return false;
    return true;
}


QString ImportStamps::item_id() { return item_id(QRandomGenerator::global()->generate64() >> 16); }

QString ImportStamps::item_id(quint64 bits) {
    // 48 random bits as 12 lower-case hexadecimal digits, like new_id("item").
    static constexpr char HEX[] = "0123456789abcdef";
    QString id(5 + 12, Qt::Uninitialized);
    QChar* out = id.data();
    const char* prefix = "item_";
    for (int i = 0; i < 5; ++i) out[i] = QLatin1Char(prefix[i]);
    for (int i = 16; i >= 5; --i) {
        out[i] = QLatin1Char(HEX[bits & 0xF]);
        bits >>= 4;
    }
    return id;
}

qint64 ImportStamps::clock_usecs() { return clock().now_usecs(); }

QString ImportStamps::text(qint64 usecs) {
    qint64 secs = usecs / 1000000;
    qint64 micro = usecs % 1000000;
    if (micro < 0) {
        micro += 1000000;
        secs -= 1;
    }
    if (secs != second_ || seconds_text_.isEmpty()) {
        second_ = secs;
        seconds_text_ = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    // Two readings within one microsecond give the same text: share it.
    if (usecs == last_usecs_ && !last_text_.isEmpty()) return last_text_;
    last_usecs_ = usecs;
    static const QString offset = QStringLiteral("+00:00");
    if (micro == 0) return last_text_ = seconds_text_ + offset;
    QString text(seconds_text_.size() + 7 + offset.size(), Qt::Uninitialized);
    QChar* out = text.data();
    std::memcpy(out, seconds_text_.constData(), std::size_t(seconds_text_.size()) * sizeof(QChar));
    out += seconds_text_.size();
    *out++ = QLatin1Char('.');
    for (int i = 5; i >= 0; --i) {
        out[i] = QLatin1Char(char('0' + micro % 10));
        micro /= 10;
    }
    out += 6;
    std::memcpy(out, offset.constData(), std::size_t(offset.size()) * sizeof(QChar));
    last_text_ = text;
    return text;
}

}  // namespace detail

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
        detail::IdentityKey key = detail::IdentityKey::of(item.identity_key);
        if (!key.text.isEmpty()) seen_identities_.insert(std::move(key));
    }
    texts_.item_template.source_profile_id = source_id_;
    texts_.item_template.source_batch_id = batch_id_;
    texts_.unknown_kind = QStringLiteral("unknown");
    texts_.barcode_kind = QStringLiteral("barcode");
    set_headings({});
}

void TabularImport::set_headings(const QStringList& headings) {
    headings_ = headings;
    plans_ = plans_for(headings, mapping_);
}

TabularImport::FieldPlans TabularImport::plans_for(const QStringList& headings, const TextMap& mapping) {
    FieldPlans plans;
    QStringList normalized;
    normalized.reserve(headings.size());
    for (const QString& h : headings) normalized.append(h.trimmed().toLower());
    for (std::size_t f = 0; f < CANONICAL_COLUMNS.size(); ++f) {
        FieldPlan plan;
        const QString mapped = mapping.value(QString::fromLatin1(CANONICAL_COLUMNS[f].field)).trimmed().toLower();
        if (!mapped.isEmpty()) plan.mapped = last_index(normalized, mapped);
        if (plan.mapped < 0) {
            for (const char* alias : CANONICAL_COLUMNS[f].aliases) {
                const qsizetype i = last_index(normalized, QString::fromLatin1(alias));
                if (i >= 0) plan.alias_columns.push_back(i);
            }
        }
        plans[f] = std::move(plan);
    }
    return plans;
}

// `cell_at(i)` is the cell under column i, or null when the row has none.
template <class CellAt>
QString TabularImport::value(const FieldPlan& plan, const CellAt& cell_at) const {
    if (plan.mapped >= 0) {
        const QString* cell = cell_at(plan.mapped);
        return cell ? cell->trimmed() : QString();
    }
    for (const qsizetype i : plan.alias_columns) {
        const QString* cell = cell_at(i);
        if (!cell) continue;
        QString v = cell->trimmed();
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
    add([&cells](qsizetype i) { return i < cells.size() ? &cells[i] : nullptr; });
}

void TabularImport::add_sparse_row(const SparseRow& cells) {
    add([&cells](qsizetype i) -> const QString* {
        for (auto it = cells.rbegin(); it != cells.rend(); ++it)
            if (it->first == i) return &it->second;
        return nullptr;
    });
}

namespace {
QString own_copy(const QString& s) { return s.isNull() ? QString() : QString(s.constData(), s.size()); }
}  // namespace

TabularImport::SharedTexts TabularImport::own_texts() const {
    SharedTexts t;
    const InventoryItem& from = texts_.item_template;
    InventoryItem& to = t.item_template;
    for (auto [a, b] : {std::pair(&to.id, &from.id), std::pair(&to.product_name, &from.product_name),
                        std::pair(&to.original_product_name, &from.original_product_name),
                        std::pair(&to.product_description, &from.product_description),
                        std::pair(&to.identity_key, &from.identity_key), std::pair(&to.identity_kind, &from.identity_kind),
                        std::pair(&to.price, &from.price), std::pair(&to.quantity, &from.quantity),
                        std::pair(&to.image_path, &from.image_path), std::pair(&to.category, &from.category),
                        std::pair(&to.source_profile_id, &from.source_profile_id),
                        std::pair(&to.source_batch_id, &from.source_batch_id),
                        std::pair(&to.imported_at, &from.imported_at), std::pair(&to.updated_at, &from.updated_at),
                        std::pair(&to.review_reason, &from.review_reason)})
        *a = own_copy(*b);
    to.pos_synced = from.pos_synced;
    to.website_synced = from.website_synced;
    to.sold_or_removed = from.sold_or_removed;
    to.needs_review = from.needs_review;
    t.unknown_kind = own_copy(texts_.unknown_kind);
    t.barcode_kind = own_copy(texts_.barcode_kind);
    return t;
}

template <class CellAt>
TabularImport::Built TabularImport::build_item(const CellAt& cells, QString id, const SharedTexts& shared) const {
    const QString raw_name = value(plans_[0], cells);
    const QString identity = value(plans_[1], cells);

    Built built{shared.item_template, {}};
    InventoryItem& item = built.item;
    item.id = std::move(id);
    TitleTexts texts = title_texts(raw_name, simplify_);
    item.product_name = std::move(texts.display_title);
    item.original_product_name = raw_name;
    item.product_description = std::move(texts.description);
    item.identity_key = identity;
    item.identity_kind = identity.isEmpty() ? shared.unknown_kind : shared.barcode_kind;
    item.price = value(plans_[2], cells);
    item.quantity = value(plans_[3], cells);
    item.image_path = value(plans_[4], cells);
    item.category = value(plans_[5], cells);
    if (!identity.isEmpty()) built.key = detail::IdentityKey::of(identity);
    return built;
}

TabularImport::Built TabularImport::build(const QStringList& cells, QString id, const SharedTexts& texts) const {
    return build_item([&cells](qsizetype i) { return i < cells.size() ? &cells[i] : nullptr; }, std::move(id), texts);
}

template <class CellAt>
void TabularImport::add(const CellAt& cells) {
    route(build_item(cells, stamps_.item_id(), texts_));
}

void TabularImport::decide(Built& built) {
    built.imported_usecs = detail::ImportStamps::clock_usecs();
    built.updated_usecs = detail::ImportStamps::clock_usecs();
    if (built.key.text.isEmpty()) {
        built.route = ImportRoute::Review;
        return;
    }
    // Same rule as find_duplicate_identity over the inventory followed by this file's new
    // items, kept in a set so that large files stay linear. One look-up: a key already
    // there leaves the set as it was.
    const qsizetype before = seen_identities_.size();
    seen_identities_.insert(std::move(built.key));
    built.route = seen_identities_.size() == before ? ImportRoute::Duplicate : ImportRoute::New;
}

void TabularImport::place(Built&& built) {
    InventoryItem& item = built.item;
    item.imported_at = stamps_.text(built.imported_usecs);
    item.updated_at = stamps_.text(built.updated_usecs);
    if (built.route == ImportRoute::Review) {
        item.needs_review = true;
        static const QString missing = QString::fromLatin1(MISSING_IDENTITY_REASON);
        item.review_reason = missing;
    } else if (built.route == ImportRoute::Duplicate) {
        item.needs_review = true;
        item.review_reason = QStringLiteral("Duplicate identity key: ") + item.identity_key;
    }
    if (sink_) {
        sink_(built.route, std::move(item));
        return;
    }
    switch (built.route) {
    case ImportRoute::New:
        result_.new_items.push_back(std::move(item));
        break;
    case ImportRoute::Duplicate:
        result_.duplicate_items.push_back(std::move(item));
        break;
    case ImportRoute::Review:
        result_.review_items.push_back(std::move(item));
        break;
    }
}

InventoryImport import_tabular_rows(const std::vector<TextMap>& rows, const QString& batch_id,
                                    const SourceProfile& source, const std::vector<InventoryItem>& existing) {
    TabularImport import(batch_id, source, existing);
    for (const TextMap& row : rows) import.add_row(row);
    return import.take();
}

namespace {

// Once the typical row length is known, room for the whole file at once: growing a large
// list step by step copies it and briefly holds it twice.
void reserve_for_file(TabularImport& import, qint64 rows, qint64 position, qint64 size) {
    if (size <= 0 || position <= 0) return;
    const double estimate = double(rows) * double(size) / double(position);
    import.reserve(std::size_t(std::min(estimate * 1.05, 50e6)));
}

// Large files are cut into parts of whole records on one thread, the parts are read and
// their items built on several, and this thread sorts the items in, part by part in file
// order. A failure reaches the caller once the records before it are done, as in a reading
// on one thread; the result is the same. Each builder uses its own copies of the shared
// texts, so that threads do not count references on the same texts.
using ItemParts = detail::PartPipeline<std::vector<TabularImport::Built>>;

ItemParts::MakeWork item_work(const CsvSplitter& splitter, const TabularImport& import) {
    return [&splitter, &import](unsigned) -> ItemParts::Work {
        auto texts = std::make_shared<const TabularImport::SharedTexts>(import.own_texts());
        return [&splitter, &import, texts](ItemParts::Job& job) {
            CsvReader reader = splitter.reader(job.part);
            job.part.data = QByteArray();
            std::vector<QStringList> records;
            CsvRecord record;
            try {
                while (reader.next(record)) {
                    if (record.fields.isEmpty()) continue;  // empty line
                    records.push_back(std::move(record.fields));
                    record.fields = QStringList();
                    record.fields.reserve(records.back().size());
                }
            } catch (...) {
                job.failure = std::current_exception();
            }
            std::vector<quint64> bits(records.size());
            QRandomGenerator::global()->fillRange(bits.data(), qsizetype(bits.size()));
            job.result.reserve(records.size());
            for (std::size_t i = 0; i < records.size(); ++i)
                job.result.push_back(import.build(records[i], detail::ImportStamps::item_id(bits[i] >> 16), *texts));
        };
    };
}

// Takes the built parts from the pipeline in file order and decides each item's list on a
// thread of its own, so that the caller only places the items (moving them is the larger
// half of routing). Stops after a part that ends the reading (the last, a failure, the rest
// of the file); going away stops it after the part it is deciding.
class PartRouter {
public:
    static constexpr std::size_t AHEAD = 4;  // decided parts waiting for the caller

    PartRouter(ItemParts& pipeline, TabularImport& import) : pipeline_(pipeline), import_(import) {
        thread_ = std::thread([this] { run(); });  // throws std::system_error without threads
    }
    ~PartRouter() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PartRouter(const PartRouter&) = delete;
    PartRouter& operator=(const PartRouter&) = delete;

    // The next decided part; rethrows what stopped the deciding.
    std::shared_ptr<ItemParts::Job> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty() || failure_; });
        if (ready_.empty()) std::rethrow_exception(failure_);
        std::shared_ptr<ItemParts::Job> job = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return job;
    }

private:
    void run() {
        try {
            for (;;) {
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [this] { return stop_ || ready_.size() < AHEAD; });
                    if (stop_) return;
                }
                std::shared_ptr<ItemParts::Job> job = pipeline_.next();
                for (TabularImport::Built& built : job->result) import_.decide(built);
                const bool ends = job->last || job->failure || job->part.rest_of_file;
                {
                    std::lock_guard lock(mutex_);
                    ready_.push_back(std::move(job));
                }
                changed_.notify_all();
                if (ends) return;
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                failure_ = std::current_exception();
            }
            changed_.notify_all();
        }
    }

    ItemParts& pipeline_;
    TabularImport& import_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<ItemParts::Job>> ready_;
    std::exception_ptr failure_;
    bool stop_ = false;
    std::thread thread_;
};

// Reads the records of `reader` (after the headings) into `import` on this thread.
void read_rows(CsvReader& reader, TabularImport& import, qint64 file_size, const ImportProgress& progress) {
    CsvRecord record;
    qint64 rows = 0;
    while (reader.next(record)) {
        if (record.fields.isEmpty()) continue;  // empty line
        import.add_row(record.fields);
        if (++rows == 1024) reserve_for_file(import, rows, reader.position(), file_size);
        if (progress && rows % 4096 == 0)
            report_progress(progress, std::min(reader.position(), file_size), file_size);
    }
}

void read_into(const QString& path, TabularImport& import, bool keeps_lists, const ImportProgress& progress,
               unsigned builders = detail::part_builder_threads()) {
    const qint64 size = QFileInfo(path).size();
    // Items that are handed on and dropped at once are cheaper made on one thread unless
    // their titles are simplified: their memory is then reused while still in the cache,
    // instead of going back and forth between threads (measured: 3.5 s on one thread
    // against 5.2 s on seven for the printed list of a 1M-row file).
    const bool parallel_pays = keeps_lists || import.simplifies();
    if (builders == 0 || size < ItemParts::MIN_FILE_BYTES || !parallel_pays) {
        CsvReader reader = CsvReader::open(path);
        CsvRecord record;
        if (!reader.next(record)) return;
        import.set_headings(record.fields);  // an empty first line gives no headings
        read_rows(reader, import, reader.size(), progress);
        return;
    }

    CsvSplitter splitter = CsvSplitter::open(path, ItemParts::PART_BYTES);
    // The headings (and the rest of the first part) are read here: building needs them.
    CsvPart first;
    if (!splitter.next(first)) return;
    CsvReader head = splitter.reader(first);
    CsvRecord record;
    if (!head.next(record)) return;
    import.set_headings(record.fields);
    read_rows(head, import, splitter.size(), progress);
    if (first.rest_of_file) return;

    std::optional<ItemParts> pipeline;
    try {
        pipeline.emplace(splitter, item_work(splitter, import), builders);
    } catch (const std::system_error&) {
        // no threads to be had: the rest is read on this one
        CsvPart part;
        while (splitter.next(part)) {
            CsvReader reader = splitter.reader(part);
            read_rows(reader, import, splitter.size(), progress);
        }
        return;
    }
    std::optional<PartRouter> router;
    try {
        router.emplace(*pipeline, import);
    } catch (const std::system_error&) {
        // no thread for it: parts are decided and placed here
    }
    for (;;) {
        std::shared_ptr<ItemParts::Job> job = router ? router->next() : pipeline->next();
        if (router) {
            for (TabularImport::Built& built : job->result) import.place(std::move(built));
        } else {
            for (TabularImport::Built& built : job->result) import.route(std::move(built));
        }
        report_progress(progress, std::min(job->part.start_position, splitter.size()), splitter.size());
        if (job->part.rest_of_file && !job->failure) {
            CsvReader reader = splitter.reader(job->part);
            read_rows(reader, import, splitter.size(), progress);
        }
        if (job->failure) std::rethrow_exception(job->failure);
        if (job->last) return;
        pipeline->retire(std::move(job));
    }
}

}  // namespace

void report_progress(const ImportProgress& progress, qint64 done, qint64 total) {
    if (progress && !progress(done, total))
        throw Error(QString::fromLatin1(IMPORT_CANCELED), QStringLiteral("Import canceled."));
}

InventoryImport import_csv(const QString& path, const SourceProfile& source,
                           const std::vector<InventoryItem>& existing, const ImportProgress& progress) {
    return detail::import_csv(path, source, existing, progress, detail::part_builder_threads());
}

InventoryImport detail::import_csv(const QString& path, const SourceProfile& source,
                                   const std::vector<InventoryItem>& existing, const ImportProgress& progress,
                                   unsigned builders) {
    report_progress(progress, 0, QFileInfo(path).size());
    TabularImport import(batch_id_for_path(path), source, existing);
    read_into(path, import, true, progress, builders);
    const qint64 size = QFileInfo(path).size();
    report_progress(progress, size, size);
    return import.take();
}

void import_csv(const QString& path, const SourceProfile& source, const std::vector<InventoryItem>& existing,
                const ImportSink& sink) {
    TabularImport import(batch_id_for_path(path), source, existing);
    import.set_sink(sink);
    read_into(path, import, false, {});
}

}  // namespace kestrova
