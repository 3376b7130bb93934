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

QString fixture(const char* name) { return QDir(KESTROVA_TEST_DATA_DIR "/intake").filePath(QString::fromLatin1(name)); }

SourceProfile xlsx_source(TextMap mapping = {}) {
    SourceProfile s;
    s.id = QStringLiteral("source_x");
    s.source_type = QStringLiteral("spreadsheet_file");
    s.field_mapping = std::move(mapping);
    return s;
}

QStringList field(const std::vector<InventoryItem>& items, QString InventoryItem::*member) {
    QStringList out;
    for (const auto& i : items) out.append(i.*member);
    return out;
}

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
        ADD_FAILURE() << "no failure, expected " << kind;
    } catch (const Error& e) {
        EXPECT_EQ(e.kind().toStdString(), kind) << e.message().toStdString();
        EXPECT_THAT(e.message().toStdString(), HasSubstr(text));
    }
}

TEST(XlsxImport, OpenpyxlWorkbook) {
    const auto r = import_spreadsheet(fixture("openpyxl_inventory.xlsx"), xlsx_source({{"category", "Active"}}), {});
    EXPECT_EQ(field(r.new_items, &InventoryItem::identity_key), (QStringList{"OB-15PM", "12345678901"}));
    EXPECT_EQ(field(r.new_items, &InventoryItem::price), (QStringList{"49.99", "7.50"}));
    EXPECT_EQ(field(r.new_items, &InventoryItem::quantity), (QStringList{"3", "0"}));
    EXPECT_EQ(field(r.new_items, &InventoryItem::category), (QStringList{"1", "0"}));  // booleans as stored
    EXPECT_EQ(r.new_items[1].original_product_name, QString::fromUtf8("Caf\u00e9 Mug\u2122"));
    EXPECT_EQ(r.new_items[1].product_name, QString::fromUtf8("Caf\u00e9 Mug"));
    EXPECT_EQ(r.new_items[0].source_batch_id, "openpyxl_inventory");
    // The blank row is skipped; the lamp has no identity; "ob-15pm" repeats the first item.
    EXPECT_EQ(field(r.review_items, &InventoryItem::original_product_name), QStringList{"No Identity Lamp"});
    EXPECT_EQ(field(r.duplicate_items, &InventoryItem::review_reason), QStringList{"Duplicate identity key: ob-15pm"});

    // Dates are their serial numbers; no number format is applied.
    const auto rows = raw_rows(fixture("openpyxl_inventory.xlsx"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1][5], "45306");
}

TEST(XlsxImport, HandAssembledWorkbookWithSharedRichAndInlineStrings) {
    const auto rows = raw_rows(fixture("handmade_inventory.xlsx"));
    ASSERT_EQ(rows.size(), 6u);  // row numbers are ignored: no gaps
    EXPECT_EQ(rows[0].size(), 28);
    EXPECT_EQ(rows[0][27], "Category");  // AB1

    const auto r = import_spreadsheet(fixture("handmade_inventory.xlsx"), xlsx_source(), {});
    EXPECT_EQ(field(r.new_items, &InventoryItem::original_product_name),
              (QStringList{"OtterBox Case & Stand", QString::fromUtf8("Caf\u00e9kafe"), "Replaced"}));
    // An inline string without a direct t falls back to the stored value.
    EXPECT_EQ(field(r.new_items, &InventoryItem::identity_key), (QStringList{"0012345", "RICH-1", "R-2"}));
    // A shared-string index outside the list reads as empty.
    EXPECT_EQ(field(r.new_items, &InventoryItem::price), (QStringList{"9.5", "", ""}));
    EXPECT_EQ(r.new_items[0].category, "Far Column");
    // A shared-string index that is not a number reads as empty: no identity.
    ASSERT_EQ(r.review_items.size(), 1u);
    EXPECT_EQ(r.review_items[0].original_product_name, "Spaced   Name");
    EXPECT_EQ(r.review_items[0].product_name, "Spaced Name");
    EXPECT_EQ(r.review_items[0].price, "1");
    EXPECT_TRUE(r.duplicate_items.empty());
}

TEST(XlsxImport, ColumnIndexFromReference) {
    const std::pair<const char*, qint64> cases[] = {{"A1", 0},  {"Z9", 25},      {"AA1", 26}, {"AB7", 27},
                                                    {"ab7", 27}, {"", 0},        {"7", 0},    {"XFD1048576", 16383},
                                                    {"A$1B", 27}};
    for (const auto& [ref, index] : cases) EXPECT_EQ(_column_index(QString::fromLatin1(ref)), index) << ref;
    EXPECT_GT(_column_index(QString(40, QLatin1Char('Z'))), 16383);  // saturates, no overflow
}

