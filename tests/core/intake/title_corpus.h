/*
 * Builds pseudo-random titles and reduces what the title functions make of them to a few hashes.
 * TitleCorpus strings phrases together and sometimes adds awkward characters or odd spacing; each
 * choice draws on one running state, so a draw added or removed changes the titles after it.
 * title_digests() takes titles from a corpus in order, passes each through title_results() and
 * hashes title and results together, one digest for each block. Digests can be compared only if
 * seed, number of titles and block size are the same.
 */
#pragma once

// A fixed corpus of supplier-like titles for comparing the title pipeline's results before
// and after a change: brands, product nouns, device models, counts, sizes, colours and
// feature phrases in many orders and spellings, with trade marks, dashes, odd spacing and
// hard characters (astral and combining characters, right-to-left text, control
// characters, markup, quotes, backslashes, non-ASCII digits and case-changing letters).
// The same seed gives the same titles on every machine (no library randomness is used).

#include "core/intake/product_text.h"

#include <QCryptographicHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kestrova::test {

class TitleCorpus {
public:
    // The multiplier is odd, so different seeds give different starting states even when the
    // product overflows and wraps.
    explicit TitleCorpus(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}

    // Of 20 shapes one is a short title of 1 to 3 phrases and one has 2 to 5 phrases with hard
    // characters. The other 18 have 4 to 13 phrases; about a quarter of these get hard characters
    // and, drawn separately, about a sixth odd spacing.
    QString next() {
        const int shape = pick(20);
        if (shape == 0) return pieces(1 + pick(3));  // short
        if (shape == 1) return hard(pieces(2 + pick(4)));
        QString t = pieces(4 + pick(10));
        if (pick(4) == 0) t = hard(t);
        if (pick(6) == 0) t = spacing(t);
        return t;
    }

private:
    std::uint64_t state_;

    std::uint64_t bits() {  // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // n must be above 0. The remainder is taken in 64 bits before the cast, so the result is 0 to
    // n - 1 and never negative.
    int pick(int n) { return int(bits() % std::uint64_t(n)); }
    template <std::size_t N>
    QString one(const char* const (&list)[N]) {
        // The length of the list sets the range, so a new entry changes which phrases are chosen,
        // but the number of draws stays the same.
        return QString::fromUtf8(list[pick(int(N))]);
    }

    QString number() {
        switch (pick(5)) {
        case 0: return QString::number(pick(10));
        case 1: return QString::number(pick(100));
        case 2: return QString::number(pick(1000)) + QLatin1Char('.') + QString::number(pick(10));
        case 3: return QString::number(1 + pick(12));
        default: return QString::number(pick(5000));
        }
    }

    QString piece() {
        static const char* const brands[] = {"Anker", "OtterBox", "Spigen", "Sony", "Bedsure", "AmazonBasics",
                                             "Mellanni", "Belkin", "UGREEN", "JBL", "Logitech", "ESR", "Casetify",
                                             "Lenox", "Zinus", "TOZO", "Govee", "iOttie", "Moto", "OnePlus"};
        static const char* const nouns[] = {
            "Phone Case", "Wallet Case", "Tablet Case", "Screen Protector", "Case", "Cover", "Sheet Set",
            "Bedding Set", "Curtain Rod", "Curtains", "Shelves", "Shelf", "Keyboard", "DVD Player",
            "Sound Machine", "Neck Pillow", "Dog Bed", "Cargo Liner", "Wall Sconce", "Backpack", "Light Fixture",
            "Charging Stand", "Vacuum", "Organizer", "Mat", "Lamp", "Speaker", "Monitor", "Camera", "Adapter",
            "Cable", "Charger", "Outdoor TV Antenna", "TV Antenna", "Mug", "Desk Lamp", "Blender", "Queen Sheet Set"};
        static const char* const models[] = {
            "iPhone 15 Pro Max", "iPhone 14", "iphone 13 mini", "iPhone SE", "iPhone XS Max", "iPhone XR",
            "Samsung Galaxy S23 Ultra", "Galaxy A54 5G", "Galaxy Note 20", "Samsung Galaxy Z 5", "iPad Air",
            "iPad Pro 12.9 inch", "iPad 10th Generation", "iPad Mini 6", "Google Pixel 8 Pro", "Pixel 7a",
            "Pixel 6 XL", "Moto G Power 2023", "Motorola Edge Plus", "OnePlus 11 5G", "oneplus 9 pro", "Galaxy S21FE"};
        static const char* const details[] = {
            "2 Pack", "Set of 4", "12 pcs", "3 Piece", "10 Count", "6 ct", "4 Panels", "1 pk", "8-16 Inch Deep Pockets",
            "10 x 20 inch", "8 by 10 in.", "3.5 ft", "12\"", "24 x 36 x 2 cm", "5 to 10 feet", "100 mm", "2 m",
            "16 oz", "5 lb", "10000mAh", "65 Watt", "256GB", "1 TB", "4K", "1080p", "720 P", "8k", "Queen",
            "California King", "Twin XL", "cal king", "Full", "4 pieces", "15-18 Inches Deep Pocket"};
        static const char* const colours[] = {"Black", "White", "Royal Blue", "Dark Blue", "light blue", "Gray",
                                              "Grey", "Red", "Blue", "Green", "Brown", "Silver", "Gold", "Bronze",
                                              "Nickel", "Clear", "Pink", "Purple", "Beige", "Walnut", "Blackout",
                                              "Redwood", "Golden"};
        static const char* const features[] = {"with", "featuring", "includes", "include", "supports", "support",
                                               "compatible with", "for", "Remote Control", "and", "-", "–", "—",
                                               "|", ";", ",", ":", "Wireless", "Magnetic", "Heavy Duty", "Soft",
                                               "Microfiber", "Waterproof", "Premium", "Kids", "Outdoor", "UHF",
                                               "VHF", "TV", "FE", "se", "Pro", "Max", "Ultra", "Plus"};
        // Nine equal chances: nouns and features have two each, the other groups and plain numbers
        // one. Nothing ties one phrase to the next, so a title can name two models or end in
        // "with".
        switch (pick(9)) {
        case 0: return one(brands);
        case 1:
        case 2: return one(nouns);
        case 3: return one(models);
        case 4: return one(details);
        case 5: return one(colours);
        case 6:
        case 7: return one(features);
        default: return number();
        }
    }

    QString pieces(int n) {
        QString t;
        for (int i = 0; i < n; ++i) {
            const QString p = piece();
            // Phrases are not empty, so this is false just for the first one, and n phrases get n
            // - 1 separators: a comma or a dash in about one of ten cases each, otherwise a blank.
            if (!t.isEmpty()) {
                switch (pick(10)) {
                case 0: t += QStringLiteral(", "); break;
                case 1: t += QStringLiteral(" - "); break;
                default: t += QLatin1Char(' ');
                }
            }
            t += p;
            if (pick(14) == 0) t += QString::fromUtf8(pick(2) ? "™" : "®");
        }
        return t;
    }

    QString hard(QString t) {
        static const char* const hard_bits[] = {
            "😀", "🇺🇸", "👍🏽", "𝐁𝐨𝐥𝐝", "e\u0301", "Ça", "ﬁne", "İstanbul", "straße", "ǅ", "\u212a", "\u212b",
            "שלום", "مرحبا", "\u200f", "\u202e", "\t", "\n", "\r", "\x01", "\u00a0", "\u2003", "\u3000",
            "<b>", "</b>", "&amp;", "\"", "'", "\\", "\\n", "٣", "١٢", "５", "Ⅻ", "²", "½", "×", "x", "\u00ad",
            "\u2122", "\u00ae", "\u2013", "\u2014", "©", "\U0001F600 Case", "\xef\xbf\xbd"};
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) {
            // The + 1 lets the bit go after the last character. Later rounds can land inside a bit
            // put in earlier, such as between the e and its accent.
            const qsizetype at = t.isEmpty() ? 0 : qsizetype(bits() % std::uint64_t(t.size() + 1));
            // Never between the halves of a surrogate pair.
            const qsizetype safe = at > 0 && at < t.size() && t[at].isLowSurrogate() ? at + 1 : at;
            // In "😀a" the halves are at 0 and 1 and the letter at 2, so a place of 1 moves to 2.
            t.insert(safe, one(hard_bits));
        }
        return t;
    }

