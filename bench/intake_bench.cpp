// Inventory intake: CSV import of 1M generated rows (title simplification off and on), the
// bare CSV reader, and .xlsx import of 100k rows. Reports rows/s and the process's peak
// resident memory.

#include "bench_fixtures.h"
#include "core/intake/csv_importer.h"
#include "core/intake/spreadsheet_importer.h"
#include "core/io/csv.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <random>
#include <string>

namespace {

using namespace kestrova;

using bench::InventoryRow;
using bench::write_inventory_csv;

// Leaves `all_new` off, so the workbook has blank and repeated SKUs at the same rows as the CSV.
InventoryRow make_row(std::mt19937& rng, int i) { return bench::make_inventory_row(rng, i); }

// Escapes the two characters that XML forbids in element text. Quotes pass through, so the result
// is not fit for an attribute value.
std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else out += c;
    }
    return out;
}

// Turns a zero-based column into spreadsheet letters: 0 is A, 25 is Z, 26 is AA. There is no zero
// digit, hence the "i - 1" at each step: for 27, i becomes 28, 27 % 26 gives B, then 0 gives A in
// front, making AB.
std::string column_name(int i) {
    std::string s;
    for (++i; i > 0; i = (i - 1) / 26) s.insert(s.begin(), char('A' + (i - 1) % 26));
    return s;
}

// Writes an .xlsx workbook like a spreadsheet program does: text in shared strings,
// numbers stored as numbers, cell references on every cell.
void write_inventory_xlsx(const QString& path, int rows, unsigned seed = 11) {
    std::mt19937 rng(seed);
    std::vector<std::string> shared;
    std::unordered_map<std::string, int> index;
    // Returns the text's position in `shared`, adding it on first sight. emplace leaves a known
    // text's number alone, so a repeated category is stored once. The number passed in is the size
    // before the push_back, which is where the text lands.
    auto sst = [&](const std::string& s) {
        auto [it, added] = index.emplace(s, int(shared.size()));
        if (added) shared.push_back(s);
        return it->second;
    };
    // Static, so the text outlives the call and each call overwrites it. The zip library reads it
    // in place.
    static std::string sheet;
    sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\""
            "http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // Each cell is a pair: true writes the text as a number, unescaped, so it must be plain
    // digits; false writes an index into the shared strings.
    auto row_xml = [&](int r, const std::vector<std::pair<bool, std::string>>& cells) {
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // Blank cells are left out, but `c` still counts them, so a row without a SKU goes
            // from A to C and the price stays in its column.
            if (cells[c].second.empty()) continue;
            const std::string ref = column_name(int(c)) + std::to_string(r);
            if (cells[c].first) sheet += "<c r=\"" + ref + "\"><v>" + cells[c].second + "</v></c>";
            else sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(sst(cells[c].second)) + "</v></c>";
        }
        sheet += "</row>";
    };
    row_xml(1, {{false, "Product Name"}, {false, "SKU"}, {false, "Price"}, {false, "Quantity"}, {false, "Image URL"},
                {false, "Category"}});
    for (int i = 0; i < rows; ++i) {
        const InventoryRow r = make_row(rng, i);
        // Sheet rows count from 1 and the header takes the first, so item 0 goes to row 2.
        row_xml(i + 2, {{false, r.title}, {false, r.sku}, {true, r.price}, {true, r.quantity}, {false, r.image},
                        {false, r.category}});
    }
    sheet += "</sheetData></worksheet>";
    static std::string strings;
    strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\""
              "http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // Must run after the last row, since the rows fill `shared`. Its order must be kept, because
    // cells refer to strings by position.
    for (const auto& s : shared) strings += "<si><t>" + xml_escape(s) + "</t></si>";
    strings += "</sst>";

    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The final 0 tells libzip not to free the buffer. It does not copy it either, so `sheet` and
    // `strings` must stay unchanged until zip_close, which does the reading and writing.
    zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_buffer(z, sheet.data(), sheet.size(), 0), 0);
    zip_file_add(z, "xl/sharedStrings.xml", zip_source_buffer(z, strings.data(), strings.size(), 0), 0);
    zip_close(z);
}

// Reads the kernel's high-water mark, given in KiB, and divides by 1024: 204800 gives 200. The
// mark covers the whole process, including the building of the fixtures, and does not fall between
// benchmarks. Gives 0 where /proc cannot be read.
double peak_rss_mb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// `dir` must be declared first: the two paths are initialised from it, and its destructor removes
// the files at exit.
struct Files {
    QTemporaryDir dir;
    QString csv = dir.filePath(QStringLiteral("inventory 1M.csv"));
    QString xlsx = dir.filePath(QStringLiteral("inventory 100k.xlsx"));
    qint64 csv_bytes = 0;
    Files() {
        csv_bytes = write_inventory_csv(csv, 1000000);
        write_inventory_xlsx(xlsx, 100000);
    }
};

