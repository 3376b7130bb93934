/*
 * Checks how CSV stock files become inventory items and how each item is routed to the new,
 * duplicate or review list. Small inputs pin down the rules for headings, field mapping, identity
 * matching, blank lines and errors. Large generated files then go through several routes that must
 * agree: the plain import, the import that hands items to a sink, the row-by-row entry point and
 * the variant with a chosen number of builder threads. Ids and timestamps differ between runs, so
 * those comparisons leave them out and the tests check them separately.
 */
#include "core/intake/csv_importer.h"

#include "core/intake/import_review.h"
#include "core/io/clock.h"
#include "core/io/csv.h"
#include "core/io/error.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>

using namespace kestrova;
using kestrova::test::TempDir;
using ::testing::HasSubstr;

namespace {

// Expected as the description when the title was imported unchanged, or when the row has no title.
const QString NO_INFO = QStringLiteral("No Product Information Provided");
const QString MISSING = QStringLiteral("Missing barcode, SKU, or inventory number.");

// A source with a fixed id and, by default, no column mapping, so headings are matched through the
// built-in aliases alone.
SourceProfile csv_source(TextMap mapping = {}) {
    SourceProfile s;
    s.id = QStringLiteral("source_abc");
    s.field_mapping = std::move(mapping);
    return s;
}

// Stands for an item already in the inventory. Only the identity key is set, as that is all the
// duplicate tests rely on.
InventoryItem stored(const QString& identity) {
    InventoryItem i;
    i.identity_key = identity;
    return i;
}

QStringList identities(const std::vector<InventoryItem>& items) {
    QStringList out;
    for (const auto& i : items) out.append(i.identity_key);
    return out;
}

QStringList names(const std::vector<InventoryItem>& items) {
    QStringList out;
    for (const auto& i : items) out.append(i.original_product_name);
    return out;
}

class CsvImport : public ::testing::Test {
protected:
    // Writes the bytes to a real file and imports it from there. The file name matters because the
    // batch id is derived from it, and a second call with the same name replaces the earlier file.
    InventoryImport run(const QByteArray& csv, const SourceProfile& source = csv_source(),
                        const std::vector<InventoryItem>& existing = {}, const QString& name = "stock.csv") {
        return import_csv(dir.write(name, csv), source, existing);
    }
    TempDir dir;
};

TEST_F(CsvImport, BuildsItemsFromAliasedHeadings) {
    // The clock has a fraction of 123 ms, which must appear in the stamp as six digits, .123000.
    const FixedClock clock(QDateTime(QDate(2025, 3, 4), QTime(17, 5, 9, 123), Qt::UTC));
    ScopedClock use(clock);
    SourceProfile source = csv_source();
    // The input starts with a byte order mark, uses CRLF and pads a heading and some cells with
    // spaces. If the mark were kept, the first heading would no longer match "Product Name" and
    // the title would be lost.
    const auto r = run("\xEF\xBB\xBFProduct Name, SKU ,Price\r\n  Acme Desk Lamp  , A-1 ,12.50\r\n", source, {},
                       "Vendor Items May.csv");
    ASSERT_EQ(r.new_items.size(), 1u);
    EXPECT_TRUE(r.duplicate_items.empty());
    EXPECT_TRUE(r.review_items.empty());
    const InventoryItem& item = r.new_items[0];
    EXPECT_EQ(item.original_product_name, "Acme Desk Lamp");
    EXPECT_EQ(item.product_name, "Acme Desk Lamp");
    EXPECT_EQ(item.product_description, NO_INFO);
    EXPECT_EQ(item.identity_key, "A-1");
    EXPECT_EQ(item.price, "12.50");
    // The kind is "barcode" even though the value came from the SKU column; it records that an
    // identity was found, not which column held it.
    EXPECT_EQ(item.identity_kind, "barcode");
    EXPECT_EQ(item.source_profile_id, "source_abc");
    EXPECT_EQ(item.source_batch_id, "Vendor Items May");
    EXPECT_EQ(item.imported_at, "2025-03-04T17:05:09.123000+00:00");
    EXPECT_EQ(item.updated_at, item.imported_at);
    EXPECT_TRUE(item.id.startsWith("item_"));
    EXPECT_FALSE(item.needs_review);
}

TEST_F(CsvImport, ReadsEveryFieldTrimmedAndUnparsed) {
    SourceProfile source = csv_source();
    source.simplify_product_titles = true;
    // The title is quoted because it contains commas. Price and quantity are deliberately not
    // plain numbers: "$19.99" and "three" have to arrive as text, with only the outer spaces
    // removed.
    const auto r = run("Product Name, SKU ,Price,Qty,Image URL,Department\n"
                       "\"OtterBox Defender Series Case for iPhone 15 Pro Max, Black, Drop Protection\", OB-1 , $19.99 ,"
                       " three ,img/g1.png, Cases \n",
                       source);
    ASSERT_EQ(r.new_items.size(), 1u);
    const InventoryItem& item = r.new_items[0];
    // Simplifying drops "Defender Series" and "Drop Protection" and moves the colour into
    // brackets. The full title is not lost: it stays in original_product_name and also becomes the
    // description.
    EXPECT_EQ(item.product_name, "OtterBox Case for iPhone 15 Pro Max (Black)");
    EXPECT_EQ(item.original_product_name,
              "OtterBox Defender Series Case for iPhone 15 Pro Max, Black, Drop Protection");
    EXPECT_EQ(item.product_description, item.original_product_name);
    EXPECT_EQ(item.identity_key, "OB-1");
    EXPECT_EQ(item.price, "$19.99");
    EXPECT_EQ(item.quantity, "three");
    EXPECT_EQ(item.image_path, "img/g1.png");
    EXPECT_EQ(item.category, "Cases");
}

TEST_F(CsvImport, MappingWinsWhenItsColumnExistsAndFallsBackOtherwise) {
    // The mapped name is compared without regard to case or outer spaces, so " Item CODE " finds
    // the column "item code". The platform pair names no column in these files and does not affect
    // the result.
    const SourceProfile mapped = csv_source({{"identity_key", " Item CODE "}, {"platform", "shopify"}});
    // The mapped column is present: its value is used even when blank.
    auto r = run("Name,Barcode,item code\nA,BAR-1,CODE-1\nB,BAR-2,  \n", mapped);
    EXPECT_EQ(identities(r.new_items), QStringList{"CODE-1"});
    // Row B has the barcode BAR-2, but the mapped column exists and is blank there, so the row
    // goes to review. Falling back to aliases is decided for the whole file, not row by row.
    EXPECT_EQ(names(r.review_items), QStringList{"B"});
    // The file lacks the mapped column: the aliases are used.
    r = run("Name,Barcode\nA,BAR-1\n", mapped);
    EXPECT_EQ(identities(r.new_items), QStringList{"BAR-1"});
}

TEST_F(CsvImport, EarlierAliasWinsUnlessEmpty) {
    // Name ranks above Title and Barcode above UPC, whatever order the columns have in the file.
    // The choice is made per row: the second row has no name and takes T2, and the third has no
    // barcode and takes U3.
    const auto r = run("Title,Name,UPC,Barcode\nT1,N1,U1,B1\nT2,,,B2\n,, U3 ,\n");
    EXPECT_EQ(names(r.new_items), (QStringList{"N1", "T2", ""}));
    EXPECT_EQ(identities(r.new_items), (QStringList{"B1", "B2", "U3"}));
}

TEST_F(CsvImport, ShortRowsBlankLinesAndLinesOfCommas) {
    // Truly blank lines are skipped, but a line of commas is a row with empty cells and goes to
    // review. A short row reads its absent cells as empty, and cells beyond the last heading are
    // dropped.
    const auto r = run("name,sku,price\r\nShort\r\n\r\n\r\n,,\r\nLong,L-1,2,extra,cells\r\n");
    ASSERT_EQ(r.review_items.size(), 2u);
    EXPECT_EQ(r.review_items[0].original_product_name, "Short");
    EXPECT_EQ(r.review_items[0].price, "");
    const InventoryItem& commas = r.review_items[1];
    // The working name falls back to "Item" so that it is never blank here, while the original
    // name stays empty to show what the file really held.
    EXPECT_EQ(commas.product_name, "Item");
    EXPECT_EQ(commas.original_product_name, "");
    EXPECT_EQ(commas.product_description, NO_INFO);
    EXPECT_TRUE(commas.needs_review);
    EXPECT_EQ(commas.review_reason, MISSING);
    EXPECT_EQ(commas.identity_kind, "unknown");
    ASSERT_EQ(r.new_items.size(), 1u);
    EXPECT_EQ(r.new_items[0].price, "2");
}

TEST_F(CsvImport, RoutesDuplicatesAgainstInventoryAndEarlierNewItems) {
    // "ABC-1 " must match the stored "abc-1" despite case and spacing. The two blank stored keys
    // must match nothing, or the rows without a SKU would become duplicates instead of going to
    // review.
    const std::vector<InventoryItem> existing = {stored("abc-1"), stored(""), stored("  ")};
    const auto r = run("sku,name\nABC-1 ,first\nX-9,second\n x-9,third\n,fourth\n,fifth\nx-9,sixth\n", csv_source(),
                       existing);
    EXPECT_EQ(names(r.new_items), QStringList{"second"});
    // X-9 is new on first sight and then blocks both later spellings in the same file. The reason
    // quotes the key as the row wrote it, trimmed but with its case kept.
    EXPECT_EQ(names(r.duplicate_items), (QStringList{"first", "third", "sixth"}));
    EXPECT_EQ(r.duplicate_items[0].review_reason, "Duplicate identity key: ABC-1");
    EXPECT_EQ(r.duplicate_items[1].review_reason, "Duplicate identity key: x-9");
    EXPECT_TRUE(r.duplicate_items[0].needs_review);
    EXPECT_EQ(names(r.review_items), (QStringList{"fourth", "fifth"}));
}

TEST_F(CsvImport, SecondImportOfTheSameFileFindsOnlyDuplicates) {
    const QByteArray csv = "sku,name\nA-1,one\nA-2,two\n,three\n";
    const SourceProfile source = csv_source();
    const auto first = run(csv, source);
    // No decisions are passed, so the approved list holds what is accepted by default. It serves
    // as the inventory for the second import, where the row without a SKU has no key to match and
    // returns to review.
    const ImportReviewResult approved = apply_review_decisions(first.new_items, first.duplicate_items,
                                                               first.review_items, {}, {});
    const auto second = run(csv, source, approved.approved);
    EXPECT_TRUE(second.new_items.empty());
    EXPECT_EQ(identities(second.duplicate_items), (QStringList{"A-1", "A-2"}));
    EXPECT_EQ(second.review_items.size(), 1u);
}

TEST_F(CsvImport, EmptyFileAndEmptyHeadingLine) {
    auto r = run("");
    EXPECT_TRUE(r.new_items.empty() && r.duplicate_items.empty() && r.review_items.empty());
    r = run("\xEF\xBB\xBF");
    EXPECT_TRUE(r.new_items.empty() && r.duplicate_items.empty() && r.review_items.empty());
    // No headings: every row reads as empty and goes to review.
    r = run("\nWidget,W-1\n\nGadget,G-1\n");
    EXPECT_TRUE(r.new_items.empty());
    ASSERT_EQ(r.review_items.size(), 2u);
    EXPECT_EQ(r.review_items[0].product_name, "Item");
}

TEST_F(CsvImport, IdsAreFreshPerItem) {
    QByteArray csv = "sku\n";
    // Each row has its own SKU, so all 200 land in new_items and the set size counts distinct ids.
    for (int i = 0; i < 200; ++i) csv += "S" + QByteArray::number(i) + "\n";
    const auto r = run(csv);
    QSet<QString> ids;
    for (const auto& item : r.new_items) ids.insert(item.id);
    EXPECT_EQ(ids.size(), 200);
}

TEST_F(CsvImport, FailuresCarryTheirKindAndReturnNothing) {
    try {
        // The byte 0xFF cannot occur in UTF-8. It sits on the third line counting the headings,
        // and that is the number the message must give.
        run("name,sku\nok,1\nbad \xFF name,2\n");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "UnicodeDecodeError");
        EXPECT_THAT(e.message().toStdString(), HasSubstr("line 3"));
    }
    try {
        import_csv(dir.file("missing.csv"), csv_source(), {});
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "FileError");
    }
}

