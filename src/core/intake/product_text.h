#pragma once

// Product-title comprehension: turns a long supplier title into the cleaned title, the
// display title (optionally simplified) and the description an inventory item carries,
// and extracts device models and size, count, unit and colour details.
//
// All functions are pure. Lengths (`max_len`) count Unicode code points; a negative
// `max_len` counts as 0.

#include <QString>
#include <QStringList>

#include <array>

namespace kestrova {

inline constexpr const char* NO_PRODUCT_INFORMATION = "No Product Information Provided";

// Multi-word colours first, so that "royal blue" hides a later "blue".
inline constexpr std::array<const char*, 20> COLOR_WORDS = {
    "royal blue", "dark blue", "light blue", "black", "white", "gray", "grey",
    "red",        "blue",      "green",      "brown", "silver", "gold", "bronze",
    "nickel",     "clear",     "pink",       "purple", "beige", "walnut"};

inline constexpr std::array<const char*, 34> PRODUCT_NOUNS = {
    "outdoor tv antenna", "tv antenna",    "phone case",    "wallet case",  "tablet case",
    "screen protector",   "case",          "cover",         "sheet set",    "bedding set",
    "curtain rod",        "curtains",      "shelves",       "shelf",        "keyboard",
    "dvd player",         "sound machine", "neck pillow",   "dog bed",      "cargo liner",
    "wall sconce",        "backpack",      "light fixture", "charging stand", "vacuum",
    "organizer",          "mat",           "lamp",          "speaker",      "monitor",
    "camera",             "adapter",       "cable",         "charger"};

inline constexpr std::array<const char*, 9> FEATURE_BREAKS = {
    " with ", " featuring ", " includes ", " include ", " supports ",
    " support ", " compatible with ", " for ", " remote control"};

// Applied case-insensitively, in this order (longer forms before their shorter forms).
inline constexpr std::array<const char*, 9> DEVICE_MODEL_PATTERNS = {
    R"(\biPhone\s+\d{1,2}(?:\s*(?:Pro\s+Max|Pro|Plus|Max|Mini))?\b)",
    R"(\biPhone\s+(?:SE|XR|XS|X)(?:\s*Max)?\b)",
    R"(\bSamsung\s+Galaxy\s+(?:S|A|Z|Note)?\s*\d{1,3}[A-Za-z]*(?:\s*(?:Ultra|Plus|FE|5G|Pro))?\b)",
    R"(\bGalaxy\s+(?:S|A|Z|Note)?\s*\d{1,3}[A-Za-z]*(?:\s*(?:Ultra|Plus|FE|5G|Pro))?\b)",
    R"(\biPad\s+(?:Pro|Air|Mini)?(?:\s*\d+(?:st|nd|rd|th)?\s*(?:Generation|Gen)?)?(?:\s*\d{1,2}(?:\.\d)?\s*inch)?\b)",
    R"(\bGoogle\s+Pixel\s+\d{1,2}[A-Za-z]*(?:\s*(?:Pro|XL|Fold))?\b)",
    R"(\bPixel\s+\d{1,2}[A-Za-z]*(?:\s*(?:Pro|XL|Fold))?\b)",
    R"(\bMoto(?:rola)?\s+[A-Za-z0-9]+(?:\s+[A-Za-z0-9]+){0,3}\b)",
    R"(\bOnePlus\s+\d{1,2}[A-Za-z]*(?:\s*(?:Pro|Nord|5G))?\b)"};

// Detail patterns, all case-insensitive.
inline constexpr const char* COUNT_RE =
    R"(\b(?:set\s+of\s+)?\d+\s*(?:pack|packs|pk|piece|pieces|pcs|pc|count|ct|panel|panels)\b)";
inline constexpr const char* DIMENSION_RE =
    R"(\b\d+(?:\.\d+)?\s*(?:x|×|by)\s*\d+(?:\.\d+)?(?:\s*(?:x|×|by)\s*\d+(?:\.\d+)?)?\s*(?:inches|inch|in\.?|"|ft\.?|feet|foot|cm|mm|meter|meters|m)?\b)";
inline constexpr const char* RANGE_RE =
    R"(\b\d+(?:\.\d+)?\s*(?:-|to)\s*\d+(?:\.\d+)?\s*(?:inches|inch|in\.?|"|ft\.?|feet|foot|cm|mm|meter|meters|m)\b)";
inline constexpr const char* UNIT_RE =
    R"(\b\d+(?:\.\d+)?\s*(?:inches|inch|in\.?|"|ft\.?|feet|foot|cm|mm|meter|meters|m|oz|lb|lbs|watt|watts|mah|gb|tb)\b)";
inline constexpr const char* RESOLUTION_RE = R"(\b\d+\s*(?:k|p)\b)";

// Collapses white space, drops trade marks, turns dashes into "-", trims blanks and
// " -,:;" from the ends. Never empty: "Item" when nothing is left.
QString clean_title(const QString& title);
// The cleaned title, or NO_PRODUCT_INFORMATION when it has at most 6 words.
QString product_description_from_title(const QString& title);
// The cleaned title, simplified when `simplify` is set.
QString display_title_from_source(const QString& title, bool simplify = false, int max_len = 80);
// A short title: brand and accessory for device accessories, the identity segment cut
// after its product noun otherwise, followed by the details that fit. Never empty.
QString simplify_product_title(const QString& title, int max_len = 80);
QStringList extract_device_models(const QString& title);
// display_title_from_source and product_description_from_title of one raw title at once,
// cleaning it only once.
struct TitleTexts {
    QString display_title;
    QString description;
};
TitleTexts title_texts(const QString& title, bool simplify, int max_len = 80);
QStringList extract_title_details(const QString& title);

// Inner steps, exposed for tests.
QString _titlecase(const QString& value);
QString _normalize_measurement(const QString& value);
void _add_unique(QStringList& values, const QString& value);
QString _first_identity_segment(const QString& title);
QString _brand_prefix(const QString& title);
QString _trim_after_product_noun(const QString& segment);
QString _simplify_sheet_set(const QString& clean, int max_len);

}  // namespace kestrova
