/*
 * Turns an image reference, a web address or a local path, into a size-limited upright sRGB JPEG
 * or PNG in a cache folder. prepare_image reads the bytes, identifies them by signature, hashes
 * them and looks the hash up in a JSON registry, then either returns the cached file or normalizes
 * the image and writes a new one. record_image_result is meant to follow with the destination's
 * answer, and raises the counters that let a later prepare_image reuse the file. Both work on the
 * same registry in the cache root, keyed by the SHA-256 of the source bytes. Failures leave as
 * exceptions.
 */
#include "core/images/image_pipeline.h"

#include "core/images/image_registry.h"
#include "core/io/atomic_file.h"
#include "core/io/redaction.h"
#include "core/io/text_chars.h"
#include "core/profile/models.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kestrova {

const char* const IMAGE_USER_AGENT = "KestrovaPublic/1.1";
const char* const IMAGE_REGISTRY_FILE_NAME = "accepted_transformations.json";

namespace {

// Shared by folder creation and both file writes, so a caller can tell a cache failure from an
// unacceptable image.
const QString kWriteErrorKind = QStringLiteral("ImageCacheWriteError");

const QString kJpegStrategy = QStringLiteral("orientation + RGB JPEG normalization");
const QString kPngStrategy = QStringLiteral("orientation + RGBA/RGB PNG normalization");
// Used only when a reused registry entry carries no strategy text of its own.
const QString kReusedStrategy = QStringLiteral("previously accepted transformation");

[[noreturn]] void reject(const QString& message) { throw ImageNormalizationError(message); }

// Being noreturn lets the catch block in normalize end without a return value.
[[noreturn]] void reject_decode(const QString& error) {
    reject(QStringLiteral("The image bytes could not be decoded safely: %1").arg(error));
}

// Compares byte values directly: isspace depends on the locale and is undefined for negative char
// values, which image bytes above 0x7F can be.
bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's bytes and must not outlive them. Input that is all white
// space gives an empty view.
QByteArrayView skip_leading_space(QByteArrayView bytes) {
    qsizetype i = 0;
    while (i < bytes.size() && is_ascii_space(bytes[i])) ++i;
    return bytes.sliced(i);
}

// Media type of a Content-Type value, lower-cased and without parameters; a missing or
// malformed value (not exactly one "/") counts as text/plain.
QString media_type(const QString& content_type) {
    // "Image/PNG; q=1" becomes "image/png". An empty value has no slash, so it becomes text/plain,
    // which download then refuses as a web page.
    const QString type = content_type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type.count(QLatin1Char('/')) != 1) return QStringLiteral("text/plain");
    return type;
}

// The declared type comes from the server or the file name. It serves the web page check, messages
// and the registry; the decoder is chosen from the bytes instead.
struct Source {
    QByteArray bytes;
    QString declared_mime;
};

Source download(const QString& url, HttpClient& http) {
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.url = url;
    request.user_agent = QString::fromLatin1(IMAGE_USER_AGENT);
    request.timeout_ms = IMAGE_DOWNLOAD_TIMEOUT_MS;
    // One byte above the limit, so that a body of exactly the limit passes and a longer one can be
    // recognised by the size check below.
    request.max_body_bytes = MAX_DOWNLOAD_BYTES + 1;
    request.follow_redirects = true;
    // Transport failures keep their kind; the message first says what failed and where.
    const QString failed = QStringLiteral("The image could not be downloaded from %1: ").arg(QUrl(url).host());
    HttpResponse response;
    try {
        response = http.send(request);
    } catch (const Error& e) {
        // Cancellation passes through untouched, so callers still see the original exception and
        // not a download failure.
        if (e.kind() == QLatin1String("CancelledError")) throw;
        throw Error(e.kind(), failed + e.message());
    }
    // Redirects are left to the client, so a 3xx status that still arrives here counts as a
    // failure too.
    if (response.status < 200 || response.status > 299) {
        throw Error(QStringLiteral("HTTPError"),
                    failed + QStringLiteral("the server answered with HTTP status %1.").arg(response.status));
    }
    if (response.truncated || response.body.size() > MAX_DOWNLOAD_BYTES) {
        reject(QStringLiteral("The image download is larger than the safe input limit."));
    }
    Source source{std::move(response.body), media_type(response.header(QStringLiteral("Content-Type")))};
    const QByteArrayView head = skip_leading_space(source.bytes);
    // These prefixes are case-sensitive. A page that slips past them, such as one starting with
    // "<HTML", has no image signature and is refused in prepare_image with a different message.
    if (source.declared_mime.startsWith(QLatin1String("text/")) || head.startsWith("<html") ||
        head.startsWith("<!DOCTYPE html") || head.startsWith("<!doctype html")) {
        reject(QStringLiteral("The image address returned a web page instead of image bytes."));
    }
    return source;
}

