// The printed listing of an import must say exactly what import_csv would do: the same
// lists, lines, order and errors, whatever the text and whichever way the file is read.

#include "core/intake/csv_listing.h"

#include "core/intake/csv_importer.h"
#include "core/io/error.h"
#include "support/temp_dir.h"
#include "title_corpus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

// Joining the blocks in order keeps the comparison independent of where one block ends and the
// next begins.
std::string joined(const ImportLines& lines) {
    std::string out;
    for (const std::string& block : lines.blocks) out += block;
    return out;
}

// The lines kestrova-cli printed from the items of import_csv.
std::string lines_of(const std::vector<InventoryItem>& items) {
    std::string out;
    for (const InventoryItem& item : items) {
        // This layout is compared byte for byte with the listing, so a change of indent, separator
        // or placeholder has to be made on both sides.
        out += "  " + item.identity_key.toStdString() + " | " +
               (item.product_name.isEmpty() ? std::string(NO_PRODUCT_NAME_LINE) : item.product_name.toStdString()) + "\n";
    }
    return out;
}

// The count is checked apart from the text, since the listing carries it as a field of its own.
// Nothing here ends the test, so one run can report differences in several lists.
void expect_same(const ImportLines& got, const std::vector<InventoryItem>& items, const char* list) {
    EXPECT_EQ(got.count, items.size()) << list;
    const std::string a = joined(got), b = lines_of(items);
    if (a == b) return;
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // Starts the excerpt at the last line feed at or before the difference. from never exceeds at,
    // so neither substr can start past the end of its text, even when one text is a prefix of the
    // other.
    const std::size_t from = b.rfind('\n', at) == std::string::npos ? 0 : b.rfind('\n', at);
    ADD_FAILURE() << list << ": first difference at byte " << at << "\n listed: " << a.substr(from, 200)
                  << "\n items:  " << b.substr(from, 200);
}

// Cells from a small seeded generator: titles of the title corpus, identities that repeat in
// other letter cases and spellings, blank and white-space cells, markup, quotes, line breaks.
class CellMaker {
public:
    explicit CellMaker(std::uint64_t seed) : titles_(seed), state_(seed) {}

    // The state wraps modulo 2^64, which is well defined for unsigned numbers. The shift keeps the
    // upper 31 bits, since the low bits of such a generator repeat after short periods. n must not
    // be 0.
    std::uint64_t pick(std::uint64_t n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state_ >> 33) % n;
    }

    QString title() {
        // Ten of the fourteen values give a corpus title unaltered. Case 3 holds a comma, quotes
        // and a line break, so it depends on the quoting in cell().
        switch (pick(14)) {
        case 0: return {};
        case 1: return QStringLiteral(" \u00A0 ");
        case 2: return QStringLiteral("\u3000") + titles_.next() + QStringLiteral("\u2028");
        case 3: return QStringLiteral("<b>Mug</b> \"14 oz\", \\ blue\r\nsecond line");
        default: return titles_.next();
        }
    }

    QString identity(int row) {
        // Groups of entries differ just in letter case, outer white space or spelling, which makes
        // near and true repeats. QStringLiteral takes its length from the literal, so the zero
        // character in one entry does not cut it short.
        static const QStringList pool = {
            QStringLiteral("SKU-7"),  QStringLiteral("sku-7"),     QStringLiteral(" Sku-7 "),
            QStringLiteral("\u212A9"),  // Kelvin sign: lowers to "k9"
            QStringLiteral("k9"),     QStringLiteral("K9"),        QStringLiteral("ÄBC-1"),
            QStringLiteral("äbc-1"),  QStringLiteral("\u00A0ÄBC-1\u0085"), QStringLiteral("İ-2"),
            QStringLiteral("i\u0307-2"), QStringLiteral("🌸-3"),  QStringLiteral("\u202Eرمز-4"),
            QStringLiteral("x\u0301"), QStringLiteral("X\u0301"), QStringLiteral("a\u0000b"),
            QStringLiteral("<script>5</script>"), QStringLiteral("\"q\",6"),
        };
        switch (pick(10)) {
        case 0: return {};
        case 1: return QStringLiteral("   ");
        case 2:
        case 3: return pool[qsizetype(pick(std::uint64_t(pool.size())))];
        // Rows 17, 5017 and so on reuse an earlier number: 5017 / 7 gives ID-716, which row 716
        // may have used already, so the two halves of a repeat can lie thousands of rows apart.
        default: return QStringLiteral("ID-%1").arg(row % 5000 == 17 ? row / 7 : row);
        }
    }

