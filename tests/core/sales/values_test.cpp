// Money, quantities, names and date-times as they come out of sales files.

#include "core/sales/sales_analytics.h"

#include <gtest/gtest.h>

#include <random>

#include "qt_print.h"

using namespace kestrova;

namespace {

// Checks how text from sales files becomes money, quantities, comparable names and instants,
// mostly through tables of input and exact expected output. The readers treat bad input
// differently: parse_decimal() gives zero, parse_quantity() gives one, while
// Decimal::parse_number() and parse_datetime() give no value. Random-text loops then check that
// whatever was read can be written out and read back unchanged. The tests share no state and can
// run in any order.
struct DecimalCase {
    const char* input;
    const char* sci;     // to-scientific-string text (fingerprints)
    const char* fixed2;  // stored/shown amount
};

// Currency signs, letters, spaces and grouping commas are passed over, but what remains must be
// one well-formed number, otherwise the result is zero.
TEST(ParseDecimal, ReadsMoneyTextKeepingScale) {
    // The number of decimals is part of the value: "12.50" keeps two, and a zero with eight
    // decimals prints as 0E-8. Very small values switch to exponent form, as 0.0000001 does. The
    // longest row has 33 digits, more than a 64-bit integer or a double can hold, so it shows that
    // digits are kept exactly.
    const DecimalCase cases[] = {
        {"$1,234.50", "1234.50", "1234.50"},
        {"12.50", "12.50", "12.50"},
        {".5", "0.5", "0.50"},
        {"007", "7", "7.00"},
        {"5.", "5", "5.00"},
        {"-$5.00", "-5.00", "-5.00"},
        {"USD 19.99", "19.99", "19.99"},
        {"", "0", "0.00"},
        {"abc", "0", "0.00"},
        {"1.2.3", "0", "0.00"},     // two points
        {"12-5", "0", "0.00"},      // minus after a digit
        {"--5", "0", "0.00"},
        {".", "0", "0.00"},
        {"-", "0", "0.00"},
        {"0.0000001", "1E-7", "0.00"},
        {"0.00000000", "0E-8", "0.00"},
        {"123456789012345678901234567890.125", "123456789012345678901234567890.125",
         "123456789012345678901234567890.12"},
    };
    for (const auto& c : cases) {
        const Decimal d = parse_decimal(QString::fromUtf8(c.input));
        EXPECT_EQ(d.to_sci_string(), QString::fromLatin1(c.sci)) << c.input;
        EXPECT_EQ(d.to_fixed2(), QString::fromLatin1(c.fixed2)) << c.input;
    }
}

// A product with a whole number keeps the decimals of the amount (4.50 * 2 = 9.00), and a sum
// takes the larger number of decimals, so 10 + -10.00 is 0.00 and not 0.
TEST(DecimalArithmetic, ExactSumsAndProductsKeepTheScale) {
    EXPECT_EQ((parse_decimal(u"4.50") * 2).to_sci_string(), "9.00");
    EXPECT_EQ((parse_decimal(u"12.50") * 3).to_fixed2(), "37.50");
    EXPECT_EQ((parse_decimal(u"0.1") + parse_decimal(u"0.2")).to_sci_string(), "0.3");
    EXPECT_EQ((parse_decimal(u"1.5") + parse_decimal(u"2.25")).to_sci_string(), "3.75");
    EXPECT_EQ((parse_decimal(u"10") + parse_decimal(u"-10.00")).to_sci_string(), "0.00");
    // A million cents add up exactly (a float sum of 0.01 drifts).
    Decimal sum;
    const Decimal cent = parse_decimal(u"0.01");
    for (int i = 0; i < 1000000; ++i) sum += cent;
    EXPECT_EQ(sum.to_fixed2(), "10000.00");
    // Equality goes by value and ignores trailing zeros, although the two would print different
    // scientific text.
    EXPECT_TRUE(parse_decimal(u"2.5") == parse_decimal(u"2.50"));
    // With the next line this pins the result to -1. The numbers have different scales: comparing
    // the bare digits 1001 and 101 would give the opposite order, so the scales must be aligned
    // first.
    EXPECT_GT(parse_decimal(u"10.01").compare(parse_decimal(u"10.1")), -2);
    EXPECT_LT(parse_decimal(u"10.01").compare(parse_decimal(u"10.1")), 0);
}

TEST(DecimalFixed2, RoundsHalfToEven) {
    const std::pair<const char*, const char*> cases[] = {
        {"0.125", "0.12"}, {"0.135", "0.14"}, {"2.675", "2.68"}, {"0.005", "0.00"}, {"0.015", "0.02"},
        {"-0.125", "-0.12"}, {"-0.135", "-0.14"}, {"1.2251", "1.23"}, {"-5", "-5.00"}, {"99.995", "100.00"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(parse_decimal(QString::fromLatin1(in)).to_fixed2(), out) << in;
}

// Unlike parse_decimal(), this needs the whole text to be a number, apart from outer spaces. A
// sign, an exponent and single underscores between digits are allowed. 1e3 stays 1E+3, since
// expanding it would claim more precision than was typed.
TEST(DecimalParseNumber, AcceptsTypedNumbersOnly) {
    const std::pair<const char*, const char*> good[] = {
        {"19.99", "19.99"}, {"  3 ", "3"}, {"+4", "4"}, {"-2.5", "-2.5"}, {"1e3", "1E+3"}, {"1_000", "1000"},
        {".5", "0.5"},
    };
    for (const auto& [in, sci] : good) {
        const auto d = Decimal::parse_number(QString::fromLatin1(in));
        ASSERT_TRUE(d) << in;
        EXPECT_EQ(d->to_sci_string(), sci) << in;
    }
    // "1,000" and "$5" are refused here although parse_decimal() passes over such characters.
    // "1e999" is well formed but too large.
    for (const char* bad : {"", "abc", "inf", "nan", "Infinity", "1,000", "1..2", "1e", "1__0", "_1", "1e999", "$5"})
        EXPECT_FALSE(Decimal::parse_number(QString::fromLatin1(bad))) << bad;
}

// Fractions are cut, not rounded, and the result is then raised to at least one: 2.9 gives 2,
// while 0.5 is cut to 0 and becomes 1. A number too large for qint64 also gives 1 instead of the
// largest value.
TEST(ParseQuantity, CutsToWholeUnitsAtLeastOne) {
    const std::pair<const char*, qint64> cases[] = {
        {"2.9", 2}, {"3", 3}, {"", 1}, {"-4", 1}, {"0", 1}, {"abc", 1}, {"inf", 1}, {"nan", 1},
        {" 7 ", 7}, {"1e2", 100}, {"0.5", 1}, {"99999999999999999999", 1},
    };
    for (const auto& [in, q] : cases) EXPECT_EQ(parse_quantity(QString::fromLatin1(in)), q) << in;
}

// Each run of characters other than ASCII letters and digits becomes one space, and none is left
// at either end. Accented letters count as such characters, so "Crème" becomes "cr me".
TEST(NormalizeName, LowerCasesAndCollapsesSeparators) {
    const std::pair<const char*, const char*> cases[] = {
        {"sold_at", "sold at"},
        {"Sold At", "sold at"},
        {"SOLD-AT", "sold at"},
        {"  Gross   Sales ($) ", "gross sales"},
        {"Crème Brûlée", "cr me br l e"},
        {"Item#42", "item 42"},
        {"", ""},
        {"---", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_name(QString::fromUtf8(in)), out) << in;
}

// normalizes_to() must give the same answer as normalizing the first text and comparing. Each text
// is paired with every other, itself included, so near misses such as "item 4" and "item 42" are
// tried in both directions.
TEST(NormalizeName, ComparingAgreesWithNormalizing) {
    const char* const texts[] = {"sold at", "Sold At", "SOLD-AT", "  Gross   Sales ($) ", "gross sales", "Crème Brûlée",
                                 "cr me br l e", "Item#42", "item 42", "item42", "item 4", "item 421", "", "---",
                                 " ", "a", "a ", " a", "-a-", "a-b", "a b", "ab", "\u00c9t\u00e9", "Été",
                                 "mug 😀 blue", "mug blue", "<b>Mug</b>", "b mug b", "İstanbul", "i̇stanbul"};
    for (const char* value : texts) {
        for (const char* other : texts) {
            const QString v = QString::fromUtf8(value);
            const QString normalized = normalize_name(QString::fromUtf8(other));
            EXPECT_EQ(normalizes_to(v, normalized), normalize_name(v) == normalized) << value << " / " << other;
            EXPECT_TRUE(normalizes_to(v, normalize_name(v))) << value;
        }
    }
    // Characters outside ASCII count as separators unless lower-casing makes ASCII letters
    // or digits of them, as it does for these two.
    EXPECT_TRUE(normalizes_to(QString(QChar(0x212A)) + QStringLiteral("iwi"), QStringLiteral("kiwi")));
    // U+0130 lower-cases to an ASCII i followed by a combining dot. The dot is a separator, hence
    // the space after the i.
    EXPECT_TRUE(normalizes_to(QString(QChar(0x130)) + QStringLiteral("stanbul"), QStringLiteral("i stanbul")));
    // Goes through the code points up to 0x2FFFF to show that the two above are the only
    // exceptions in that range. Should a newer Unicode table add another, this fails and points to
    // a case the comparison must handle.
    for (char32_t c = 0x80; c < 0x30000; ++c) {
        // Surrogates are skipped because they aren't characters on their own.
        if (c == 0x130 || c == 0x212A || (c >= 0xD800 && c < 0xE000)) continue;
        const QString lowered = QString::fromUcs4(&c, 1).toLower();
        for (QChar l : lowered) ASSERT_FALSE(l.unicode() < 0x80 && l.isLetterOrNumber()) << unsigned(c);
    }
    // The second argument has to be normalized already; a stray space at either end makes it match
    // nothing.
    EXPECT_FALSE(normalizes_to(QStringLiteral("mug"), QStringLiteral("mug ")));
    EXPECT_FALSE(normalizes_to(QStringLiteral("mug"), QStringLiteral(" mug")));
}

struct DateCase {
    const char* input;
    const char* iso;  // nullptr: refused
};

TEST(ParseDatetime, ReadsEveryAcceptedFormAndRefusesTheRest) {
    // Text without an offset is read as UTC. Fractions are padded or cut to six digits, never
    // rounded, and dropped when zero. Date and time may each be written with or without
    // separators, but not half and half. A week without a day means its Monday: 2024-W01-1 is
    // January 1, so 2024-W10-2 is 9 * 7 + 1 = 64 days later, March 5. Slash dates are month first,
    // so 13/05/2024 is refused and not read as 13 May.
    const DateCase cases[] = {
        // ISO calendar dates and times
        {"2024-03-05", "2024-03-05T00:00:00+00:00"},
        {"20240305", "2024-03-05T00:00:00+00:00"},
        {"2024-03-05T14:30", "2024-03-05T14:30:00+00:00"},
        {"2024-03-05T14", "2024-03-05T14:00:00+00:00"},
        {"2024-03-05 14:30:15", "2024-03-05T14:30:15+00:00"},
        {"2024-03-05T143015", "2024-03-05T14:30:15+00:00"},
        {"20240305T1430", "2024-03-05T14:30:00+00:00"},
        {"2024-03-05T14:30:15.5", "2024-03-05T14:30:15.500000+00:00"},
        {"2024-03-05T14:30:15,25", "2024-03-05T14:30:15.250000+00:00"},
        {"2024-03-05T14:30:15.123456789", "2024-03-05T14:30:15.123456+00:00"},
        {"2024-03-05T14:30:15.000000", "2024-03-05T14:30:15+00:00"},
        // offsets stay as written
        {"2024-03-05T10:00:00-05:00", "2024-03-05T10:00:00-05:00"},
        {"2024-03-05T10:00:00+0530", "2024-03-05T10:00:00+05:30"},
        {"2024-03-05T10:00:00+02", "2024-03-05T10:00:00+02:00"},
        {"2024-03-05T10:00:00-00:00", "2024-03-05T10:00:00+00:00"},
        {"2024-03-05T15:00:00Z", "2024-03-05T15:00:00+00:00"},
        {"  2024-03-05T15:00:00Z  ", "2024-03-05T15:00:00+00:00"},
        // week dates
        {"2024-W10-2", "2024-03-05T00:00:00+00:00"},
        {"2024W102", "2024-03-05T00:00:00+00:00"},
        {"2024-W10", "2024-03-04T00:00:00+00:00"},
        {"2024-W01-1", "2024-01-01T00:00:00+00:00"},
        {"2020-W53-7", "2021-01-03T00:00:00+00:00"},
        {"2024-W10-2T09:15", "2024-03-05T09:15:00+00:00"},
        // fallback forms, read as UTC
        {"03/05/2024 2:30 PM", "2024-03-05T14:30:00+00:00"},
        {"3/5/2024 2:30 pm", "2024-03-05T14:30:00+00:00"},
        {"03/05/2024 12:05 AM", "2024-03-05T00:05:00+00:00"},
        {"03/05/2024 12:05 PM", "2024-03-05T12:05:00+00:00"},
        {"3/4/2024 14:45", "2024-03-04T14:45:00+00:00"},
        {"3/4/2024", "2024-03-04T00:00:00+00:00"},
        {"12/31/2023", "2023-12-31T00:00:00+00:00"},
        {"2024-3-5", "2024-03-05T00:00:00+00:00"},
        // refusals
        {"", nullptr},
        {"   ", nullptr},
        {"yesterday", nullptr},
        {"2024-02-30", nullptr},
        {"2024-13-01", nullptr},
        {"0000-01-01", nullptr},
        {"2024-03-05T24:00", nullptr},
        {"2024-03-05T14:60", nullptr},
        {"2024-03-05T14:30:61", nullptr},
        {"2024-03-05T14:3015", nullptr},      // colons used, then not
        {"2024-03-05T14:30.5", nullptr},      // fraction needs seconds
        {"2024-03-05T14:30:15.", nullptr},
        {"2024-03-05T", nullptr},
        {"2024-03-05T10:00+5", nullptr},
        {"2024-03-05T10:00+24:00", nullptr},
        {"2024-03-05T10:00:00+05:30:00", nullptr},
        {"2024-0305", nullptr},
        {"2024-W54-1", nullptr},
        {"2023-W53-1", nullptr},              // 2023 has 52 ISO weeks
        {"2024-W10-8", nullptr},
        {"13/05/2024", nullptr},
        {"02/30/2024", nullptr},
        {"3/5/24", nullptr},
        {"03/05/2024 13:30 PM", nullptr},
        {"03/05/2024 2:30", "2024-03-05T02:30:00+00:00"},  // 24-hour form
        {"03/05/2024T14:30", nullptr},
    };
    for (const auto& c : cases) {
        const auto dt = parse_datetime(QString::fromLatin1(c.input));
        if (c.iso == nullptr) {
            // On a wrongly accepted text, the message shows what it was read as.
            EXPECT_FALSE(dt) << c.input << " -> " << (dt ? dt->iso_text().toStdString() : "");
        } else {
            ASSERT_TRUE(dt) << c.input;
            EXPECT_EQ(dt->iso_text(), QString::fromLatin1(c.iso)) << c.input;
        }
    }
}

TEST(ParseDatetime, ComparesByInstant) {
    const auto a = parse_datetime(u"2024-03-10T20:00:00-05:00");
    const auto b = parse_datetime(u"2024-03-11T01:00:00+00:00");
    ASSERT_TRUE(a && b);
    // 20:00 at -05:00 is 01:00 UTC the next day, so the instants match, while the texts differ
    // because each value keeps the offset it was written with.
    EXPECT_EQ(a->instant_usecs(), b->instant_usecs());
    EXPECT_NE(a->iso_text(), b->iso_text());
    EXPECT_EQ(parse_instant_usecs(u"1970-01-01T00:00:01.5Z"), 1500000);
    // Instants count microseconds from 1970 in UTC and are negative before it: one second earlier
    // is -1000000.
    EXPECT_EQ(parse_instant_usecs(u"1969-12-31T23:59:59+00:00"), -1000000);
}

TEST(ParseDatetime, RandomTextNeverBreaksAndAcceptedTextRoundTrips) {
    // Whatever is accepted writes ISO text that reads back to the same instant and text
    // (the stored form is read by a faster path than the general one).
    std::mt19937 rng(5);
    const QString alphabet = QStringLiteral("0123456789--::TW+.,/ ZAPMap");
    const QStringList seeds = {"2024-03-05T14:30:15.123456-05:30", "2024-W10-2T09:15", "03/05/2024 2:30 PM",
                               "20240305T143015,5+0100", "2024-3-5"};
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        // The seeds take turns, so each of the five forms is the starting point 40000 times. Light
        // edits keep many texts close to valid, where a parser is most likely to slip.
        QString text = seeds[i % seeds.size()];
        const int edits = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int k = 0; k < edits; ++k) {
            // The position may equal the length, which appends on insertion; the other two edits
            // check for it, as there is no character to remove or replace there.
            const int pos = std::uniform_int_distribution<int>(0, int(text.size()))(rng);
            const QChar c = alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rng)];
            switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
            case 0: text.insert(pos, c); break;
            case 1: if (pos < text.size()) text.remove(pos, 1); break;
            default: if (pos < text.size()) text[pos] = c; break;
            }
        }
        const auto dt = parse_datetime(text);
        if (!dt) continue;
        ++accepted;
        const QString iso = dt->iso_text();
        const auto again = parse_datetime(iso);
        ASSERT_TRUE(again) << text.toStdString() << " -> " << iso.toStdString();
        ASSERT_EQ(again->iso_text(), iso) << text.toStdString();
        ASSERT_EQ(again->instant_usecs(), dt->instant_usecs()) << text.toStdString();
    }
    // Makes sure the round trip was really tested: if the parser refused nearly everything, the
    // loop would pass without checking much.
    EXPECT_GT(accepted, 1000);
}