Source read_local(const QString& path) {
    const QFileInfo info(path);
    // A folder also gets this message, because isFile is false for it.
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        reject(QStringLiteral("The image file does not exist."));
    }
    // Checked before opening, so an oversized file costs no read at all.
    if (info.size() > MAX_DOWNLOAD_BYTES) {
        reject(QStringLiteral("The image file is larger than the safe input limit."));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("FileError"),
                    QStringLiteral("The image file could not be read: %1").arg(file.errorString()));
    }
    // Bounded even if the file grew after it was measured.
    QByteArray bytes = file.read(MAX_DOWNLOAD_BYTES + 1);
    // read returns an empty array both on failure and for an empty file; only error() tells them
    // apart. An empty file goes on and is refused in prepare_image for having no signature.
    if (file.error() != QFileDevice::NoError) {
        throw Error(QStringLiteral("FileError"),
                    QStringLiteral("The image file could not be read: %1").arg(file.errorString()));
    }
    if (bytes.size() > MAX_DOWNLOAD_BYTES) {
        reject(QStringLiteral("The image file is larger than the safe input limit."));
    }
    return Source{std::move(bytes), declared_mime_for_path(path)};
}

Source read_source(const QString& reference, HttpClient& http) {
    // Only these two schemes reach the network. Any other reference, even one with another scheme,
    // is treated as a local path.
    if (reference.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        reference.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        try {
            return download(reference, http);
        } catch (const Error& e) {
            // The address's credentials are for the download alone, never for a message.
            const QString message = redact_url_credentials(e.message());
            // With nothing to hide, the original exception continues unchanged; otherwise a new
            // Error carries the same kind with the cleaned text.
            if (message == e.message()) throw;
            throw Error(e.kind(), message);
        }
    }
    return read_local(reference);
}

// The library is started once per process and the outcome is kept, so a failed start is not tried
// again. Concurrent first callers wait in call_once until the result is known.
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

// The text is copied before the buffer is cleared, and line breaks become spaces so that it fits
// into a one-line message.
QString vips_message(const vips::VError& e) {
    QString text = QString::fromUtf8(e.what()).trimmed();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    vips_error_clear();
    return text.isEmpty() ? QStringLiteral("unknown image library error") : text;
}

// The encoded result before it is written. The extension includes its dot, because prepare_image
// appends it directly to the fingerprint.
struct Normalized {
    QByteArray bytes;
    QString mime;
    QString extension;
    QString strategy;
    int width = 0;
    int height = 0;
};

// Releases a VipsBlob reference when leaving scope.
struct BlobRef {
    VipsBlob* blob = nullptr;
    explicit BlobRef(VipsBlob* b) : blob(b) {}
    ~BlobRef() {
        if (blob) vips_area_unref(VIPS_AREA(blob));
    }
    // A copy would release the same reference a second time in its destructor.
    BlobRef(const BlobRef&) = delete;
    BlobRef& operator=(const BlobRef&) = delete;
    // Makes a deep copy, so the returned bytes stay valid after the blob is released.
    QByteArray bytes() const {
        size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        return QByteArray(static_cast<const char*>(data), qsizetype(length));
    }
};

