#pragma once

// The registry of derivatives, accepted_transformations.json: a JSON object keyed by
// source fingerprint. Held in memory as a QJsonObject so that members this program does
// not know survive a rewrite.

#include <QJsonObject>
#include <QString>

#include <string>

namespace kestrova {

// The registry at `path`; a missing or unreadable file, invalid UTF-8, invalid JSON or a
// top level that is not an object all read as an empty registry.
QJsonObject read_image_registry(const QString& path);

// The registry as the file stores it: two-space indentation, members sorted by name at
// every level, integers written as integers.
std::string write_image_registry(const QJsonObject& registry);

}  // namespace kestrova
