// POS sales import, categories and learned corrections, manual sales.

#include "core/io/clock.h"
#include "core/io/error.h"
#include "core/sales/sales_analytics.h"
#include "support/temp_dir.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "qt_print.h"

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// Calls the sales functions directly on an AppProfile in memory, with CSV input from data files or
// written into a temporary folder. An import cleans each record, picks its category, computes a
// fingerprint and appends a sale to profile.sales unless that fingerprint is already known.
// Category choice also reads the profile's inventory and learned preferences, so what a test puts
// there beforehand, or learns through remember_category, changes what later imports give. Manual
// sales end up in the same list but carry a fingerprint built from other fields.
QString data_file(const char* name) { return QStringLiteral(KESTROVA_TEST_DATA_DIR "/sales/") + QLatin1String(name); }

// Takes raw bytes and not a QString, so that tests can write a byte order mark or bytes that are
// not valid UTF-8.
QString write_csv(const TempDir& dir, const QByteArray& text, const QString& name = QStringLiteral("sales.csv")) {
    return dir.write(name, text);
}

// imported_at matters beyond filling the field: an import uses it as the first-listed date when
// the row has none.
InventoryItem item(const QString& name, const QString& identity, const QString& category,
                   const QString& imported_at = QStringLiteral("2024-03-01T00:00:00+00:00")) {
    InventoryItem i;
    i.product_name = name;
    i.identity_key = identity;
    i.category = category;
    i.imported_at = imported_at;
    return i;
}

TEST(CategoryRules, KeywordsMatchWholeWordsAndFirstRowWins) {
    AppProfile profile;
    // The order of the keyword rules is part of the expected result: moving a rule up can change
    // the category of a name that contains keywords from two rows, such as "RC Car".
    const std::pair<const char*, const char*> cases[] = {
        {"Office Chair", "Furniture"},          // "chair" row comes before "office chair"
        {"RC Car", "Toys & Games"},             // before Automotive's "car"
        {"Keyboard Piano", "Electronics"},      // "keyboard" before "keyboard piano"
        {"Hot Dog Roaster", "Pet Supplies"},
        {"Dog Bed", "Pet Supplies"},
        {"Ceiling-Fan (52\")", "Tools & Home Improvement"},  // two-word keyword across punctuation
        {"Vinyl Record Player", "Books, Music & Media"},
        {"HEADPHONES", "Uncategorized"},        // "headphone" is not the whole word "headphones"
        {"Catalog Binder", "Uncategorized"},    // "cat" needs a whole word
        {"Blue Lamp", "Uncategorized"},
        {"", "Uncategorized"},
    };
    for (const auto& [name, category] : cases) {
        // The arguments after the profile are identity, product name and supplied category. With
        // an empty profile and two empty arguments, the keyword rules are the one source left.
        const CategoryChoice c = choose_category(profile, {}, QString::fromUtf8(name), {});
        EXPECT_EQ(c.category, QString::fromUtf8(category)) << name;
        // The expected source follows from the expected category: a keyword hit is "inferred", no
        // hit is "unclassified". The QLatin1String wrappers compare the text; comparing the bare
        // char pointers would compare addresses.
        EXPECT_EQ(c.source, QString::fromLatin1(QLatin1String(category) == QLatin1String("Uncategorized")
                                                    ? "unclassified"
                                                    : "inferred"))
            << name;
    }
}

