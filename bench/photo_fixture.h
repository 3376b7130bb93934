#pragma once

// A synthetic photograph for the image benchmarks. Needs the libvips include flags and
// QT_NO_KEYWORDS (glib uses "signals" as a name).

#include <QByteArray>

#include <vips/vips8>

namespace kestrova::bench {

// A JPEG of `width` x `height` pixels: smooth gradients plus noise, so it compresses like a
// real photo and not like a flat colour. `sideways` tags it with EXIF orientation 6.
inline QByteArray make_photo(int width, int height, bool sideways = false) {
    vips::VImage xyz = vips::VImage::xyz(width, height);
    vips::VImage r = (xyz[0] * (255.0 / width));
    vips::VImage g = (xyz[1] * (255.0 / height));
    vips::VImage b = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("mean", 128.0)->set("sigma", 12.0));
    vips::VImage image = r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (sideways) image.set(VIPS_META_ORIENTATION, 6);
    VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("Q", 92));
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

}  // namespace kestrova::bench
