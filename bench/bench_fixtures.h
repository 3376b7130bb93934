/*
 * Generates shop profiles in memory and supplier or point-of-sale CSV text from seeded random
 * numbers. Profiles come back by value, write_inventory_csv streams its rows to disk and
 * pos_sales_csv returns its whole text. make_inventory_row and sale_title draw from the caller's
 * engine, so the order of draws is part of the data: adding, removing or moving one changes what
 * follows it. Shared keys tie the pieces together: sales in make_large_profile point at its items,
 * and SKUs in pos_sales_csv at those of pos_inventory_profile. connector_profile starts from
 * make_large_profile and puts its own sources in place.
 */
#pragma once

// Deterministic fixtures shared by the benchmarks.

#include "core/profile/models.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <random>
#include <string>

namespace kestrova::bench {

// A shop with `items` inventory items, `sales` sale events and `outcomes` outcome records,
// with realistic text lengths (~70 MB for 100k / 100k / 2000).
inline AppProfile make_large_profile(int items, int sales, int outcomes, unsigned seed = 42) {
    // One engine feeds titles, items, sales and outcomes in turn, so changing `items` also changes
    // the sales that follow for the same seed.
    std::mt19937 rng(seed);
    // Both bounds are inclusive and lo must not exceed hi, hence the "size - 1" and std::max
    // guards at the calls below.
    auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* const words[] = {"Organic", "Coffee", "Beans", "Ceramic", "Mug", "Blue", "Large", "Cotton",
                                        "T-Shirt", "Wireless", "Charger", "USB-C", "Leather", "Wallet", "Candle",
                                        "Lavender", "Notebook", "A5", "Dotted", "Steel", "Water", "Bottle", "Caf\u00e9"};
    // Joins three to five words picked with repetition, so titles are not unique; items are told
    // apart by identity_key.
    auto title = [&] {
        QString t;
        const int n = num(3, 5);
        for (int i = 0; i < n; ++i) {
            if (i) t += QLatin1Char(' ');
            t += QString::fromUtf8(words[num(0, int(std::size(words)) - 1)]);
        }
        return t;
    };
    AppProfile p;
    p.business.business_name = QStringLiteral("Benchmark Goods");
    // Stays in scope after being copied into p.sources, because the items and outcomes below take
    // their source reference from s.id.
    SourceProfile s;
    s.name = QStringLiteral("Supplier CSV");
    s.field_mapping.set(QStringLiteral("platform"), QStringLiteral("csv"));
    p.sources.push_back(s);
    p.inventory.reserve(std::size_t(items));
    for (int i = 0; i < items; ++i) {
        InventoryItem it;
        it.product_name = title();
        it.original_product_name = it.product_name + QStringLiteral(" X-") + QString::number(num(100, 999));
        it.product_description = it.product_name;
        // Consecutive 12-digit numbers: unique per item, and the range that the sales below draw
        // from.
        it.identity_key = QString::number(400000000000LL + i);
        it.identity_kind = QStringLiteral("barcode");
        // Cents are padded to two digits: 12 and 5 give "12.05", where plain numbers would give
        // "12.5".
        it.price = QStringLiteral("%1.%2").arg(num(1, 300)).arg(num(0, 99), 2, 10, QLatin1Char('0'));
        it.quantity = QString::number(num(0, 500));
        if (i % 4 == 0) it.image_path = QStringLiteral("images/%1.jpg").arg(i);
        it.category = QStringLiteral("Category %1").arg(num(1, 40));
        it.source_profile_id = s.id;
        // A thousand items share a batch, so item 2500 belongs to batch_2.
        it.source_batch_id = QStringLiteral("batch_%1").arg(i / 1000);
        p.inventory.push_back(std::move(it));
    }
    p.sales.reserve(std::size_t(sales));
    for (int i = 0; i < sales; ++i) {
        SaleEvent e;
        e.external_id = QStringLiteral("R-%1").arg(i);
        // Picks the key of an item made above, so a sale matches the inventory. With no items
        // std::max keeps the range valid at 0..0, and the key then matches nothing.
        e.product_identity = QString::number(400000000000LL + num(0, std::max(0, items - 1)));
        e.product_name = title();
        // Single digits fill a fixed pattern, which keeps each date valid without a calendar: 3,
        // 4, 5, 6 give 2026-03-14T15:26:00+00:00. Months run 01 to 09 and days 10 to 19.
        e.sold_at = QStringLiteral("2026-0%1-1%2T1%3:2%4:00+00:00").arg(num(1, 9)).arg(num(0, 9)).arg(num(0, 9)).arg(num(0, 9));
        e.category = QStringLiteral("Category %1").arg(num(1, 40));
        e.category_source = QStringLiteral("pos");
        e.quantity = num(1, 5);
        e.unit_price = QStringLiteral("%1.%2").arg(num(1, 300)).arg(num(0, 99), 2, 10, QLatin1Char('0'));
        e.gross_sales = e.unit_price;
        e.source_name = QStringLiteral("pos_sales.csv");
        // The product of two 32-bit draws fits in 64 bits. Padded to 16 hex digits and repeated
        // four times it makes 64 characters, the length of a SHA-256 digest in hex, without the
        // cost of hashing.
        e.source_record_hash = QStringLiteral("%1").arg(quint64(rng()) * quint64(rng()), 16, 16, QLatin1Char('0')).repeated(4);
        p.sales.push_back(std::move(e));
    }
    for (int i = 0; i < outcomes; ++i) {
        OutcomeRecord o;
        o.operation = QStringLiteral("get_inventory");
        o.context_key = s.id;
        // Records 0, 7, 14 and so on fail, which makes 286 failures in 2000.
        o.status = i % 7 == 0 ? QStringLiteral("failure") : QStringLiteral("success");
        o.evidence = QStringLiteral("Saved %1 item(s); skipped %2.").arg(num(0, 500)).arg(num(0, 20));
        o.procedure = QStringLiteral("Import csv_file");
        p.outcomes.push_back(std::move(o));
    }
    return p;
}

// ---- Inventory files as suppliers send them ------------------------------------------------

inline const char* const BRANDS[] = {"OtterBox", "Spigen", "Anker", "Gorilla Grip", "Bedsure", "Samsung", "Acme", "Caf\u00e9 Co"};
// make_inventory_row picks with fixed counts, 8 brands, 8 middles and 6 colours, so a change in
// the length of these lists must be made there too. Entries may hold commas but no double quotes,
// since the CSV writer puts quotes around the title and escapes nothing inside it.
inline const char* const MIDDLES[] = {"Defender Series Case for iPhone 15 Pro Max",
                                      "Tempered Glass Screen Protector for Samsung Galaxy S24 Ultra",
                                      "Portable Charger 10000mAh Power Bank with USB-C",
                                      "Bath Mat, 30x20 Inches, Machine Washable",
                                      "Queen Sheet Set, 4 Piece Microfiber Bed Sheets with 8-16 Inch Deep Pockets",
                                      "55 Inch Class Crystal 4K UHD Smart TV with HDR",
                                      "Desk Lamp",
                                      "Ceramic Mug 12 oz"};
inline const char* const COLORS[] = {"Black", "White", "Royal Blue", "Gray", "Walnut", "Clear"};

// Fields are unescaped text, left for the CSV or workbook writer to quote. An empty sku or image
// stands for a blank cell.
struct InventoryRow {
    std::string title, sku, price, quantity, image, category;
};

// Deterministic rows; one in 50 lacks an identity and, unless `all_new`, one in 100 repeats
// an earlier one.
inline InventoryRow make_inventory_row(std::mt19937& rng, int i, bool all_new = false) {
    // Returns 0 to n - 1, so n must be at least 1 and can be a list's length.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    InventoryRow r;
    r.title = std::string(BRANDS[pick(8)]) + " " + MIDDLES[pick(8)] + ", " + COLORS[pick(6)] + ", " +
              std::to_string(1 + pick(4)) + " Pack";
    // Rows 7, 57, 107 and so on get no SKU. Rows 3, 103, 203 repeat the SKU of row i / 2: row 103
    // gets SKU-51. The row pointed at is always earlier, has a SKU and is not itself a repeat,
    // because i / 2 leaves 1 when divided by 50. Nothing is drawn from rng here, so `all_new`
    // changes these SKUs and no other column.
    if (i % 50 != 7) r.sku = "SKU-" + std::to_string(!all_new && i % 100 == 3 ? i / 2 : i);
    // Cents start at 10, so they have two digits without padding.
    r.price = std::to_string(1 + pick(300)) + "." + std::to_string(10 + pick(90));
    r.quantity = std::to_string(pick(500));
    if (i % 4 == 0) r.image = "https://cdn.example.com/img/" + std::to_string(i) + ".jpg";
    r.category = "Category " + std::to_string(1 + pick(40));
    return r;
}

// Writes an inventory CSV of `rows` data rows (titles quoted: they hold commas) and returns
// its size in bytes, or -1 when the file cannot be written.
inline qint64 write_inventory_csv(const QString& path, int rows, unsigned seed = 7, bool all_new = false) {
    std::mt19937 rng(seed);
    // Binary mode keeps the "\r\n" line ends as written on any platform, so the byte count
    // returned matches the file.
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f) return -1;
    // Starts with the UTF-8 byte order mark. The hex escape ends at the "P" only because P is not
    // a hex digit; a header beginning with A to F would be swallowed into the escape.
    std::string out = "\xEF\xBB\xBFProduct Name,SKU,Price,Quantity,Image URL,Category\r\n";
    qint64 total = 0;
    bool ok = true;
    // After one short write `ok` stays false and later calls write nothing. `total` still grows
    // then, but the function returns -1 instead of it.
    auto flush = [&] {
        ok = ok && std::fwrite(out.data(), 1, out.size(), f) == out.size();
        total += qint64(out.size());
        out.clear();
    };
    for (int i = 0; i < rows; ++i) {
        const InventoryRow r = make_inventory_row(rng, i, all_new);
        // Only the title is quoted, as the other columns hold no commas. A missing SKU or image
        // leaves two commas side by side, so the columns stay in place.
        out += '"' + r.title + "\"," + r.sku + ',' + r.price + ',' + r.quantity + ',' + r.image + ',' + r.category +
               "\r\n";
        // Writes in pieces of about 1 MiB, so a million rows need neither a write per row nor the
        // whole file in memory.
        if (out.size() > (1 << 20)) flush();
    }
    // Writes what is left below the limit; with zero rows that is the header alone.
    flush();
    // fclose comes first in the condition so that the file is closed even after a failed write.
    // Its result counts because buffered bytes may reach the disk, and fail, only here.
    ok = std::fclose(f) == 0 && ok;
    return ok ? total : -1;
}

