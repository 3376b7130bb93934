// Normalising a 24-megapixel photo (6000 x 4000 JPEG) through prepare_image: read, digest,
// decode, shrink to 4096 x 2731 with the cubic kernel, encode, write, registry update.
// Reports the process's peak resident memory as a counter.
//
// Needs the libvips include flags and QT_NO_KEYWORDS (glib uses "signals" as a name).

#include "core/images/image_pipeline.h"
#include "photo_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vips/vips8>

namespace {

using kestrova::bench::make_photo;

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void prepare_photo(benchmark::State& state, bool sideways) {
    QTemporaryDir dir;
    qputenv("KESTROVA_PUBLIC_IMAGE_CACHE", QDir(dir.path()).filePath(QStringLiteral("cache")).toUtf8());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("photo.jpg"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(make_photo(6000, 4000, sideways)) < 0) {
            state.SkipWithError("could not write the test photo");
            return;
        }
    }
    const long rss_before = peak_rss_kib();
    for (auto _ : state) {
        const kestrova::PreparedImage p = kestrova::prepare_image(path);
        benchmark::DoNotOptimize(p.output_size);
    }
    state.counters["peak_rss_MiB"] = double(peak_rss_kib()) / 1024.0;
    state.counters["rss_before_MiB"] = double(rss_before) / 1024.0;
}

void BM_PrepareImage_24MP_Jpeg(benchmark::State& state) { prepare_photo(state, false); }
void BM_PrepareImage_24MP_Jpeg_Rotated(benchmark::State& state) { prepare_photo(state, true); }

BENCHMARK(BM_PrepareImage_24MP_Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrepareImage_24MP_Jpeg_Rotated)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (VIPS_INIT(argv[0]) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