TEST(CategoryRules, SourcesArePreferenceThenSuppliedThenInventoryThenKeyword) {
    AppProfile profile;
    // The blanks around the category are deliberate input: the choice has to come back as "Beds".
    profile.inventory.push_back(item("Dog Bed Deluxe", "SKU-9", "  Beds  "));
    // keyword only
    EXPECT_EQ(choose_category(profile, {}, "Dog Leash", {}), (CategoryChoice{"Pet Supplies", "inferred"}));
    // inventory by identity (trimmed, case-blind) beats the keyword
    EXPECT_EQ(choose_category(profile, " sku-9 ", "Dog Leash", {}), (CategoryChoice{"Beds", "inventory"}));
    // inventory by normalised name
    EXPECT_EQ(choose_category(profile, {}, "dog-bed DELUXE", {}), (CategoryChoice{"Beds", "inventory"}));
    // supplied beats inventory; blanks-only supplied does not count
    EXPECT_EQ(choose_category(profile, "SKU-9", "x", " Pets "), (CategoryChoice{"Pets", "pos"}));
    // The name "x" matches no item, so the answer comes through the identity SKU-9.
    EXPECT_EQ(choose_category(profile, "SKU-9", "x", "   "), (CategoryChoice{"Beds", "inventory"}));
    // a learned preference beats everything; the newest matching one wins
    profile.sales_category_preferences.push_back({"", "dog leash", "Walk Gear", {}, {}});
    // The first preference has just a normalised name, the second just an identity, so each can be
    // matched without the other. The last one in the list counts as the newest.
    profile.sales_category_preferences.push_back({"LEASH-1", "", "Newest", {}, {}});
    // "Dog  Leash!" normalises to "dog leash" and hits the first preference; without an identity
    // the second cannot match. The supplied "Pets" loses to it.
    EXPECT_EQ(choose_category(profile, {}, "Dog  Leash!", "Pets"), (CategoryChoice{"Walk Gear", "user"}));
    // Both preferences match now, by identity and by name, and the one added later decides.
    EXPECT_EQ(choose_category(profile, "leash-1", "Dog Leash", "Pets"), (CategoryChoice{"Newest", "user"}));
}

TEST(RememberCategory, AppliesBackwardsAndForwards) {
    TempDir dir;
    AppProfile profile;
    // The rows carry no SKU, so matching rests on the name. "Blue Lamp" and "BLUE  lamp" both
    // normalise to "blue lamp", while "Red Lamp" shares just one word.
    const QString first = write_csv(dir,
                                    "Item Name,Qty,Total,Date\r\n"
                                    "Blue Lamp,2,$30.00,3/4/2024\r\n"
                                    "Red Lamp,1,$10.00,3/4/2024\r\n"
                                    "BLUE  lamp,1,$15.00,3/5/2024\r\n",
                                    "a.csv");
    import_pos_sales_csv(first, profile);
    ASSERT_EQ(profile.sales.size(), 3u);
    EXPECT_EQ(profile.sales[0].category, "Uncategorized");

    // The sale passed in is an element of the very list that the call updates. The new category is
    // trimmed before it is stored.
    remember_category(profile, profile.sales[0], "  Lighting ");
    EXPECT_EQ(profile.sales[0].category, "Lighting");
    EXPECT_EQ(profile.sales[0].category_source, "user");
    EXPECT_EQ(profile.sales[2].category, "Lighting");  // same normalised name
    // A shared word is not enough for a correction to spread; the whole normalised name has to be
    // equal.
    EXPECT_EQ(profile.sales[1].category, "Uncategorized");
    ASSERT_EQ(profile.sales_category_preferences.size(), 1u);
    EXPECT_EQ(profile.sales_category_preferences[0].normalized_product_name, "blue lamp");
    EXPECT_EQ(profile.sales_category_preferences[0].learned_from, "user correction");

    // A later import of the same product in another spelling gets the learned category.
    const QString later = write_csv(dir, "Item Name,Date,Category\r\nblue-LAMP,3/6/2024,Home\r\n", "b.csv");
    import_pos_sales_csv(later, profile);
    ASSERT_EQ(profile.sales.size(), 4u);
    // The row supplies its own category "Home", which would count as "pos" if nothing had been
    // learned. The learned one wins, and the hyphen in "blue-LAMP" normalises to a space.
    EXPECT_EQ(profile.sales[3].category, "Lighting");
    EXPECT_EQ(profile.sales[3].category_source, "user");

    // Correcting again updates the one preference instead of adding another; blanks learn
    // "Uncategorized".
    remember_category(profile, profile.sales[3], "   ");
    ASSERT_EQ(profile.sales_category_preferences.size(), 1u);
    EXPECT_EQ(profile.sales_category_preferences[0].category, "Uncategorized");
    // Index 1 is left out because Red Lamp was "Uncategorized" from the start and would prove
    // nothing.
    for (int i : {0, 2, 3}) EXPECT_EQ(profile.sales[i].category, "Uncategorized") << i;
}

