#pragma once

// Small images made on the fly with libvips, and hand-built PNG files for the cases a
// regular encoder will not produce (a transparent palette entry no pixel uses, a header
// claiming billions of pixels).

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <vips/vips8>

#include <gtest/gtest.h>

#include <vector>

namespace kestrova::test {

inline void init_vips() {
    static const bool ok = VIPS_INIT("kestrova-test") == 0;
    ASSERT_TRUE(ok);
}

inline QByteArray blob_bytes(VipsBlob* blob) {
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    QByteArray out(static_cast<const char*>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// A solid image of `bands` bands (3: RGB, 4: RGBA) in the given colour.
inline vips::VImage solid(int width, int height, std::vector<double> colour) {
    init_vips();
    return vips::VImage::black(width, height)
        .new_from_image(colour)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Left part in one colour, right part in another (a picture whose orientation shows).
inline vips::VImage two_colour(int width, int height, int split_x, std::vector<double> left,
                               std::vector<double> right) {
    vips::VImage a = solid(split_x, height, left);
    vips::VImage b = solid(width - split_x, height, right);
    return a.insert(b, split_x, 0, vips::VImage::option()->set("expand", true));
}

inline QByteArray jpeg_bytes(const vips::VImage& image) {
    return blob_bytes(image.jpegsave_buffer(vips::VImage::option()->set("Q", 90)));
}
inline QByteArray png_bytes(const vips::VImage& image) { return blob_bytes(image.pngsave_buffer()); }
inline QByteArray gif_bytes(const vips::VImage& image) { return blob_bytes(image.gifsave_buffer()); }
// The same GIF with the transparency flag of every graphic control extension cleared
// (the GIF encoder always declares a transparent index, even one no pixel uses).
inline QByteArray without_gif_transparency(QByteArray gif) {
    for (qsizetype i = gif.indexOf("\x21\xF9\x04"); i >= 0 && i + 3 < gif.size(); i = gif.indexOf("\x21\xF9\x04", i + 1)) {
        gif[i + 3] = char(gif[i + 3] & ~0x01);
    }
    return gif;
}
inline QByteArray webp_bytes(const vips::VImage& image) {
    return blob_bytes(image.webpsave_buffer(vips::VImage::option()->set("lossless", true)));
}

// Decodes a file written by the pipeline.
inline vips::VImage load_file(const QString& path) {
    init_vips();
    return vips::VImage::new_from_file(path.toUtf8().constData());
}

// Average of band `band` over a small window around (x, y).
inline double sample(const vips::VImage& image, int band, int x, int y) {
    return image.extract_area(x, y, 2, 2).extract_band(band).avg();
}

inline quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

inline QByteArray png_chunk(const char* type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return out + crc;
}

inline QByteArray png_ihdr(quint32 width, quint32 height, quint8 bit_depth, quint8 colour_type) {
    QByteArray d(13, '\0');
    qToBigEndian(width, d.data());
    qToBigEndian(height, d.data() + 4);
    d[8] = char(bit_depth);
    d[9] = char(colour_type);
    return png_chunk("IHDR", d);
}

// zlib stream of `raw` (qCompress prefixes a 4-byte length).
inline QByteArray zlib(const QByteArray& raw) { return qCompress(raw, 9).mid(4); }

// A 4x4 palette PNG whose palette entry 1 is fully transparent, though every pixel uses
// the opaque entry 0.
inline QByteArray palette_png_with_unused_transparent_entry() {
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    png += png_ihdr(4, 4, 8, 3);
    png += png_chunk("PLTE", QByteArray("\xC8\x10\x10\x10\x10\xC8", 6));
    png += png_chunk("tRNS", QByteArray("\xFF\x00", 2));
    QByteArray raw;
    for (int y = 0; y < 4; ++y) raw += QByteArray(5, '\0');  // filter 0 + four index-0 pixels
    png += png_chunk("IDAT", zlib(raw));
    png += png_chunk("IEND", {});
    return png;
}

// A PNG header announcing width x height RGB pixels, followed by a few rows of data.
inline QByteArray png_claiming(quint32 width, quint32 height) {
    QByteArray png("\x89PNG\r\n\x1A\n", 8);
    png += png_ihdr(width, height, 8, 2);
    png += png_chunk("IDAT", zlib(QByteArray(1 + 3 * 64, '\0')));
    png += png_chunk("IEND", {});
    return png;
}

}  // namespace kestrova::test
