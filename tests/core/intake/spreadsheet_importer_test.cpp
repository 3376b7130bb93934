/*
 * Checks how an .xlsx file turns into inventory items, from zip parts and XML up to the lists of
 * new, review and duplicate items. The tests work at three depths: _column_index and _cell_value
 * are called directly, raw_rows collects cell texts before headings are applied, and
 * import_spreadsheet runs the whole path. Input is either a stored workbook or one zipped into a
 * temporary directory from XML strings, which lets a test spell out one odd structure. Failures go
 * through expect_failure, which compares the error kind and looks for a fragment of the message.
 * GoogleTest creates a new fixture object per test, so tests built on BuiltWorkbook or FirstSheet
 * share no workbook files.
 */
#include "core/intake/spreadsheet_importer.h"

#include "core/io/error.h"
#include "core/io/zip_reader.h"
#include "support/temp_dir.h"
#include "zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>

using namespace kestrova;
using kestrova::test::istr;
using kestrova::test::shared_strings_xml;
using kestrova::test::sheet_xml;
using kestrova::test::TempDir;
using kestrova::test::write_zip;
using kestrova::test::ZipParts;
using ::testing::HasSubstr;

namespace {

// KESTROVA_TEST_DATA_DIR has to expand to a string literal, because it is joined to "/intake" by
// literal concatenation at compile time.
QString fixture(const char* name) { return QDir(KESTROVA_TEST_DATA_DIR "/intake").filePath(QString::fromLatin1(name)); }

// With the default empty mapping the import has to recognise headings such as "SKU" and "Name" by
// itself. A mapping goes from item field to heading, as in {"category", "Active"}.
SourceProfile xlsx_source(TextMap mapping = {}) {
    SourceProfile s;
    s.id = QStringLiteral("source_x");
    s.source_type = QStringLiteral("spreadsheet_file");
    s.field_mapping = std::move(mapping);
    return s;
}

// Turns one QString member of the items into a list, so that a single comparison checks count,
// order and values together and a mismatch prints the whole column.
QStringList field(const std::vector<InventoryItem>& items, QString InventoryItem::*member) {
    QStringList out;
    for (const auto& i : items) out.append(i.*member);
    return out;
}

// Stops below the heading and identity rules: the heading row and blank rows are still in the
// result. The callback copies the cells, so the rows stay valid after the reader has moved on.
std::vector<QStringList> raw_rows(const QString& path, const XlsxLimits& limits = {}) {
    std::vector<QStringList> rows;
    _rows_from_xlsx(path, [&](const QStringList& cells) { rows.push_back(cells); }, limits);
    return rows;
}

// Expects `fn` to fail with `kind` and a message containing `text`.
template <class Fn>
void expect_failure(Fn fn, const char* kind, const char* text) {
    try {
        fn();
        // Reached only when fn returns normally. An exception that is not an Error passes the
        // handler below and GoogleTest reports it as a failure of the test.
        ADD_FAILURE() << "no failure, expected " << kind;
    } catch (const Error& e) {
        // The left side is a std::string, so this compares text and not pointers. The message is
        // printed along with a wrong kind, to show which other error came first.
        EXPECT_EQ(e.kind().toStdString(), kind) << e.message().toStdString();
        EXPECT_THAT(e.message().toStdString(), HasSubstr(text));
    }
}

TEST(XlsxImport, OpenpyxlWorkbook) {
    // Category is read from the "Active" column, which holds booleans, so the mapping and the
    // boolean text are checked by the same field.
    const auto r = import_spreadsheet(fixture("openpyxl_inventory.xlsx"), xlsx_source({{"category", "Active"}}), {});
    EXPECT_EQ(field(r.new_items, &InventoryItem::identity_key), (QStringList{"OB-15PM", "12345678901"}));
    EXPECT_EQ(field(r.new_items, &InventoryItem::price), (QStringList{"49.99", "7.50"}));
    EXPECT_EQ(field(r.new_items, &InventoryItem::quantity), (QStringList{"3", "0"}));
    EXPECT_EQ(field(r.new_items, &InventoryItem::category), (QStringList{"1", "0"}));  // booleans as stored
    // The original name keeps the trademark sign and product_name drops it, while the accented
    // letter survives in both.
    EXPECT_EQ(r.new_items[1].original_product_name, QString::fromUtf8("Caf\u00e9 Mug\u2122"));
    EXPECT_EQ(r.new_items[1].product_name, QString::fromUtf8("Caf\u00e9 Mug"));
    // The batch id is the file name without its directory and extension.
    EXPECT_EQ(r.new_items[0].source_batch_id, "openpyxl_inventory");
    // The blank row is skipped; the lamp has no identity; "ob-15pm" repeats the first item.
    EXPECT_EQ(field(r.review_items, &InventoryItem::original_product_name), QStringList{"No Identity Lamp"});
    // Identity keys match without regard to case and the first item wins. The reason quotes the
    // repeated row's own spelling, "ob-15pm", not the "OB-15PM" it collides with.
    EXPECT_EQ(field(r.duplicate_items, &InventoryItem::review_reason), QStringList{"Duplicate identity key: ob-15pm"});

    // Dates are their serial numbers; no number format is applied.
    const auto rows = raw_rows(fixture("openpyxl_inventory.xlsx"));
    // One heading, two new items, one review item, one duplicate and the blank row make six, so
    // the reader passes blank rows on and the import step drops them. ASSERT is needed because
    // rows[1] is indexed next.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1][5], "45306");
}

TEST(XlsxImport, HandAssembledWorkbookWithSharedRichAndInlineStrings) {
    const auto rows = raw_rows(fixture("handmade_inventory.xlsx"));
    ASSERT_EQ(rows.size(), 6u);  // row numbers are ignored: no gaps
    // Column AB has index 27, so the row is filled with empty cells up to a length of 28.
    EXPECT_EQ(rows[0].size(), 28);
    EXPECT_EQ(rows[0][27], "Category");  // AB1

    const auto r = import_spreadsheet(fixture("handmade_inventory.xlsx"), xlsx_source(), {});
    // Rich runs are joined; the phonetic guide run of the second name is left out.
    EXPECT_EQ(field(r.new_items, &InventoryItem::original_product_name),
              (QStringList{"OtterBox Case & Stand", QString::fromUtf8("Caf\u00e9"), "Replaced"}));
    // An inline string without a direct t falls back to the stored value.
    EXPECT_EQ(field(r.new_items, &InventoryItem::identity_key), (QStringList{"0012345", "RICH-1", "R-2"}));
    // A shared-string index outside the list reads as empty.
    EXPECT_EQ(field(r.new_items, &InventoryItem::price), (QStringList{"9.5", "", ""}));
    EXPECT_EQ(r.new_items[0].category, "Far Column");
    // A shared-string index that is not a number reads as empty: no identity.
    ASSERT_EQ(r.review_items.size(), 1u);
    // Runs of spaces are kept in the original name and collapsed to one in product_name.
    EXPECT_EQ(r.review_items[0].original_product_name, "Spaced   Name");
    EXPECT_EQ(r.review_items[0].product_name, "Spaced Name");
    EXPECT_EQ(r.review_items[0].price, "1");
    EXPECT_TRUE(r.duplicate_items.empty());
}

// Saved by LibreOffice and Gnumeric from one book (make_program_fixtures.py), and derived from
// the LibreOffice file: the first tab moved to the front as Excel stores it (its part is
// sheet2.xml), ISO Strict namespaces, phonetic guide runs in shared strings.
TEST(XlsxImport, WorkbooksSavedByRealPrograms) {
    // The files differ in part names, namespaces and number spelling but hold the same table, so
    // one set of expectations serves them all.
    for (const char* name : {"libreoffice_inventory.xlsx", "gnumeric_inventory.xlsx", "reordered_inventory.xlsx",
                             "strict_inventory.xlsx", "phonetic_inventory.xlsx"}) {
        // Adds the file name to failures inside the loop, which would otherwise not tell which
        // workbook was being read.
        SCOPED_TRACE(name);
        const auto r = import_spreadsheet(fixture(name), xlsx_source(), {});
        EXPECT_EQ(field(r.new_items, &InventoryItem::identity_key), (QStringList{"TB-1", "MS-2", "12345678901", "RTL-4"}));
        // The names cover text that is easily damaged: an emoji outside the 16-bit range, an
        // accent stored as a separate combining character, markup characters that must come back
        // as plain text, and right-to-left script.
        EXPECT_EQ(field(r.new_items, &InventoryItem::original_product_name),
                  (QStringList{"Tea Bowl", QString::fromUtf8("\U0001F375 Matcha Set"),
                               QString::fromUtf8("Cafe\u0301 <b>Mug</b> & \"Co\""),
                               QString::fromUtf8("\u0643\u0648\u0628 \u0634\u0627\u064a")}));
        // Gnumeric writes 19.99 as 19.9899999999999999998 and 0.1+0.2 with 21 digits.
        EXPECT_EQ(field(r.new_items, &InventoryItem::price), (QStringList{"19.99", "0.3", "7.5", "1234567.125"}));
        EXPECT_EQ(field(r.new_items, &InventoryItem::quantity), (QStringList{"4", "12", "0", "3"}));
        EXPECT_TRUE(r.review_items.empty() && r.duplicate_items.empty());

        const auto rows = raw_rows(fixture(name));
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[0], (QStringList{"Product Name", "SKU", "Price", "Qty", "Received"}));
        // value(4) yields an empty string if the row is short, so that case shows up as a mismatch
        // where rows[1][4] would index out of range.
        EXPECT_EQ(rows[1].value(4), "45306");  // a date-styled cell keeps its serial number
    }
}