TEST(RememberCategory, MatchesByIdentityAcrossNames) {
    AppProfile profile;
    SaleEvent a;
    a.product_name = "Widget";
    a.product_identity = "W-1";
    SaleEvent b;
    b.product_name = "Widget (old name)";
    // The names normalise differently, so the identity is the one link between the sales, and it
    // has to be compared trimmed and without regard to case.
    b.product_identity = " w-1 ";
    profile.sales = {a, b};
    remember_category(profile, profile.sales[0], "Gadgets");
    EXPECT_EQ(profile.sales[1].category, "Gadgets");
    // The preference keeps the identity of the sale that was corrected, in its original spelling.
    EXPECT_EQ(profile.sales_category_preferences[0].product_identity, "W-1");
}

TEST(ImportPosSales, SquareLineItemExport) {
    AppProfile profile;
    // The third argument names the source. It is stored with each sale and is also part of the
    // fingerprint.
    const ImportSalesResult r = import_pos_sales_csv(data_file("square_item_sales.csv"), profile, "Front Counter");
    EXPECT_EQ(r.imported, 5);
    EXPECT_EQ(r.duplicates, 0);
    EXPECT_EQ(r.skipped, 1);
    // The Notes cell of the RC Car row holds a line break: records are numbered, not lines.
    EXPECT_EQ(r.warnings, QStringList{"Row 6 was skipped because product name or sale date was missing/invalid."});
    ASSERT_EQ(profile.sales.size(), 5u);

    // This reference points into profile.sales, so a further import in this test could move the
    // elements and leave it dangling.
    const SaleEvent& lamp = profile.sales[0];
    EXPECT_EQ(lamp.product_name, "Blue Lamp");
    EXPECT_EQ(lamp.product_identity, "LAMP-BLU");
    EXPECT_EQ(lamp.external_id, "TXN-1001");
    EXPECT_EQ(lamp.quantity, 2);
    EXPECT_EQ(lamp.gross_sales, "1234.50");
    // No unit price is worked back from the total: 1234.50 for 2 units leaves the field empty.
    EXPECT_EQ(lamp.unit_price, "");
    EXPECT_EQ(lamp.sold_at, "2024-03-04T00:00:00+00:00");
    EXPECT_EQ(lamp.category, "Lighting");
    EXPECT_EQ(lamp.category_source, "pos");
    EXPECT_EQ(lamp.source_name, "Front Counter");
    EXPECT_EQ(lamp.source_record_hash.size(), 64);

    const QStringList names = {"Blue Lamp", "Office Chair", "RC Car", "Keyboard Piano", "Hot Dog Roaster"};
    const QStringList categories = {"Lighting", "Furniture", "Toys & Games", "Electronics", "Pet Supplies"};
    const QStringList gross = {"1234.50", "89.99", "60.00", "149.00", "-25.00"};
    // Decimal adds the amounts exactly, so the sum can be compared to the cent. The refund counts
    // as negative: 1533.49 less 25.00 gives 1508.49.
    Decimal total;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(profile.sales[i].product_name, names[i]);
        EXPECT_EQ(profile.sales[i].category, categories[i]);
        EXPECT_EQ(profile.sales[i].gross_sales, gross[i]);
        total += parse_decimal(profile.sales[i].gross_sales);
    }
    EXPECT_EQ(total.to_fixed2(), "1508.49");
    EXPECT_EQ(profile.sales[2].quantity, 3);
    EXPECT_EQ(profile.sales[4].quantity, 1);  // the refund's count stays 1

    // Fresh ids in the usual form, one import time for the whole file.
    const QRegularExpression id_form(QStringLiteral("^sale_[0-9a-f]{12}$"));
    QSet<QString> ids;
    for (const auto& s : profile.sales) {
        EXPECT_TRUE(id_form.match(s.id).hasMatch()) << s.id.toStdString();
        ids.insert(s.id);
        EXPECT_EQ(s.imported_at, profile.sales[0].imported_at);
    }
    // A set drops repeats, so five entries mean that the five ids differ.
    EXPECT_EQ(ids.size(), 5);
    EXPECT_FALSE(profile.sales[0].imported_at.isEmpty());
}

