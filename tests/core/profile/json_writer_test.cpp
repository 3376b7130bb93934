#include "core/io/json_writer.h"

#include <gtest/gtest.h>

using kestrova::JsonWriter;

namespace {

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
    JsonWriter w(JsonWriter::compact());
    EXPECT_EQ(nested_document(w),
              "{\"name\": \"Caf\\u00e9 \\ud83d\\ude00\", \"empty_list\": [], \"empty_map\": {}, "
              "\"items\": [1, {\"ok\": true}], \"quote\": \"a\\\"b\\\\c\\nd\\te\\u0001\"}");
}

TEST(JsonWriter, RedactsNonEmptySecretValuesOfAnyType) {
    JsonWriter w(JsonWriter::compact());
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
    w.begin_object();
    w.member("user", QStringLiteral("u"));
    w.end_object();
    w.key("secret_list");
    w.begin_array();
    w.end_array();
    w.key("nested");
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
    const std::pair<const char*, bool> cases[] = {
        {"api_token", true},   {"ACCESS_TOKEN", true},  {"consumer_secret", true}, {"Authorization", true},
        {"db_password", true}, {"openai_api_key", true}, {"credential_file", true}, {"consumer_key", true},
        {"identity_key", false}, {"key", false},        {"platform", false},       {"api_base_url", false},
    };
    for (const auto& [name, secret] : cases)
        EXPECT_EQ(kestrova::is_secret_key(QString::fromLatin1(name)), secret) << name;
}

}  // namespace
