// Sales history: POS file import (100k rows) and the weekly summary over 1M sales.

#include "core/sales/sales_analytics.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>
#include <random>

namespace {

using namespace kestrova;

const char* const WORDS[] = {"Organic", "Coffee", "Beans", "Ceramic", "Mug",     "Blue",   "Large", "Cotton",
                             "Shirt",   "Desk",   "Lamp",  "Dog",     "Leash",   "Candle", "Steel", "Bottle",
                             "Garden",  "Planter", "Puzzle", "Toy",   "Notebook", "Wallet", "Rug",  "Pillow"};

QString title(std::mt19937& rng) {
    auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QString t;
    const int n = num(2, 4);
    for (int i = 0; i < n; ++i) {
        if (i) t += QLatin1Char(' ');
        t += QLatin1String(WORDS[num(0, int(std::size(WORDS)) - 1)]);
    }
    return t;
}

// A line-item export as a POS writes it: money with "$" and thousands separators,
// separate date and time columns, a quoted notes column.
struct PosFile {
    QTemporaryDir dir;
    QString path;
    qint64 rows = 100000;
    qint64 bytes = 0;
    PosFile() {
        std::mt19937 rng(7);
        auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        QByteArray text = "Date,Time,Category,Item,Qty,SKU,Gross Sales,Net Sales,Transaction ID,Notes\r\n";
        for (qint64 i = 0; i < rows; ++i) {
            const int cents = num(100, 250000);
            const QString money =
                QStringLiteral("\"$%1.%2\"").arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(cents / 100)).arg(cents % 100, 2, 10, QLatin1Char('0'));
            text += QStringLiteral("2024-0%1-%2,1%3:%4:00,%5,%6,%7,SKU-%8,%9,%9,TXN-%10,%11\r\n")
                        .arg(num(1, 9))
                        .arg(num(10, 28))
                        .arg(num(0, 9))
                        .arg(num(10, 59))
                        .arg(i % 3 == 0 ? QString() : QStringLiteral("Dept %1").arg(num(1, 20)))
                        .arg(title(rng))
                        .arg(num(1, 4))
                        .arg(num(1, 5000))
                        .arg(money)
                        .arg(i)
                        .arg(i % 10 == 0 ? QStringLiteral("\"gift, wrapped\"") : QString())
                        .toUtf8();
        }
        path = dir.filePath(QStringLiteral("pos.csv"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(text);
        bytes = text.size();
    }
};

AppProfile inventory_profile() {
    std::mt19937 rng(3);
    AppProfile p;
    for (int i = 0; i < 100000; ++i) {
        InventoryItem it;
        it.product_name = title(rng);
        it.identity_key = QStringLiteral("SKU-%1").arg(i);
        it.category = i % 2 ? QStringLiteral("Category %1").arg(i % 40) : QString();
        p.inventory.push_back(std::move(it));
    }
    return p;
}

void BM_ImportPosSales100k(benchmark::State& state) {
    static PosFile file;
    static const AppProfile base = inventory_profile();
    std::optional<AppProfile> p;
    for (auto _ : state) {
        state.PauseTiming();
        p.reset();  // copying and freeing the 100k-item profile is not the import's time
        p = base;
        state.ResumeTiming();
        const ImportSalesResult r = import_pos_sales_csv(file.path, *p, QStringLiteral("Front Counter"));
        benchmark::DoNotOptimize(r.imported);
    }
    state.SetItemsProcessed(state.iterations() * file.rows);
    state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_ImportPosSales100k)->Unit(benchmark::kMillisecond);

// 1M sales, `in_week` percent of them inside the summarised week.
AppProfile sales_profile(int in_week) {
    std::mt19937 rng(11);
    auto num = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QStringList names;
    for (int i = 0; i < 5000; ++i) names << title(rng) + QStringLiteral(" %1").arg(i);
    AppProfile p;
    p.sales.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
        SaleEvent e;
        e.product_name = names[num(0, names.size() - 1)];
        e.category = QStringLiteral("Category %1").arg(num(1, 40));
        e.quantity = num(1, 4);
        e.gross_sales = QStringLiteral("%1.%2").arg(num(1, 2000)).arg(num(0, 99), 2, 10, QLatin1Char('0'));
        const bool inside = num(1, 100) <= in_week;
        e.sold_at = inside ? QStringLiteral("2024-03-0%1T1%2:30:00+00:00").arg(num(4, 9)).arg(num(0, 9))
                           : QStringLiteral("2023-1%1-1%2T10:00:00-05:00").arg(num(0, 2)).arg(num(0, 9));
        if (i % 2) e.first_listed_at = QStringLiteral("2024-02-%1T09:00:00+00:00").arg(num(10, 28));
        p.sales.push_back(std::move(e));
    }
    return p;
}

void BM_SummarizeSales1M(benchmark::State& state) {
    static const AppProfile all_in_week = sales_profile(100);
    static const AppProfile tenth_in_week = sales_profile(10);
    const AppProfile& p = state.range(0) == 100 ? all_in_week : tenth_in_week;
    for (auto _ : state) {
        const WeeklySalesSummary s = summarize_sales(p, QDate(2024, 3, 4), QDate(2024, 3, 10));
        benchmark::DoNotOptimize(s.total_units);
    }
    state.SetItemsProcessed(state.iterations() * qint64(p.sales.size()));
}
BENCHMARK(BM_SummarizeSales1M)->Arg(100)->Arg(10)->Unit(benchmark::kMillisecond);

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