TEST(ImportPosSales, RegisterReceiptsWithBomUnitPricesAndRepeats) {
    AppProfile profile;
    const ImportSalesResult r = import_pos_sales_csv(data_file("register_receipts.csv"), profile);
    EXPECT_EQ(r.imported, 4);
    EXPECT_EQ(r.duplicates, 1);  // the repeated receipt line in the same file
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.warnings, QStringList{"Row 5 was skipped because product name or sale date was missing/invalid."});
    ASSERT_EQ(profile.sales.size(), 4u);
    EXPECT_EQ(profile.sales[0].product_name, "Catalog Binder");
    EXPECT_EQ(profile.sales[0].unit_price, "4.50");
    // The total is filled in when the unit price is known: 4.50 times 2 is 9.00.
    EXPECT_EQ(profile.sales[0].gross_sales, "9.00");  // unit price x quantity
    EXPECT_EQ(profile.sales[0].sold_at, "2024-03-05T14:30:00+00:00");
    EXPECT_EQ(profile.sales[0].category, "Uncategorized");
    EXPECT_EQ(profile.sales[0].external_id, "R-501");
    EXPECT_EQ(profile.sales[1].category, "Pets");
    EXPECT_EQ(profile.sales[1].category_source, "pos");
    EXPECT_EQ(profile.sales[2].gross_sales, "4.50");

    // The whole file again: everything imported before is a duplicate.
    const ImportSalesResult again = import_pos_sales_csv(data_file("register_receipts.csv"), profile);
    EXPECT_EQ(again.imported, 0);
    // The count is 5 and not 4, because the repeated line is again a duplicate alongside the four
    // stored sales.
    EXPECT_EQ(again.duplicates, 5);
    EXPECT_EQ(again.skipped, 1);
    // Under another source name the fingerprints differ.
    const ImportSalesResult other = import_pos_sales_csv(data_file("register_receipts.csv"), profile, "Other POS");
    // The source name changes the fingerprints of the four sales, but the repeated line still
    // equals its twin within this run, so 4 are imported and not 5.
    EXPECT_EQ(other.imported, 4);
    EXPECT_EQ(profile.sales.size(), 8u);
}

TEST(ImportPosSales, EdgeRowsOfTheDialect) {
    TempDir dir;
    AppProfile profile;
    // The item has a date but no category, so the Walnut Desk row must take the first-listed date
    // from here and still fall through to the keyword rules for its category.
    profile.inventory.push_back(item("Walnut Desk", "WD-1", "", "2024-02-20T12:00:00+00:00"));
    // The first column holds "x", which is no date, so rows would be skipped if that heading won
    // over the second. The third row is shorter than the headings and the last one longer; both
    // are still imported.
    const QString path = write_csv(dir,
                                   "sold_at,SOLD-AT,Product Name,Quantity,Unit Price,Gross Sales,First Listed\n"
                                   "x,2024-03-05T10:00:00-05:00,Lamp,2.9,12.50,,\n"
                                   "x,2024-03-05T15:00:00Z,Lamp,-4,,$7,2024-03-01\n"
                                   "\n"
                                   "x,2024-03-06,Walnut Desk,abc\n"
                                   "x,2024-03-06,  Spaced  ,1,,$1.00,,EXTRA,CELLS\n");
    const ImportSalesResult r = import_pos_sales_csv(path, profile);
    EXPECT_EQ(r.imported, 4);
    // The blank line in the middle is passed over without being counted as a skipped row.
    EXPECT_EQ(r.skipped, 0);
    ASSERT_EQ(profile.sales.size(), 4u);
    // The later of two headings that normalise alike wins.
    EXPECT_EQ(profile.sales[0].sold_at, "2024-03-05T10:00:00-05:00");
    EXPECT_EQ(profile.sales[0].quantity, 2);
    // The total uses the quantity already cut to a whole number: 12.50 times 2 is 25.00, not 12.50
    // times 2.9.
    EXPECT_EQ(profile.sales[0].gross_sales, "25.00");
    EXPECT_EQ(profile.sales[0].unit_price, "12.50");
    // This is the same instant as the first row's 10:00-05:00. That row keeps its offset as
    // written, while "Z" is stored as +00:00.
    EXPECT_EQ(profile.sales[1].sold_at, "2024-03-05T15:00:00+00:00");
    // A quantity of -4 becomes 1, as does the unreadable "abc" in the next row.
    EXPECT_EQ(profile.sales[1].quantity, 1);
    EXPECT_EQ(profile.sales[1].first_listed_at, "2024-03-01T00:00:00+00:00");
    // Missing cells are empty; the first-listed date falls back to the inventory's.
    EXPECT_EQ(profile.sales[2].quantity, 1);
    // With neither a price nor a total in the row, the amount is stored as 0.00 and the sale is
    // kept.
    EXPECT_EQ(profile.sales[2].gross_sales, "0.00");
    EXPECT_EQ(profile.sales[2].first_listed_at, "2024-02-20T12:00:00+00:00");
    EXPECT_EQ(profile.sales[2].category, "Furniture");  // the item has no category: keyword rule
    EXPECT_EQ(profile.sales[3].product_name, "Spaced");
}