private:
    test::TitleCorpus titles_;
    std::uint64_t state_;
};

// Quotes a cell when it has to and doubles the quotes inside: the text "q",6 becomes """q"",6".
// Searching bytes works because UTF-8 never uses these ASCII values inside a longer character.
QByteArray cell(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r')) return bytes;
    bytes.replace("\"", "\"\"");
    return "\"" + bytes + "\"";
}

// Headings "Title" / "Name" / "SKU" / "Barcode" so that both alias columns of a field are
// there: a blank first choice falls back to the second.
QByteArray hard_csv(int rows, std::uint64_t seed) {
    CellMaker make(seed);
    // A hex escape swallows every hex digit that follows it, so the first heading must not begin
    // with 0-9 or A-F unless the literal is split there.
    QByteArray csv = "\xEF\xBB\xBFTitle,Name, SKU ,Barcode,Price,Category\r\n";
    for (int i = 0; i < rows; ++i) {
        if (make.pick(200) == 0) csv += make.pick(2) ? "\r\n" : "\n";
        const bool blank_first = make.pick(6) == 0;
        csv += cell(blank_first ? QStringLiteral(" ") : make.title()) + "," + cell(make.title()) + ",";
        csv += cell(make.identity(i));
        // Two rows in three stop after the SKU cell and are shorter than the heading line. In the
        // others Barcode is drawn for i + 1: row 4 with a blank SKU can offer ID-5, which row 5
        // may use itself.
        if (make.pick(3) == 0) csv += "," + cell(make.identity(i + 1)) + ",9.99,Mugs";
        csv += make.pick(2) ? "\r\n" : "\n";
    }
    return csv;
}

SourceProfile source(bool simplify, TextMap mapping = {}) {
    SourceProfile s;
    s.id = QStringLiteral("source_abc");
    s.simplify_product_titles = simplify;
    s.field_mapping = std::move(mapping);
    return s;
}

std::vector<InventoryItem> stock(std::initializer_list<const char*> identities) {
    std::vector<InventoryItem> out;
    for (const char* id : identities) {
        InventoryItem item;
        item.identity_key = QString::fromUtf8(id);
        out.push_back(item);
    }
    return out;
}

}  // namespace

