#include "core/intake/csv_importer.h"

#include "core/intake/product_text.h"
#include "core/io/csv.h"
#include "core/io/error.h"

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


QString ImportStamps::item_id() {
    // 48 random bits as 12 lower-case hexadecimal digits, like new_id("item").
    static constexpr char HEX[] = "0123456789abcdef";
    quint64 bits = QRandomGenerator::global()->generate64() >> 16;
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
void TabularImport::add(const CellAt& cells) {
    const QString raw_name = value(plans_[0], cells);
    const QString identity = value(plans_[1], cells);

    InventoryItem item = template_;
    item.id = stamps_.item_id();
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
    item.imported_at = stamps_.now();
    item.updated_at = stamps_.now();

    if (identity.isEmpty()) {
        item.needs_review = true;
        static const QString missing = QString::fromLatin1(MISSING_IDENTITY_REASON);
        item.review_reason = missing;
        result_.review_items.push_back(std::move(item));
        return;
    }
    // Same rule as find_duplicate_identity over the inventory followed by this file's new
    // items, kept in a set so that large files stay linear.
    detail::IdentityKey key = detail::IdentityKey::of(identity);
    if (seen_identities_.contains(key)) {
        item.needs_review = true;
        item.review_reason = QStringLiteral("Duplicate identity key: ") + identity;
        result_.duplicate_items.push_back(std::move(item));
        return;
    }
    seen_identities_.insert(std::move(key));
    result_.new_items.push_back(std::move(item));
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
        for (;;) {
            Batch b;
            b.records.reserve(BATCH);
            try {
                CsvRecord record;
                while (b.records.size() < BATCH) {
                    if (!reader_.next(record)) {
                        b.last = true;
                        break;
                    }
                    if (!record.fields.isEmpty()) b.records.push_back(std::move(record.fields));
                    record.fields = QStringList();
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

}  // namespace

void report_progress(const ImportProgress& progress, qint64 done, qint64 total) {
    if (progress && !progress(done, total))
        throw Error(QString::fromLatin1(IMPORT_CANCELED), QStringLiteral("Import canceled."));
}

InventoryImport import_csv(const QString& path, const SourceProfile& source,
                           const std::vector<InventoryItem>& existing, const ImportProgress& progress) {
    CsvReader reader = CsvReader::open(path);
    report_progress(progress, 0, reader.size());
    TabularImport import(batch_id_for_path(path), source, existing);
    CsvRecord record;
    if (!reader.next(record)) return {};
    import.set_headings(record.fields);  // an empty first line gives no headings
    qint64 rows = 0;
    const qint64 file_size = reader.size();
    if (file_size >= RecordPipe::MIN_FILE_BYTES && std::thread::hardware_concurrency() >= 2) {
        std::optional<RecordPipe> pipe;
        try {
            pipe.emplace(reader);
        } catch (const std::system_error&) {
            // no second thread to be had: read on this one below
        }
        if (pipe) {
            bool reserved = false;
            for (;;) {
                RecordPipe::Batch batch = pipe->next();
                for (const QStringList& fields : batch.records) import.add_row(fields);
                rows += qint64(batch.records.size());
                report_progress(progress, batch.last ? file_size : batch.position, file_size);
                if (!reserved && rows >= 1024) {
                    reserve_for_file(import, rows, batch.position, file_size);
                    reserved = true;
                }
                if (batch.failure) std::rethrow_exception(batch.failure);
                if (batch.last) return import.take();
            }
        }
    }
    while (reader.next(record)) {
        if (record.fields.isEmpty()) continue;  // empty line
        import.add_row(record.fields);
        if (++rows == 1024) reserve_for_file(import, rows, reader.position(), file_size);
        if (progress && rows % 4096 == 0) report_progress(progress, reader.position(), file_size);
    }
    report_progress(progress, file_size, file_size);
    return import.take();
}

}  // namespace kestrova