// Only the text after the last dot is removed, so "stock.2024.XLSX" keeps "stock.2024". A leading
// dot does not start an extension, and the folder part is dropped.
TEST(BatchId, IsTheNameWithoutItsLastExtension) {
    EXPECT_EQ(batch_id_for_path("/x/Vendor Items May.csv"), "Vendor Items May");
    EXPECT_EQ(batch_id_for_path("/x/stock.2024.XLSX"), "stock.2024");
    EXPECT_EQ(batch_id_for_path("/x/stock"), "stock");
    EXPECT_EQ(batch_id_for_path("/x/.stock"), ".stock");
}

TEST(TabularRows, NormalisesHeadingsAndAgreesWithTheStreamingPath) {
    // " SKU" and "sku " reduce to the same heading, so the order of the pairs decides which value
    // survives.
    TextMap row{{"Product Name", "  Lamp "}, {" SKU", "first"}, {"sku ", " second "}, {"Extra", "x"}};
    const TextMap normalized = _normalized_lookup(row);
    EXPECT_EQ(normalized.value("product name"), "Lamp");
    EXPECT_EQ(normalized.value("sku"), "second");  // the later column wins
    EXPECT_EQ(_first_value(normalized, IDENTITY_COLUMNS), "second");
    EXPECT_EQ(_mapped_value(normalized, csv_source({{"identity_key", "EXTRA"}}), "identity_key"), "x");
    // A mapping to a column the row does not have falls back to the aliases, and with no match at
    // all the result is an empty string.
    EXPECT_EQ(_mapped_value(normalized, csv_source({{"identity_key", "absent"}}), "identity_key"), "second");
    EXPECT_EQ(_mapped_value(normalized, csv_source(), "category"), "");

    // Rows given directly have no file name, so the batch id is passed in. The second row has a
    // name but no identity and therefore goes to review.
    const auto r = import_tabular_rows({row, TextMap{{"name", "Other"}}}, "batch", csv_source(), {});
    EXPECT_EQ(identities(r.new_items), QStringList{"second"});
    EXPECT_EQ(r.new_items[0].source_batch_id, "batch");
    EXPECT_EQ(names(r.review_items), QStringList{"Other"});
}

}  // namespace

