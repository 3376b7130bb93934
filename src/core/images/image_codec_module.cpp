// The image library's half of the pipeline, built as a module of its own (see image_codec.h).

#include "core/images/image_codec.h"
#include "core/images/image_pipeline.h"

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <type_traits>

namespace kestrova::image_codec {
namespace {

// A rejection with the reason the caller words into its message.
struct Rejection {
    QString reason;
};

[[noreturn]] void reject_decode(const QString& reason) { throw Rejection{reason}; }

bool vips_available() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = VIPS_INIT("kestrova") == 0;
        if (ok) {
            // Loaders that are not meant for untrusted input (ImageMagick, PDF, ...) stay
            // off; every load below names its loader anyway.
            vips_block_untrusted_set(TRUE);
            // Each image is processed once; caching operations only holds memory.
            vips_cache_set_max(0);
            // Decoder warnings would go to stderr; failures are reported through the
            // rejection message instead.
            g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        } else {
            vips_error_clear();
        }
    });
    return ok;
}

QString vips_message(const vips::VError& e) {
    QString text = QString::fromUtf8(e.what()).trimmed();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    vips_error_clear();
    return text.isEmpty() ? QStringLiteral("unknown image library error") : text;
}

// Releases a VipsBlob reference when leaving scope.
struct BlobRef {
    VipsBlob* blob = nullptr;
    explicit BlobRef(VipsBlob* b) : blob(b) {}
    ~BlobRef() {
        if (blob) vips_area_unref(VIPS_AREA(blob));
    }
    BlobRef(const BlobRef&) = delete;
    BlobRef& operator=(const BlobRef&) = delete;
    QByteArray bytes() const {
        size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        return QByteArray(static_cast<const char*>(data), qsizetype(length));
    }
};

vips::VImage load(VipsBlob* blob, const QString& mime, VipsAccess access) {
    using vips::VImage;
    // Strict: a truncated or damaged file is an error, not a partly grey image.
    auto options = [access] {
        return VImage::option()->set("access", access)->set("fail_on", VIPS_FAIL_ON_ERROR);
    };
    if (mime == QLatin1String("image/jpeg")) return VImage::jpegload_buffer(blob, options());
    if (mime == QLatin1String("image/png")) return VImage::pngload_buffer(blob, options());
    if (mime == QLatin1String("image/gif")) return VImage::gifload_buffer(blob, options());
    return VImage::webpload_buffer(blob, options());
}

// Whole-image sRGB, 8 bits per band, alpha (if any) kept as the last band.
vips::VImage to_srgb8(vips::VImage image) {
    using vips::VImage;
    if (image.get_typeof(VIPS_META_ICC_NAME) != 0) {
        try {
            return image.icc_transform("srgb", VImage::option()
                                                   ->set("embedded", true)
                                                   ->set("intent", VIPS_INTENT_PERCEPTUAL)
                                                   ->set("depth", 8));
        } catch (const vips::VError&) {
            // A damaged colour profile is ignored, as if there were none.
            vips_error_clear();
        }
    }
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

Derivative normalize(const QByteArray& source, const QString& detected_mime) {
    using vips::VImage;
    vips_error_clear();
    try {
        // The blob borrows `source`, which outlives every image made from it here.
        BlobRef blob(vips_blob_new(nullptr, source.constData(), size_t(source.size())));

        // Opening reads only the header: the pixel bound is checked before any decoding.
        VImage image = load(blob.blob, detected_mime, VIPS_ACCESS_RANDOM);
        const qint64 pixels = qint64(image.width()) * qint64(image.height());
        if (pixels > MAX_IMAGE_PIXELS) {
            reject_decode(QStringLiteral("Image size (%1 pixels) exceeds limit of %2 pixels.")
                              .arg(pixels)
                              .arg(MAX_IMAGE_PIXELS));
        }
        const int orientation =
            image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
        // Upright images stream top to bottom; rotation needs the decoded pixels at hand.
        if (orientation <= 1) {
            image = load(blob.blob, detected_mime, VIPS_ACCESS_SEQUENTIAL);
        }

        image = image.autorot();
        image = to_srgb8(image);

        // An alpha band means transparency even when every pixel is opaque; a palette
        // entry or colour marked transparent loads as an alpha band.
        const bool transparent = image.has_alpha();
        if (transparent) {
            if (image.bands() > 4) image = image.extract_band(0, VImage::option()->set("n", 4));
        } else if (image.bands() > 3) {
            image = image.extract_band(0, VImage::option()->set("n", 3));
        }

        const int w = image.width();
        const int h = image.height();
        if (w > MAX_DIMENSION || h > MAX_DIMENSION) {
            const double scale = std::min(double(MAX_DIMENSION) / w, double(MAX_DIMENSION) / h);
            const int target_w = std::clamp(int(std::lround(w * scale)), 1, MAX_DIMENSION);
            const int target_h = std::clamp(int(std::lround(h * scale)), 1, MAX_DIMENSION);
            auto resize_options = [&] {
                return VImage::option()
                    ->set("kernel", VIPS_KERNEL_CUBIC)
                    ->set("vscale", double(target_h) / h);
            };
            if (transparent) {
                // Premultiplied, so transparent pixels do not bleed their colour.
                image = image.premultiply()
                            .resize(double(target_w) / w, resize_options())
                            .unpremultiply()
                            .cast(VIPS_FORMAT_UCHAR);
            } else {
                image = image.resize(double(target_w) / w, resize_options());
            }
        }

        Derivative out;
        out.width = image.width();
        out.height = image.height();
        if (transparent) {
            BlobRef encoded(image.pngsave_buffer(
                VImage::option()->set("compression", 9)->set("strip", true)));
            out.bytes = encoded.bytes();
            out.png = true;
        } else {
            BlobRef encoded(image.jpegsave_buffer(VImage::option()
                                                      ->set("Q", 90)
                                                      ->set("optimize_coding", true)
                                                      ->set("interlace", true)
                                                      ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)
                                                      ->set("strip", true)));
            out.bytes = encoded.bytes();
        }
        // Some damage (a truncated JPEG) is reported only here while the pipeline goes on
        // with grey pixels; such a derivative is not the owner's picture.
        if (const char* pending = vips_error_buffer(); pending && *pending) {
            QString text = QString::fromUtf8(pending).trimmed();
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            vips_error_clear();
            reject_decode(text);
        }
        return out;
    } catch (const vips::VError& e) {
        reject_decode(vips_message(e));
    }
}

}  // namespace
}  // namespace kestrova::image_codec

extern "C" __attribute__((visibility("default"))) kestrova::image_codec::Status kestrova_image_normalize(
    const QByteArray& source, const QString& mime, kestrova::image_codec::Derivative& out, QString& message) {
    using kestrova::image_codec::Status;
    if (!kestrova::image_codec::vips_available()) return Status::Unavailable;
    try {
        out = kestrova::image_codec::normalize(source, mime);
        return Status::Ok;
    } catch (const kestrova::image_codec::Rejection& r) {
        message = r.reason;
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    return Status::Rejected;
}

// The entry point has the type the loader expects.
static_assert(std::is_same_v<decltype(&kestrova_image_normalize), kestrova::image_codec::NormalizeFunction>);
