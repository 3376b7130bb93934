/*
 * Checks how a raw source title becomes a display title, a description and lists of device models
 * and details. The DisplayTitle table runs whole titles through display_title_from_source, with
 * and without simplification. The tests after it go straight to the steps: simplifying under a
 * given length limit, extracting models and details, and the helpers whose names start with an
 * underscore. The expected texts pin exact wording, order and letter case, so a change in one
 * helper can show up in several tests. The tests share constants but no changing state and can run
 * in any order.
 */
#include "core/intake/product_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// googletest finds PrintTo by argument-dependent lookup, so these overloads belong in the global
// namespace, where QString lives, and not in the unnamed one below. The quotes make leading and
// trailing blanks visible in a failure.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (const QString& s : l) *os << " \"" << s.toStdString() << '"';
    *os << " }";
}

using namespace kestrova;

namespace {

// googletest accepts only letters, digits and underscores in the name of a parameter, so "bath
// mat" becomes bath_mat. Two cases whose names differ in punctuation alone would clash. The cast
// is needed because isalnum is undefined for negative char values.
std::string test_name(const char* text) {
    std::string n(text);
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

const QString NO_INFO = QString::fromLatin1(NO_PRODUCT_INFORMATION);
// At 104 characters this is over the limit of 80. Cut at a word boundary it ends with "Kitchen" at
// 75, since "Utility" would bring it to 83.
const QString LONG_SEGMENT = QStringLiteral(
    "Professional Grade Industrial Strength Stainless Steel Multipurpose Kitchen Utility Knife Sharpener Tool");

struct TitleCase {
    const char* name;
    QString raw;
    bool simplify;
    QString display;
};

class DisplayTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(DisplayTitle, MatchesExpectedText) {
    const TitleCase& c = GetParam();
    EXPECT_EQ(display_title_from_source(c.raw, c.simplify).toStdString(), c.display.toStdString());
}

// Details follow an order of their own: the anker title names 10000mAh first, yet "2 Pack" leads
// the brackets. Sheet sets take another form, with the bed size in front and the brand dropped.
// Without simplification a title is just cleaned, and a mark removed from between two blanks
// leaves both. In the case cut at 80, 50 + 1 + 28 letters and the comma fill the limit exactly;
// trimming the comma leaves 79.
INSTANTIATE_TEST_SUITE_P(
    Examples, DisplayTitle,
    ::testing::Values(
        TitleCase{"otterbox", "OtterBox Defender Series Case for iPhone 15 Pro Max, Black, Drop Protection", true,
                  "OtterBox Case for iPhone 15 Pro Max (Black)"},
        TitleCase{"spigen", "Spigen Tempered Glass Screen Protector for iPhone 15 / iPhone 15 Pro, 2 Pack", true,
                  "Spigen Screen Protector for iPhone 15 / iPhone 15 Pro (2 Pack)"},
        TitleCase{"anker", "Anker Portable Charger 10000mAh Power Bank with USB-C, 2 Pack, Black", true,
                  "Anker Portable Charger (2 Pack, 10000mAh, Black)"},
        TitleCase{"bath mat", "Gorilla Grip Bath Mat, 30x20 Inches, Machine Washable, Gray", true,
                  "Gorilla Grip Bath Mat (30 x 20 in, Gray)"},
        TitleCase{"samsung tv", "Samsung 55 Inch Class Crystal 4K UHD Smart TV with HDR", true,
                  "Samsung 55 Inch Class Crystal 4K UHD Smart TV"},
        TitleCase{"queen sheets",
                  "Bedsure Queen Sheet Set, 4 Piece Microfiber Bed Sheets with 8-16 Inch Deep Pockets, Grey", true,
                  "Queen 4 Piece Sheet Set with 8-16 Inch Deep Pockets - Grey"},
        TitleCase{"california king", "California King Sheet Set, 6 Piece, White", true,
                  "Cal King 6 Piece Sheet Set - White"},
        TitleCase{"twin xl", "Twin XL Sheet Set, Soft Microfiber", true, "Twin Xl Sheet Set"},
        TitleCase{"automat", "Smart Automatic Pet Feeder for Cats and Dogs", true, "Smart Automat"},
        TitleCase{"acme unsimplified", QString::fromUtf8("  ACME\u2122 2-Slice Toaster \u2014 Stainless   Steel;"), false,
                  "ACME 2-Slice Toaster - Stainless Steel"},
        // Edge cases.
        TitleCase{"empty", "", false, "Item"},
        TitleCase{"empty simplified", "", true, "Item"},
        TitleCase{"blank", "   \t ", false, "Item"},
        TitleCase{"only trim characters", " -,:; ;", true, "Item"},
        TitleCase{"mark between blanks", QString::fromUtf8("Acme \u2122 Blender"), false, "Acme  Blender"},
        TitleCase{"mark between blanks simplified", QString::fromUtf8("Acme \u2122 Blender"), true, "Acme Blender"},
        TitleCase{"en dash", QString::fromUtf8("Lamp \u2013 Brass"), false, "Lamp - Brass"},
        TitleCase{"long title unsimplified stays whole", LONG_SEGMENT + " Extra Words Here", false,
                  LONG_SEGMENT + " Extra Words Here"},
        TitleCase{"four long words cut at 80 and trailing trim removed",
                  QString(50, 'A') + " " + QString(28, 'B') + ", " + QString(10, 'C'), true,
                  QString(50, 'A') + " " + QString(28, 'B')},
        TitleCase{"model without accessory takes the noun path",
                  "Anker Charging Stand for iPhone 15 Pro Max with Fast Charging", true, "Anker Charging Stand"},
        TitleCase{"cover and case gives case", "ZAGG Folio Cover Case for iPad Air 5th Gen, Blue", true,
                  "ZAGG Case for iPad Air 5th Gen (Blue)"},
        TitleCase{"cover alone", "ZAGG Folio Cover for iPad Air 5th Gen, Blue", true,
                  "ZAGG Cover for iPad Air 5th Gen (Blue)"},
        TitleCase{"three models keep the first two", "Spigen Case for iPhone 15, iPhone 14 and iPhone 13 Black", true,
                  "Spigen Case for iPhone 15 / iPhone 14 (Black)"},
        TitleCase{"samsung galaxy listed once in long form", "Caseology Rugged Case for Samsung Galaxy S24 Ultra, Black",
                  true, "Caseology Case for Samsung Galaxy S24 Ultra (Black)"},
        TitleCase{"long first segment cut at a word boundary", LONG_SEGMENT + ", Black", true,
                  "Professional Grade Industrial Strength Stainless Steel Multipurpose Kitchen"},
        TitleCase{"detail that does not fit is skipped, shorter later one kept",
                  "Acme Storage Organizer Deluxe Edition, " + QString(40, 'x') + " 12 pack, Red", true,
                  "Acme Storage Organizer (12 Pack, Red)"}),
    [](const auto& info) { return test_name(info.param.name); });

TEST(ProductDescription, CountsWordsOfTheCleanedTitle) {
    struct Case {
        QString raw;
        QString description;
    };
    const QString otter = "OtterBox Defender Series Case for iPhone 15 Pro Max, Black, Drop Protection";
    const QString seven = "one two three four five six seven";
    // Six words are too few for a description and seven are enough. The ACME title cleans to "ACME
    // 2-Slice Toaster - Stainless Steel", which is six even with the dash counted, so it gives
    // NO_INFO.
    const Case cases[] = {
        {"", NO_INFO},
        {"   ", NO_INFO},
        {"one two three four five six", NO_INFO},
        {seven, seven},
        {QString::fromUtf8("  ACME\u2122 2-Slice Toaster \u2014 Stainless   Steel;"), NO_INFO},
        {otter, otter},
        // The two blanks left by a removed mark do not make an extra word.
        {QString::fromUtf8("a b c \u00AE d e f"), NO_INFO},
    };
    for (const Case& c : cases) EXPECT_EQ(product_description_from_title(c.raw), c.description) << c.raw.toStdString();
}

TEST(SimplifyProductTitle, MaxLenBoundsTheResult) {
    // Details are added only while the whole title stays within the limit.
    const QString raw = "Anker Portable Charger 10000mAh Power Bank with USB-C, 2 Pack, Black";
    // The bare title has 22 characters and " (2 Pack)" brings it to 31. Adding ", 10000mAh" would
    // make 41, so that detail is passed over, while the later ", Black" fits with 38. A detail
    // that is too long does not end the search.
    EXPECT_EQ(simplify_product_title(raw, 40), "Anker Portable Charger (2 Pack, Black)");
    EXPECT_EQ(simplify_product_title(raw, 31), "Anker Portable Charger (2 Pack)");
    EXPECT_EQ(simplify_product_title(raw, 22), "Anker Portable Charger");
    // Not even the first word fits: cut by characters.
    EXPECT_EQ(simplify_product_title(raw, 3), "Ank");
    // With no room at all the placeholder is returned, although its four characters exceed the
    // limit.
    EXPECT_EQ(simplify_product_title(raw, 0), "Item");
    EXPECT_EQ(simplify_product_title(raw, -5), "Item");
    // Lengths count code points: four emoji are four characters.
    const QString emoji = QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600 Box");
    EXPECT_EQ(simplify_product_title(emoji, 4), QString::fromUtf8("\U0001F600\U0001F600\U0001F600\U0001F600"));
}

TEST(ExtractDeviceModels, DeduplicatesShorterLaterForms) {
    // The rule depends on order: a later model contained in an earlier one is dropped, but a
    // longer one that comes after its short form is kept beside it, as the next check shows.
    EXPECT_EQ(extract_device_models("Case for iPhone 15 Pro Max and iPhone 15"), QStringList{"iPhone 15 Pro Max"});
    EXPECT_EQ(extract_device_models("Case for iPhone 15 and iPhone 15 Pro Max"),
              (QStringList{"iPhone 15", "iPhone 15 Pro Max"}));
    EXPECT_EQ(extract_device_models("samsung galaxy s24 ultra and google pixel 8 pro"),
              (QStringList{"Samsung Galaxy S24 Ultra", "Google Pixel 8 Pro"}));
    EXPECT_EQ(extract_device_models("iphone xs max, iPad Pro 12.9 inch"), (QStringList{"iPhone XS Max", "iPad Pro 12"}));
    EXPECT_EQ(extract_device_models(""), QStringList{});
    EXPECT_EQ(extract_device_models("Plain Desk Lamp"), QStringList{});
}

TEST(ExtractTitleDetails, OrderAndContainment) {
    // "Blue" is missing because "Royal Blue" already contains it.
    EXPECT_EQ(extract_title_details("Royal Blue and Blue Pillow"), QStringList{"Royal Blue"});
    EXPECT_EQ(extract_title_details("Foam Board 12 x 18 inches, White"), (QStringList{"12 x 18 in", "White"}));
    // `inches?` needs its "e", so a bare "inch" stays as written.
    EXPECT_EQ(extract_title_details("Set of 4 pcs Curtain Panels 84 inch, 4k, 1080p Camera"),
              (QStringList{"Set Of 4 Pcs", "84 inch", "4k", "1080p"}));
    // "ft." cannot end a match before a blank, so the dot is left out.
    EXPECT_EQ(extract_title_details("Rug 5x7 ft. Beige Gray"), (QStringList{"5 x 7 ft", "Gray", "Beige"}));
    EXPECT_EQ(extract_title_details("Hose 25 to 50 feet"), (QStringList{"25 to 50 ft"}));
    EXPECT_EQ(extract_title_details("Shelf"), QStringList{});
    // Unicode-aware matching: a Kelvin sign is a "k" without regard to case, and other
    // scripts' decimal digits are digits.
    EXPECT_EQ(extract_title_details(QString::fromUtf8("Mug BLAC\u212A")), QStringList{"Black"});
    EXPECT_EQ(extract_title_details(QString::fromUtf8("Cups \u0663 pack")), QStringList{QString::fromUtf8("\u0663 Pack")});
    EXPECT_EQ(extract_device_models("CASE FOR IPHONE 15 PRO"), QStringList{"iPhone 15 Pro"});
}

TEST(InnerSteps, TitlecaseNormalizeAndAddUnique) {
    EXPECT_EQ(_titlecase("iphone 15 pro MAX"), "iPhone 15 Pro Max");
    EXPECT_EQ(_titlecase("samsung  4k uhf TV 5g 1080p fe ipad  se xr uhd"), "Samsung 4K UHF TV 5G 1080P FE iPad SE XR Uhd");
    EXPECT_EQ(_titlecase("twin xl"), "Twin Xl");
    EXPECT_EQ(_titlecase(QString::fromUtf8("\u00E9cran")), QString::fromUtf8("\u00C9cran"));

    EXPECT_EQ(_normalize_measurement("30x20 Inches"), "30 x 20 in");
    EXPECT_EQ(_normalize_measurement("12 BY 18 foot"), "12 x 18 ft");
    EXPECT_EQ(_normalize_measurement("6 in."), "6 in.");  // a trailing dot has no word after it
    EXPECT_EQ(_normalize_measurement(QString::fromUtf8("3\u00D74 in. wide")), "3 x 4 in. wide");
    // Here a word character follows the dot directly, so the dot is taken as part of the unit and
    // dropped. In the two checks above the end of the text or a blank follows, and the dot stays.
    EXPECT_EQ(_normalize_measurement("4 in.x2"), "4 in x 2");

    QStringList values;
    // The first value is stored as "2 Pack", with its blanks tidied. "2 PACK" equals it without
    // regard to case, "pack" is contained in it, and " -,; " trims to nothing, so none of these
    // three is added.
    _add_unique(values, "  2   Pack ");
    _add_unique(values, "2 PACK");
    _add_unique(values, "pack");
    _add_unique(values, " -,; ");
    _add_unique(values, "2 Pack Plus");  // contains an earlier value: still added
    EXPECT_EQ(values, (QStringList{"2 Pack", "2 Pack Plus"}));
}

TEST(InnerSteps, SegmentsBrandAndNouns) {
    EXPECT_EQ(_first_identity_segment("Lamp with Shade, Brass | Extra"), "Lamp");
    EXPECT_EQ(_first_identity_segment("For Kids; Cup"), "For Kids");  // a break at the start does not cut
    // "remote" cuts here just as the "with" and the comma do in the titles above; no punctuation
    // is needed.
    EXPECT_EQ(_first_identity_segment("Speaker remote control"), "Speaker");
    EXPECT_EQ(_first_identity_segment(" , "), "Item");
    EXPECT_EQ(_brand_prefix("  Acme Desk Lamp"), "Acme");
    // The cut comes after the noun "Shelf" and drops "Unit"; "Bookcase" stays in front of it. With
    // no product noun, as in the next check, the title is kept and just its trailing characters
    // are trimmed.
    EXPECT_EQ(_trim_after_product_noun("Oak Bookcase Shelf Unit"), "Oak Bookcase Shelf");
    EXPECT_EQ(_trim_after_product_noun("Plain Thing -"), "Plain Thing");
    // An empty result says that the title is not a sheet set.
    EXPECT_EQ(_simplify_sheet_set("Cotton Pillow Pair", 80), "");
    EXPECT_EQ(_simplify_sheet_set("Bedding Set Twin 10 TO 14 in deep pocket", 80),
              "Twin Sheet Set with 10 TO 14 Inch Deep Pockets");
    // This limit cuts by characters, even inside a word: ten of them end in the middle of "Piece",
    // the form that "pcs" is given.
    EXPECT_EQ(_simplify_sheet_set("King Sheet Set 3 pcs Navy", 10), "King 3 Pie");
}

}  // namespace
