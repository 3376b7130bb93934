/*
 * Checks the text a JsonWriter produces, byte for byte, in its pretty and compact styles: layout,
 * escaping, hiding of secret values and delivery to a sink in pieces. Helpers write the same
 * document in different ways, and the results are compared with a literal text, a plain reference
 * escaper or the output of an undivided run. The calls keep the writer's order: begin and end in
 * pairs, a key before each value in an object, and finish after the last end when a sink is set.
 */
#include "core/io/json_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using kestrova::JsonWriter;

namespace {

// Both style tests share this document. It has empty and filled containers, a list that mixes a
// number with an object, a character outside the BMP, and a quote, a backslash and control
// characters. take() hands the text over, so the writer is not used afterwards.
std::string nested_document(JsonWriter& w) {
    w.begin_object();
    w.member("name", QStringLiteral("Caf\u00e9 \U0001F600"));
    w.key("empty_list");
    w.begin_array();
    w.end_array();
    w.key("empty_map");
    w.begin_object();
    w.end_object();
    w.key("items");
    w.begin_array();
    w.value(1);
    w.begin_object();
    w.member("ok", true);
    w.end_object();
    w.end_array();
    w.member("quote", QStringLiteral("a\"b\\c\nd\te\x01"));
    w.end_object();
    return w.take();
}

TEST(JsonWriter, PrettyFormatIsTheProfileFormat) {
    // Without an argument the writer is pretty: two spaces per level, empty lists and maps closed
    // on the same line, and no newline at the end. U+1F600 comes out as the pair d83d de00,
    // because the output is kept to ASCII.
    JsonWriter w;
    const std::string expected =
        "{\n"
        "  \"name\": \"Caf\\u00e9 \\ud83d\\ude00\",\n"
        "  \"empty_list\": [],\n"
        "  \"empty_map\": {},\n"
        "  \"items\": [\n"
        "    1,\n"
        "    {\n"
        "      \"ok\": true\n"
        "    }\n"
        "  ],\n"
        "  \"quote\": \"a\\\"b\\\\c\\nd\\te\\u0001\"\n"
        "}";
    EXPECT_EQ(nested_document(w), expected);
}

TEST(JsonWriter, CompactStyle) {
    // Compact means one line, not the fewest bytes: a space stays after each comma and colon.
    JsonWriter w(JsonWriter::compact());
    EXPECT_EQ(nested_document(w),
              "{\"name\": \"Caf\\u00e9 \\ud83d\\ude00\", \"empty_list\": [], \"empty_map\": {}, "
              "\"items\": [1, {\"ok\": true}], \"quote\": \"a\\\"b\\\\c\\nd\\te\\u0001\"}");
}

TEST(JsonWriter, RedactsNonEmptySecretValuesOfAnyType) {
    JsonWriter w(JsonWriter::compact());
    // The key decides first, then the value: under a secret key an empty string, false, 0 and an
    // empty list stay as they are, while the other values here become the marker. The output thus
    // shows that a secret is set without showing it.
    w.set_redact_secrets(true);
    w.begin_object();
    w.member("api_token", QStringLiteral("abc"));
    w.member("access_token", QString());
    w.member("Authorization", QStringLiteral("Bearer x"));
    w.member("consumer_key", QStringLiteral("ck"));
    w.member("identity_key", QStringLiteral("123"));
    w.member("password_set", false);
    w.member("secret_count", 0);
    w.member("secret_flag", true);
    w.key("credentials");
    // The whole object gives way to one marker string, so user is not written although its own key
    // is harmless.
    w.begin_object();
    w.member("user", QStringLiteral("u"));
    w.end_object();
    w.key("secret_list");
    // When the list begins, it is not yet known whether it will stay empty, so the marker cannot
    // be written at this point.
    w.begin_array();
    w.end_array();
    w.key("nested");
    // The key nested is not secret, but the members inside are still judged by their own keys.
    w.begin_object();
    w.member("client_secret", QStringLiteral("s"));
    w.end_object();
    w.end_object();
    EXPECT_EQ(w.str(),
              "{\"api_token\": \"[REDACTED]\", \"access_token\": \"\", \"Authorization\": \"[REDACTED]\", "
              "\"consumer_key\": \"[REDACTED]\", \"identity_key\": \"123\", \"password_set\": false, "
              "\"secret_count\": 0, \"secret_flag\": \"[REDACTED]\", \"credentials\": \"[REDACTED]\", "
              "\"secret_list\": [], \"nested\": {\"client_secret\": \"[REDACTED]\"}}");
}

TEST(JsonWriter, SecretKeyRule) {
    // Upper and lower case count the same. The word key is not enough by itself: consumer_key is
    // secret, while key and identity_key are not.
    const std::pair<const char*, bool> cases[] = {
        {"api_token", true},   {"ACCESS_TOKEN", true},  {"consumer_secret", true}, {"Authorization", true},
        {"db_password", true}, {"openai_api_key", true}, {"credential_file", true}, {"consumer_key", true},
        {"identity_key", false}, {"key", false},        {"platform", false},       {"api_base_url", false},
    };
    for (const auto& [name, secret] : cases)
        EXPECT_EQ(kestrova::is_secret_key(QString::fromLatin1(name)), secret) << name;
}

}  // namespace

