// Sales history: column recognition, categories, POS file import and manual sales.

#include "core/io/csv.h"
#include "core/io/error.h"
#include "core/sales/sales_analytics.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <array>
#include <limits>

namespace kestrova {

// Turns point-of-sale CSV rows and hand-entered sales into SaleEvent records appended to
// profile.sales, each with a category and the source that decided it. An import maps the headings
// to columns once, then reads each row through those columns, drops rows whose fingerprint is
// already known and categorises the rest through indexes built before the loop. A manual sale
// takes the linear look-ups in detail:: instead, but both paths end in decide_category, so the
// precedence of sources is the same. A category chosen by the user is kept as a preference,
// applied to matching past sales and consulted first for later ones.
const QStringList DATE_FIELDS = {"sold_at", "sold date", "sale date", "date", "timestamp", "created at",
                                 "transaction date"};
// In these alias lists the order is a priority: when a file has several of the columns, the first
// alias with a non-blank cell supplies the value, row by row.
const QStringList NAME_FIELDS = {"product_name", "product name", "item", "item name", "product", "title",
                                 "description"};
const QStringList IDENTITY_FIELDS = {"product_identity", "sku", "barcode", "upc", "inventory number", "item id",
                                     "product id"};
const QStringList CATEGORY_FIELDS = {"category", "department", "product category", "item category"};
const QStringList QUANTITY_FIELDS = {"quantity", "qty", "units", "units sold"};
const QStringList UNIT_PRICE_FIELDS = {"unit_price", "unit price", "price", "sale price"};
// A row with both "total" and "net sales" filled takes "total", since it stands earlier;
// reordering changes the amounts read and with them the fingerprints of imported rows.
const QStringList TOTAL_FIELDS = {"gross_sales", "gross sales", "total", "line total", "net sales", "amount"};
const QStringList EXTERNAL_ID_FIELDS = {"external_id", "sale id", "transaction id", "order id", "receipt id",
                                        "line id"};
const QStringList LISTED_FIELDS = {"first_listed_at", "first listed", "listed date", "inventory date",
                                   "imported at", "received date"};

// The last resort when no source gives a category, and also what a blank user choice is stored as.
const char* const UNCATEGORIZED = "Uncategorized";

// The row order is a ranking. A name containing "office chair" also contains "chair", and as
// Furniture stands before Office & School it becomes Furniture. Moving a row can therefore change
// the category of names that hit keywords in several rows.
const std::vector<CategoryPattern>& CATEGORY_PATTERNS() {
    static const std::vector<CategoryPattern> patterns = {
        {"Electronics",
         {"laptop", "computer", "television", "tv", "headphone", "speaker", "projector", "keyboard", "mouse", "phone",
          "wifi", "router"}},
        {"Furniture",
         {"sofa", "couch", "chair", "desk", "table", "bookcase", "shelf", "bed frame", "dresser", "cabinet",
          "recliner"}},
        {"Home & Household",
         {"rug", "bedding", "pillow", "duvet", "mattress", "humidifier", "curtain", "blanket", "towel", "cookware"}},
        {"Tools & Home Improvement",
         {"tool", "drill", "saw", "ladder", "ceiling fan", "vanity light", "porch light", "wrench", "socket set"}},
        {"Pet Supplies", {"dog", "cat", "pet", "leash", "collar", "crate", "pee pad", "scratching post"}},
        {"Toys & Games", {"toy", "game", "puzzle", "doll", "remote control", "rc car", "building block"}},
        {"Automotive", {"automotive", "car", "truck", "tow hitch", "tow mirror", "steering wheel", "visor extender"}},
        {"Office & School", {"shredder", "filing cabinet", "label maker", "office chair", "lap desk", "ruler"}},
        {"Clothing & Accessories", {"shirt", "dress", "pants", "shoe", "jacket", "coat", "handbag", "wallet"}},
        {"Beauty & Personal Care", {"makeup", "skincare", "hair dryer", "shampoo", "massager", "grooming"}},
        {"Baby", {"stroller", "crib", "baby", "toddler", "diaper bag"}},
        {"Outdoors & Sports",
         {"camping", "tent", "golf", "basketball", "football", "fitness", "exercise", "bike", "bicycle"}},
        {"Books, Music & Media",
         {"book", "instrument", "guitar", "keyboard piano", "dj controller", "turntable", "microphone",
          "vinyl record"}},
        {"Patio & Garden",
         {"planter", "garden", "raised bed", "watering", "patio furniture", "outdoor furniture"}},
        {"Food & Pantry", {"food", "snack", "drink", "beverage", "pantry", "supplement", "vitamin"}},
    };
    return patterns;
}

namespace {

constexpr qint64 MAX_QUANTITY = 1000000000000LL;  // larger counts are treated as unreadable

// Identities are compared only in this form, so " AB12 " and "ab12" are the same product. A blank
// identity gives an empty key, which the callers must treat as "no identity" rather than as a
// value to match.
QString identity_key(const QString& value) { return value.trimmed().toLower(); }

// Sale ids in the new_id form ("sale_" and 12 random lower-case hex digits) from one
// generator seeded by the system, so that a large import does not draw on the system's
// random source once per row.
class SaleIds {
public:
    SaleIds() : gen_(seeded()) {}
    // Each digit uses up the lowest 4 bits of one 64-bit draw, so 12 digits take 48 bits and the
    // other 16 are dropped.
    QString next() {
        static const char hex[] = "0123456789abcdef";
        quint64 bits = gen_.generate64();
        // The literal already has the full length: the digits overwrite positions 5 to 16, after
        // the five characters of "sale_".
        QString id = QStringLiteral("sale_000000000000");
        for (int i = 0; i < 12; ++i) {
            id[5 + i] = QLatin1Char(hex[bits & 0xF]);
            bits >>= 4;
        }
        return id;
    }

private:
    static QRandomGenerator64 seeded() {
        // Eight 32-bit words give the generator a 256-bit seed.
        std::array<quint32, 8> seed;
        QRandomGenerator::system()->fillRange(seed.data(), qsizetype(seed.size()));
        return QRandomGenerator64(seed.data(), qsizetype(seed.size()));
    }
    QRandomGenerator64 gen_;
};

// Normalised keyword -> the first CATEGORY_PATTERNS row holding it, and the longest
// keyword in words.
struct KeywordIndex {
    QHash<QString, int> row_of;
    int max_words = 1;
};

// Built on the first call and only read afterwards; the initialisation of a local static is
// thread-safe.
const KeywordIndex& keyword_index() {
    static const KeywordIndex index = [] {
        KeywordIndex k;
        const auto& patterns = CATEGORY_PATTERNS();
        for (int row = 0; row < int(patterns.size()); ++row) {
            for (const auto& keyword : patterns[std::size_t(row)].keywords) {
                const QString n = normalize_name(keyword);
                // Rows are visited in rank order, so skipping a keyword already present leaves it
                // with its earliest row.
                if (n.isEmpty() || k.row_of.contains(n)) continue;
                k.row_of.insert(n, row);
                // Blanks plus one is the word count: "porch light" has one blank and so two words.
                // The maximum bounds the phrase length tried in inferred_category.
                k.max_words = std::max(k.max_words, int(n.count(QLatin1Char(' '))) + 1);
            }
        }
        return k;
    }();
    return index;
}

// A keyword matches when its words occur as consecutive whole words of the name (the name
// and the keyword padded with blanks, one containing the other); the first row wins.
std::optional<CategoryChoice> inferred_category(const QString& normalized_name) {
    if (normalized_name.isEmpty()) return std::nullopt;
    const KeywordIndex& index = keyword_index();
    // These are views into normalized_name, not copies, so they are valid only while that string
    // lives unchanged.
    std::vector<QStringView> words;
    for (const auto w : QStringView(normalized_name).split(QLatin1Char(' '))) words.push_back(w);
    int best = -1;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // From each starting word, phrases of one word up to the longest keyword are looked up, so
        // the cost depends on the length of the name and not on the number of keywords.
        for (int n = 1; n <= index.max_words && i + std::size_t(n) <= words.size(); ++n) {
            const QStringView last = words[i + std::size_t(n) - 1];
            // The phrase runs from the start of the first word to the end of the last one in the
            // same buffer, so the blanks between them are included without joining strings.
            const QStringView phrase(words[i].data(), last.data() + last.size() - words[i].data());
            const int row = index.row_of.value(phrase.toString(), -1);
            // A lower row beats a longer phrase or an earlier position in the name, so the search
            // can't stop at the first hit.
            if (row >= 0 && (best < 0 || row < best)) best = row;
        }
    }
    if (best < 0) return std::nullopt;
    return CategoryChoice{CATEGORY_PATTERNS()[std::size_t(best)].category, QStringLiteral("inferred")};
}

// Precedence is the user's preference, the category supplied with the sale, the matched inventory
// item, the keywords, then the fallback. A blank category at one step falls through to the next,
// except in a preference, which is taken as it stands. Both pref and match may be null.
CategoryChoice decide_category(const SalesCategoryPreference* pref, const QString& supplied,
                               const InventoryItem* match, const QString& normalized_name) {
    if (pref) return {pref->category, QStringLiteral("user")};
    const QString s = supplied.trimmed();
    if (!s.isEmpty()) return {s, QStringLiteral("pos")};
    if (match) {
        const QString c = match->category.trimmed();
        if (!c.isEmpty()) return {c, QStringLiteral("inventory")};
    }
    if (auto inferred = inferred_category(normalized_name)) return *inferred;
    return {QString::fromLatin1(UNCATEGORIZED), QStringLiteral("unclassified")};
}

// Either key is enough. The tests for empty keys matter: without them a sale with no identity
// would match any preference stored without one. The preference's name is compared as stored, so
// it must have been normalised when it was saved.
bool preference_matches(const SalesCategoryPreference& p, const QString& id_key, const QString& norm_name) {
    return (!id_key.isEmpty() && id_key == identity_key(p.product_identity)) ||
           (!norm_name.isEmpty() && norm_name == p.normalized_product_name);
}

// Indexes of the inventory and the learned preferences for a whole file import; gives the
// same answers as the linear look-ups in detail::.
class Matcher {
public:
    // The indexes hold positions in the profile's vectors and the profile is kept by reference. It
    // must outlive the matcher, and its inventory and preferences must not change meanwhile;
    // appending to profile.sales is harmless.
    explicit Matcher(const AppProfile& profile) : profile_(profile) {
        const auto& inv = profile.inventory;
        inventory_by_id_.reserve(qsizetype(inv.size()));
        inventory_by_name_.reserve(qsizetype(inv.size()) * 2);
        for (int i = 0; i < int(inv.size()); ++i) {
            const QString id = identity_key(inv[i].identity_key);
            // Only the first item with an identity is entered, as the linear scan returns the
            // first one it meets.
            if (!id.isEmpty()) if (!inventory_by_id_.contains(id)) inventory_by_id_.insert(id, i);
            // An item can be found by its current or its original name, hence the room reserved
            // for two names per item.
            for (const QString* name : {&inv[i].product_name, &inv[i].original_product_name}) {
                const QString n = normalize_name(*name);
                if (!n.isEmpty()) if (!inventory_by_name_.contains(n)) inventory_by_name_.insert(n, i);
            }
        }
        const auto& prefs = profile.sales_category_preferences;
        for (int i = 0; i < int(prefs.size()); ++i) {
            const QString id = identity_key(prefs[i].product_identity);
            // Unlike the inventory indexes, insert overwrites here, so the latest position
            // remains, matching the backward scan in detail::preference.
            if (!id.isEmpty()) pref_by_id_.insert(id, i);
            if (!prefs[i].normalized_product_name.isEmpty()) pref_by_name_.insert(prefs[i].normalized_product_name, i);
        }
    }