TEST(XlsxImport, ColumnIndexFromReference) {
    // Letters count as base-26 digits from A=1 to Z=26, less one at the end: XFD is 24*676 + 6*26
    // + 4 = 16384, giving index 16383. Case does not matter and other characters are passed over,
    // so "A$1B" reads as AB, 27. A reference without letters gives column 0.
    const std::pair<const char*, qint64> cases[] = {{"A1", 0},  {"Z9", 25},      {"AA1", 26}, {"AB7", 27},
                                                    {"ab7", 27}, {"", 0},        {"7", 0},    {"XFD1048576", 16383},
                                                    {"A$1B", 27}};
    for (const auto& [ref, index] : cases) EXPECT_EQ(_column_index(QString::fromLatin1(ref)), index) << ref;
    // Forty letters go far past the range of a 64-bit integer, which 26 to the power 14 already
    // exceeds. The result just has to stay above 16383, the last column index, so that it can
    // still be recognised as out of range.
    EXPECT_GT(_column_index(QString(40, QLatin1Char('Z'))), 16383);  // saturates, no overflow
}

TEST(XlsxImport, CellValueRules) {
    const QStringList shared = {"zero", "one"};
    // The cells below are filled by position: reference, type, stored value, then a flag and text
    // for a direct inline string, then a flag and text for joined rich runs. Reordering the
    // members of XlsxCell would silently change what these rows mean.
    struct Case {
        XlsxCell cell;
        QString value;
    };
    // For type "s" the stored text is trimmed and read as a whole-number index into the two shared
    // strings: " 0 " finds "zero", while "2", "-1" and "1.0" find nothing and give an empty value.
    // With no stored value a direct inline text is used, and runs come in only if there is no
    // direct text either.
    const Case cases[] = {
        {{"A1", "s", "1", false, {}, false, {}}, "one"},
        {{"A1", "s", " 0 ", false, {}, false, {}}, "zero"},
        {{"A1", "s", "2", false, {}, false, {}}, ""},
        {{"A1", "s", "-1", false, {}, false, {}}, ""},
        {{"A1", "s", "1.0", false, {}, false, {}}, ""},
        {{"A1", "s", "", true, "inline", false, {}}, "inline"},  // empty stored value: not a shared lookup
        {{"A1", "inlineStr", "", true, "text", false, {}}, "text"},
        {{"A1", "inlineStr", "", false, {}, true, "runs"}, "runs"},
        {{"A1", "inlineStr", "", true, "direct", true, "runs"}, "direct"},
        {{"A1", "inlineStr", "stored", false, {}, true, "runs"}, "stored"},  // runs only fill an empty cell
        {{"A1", "n", "3.25", false, {}, false, {}}, "3.25"},
        {{"A1", "b", "0", false, {}, false, {}}, "0"},
        {{"A1", "", "", false, {}, false, {}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(_cell_value(c.cell, shared), c.value) << c.cell.stored.toStdString();
}

TEST(XlsxImport, NumbersReadAsTheShortestTextOfTheirValue) {
    // A number with a fraction or exponent is read as a double and written as the shortest text
    // that gives the same double. "19.989999999999998" and "19.99" name the same double, so the
    // shorter is shown; 0.30000000000000004 is a neighbour of 0.3 and keeps its digits. Exponent
    // form starts at 1e21 and below 1e-6, the same switch points JavaScript uses. "1e999" has no
    // finite value and stays as written.
    const std::pair<const char*, const char*> numeric[] = {
        {"19.989999999999998", "19.99"},
        {"19.9899999999999999998", "19.99"},
        {"0.30000000000000004", "0.30000000000000004"},  // a different double from 0.3
        {"4.0", "4"},
        {"4.", "4"},
        {"-2.50", "-2.5"},
        {"-0.0", "0"},
        {"1.5E-7", "1.5e-7"},
        {"1E+20", "100000000000000000000"},
        {"1e21", "1e+21"},
        {"123456789.125", "123456789.125"},
        {"0.1e1", "1"},
        {"0.000001", "0.000001"},
        {"0.0000005", "5e-7"},
        {"-0.5", "-0.5"},
        {"00.5", "0.5"},
        {"1.50", "1.5"},
        {"123456789012345.5", "123456789012345.5"},
        {"0.1234567890123456789", "0.12345678901234568"},
        {"999999999999999.9", "999999999999999.9"},
        // Whole numbers keep their digits: a long code typed as a number is not rounded.
        {"12345678901234567890", "12345678901234567890"},
        {"0012345", "0012345"},
        {"-7", "-7"},
        // Not a decimal number: as written.
        {"abc", "abc"},
        {" 3.50", " 3.50"},
        {"+5.0", "+5.0"},
        {"inf", "inf"},
        {"nan", "nan"},
        {"1e999", "1e999"},
        {"", ""},
    };
    for (const auto& [stored, shown] : numeric) {
        // A cell without a type attribute is a number by default, so the empty type must behave
        // exactly like "n".
        for (const char* type : {"", "n"}) {
            const XlsxCell cell{"A1", QString::fromLatin1(type), QString::fromLatin1(stored), false, {}, false, {}};
            EXPECT_EQ(_cell_value(cell, {}), QString::fromLatin1(shown)) << stored << " t=" << type;
        }
    }
    // Other cell types keep the stored text.
    for (const char* type : {"str", "b", "e", "d", "inlineStr"}) {
        // The same digits become "19.99" in a number cell, so this value shows at once if the
        // shortening were applied to a type that must keep its text.
        const XlsxCell cell{"A1", QString::fromLatin1(type), QStringLiteral("19.989999999999998"), false, {}, false, {}};
        EXPECT_EQ(_cell_value(cell, {}), "19.989999999999998") << type;
    }
}

// Builds small workbooks around given row markup. The parts listed here include no
// xl/workbook.xml, so these tests rely on the fallback to xl/worksheets/sheet1.xml, whose name
// must not change here.
class BuiltWorkbook : public ::testing::Test {
protected:
    // Calls with the same name write to the same path. Read one workbook before building the next,
    // as the loops below do.
    QString build(const QByteArray& sheet_data, const QList<QByteArray>& shared = {}, const char* name = "stock.xlsx") {
        ZipParts parts = {{"xl/worksheets/sheet1.xml", sheet_xml(sheet_data)}};
        // An empty list leaves the shared strings part out altogether, which is how a test gets a
        // workbook without one.
        if (!shared.isEmpty()) parts.push_back({"xl/sharedStrings.xml", shared_strings_xml(shared)});
        const QString path = dir.file(QString::fromLatin1(name));
        write_zip(path, parts);
        return path;
    }
    TempDir dir;
};

// Serves twice: as the namespace of the r:id attribute and, with "/worksheet" or another type
// appended by rel(), as the relationship type.
const char* const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// ISO Strict files use these names in place of the usual ones. An importer that compares just the
// usual namespaces would find no sheet data in them.
const char* const STRICT_NS = "http://purl.oclc.org/ooxml/spreadsheetml/main";
const char* const STRICT_REL_NS = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The empty bookViews element comes before the sheets, so the reader has to step over elements it
// does not need.
QByteArray workbook_xml(const QByteArray& sheets, const char* ns = test::MAIN_NS, const char* rel_ns = REL_NS) {
    return QByteArray("<?xml version=\"1.0\"?><workbook xmlns=\"") + ns + "\" xmlns:r=\"" + rel_ns +
           "\"><bookViews/><sheets>" + sheets + "</sheets></workbook>";
}

// The package namespace stays the same for Strict workbooks; there it is the Type values inside
// the relationships that differ.
QByteArray rels_xml(const QByteArray& relationships) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + relationships +
           "</Relationships>";
}

QByteArray rel(const char* id, const char* target, const char* type = "worksheet", const char* base = REL_NS) {
    // The first operand must be a QByteArray. Adding two char pointers would not compile, and the
    // later pieces are joined through its operator+.
    return QByteArray("<Relationship Id=\"") + id + "\" Type=\"" + base + "/" + type + "\" Target=\"" + target + "\"/>";
}

// A worksheet whose one column is headed "SKU" and holds `sku`.
QByteArray sku_sheet(const QByteArray& sku, const char* ns = test::MAIN_NS) {
    // The sku works as a marker: giving different parts different values lets the imported
    // identity key tell which part was read.
    return QByteArray("<worksheet xmlns=\"") + ns + "\"><sheetData><row>" + istr("A1", "SKU") + "</row><row>" +
           istr("A2", sku) + "</row></sheetData></worksheet>";
}

// Shows which worksheet part the import picks. The choice is not asked for directly but read back
// from the identity keys of the imported items.
class FirstSheet : public ::testing::Test {
protected:
    QStringList skus(const ZipParts& parts) {
        const QString path = dir.file("book.xlsx");
        write_zip(path, parts);
        return field(import_spreadsheet(path, xlsx_source(), {}).new_items, &InventoryItem::identity_key);
    }
    TempDir dir;
};

TEST_F(FirstSheet, IsFoundThroughTheWorkbookAndItsRelationships) {
    // Tab order is the order of the sheet elements. "Stock" comes first although both its sheetId
    // and its relationship number are higher, so sorting by either would pick "Old".
    const QByteArray two_tabs = "<sheet name=\"Stock\" sheetId=\"2\" r:id=\"rId7\"/><sheet name=\"Old\" sheetId=\"1\" r:id=\"rId1\"/>";
    struct Case {
        const char* what;
        ZipParts parts;
        const char* sku;
    };
    // The first tab's r:id, rId7, leads to a relationship and its Target to a part. Relative
    // targets start from xl/, so "./tabs/../Stock%20Tab.xml" becomes "xl/Stock Tab.xml"; a leading
    // slash starts from the root of the zip. A tab whose relationship type is chartsheet is passed
    // over. If the chain breaks because the workbook, the relationships or the target part is
    // absent, the fixed name xl/worksheets/sheet1.xml is used, hence "OLD".
    const Case cases[] = {
        {"tabs reordered: the first tab lives in sheet2.xml",
         {{"xl/workbook.xml", workbook_xml(two_tabs)},
          {"xl/_rels/workbook.xml.rels", rels_xml(rel("rId1", "worksheets/sheet1.xml") + rel("rId7", "worksheets/sheet2.xml"))},
          {"xl/worksheets/sheet1.xml", sku_sheet("OLD")},
          {"xl/worksheets/sheet2.xml", sku_sheet("FIRST")}},
         "FIRST"},
        {"any part name, absolute target",
         {{"xl/workbook.xml", workbook_xml(two_tabs)},
          {"xl/_rels/workbook.xml.rels", rels_xml(rel("rId1", "/xl/worksheets/sheet1.xml") + rel("rId7", "/data/Stock Tab.xml"))},
          {"xl/worksheets/sheet1.xml", sku_sheet("OLD")},
          {"data/Stock Tab.xml", sku_sheet("FIRST")}},
         "FIRST"},
        {"relative target with dot segments and an escaped space",
         {{"xl/workbook.xml", workbook_xml(two_tabs)},
          {"xl/_rels/workbook.xml.rels", rels_xml(rel("rId1", "worksheets/sheet1.xml") + rel("rId7", "./tabs/../Stock%20Tab.xml"))},
          {"xl/worksheets/sheet1.xml", sku_sheet("OLD")},
          {"xl/Stock Tab.xml", sku_sheet("FIRST")}},
         "FIRST"},
        {"a chart sheet in front: the first worksheet",
         {{"xl/workbook.xml", workbook_xml("<sheet name=\"Chart\" sheetId=\"3\" r:id=\"rId3\"/>" + two_tabs)},
          {"xl/_rels/workbook.xml.rels",
           rels_xml(rel("rId3", "chartsheets/sheet1.xml", "chartsheet") + rel("rId1", "worksheets/sheet1.xml") +
                    rel("rId7", "worksheets/sheet2.xml"))},
          {"xl/chartsheets/sheet1.xml", "<chartsheet/>"},
          {"xl/worksheets/sheet1.xml", sku_sheet("OLD")},
          {"xl/worksheets/sheet2.xml", sku_sheet("FIRST")}},
         "FIRST"},
        {"Strict workbook, relationships and worksheet, prefixed",
         {{"xl/workbook.xml",
           QByteArray("<x:workbook xmlns:x=\"") + STRICT_NS + "\" xmlns:rel=\"" + STRICT_REL_NS +
               "\"><x:sheets><x:sheet name=\"Stock\" sheetId=\"2\" rel:id=\"rId7\"/><x:sheet name=\"Old\" "
               "sheetId=\"1\" rel:id=\"rId1\"/></x:sheets></x:workbook>"},
          {"xl/_rels/workbook.xml.rels",
           rels_xml(rel("rId1", "worksheets/sheet1.xml", "worksheet", STRICT_REL_NS) +
                    rel("rId7", "worksheets/sheet2.xml", "worksheet", STRICT_REL_NS))},
          {"xl/worksheets/sheet1.xml", sku_sheet("OLD", STRICT_NS)},
          {"xl/worksheets/sheet2.xml", sku_sheet("FIRST", STRICT_NS)}},
         "FIRST"},
        {"no relationships part: sheet1.xml",
         {{"xl/workbook.xml", workbook_xml(two_tabs)},
          {"xl/worksheets/sheet1.xml", sku_sheet("OLD")},
          {"xl/worksheets/sheet2.xml", sku_sheet("FIRST")}},
         "OLD"},
        {"no workbook part: sheet1.xml",
         {{"xl/_rels/workbook.xml.rels", rels_xml(rel("rId7", "worksheets/sheet2.xml"))},
          {"xl/worksheets/sheet1.xml", sku_sheet("OLD")},
          {"xl/worksheets/sheet2.xml", sku_sheet("FIRST")}},
         "OLD"},
        {"relationship pointing at a missing part: sheet1.xml",
         {{"xl/workbook.xml", workbook_xml(two_tabs)},
          {"xl/_rels/workbook.xml.rels", rels_xml(rel("rId1", "worksheets/sheet1.xml") + rel("rId7", "worksheets/gone.xml"))},
          {"xl/worksheets/sheet1.xml", sku_sheet("OLD")}},
         "OLD"},
    };
    // The comparison is with a one-element list, so a case also fails if nothing was imported or
    // if rows of both sheets came through.
    for (const Case& c : cases) EXPECT_EQ(skus(c.parts), QStringList{c.sku}) << c.what;
}

TEST_F(FirstSheet, StrictSharedStringsAndInlineStrings) {
    // Covers shared strings, inline runs and a number in one Strict sheet, because each is found
    // through namespaced elements and could fail by itself.
    const QByteArray sheet = QByteArray("<worksheet xmlns=\"") + STRICT_NS +
                             "\"><sheetData><row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>Name</t></is>"
                             "</c></row><row><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><r><t>Tea </t>"
                             "</r><r><t>Bowl</t></r></is></c><c r=\"C2\"><v>19.989999999999998</v></c></row></sheetData></worksheet>";
    // The second entry carries a phonetic guide, "ess". If it were joined to the text, the key
    // would read "S-1ess".
    const QByteArray shared = QByteArray("<sst xmlns=\"") + STRICT_NS +
                              "\"><si><t>SKU</t></si><si><t>S-1</t><rPh sb=\"0\" eb=\"3\"><t>ess</t></rPh></si></sst>";
    const QString path = dir.file("strict.xlsx");
    write_zip(path, {{"xl/worksheets/sheet1.xml", sheet}, {"xl/sharedStrings.xml", shared}});
    const auto rows = raw_rows(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (QStringList{"S-1", "Tea Bowl", "19.99"}));
}

TEST_F(FirstSheet, WorkbookPartsAreUntrustedToo) {
    const ZipParts good = {{"xl/workbook.xml", workbook_xml("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>")},
                           {"xl/_rels/workbook.xml.rels", rels_xml(rel("rId1", "worksheets/sheet1.xml"))},
                           {"xl/worksheets/sheet1.xml", sku_sheet("OLD")}};
    // Proves that the unaltered parts import, so the failures below come from the one part that
    // was changed.
    EXPECT_EQ(skus(good), QStringList{"OLD"});
    // Indexes 0 and 1 are the workbook and its relationships. The worksheet at index 2 stays
    // intact, so an import that ignored the damaged part and fell back to sheet1.xml would succeed
    // and fail this test.
    for (std::size_t i : {0, 1}) {
        const QString part = good[i].first;
        ZipParts parts = good;
        // The entity is declared but not used: the declaration alone has to be refused.
        parts[i].second = "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x/>";
        write_zip(dir.file("dtd.xlsx"), parts);
        expect_failure([&] { import_spreadsheet(dir.file("dtd.xlsx"), xlsx_source(), {}); }, "XmlError", "DTD");
        // Cutting 12 bytes leaves the text ending in "</sheets" or "</Re", in the middle of a
        // closing tag. A damaged part is an error that names the part, whereas an absent one leads
        // to the fallback.
        parts[i].second = good[i].second.left(good[i].second.size() - 12);
        write_zip(dir.file("cut.xlsx"), parts);
        expect_failure([&] { import_spreadsheet(dir.file("cut.xlsx"), xlsx_source(), {}); }, "XmlError",
                       part.toStdString().c_str());
    }
}

TEST_F(FirstSheet, NoSheetDataAtAllIsAnError) {
    // Three ways to have no usable sheetData: a foreign namespace, no such element, and no
    // namespace at all. A sheet with sheetData but no rows is different and imports as an empty
    // result.
    const QByteArray cases[] = {
        "<worksheet xmlns=\"urn:not-spreadsheetml\"><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>",
        QByteArray("<worksheet xmlns=\"") + test::MAIN_NS + "\"><dimension ref=\"A1\"/></worksheet>",
        "<worksheet><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>",  // no namespace
    };
    for (const QByteArray& sheet : cases) {
        write_zip(dir.file("empty.xlsx"), {{"xl/worksheets/sheet1.xml", sheet}});
        expect_failure([&] { import_spreadsheet(dir.file("empty.xlsx"), xlsx_source(), {}); }, "WorkbookError",
                       "no sheet data");
    }
    // A chart sheet alone is no worksheet: the fallback part is missing.
    write_zip(dir.file("chart.xlsx"),
              {{"xl/workbook.xml", workbook_xml("<sheet name=\"C\" sheetId=\"1\" r:id=\"rId1\"/>")},
               {"xl/_rels/workbook.xml.rels", rels_xml(rel("rId1", "chartsheets/sheet1.xml", "chartsheet"))},
               {"xl/chartsheets/sheet1.xml", "<chartsheet/>"}});
    expect_failure([&] { import_spreadsheet(dir.file("chart.xlsx"), xlsx_source(), {}); }, "WorkbookError",
                   "no worksheet");
}

TEST_F(BuiltWorkbook, RichInlineStringsJoinTheirRuns) {
    // Line breaks and spaces between elements are layout and dropped, while spaces inside a t
    // element are text and kept. Several t elements in one run are joined, a direct t wins over
    // runs, and a cell holding just a phonetic guide is empty.
    const struct {
        QByteArray cell;
        const char* value;
    } cases[] = {
        {"<c r=\"A2\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>Tea </t></r><r><t>Bowl</t></r></is></c>", "Tea Bowl"},
        {"<c r=\"A2\" t=\"inlineStr\"><is>\n <r><t xml:space=\"preserve\"> a </t></r>\n <r><t/></r><rPh><t>x</t></rPh></is></c>",
         " a "},
        {"<c r=\"A2\" t=\"inlineStr\"><is><r><t>&lt;b&gt;</t><t>two t</t></r><r><rPr/></r><r><t>\xF0\x9F\x8D\xB5</t></r></is></c>",
         "<b>two t\xF0\x9F\x8D\xB5"},
        {"<c r=\"A2\" t=\"inlineStr\"><is><t>direct</t><r><t>run</t></r></is></c>", "direct"},
        {"<c r=\"A2\" t=\"inlineStr\"><is><rPh><t>phonetic only</t></rPh></is></c>", ""},
    };
    for (const auto& c : cases) {
        // The cell says A2 but arrives as rows[0], because rows are counted in the order they
        // appear and just the letters of the reference are used.
        const auto rows = raw_rows(build("<row>" + c.cell + "</row>"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].value(0), QString::fromUtf8(c.value)) << c.cell.constData();
    }
}

TEST_F(BuiltWorkbook, PhoneticRunsAreLeftOutOfSharedStrings) {
    // In a shared string a direct t and the runs after it are joined, giving "Tea Bowl"; an inline
    // cell with both keeps the direct text alone. The second entry nests a run inside the phonetic
    // guide, so the whole guide element has to be skipped, not merely its own t.
    const auto rows = raw_rows(build("<row><c t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>",
                                     {"<t>Tea</t><rPh sb=\"0\" eb=\"3\"><t>TEE</t></rPh><r><t> Bowl</t></r>"
                                      "<phoneticPr fontId=\"0\"/>",
                                      "<r><t>A</t></r><rPh><r><t>nested</t></r></rPh><r><t>B</t></r>"}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QStringList{"Tea Bowl", "AB"}));
}

TEST_F(BuiltWorkbook, BlankFirstRowGivesNoHeadings) {
    // The first row is taken as headings even when it is empty; the reader does not search for a
    // better one. "Lamp" and "L-1" then belong to no field, but the row has text and so goes to
    // review.
    const QString path = build("<row/><row>" + istr("A2", "Lamp") + istr("B2", "L-1") + "</row><row>" +
                               istr("A3", "  ") + "</row>");
    const auto r = import_spreadsheet(path, xlsx_source(), {});
    EXPECT_TRUE(r.new_items.empty());
    ASSERT_EQ(r.review_items.size(), 1u);  // the blank third row is skipped
    // An item left without a name gets the placeholder "Item".
    EXPECT_EQ(r.review_items[0].product_name, "Item");
}

TEST_F(BuiltWorkbook, CellsWithoutReferenceLandInTheFirstColumn) {
    // A missing reference means column 0, not the column after the previous cell. "first" and
    // "second" both land under "Name", and the later cell replaces the earlier one.
    const QString path = build("<row><c t=\"inlineStr\"><is><t>Name</t></is></c>" + istr("B1", "SKU") +
                               "</row><row><c t=\"inlineStr\"><is><t>first</t></is></c>"
                               "<c t=\"inlineStr\"><is><t>second</t></is></c>" + istr("B2", "S-1") + "</row>");
    const auto r = import_spreadsheet(path, xlsx_source(), {});
    ASSERT_EQ(r.new_items.size(), 1u);
    EXPECT_EQ(r.new_items[0].original_product_name, "second");
}

TEST_F(BuiltWorkbook, RepeatedHeadingsLaterColumnWinsAndShortRowsReadEmpty) {
    // Headings are compared trimmed and without case, so "sku" and " SKU " name the same field and
    // column C overrides column A. The second row ends before "Price", which reads as empty; the
    // third has no sku in either column and goes to review.
    const QString path = build("<row>" + istr("A1", "sku") + istr("B1", "Name") + istr("C1", " SKU ") +
                               istr("D1", "Price") + "</row><row>" + istr("A2", "first") + istr("B2", "Lamp") +
                               istr("C2", "second") + "</row><row>" + istr("B3", "Only Name") + "</row>");
    const auto r = import_spreadsheet(path, xlsx_source(), {});
    EXPECT_EQ(field(r.new_items, &InventoryItem::identity_key), QStringList{"second"});
    EXPECT_EQ(r.new_items[0].price, "");
    EXPECT_EQ(field(r.review_items, &InventoryItem::original_product_name), QStringList{"Only Name"});
}

TEST_F(BuiltWorkbook, FarColumnsAreReadWithoutPaddingEveryRow) {
    QByteArray data = "<row>" + istr("A1", "SKU") + istr("XFD1", "Category") + "</row>";
    // Row numbers 2 to 2001 give 2000 items. Each reaches the last column, 16384, so storing them
    // at full width would take 32,768,000 cells.
    for (int r = 2; r < 2002; ++r) {
        const QByteArray n = QByteArray::number(r);
        // The temporary byte arrays behind constData() live until the end of the full expression,
        // so the pointers are valid while istr runs.
        data += "<row>" + istr(("A" + n).constData(), "S-" + n) + istr(("XFD" + n).constData(), "far " + n) + "</row>";
    }
    data += "<row>" + istr("XFC9", "beyond the headings only") + "</row>";  // no heading: blank row
    const auto r = import_spreadsheet(build(data), xlsx_source(), {});
    ASSERT_EQ(r.new_items.size(), 2000u);
    EXPECT_EQ(r.new_items.back().category, "far 2001");
    ASSERT_EQ(r.review_items.size(), 1u);  // not blank, so it is a row, but it has no identity
    EXPECT_EQ(r.review_items[0].category, "");
}

TEST_F(BuiltWorkbook, OnlyMainNamespaceRowsUnderSheetDataCount) {
    // Each foreign piece would leave a trace if it were accepted: the o:row would add an item, the
    // o:c at A3 would overwrite "K-1" because later cells win, and the row after sheetData would
    // add another item. The w prefix also shows that elements are matched by namespace and not by
    // literal name.
    const QByteArray sheet =
        QByteArray("<w:worksheet xmlns:w=\"") + test::MAIN_NS +
        "\" xmlns:o=\"urn:other\"><w:sheetData>"
        "<w:row><w:c r=\"A1\" t=\"inlineStr\"><w:is><w:t>sku</w:t></w:is></w:c></w:row>"
        "<o:row><w:c r=\"A2\" t=\"inlineStr\"><w:is><w:t>foreign</w:t></w:is></w:c></o:row>"
        "<w:row><w:c r=\"A3\"><w:v>K-1</w:v></w:c><o:c r=\"A3\"><w:v>foreign</w:v></o:c></w:row>"
        "</w:sheetData><w:row><w:c r=\"A9\"><w:v>outside</w:v></w:c></w:row></w:worksheet>";
    const QString path = dir.file("ns.xlsx");
    write_zip(path, {{"xl/worksheets/sheet1.xml", sheet}});
    const auto r = import_spreadsheet(path, xlsx_source(), {});
    EXPECT_EQ(field(r.new_items, &InventoryItem::identity_key), QStringList{"K-1"});
    EXPECT_TRUE(r.review_items.empty());
}

TEST_F(BuiltWorkbook, NoRowsAndNoSharedStringsPart) {
    // A sheet without rows has no heading row either; the result is three empty lists and not an
    // error.
    auto r = import_spreadsheet(build(""), xlsx_source(), {});
    EXPECT_TRUE(r.new_items.empty() && r.review_items.empty() && r.duplicate_items.empty());
    // Shared-string cells without the part read as empty.
    r = import_spreadsheet(build("<row>" + istr("A1", "sku") + istr("B1", "name") +
                                 "</row><row><c r=\"A2\" t=\"s\"><v>0</v></c>" + istr("B2", "Lamp") + "</row>"),
                           xlsx_source(), {});
    // Index 0 has no list to point into, so the sku is empty and the lamp goes to review for lack
    // of an identity.
    EXPECT_EQ(field(r.review_items, &InventoryItem::original_product_name), QStringList{"Lamp"});
}

TEST_F(BuiltWorkbook, ExtensionIsCheckedWithoutRegardToCase) {
    const QByteArray data = "<row>" + istr("A1", "sku") + "</row><row>" + istr("A2", "S-1") + "</row>";
    // The content is the same valid workbook throughout this test, so the file name alone decides.
    // In "stock.xlsx.csv" the last extension is the one that counts.
    EXPECT_EQ(import_spreadsheet(build(data, {}, "stock.XLSX"), xlsx_source(), {}).new_items.size(), 1u);
    for (const char* name : {"stock.xls", "stock", "stock.xlsx.csv"}) {
        const QString path = build(data, {}, name);
        expect_failure([&] { import_spreadsheet(path, xlsx_source(), {}); }, "UnsupportedFileType",
                       "This version currently supports .xlsx spreadsheet files.");
    }
}

TEST_F(BuiltWorkbook, BrokenWorkbooksFailWithMessages) {
    const QString not_zip = dir.write("text.xlsx", "name,sku\nLamp,1\n");
    expect_failure([&] { import_spreadsheet(not_zip, xlsx_source(), {}); }, "ZipError", "not a readable .xlsx");

    // A zip keeps its central directory at the end, so the first half of a good file has lost the
    // list of its parts.
    QByteArray whole = TempDir::read(fixture("openpyxl_inventory.xlsx"));
    const QString truncated = dir.write("truncated.xlsx", whole.left(whole.size() / 2));
    expect_failure([&] { import_spreadsheet(truncated, xlsx_source(), {}); }, "ZipError", "not a readable .xlsx");

    // A file that cannot be opened is reported as FileError with its name, apart from the ZipError
    // for a file that opens but is no zip.
    expect_failure([&] { import_spreadsheet(dir.file("absent.xlsx"), xlsx_source(), {}); }, "FileError", "absent.xlsx");

    const QString no_sheet = dir.file("nosheet.xlsx");
    // The one worksheet is named sheet2.xml and no workbook part points to it. The import does not
    // search for other sheets, and the message names the part it wanted.
    write_zip(no_sheet, {{"xl/worksheets/sheet2.xml", sheet_xml("")}});
    expect_failure([&] { import_spreadsheet(no_sheet, xlsx_source(), {}); }, "WorkbookError",
                   "xl/worksheets/sheet1.xml");

    const QString malformed = dir.file("malformed.xlsx");
    // The row is still open when sheetData closes. The parse error has to be reported ahead of the
    // missing namespace, which alone would give "no sheet data".
    write_zip(malformed, {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row></sheetData>"}});
    expect_failure([&] { import_spreadsheet(malformed, xlsx_source(), {}); }, "XmlError", "not well-formed");

    const QString cut_xml = dir.file("cut.xlsx");
    // Here the text simply stops. Running out of input in the middle of the document must count as
    // an error and not as the end of the rows.
    write_zip(cut_xml, {{"xl/worksheets/sheet1.xml", sheet_xml("<row>").left(80)}});
    expect_failure([&] { import_spreadsheet(cut_xml, xlsx_source(), {}); }, "XmlError", "not well-formed");

    const QString bad_shared = dir.file("badshared.xlsx");
    // The sheet has no cells that use shared strings, yet the broken part still fails the import.
    write_zip(bad_shared, {{"xl/worksheets/sheet1.xml", sheet_xml("")}, {"xl/sharedStrings.xml", "<sst><si>"}});
    expect_failure([&] { import_spreadsheet(bad_shared, xlsx_source(), {}); }, "XmlError", "xl/sharedStrings.xml");

    // XFE is one column past XFD, the last one allowed, so this is the smallest reference that
    // must be refused.
    const QString far = build("<row><c r=\"XFE1\"><v>1</v></c></row>");
    expect_failure([&] { import_spreadsheet(far, xlsx_source(), {}); }, "WorkbookError", "XFE1");

    // A long reference is cut by characters: the flower on the cut is kept whole.
    const QString flowered = build("<row><c r=\"" + QByteArray(39, 'Z') + "\xF0\x9F\x8C\xB8Z1\"><v>1</v></c></row>");
    // The flower is the 40th character but takes two UTF-16 units in a QString, so a cut after 40
    // units would split it. The full stop in the expected text shows that the trailing "Z1" was
    // dropped.
    expect_failure([&] { import_spreadsheet(flowered, xlsx_source(), {}); }, "WorkbookError",
                   (std::string(39, 'Z') + "\xF0\x9F\x8C\xB8.").c_str());
}

TEST(XlsxHostile, DtdIsRefused) {
    expect_failure([] { import_spreadsheet(fixture("dtd_inventory.xlsx"), xlsx_source(), {}); }, "XmlError", "DTD");
    TempDir dir;
    const QString in_shared = dir.file("dtd_shared.xlsx");
    // The sheet is valid and empty, so the refusal has to come from reading the shared strings
    // part.
    write_zip(in_shared, {{"xl/worksheets/sheet1.xml", sheet_xml("")},
                          {"xl/sharedStrings.xml", "<!DOCTYPE sst [<!ENTITY a \"aaaa\">]><sst/>"}});
    expect_failure([&] { import_spreadsheet(in_shared, xlsx_source(), {}); }, "XmlError", "DTD");
}

TEST(XlsxHostile, ZipBombFailsBeforeInflating) {
    // No limits are passed, so the default ones have to stop this file, and the message has to
    // name the part concerned.
    expect_failure([] { import_spreadsheet(fixture("bomb_inventory.xlsx"), xlsx_source(), {}); }, "SizeLimitError",
                   "xl/worksheets/sheet1.xml");
}

TEST(XlsxHostile, InflatedSizeIsBoundedWhileStreaming) {
    // A sheet that is well-formed all the way: only the bound stops it.
    TempDir dir;
    QByteArray rows;
    // The row tags alone take 11 bytes, or 220,000 for all rows, well above the 65,536 allowed
    // below.
    for (int i = 0; i < 20000; ++i) rows += "<row>" + istr("A1", "sku") + "</row>";
    const QString path = dir.file("big.xlsx");
    write_zip(path, {{"xl/worksheets/sheet1.xml", sheet_xml(rows)}});
    XlsxLimits limits;
    limits.max_sheet_bytes = 64 * 1024;
    expect_failure([&] { import_spreadsheet(path, xlsx_source(), {}, limits); }, "SizeLimitError", "sheet1.xml");
    // The same file imports under the default limits, which shows that the lowered bound caused
    // the failure and not the content.
    EXPECT_NO_THROW(import_spreadsheet(path, xlsx_source(), {}));
}

TEST(XlsxHostile, SharedStringCountAndSizeAreBounded) {
    TempDir dir;
    const QString path = dir.file("many.xlsx");
    QList<QByteArray> strings;
    // Eleven strings against a limit of ten: the smallest count that must fail.
    for (int i = 0; i < 11; ++i) strings.append("<t>s" + QByteArray::number(i) + "</t>");
    write_zip(path, {{"xl/worksheets/sheet1.xml", sheet_xml("")}, {"xl/sharedStrings.xml", shared_strings_xml(strings)}});
    XlsxLimits limits;
    limits.max_shared_strings = 10;
    expect_failure([&] { import_spreadsheet(path, xlsx_source(), {}, limits); }, "SizeLimitError", "10 shared strings");
    // Puts the count limit back to its default, so that the next failure can come from the byte
    // limit alone.
    limits = {};
    // The eleven t elements come to exactly 100 bytes, ten of 9 and one of 10, so the markup
    // around them takes the part over the limit.
    limits.max_shared_strings_bytes = 100;
    expect_failure([&] { import_spreadsheet(path, xlsx_source(), {}, limits); }, "SizeLimitError",
                   "xl/sharedStrings.xml");
    limits.max_shared_strings_bytes = 10000;
    EXPECT_NO_THROW(import_spreadsheet(path, xlsx_source(), {}, limits));
}

TEST(XlsxHostile, InvalidUtf8InAPartIsMalformed) {
    TempDir dir;
    const QString path = dir.file("badutf8.xlsx");
    // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, and
    // the markup after it does not continue one. The import must fail instead of putting a
    // replacement character into the name.
    write_zip(path, {{"xl/worksheets/sheet1.xml", sheet_xml("<row>" + istr("A1", "caf\xE9") + "</row>")}});
    expect_failure([&] { import_spreadsheet(path, xlsx_source(), {}); }, "XmlError", "sheet1.xml");
}

}  // namespace
