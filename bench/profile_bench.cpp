// Profile load and save on a large shop (100k items, 100k sales, 2000 outcomes).

#include "bench_fixtures.h"

#include "core/profile/profile_json.h"
#include "core/profile/store.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace kestrova;

struct LargeProfile {
    QTemporaryDir dir;
    ProfileStore store{dir.path()};
    AppProfile profile = bench::make_large_profile(100000, 100000, 2000);
    qint64 bytes = 0;
    LargeProfile() {
        store.save(profile);
        bytes = QFile(store.profile_path()).size();
    }
};

LargeProfile& fixture() {
    static LargeProfile f;
    return f;
}

void BM_ProfileSerialize(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(profile_to_json(f.profile));
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

void BM_ProfileSave(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) f.store.save(f.profile);
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["file_MB"] = double(f.bytes) / 1e6;
}

void BM_ProfileLoad(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.store.load());
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

BENCHMARK(BM_ProfileSerialize)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProfileSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProfileLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
