#include "core/intake/csv_importer.h"

#include "core/intake/product_text.h"
#include "core/io/csv.h"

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

QString ImportStamps::now() {
    const qint64 usecs = clock().now_usecs();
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

template <class CellAt>
TabularImport::Built TabularImport::build_item(const CellAt& cells, QString id) const {
    const QString raw_name = value(plans_[0], cells);
    const QString identity = value(plans_[1], cells);

    Built built{template_, {}};
    InventoryItem& item = built.item;
    item.id = std::move(id);
    TitleTexts texts = title_texts(raw_name, simplify_);
    item.product_name = std::move(texts.display_title);
    item.original_product_name = raw_name;
    item.product_description = std::move(texts.description);
    item.identity_key = identity;
    static const QString unknown = QStringLiteral("unknown");
    static const QString barcode = QStringLiteral("barcode");
    item.identity_kind = identity.isEmpty() ? unknown : barcode;
    item.price = value(plans_[2], cells);
    item.quantity = value(plans_[3], cells);
    item.image_path = value(plans_[4], cells);
    item.category = value(plans_[5], cells);
    if (!identity.isEmpty()) built.key = detail::IdentityKey::of(identity);
    return built;
}

TabularImport::Built TabularImport::build(const QStringList& cells, QString id) const {
    return build_item([&cells](qsizetype i) { return i < cells.size() ? &cells[i] : nullptr; }, std::move(id));
}

template <class CellAt>
void TabularImport::add(const CellAt& cells) {
    route(build_item(cells, stamps_.item_id()));
}

void TabularImport::route(Built&& built) {
    InventoryItem& item = built.item;
    item.imported_at = stamps_.now();
    item.updated_at = stamps_.now();
    ImportRoute to = ImportRoute::New;
    if (built.key.text.isEmpty()) {
        item.needs_review = true;
        static const QString missing = QString::fromLatin1(MISSING_IDENTITY_REASON);
        item.review_reason = missing;
        to = ImportRoute::Review;
    } else if (seen_identities_.contains(built.key)) {
        // Same rule as find_duplicate_identity over the inventory followed by this file's
        // new items, kept in a set so that large files stay linear.
        item.needs_review = true;
        item.review_reason = QStringLiteral("Duplicate identity key: ") + item.identity_key;
        to = ImportRoute::Duplicate;
    } else {
        seen_identities_.insert(std::move(built.key));
    }
    if (sink_) {
        sink_(to, std::move(item));
        return;
    }
    switch (to) {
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

// The items of a batch of records, with ids from one draw of the shared generator.
std::vector<TabularImport::Built> build_batch(const TabularImport& import, const std::vector<QStringList>& records) {
    std::vector<quint64> bits(records.size());
    QRandomGenerator::global()->fillRange(bits.data(), qsizetype(bits.size()));
    std::vector<TabularImport::Built> built;
    built.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        built.push_back(import.build(records[i], detail::ImportStamps::item_id(bits[i] >> 16)));
    return built;
}

// Large files are read on a second thread while this one builds the items: the reader hands
// over the records in batches, in file order. A failure of the reader reaches the caller
// once the records before it are done, as in a reading on one thread; the result is the same.
class RecordPipe {
public:
    static constexpr qint64 MIN_FILE_BYTES = qint64(4) << 20;
    static constexpr std::size_t BATCH = 2048;
    static constexpr std::size_t QUEUED = 4;

    struct Batch {
        std::vector<QStringList> records;  // without empty lines
        qint64 position = 0;               // of the reader after the batch
        std::exception_ptr failure;        // the reader stopped with this
        bool last = false;
    };

    explicit RecordPipe(CsvReader& reader) : reader_(reader) {
        thread_ = std::thread([this] { produce(); });
    }
    ~RecordPipe() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    RecordPipe(const RecordPipe&) = delete;
    RecordPipe& operator=(const RecordPipe&) = delete;

    Batch next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty(); });
        Batch b = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return b;
    }

private:
    void produce() {
        qsizetype fields = 0;
        for (;;) {
            Batch b;
            b.records.reserve(BATCH);
            try {
                CsvRecord record;
                record.fields.reserve(fields);
                while (b.records.size() < BATCH) {
                    if (!reader_.next(record)) {
                        b.last = true;
                        break;
                    }
                    if (!record.fields.isEmpty()) {
                        fields = std::max(fields, record.fields.size());
                        b.records.push_back(std::move(record.fields));
                        record.fields = QStringList();
                        record.fields.reserve(fields);
                    }
                }
            } catch (...) {
                b.failure = std::current_exception();
                b.last = true;
            }
            b.position = reader_.position();
            const bool last = b.last;
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || queue_.size() < QUEUED; });
            if (stop_) return;
            queue_.push_back(std::move(b));
            lock.unlock();
            changed_.notify_all();
            if (last) return;
        }
    }

    CsvReader& reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// Builds the items of record batches on a few threads while the caller routes finished
