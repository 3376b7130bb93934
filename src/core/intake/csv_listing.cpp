#include "core/intake/csv_listing.h"

#include "core/intake/csv_importer.h"
#include "core/intake/part_pipeline.h"
#include "core/intake/product_text.h"
#include "core/io/csv.h"

#include <QChar>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace kestrova {

namespace {

// --- Texts as bytes ---------------------------------------------------------------------
// The rules of import_csv's QString steps, applied to the UTF-8 bytes of a checked field.

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool all_ascii(std::string_view s) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        high |= w;
    }
    for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

// The code point starting at s[i] of valid UTF-8, and its length in bytes.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t* length) {
    const auto b = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(s[i + k])); };
    const char32_t c = b(0);
    if (c < 0x80) {
        *length = 1;
        return c;
    }
    if (c < 0xE0) {
        *length = 2;
        return ((c & 0x1F) << 6) | (b(1) & 0x3F);
    }
    if (c < 0xF0) {
        *length = 3;
        return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    *length = 4;
    return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// QString::trimmed drops UTF-16 units that are white space; every such character is in the
// Basic Multilingual Plane.
bool unicode_space(char32_t c) { return c < 0x10000 && QChar(char16_t(c)).isSpace(); }

// QString::trimmed, on UTF-8.
std::string_view trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e) {
        const auto c = static_cast<unsigned char>(s[b]);
        if (c < 0x80) {
            if (!ascii_space(c)) break;
            ++b;
            continue;
        }
        std::size_t n = 0;
        if (!unicode_space(decode_at(s, b, &n))) break;
        b += n;
    }
    while (e > b) {
        const auto c = static_cast<unsigned char>(s[e - 1]);
        if (c < 0x80) {
            if (!ascii_space(c)) break;
            --e;
            continue;
        }
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t n = 0;
        if (!unicode_space(decode_at(s, start, &n))) break;
        e = start;
    }
    return s.substr(b, e - b);
}

// Whether clean_title leaves an ASCII title as it is: no white space but single blanks, and
// no blank, dash, comma, colon or semicolon at either end.
bool clean_ascii_title(std::string_view s) {
    if (s.empty()) return false;
    const auto edge = [](unsigned char c) { return ascii_space(c) || c == '-' || c == ',' || c == ':' || c == ';'; };
    if (edge(static_cast<unsigned char>(s.front())) || edge(static_cast<unsigned char>(s.back()))) return false;
    bool prev_blank = false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            if (prev_blank) return false;
            prev_blank = true;
            continue;
        }
        if (c >= 0x09 && c <= 0x0D) return false;
        prev_blank = false;
    }
    return true;
}

void append_utf8(std::string& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    out.append(bytes.constData(), std::size_t(bytes.size()));
}

// The duplicate rule compares identities trimmed and lower-cased: ASCII letters without
// regard to case, other text lower-cased (detail::IdentityKey). Keys are its text in UTF-8,
// compared with ASCII case folded byte by byte, which is the same relation.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

std::uint64_t key_hash(std::string_view key) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (const char c : key) h = (h ^ static_cast<unsigned char>(ascii_lower(c))) * 0x100000001B3ULL;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return h;
}