namespace {

// The escaping rules written out one character at a time, to compare the writer with.
std::string reference_literal(const std::u16string& text, bool ascii_only) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
        // Each continue belongs to the for loop, so a short escape skips the range rules below.
        // The default case breaks out of the switch to reach them.
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
        }
        // 0x7f is outside the plain range and gets a numeric escape in both styles. From 0x80 on,
        // ascii_only decides.
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else if (c < 0x20 || c == 0x7f || ascii_only) {
            out += "\\u";
            // Takes four bits at a time from the top, so U+00E9 gives 0, 0, e, 9.
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        } else {
            out += QString(QChar(c)).toUtf8().toStdString();  // BMP, no surrogates in these tests
        }
    }
    return out + "\"";
}

}  // namespace

// Every length up to 40 with one special character at every position, so each way a run of
// plain text can start and end (whole blocks, short tails, overlapping tails) is covered.
TEST(JsonWriter, EscapesEverySpecialCharacterAtEveryPosition) {
    // Several of these sit at the edges of the rules: 0x1f is the last control character before
    // the space, 0x7f follows the printable range, 0x80 is the first value beyond ASCII and 0xffff
    // is the largest code unit.
    const char16_t specials[] = {u'"', u'\\', u'\n', u'\x01', u'\x7f', u'\x1f', u'\u00e9', u'\u20ac', u'\x80', u'\uffff'};
    for (bool ascii_only : {true, false}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            std::u16string plain;
            // 7 and 95 share no factor, so no character repeats within 95 steps. A quote would
            // first come at i = 41 and a backslash at i = 90, so these 40 characters need no
            // escape.
            for (std::size_t i = 0; i < length; ++i) plain += char16_t(u' ' + (i * 7) % 95);  // all printable ASCII
            std::string out;
            JsonWriter::append_string(out, QStringView(plain.data(), qsizetype(plain.size())), ascii_only);
            ASSERT_EQ(out, reference_literal(plain, ascii_only)) << "plain, length " << length;
            for (std::size_t at = 0; at < length; ++at) {
                for (char16_t special : specials) {
                    std::u16string text = plain;
                    text[at] = special;
                    // append_string adds to what is there, so the buffer is emptied for each case.
                    out.clear();
                    JsonWriter::append_string(out, QStringView(text.data(), qsizetype(text.size())), ascii_only);
                    ASSERT_EQ(out, reference_literal(text, ascii_only))
                        << "length " << length << ", special U+" << std::hex << int(special) << " at " << std::dec << at;
                }
            }
        }
    }
}