    // Identity outranks name: a hit by identity ends the search even if an earlier item has the
    // same name. An identity that is not in stock still falls through to the name.
    const InventoryItem* inventory_match(const QString& id_key, const QString& norm_name) const {
        if (!id_key.isEmpty()) {
            const auto it = inventory_by_id_.constFind(id_key);
            if (it != inventory_by_id_.cend()) return &profile_.inventory[*it];
        }
        if (!norm_name.isEmpty()) {
            const auto it = inventory_by_name_.constFind(norm_name);
            if (it != inventory_by_name_.cend()) return &profile_.inventory[*it];
        }
        return nullptr;
    }

    // Identity has no precedence here; the later of the two hits wins. With position 2 found by
    // identity and 5 by name, the result is 5, which a backward scan testing both keys would meet
    // first.
    const SalesCategoryPreference* preference(const QString& id_key, const QString& norm_name) const {
        int best = -1;
        if (!id_key.isEmpty()) best = std::max(best, pref_by_id_.value(id_key, -1));
        if (!norm_name.isEmpty()) best = std::max(best, pref_by_name_.value(norm_name, -1));
        return best < 0 ? nullptr : &profile_.sales_category_preferences[best];
    }

private:
    const AppProfile& profile_;
    QHash<QString, int> inventory_by_id_;    // first item
    QHash<QString, int> inventory_by_name_;  // first item
    QHash<QString, int> pref_by_id_;         // newest preference
    QHash<QString, int> pref_by_name_;       // newest preference
};

// For each alias list, the columns to look at in alias order: the column a cleaned row
// would take for that normalised heading.
std::vector<int> alias_columns(const QStringList& headings, const QStringList& aliases) {
    // Repeated headings: the first position, the last column's cell.
    QHash<QString, int> by_raw;
    // QHash has no defined order, so the headings are also listed in order of first appearance;
    // this keeps the outcome fixed when different headings normalise to the same key.
    QStringList raw_order;
    for (int i = 0; i < headings.size(); ++i) {
        if (!by_raw.contains(headings[i])) raw_order << headings[i];
        // Overwriting keeps the last position: for the headings Price, Qty, Price the entry for
        // Price is column 2.
        by_raw.insert(headings[i], i);
    }
    QHash<QString, int> by_normalized;
    // When two different headings normalise alike, the one that first appeared later takes the
    // key.
    for (const auto& h : raw_order) by_normalized.insert(normalize_name(h), by_raw.value(h));
    std::vector<int> out;
    for (const auto& a : aliases) {
        const auto it = by_normalized.constFind(normalize_name(a));
        // Aliases without a column are left out. If two aliases normalise alike, the column is
        // listed twice, which costs a second look but changes no result.
        if (it != by_normalized.cend()) out.push_back(*it);
    }
    return out;
}

// Returns the first non-blank cell, trimmed, or an empty string. A row shorter than the headings
// is accepted: columns beyond its end count as blank.
QString first_value(const QStringList& cells, const std::vector<int>& columns) {
    for (int c : columns) {
        if (c < cells.size()) {
            const QStringView v = QStringView(cells[c]).trimmed();
            // When trimming removes nothing, the cell itself is returned and shares its data
            // rather than being copied.
            if (!v.isEmpty()) return v.size() == cells[c].size() ? cells[c] : v.toString();
        }
    }
    return {};
}

}  // namespace

