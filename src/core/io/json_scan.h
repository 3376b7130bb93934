#pragma once

// A second look at a JSON text the fast parser refused. It walks the text once, as the JSON
// grammar (RFC 8259, UTF-8) has it, and either finds the first place where the text stops
// being JSON, or finds that it is JSON and only holds what the fast parser cannot take:
// escapes of half a surrogate pair and numbers beyond the 64-bit and double ranges. For those
// it gives a mended copy that parses: each lone surrogate escape becomes "\ufffd" (the
// replacement character, same length) and each such number becomes a string holding the
// number as written (`1e400` → `"1e400"`).

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

struct JsonScanError {
    std::size_t offset = 0;  // byte offset of the first place that is not JSON
    int line = 1;            // 1-based; a line ends at LF, CR LF or a lone CR
    int column = 1;          // 1-based, in characters
    QString what;            // what was found there, e.g. "a comma or \"}\" was expected"
};

struct JsonScan {
    std::optional<JsonScanError> error;  // set when the text is not JSON
    bool mended = false;                 // the text is JSON, and `text` is the mended copy
    std::string text;                    // with `padding` spare bytes of capacity behind it
};

// Containers nested deeper than this count as an error (the fast parser's own limit).
constexpr std::size_t JSON_SCAN_MAX_DEPTH = 1024;

JsonScan scan_json(std::string_view text, std::size_t padding = 64);

// Line and column of a byte offset in `text`, counted as JsonScanError does.
void json_text_position(std::string_view text, std::size_t offset, int& line, int& column);

}  // namespace kestrova