namespace {

// A file large enough to be read on a second thread while the items are built: blank lines,
// duplicates of earlier rows and of the inventory, rows without identity, quoted titles.
QByteArray large_csv(int rows) {
    QByteArray csv = "Product Name,SKU,Price,Quantity,Category\r\n";
    for (int i = 0; i < rows; ++i) {
        // A blank line before rows 5, 1002, 1999 and so on. It adds to the line count but yields
        // no item, so line numbers and row numbers drift apart.
        if (i % 997 == 5) csv += "\r\n";
        // Repeats an earlier SKU now and then: row 108 gets 108 / 3 = 36 and so duplicates row 36.
        const int sku = i % 101 == 7 ? i / 3 : i;
        // The row number is the third comma-separated part of the title. Tests read it back from
        // there to check file order, so changing this wording means changing how they extract it.
        // Rows 1, 54, 107 and so on have no SKU and go to review.
        csv += "\"Caf\xC3\xA9 Mug, Blue, " + QByteArray::number(i) + " Pack with a long descriptive title\"," +
               (i % 53 == 1 ? QByteArray() : "SKU-" + QByteArray::number(sku)) + ",9." + QByteArray::number(i % 90 + 10) +
               "," + QByteArray::number(i % 500) + ",Category " + QByteArray::number(i % 40) + "\r\n";
    }
    return csv;
}

}  // namespace