// batches in the order they were handed in. At most IN_FLIGHT batches wait at a time.
class BatchBuilders {
public:
    static constexpr std::size_t IN_FLIGHT = 8;

    struct Job {
        std::vector<QStringList> records;
        std::vector<TabularImport::Built> built;
        std::exception_ptr failure;
        bool done = false;
    };

    BatchBuilders(const TabularImport& import, unsigned threads) : import_(import) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    ~BatchBuilders() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_workers_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    BatchBuilders(const BatchBuilders&) = delete;
    BatchBuilders& operator=(const BatchBuilders&) = delete;

    bool full() const { return in_order_.size() >= IN_FLIGHT; }
    bool empty() const { return in_order_.empty(); }

    void submit(std::vector<QStringList>&& records) {
        auto job = std::make_shared<Job>();
        job->records = std::move(records);
        in_order_.push_back(job);
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(job));
        }
        wake_workers_.notify_one();
    }

    // The oldest batch once it is built; a failure while building is thrown here.
    std::shared_ptr<Job> take_oldest() {
        std::shared_ptr<Job> job = in_order_.front();
        in_order_.pop_front();
        std::unique_lock lock(mutex_);
        job_done_.wait(lock, [&] { return job->done; });
        if (job->failure) std::rethrow_exception(job->failure);
        return job;
    }

private:
    void work() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_workers_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
                if (stop_) return;
                job = std::move(waiting_.front());
                waiting_.pop_front();
            }
            try {
                job->built = build_batch(import_, job->records);
            } catch (...) {
                job->failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                job->done = true;
            }
            job_done_.notify_all();
        }
    }

    const TabularImport& import_;
    std::deque<std::shared_ptr<Job>> in_order_;  // the caller's side only
    std::mutex mutex_;
    std::condition_variable wake_workers_;
    std::condition_variable job_done_;
    std::deque<std::shared_ptr<Job>> waiting_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Threads that build items besides the reader and the caller. They pay off where building
// an item costs much more than reading it (simplified titles); otherwise handing the texts
// between threads costs more than it saves.
unsigned builder_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores >= 4 ? std::min(cores - 2, 6u) : 0;
}

void read_into(CsvReader& reader, TabularImport& import, bool keeps_lists) {
    CsvRecord record;
    if (!reader.next(record)) return;
    import.set_headings(record.fields);  // an empty first line gives no headings
    qint64 rows = 0;
    const qint64 file_size = reader.size();
    // Items that are handed on and dropped at once are made on one thread: their memory is
    // then reused while still in the cache, instead of going back and forth between threads.
    const bool threads_pay = keeps_lists || import.simplifies();
    if (threads_pay && file_size >= RecordPipe::MIN_FILE_BYTES && std::thread::hardware_concurrency() >= 2) {
        std::optional<RecordPipe> pipe;
        std::optional<BatchBuilders> builders;
        try {
            pipe.emplace(reader);
            if (const unsigned threads = import.simplifies() ? builder_threads() : 0) builders.emplace(import, threads);
        } catch (const std::system_error&) {
            // fewer threads to be had: the rest is done on this one
        }
        if (pipe) {
            bool reserved = !keeps_lists;
            auto count = [&](std::size_t n, qint64 position) {
                rows += qint64(n);
                if (!reserved && rows >= 1024) {
                    reserve_for_file(import, rows, position, file_size);
                    reserved = true;
                }
            };
            auto route_oldest = [&] {
                const std::shared_ptr<BatchBuilders::Job> job = builders->take_oldest();
                for (TabularImport::Built& b : job->built) import.route(std::move(b));
            };
            for (;;) {
                RecordPipe::Batch batch = pipe->next();
                count(batch.records.size(), batch.position);
                if (builders) {
                    if (builders->full()) route_oldest();
                    builders->submit(std::move(batch.records));
                    // The records before a failure are done first, as on one thread.
                    if (batch.failure || batch.last) {
                        while (!builders->empty()) route_oldest();
                    }
                } else {
                    for (const QStringList& fields : batch.records) import.add_row(fields);
                }
                if (batch.failure) std::rethrow_exception(batch.failure);
                if (batch.last) return;
            }
        }
    }
    while (reader.next(record)) {
        if (record.fields.isEmpty()) continue;  // empty line
        import.add_row(record.fields);
        if (++rows == 1024 && keeps_lists) reserve_for_file(import, rows, reader.position(), file_size);
    }
}

}  // namespace

InventoryImport import_csv(const QString& path, const SourceProfile& source,
                           const std::vector<InventoryItem>& existing) {
    CsvReader reader = CsvReader::open(path);
    TabularImport import(batch_id_for_path(path), source, existing);
    read_into(reader, import, true);
    return import.take();
}

void import_csv(const QString& path, const SourceProfile& source, const std::vector<InventoryItem>& existing,
                const ImportSink& sink) {
    CsvReader reader = CsvReader::open(path);
    TabularImport import(batch_id_for_path(path), source, existing);
    import.set_sink(sink);
    read_into(reader, import, false);
}

}  // namespace kestrova