TEST(ImportPosSales, FingerprintIsTheDigestOfTheListedFields) {
    TempDir dir;
    AppProfile profile;
    const QString path =
        write_csv(dir, "Date,Item,SKU,Qty,Price,Order ID\n2024-03-05,Blue Lamp,LB,2,4.50,O-1\n");
    import_pos_sales_csv(path, profile, "Shop");
    ASSERT_EQ(profile.sales.size(), 1u);
    // The order is source, order number, identity, normalised name, sale time, quantity and
    // computed gross (4.50 times 2). Stored sales keep their fingerprints, so changing a field,
    // its format or the order would make an old file import again as new sales.
    EXPECT_EQ(profile.sales[0].source_record_hash,
              detail::event_hash({"Shop", "O-1", "LB", "blue lamp", "2024-03-05T00:00:00+00:00", "2", "9.00"}));
    // SHA-256 of "a\x1fb".
    EXPECT_EQ(detail::event_hash({"a", "b"}), "f04cdced9736a69da6103f08a4daaf8c485dd481217d218a1b4993c8c3968e13");
}

TEST(ImportPosSales, FortyBadRowsGiveTwentyFiveWarnings) {
    TempDir dir;
    QByteArray text = "Product,Date\n";
    // "never" cannot be read as a date, so each of these rows is skipped.
    for (int i = 0; i < 40; ++i) text += "Thing,never\n";
    text += "Good,2024-03-05\n";
    AppProfile profile;
    const ImportSalesResult r = import_pos_sales_csv(write_csv(dir, text), profile);
    EXPECT_EQ(r.skipped, 40);
    EXPECT_EQ(r.imported, 1);
    // The list of warnings stops at 25, but rows are still read and counted: rows 27 to 41 are
    // skipped without a message and the good row 42 is imported.
    ASSERT_EQ(r.warnings.size(), 25);
    EXPECT_EQ(r.warnings.front(), "Row 2 was skipped because product name or sale date was missing/invalid.");
    EXPECT_EQ(r.warnings.back(), "Row 26 was skipped because product name or sale date was missing/invalid.");
}

TEST(ImportPosSales, FailuresAtTheEdges) {
    TempDir dir;
    AppProfile profile;
    // The first record has to hold the headings. It fails in an empty file, in one that opens with
    // a blank line, and in one with just a byte order mark.
    for (const QByteArray& text : {QByteArray(), QByteArray("\nItem,Date\nLamp,2024-03-05\n"), QByteArray("\xEF\xBB\xBF")}) {
        try {
            import_pos_sales_csv(write_csv(dir, text), profile);
            // Reached when the import returns normally. Without this line a missing error would
            // pass unnoticed, as the check of the message sits in the catch block.
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "The selected sales file has no column headings.");
        }
    }
    EXPECT_THROW(import_pos_sales_csv(dir.file("missing.csv"), profile), Error);

    // Invalid UTF-8 after good rows: the error propagates, the rows read before it stay.
    QByteArray text = "Item,Date\nLamp,2024-03-05\nDesk,2024-03-05\n";
    // The filler adds about 45 KB, which puts the bad bytes well away from the start of the file.
    for (int i = 0; i < 2000; ++i) text += "Filler " + QByteArray::number(i) + ",2024-03-05\n";
    text += "Bad \xff\xfe,2024-03-05\n";
    EXPECT_THROW(import_pos_sales_csv(write_csv(dir, text), profile), Error);
    // The bound is loose because the number of filler rows stored before the error is left open;
    // the two rows at the top have to be there.
    EXPECT_GE(profile.sales.size(), 2u);
    EXPECT_EQ(profile.sales[0].product_name, "Lamp");
}