TEST_F(CsvImport, LargeFilesGiveTheSameItemsAsRowByRow) {
    const QByteArray csv = large_csv(60000);
    // Guards the purpose of the test: below 4 MiB, or 4,194,304 bytes, the data might no longer be
    // large enough for the threaded path.
    ASSERT_GT(csv.size(), 4 << 20);
    // These match rows 20 and 40000, one near the start and one far into the file, and differ from
    // them in case or spacing.
    const std::vector<InventoryItem> existing = {stored(QStringLiteral("sku-20")), stored(QStringLiteral(" SKU-40000 "))};
    const InventoryImport got = run(csv, csv_source(), existing);

    // The same rows through the row-by-row entry point.
    CsvReader reader(csv);
    CsvRecord record;
    ASSERT_TRUE(reader.next(record));
    const QStringList headings = record.fields;
    std::vector<TextMap> rows;
    while (reader.next(record)) {
        // A blank line comes back as a record without fields. The file import skips such lines, so
        // the reference rows must leave them out too.
        if (record.fields.isEmpty()) continue;
        TextMap row;
        // value(i) gives an empty string past the end of a short record, the same as the import
        // does for absent cells.
        for (qsizetype i = 0; i < headings.size(); ++i) row.set(headings[i], record.fields.value(i));
        rows.push_back(row);
    }
    // The batch id has to be "stock" because run() saved the file as stock.csv; any other name
    // would make every item differ.
    const InventoryImport expected = import_tabular_rows(rows, QStringLiteral("stock"), csv_source(), existing);

    auto same = [](const std::vector<InventoryItem>& a, const std::vector<InventoryItem>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            InventoryItem x = a[i], y = b[i];
            // Ids are new in each import and the clock is running, so these three fields are
            // copied across before the rest is compared as a whole.
            x.id = y.id;  // fresh per item
            x.imported_at = y.imported_at;
            x.updated_at = y.updated_at;
            ASSERT_EQ(x, y) << "item " << i;
        }
    };
    same(got.new_items, expected.new_items);
    same(got.duplicate_items, expected.duplicate_items);
    same(got.review_items, expected.review_items);
    // Makes sure the data really exercises both routes. 594 of the 60000 rows reuse a SKU number,
    // a few of them without becoming duplicates, and 1133 rows have no SKU.
    EXPECT_GT(got.duplicate_items.size(), 500u);
    EXPECT_GT(got.review_items.size(), 1000u);
}