// ---- Sales ------------------------------------------------------------------------------

inline const char* const SALE_WORDS[] = {"Organic", "Coffee", "Beans",   "Ceramic", "Mug",      "Blue",
                                         "Large",   "Cotton", "Shirt",   "Desk",    "Lamp",     "Dog",
                                         "Leash",   "Candle", "Steel",   "Bottle",  "Garden",   "Planter",
                                         "Puzzle",  "Toy",    "Notebook", "Wallet", "Rug",      "Pillow"};

// Joins two to four words, advancing the caller's engine. The words must stay ASCII, because
// QLatin1String reads one byte as one character. Titles can repeat; sales_profile adds a number to
// make its names distinct.
inline QString sale_title(std::mt19937& rng) {
    auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QString t;
    const int n = num(2, 4);
    for (int i = 0; i < n; ++i) {
        if (i) t += QLatin1Char(' ');
        t += QLatin1String(SALE_WORDS[num(0, int(std::size(SALE_WORDS)) - 1)]);
    }
    return t;
}

// A line-item export as a POS writes it: money with "$" and thousands separators, separate
// date and time columns, a quoted notes column.
inline QByteArray pos_sales_csv(qint64 rows, unsigned seed = 7) {
    std::mt19937 rng(seed);
    auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A fixed locale gives comma separators whatever the machine is set to.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    QByteArray text = "Date,Time,Category,Item,Qty,SKU,Gross Sales,Net Sales,Transaction ID,Notes\r\n";
    for (qint64 i = 0; i < rows; ++i) {
        // Amounts are drawn in whole cents, from $1.00 to $2,500.00, and split below: 123456
        // becomes "$1,234.56". The quotes are needed because of the thousands comma.
        const int cents = num(100, 250000);
        const QString money =
            QStringLiteral("\"$%1.%2\"").arg(us.toString(cents / 100)).arg(cents % 100, 2, 10, QLatin1Char('0'));
        // Each arg() call fills the lowest-numbered marker left, so the calls must keep the order
        // of the numbers and no inserted text may contain a "%" marker. %9 appears twice, which
        // gives gross and net the same amount from one call. Days stop at 28 to be valid in
        // February. One row in three has no category and one in ten a note with a comma.
        text += QStringLiteral("2024-0%1-%2,1%3:%4:00,%5,%6,%7,SKU-%8,%9,%9,TXN-%10,%11\r\n")
                    .arg(num(1, 9))
                    .arg(num(10, 28))
                    .arg(num(0, 9))
                    .arg(num(10, 59))
                    .arg(i % 3 == 0 ? QString() : QStringLiteral("Dept %1").arg(num(1, 20)))
                    .arg(sale_title(rng))
                    .arg(num(1, 4))
                    .arg(num(1, 5000))
                    .arg(money)
                    .arg(i)
                    .arg(i % 10 == 0 ? QStringLiteral("\"gift, wrapped\"") : QString())
                    .toUtf8();
    }
    return text;
}