// The last return needs no test because prepare_image lets only JPEG, PNG, GIF and WebP through.
// No page count is requested, so an animated GIF or WebP yields its first frame.
vips::VImage load(VipsBlob* blob, const QString& mime, VipsAccess access) {
    using vips::VImage;
    // Strict: a truncated or damaged file is an error, not a partly grey image.
    auto options = [access] {
        // Built anew for each call, since the library call that receives an option object also
        // deletes it.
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
    // Reached without a profile or after a failed transform; the colour space noted in the image
    // then decides the conversion. The cast clips out-of-range values instead of wrapping them.
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

// Orientation, colour, band count and size are settled in that order before encoding. The library
// evaluates lazily, so much of the decoding happens only while the encoder pulls pixels; that is
// why the saving calls sit inside the same try block as the loading.
Normalized normalize(const QByteArray& source, const QString& detected_mime) {
    using vips::VImage;
    if (!vips_available()) {
        reject(QStringLiteral("Image support is unavailable. Reinstall the official Kestrova package."));
    }
    // The library's error buffer accumulates across calls, and the check before the return treats
    // any text in it as damage. Leftovers from an earlier image would otherwise reject a good one.
    vips_error_clear();
    try {
        // The blob borrows `source`, which outlives every image made from it here.
        BlobRef blob(vips_blob_new(nullptr, source.constData(), size_t(source.size())));

        // Opening reads only the header: the pixel bound is checked before any decoding.
        VImage image = load(blob.blob, detected_mime, VIPS_ACCESS_RANDOM);
        // Widened before multiplying: 50000 by 50000 is 2.5 billion, too much for a 32-bit int.
        const qint64 pixels = qint64(image.width()) * qint64(image.height());
        if (pixels > MAX_IMAGE_PIXELS) {
            reject_decode(QStringLiteral("Image size (%1 pixels) exceeds limit of %2 pixels.")
                              .arg(pixels)
                              .arg(MAX_IMAGE_PIXELS));
        }
        // An image without the tag counts as upright, the same as value 1.
        const int orientation =
            image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
        // Upright images stream top to bottom; rotation needs the decoded pixels at hand.
        if (orientation <= 1) {
            image = load(blob.blob, detected_mime, VIPS_ACCESS_SEQUENTIAL);
        }

        // Must come before the size is measured, because a quarter turn swaps the sides: 4000 by
        // 3000 with orientation 6 becomes 3000 by 4000.
        image = image.autorot();
        image = to_srgb8(image);

        // An alpha band means transparency even when every pixel is opaque; a palette
        // entry or colour marked transparent loads as an alpha band.
        const bool transparent = image.has_alpha();
        // Extra bands are cut so that the PNG encoder gets at most four and the JPEG encoder at
        // most three.
        if (transparent) {
            if (image.bands() > 4) image = image.extract_band(0, VImage::option()->set("n", 4));
        } else if (image.bands() > 3) {
            image = image.extract_band(0, VImage::option()->set("n", 3));
        }

        const int w = image.width();
        const int h = image.height();
        if (w > MAX_DIMENSION || h > MAX_DIMENSION) {
            // The smaller ratio makes both sides fit, and it is below 1 here, so nothing is
            // enlarged. The clamp protects thin images: if the limit were 1000, a 4000 by 1 image
            // would have scale 0.25 and its height would round to 0, so it is raised to 1.
            const double scale = std::min(double(MAX_DIMENSION) / w, double(MAX_DIMENSION) / h);
            const int target_w = std::clamp(int(std::lround(w * scale)), 1, MAX_DIMENSION);
            const int target_h = std::clamp(int(std::lround(h * scale)), 1, MAX_DIMENSION);
            auto resize_options = [&] {
                // Each side has its own factor because each target is rounded separately. With a
                // limit of 1000, 3000 by 1001 becomes 1000 by 334, so the height is scaled by
                // 334/1001 and not by exactly one third.
                return VImage::option()
                    ->set("kernel", VIPS_KERNEL_CUBIC)
                    ->set("vscale", double(target_h) / h);
            };
            // Premultiplying produces floating-point bands, hence the cast back to 8 bits at the
            // end of the chain.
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

        Normalized out;
        // Read from the image itself, so the same lines serve both resized and untouched pictures.
        out.width = image.width();
        out.height = image.height();
        // JPEG cannot hold alpha, so the format follows transparency and not the source type.
        // Stripping removes metadata such as EXIF in both branches; the colour profile is no
        // longer needed after conversion to sRGB.
        if (transparent) {
            BlobRef encoded(image.pngsave_buffer(
                VImage::option()->set("compression", 9)->set("strip", true)));
            out.bytes = encoded.bytes();
            out.mime = QStringLiteral("image/png");
            out.extension = QStringLiteral(".png");
            out.strategy = kPngStrategy;
        } else {
            BlobRef encoded(image.jpegsave_buffer(VImage::option()
                                                      ->set("Q", 90)
                                                      ->set("optimize_coding", true)
                                                      ->set("interlace", true)
                                                      ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)
                                                      ->set("strip", true)));
            out.bytes = encoded.bytes();
            out.mime = QStringLiteral("image/jpeg");
            out.extension = QStringLiteral(".jpg");
            out.strategy = kJpegStrategy;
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

// Runs before any registry access in both public functions, so an unusable folder is reported here
// and not as a later write failure.
QString cache_root_created() {
    const QString root = image_cache_root();
    if (!make_private_folder(root)) {
        throw Error(kWriteErrorKind, QStringLiteral("The image cache folder could not be created: %1").arg(root));
    }
    return root;
}

QString registry_path(const QString& root) { return QDir(root).filePath(QString::fromLatin1(IMAGE_REGISTRY_FILE_NAME)); }

// Replaces the whole registry file, so the caller must pass every entry it read and not only the
// one it changed.
void save_registry(const QString& root, const QJsonObject& registry) {
    const std::string json = write_image_registry(registry);
    write_file_atomically(registry_path(root), QDir(root).filePath(QStringLiteral("accepted_transformations.tmp")),
                          json, kWriteErrorKind);
}

// A count member: a number, or 0 when absent or of another type.
qint64 count_of(const QJsonObject& record, const QString& name) {
    const QJsonValue v = record.value(name);
    // toInteger returns its argument when the number is not a whole one, so a stored 2.7 counts as
    // 2.
    return v.isDouble() ? v.toInteger(qint64(v.toDouble())) : 0;
}

// Also takes a boolean true as acceptance, though count_of reads it as 0. An absent member or any
// other type means not accepted.
bool has_accepted(const QJsonObject& record) {
    const QJsonValue v = record.value(QStringLiteral("accepted_count"));
    if (v.isDouble()) return v.toDouble() != 0.0;
    if (v.isBool()) return v.toBool();
    return false;
}

// An empty string is treated like a missing member and gives the fallback.
QString text_of(const QJsonObject& record, const QString& name, const QString& fallback = {}) {
    const QJsonValue v = record.value(name);
    return v.isString() && !v.toString().isEmpty() ? v.toString() : fallback;
}

int int_of(const QJsonObject& record, const QString& name) {
    const QJsonValue v = record.value(name);
    return v.isDouble() ? int(v.toDouble()) : 0;
}

// Overwrites only these members and leaves others in the entry alone. The names must match those
// read back when prepare_image reuses an entry.
void put_prepared(QJsonObject& entry, const PreparedImage& p) {
    entry.insert(QStringLiteral("source_fingerprint"), p.source_fingerprint);
    entry.insert(QStringLiteral("source_reference"), p.source_reference);
    entry.insert(QStringLiteral("output_path"), p.output_path);
    entry.insert(QStringLiteral("output_mime"), p.output_mime);
    entry.insert(QStringLiteral("output_size"), QJsonValue(p.output_size));
    entry.insert(QStringLiteral("width"), p.width);
    entry.insert(QStringLiteral("height"), p.height);
    entry.insert(QStringLiteral("strategy"), p.strategy);
    entry.insert(QStringLiteral("destination_key"), p.destination_key);
    entry.insert(QStringLiteral("reused_accepted_transform"), p.reused_accepted_transform);
}

}  // namespace

// The explicit setting wins, then LOCALAPPDATA, then the home folder. An empty variable counts as
// unset.
QString image_cache_root() {
    const QString configured = qEnvironmentVariable("KESTROVA_PUBLIC_IMAGE_CACHE");
    if (!configured.isEmpty()) return QDir::cleanPath(configured);
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty()) base = QDir::homePath();
    return QDir::cleanPath(QDir(base).filePath(QStringLiteral("KestrovaPublic/image_cache")));
}

// Spelling variants share one key: "  My   Shop " becomes "my shop". Text that is only white space
// gives an empty key, which means no destination.
QString image_destination_key(const QString& destination) { return destination.simplified().toLower(); }

// Looks only at the leading bytes, so a match does not prove the image is intact; that is left to
// the decoder.
QString detect_image_mime(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF")) return QStringLiteral("image/jpeg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("image/png");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return QStringLiteral("image/gif");
    // RIFF is a container that other formats such as WAV also use, so the form name at offset 8
    // has to match as well.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
    // An SVG that opens with an XML declaration is not matched and becomes octet-stream.
    // prepare_image refuses both results.
    if (skip_leading_space(bytes).startsWith("<svg")) return QStringLiteral("image/svg+xml");
    return QStringLiteral("application/octet-stream");
}

QString declared_mime_for_path(const QString& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},     {"jpe", "image/jpeg"},
        {"jfif", "image/jpeg"},     {"png", "image/png"},       {"gif", "image/gif"},
        {"webp", "image/webp"},     {"svg", "image/svg+xml"},   {"svgz", "image/svg+xml"},
        {"bmp", "image/bmp"},       {"tif", "image/tiff"},      {"tiff", "image/tiff"},
        {"ico", "image/vnd.microsoft.icon"},                    {"heic", "image/heic"},
        {"heif", "image/heif"},     {"avif", "image/avif"},     {"txt", "text/plain"},
        {"htm", "text/html"},       {"html", "text/html"},      {"csv", "text/csv"},
        {"xml", "text/xml"},        {"json", "application/json"},
        {"pdf", "application/pdf"}, {"zip", "application/zip"},
    };
    // Only the part after the last dot counts, in any case: "a.b.PNG" gives "png". The result
    // never selects a decoder.
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const auto& [ext, mime] : kTypes) {
        if (suffix == QLatin1String(ext)) return QString::fromLatin1(mime);
    }
    return QStringLiteral("application/octet-stream");
}