// Half a surrogate pair is not a character: it is written as U+FFFD in both styles, while
// whole pairs stay as they are, so no reader ever meets a lone surrogate escape.
TEST(JsonWriter, LoneSurrogatesBecomeTheReplacementCharacter) {
    const struct {
        // Literals are split where a hex escape would otherwise swallow the b after it. In the
        // fourth case the first high half meets another high half and is replaced, while the
        // second one pairs with the low half and stays.
        std::u16string text;
        const char* ascii;
        const char* utf8;
    } cases[] = {
        {u"a\xd83d", "\"a\\ufffd\"", "\"a\xef\xbf\xbd\""},
        {u"\xde00" u"b", "\"\\ufffdb\"", "\"\xef\xbf\xbd" "b\""},
        {u"\xde00\xd83d", "\"\\ufffd\\ufffd\"", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {u"\xd83d\xd83d\xde00", "\"\\ufffd\\ud83d\\ude00\"", "\"\xef\xbf\xbd\xf0\x9f\x98\x80\""},
        {u"\xd83d\xde00", "\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        const QStringView text(c.text.data(), qsizetype(c.text.size()));
        std::string ascii, utf8;
        JsonWriter::append_string(ascii, text, true);
        JsonWriter::append_string(utf8, text, false);
        EXPECT_EQ(ascii, c.ascii);
        EXPECT_EQ(utf8, c.utf8);
    }
}

TEST(JsonWriter, AppendsAfterExistingText) {
    std::string out = "prefix:";
    JsonWriter::append_string(out, u"plain text that is long enough", true);
    // Each call adds one quoted literal and nothing else, so no comma comes between the two and
    // the earlier text stays.
    JsonWriter::append_string(out, u"x\u00e9", true);
    EXPECT_EQ(out, "prefix:\"plain text that is long enough\"\"x\\u00e9\"");
}

// A sink receives the same text in pieces of the asked size, the last one shorter.
TEST(JsonWriter, SinkGetsTheSameTextInPiecesOfTheAskedSize) {
    auto document = [](JsonWriter& w) {
        w.begin_object();
        w.key("rows");
        w.begin_array();
        for (int i = 0; i < 300; ++i) {
            w.begin_object();
            w.member("id", QStringLiteral("row_%1").arg(i));
            w.member("name", QStringLiteral("Caf\u00e9 number %1 with \"quotes\"").arg(i));
            w.member("count", i);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    };
    JsonWriter whole;
    document(whole);
    const std::string expected = whole.take();

    // The last size is larger than the whole text, so everything has to arrive as a single short
    // piece.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1000), expected.size() + 10}) {
        std::string joined;
        std::vector<std::size_t> sizes;
        JsonWriter w;
        w.set_sink(
            [&](std::string_view text) {
                joined += text;
                sizes.push_back(text.size());
            },
            piece);
        document(w);
        // Hands over the rest that did not fill a piece. Without it the joined text could lack its
        // end.
        w.finish();
        EXPECT_EQ(joined, expected) << "piece " << piece;
        ASSERT_FALSE(sizes.empty());
        // Leaves out the last piece, which may be shorter: 20 bytes in pieces of 7 would come as
        // 7, 7 and 6.
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], piece) << "piece " << piece;
        EXPECT_LE(sizes.back(), piece);
        EXPECT_TRUE(w.str().empty());
    }
}

namespace {

// Values written into continuations of a writer (say on other threads) and added in order
// give the text and the pieces of writing them in one go.
void write_values(JsonWriter& w, int from, int to) {
    for (int i = from; i < to; ++i) {
        if (i % 3 == 0) {
            w.begin_object();
            w.member("name", QStringLiteral("Caf\u00e9 \"%1\" \U0001F600 <b>\\</b>").arg(i));
            w.key("list");
            w.begin_array();
            w.value(i);
            w.end_array();
            w.end_object();
        } else {
            w.value(QStringLiteral("\u05E9\u05DC\u05D5\u05DD %1\t").arg(i));
        }
    }
}

TEST(JsonWriter, ContinuationsAddUpToTheSameText) {
    for (const bool pretty : {true, false}) {
        for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(100000)}) {
            // Puts the same document around whatever list writes and returns the pieces. The sink
            // copies each view into a string, since a view does not own its text.
            const auto run = [&](const std::function<void(JsonWriter&)>& list) {
                JsonWriter w(pretty ? JsonWriter::pretty() : JsonWriter::compact());
                std::vector<std::string> pieces;
                w.set_sink([&](std::string_view p) { pieces.emplace_back(p); }, piece);
                w.begin_object();
                w.member("before", true);
                w.key("list");
                w.begin_array();
                list(w);
                w.end_array();
                w.key("empty");
                w.begin_array();
                w.append(w.continuation(false));
                w.end_array();
                w.member("after", 1);
                w.end_object();
                w.finish();
                return pieces;
            };
            const auto one = run([](JsonWriter& w) { write_values(w, 0, 10); });
            const auto parts = run([](JsonWriter& w) {
                // Taken while the list is open, so the parts begin at its depth. The flag says
                // whether values come before the part: it is false for the range from 0 and true
                // for the others, which need a comma first. The empty range 4 to 4 has to add
                // nothing, not even that comma.
                const JsonWriter base = w.continuation(false);
                const std::pair<int, int> ranges[] = {{0, 4}, {4, 4}, {4, 7}, {7, 10}};
                std::vector<JsonWriter> written;
                for (const auto& [from, to] : ranges) {
                    written.push_back(base.continuation(from > 0));
                    write_values(written.back(), from, to);
                }
                // The order of these calls sets the order of the values, whenever the parts were
                // written. Each part is moved from and not used again.
                for (auto& part : written) w.append(std::move(part));
            });
            // Comparing the vectors checks where the text was cut as well as the text itself.
            EXPECT_EQ(parts, one) << pretty << " " << piece;
            for (std::size_t i = 0; i + 1 < one.size(); ++i) ASSERT_EQ(one[i].size(), piece);
        }
    }
}

}  // namespace