// A shop whose inventory the POS file's SKUs point into.
inline AppProfile pos_inventory_profile(int items = 100000, unsigned seed = 3) {
    std::mt19937 rng(seed);
    AppProfile p;
    p.inventory.reserve(std::size_t(items));
    for (int i = 0; i < items; ++i) {
        InventoryItem it;
        it.product_name = sale_title(rng);
        // Numbered from 0 without gaps. pos_sales_csv draws SKU-1 to SKU-5000, so at least 5001
        // items are needed for each of its rows to find one.
        it.identity_key = QStringLiteral("SKU-%1").arg(i);
        // Even items have no category. Odd ones get an odd number from 1 to 39: item 41 gets
        // "Category 1".
        it.category = i % 2 ? QStringLiteral("Category %1").arg(i % 40) : QString();
        p.inventory.push_back(std::move(it));
    }
    return p;
}

// `count` sales, `in_week` percent of them inside the week of 2024-03-04 .. 2024-03-10.
inline AppProfile sales_profile(int count, int in_week, unsigned seed = 11) {
    std::mt19937 rng(seed);
    auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QStringList names;
    // The number at the end makes 5000 distinct names even when the words repeat. Sales pick from
    // this pool, so products recur however many sales are asked for.
    for (int i = 0; i < 5000; ++i) names << sale_title(rng) + QStringLiteral(" %1").arg(i);
    AppProfile p;
    p.sales.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        SaleEvent e;
        e.product_name = names[num(0, int(names.size()) - 1)];
        e.category = QStringLiteral("Category %1").arg(num(1, 40));
        e.quantity = num(1, 4);
        e.gross_sales = QStringLiteral("%1.%2").arg(num(1, 2000)).arg(num(0, 99), 2, 10, QLatin1Char('0'));
        // Drawn per sale, so `in_week` is a rate and not an exact count: 0 gives none, 100 gives
        // all, and 10 gives about a tenth.
        const bool inside = num(1, 100) <= in_week;
        // Inside sales fall on 4 to 9 March, between 10:30 and 19:30 UTC; the pattern has room for
        // one digit of the day, so the 10th gets none. The others fall in October to December 2023
        // and carry a -05:00 offset, so both forms of timestamp occur.
        e.sold_at = inside ? QStringLiteral("2024-03-0%1T1%2:30:00+00:00").arg(num(4, 9)).arg(num(0, 9))
                           : QStringLiteral("2023-1%1-1%2T10:00:00-05:00").arg(num(0, 2)).arg(num(0, 9));
        // Odd sales carry a listing date in February 2024, ahead of the measured week; even ones
        // have none.
        if (i % 2) e.first_listed_at = QStringLiteral("2024-02-%1T09:00:00+00:00").arg(num(10, 28));
        p.sales.push_back(std::move(e));
    }
    return p;
}