PreparedImage prepare_image(const QString& reference, const QString& destination, HttpClient& http) {
    const Source source = read_source(reference.trimmed(), http);
    const QString detected = detect_image_mime(source.bytes);
    // SVG needs its own test because its type also starts with "image/".
    if (!detected.startsWith(QLatin1String("image/")) || detected == QLatin1String("image/svg+xml")) {
        reject(QStringLiteral("The selected file is not a supported raster image (declared %1, detected %2).")
                   .arg(source.declared_mime, detected));
    }
    // Taken over the source bytes, so the same file fetched from two addresses shares one entry.
    // The hex digits also serve as the cache file's name.
    const QString fingerprint =
        QString::fromLatin1(QCryptographicHash::hash(source.bytes, QCryptographicHash::Sha256).toHex());

    const QString root = cache_root_created();
    QJsonObject registry = read_image_registry(registry_path(root));
    const QJsonValue old_value = registry.value(fingerprint);
    const QJsonObject old_entry = old_value.isObject() ? old_value.toObject() : QJsonObject();
    const QString key = image_destination_key(destination);

    // Without a destination the entry's overall count decides. With one, only that destination's
    // own record does: an image accepted by "shop a" is normalized again for "shop b", whose
    // missing record leaves an empty object with no acceptance.
    QJsonObject deciding = old_entry;
    if (!key.isEmpty()) {
        const QJsonValue results = old_entry.value(QStringLiteral("destination_results"));
        const QJsonValue record = results.isObject() ? results.toObject().value(key) : QJsonValue();
        deciding = record.isObject() ? record.toObject() : QJsonObject();
    }
    // The path comes from the entry, since destination records hold only counters and results. The
    // file may have been deleted since, so its existence is checked before reuse.
    const QString cached_path = text_of(old_entry, QStringLiteral("output_path"));
    if (has_accepted(deciding) && !cached_path.isEmpty() && QFileInfo(cached_path).isFile()) {
        PreparedImage reused;
        reused.source_fingerprint = fingerprint;
        reused.source_reference = redact_url_credentials(reference);
        reused.output_path = cached_path;
        reused.output_mime = text_of(old_entry, QStringLiteral("output_mime"), QStringLiteral("image/jpeg"));
        // Measured from the file as it is now, while the other properties are those stored in the
        // entry. Reuse writes nothing to the registry.
        reused.output_size = QFileInfo(cached_path).size();
        reused.width = int_of(old_entry, QStringLiteral("width"));
        reused.height = int_of(old_entry, QStringLiteral("height"));
        reused.strategy = text_of(old_entry, QStringLiteral("strategy"), kReusedStrategy);
        reused.destination_key = key;
        reused.reused_accepted_transform = true;
        return reused;
    }

    const Normalized derivative = normalize(source.bytes, detected);
    // Checked before writing, so an oversized result never reaches the cache.
    if (derivative.bytes.size() > MAX_OUTPUT_BYTES) {
        reject(QStringLiteral("The normalized image is still larger than the safe upload limit."));
    }
    const QString output_path = QDir(root).filePath(fingerprint + derivative.extension);
    // The image is written before the registry; if this throws, the registry stays as it was and
    // does not name a file that was never written.
    write_file_atomically(output_path, output_path + QStringLiteral(".tmp"),
                          std::string_view(derivative.bytes.constData(), size_t(derivative.bytes.size())),
                          kWriteErrorKind);

    PreparedImage prepared;
    prepared.source_fingerprint = fingerprint;
    prepared.source_reference = redact_url_credentials(reference);
    prepared.output_path = output_path;
    prepared.output_mime = derivative.mime;
    prepared.output_size = derivative.bytes.size();
    prepared.width = derivative.width;
    prepared.height = derivative.height;
    prepared.strategy = derivative.strategy;
    prepared.destination_key = key;
    prepared.reused_accepted_transform = false;

    // Built from scratch, so the previous last_destination and last_evidence are dropped. The
    // counters and the destination results are carried over below, because later reuse depends on
    // them.
    QJsonObject entry;
    put_prepared(entry, prepared);
    entry.insert(QStringLiteral("declared_mime"), source.declared_mime);
    entry.insert(QStringLiteral("detected_mime"), detected);
    entry.insert(QStringLiteral("accepted_count"), QJsonValue(count_of(old_entry, QStringLiteral("accepted_count"))));
    entry.insert(QStringLiteral("failed_count"), QJsonValue(count_of(old_entry, QStringLiteral("failed_count"))));
    const QJsonValue old_results = old_entry.value(QStringLiteral("destination_results"));
    entry.insert(QStringLiteral("destination_results"), old_results.isObject() ? old_results : QJsonObject());
    entry.insert(QStringLiteral("last_result"), QStringLiteral("prepared"));
    entry.insert(QStringLiteral("updated_at"), now_iso());
    registry.insert(fingerprint, entry);
    save_registry(root, registry);
    return prepared;
}

