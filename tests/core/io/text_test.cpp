// Text helpers shared by every cut and every stored reference.

#include "core/io/redaction.h"
#include "core/io/text_chars.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

std::string show(const QString& s) { return s.toStdString(); }

TEST(TextChars, CountAndCutByCharacters) {
    const QString flower = QStringLiteral("\U0001F338");
    const QString mixed = QStringLiteral("a") + flower + QStringLiteral("e\u0301") + flower;  // a, flower, e, accent, flower
    const struct {
        QString text;
        qsizetype n;
        QString first;
        QString rest;
    } cases[] = {
        {mixed, 0, QString(), mixed},
        {mixed, 1, QStringLiteral("a"), flower + QStringLiteral("e\u0301") + flower},
        {mixed, 2, QStringLiteral("a") + flower, QStringLiteral("e\u0301") + flower},
        {mixed, 4, QStringLiteral("a") + flower + QStringLiteral("e\u0301"), flower},
        {mixed, 5, mixed, QString()},
        {mixed, 99, mixed, QString()},
        {mixed, -1, QString(), mixed},
        {QString(), 3, QString(), QString()},
        // Half a pair counts as one character and is kept as it was.
        {QStringLiteral("x") + QChar(0xD83C) + QStringLiteral("y"), 2, QStringLiteral("x") + QChar(0xD83C),
         QStringLiteral("y")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_chars(c.text, c.n), c.first) << show(c.text) << " " << c.n;
        EXPECT_EQ(c.first + c.rest, c.text);
    }
    EXPECT_EQ(char_count(mixed), 5);
    EXPECT_EQ(char_count(QString(QChar(0xDC00))), 1);
}

TEST(TextChars, UpperFirstTakesTheWholeFirstCharacter) {
    // U+10428 DESERET SMALL LETTER LONG I upper-cases to U+10400.
    EXPECT_EQ(upper_first(QStringLiteral("\U00010428abc")), QStringLiteral("\U00010400abc"));
    EXPECT_EQ(upper_first(QStringLiteral("\U00010428ABC"), true), QStringLiteral("\U00010400abc"));
    EXPECT_EQ(upper_first(QStringLiteral("\u00e9T\u00c9")), QStringLiteral("\u00c9T\u00c9"));
    EXPECT_EQ(upper_first(QStringLiteral("\U0001F338x")), QStringLiteral("\U0001F338x"));
    EXPECT_EQ(upper_first(QString()), QString());
}

TEST(Redaction, UserInfoOfWebAddressesIsReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:pass@host/a.png", "http://[REDACTED]@host/a.png"},
        {"HTTPS://user@host:8443", "HTTPS://[REDACTED]@host:8443"},
        {"https://u:p@ss@host/x?y=a@b#c@d", "https://[REDACTED]@host/x?y=a@b#c@d"},
        {"Failed: http://a:b@h/1 and https://c:d@h/2.", "Failed: http://[REDACTED]@h/1 and https://[REDACTED]@h/2."},
        {"https://host/path@not-userinfo", "https://host/path@not-userinfo"},
        {"mailto:owner@shop.example", "mailto:owner@shop.example"},
        {"ftp://user:pass@host/a", "ftp://user:pass@host/a"},
        {"/home/owner/photos/a@2x.png", "/home/owner/photos/a@2x.png"},
        {"http://@host/a", "http://[REDACTED]@host/a"},
        {"http://", "http://"},
        {"", ""},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(redact_url_credentials(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
}

}  // namespace