TEST(CleanRow, NormalisesHeadingsTrimsCellsAndLaterColumnWins) {
    const auto row = detail::clean_row({"Sold At", "Item", "sold_at", "Extra"}, {" 2024 ", "Lamp ", "x"});
    ASSERT_EQ(row.size(), 3u);
    // "Sold At" and "sold_at" share one entry: it keeps the place of the first heading and takes
    // the value of the later column. So four headings give three entries.
    EXPECT_EQ(row[0], (std::pair<QString, QString>{"sold at", "x"}));
    EXPECT_EQ(row[1], (std::pair<QString, QString>{"item", "Lamp"}));
    // The row has three cells for four headings, and the missing cell reads as empty.
    EXPECT_EQ(row[2], (std::pair<QString, QString>{"extra", ""}));
    // Names are tried in the order given; "product" is not in the row, so "item" answers.
    EXPECT_EQ(detail::value(row, {"product", "item"}), "Lamp");
    EXPECT_EQ(detail::value(row, {"extra", "item"}), "Lamp");  // empty cells are passed over
    // An unknown name gives an empty string, so a caller cannot tell a missing column from an
    // empty cell.
    EXPECT_EQ(detail::value(row, {"nothing"}), "");
}

TEST(ManualSale, BuildsTheEventAndItsOwnFingerprint) {
    AppProfile profile;
    ManualSale sale;
    sale.product_name = "  Blue Lamp ";
    // The sale time is a plain value, so the parse result is dereferenced and has to be a readable
    // date. first_listed_at below takes the result as it is and may stay without a value.
    sale.sold_at = *parse_datetime(u"2024-03-05T12:00:00");
    sale.quantity = 0;
    sale.gross_sales = parse_decimal(u"19.999");
    sale.category = "Lighting";
    sale.identity = " LB-1 ";
    sale.first_listed_at = parse_datetime(u"03/01/2024");
    const SaleEvent e = add_manual_sale(profile, sale);
    ASSERT_EQ(profile.sales.size(), 1u);
    // The returned event is equal to the one appended, including its id and fingerprint.
    EXPECT_EQ(profile.sales[0], e);
    EXPECT_EQ(e.product_name, "Blue Lamp");
    EXPECT_EQ(e.product_identity, "LB-1");
    EXPECT_EQ(e.quantity, 1);
    // The amount is rounded to cents: 19.999 becomes 20.00.
    EXPECT_EQ(e.gross_sales, "20.00");
    EXPECT_EQ(e.category, "Lighting");
    // A category typed in by hand is marked "pos", the same source as one supplied by a file.
    EXPECT_EQ(e.category_source, "pos");
    EXPECT_EQ(e.sold_at, "2024-03-05T12:00:00+00:00");
    EXPECT_EQ(e.first_listed_at, "2024-03-01T00:00:00+00:00");
    EXPECT_EQ(e.source_name, "Manual");
    EXPECT_EQ(e.unit_price, "");
    // The new id goes into the digest, unlike in an import. Selling the same product twice at the
    // same time is therefore two sales and not a duplicate.
    EXPECT_EQ(e.source_record_hash, detail::event_hash({e.id, e.product_name, e.sold_at}));
    // Two identical manual sales never collide.
    const SaleEvent again = add_manual_sale(profile, sale);
    EXPECT_NE(again.source_record_hash, e.source_record_hash);
}

}  // namespace