TEST(ParseDecimal, RandomTextNeverBreaksAndFormsAgree) {
    std::mt19937 rng(9);
    const QString alphabet = QStringLiteral("0123456789.-$, e");
    for (int i = 0; i < 100000; ++i) {
        QString text;
        const int n = std::uniform_int_distribution<int>(0, 30)(rng);
        // A length of 0 to 30 includes the empty text and numbers too long for built-in types.
        for (int k = 0; k < n; ++k) text += alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rng)];
        const Decimal d = parse_decimal(text);
        // The scientific text of a plain decimal reads back to the same number.
        const QString sci = d.to_sci_string();
        // Values in exponent form, such as 1E-7, are left out of this check but still go through
        // the one below.
        if (!sci.contains(QLatin1Char('E'))) {
            const auto back = Decimal::parse_plain(sci);
            ASSERT_TRUE(back) << text.toStdString();
            ASSERT_EQ(back->to_sci_string(), sci) << text.toStdString();
        }
        const auto fixed = Decimal::parse_plain(d.to_fixed2());
        ASSERT_TRUE(fixed) << text.toStdString();
        // Two decimals are written for zero and whole numbers too, so the exponent read back is -2
        // whatever the input was.
        ASSERT_EQ(fixed->exponent(), -2);
    }
}

}  // namespace
