#pragma once

#include "core/io/json_writer.h"
#include "core/profile/models.h"

#include <QByteArray>

#include <simdjson.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The whole profile in the profile file format (see JsonWriter::pretty()).
std::string profile_to_json(const AppProfile& profile, bool redact_secrets = false);
// The same text handed to `sink` in pieces of PROFILE_WRITE_PIECE bytes (the last one
// shorter) while it is written, so a large profile never sits in memory as a whole.
void write_profile_json(const AppProfile& profile, const JsonWriter::Sink& sink, bool redact_secrets = false);
constexpr std::size_t PROFILE_WRITE_PIECE = std::size_t(1) << 20;

// Reads a profile leniently: unknown members are dropped, missing ones defaulted. A member
// whose JSON type does not fit its field keeps the field's default (numbers are not turned
// into text, nor text into flags); a text list or text map keeps only its text entries.
// Throws kestrova::Error (kind "ProfileReadError") for text that is not JSON, or whose top
// level or sections are not of the expected shape (an object, or an array of objects).
AppProfile profile_from_json(const QByteArray& utf8);

// Spare bytes a buffer should have behind its text so profile_from_json can parse it in
// place instead of copying it.
constexpr qsizetype JSON_READ_PADDING = 64;

// profile_from_json for text followed by JSON_READ_PADDING readable bytes that it does not
// own (a mapped file). The one step that reads the text runs through `guarded` (see
// MappedFile::read_guarded); when that reports the text gone, nothing is returned and the
// caller reads the file again the ordinary way.
using ReadStep = std::function<bool(const std::function<void()>&)>;
std::optional<AppProfile> profile_from_padded_json(std::string_view text, const ReadStep& guarded);

// One record as a JSON object, members in field order (as inside the profile file).
// Defined for every record type of models.h.
template <class R> void to_dict(JsonWriter& w, const R& record);
// One record read leniently from a JSON object.
template <class R> R from_dict(simdjson::dom::object object);

}  // namespace kestrova