TEST_F(CsvImport, LargeFileFailsAtItsBadLineAndReturnsNothing) {
    QByteArray csv = large_csv(60000);
    csv += "bad \xFF name,1\r\n";
    // Valid rows follow the bad one, so the error has to point into the file and not merely at its
    // end.
    for (int i = 0; i < 5000; ++i) csv += "after,A" + QByteArray::number(i) + "\r\n";
    // Counts the line breaks before the bad row and adds one, as lines are numbered from 1. This
    // works because no quoted title contains a line break.
    const qint64 bad_line = csv.left(csv.indexOf("bad \xFF")).count('\n') + 1;
    try {
        run(csv);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "UnicodeDecodeError");
        EXPECT_THAT(e.message().toStdString(), HasSubstr("line " + std::to_string(bad_line)));
    }
}

namespace {

// The two vectors run in parallel: routes[i] is the list that items[i] was sent to.
struct Delivered {
    std::vector<ImportRoute> routes;
    std::vector<InventoryItem> items;  // in the order the sink received them
};

SourceProfile simplifying(bool simplify) {
    SourceProfile s = csv_source();
    s.simplify_product_titles = simplify;
    return s;
}

Delivered through_sink(const QString& path, const std::vector<InventoryItem>& existing,
                       const SourceProfile& source = csv_source()) {
    Delivered d;
    // The sink owns each item it receives and moves it into the result. If the import throws, the
    // partly filled result is discarded with this call.
    import_csv(path, source, existing, [&](ImportRoute route, InventoryItem&& item) {
        d.routes.push_back(route);
        d.items.push_back(std::move(item));
    });
    return d;
}

// Picks the items of one route and keeps their delivery order, so the result can be compared
// directly with the matching list.
std::vector<InventoryItem> routed(const Delivered& d, ImportRoute route) {
    std::vector<InventoryItem> out;
    for (std::size_t i = 0; i < d.items.size(); ++i)
        if (d.routes[i] == route) out.push_back(d.items[i]);
    return out;
}

// A failed ASSERT leaves only this helper, so a caller goes on to its next check.
void expect_same_items(const std::vector<InventoryItem>& a, const std::vector<InventoryItem>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        InventoryItem x = a[i], y = b[i];
        x.id = y.id;
        x.imported_at = y.imported_at;
        x.updated_at = y.updated_at;
        ASSERT_EQ(x, y) << "item " << i;
    }
}

}  // namespace

