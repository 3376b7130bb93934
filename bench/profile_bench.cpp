// Profile load and save on a large shop (100k items, 100k sales, 2000 outcomes), and the
// same at half the size to show that both grow linearly with the profile.

#include "bench_fixtures.h"

#include "core/profile/profile_json.h"
#include "core/profile/store.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace kestrova;

struct LargeProfile {
    QTemporaryDir dir;
    ProfileStore store{dir.path()};
    AppProfile profile;
    qint64 bytes = 0;
    explicit LargeProfile(int records) : profile(bench::make_large_profile(records, records, records / 50)) {
        store.save(profile);
        bytes = QFile(store.profile_path()).size();
    }
};

// Records per list (items and sales; outcomes are a fiftieth of that).
LargeProfile& fixture(int records) {
    static std::map<int, std::unique_ptr<LargeProfile>> made;
    auto& f = made[records];
    if (!f) f = std::make_unique<LargeProfile>(records);
    return *f;
}

void BM_ProfileSerialize(benchmark::State& state) {
    auto& f = fixture(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(profile_to_json(f.profile));
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_ProfileSave(benchmark::State& state) {
    auto& f = fixture(int(state.range(0)));
    for (auto _ : state) f.store.save(f.profile);
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["file_MB"] = double(f.bytes) / 1e6;
}

void BM_ProfileLoad(benchmark::State& state) {
    auto& f = fixture(int(state.range(0)));
    std::unique_ptr<AppProfile> loaded;
    for (auto _ : state) {
        loaded = std::make_unique<AppProfile>(f.store.load());
        benchmark::DoNotOptimize(loaded.get());
        state.PauseTiming();  // freeing the records is measured on its own below
        loaded.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

// What a command pays at exit for the profile it loaded (a loaded profile, not a copy: a
// copy shares its texts with the original and frees none of them).
void BM_ProfileFree(benchmark::State& state) {
    auto& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto loaded = std::make_unique<AppProfile>(f.store.load());
        state.ResumeTiming();
        loaded.reset();
    }
}

BENCHMARK(BM_ProfileSerialize)->Arg(100000)->ArgName("records")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ProfileSave)->Arg(50000)->Arg(100000)->ArgName("records")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ProfileLoad)->Arg(50000)->Arg(100000)->ArgName("records")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ProfileFree)->Arg(100000)->ArgName("records")->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