// Stores the destination's answer for a prepared image. The registry is read again here, so
// entries saved since the image was prepared are kept.
void record_image_result(const PreparedImage& prepared, bool accepted, const QString& destination,
                         const QString& evidence) {
    const QString root = cache_root_created();
    QJsonObject registry = read_image_registry(registry_path(root));
    const QJsonValue old_value = registry.value(prepared.source_fingerprint);
    QJsonObject entry;
    if (old_value.isObject()) {
        entry = old_value.toObject();
    } else {
        // With no usable entry, one is rebuilt from the prepared image. Without its output_path
        // the acceptance recorded below could never lead to reuse.
        put_prepared(entry, prepared);
    }

    const QString counter = accepted ? QStringLiteral("accepted_count") : QStringLiteral("failed_count");
    const QString result = accepted ? QStringLiteral("accepted") : QStringLiteral("rejected");
    // Credentials are removed before shortening; a cut through the middle of an address could
    // leave a piece that no longer looks like one.
    const QString cut_evidence = first_chars(redact_url_credentials(evidence), 500);
    const QString stamp = now_iso();
    // Only the counter for this outcome moves: after one more rejection, 2 accepted and 0 failed
    // become 2 and 1. An earlier acceptance therefore still permits reuse.
    entry.insert(counter, QJsonValue(count_of(entry, counter) + 1));
    entry.insert(QStringLiteral("last_result"), result);
    entry.insert(QStringLiteral("last_destination"), destination);
    entry.insert(QStringLiteral("last_evidence"), cut_evidence);
    entry.insert(QStringLiteral("updated_at"), stamp);

    QString key = image_destination_key(destination);
    // Falls back to the destination the image was prepared for. If that is empty too, only the
    // overall counters change, which are the ones prepare_image consults when it has no
    // destination.
    if (key.isEmpty()) key = prepared.destination_key;
    if (!key.isEmpty()) {
        const QJsonValue results_value = entry.value(QStringLiteral("destination_results"));
        QJsonObject results = results_value.isObject() ? results_value.toObject() : QJsonObject();
        const QJsonValue record_value = results.value(key);
        QJsonObject record = record_value.isObject() ? record_value.toObject() : QJsonObject();
        record.insert(counter, QJsonValue(count_of(record, counter) + 1));
        record.insert(QStringLiteral("last_result"), result);
        record.insert(QStringLiteral("last_evidence"), cut_evidence);
        record.insert(QStringLiteral("updated_at"), stamp);
        // JSON objects are handed out as copies, so the changed record must go back into the
        // results, those into the entry, and the entry into the registry before saving.
        results.insert(key, record);
        entry.insert(QStringLiteral("destination_results"), results);
    }
    registry.insert(prepared.source_fingerprint, entry);
    save_registry(root, registry);
}

}  // namespace kestrova