// Built on the first call and then shared. Benchmarks call it before their loop, so writing the
// files is not timed.
Files& files() {
    static Files f;
    return f;
}

// Opens the file anew in each iteration, so opening is part of the time. `records` restarts at 0
// each time, and the header is taken off when rows are reported.
void BM_CsvRead(benchmark::State& state) {
    auto& f = files();
    qint64 records = 0;
    for (auto _ : state) {
        CsvReader reader = CsvReader::open(f.csv);
        CsvRecord r;
        records = 0;
        while (reader.next(r)) ++records;
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * (records - 1));
    state.SetBytesProcessed(state.iterations() * f.csv_bytes);
}

// The argument switches title simplification. The empty third parameter means no existing
// inventory, so duplicates can come only from within the file.
void BM_CsvImport(benchmark::State& state) {
    auto& f = files();
    SourceProfile source;
    source.simplify_product_titles = state.range(0) != 0;
    std::size_t items = 0;
    for (auto _ : state) {
        // Held by pointer so that reset() can free the result while the clock is paused; a plain
        // local would be destroyed inside the timed part.
        auto r = std::make_unique<InventoryImport>(import_csv(f.csv, source, {}));
        // New, duplicate and review items together, so rows set aside still count towards the
        // rate.
        items = r->new_items.size() + r->duplicate_items.size() + r->review_items.size();
        state.PauseTiming();  // freeing a million items is not part of the import
        r.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * qint64(items));
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

// Works like BM_CsvImport on a tenth of the rows, so compare the two by items per second and not
// by time.
void BM_XlsxImport(benchmark::State& state) {
    auto& f = files();
    SourceProfile source;
    std::size_t items = 0;
    for (auto _ : state) {
        auto r = std::make_unique<InventoryImport>(import_spreadsheet(f.xlsx, source, {}));
        items = r->new_items.size() + r->duplicate_items.size() + r->review_items.size();
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * qint64(items));
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

// Duplicate detection must stay linear: files of all-new identities at two sizes, read
// against an inventory that already holds 100k items. Items per second should not fall
// as the file grows.
struct AllNewFiles {
    // Declared first for the same reason as in Files: both paths come from it.
    QTemporaryDir dir;
    QString half = dir.filePath(QStringLiteral("all new 500k.csv"));
    QString full = dir.filePath(QStringLiteral("all new 1M.csv"));
    std::vector<InventoryItem> existing;
    AllNewFiles() {
        // The same seed for both makes this file equal to the first half of the larger one, so
        // only the length differs between the runs.
        write_inventory_csv(half, 500000, 5, true);
        write_inventory_csv(full, 1000000, 5, true);
        existing.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            InventoryItem item;
            // This prefix never occurs in the generated files, so each look-up against the stock
            // misses.
            item.identity_key = QStringLiteral("STOCK-%1").arg(i);
            existing.push_back(std::move(item));
        }
    }
};

// The fixture is static, so both sizes share one set of files, written before the first timed
// loop.
void BM_DuplicateDetection_AllNew(benchmark::State& state) {
    static AllNewFiles f;
    // Any argument other than 1000000 reads the smaller file, so a new size needs its own file and
    // a case here.
    const QString& path = state.range(0) == 1000000 ? f.full : f.half;
    SourceProfile source;
    std::size_t items = 0;
    for (auto _ : state) {
        auto r = std::make_unique<InventoryImport>(import_csv(path, source, f.existing));
        items = r->new_items.size() + r->duplicate_items.size() + r->review_items.size();
        // A duplicate would mean the identities overlap, and the figures would no longer describe
        // an all-new file.
        if (!r->duplicate_items.empty()) state.SkipWithError("an all-new file produced duplicates");
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * qint64(items));
}

// Peak memory is per process and only grows: the smaller runs come first.
BENCHMARK(BM_CsvRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XlsxImport)->Unit(benchmark::kMillisecond)->Iterations(3);
// Simplification runs second, and its peak memory can only equal or exceed that of the plain run
// before it. Fixed iteration counts keep these long runs from being repeated.
BENCHMARK(BM_CsvImport)->Arg(0)->Arg(1)->ArgName("simplify")->Unit(benchmark::kMillisecond)->Iterations(2);
// The arguments must match the row counts AllNewFiles writes, as they choose the file.
BENCHMARK(BM_DuplicateDetection_AllNew)->Arg(500000)->Arg(1000000)->ArgName("rows")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
