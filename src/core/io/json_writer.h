#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Streaming JSON writer. The pretty style is the profile file format: 2-space indent, one
// member or element per line, ": " after names, "[]" and "{}" for empty containers, every
// character outside printable ASCII written as a \u escape (surrogate pairs beyond the BMP),
// no final line break; half a surrogate pair is written as U+FFFD. The compact style writes
// `{"a": 1, "b": [2, 3]}`.
class JsonWriter {
public:
    struct Style {
        int indent = 2;                 // <= 0: compact, on one line
        const char* item_separator = ", ";  // compact style only
        const char* key_separator = ": ";
        bool ascii_only = true;         // false: non-ASCII text written as UTF-8
        const char* newline = "\n";
    };
    static Style pretty();
    static Style compact();

    explicit JsonWriter(Style style = pretty());

    // With redaction on, the value of every member whose name is a secret key (see
    // is_secret_key) and which is not empty is written as "[REDACTED]".
    void set_redact_secrets(bool on) { redact_ = on; }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(QStringView name);
    void key(std::string_view ascii_name);

    void value(QStringView text);
    void value(const QString& text) { value(QStringView(text)); }
    void value(const char* ascii_text) { value(std::string_view(ascii_text)); }
    void value(std::string_view utf8_text);
    void value(bool flag);
    void value(int number) { value(static_cast<long long>(number)); }
    void value(long number) { value(static_cast<long long>(number)); }
    void value(long long number);
    void value(double number);
    void null();
    // Writes already-formatted JSON as one value.
    void raw_value(std::string_view json);

    template <typename T>
    void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t n) { out_.reserve(n); }

    // Streaming: from now on, whenever at least `piece` bytes of text have piled up at the
    // end of a value, they are handed to `sink` in pieces of exactly `piece` bytes, and only
    // the rest stays in str(). finish() hands over that rest. The text handed over in all
    // is the same as without a sink. An exception from `sink` leaves the writer unusable.
    using Sink = std::function<void(std::string_view)>;
    void set_sink(Sink sink, std::size_t piece);
    void finish();

    // A writer for the text that follows this one's: the same style, redaction and open
    // containers, the innermost one taken to hold a value already when `after_values`.
    // Writing values there and adding the text with append() gives the same text as writing
    // them here, so continuations can be written on other threads (each on one thread).
    // Only where continuable(): not after a key, not inside a redacted value.
    bool continuable() const { return !after_key_ && !pending_secret_ && suppress_depth_ < 0; }
    JsonWriter continuation(bool after_values) const;
    // Adds the text of `next`, a continuation of this writer, and goes on where it ended.
    void append(JsonWriter&& next);

    // Appends `text` to `out` as a JSON string literal (quotes included).
    static void append_string(std::string& out, QStringView text, bool ascii_only = true);

private:
    struct Level {
        bool is_object;
        bool has_items = false;
    };
    void begin_container(bool is_object);
    void before_value();
    void newline_indent(std::size_t depth);
    void maybe_drain() {
        if (sink_ && out_.size() >= piece_) drain();
    }
    void drain();
    bool take_redaction();
    void mark_suppressed_content();  // true when the value about to be written belongs to a secret key

    Style style_;
    std::string_view newline_;
    std::string_view key_separator_;
    std::string_view item_separator_;
    std::string out_;
    Sink sink_;
    std::size_t piece_ = 0;
    std::vector<Level> stack_;
    bool after_key_ = false;
    bool redact_ = false;
    bool pending_secret_ = false;
    // Suppression of a redacted container: depth at which it started, and whether
    // "[REDACTED]" was already written for it.
    int suppress_depth_ = -1;
    bool suppress_emitted_ = false;
    bool suppress_is_object_ = false;
};

// Member names that hold secrets: lower-cased, they contain "token", "secret", "password",
// "api_key", "credential" or "authorization", or equal "consumer_key".
bool is_secret_key(QStringView name);

}  // namespace kestrova
