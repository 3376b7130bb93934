#pragma once

// Product images: verified by their bytes, normalised into one canonical derivative
// (upright, at most MAX_DIMENSION on a side, JPEG or PNG, at most MAX_OUTPUT_BYTES) that
// is cached under the SHA-256 of the source bytes, with a registry of which destinations
// accepted or rejected it.

#include "core/io/error.h"
#include "core/io/http_client.h"

#include <QByteArray>
#include <QString>

namespace kestrova {

inline constexpr qint64 MAX_DOWNLOAD_BYTES = 26214400;  // largest source, file or download
inline constexpr qint64 MAX_OUTPUT_BYTES = 8388608;     // largest derivative
inline constexpr int MAX_DIMENSION = 4096;              // largest derivative width and height
// Images with more pixels are refused before any pixel is decoded.
inline constexpr qint64 MAX_IMAGE_PIXELS = 178956970;
// Time-out of an image download.
inline constexpr int IMAGE_DOWNLOAD_TIMEOUT_MS = 25000;

extern const char* const IMAGE_USER_AGENT;          // "KestrovaPublic/1.1"
extern const char* const IMAGE_REGISTRY_FILE_NAME;  // "accepted_transformations.json"

// One derivative. Immutable once returned.
struct PreparedImage {
    QString source_fingerprint;  // SHA-256 of the source bytes, 64 lower-case hex digits
    QString source_reference;    // the path or URL exactly as the caller passed it
    QString output_path;         // full path of the derivative in the cache folder
    QString output_mime;         // "image/jpeg" or "image/png"
    qint64 output_size = 0;      // bytes
    int width = 0;
    int height = 0;
    QString strategy;
    QString destination_key;     // normalised destination name (may be empty)
    bool reused_accepted_transform = false;
};

// Every rejected image. Its kind (the outcome error class) is "ImageNormalizationError".
class ImageNormalizationError : public Error {
public:
    explicit ImageNormalizationError(const QString& message)
        : Error(QStringLiteral("ImageNormalizationError"), message) {}
};

// Reads `reference` (a local path, or an http:// or https:// URL fetched through `http`),
// checks that the bytes are a JPEG, PNG, GIF or WebP image and returns its derivative for
// `destination` (the connector's shown name; may be empty). A derivative that this
// destination (any destination, for an empty one) already accepted is reused without
// decoding.
//
// Throws ImageNormalizationError for a rejected image (nothing is written then). Failures
// of the download itself (kestrova::Error "NetworkError"/"TimeoutError", or "HTTPError"
// for an HTTP error status), of reading an existing local file ("FileError") and of
// writing the cache ("ImageCacheWriteError") reach the caller as kestrova::Error.
PreparedImage prepare_image(const QString& reference, const QString& destination = {},
                            HttpClient& http = default_http_client());

// Records a destination's verdict on an uploaded derivative in the registry.
// Throws kestrova::Error ("ImageCacheWriteError") when the registry cannot be written.
void record_image_result(const PreparedImage& prepared, bool accepted, const QString& destination,
                         const QString& evidence = {});

// --- helpers, public for callers and tests ---

// The cache folder: KESTROVA_PUBLIC_IMAGE_CACHE when set and not empty, else
// KestrovaPublic/image_cache under LOCALAPPDATA (when set and not empty) or the home folder.
// Does not create it.
QString image_cache_root();

// Lower-cased, words joined by single blanks: "Main  Website" -> "main website".
QString image_destination_key(const QString& destination);

// Type found in the leading bytes: image/jpeg, image/png, image/gif, image/webp,
// image/svg+xml or application/octet-stream.
QString detect_image_mime(const QByteArray& bytes);

// Type usually denoted by the file name's extension, or application/octet-stream.
QString declared_mime_for_path(const QString& path);

}  // namespace kestrova