    QString spacing(QString t) {
        switch (pick(4)) {
        case 0: return QStringLiteral("  ") + t + QStringLiteral("  ");
        case 1: t.replace(QLatin1Char(' '), QStringLiteral("   ")); return t;
        case 2: return QStringLiteral("- ") + t + QStringLiteral(" ;");
        // Spacing comes after hard(), so this also meets letters whose upper case is longer:
        // straße becomes STRASSE.
        default: return t.toUpper();
        }
    }
};

// Every result of the title pipeline for one title, as one text.
inline QString title_results(const QString& title) {
    const TitleTexts on = title_texts(title, true);
    const TitleTexts off = title_texts(title, false);
    const TitleTexts narrow = title_texts(title, true, 30);
    // The order is part of the digests. The separators keep a text from moving unnoticed between
    // fields: without them "ab" and "c" would join to the same text as "a" and "bc".
    QStringList parts = {clean_title(title),
                         on.display_title,
                         on.description,
                         off.display_title,
                         off.description,
                         narrow.display_title,
                         extract_title_details(title).join(QChar(0x1F)),
                         extract_device_models(title).join(QChar(0x1F))};
    return parts.join(QChar(0x1E));
}

// SHA-256 (hex) of the results of each block of `block` titles of the corpus.
inline std::vector<QByteArray> title_digests(std::uint64_t seed, int titles, int block) {
    TitleCorpus corpus(seed);
    std::vector<QByteArray> out;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int i = 0; i < titles; ++i) {
        const QString title = corpus.next();
        hash.addData(title.toUtf8());
        hash.addData(QByteArrayView("\x1D", 1));
        hash.addData(title_results(title).toUtf8());
        hash.addData(QByteArrayView("\n", 1));
        // block must not be 0. The last block may be short: 2500 titles in blocks of 1000 give
        // three digests, the third over 500 titles.
        if ((i + 1) % block == 0 || i + 1 == titles) {
            out.push_back(hash.result().toHex());
            // Makes each digest cover just its own block, so a change in one title shows in one
            // digest.
            hash.reset();
        }
    }
    return out;
}

}  // namespace kestrova::test
