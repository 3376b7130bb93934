// The image pipeline on arbitrary local file bytes: a derivative within the bounds, or an
// ImageNormalizationError.
#include "core/images/image_pipeline.h"
#include "core/io/error.h"
#include "fuzz_support.h"

#include <QFileInfo>

using namespace kestrova;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_qt();
    // One worker thread: starting a pool per image costs more than the decoding here.
    qputenv("VIPS_CONCURRENCY", "1");
    qputenv("KESTROVA_PUBLIC_IMAGE_CACHE", QFile::encodeName(fuzz::scratch_dir().filePath(QStringLiteral("cache"))));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::scratch_file(QStringLiteral("photo.jpg"), data, size);
    try {
        const PreparedImage p = prepare_image(path, QStringLiteral("Main Website"));
        if (p.width < 1 || p.height < 1 || p.width > MAX_DIMENSION || p.height > MAX_DIMENSION) std::abort();
        if (p.output_size > MAX_OUTPUT_BYTES || QFileInfo(p.output_path).size() != p.output_size) std::abort();
        QFile::remove(p.output_path);
    } catch (const Error& e) {
        KESTROVA_FUZZ_EXPECT_CLEAR_ERROR(e);
        if (e.kind() != QLatin1String("ImageNormalizationError")) std::abort();
    }
    return 0;
}
