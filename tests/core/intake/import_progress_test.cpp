// Long imports report how far they are and stop when asked, changing nothing.

#include "core/intake/csv_importer.h"
#include "core/intake/spreadsheet_importer.h"
#include "core/io/error.h"
#include "support/temp_dir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::TempDir;

namespace {

SourceProfile csv_source() {
    SourceProfile s;
    s.source_type = "csv_file";
    return s;
}

// Each row gets an SKU of its own, SKU0, SKU1 and so on, so no row repeats another. A second call
// with the same directory writes to the same file name.
QString big_csv(TempDir& dir, int rows) {
    QByteArray csv = "Name,SKU,Price\r\n";
    for (int i = 0; i < rows; ++i)
        csv += "Product " + QByteArray::number(i) + " with a name,SKU" + QByteArray::number(i) + ",9.99\r\n";
    return dir.write("big.csv", csv);
}

struct Seen {
    std::vector<std::pair<qint64, qint64>> calls;
    int stop_at = -1;  // the call that answers "stop"; -1: never
    ImportProgress hook() {
        // The hook keeps a pointer to this object, so the Seen must outlive the import and stay in
        // place. A call is recorded before it is answered, which makes indexes start at 0: with
        // stop_at 1 the first call returns true and the second false.
        return [this](qint64 done, qint64 total) {
            calls.emplace_back(done, total);
            return int(calls.size()) - 1 != stop_at;
        };
    }
};

TEST(ImportProgress, CsvReportsBytesReadOfTheFileSize) {
    TempDir dir;
    for (const int rows : {3, 60000}) {
        const QString path = big_csv(dir, rows);
        const qint64 size = QFileInfo(path).size();
        Seen seen;
        const InventoryImport with = import_csv(path, csv_source(), {}, seen.hook());
        const InventoryImport without = import_csv(path, csv_source(), {});
        ASSERT_FALSE(seen.calls.empty()) << rows;
        EXPECT_EQ(seen.calls.back(), std::make_pair(size, size)) << rows;
        // The bytes done may repeat but not fall, and the total stays the file size. With a single
        // call this loop does nothing and the check of the last call covers it.
        for (std::size_t i = 1; i < seen.calls.size(); ++i) {
            EXPECT_GE(seen.calls[i].first, seen.calls[i - 1].first) << rows;
            EXPECT_EQ(seen.calls[i].second, size) << rows;
        }
        // The small file may report just once. The large one needs at least three calls, so a mere
        // start and end report would not pass.
        if (rows > 1000) {
            EXPECT_GT(seen.calls.size(), 2u);
        }
        ASSERT_EQ(with.new_items.size(), without.new_items.size()) << rows;
        EXPECT_EQ(with.new_items.back().identity_key, without.new_items.back().identity_key);
    }
}

TEST(ImportProgress, StoppingEndsTheReadWithACancelError) {
    TempDir dir;
    const QString csv = big_csv(dir, 60000);
    const QString xlsx = QStringLiteral(KESTROVA_TEST_DATA_DIR "/intake/handmade_inventory.xlsx");
    SourceProfile sheet;
    sheet.source_type = "spreadsheet_file";
    struct Case {
        const char* name;
        int stop_at;
        std::function<InventoryImport(const ImportProgress&)> run;
    };
    // The lambdas refer to csv, xlsx and sheet instead of copying them, so those have to be
    // declared before the table and outlive it.
    const std::vector<Case> cases = {
        {"csv at once", 0, [&](const ImportProgress& p) { return import_csv(csv, csv_source(), {}, p); }},
        {"csv part way", 1, [&](const ImportProgress& p) { return import_csv(csv, csv_source(), {}, p); }},
        {"xlsx at once", 0, [&](const ImportProgress& p) { return import_spreadsheet(xlsx, sheet, {}, {}, p); }},
    };
    for (const Case& c : cases) {
        Seen seen;
        seen.stop_at = c.stop_at;
        try {
            c.run(seen.hook());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), QStringLiteral("ImportCanceled")) << c.name;
        }
        EXPECT_EQ(int(seen.calls.size()), c.stop_at + 1) << c.name;  // nothing asked after "stop"
    }
}

}  // namespace