// The sink receives every item once, in file order, on the list import_csv would have put
// it in; small files (one thread) and large ones (items built on several) alike, and the
// lists equal those of the row-by-row entry point.
TEST_F(CsvImport, SinkReceivesTheItemsOfTheListsInFileOrder) {
    const std::vector<InventoryItem> existing = {stored(QStringLiteral("sku-20")), stored(QStringLiteral(" SKU-40000 "))};
    // Both sizes run with and without title simplification, so neither the threaded path nor the
    // extra work on titles goes untested alone.
    for (const auto& [rows, simplify] : {std::pair(300, false), std::pair(60000, false), std::pair(300, true),
                                         std::pair(60000, true)}) {
        SCOPED_TRACE(testing::Message() << rows << " rows, simplify " << simplify);
        const QByteArray csv = large_csv(rows);
        const QString path = dir.write(QStringLiteral("rows%1.csv").arg(rows), csv);
        const InventoryImport lists = import_csv(path, simplifying(simplify), existing);
        const Delivered d = through_sink(path, existing, simplifying(simplify));

        CsvReader reader(csv);
        CsvRecord record;
        ASSERT_TRUE(reader.next(record));
        const QStringList headings = record.fields;
        std::vector<TextMap> table;
        while (reader.next(record)) {
            if (record.fields.isEmpty()) continue;
            TextMap row;
            for (qsizetype i = 0; i < headings.size(); ++i) row.set(headings[i], record.fields.value(i));
            table.push_back(row);
        }
        // The batch name follows the file name chosen above, so 300 rows give "rows300".
        const InventoryImport by_rows = import_tabular_rows(table, QStringLiteral("rows%1").arg(rows),
                                                            simplifying(simplify), existing);
        expect_same_items(lists.new_items, by_rows.new_items);
        expect_same_items(lists.duplicate_items, by_rows.duplicate_items);
        expect_same_items(lists.review_items, by_rows.review_items);
        expect_same_items(routed(d, ImportRoute::New), lists.new_items);
        expect_same_items(routed(d, ImportRoute::Duplicate), lists.duplicate_items);
        expect_same_items(routed(d, ImportRoute::Review), lists.review_items);

        // File order across the lists: the number in each title counts the rows.
        qint64 previous = -1;
        QSet<QString> ids;
        for (const InventoryItem& item : d.items) {
            // For "Café Mug, Blue, 42 Pack with a long descriptive title" this takes " 42 Pack
            // with...", trims it and keeps "42". The original title is used because simplifying
            // may rewrite the other one.
            const qint64 n = item.original_product_name.section(u',', 2).trimmed().section(u' ', 0, 0).toLongLong();
            // Starting from -1, each number must be exactly one higher than the last, so a lost,
            // repeated or misplaced item fails at once.
            ASSERT_EQ(n, previous + 1) << item.original_product_name.toStdString();
            previous = n;
            ids.insert(item.id);
        }
        EXPECT_EQ(previous, rows - 1);
        EXPECT_EQ(ids.size(), qsizetype(d.items.size()));
    }
}

// Items are stamped in file order, whichever thread built them.
TEST_F(CsvImport, StampsNeverGoBackInFileOrder) {
    const QString path = dir.write(QStringLiteral("large.csv"), large_csv(60000));
    // Three sequences are checked: sink delivery without and with simplified titles, and the three
    // result lists joined together. The lists are each in file order but not across one another,
    // so the joined one is sorted by row number first.
    for (const auto& items : {through_sink(path, {}).items, through_sink(path, {}, simplifying(true)).items, [&] {
             InventoryImport r = import_csv(path, simplifying(true), {});
             std::vector<InventoryItem> all = std::move(r.new_items);
             for (auto& i : r.duplicate_items) all.push_back(std::move(i));
             for (auto& i : r.review_items) all.push_back(std::move(i));
             std::stable_sort(all.begin(), all.end(), [](const InventoryItem& a, const InventoryItem& b) {
                 return a.original_product_name.section(u',', 2).trimmed().section(u' ', 0, 0).toLongLong() <
                        b.original_product_name.section(u',', 2).trimmed().section(u' ', 0, 0).toLongLong();
             });
             return all;
         }()}) {
        for (std::size_t i = 1; i < items.size(); ++i) {
            // Stamps are compared as text, which works because their largest unit comes first.
            // Equal stamps are allowed, since several items can be made within one clock step.
            ASSERT_LE(items[i - 1].imported_at, items[i].imported_at) << "item " << i;
            ASSERT_LE(items[i].imported_at, items[i].updated_at) << "item " << i;
        }
    }
}

