#pragma once

// The decoding and encoding half of the image pipeline. It lives in a module of its own that
// is loaded on the first image prepared, so that programs and commands that touch no image
// do not load the image library and the many libraries under it.

#include <QByteArray>
#include <QString>

namespace kestrova::image_codec {

struct Derivative {
    QByteArray bytes;
    bool png = false;  // PNG (transparent pixels kept), else JPEG
    int width = 0;
    int height = 0;
};

enum class Status : int {
    Ok = 0,
    Unavailable = 1,  // the image library could not be started
    Rejected = 2,     // the bytes could not be decoded safely; the message says why
};

// Decodes `source` (already recognised as `mime`: image/jpeg, image/png, image/gif or
// image/webp) and encodes the canonical derivative into `out`. Never throws.
using NormalizeFunction = Status (*)(const QByteArray& source, const QString& mime, Derivative& out,
                                     QString& message);
inline constexpr const char* NORMALIZE_SYMBOL = "kestrova_image_normalize";

// The module's entry point, or null when the module cannot be found or loaded (the reason
// is then in `why`). Loaded once per process.
NormalizeFunction normalize_function(QString* why = nullptr);

}  // namespace kestrova::image_codec