namespace detail {

// Resolves repeated headings by the same rules as alias_columns, so the two must be changed
// together. The result has one entry per normalised heading, with trimmed cells and empty text
// where the row is too short.
std::vector<std::pair<QString, QString>> clean_row(const QStringList& headings, const QStringList& cells) {
    std::vector<std::pair<QString, QString>> row;
    QHash<QString, std::size_t> at;
    QHash<QString, int> by_raw;
    QStringList raw_order;
    for (int i = 0; i < headings.size(); ++i) {
        if (!by_raw.contains(headings[i])) raw_order << headings[i];
        by_raw.insert(headings[i], i);
    }
    for (const auto& h : raw_order) {
        const int col = by_raw.value(h);
        const QString key = normalize_name(h);
        const QString cell = col < cells.size() ? cells[col].trimmed() : QString();
        const auto it = at.constFind(key);
        if (it != at.cend()) {
            // The later heading replaces the value even when its own cell is blank, while the
            // entry keeps its first place.
            row[*it].second = cell;
        } else {
            at.insert(key, row.size());
            row.emplace_back(key, cell);
        }
    }
    return row;
}

// The counterpart of first_value for a cleaned row: a blank cell does not end the search but
// passes it on to the next alias.
QString value(const std::vector<std::pair<QString, QString>>& row, const QStringList& aliases) {
    for (const auto& a : aliases) {
        const QString key = normalize_name(a);
        for (const auto& [k, v] : row) {
            if (k == key) {
                const QString t = v.trimmed();
                if (!t.isEmpty()) return t;
                // Keys are unique in a cleaned row, so after a blank cell only the next alias can
                // help.
                break;
            }
        }
    }
    return {};
}

// Tries the whole inventory by identity before any name is compared. The result points into
// profile.inventory and becomes invalid if that vector reallocates; null means no match.
const InventoryItem* inventory_match(const AppProfile& profile, const QString& identity, const QString& product_name) {
    const QString id = identity_key(identity);
    if (!id.isEmpty()) {
        for (const auto& item : profile.inventory)
            if (identity_key(item.identity_key) == id) return &item;
    }
    const QString name = normalize_name(product_name);
    if (!name.isEmpty()) {
        // The names lie all over memory: ask for those a few items ahead while comparing.
        constexpr std::size_t AHEAD = 32;
        const auto& items = profile.inventory;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The bound keeps the look-ahead inside the vector for the last 32 items. Prefetching
            // is only a hint and has no effect on which item is found.
            if (i + AHEAD < items.size()) {
                __builtin_prefetch(items[i + AHEAD].product_name.constData());
                __builtin_prefetch(items[i + AHEAD].original_product_name.constData());
            }
            if (normalizes_to(items[i].product_name, name) || normalizes_to(items[i].original_product_name, name))
                return &items[i];
        }
    }
    return nullptr;
}

