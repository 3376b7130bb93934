// Sales history: POS file import (100k rows) and the weekly summary over 1M sales.

#include "bench_fixtures.h"
#include "core/sales/sales_analytics.h"
#include "core/sales/sales_series.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>
#include <random>

namespace {

using namespace kestrova;

// The input of the import benchmark, written to disk once and removed with its temporary folder
// when the object is destroyed. `dir` must stay declared before `path`, whose initializer asks it
// for the file name.
struct PosFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("pos.csv"));
    qint64 rows = 100000;
    qint64 bytes = 0;
    PosFile() {
        const QByteArray text = bench::pos_sales_csv(rows);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(text);
        // Taken from the generated text, so the benchmark can report bytes per second without
        // reading the file's size.
        bytes = text.size();
    }
};

AppProfile inventory_profile() { return bench::pos_inventory_profile(); }

AppProfile sales_profile(int in_week) { return bench::sales_profile(1000000, in_week); }

void BM_ImportPosSales100k(benchmark::State& state) {
    static PosFile file;
    static const AppProfile base = inventory_profile();
    std::optional<AppProfile> p;
    for (auto _ : state) {
        state.PauseTiming();
        p.reset();  // copying and freeing the 100k-item profile is not the import's time
        // The import appends sales to the profile it is given. Without a fresh copy each time,
        // later iterations would meet their own earlier rows and measure the handling of
        // duplicates.
        p = base;
        state.ResumeTiming();
        const ImportSalesResult r = import_pos_sales_csv(file.path, *p, QStringLiteral("Front Counter"));
        benchmark::DoNotOptimize(r.imported);
    }
    state.SetItemsProcessed(state.iterations() * file.rows);
    state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_ImportPosSales100k)->Unit(benchmark::kMillisecond);

void BM_SummarizeSales1M(benchmark::State& state) {
    // Both profiles are built on the first call, whichever argument runs, and stay in memory
    // together. Being static, they survive the library's repeated calls of this function.
    static const AppProfile all_in_week = sales_profile(100);
    static const AppProfile tenth_in_week = sales_profile(10);
    const AppProfile& p = state.range(0) == 100 ? all_in_week : tenth_in_week;
    for (auto _ : state) {
        const WeeklySalesSummary s = summarize_sales(p, QDate(2024, 3, 4), QDate(2024, 3, 10));
        benchmark::DoNotOptimize(s.total_units);
    }
    // Counts all the sales in the profile, not just those of the week, so the rates for arguments
    // 100 and 10 can be compared directly.
    state.SetItemsProcessed(state.iterations() * qint64(p.sales.size()));
}
BENCHMARK(BM_SummarizeSales1M)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);

// What the sales window adds to the summary on every redraw: the chart series, whose
// eight-week trend reads every sale once more.
void BM_SalesSeries1M(benchmark::State& state) {
    static const AppProfile p = sales_profile(100);
    // Initialized after `p`, which it reads. Summing up once out here keeps that cost out of the
    // loop, which times the series alone.
    static const WeeklySalesSummary s = summarize_sales(p, QDate(2024, 3, 4), QDate(2024, 3, 10));
    for (auto _ : state) {
        const SalesSeries series = sales_series(p, s);
        benchmark::DoNotOptimize(series.trend.back().units);
    }
    state.SetItemsProcessed(state.iterations() * qint64(p.sales.size()));
}
BENCHMARK(BM_SalesSeries1M)->Unit(benchmark::kMillisecond);

// Times the plain text and the HTML report together, so one iteration is the sum of both. The
// million sales only feed the summary beforehand; the loop doesn't read them.
void BM_SummaryText1M(benchmark::State& state) {
    static const AppProfile p = sales_profile(100);
    static const WeeklySalesSummary s = summarize_sales(p, QDate(2024, 3, 4), QDate(2024, 3, 10));
    for (auto _ : state) {
        benchmark::DoNotOptimize(summary_text(s));
        benchmark::DoNotOptimize(report_html(s));
    }
}
BENCHMARK(BM_SummaryText1M)->Unit(benchmark::kMillisecond);

}  // namespace