// ---- Connectors -------------------------------------------------------------------------

// `pairs` sources and `pairs` destinations across the connection types and platforms (five
// of each kind, repeated with a number when more are asked for), details filled as the
// wizard writes them, on a shop of `items` items.
inline AppProfile connector_profile(int items, int pairs = 5) {
    AppProfile p = make_large_profile(items, 0, 200);
    // Drops the source make_large_profile adds, so that exactly `pairs` sources remain.
    p.sources.clear();
    // Five entries here and in `destinations`, matching the "% 5" and "/ 5" in the loops below.
    const struct {
        const char* name;
        const char* access;
        const char* platform;
    } sources[] = {{"Supplier CSV", "file_import", "csv_file_exchange"},
                   {"Supplier Portal", "dashboard", "dashboard_automation"},
                   {"Warehouse API", "api", "custom_rest_api"},
                   {"Airtable Stock", "cms", "airtable_cms"},
                   {"Receipts", "email", "unknown"}};
    const struct {
        const char* name;
        const char* type;
        const char* connection;
        const char* platform;
    } destinations[] = {{"Shopify POS", "pos", "api", "shopify"},
                        {"Register", "pos", "dashboard", "dashboard_automation"},
                        {"Wix Site", "website", "cms", "wix_cms"},
                        {"Woo Store", "website", "api", "woocommerce"},
                        {"Sheet Export", "website", "file_import", "google_sheets"}};
    for (int i = 0; i < pairs; ++i) {
        const auto& s = sources[i % 5];
        // Keeps names distinct once the five kinds repeat: i = 7 is the third kind again, with 7 /
        // 5 + 1 = 2 as its number, so "Warehouse API 2".
        const QString suffix = i < 5 ? QString() : QStringLiteral(" %1").arg(i / 5 + 1);
        SourceProfile source;
        source.name = QString::fromLatin1(s.name) + suffix;
        source.access_method = QString::fromLatin1(s.access);
        // The same details go to each source whatever its access method; only the platform
        // differs.
        source.field_mapping = TextMap{{"platform", s.platform},  {"api_base_url", "https://api.example.com"},
                                       {"auth_type", "bearer"},    {"api_key", "sk-bench"},
                                       {"login_url", "https://portal.example.com"},
                                       {"identity_field", "sku"},  {"product_name", "title"},
                                       {"price_field", "price"},   {"quantity_field", "qty"}};
        p.sources.push_back(source);
    }
    for (int i = 0; i < pairs; ++i) {
        const auto& d = destinations[i % 5];
        const QString suffix = i < 5 ? QString() : QStringLiteral(" %1").arg(i / 5 + 1);
        DestinationProfile destination;
        destination.name = QString::fromLatin1(d.name) + suffix;
        destination.destination_type = QString::fromLatin1(d.type);
        destination.connection_type = QString::fromLatin1(d.connection);
        destination.enabled = true;
        destination.field_mapping = TextMap{{"platform", d.platform},  {"store_url", "https://shop.example.com"},
                                            {"admin_token", "tok"},    {"collection_or_table", "Products"},
                                            {"identity_field", "sku"}, {"sold_status_field", "sold"}};
        p.destinations.push_back(destination);
    }
    p.price_profile.enabled = true;
    p.cleanup_profile.enabled = true;
    return p;
}

// Names a destination that connector_profile adds first, so retrieval has a connector to match.
// Benchmarks read it with fromLatin1, so keep it ASCII.
inline const char* const KNOWLEDGE_QUERY = "How do I push inventory to my Shopify POS and keep price sync safe?";

}  // namespace kestrova::bench
