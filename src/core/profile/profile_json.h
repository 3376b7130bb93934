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

// Reads a profile leniently. Any JSON text (RFC 8259) in UTF-8 is read; nothing readable
// is thrown away. The rules, which the tests of profile reading pin down:
//
// The text
// - A leading UTF-8 byte-order mark is skipped.
// - An escape of half a surrogate pair (a high one not followed by a low one, or a low one
//   alone) reads as U+FFFD; whole pairs read as their character.
// - A number beyond the 64-bit and double ranges (1e400, 123456789012345678901234567890)
//   reads as the text it is written as: where text is expected it is that text, where a
//   number is expected it is not a whole number in range, so the field keeps its default.
//   The rest of the file is read as usual.
// - When a name occurs twice in one object (a record, a section, a text map), the last
//   member of that name wins; a text map keeps the key where it first appeared.
// - Unknown members are dropped, missing ones take their defaults.
//
// Values of another JSON type than their field
// - Text field: a number becomes its text (5 -> "5", 2.50 -> "2.5", 1e21 -> "1e+21": whole
//   numbers in decimal, others in the shortest form that reads back as the same double), a
//   flag becomes "true" / "false"; null, a list or an object keeps the default.
// - Whole-number field: a whole number in the 64-bit range, also written as 4.0 or as text
//   ("3", " 12 ", "+8", "-7", "3.0", "3e2"); anything else (2.5, "many", true, null, out of
//   range) keeps the default.
// - Flag: true / false, the text "true" / "false" (any letter case, blanks around), the
//   numbers 1 / 0; anything else keeps the default.
// - Text list: an array keeps its texts, numbers and flags (as text, as above) and drops
//   null, lists and objects; a single text, number or flag becomes a list of one.
// - Text map: texts, numbers and flags are kept (as text); null, lists and objects are
//   dropped. A list of text maps keeps its objects; a single object becomes a list of one.
// - Generated id (`id`): a missing, null, blank or non-text value gets a fresh id, so no two
//   records share an empty id. Generated time stamp: a missing, null or non-text value gets
//   the current time; text, even empty, is kept as stored.
//
// Throws kestrova::Error (kind "ProfileReadError") for text that is not JSON, naming the
// line and column (in characters, after any byte-order mark) where it stops being JSON, and
// for a top level or section of another shape (the top level an object, a record section an
// object, a list section an array of objects).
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

namespace detail {
// How a large text is read: in parts of about `part_bytes` on up to `threads` threads (0:
// up to 8, never more than the machine has), when it is at least `min_text` bytes long and
// in the layout the profile writer produces. The result is the same for every setting.
struct ReadTuning {
    unsigned threads = 0;
    std::size_t part_bytes = std::size_t(1) << 20;
    std::size_t min_text = std::size_t(4) << 20;
    bool* read_in_parts = nullptr;  // set to true when the text was read in parts
};
AppProfile profile_from_json(const QByteArray& utf8, const ReadTuning& tuning);
// profile_to_json with its long lists written on up to `threads` threads (never more than
// the machine has, at most 8). The text is the same for every number.
std::string profile_to_json(const AppProfile& profile, bool redact_secrets, unsigned threads);
}  // namespace detail

// One record as a JSON object, members in field order (as inside the profile file).
// Defined for every record type of models.h.
template <class R> void to_dict(JsonWriter& w, const R& record);
// One record read leniently from a JSON object.
template <class R> R from_dict(simdjson::dom::object object);

}  // namespace kestrova