TEST(XlsxImport, CellValueRules) {
    const QStringList shared = {"zero", "one"};
    struct Case {
        XlsxCell cell;
        QString value;
    };
    const Case cases[] = {
        {{"A1", "s", "1", false, {}}, "one"},
        {{"A1", "s", " 0 ", false, {}}, "zero"},
        {{"A1", "s", "2", false, {}}, ""},
        {{"A1", "s", "-1", false, {}}, ""},
        {{"A1", "s", "1.0", false, {}}, ""},
        {{"A1", "s", "", true, "inline"}, "inline"},  // empty stored value: not a shared lookup
        {{"A1", "inlineStr", "", true, "text"}, "text"},
        {{"A1", "n", "3.25", false, {}}, "3.25"},
        {{"A1", "b", "0", false, {}}, "0"},
        {{"A1", "", "", false, {}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(_cell_value(c.cell, shared), c.value) << c.cell.stored.toStdString();
}

class BuiltWorkbook : public ::testing::Test {
protected:
    QString build(const QByteArray& sheet_data, const QList<QByteArray>& shared = {}, const char* name = "stock.xlsx") {
        ZipParts parts = {{"xl/worksheets/sheet1.xml", sheet_xml(sheet_data)}};
        if (!shared.isEmpty()) parts.push_back({"xl/sharedStrings.xml", shared_strings_xml(shared)});
        const QString path = dir.file(QString::fromLatin1(name));
        write_zip(path, parts);
        return path;
    }
    TempDir dir;
};

TEST_F(BuiltWorkbook, BlankFirstRowGivesNoHeadings) {
    const QString path = build("<row/><row>" + istr("A2", "Lamp") + istr("B2", "L-1") + "</row><row>" +
                               istr("A3", "  ") + "</row>");
    const auto r = import_spreadsheet(path, xlsx_source(), {});
    EXPECT_TRUE(r.new_items.empty());
    ASSERT_EQ(r.review_items.size(), 1u);  // the blank third row is skipped
    EXPECT_EQ(r.review_items[0].product_name, "Item");
}

TEST_F(BuiltWorkbook, CellsWithoutReferenceLandInTheFirstColumn) {
    const QString path = build("<row><c t=\"inlineStr\"><is><t>Name</t></is></c>" + istr("B1", "SKU") +
                               "</row><row><c t=\"inlineStr\"><is><t>first</t></is></c>"
                               "<c t=\"inlineStr\"><is><t>second</t></is></c>" + istr("B2", "S-1") + "</row>");
    const auto r = import_spreadsheet(path, xlsx_source(), {});
    ASSERT_EQ(r.new_items.size(), 1u);
    EXPECT_EQ(r.new_items[0].original_product_name, "second");
}

TEST_F(BuiltWorkbook, RepeatedHeadingsLaterColumnWinsAndShortRowsReadEmpty) {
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
    for (int r = 2; r < 2002; ++r) {
        const QByteArray n = QByteArray::number(r);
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
    auto r = import_spreadsheet(build(""), xlsx_source(), {});
    EXPECT_TRUE(r.new_items.empty() && r.review_items.empty() && r.duplicate_items.empty());
    // Shared-string cells without the part read as empty.
    r = import_spreadsheet(build("<row>" + istr("A1", "sku") + istr("B1", "name") +
                                 "</row><row><c r=\"A2\" t=\"s\"><v>0</v></c>" + istr("B2", "Lamp") + "</row>"),
                           xlsx_source(), {});
    EXPECT_EQ(field(r.review_items, &InventoryItem::original_product_name), QStringList{"Lamp"});
}

TEST_F(BuiltWorkbook, ExtensionIsCheckedWithoutRegardToCase) {
    const QByteArray data = "<row>" + istr("A1", "sku") + "</row><row>" + istr("A2", "S-1") + "</row>";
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

    QByteArray whole = TempDir::read(fixture("openpyxl_inventory.xlsx"));
    const QString truncated = dir.write("truncated.xlsx", whole.left(whole.size() / 2));
    expect_failure([&] { import_spreadsheet(truncated, xlsx_source(), {}); }, "ZipError", "not a readable .xlsx");

    expect_failure([&] { import_spreadsheet(dir.file("absent.xlsx"), xlsx_source(), {}); }, "FileError", "absent.xlsx");

    const QString no_sheet = dir.file("nosheet.xlsx");
    write_zip(no_sheet, {{"xl/worksheets/sheet2.xml", sheet_xml("")}});
    expect_failure([&] { import_spreadsheet(no_sheet, xlsx_source(), {}); }, "WorkbookError",
                   "xl/worksheets/sheet1.xml");

    const QString malformed = dir.file("malformed.xlsx");
    write_zip(malformed, {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row></sheetData>"}});
    expect_failure([&] { import_spreadsheet(malformed, xlsx_source(), {}); }, "XmlError", "not well-formed");

    const QString cut_xml = dir.file("cut.xlsx");
    write_zip(cut_xml, {{"xl/worksheets/sheet1.xml", sheet_xml("<row>").left(80)}});
    expect_failure([&] { import_spreadsheet(cut_xml, xlsx_source(), {}); }, "XmlError", "not well-formed");

    const QString bad_shared = dir.file("badshared.xlsx");
    write_zip(bad_shared, {{"xl/worksheets/sheet1.xml", sheet_xml("")}, {"xl/sharedStrings.xml", "<sst><si>"}});
    expect_failure([&] { import_spreadsheet(bad_shared, xlsx_source(), {}); }, "XmlError", "xl/sharedStrings.xml");

    const QString far = build("<row><c r=\"XFE1\"><v>1</v></c></row>");
    expect_failure([&] { import_spreadsheet(far, xlsx_source(), {}); }, "WorkbookError", "XFE1");
}

TEST(XlsxHostile, DtdIsRefused) {
    expect_failure([] { import_spreadsheet(fixture("dtd_inventory.xlsx"), xlsx_source(), {}); }, "XmlError", "DTD");
    TempDir dir;
    const QString in_shared = dir.file("dtd_shared.xlsx");
    write_zip(in_shared, {{"xl/worksheets/sheet1.xml", sheet_xml("")},
                          {"xl/sharedStrings.xml", "<!DOCTYPE sst [<!ENTITY a \"aaaa\">]><sst/>"}});
    expect_failure([&] { import_spreadsheet(in_shared, xlsx_source(), {}); }, "XmlError", "DTD");
}

TEST(XlsxHostile, ZipBombFailsBeforeInflating) {
    expect_failure([] { import_spreadsheet(fixture("bomb_inventory.xlsx"), xlsx_source(), {}); }, "SizeLimitError",
                   "xl/worksheets/sheet1.xml");
}

TEST(XlsxHostile, InflatedSizeIsBoundedWhileStreaming) {
    // A sheet that is well-formed all the way: only the bound stops it.
    TempDir dir;
    QByteArray rows;
    for (int i = 0; i < 20000; ++i) rows += "<row>" + istr("A1", "sku") + "</row>";
    const QString path = dir.file("big.xlsx");
    write_zip(path, {{"xl/worksheets/sheet1.xml", sheet_xml(rows)}});
    XlsxLimits limits;
    limits.max_sheet_bytes = 64 * 1024;
    expect_failure([&] { import_spreadsheet(path, xlsx_source(), {}, limits); }, "SizeLimitError", "sheet1.xml");
    EXPECT_NO_THROW(import_spreadsheet(path, xlsx_source(), {}));
}

TEST(XlsxHostile, SharedStringCountAndSizeAreBounded) {
    TempDir dir;
    const QString path = dir.file("many.xlsx");
    QList<QByteArray> strings;
    for (int i = 0; i < 11; ++i) strings.append("<t>s" + QByteArray::number(i) + "</t>");
    write_zip(path, {{"xl/worksheets/sheet1.xml", sheet_xml("")}, {"xl/sharedStrings.xml", shared_strings_xml(strings)}});
    XlsxLimits limits;
    limits.max_shared_strings = 10;
    expect_failure([&] { import_spreadsheet(path, xlsx_source(), {}, limits); }, "SizeLimitError", "10 shared strings");
    limits = {};
    limits.max_shared_strings_bytes = 100;
    expect_failure([&] { import_spreadsheet(path, xlsx_source(), {}, limits); }, "SizeLimitError",
                   "xl/sharedStrings.xml");
    limits.max_shared_strings_bytes = 10000;
    EXPECT_NO_THROW(import_spreadsheet(path, xlsx_source(), {}, limits));
}

TEST(XlsxHostile, InvalidUtf8InAPartIsMalformed) {
    TempDir dir;
    const QString path = dir.file("badutf8.xlsx");
    write_zip(path, {{"xl/worksheets/sheet1.xml", sheet_xml("<row>" + istr("A1", "caf\xE9") + "</row>")}});
    expect_failure([&] { import_spreadsheet(path, xlsx_source(), {}); }, "XmlError", "sheet1.xml");
}

}  // namespace
