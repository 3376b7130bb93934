// What the automatic backups cost on a large shop (100k items, 100k sales, 2000 outcomes):
// an ordinary save (the day's copy already taken), the check every save makes, the day's
// first save with its copy, the copy alone, and listing the backups.
// The ordinary save without backups is BM_ProfileSave/100000 in bench_profile.

#include "bench_fixtures.h"

#include "core/io/clock.h"
#include "core/profile/backups.h"
#include "core/profile/store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kestrova;

constexpr int RECORDS = 100000;

struct Shop {
    QTemporaryDir dir;
    ProfileStore store{dir.path()};
    AppProfile profile = bench::make_large_profile(RECORDS, RECORDS, RECORDS / 50);
    qint64 bytes = 0;
    FixedClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), QDate(2026, 3, 1)};
    int day = 0;
    Shop() {
        ScopedClock guard(clock);
        store.save(profile);
        store.save(profile);  // the day's copy is taken
        bytes = QFile(store.profile_path()).size();
    }
    // Moves the clock to the next day.
    void next_day() {
        ++day;
        const QDate date = QDate(2026, 3, 1).addDays(day);
        clock.set(QDateTime(date, QTime(9, 0), Qt::UTC), date);
    }
};

Shop& shop() {
    static auto made = std::make_unique<Shop>();
    return *made;
}

void BM_SaveWithBackupsOn(benchmark::State& state) {
    auto& s = shop();
    ScopedClock guard(s.clock);
    for (auto _ : state) s.store.save(s.profile);
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["file_MB"] = double(s.bytes) / 1e6;
}

void BM_DailyCheck(benchmark::State& state) {
    auto& s = shop();
    ScopedClock guard(s.clock);
    keep_daily_backup(s.store);
    for (auto _ : state) benchmark::DoNotOptimize(keep_daily_backup(s.store));
}

void BM_FirstSaveOfADay(benchmark::State& state) {
    auto& s = shop();
    ScopedClock guard(s.clock);
    for (auto _ : state) {
        s.next_day();
        s.store.save(s.profile);
    }
}

void BM_BackupCopy(benchmark::State& state) {
    auto& s = shop();
    ScopedClock guard(s.clock);
    for (auto _ : state) benchmark::DoNotOptimize(back_up_profile(s.store, BackupKind::BeforeImport));
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

// With the folder full (7 daily and 5 other copies): the first listing reads every copy,
// later ones only what the first kept beside them.
void fill_folder(Shop& s) {
    for (int i = 0; i < DAILY_BACKUPS_KEPT; ++i) {
        s.next_day();
        s.store.save(s.profile);
    }
    for (int i = 0; i < REPLACEMENT_BACKUPS_KEPT; ++i) back_up_profile(s.store, BackupKind::BeforeImport);
}

void forget_summaries(const Shop& s) {
    QDir folder(backups_folder(s.store));
    for (const QString& f : folder.entryList({QStringLiteral(".*.summary")}, QDir::Files | QDir::Hidden))
        folder.remove(f);
}

void BM_ListBackupsFirst(benchmark::State& state) {
    auto& s = shop();
    ScopedClock guard(s.clock);
    fill_folder(s);
    for (auto _ : state) {
        state.PauseTiming();
        forget_summaries(s);
        state.ResumeTiming();
        benchmark::DoNotOptimize(list_backups(s.store));
    }
    state.counters["backups"] = double(list_backups(s.store).size());
}

void BM_ListBackupsAgain(benchmark::State& state) {
    auto& s = shop();
    ScopedClock guard(s.clock);
    list_backups(s.store);
    for (auto _ : state) benchmark::DoNotOptimize(list_backups(s.store));
}

BENCHMARK(BM_SaveWithBackupsOn)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DailyCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstSaveOfADay)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BackupCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListBackupsFirst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListBackupsAgain)->Unit(benchmark::kMillisecond);

}  // namespace