const SalesCategoryPreference* preference(const AppProfile& profile, const QString& identity,
                                          const QString& product_name) {
    const QString id = identity_key(identity);
    const QString name = normalize_name(product_name);
    const auto& prefs = profile.sales_category_preferences;
    // New preferences are appended, so walking backwards lets the latest one win when several
    // match.
    for (auto it = prefs.rbegin(); it != prefs.rend(); ++it)
        if (preference_matches(*it, id, name)) return &*it;
    return nullptr;
}

// Gives the SHA-256 of the values as 64 lower-case hex digits. The results are stored in the
// sales, so a change to the separator, the encoding or the order of the values makes old hashes
// stop matching, and a repeated import would add its rows again.
QString event_hash(const QStringList& values) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < values.size(); ++i) {
        // The separator keeps field borders in the hash: without it {"ab", "c"} and {"a", "bc"}
        // would give the same digest.
        if (i) hash.addData(QByteArrayView("\x1f", 1));
        hash.addData(values[i].toUtf8());
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace detail

CategoryChoice choose_category(const AppProfile& profile, const QString& identity, const QString& product_name,
                               const QString& supplied) {
    const SalesCategoryPreference* pref = detail::preference(profile, identity, product_name);
    // A preference settles the category by itself, so the inventory scan is skipped when there is
    // one.
    const InventoryItem* match = pref ? nullptr : detail::inventory_match(profile, identity, product_name);
    return decide_category(pref, supplied, match, normalize_name(product_name));
}

void remember_category(AppProfile& profile, const SaleEvent& event, const QString& category) {
    QString chosen = category.trimmed();
    // A blank choice is still a choice: it is saved as a preference and from then on outranks the
    // file's category, the inventory and the keywords.
    if (chosen.isEmpty()) chosen = QString::fromLatin1(UNCATEGORIZED);
    // `event` may be an element of profile.sales: take what is needed before changing it.
    const QString id = identity_key(event.product_identity);
    const QString name = normalize_name(event.product_name);
    const QString stored_identity = event.product_identity;

    // The cast is valid because the profile was passed as non-const; the look-up only adds const
    // to the pointer it returns.
    if (auto* found = const_cast<SalesCategoryPreference*>(detail::preference(profile, stored_identity,
                                                                              event.product_name))) {
        // The preference keeps its position, identity and name. It was the latest match for this
        // event already, so the new category takes effect for it without moving the entry.
        found->category = chosen;
        found->updated_at = now_iso();
    } else {
        SalesCategoryPreference p;
        p.product_identity = stored_identity;
        p.normalized_product_name = name;
        p.category = chosen;
        profile.sales_category_preferences.push_back(std::move(p));
    }
    // Past sales are matched by either key, as preferences are, and a blank key matches nothing.
    // Sales that got their category from the file or the inventory are overwritten too.
    for (auto& sale : profile.sales) {
        if ((!id.isEmpty() && identity_key(sale.product_identity) == id) ||
            (!name.isEmpty() && normalize_name(sale.product_name) == name)) {
            sale.category = chosen;
            sale.category_source = QStringLiteral("user");
        }
    }
}

// Gives a count from 1 to MAX_QUANTITY. Blank, unreadable and oversized text all become 1, and so
// do "0" and "-3"; an oversized count is not cut down to the limit.
qint64 parse_quantity(QStringView value) {
    const QStringView text = value.trimmed();
    const auto number = Decimal::parse_number(text.isEmpty() ? QStringView(u"1") : text);
    if (!number) return 1;
    const auto whole = number->truncated();
    if (!whole || *whole > MAX_QUANTITY) return 1;
    return std::max<qint64>(1, *whole);
}

// Appends the new sales to the profile and returns the counts of imported, duplicate and skipped
// rows. Rows with missing data are counted and passed over, whereas a missing heading row or a
// read error throws.
ImportSalesResult import_pos_sales_csv(const QString& path, AppProfile& profile, const QString& source_name) {
    // Seeding the set with the stored hashes is what lets a file be imported again without adding
    // its sales twice.
    QSet<QString> known;
    known.reserve(qsizetype(profile.sales.size()));
    for (const auto& s : profile.sales)
        if (!s.source_record_hash.isEmpty()) known.insert(s.source_record_hash);

    CsvReader reader = CsvReader::open(path);
    CsvRecord record;
    if (!reader.next(record) || record.fields.isEmpty())
        throw Error(QStringLiteral("ValueError"), QStringLiteral("The selected sales file has no column headings."));
    const QStringList headings = record.fields;
    // A column the file lacks gives an empty list, which reads as blank in each row. A file
    // without a name or date column thus raises no error here; its rows are skipped one by one.
    const auto date_cols = alias_columns(headings, DATE_FIELDS);
    const auto name_cols = alias_columns(headings, NAME_FIELDS);
    const auto identity_cols = alias_columns(headings, IDENTITY_FIELDS);
    const auto category_cols = alias_columns(headings, CATEGORY_FIELDS);
    const auto quantity_cols = alias_columns(headings, QUANTITY_FIELDS);
    const auto unit_cols = alias_columns(headings, UNIT_PRICE_FIELDS);
    const auto total_cols = alias_columns(headings, TOTAL_FIELDS);
    const auto external_cols = alias_columns(headings, EXTERNAL_ID_FIELDS);
    const auto listed_cols = alias_columns(headings, LISTED_FIELDS);

    // Built once before the loop, which is sound because the loop changes nothing in the profile
    // but its sales.
    const Matcher matcher(profile);
    SaleIds ids;
    const QString imported_at = now_iso();
    int imported = 0;
    int duplicates = 0;
    int skipped = 0;
    QStringList warnings;
    // The headings are row 1, so the first sale is reported as row 2. Blank records are passed
    // over before the increment, so with blank lines the number lags behind the line in the file.
    qint64 line_number = 1;

    known.reserve(known.size() + 4096);
    // Rows appended before a failure part-way through stay in the profile; the message says
    // how many, so the owner knows what a second import will find as duplicates.
    auto next_record = [&] {
        try {
            return reader.next(record);
        } catch (const Error& e) {
            throw Error(e.kind(), e.message() + QStringLiteral(" %1 sale row(s) read before the error were kept.")
                                                    .arg(imported));
        }
    };
    while (next_record()) {
        if (record.fields.isEmpty()) continue;  // blank lines are not records
        ++line_number;
        // Every alias column lies within the headings, so cells beyond them are never read.
        const QStringList& cells = record.fields;

        const QString name = first_value(cells, name_cols);
        const QString identity = first_value(cells, identity_cols);
        const auto sold = parse_datetime(first_value(cells, date_cols));
        if (name.isEmpty() || !sold) {
            ++skipped;
            // The cap limits only the messages; skipped goes on counting.
            if (warnings.size() < MAX_IMPORT_WARNINGS)
                warnings << QStringLiteral("Row %1 was skipped because product name or sale date was missing/invalid.")
                                .arg(line_number);
            continue;
        }

        const qint64 quantity = parse_quantity(first_value(cells, quantity_cols));
        const Decimal unit_price = parse_decimal(first_value(cells, unit_cols));
        Decimal gross = parse_decimal(first_value(cells, total_cols));
        // A total that is blank or zero is derived from the price: 4.50 with a quantity of 3 gives
        // 13.50. This must come before the fingerprint, which includes the gross.
        if (gross.is_zero() && !unit_price.is_zero()) gross = unit_price * quantity;
        const QString external_id = first_value(cells, external_cols);
        const QString normalized = normalize_name(name);
        const QString sold_text = sold->iso_text();

        // Category, unit price and listing date are not part of the fingerprint, so a row
        // differing only in those is a duplicate. The source name is, so the same file imported
        // under another name is added again.
        const QString fingerprint = detail::event_hash({source_name, external_id, identity, normalized, sold_text,
                                                        QString::number(quantity), gross.to_sci_string()});
        if (known.contains(fingerprint)) {
            ++duplicates;
            continue;
        }

        const QString id_key = identity_key(identity);
        const InventoryItem* match = matcher.inventory_match(id_key, normalized);
        auto listed = parse_datetime(first_value(cells, listed_cols));
        // The inventory date is used only when the file gives no readable listing date.
        if (!listed && match) listed = parse_datetime(match->imported_at);
        const CategoryChoice choice =
            decide_category(matcher.preference(id_key, normalized), first_value(cells, category_cols), match, normalized);

        // The lambda confines the guard to this one construction. The id and import time must
        // therefore be assigned below before the event is stored.
        SaleEvent event = [] {
            const detail::DeferGeneratedDefaults no_defaults;  // set below, without a clock read each
            return SaleEvent();
        }();
        event.id = ids.next();
        event.external_id = external_id;
        event.product_identity = identity;
        event.product_name = name;
        event.category = choice.category;
        event.category_source = choice.source;
        event.quantity = quantity;
        // A missing or zero price is stored as empty text rather than as a formatted zero, while
        // the gross is written in either case.
        event.unit_price = unit_price.is_zero() ? QString() : unit_price.to_fixed2();
        event.gross_sales = gross.to_fixed2();
        event.sold_at = sold_text;
        event.first_listed_at = listed ? listed->iso_text() : QString();
        event.source_name = source_name;
        event.source_record_hash = fingerprint;
        event.imported_at = imported_at;
        profile.sales.push_back(std::move(event));

        // Registers the row at once, so a repeat further down the same file is caught as well.
        known.insert(fingerprint);
        ++imported;
    }
    return ImportSalesResult{imported, duplicates, skipped, warnings};
}

// Stores the sale without any duplicate check and returns a copy of the stored record. An
// identity, name or category the user typed goes through the same category rules as an import.
SaleEvent add_manual_sale(AppProfile& profile, const ManualSale& sale) {
    const CategoryChoice choice = choose_category(profile, sale.identity, sale.product_name, sale.category);
    SaleEvent event;
    event.product_identity = sale.identity.trimmed();
    event.product_name = sale.product_name.trimmed();
    event.category = choice.category;
    event.category_source = choice.source;
    event.quantity = std::max<qint64>(1, sale.quantity);
    event.gross_sales = sale.gross_sales.to_fixed2();
    event.sold_at = sale.sold_at.iso_text();
    event.first_listed_at = sale.first_listed_at ? sale.first_listed_at->iso_text() : QString();
    event.source_name = QStringLiteral("Manual");
    event.unit_price.clear();
    event.external_id.clear();
    // The id is the one the event got when it was constructed, as nothing here assigns it. Hashing
    // it in keeps sales with different ids apart even if name and time agree; the name and time
    // must be set before this line.
    event.source_record_hash = detail::event_hash({event.id, event.product_name, event.sold_at});
    profile.sales.push_back(event);
    return event;
}

}  // namespace kestrova