TEST(CsvListing, ListsWhatTheImportWouldWhateverTheTextAndTheWayItIsRead) {
    TempDir dir;
    // " id-40 " differs from a generated ID-40 in blanks and letter case, and the empty identity
    // meets rows whose own is blank; both readers have to agree on these too.
    const std::vector<InventoryItem> existing = stock({"ID-3", " id-40 ", "\u212A9", "ÄBC-1", "", "🌸-3"});
    struct Case {
        const char* what;
        int rows;
        bool simplify;
        TextMap mapping;
    };
    const Case cases[] = {
        {"small file, one thread", 3000, false, {}},
        {"large file, read in parts", 60000, false, {}},
        {"large file with simplified titles", 30000, true, {}},
        {"mapped columns, blank cells kept", 3000, false,
         TextMap{{QStringLiteral("product_name"), QStringLiteral("NAME")},
                 {QStringLiteral("identity_key"), QStringLiteral(" barcode")}}},
    };
    std::uint64_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray csv = hard_csv(c.rows, ++seed);
        // Guards the premise of this case: at 4194304 bytes or less the run would no longer cover
        // a large file.
        if (c.rows == 60000) {
            ASSERT_GT(csv.size(), 4 << 20);
        }
        const QString path = dir.write(QStringLiteral("stock.csv"), csv);
        const SourceProfile src = source(c.simplify, c.mapping);
        const InventoryImport items = import_csv(path, src, existing);
        // The one import_csv result above is the reference; the number of builder threads, zero
        // included, must not change a line or its order.
        for (const unsigned builders : {0u, 1u, 3u}) {
            SCOPED_TRACE(testing::Message() << builders << " builder thread(s)");
            const ImportListing listing = detail::list_csv_import(path, src, existing, builders);
            expect_same(listing.new_items, items.new_items, "new");
            expect_same(listing.duplicate_items, items.duplicate_items, "duplicates");
            expect_same(listing.review_items, items.review_items, "review");
        }
        // Two empty lists would compare equal, so these floors prove that generated rows really
        // reached both lists.
        EXPECT_GT(items.duplicate_items.size(), 10u);
        EXPECT_GT(items.review_items.size(), 10u);
    }
}

TEST(CsvListing, EmptyFilesAndFilesOfHeadingsOnly) {
    TempDir dir;
    for (const QByteArray& csv : {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("\r\n\r\n"),
                                 QByteArray("Name,SKU\r\n"), QByteArray("\nMug,1\n")}) {
        const QString path = dir.write(QStringLiteral("stock.csv"), csv);
        const InventoryImport items = import_csv(path, source(false), {});
        const ImportListing listing = list_csv_import(path, source(false), {});
        expect_same(listing.new_items, items.new_items, "new");
        expect_same(listing.review_items, items.review_items, "review");
        expect_same(listing.duplicate_items, items.duplicate_items, "duplicates");
    }
}

TEST(CsvListing, FailsWithTheErrorOfTheImport) {
    TempDir dir;
    QByteArray large = hard_csv(60000, 5);
    // C3 opens a two-byte character and 28 cannot continue it. The quoted line break ahead of it
    // makes the lines and rows of the file count differently.
    const QByteArray bad_small = "Name,SKU\r\n\"Mug\r\nline\",1\r\nbad \xC3\x28 name,2\r\n";
    QByteArray bad_large = large;
    bad_large += "\"two\nlines \xFF\",1\r\n";
    for (int i = 0; i < 5000; ++i) bad_large += "after,A" + QByteArray::number(i) + "\r\n";
    QByteArray bad_early = large;
    // The row goes in after the first line feed from 3 MiB on. If there were none, indexOf would
    // give -1 and the row would land at byte 0.
    bad_early.insert(bad_early.indexOf("\n", 3 << 20) + 1, "\xED\xA0\x80,1\r\n");  // a surrogate in UTF-8

    for (const QByteArray& csv : {bad_small, bad_large, bad_early}) {
        const QString path = dir.write(QStringLiteral("stock.csv"), csv);
        QString expected_kind, expected_message;
        try {
            import_csv(path, source(false), {});
            ADD_FAILURE() << "import_csv read it";
        } catch (const Error& e) {
            expected_kind = e.kind();
            expected_message = e.message();
        }
        for (const unsigned builders : {0u, 2u}) {
            try {
                detail::list_csv_import(path, source(false), {}, builders);
                ADD_FAILURE() << "the listing read it";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), expected_kind);
                EXPECT_EQ(e.message(), expected_message);
                // Comparing with the import alone would pass if both failed in the same wrong way,
                // so the kind is also pinned by name.
                EXPECT_EQ(e.kind(), QStringLiteral("UnicodeDecodeError"));
            }
        }
    }

    try {
        list_csv_import(dir.file(QStringLiteral("missing.csv")), source(false), {});
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("FileError"));
    }
}