TEST_F(CsvImport, SinkImportFailsAtTheBadLine) {
    // The same bad line ends a large file and a small one, so both reading paths must report the
    // same kind of error and the right line number.
    for (const QByteArray& data : {large_csv(60000) + "bad \xFF name,1\r\n", large_csv(20) + "bad \xFF name,1\r\n"}) {
        const QString path = dir.write(QStringLiteral("bad.csv"), data);
        try {
            through_sink(path, {});
            FAIL();
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "UnicodeDecodeError");
            const qint64 line = data.left(data.indexOf("bad \xFF")).count('\n') + 1;
            EXPECT_THAT(e.message().toStdString(), HasSubstr("line " + std::to_string(line)));
        }
    }
}

// A large file gives the same lists, in file order with stamps that never go back, however
// many threads build its items (none, one, several), whatever the machine has; stopping the
// read from the progress hook ends it with the cancel error on every path, and a bad line
// fails it at that line.
TEST_F(CsvImport, EveryNumberOfBuildersGivesTheSameLists) {
    const QByteArray csv = large_csv(60000);
    const QString path = dir.write(QStringLiteral("rows.csv"), csv);
    // The bad row is followed by another 3000 rows, so builders may have later work in hand when
    // it is found. The error must still name the bad line.
    const QString bad = dir.write(QStringLiteral("bad.csv"), csv + "bad \xFF name,1\r\n" + large_csv(3000));
    const qint64 bad_line = csv.count('\n') + 1;
    const std::vector<InventoryItem> existing = {stored(QStringLiteral("sku-20")), stored(QStringLiteral(" SKU-40000 "))};
    // Zero builders means the items are built on the reading thread, and that result is the
    // reference for the other counts.
    const InventoryImport one_thread = detail::import_csv(path, csv_source(), existing, {}, 0);
    for (const unsigned builders : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << builders << " builder(s)");
        const InventoryImport got = detail::import_csv(path, csv_source(), existing, {}, builders);
        expect_same_items(got.new_items, one_thread.new_items);
        expect_same_items(got.duplicate_items, one_thread.duplicate_items);
        expect_same_items(got.review_items, one_thread.review_items);
        std::vector<InventoryItem> all = got.new_items;
        all.insert(all.end(), got.duplicate_items.begin(), got.duplicate_items.end());
        all.insert(all.end(), got.review_items.begin(), got.review_items.end());
        // Recovers the row number from the title, so the joined lists can be put back into file
        // order before their stamps are compared.
        const auto row = [](const InventoryItem& item) {
            return item.original_product_name.section(u',', 2).trimmed().section(u' ', 0, 0).toLongLong();
        };
        std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return row(a) < row(b); });
        for (std::size_t i = 1; i < all.size(); ++i) {
            ASSERT_LE(all[i - 1].imported_at, all[i].imported_at) << "item " << i;
            ASSERT_LE(all[i].imported_at, all[i].updated_at) << "item " << i;
        }
    }
    for (const unsigned builders : {0u, 1u, 3u}) {
        SCOPED_TRACE(testing::Message() << builders << " builder(s)");
        for (const int stop_after : {1, 2, 5}) {
            int calls = 0;
            try {
                // The hook asks to stop by returning false, on call number stop_after: with 1 the
                // first call already ends the import, with 5 four calls pass first. The file must
                // be large enough for at least five progress calls, or the import would finish and
                // the test fail.
                detail::import_csv(path, csv_source(), existing, [&](qint64, qint64) { return ++calls < stop_after; },
                                   builders);
                ADD_FAILURE() << "not stopped";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), QString::fromLatin1(IMPORT_CANCELED));
            }
        }
        try {
            detail::import_csv(bad, csv_source(), existing, {}, builders);
            ADD_FAILURE() << "read a bad line";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "UnicodeDecodeError");
            EXPECT_THAT(e.message().toStdString(), HasSubstr("line " + std::to_string(bad_line)));
        }
    }
}
