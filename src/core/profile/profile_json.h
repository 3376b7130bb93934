#pragma once

#include "core/profile/models.h"

#include <QByteArray>

#include <string>

namespace kestrova {

// The whole profile in the profile file format (see JsonWriter::pretty()).
std::string profile_to_json(const AppProfile& profile, bool redact_secrets = false);

// Reads a profile leniently: unknown members are dropped, missing ones defaulted. A member
// whose JSON type does not fit its field takes the field's default. Throws kestrova::Error
// (kind "ProfileReadError") for text that is not JSON or whose top level or sections are
// not of the expected shape (an object, or an array of objects).
AppProfile profile_from_json(const QByteArray& utf8);

}  // namespace kestrova