bool same_key(const char* a, const char* b, std::size_t n) {
    if (std::memcmp(a, b, n) == 0) return true;
    for (std::size_t i = 0; i < n; ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// --- One part's rows ----------------------------------------------------------------------

struct Row {
    std::size_t line_end = 0;  // in ListedRows::lines
    std::size_t key_at = 0;    // in `lines` (the identity as written) or in `keys` (own_key)
    std::size_t key_size = 0;  // 0: no identity
    std::uint64_t hash = 0;
    bool own_key = false;
};

struct ListedRows {
    std::string lines;
    std::vector<Row> rows;
    std::string keys;  // keys that differ from the identity as written (lower-cased)

    std::string_view line(std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : rows[i - 1].line_end;
        return std::string_view(lines).substr(from, rows[i].line_end - from);
    }
    std::string_view key(const Row& r) const {
        return std::string_view(r.own_key ? keys : lines).substr(r.key_at, r.key_size);
    }
    void clear() {
        lines.clear();
        rows.clear();
        keys.clear();
    }
};

class RowLister {
public:
    RowLister(TabularImport::FieldPlans plans, bool simplify) : plans_(std::move(plans)), simplify_(simplify) {}

    void add(const CsvRawRecord& record, ListedRows& out) const {
        const std::string_view identity = value(plans_[1], record);
        const std::string_view name = value(plans_[0], record);
        Row row;
        out.lines.append("  ", 2);
        if (!identity.empty()) {
            row.key_size = identity.size();
            if (all_ascii(identity)) {
                row.key_at = out.lines.size();
                row.hash = key_hash(identity);
            } else {
                const QString lowered =
                    detail::IdentityKey::of(QString::fromUtf8(identity.data(), qsizetype(identity.size()))).text;
                const QByteArray bytes = lowered.toUtf8();
                row.own_key = true;
                row.key_at = out.keys.size();
                row.key_size = std::size_t(bytes.size());
                out.keys.append(bytes.constData(), std::size_t(bytes.size()));
                row.hash = key_hash(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            }
            out.lines.append(identity);
        }
        out.lines.append(" | ", 3);
        if (!simplify_ && !(record.high && !all_ascii(name)) && clean_ascii_title(name)) {
            out.lines.append(name);
        } else {
            const QString title =
                title_texts(QString::fromUtf8(name.data(), qsizetype(name.size())), simplify_).display_title;
            if (title.isEmpty()) out.lines.append(NO_PRODUCT_NAME_LINE);
            else append_utf8(out.lines, title);
        }
        out.lines.push_back('\n');
        row.line_end = out.lines.size();
        out.rows.push_back(row);
    }

private:
    static std::string_view value(const TabularImport::FieldPlan& plan, const CsvRawRecord& record) {
        if (plan.mapped >= 0)
            return std::size_t(plan.mapped) < record.size() ? trimmed(record.field(std::size_t(plan.mapped)))
                                                            : std::string_view();
        for (const qsizetype i : plan.alias_columns) {
            if (std::size_t(i) >= record.size()) continue;
            const std::string_view v = trimmed(record.field(std::size_t(i)));
            if (!v.empty()) return v;
        }
        return {};
    }

    TabularImport::FieldPlans plans_;
    bool simplify_;
};

// Reads records of `reader` into `out`; a failure is thrown after the records before it.
template <class Flush>
void list_records(CsvReader& reader, const RowLister& lister, ListedRows& out, const Flush& flush) {
    CsvRawRecord record;
    while (reader.next(record)) {
        if (record.ends.empty()) continue;  // empty line
        lister.add(record, out);
        if (out.lines.size() >= (std::size_t(1) << 20)) flush(out);
    }
}

// --- Routing in file order -----------------------------------------------------------------

// Appends `bytes` to the last of `blocks`, or to a new one of at least `block_size` where it
// has no room: blocks never grow beyond what they reserved, so what is written there never
// moves and keys may point into it. Returns where the bytes now are.
const char* append_kept(std::vector<std::string>& blocks, std::string_view bytes, std::size_t block_size) {
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < bytes.size()) {
        blocks.emplace_back();
        blocks.back().reserve(std::max(block_size, bytes.size()));
    }
    std::string& block = blocks.back();
    const std::size_t at = block.size();
    block.append(bytes);
    return block.data() + at;
}

// The lines of one list.
class LineStore {
public:
    explicit LineStore(ImportLines& lines) : lines_(lines) {}
    const char* add(std::string_view line) {
        ++lines_.count;
        return append_kept(lines_.blocks, line, std::size_t(1) << 20);
    }

private:
    ImportLines& lines_;
};

class KeySet {
public:
    struct Slot {
        std::uint64_t hash = 0;
        const char* text = nullptr;  // null: free
        std::size_t size = 0;
    };
    void reserve(std::size_t keys) {
        std::size_t capacity = 16;
        while (capacity < keys * 2) capacity <<= 1;
        if (capacity > slots_.size()) rehash(capacity);
    }
    // The slot holding an equal key, or the free slot where it belongs (fill it before the
    // next lookup).
    Slot& lookup(std::uint64_t hash, const char* text, std::size_t size) {
        if ((used_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (!s.text || (s.hash == hash && s.size == size && same_key(s.text, text, size))) return s;
        }
    }
    // A hint that `hash` is looked up soon (the set is far larger than the caches).
    void prefetch(std::uint64_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    // Fills a free slot from lookup(); `text` must outlive the set.
    void fill(Slot& slot, std::uint64_t hash, const char* text, std::size_t size) {
        slot = {hash, text, size};
        ++used_;
    }

private:
    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
        const std::size_t mask = capacity - 1;
        for (const Slot& s : old) {
            if (!s.text) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].text) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

class Router {
public:
    Router(ImportListing& listing, const std::vector<InventoryItem>& existing)
        : new_(listing.new_items), duplicate_(listing.duplicate_items), review_(listing.review_items) {
        keys_.reserve(existing.size());
        for (const InventoryItem& item : existing) {
            const QString key = detail::IdentityKey::of(item.identity_key).text;
            if (key.isEmpty()) continue;
            const QByteArray bytes = key.toUtf8();
            const std::string_view k(bytes.constData(), std::size_t(bytes.size()));
            const std::uint64_t hash = key_hash(k);
            KeySet::Slot& slot = keys_.lookup(hash, k.data(), k.size());
            if (!slot.text) keys_.fill(slot, hash, keep(k), k.size());
        }
    }

    void reserve(std::size_t rows) { keys_.reserve(rows); }

    void take(const ListedRows& part) {
        constexpr std::size_t AHEAD = 16;
        for (std::size_t i = 0; i < part.rows.size(); ++i) {
            if (i + AHEAD < part.rows.size()) keys_.prefetch(part.rows[i + AHEAD].hash);
            const Row& row = part.rows[i];
            const std::string_view line = part.line(i);
            if (row.key_size == 0) {
                review_.add(line);
                continue;
            }
            const std::string_view key = part.key(row);
            KeySet::Slot& slot = keys_.lookup(row.hash, key.data(), key.size());
            if (slot.text) {
                duplicate_.add(line);
                continue;
            }
            // The set keeps the key where it stays: in the kept line (after its two blanks)
            // or, lower-cased, in the arena.
            const char* kept = new_.add(line);
            keys_.fill(slot, row.hash, row.own_key ? keep(key) : kept + 2, key.size());
        }
    }

private:
    const char* keep(std::string_view bytes) { return append_kept(arena_, bytes, std::size_t(1) << 16); }

    LineStore new_, duplicate_, review_;
    KeySet keys_;
    std::vector<std::string> arena_;
};

}  // namespace

ImportListing list_csv_import(const QString& path, const SourceProfile& source,
                              const std::vector<InventoryItem>& existing) {
    return detail::list_csv_import(path, source, existing, detail::part_builder_threads());
}

ImportListing detail::list_csv_import(const QString& path, const SourceProfile& source,
                                      const std::vector<InventoryItem>& existing, unsigned builders) {
    ImportListing listing;
    Router router(listing, existing);
    TabularImport::FieldPlans plans;
    const auto flush = [&router](ListedRows& rows) {
        router.take(rows);
        rows.clear();
    };
    const auto headings = [&](CsvReader& reader) {
        CsvRecord record;
        if (!reader.next(record)) return false;
        plans = TabularImport::plans_for(record.fields, source.field_mapping);  // none for an empty first line
        return true;
    };

    const qint64 size = QFileInfo(path).size();
    using Parts = detail::PartPipeline<ListedRows>;
    if (builders == 0 || size < Parts::MIN_FILE_BYTES) {
        CsvReader reader = CsvReader::open(path);
        if (!headings(reader)) return listing;
        const RowLister lister(plans, source.simplify_product_titles);
        ListedRows rows;
        list_records(reader, lister, rows, flush);
        flush(rows);
        return listing;
    }

    CsvSplitter splitter = CsvSplitter::open(path, Parts::PART_BYTES);
    CsvPart first;
    if (!splitter.next(first)) return listing;
    const qint64 first_size = first.data.size();
    CsvReader head = splitter.reader(first);
    if (!headings(head)) return listing;
    const RowLister lister(plans, source.simplify_product_titles);
    {
        ListedRows rows;
        std::size_t first_rows = 0;
        list_records(head, lister, rows, [&](ListedRows& r) {
            first_rows += r.rows.size();
            flush(r);
        });
        first_rows += rows.rows.size();
        // Room in the set for about as many identities as the file has records.
        if (!first.rest_of_file && first_size > 0)
            router.reserve(std::size_t(std::min(double(first_rows) * double(splitter.size()) / double(first_size) * 1.1, 50e6)));
        flush(rows);
    }
    if (first.rest_of_file) return listing;

    const auto stream_rest = [&](const CsvPart& part) {
        CsvReader reader = splitter.reader(part);
        ListedRows rows;
        list_records(reader, lister, rows, flush);
        flush(rows);
    };
    std::optional<Parts> pipeline;
    try {
        pipeline.emplace(
            splitter,
            [&splitter, &lister](unsigned) -> Parts::Work {
                return [&splitter, &lister](Parts::Job& job) {
                    CsvReader reader = splitter.reader(job.part);
                    job.part.data = QByteArray();
                    job.result.lines.reserve(std::size_t(Parts::PART_BYTES) + (std::size_t(1) << 18));
                    try {
                        list_records(reader, lister, job.result, [](ListedRows&) {});
                    } catch (...) {
                        job.failure = std::current_exception();
                    }
                };
            },
            builders);
    } catch (const std::system_error&) {
        CsvPart part;  // no threads to be had: the rest is read on this one
        while (splitter.next(part)) stream_rest(part);
        return listing;
    }
    for (;;) {
        std::shared_ptr<Parts::Job> job = pipeline->next();
        router.take(job->result);
        if (job->part.rest_of_file && !job->failure) stream_rest(job->part);
        if (job->failure) std::rethrow_exception(job->failure);
        if (job->last) return listing;
        pipeline->retire(std::move(job));
    }
}

}  // namespace kestrova
