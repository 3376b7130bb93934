/*
 * Turns long supplier titles into short display titles, descriptions and lists of device models
 * and details. A title is first cleaned; simplifying then tries a bedding form, next an
 * accessory-for-device form, and otherwise cuts the title after its product noun, adding details
 * in brackets while they fit. Regular expressions are costly here, so plain character scans first
 * rule out patterns that cannot match. The compiled patterns and keyword tables sit in one
 * constant object built on first use, which the other functions share.
 */
#include "core/intake/product_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace kestrova {

namespace {

using RX = QRegularExpression;

RX compile(const char* pattern, bool case_insensitive) {
    // With Unicode properties, \d, \w and \b cover other scripts too. The hand-written scans below
    // have to agree with that, which is why they treat ASCII and non-ASCII text differently.
    RX::PatternOptions opts = RX::UseUnicodePropertiesOption;
    if (case_insensitive) opts |= RX::CaseInsensitiveOption;
    RX re(QString::fromUtf8(pattern), opts);
    re.optimize();
    return re;
}

// Where each of a few ASCII needles first occurs in a text, found in one pass over the text
// (instead of one search per needle).
class KeywordSet {
public:
    // Groups needle indexes by first character, so each text character is compared with few
    // needles. Needles must be non-empty ASCII: front() needs a character, and the mask keeps the
    // index inside the 128 buckets.
    explicit KeywordSet(const std::vector<QString>& needles) : needles_(needles) {
        for (std::size_t k = 0; k < needles_.size(); ++k) by_first_[needles_[k].front().unicode() & 0x7F].push_back(k);
    }
    std::size_t size() const { return needles_.size(); }
    const QString& needle(std::size_t k) const { return needles_[k]; }

    // first[k]: index of the first occurrence of needle k in `text`, or -1.
    void first_positions(QStringView text, std::vector<qsizetype>& first) const {
        first.assign(needles_.size(), -1);
        const QChar* d = text.data();
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = d[i].unicode();
            // Such a character cannot start an ASCII needle and would index past the table.
            if (c >= 0x80) continue;
            for (const std::size_t k : by_first_[c]) {
                // Keeps the earliest hit. Equal needles each have their own index, so both receive
                // the position.
                if (first[k] >= 0) continue;
                const QString& w = needles_[k];
                // The length test comes first so that the view does not reach past the end of the
                // text.
                if (w.size() <= n - i && QStringView(d + i, w.size()) == w) first[k] = i;
            }
        }
    }

private:
    std::vector<QString> needles_;
    std::array<std::vector<std::size_t>, 128> by_first_;
};

std::vector<QString> latin1_texts(std::initializer_list<const char*> words) {
    std::vector<QString> out;
    for (const char* w : words) out.push_back(QString::fromLatin1(w));
    return out;
}

template <std::size_t N>
std::vector<QString> latin1_texts(const std::array<const char*, N>& words) {
    std::vector<QString> out;
    for (const char* w : words) out.push_back(QString::fromLatin1(w));
    return out;
}

// Every pattern of this file, compiled once.
struct Patterns {
    // Runs parallel to device_keywords: entry i is tried when keyword i occurs. A new pattern
    // needs its keyword at the same index, which is why "iphone" is listed twice.
    std::vector<RX> device_models;
    // A word each device pattern needs (case-folded): a title without it cannot match, so the
    // pattern is not run at all.
    KeywordSet device_keywords{latin1_texts({"iphone", "iphone", "samsung", "galaxy", "ipad", "google", "pixel", "moto", "oneplus"})};
    KeywordSet color_words{latin1_texts(COLOR_WORDS)};  // lower-case ASCII: their own case-folded form
    KeywordSet product_nouns{latin1_texts(PRODUCT_NOUNS)};
    KeywordSet feature_breaks{latin1_texts(FEATURE_BREAKS)};
    RX count = compile(COUNT_RE, true);
    RX dimension = compile(DIMENSION_RE, true);
    RX range = compile(RANGE_RE, true);
    RX unit = compile(UNIT_RE, true);
    RX resolution = compile(RESOLUTION_RE, true);
    std::vector<RX> colors;  // one per COLOR_WORDS entry, as a whole word or phrase
    RX inches = compile(R"(\binches?\b|\bin\.\b)", true);
    RX feet = compile(R"(\bfeet\b|\bfoot\b|\bft\.\b)", true);
    RX times = compile(R"(\s*(?:x|×|by)\s*)", true);
    RX segment_break = compile(R"(\s*[,;|]\s*)", false);
    // Alternatives are tried from left to right, so "twin xl" has to precede "twin"; otherwise the
    // shorter word would win at the same position.
    RX sheet_size = compile(R"(\b(cal king|california king|king|queen|full|twin xl|twin)\b)", true);
    RX sheet_count = compile(R"(\b(\d+)\s*(?:piece|pieces|pc|pcs)\b)", true);
    RX deep_pockets = compile(
        R"(\b(\d+(?:\.\d+)?\s*(?:-|to)\s*\d+(?:\.\d+)?)\s*(?:inches|inch|in\.?|in)?\s+deep\s+pockets?\b)", true);
    RX range_dash = compile(R"(\s*(?:-|to)\s*)", false);

    Patterns() {
        for (const char* p : DEVICE_MODEL_PATTERNS) device_models.push_back(compile(p, true));
        for (const char* word : COLOR_WORDS) {
            // The boundaries keep a colour from matching inside a longer word, as "red" would in
            // "bordered". Escaping makes the colour text literal.
            const QString p = QStringLiteral("\\b") + RX::escape(QString::fromUtf8(word)) + QStringLiteral("\\b");
            colors.push_back(compile(p.toUtf8().constData(), true));
        }
    }
};

const Patterns& patterns() {
    // A local static is initialised once even when several threads arrive together, and the object
    // is constant afterwards.
    static const Patterns p;
    return p;
}

QString titlecase(const QString& value);
const std::array<QString, COLOR_WORDS.size()>& titled_colors();

bool is_trim_char(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'-' || u == u',' || u == u':' || u == u';';
}

bool is_ascii(QStringView s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// toLower, toUpper and toCaseFolded, without the general Unicode machinery for ASCII text
// (where all three only map A-Z or a-z).
QString lower_of(const QString& s) {
    // Outside ASCII, case mapping can change the length of a text, so Qt handles it.
    if (!is_ascii(s)) return s.toLower();
    qsizetype i = 0;
    while (i < s.size() && !(s[i].unicode() >= u'A' && s[i].unicode() <= u'Z')) ++i;
    // Text without capitals is returned as it is, sharing its data instead of allocating a copy.
    if (i == s.size()) return s;
    QString out = s;
    // data() detaches `out` from `s`, so writing through the pointer leaves the argument
    // unchanged.
    QChar* d = out.data();
    for (; i < out.size(); ++i)
        if (d[i].unicode() >= u'A' && d[i].unicode() <= u'Z') d[i] = QChar(char16_t(d[i].unicode() + 32));
    return out;
}

QString upper_of(const QString& s) {
    if (!is_ascii(s)) return s.toUpper();
    qsizetype i = 0;
    while (i < s.size() && !(s[i].unicode() >= u'a' && s[i].unicode() <= u'z')) ++i;
    if (i == s.size()) return s;
    QString out = s;
    QChar* d = out.data();
    for (; i < out.size(); ++i)
        if (d[i].unicode() >= u'a' && d[i].unicode() <= u'z') d[i] = QChar(char16_t(d[i].unicode() - 32));
    return out;
}

// For ASCII, folding and lower-casing give the same text; callers use this to reuse one lowered
// copy for both.
QString folded_of(const QString& s) { return is_ascii(s) ? lower_of(s) : s.toCaseFolded(); }

// Strips marks at the ends and keeps those inside: "- Desk-Lamp, " becomes "Desk-Lamp". Text made
// up of such marks becomes empty, which callers must handle.
QString trim_set(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && is_trim_char(s[b])) ++b;
    while (e > b && is_trim_char(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QString rtrim_set(const QString& s) {
    qsizetype e = s.size();
    while (e > 0 && is_trim_char(s[e - 1])) --e;
    return s.left(e);
}

QStringList words(const QString& s) {
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        while (i < n && s[i].isSpace()) ++i;
        const qsizetype start = i;
        while (i < n && !s[i].isSpace()) ++i;
        if (i > start) out.append(s.mid(start, i - start));
    }
    return out;
}

// words(s).first(), or empty text.
QString first_word(const QString& s) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i].isSpace()) ++i;
    const qsizetype start = i;
    while (i < n && !s[i].isSpace()) ++i;
    return s.mid(start, i - start);
}

// Counts the changes from blank to non-blank, giving the size of words(s) without building the
// list.
qsizetype word_count(const QString& s) {
    qsizetype count = 0;
    bool in_word = false;
    for (const QChar c : s) {
        const bool space = c.isSpace();
        if (!space && !in_word) ++count;
        in_word = !space;
    }
    return count;
}

// Length in code points.
qsizetype cp_length(const QString& s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A surrogate pair counts once, and an unpaired surrogate also counts as one, so limits
        // are measured in characters rather than UTF-16 units.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

// The first `max` code points.
QString cp_left(const QString& s, qsizetype max) {
    if (max <= 0) return {};
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Tested before the next character is consumed, so the cut falls between code points and
        // does not split a surrogate pair.
        if (n == max) return s.left(i);
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return s;
}

QStringList all_matches(const RX& re, const QString& text) {
    QStringList out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) out.append(it.next().captured(0));
    return out;
}

// Whether colour `i` occurs in `text` (whose case-folded form is `folded`) as a whole word.
// Which colours occur in `text` (whose case-folded form is `folded`) as whole words.
std::array<bool, COLOR_WORDS.size()> colors_in(const QString& text, const QString& folded) {
    const Patterns& p = patterns();
    std::vector<qsizetype> at;
    p.color_words.first_positions(folded, at);
    std::array<bool, COLOR_WORDS.size()> found{};
    if (!is_ascii(text)) {
        // The scan merely shows that the letters occur. Next to non-ASCII text the word boundary
        // depends on Unicode rules, so the regular expression decides.
        for (std::size_t i = 0; i < COLOR_WORDS.size(); ++i) found[i] = at[i] >= 0 && p.colors[i].match(text).hasMatch();
        return found;
    }
    // ASCII text: `folded` is its lower-case form, and a word character next to a match is
    // one of A-Z, a-z, 0-9 and _.
    auto word_char = [&](qsizetype k) {
        const char16_t c = folded[k].unicode();
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    };
    for (std::size_t i = 0; i < COLOR_WORDS.size(); ++i) {
        const QString& w = p.color_words.needle(i);
        // A hit inside a longer word does not end the search. In "bordered red" the first "red" is
        // at 5 and follows a letter, so the search goes on and accepts the one at 9.
        for (qsizetype from = at[i]; from >= 0 && !found[i]; from = folded.indexOf(w, from + 1)) {
            const qsizetype end = from + w.size();
            // The position tests come before word_char, which would otherwise read outside the
            // text at either end.
            found[i] = (from == 0 || !word_char(from - 1)) && (end == folded.size() || !word_char(end));
        }
    }
    return found;
}

QString first_color(const QString& text, const QString& folded) {
    const std::array<bool, COLOR_WORDS.size()> found = colors_in(text, folded);
    // The order of COLOR_WORDS decides, not the order in the title, when several colours occur.
    for (std::size_t i = 0; i < COLOR_WORDS.size(); ++i)
        if (found[i]) return titled_colors()[i];
    return {};
}

// Whether text[from, to) consists of decimal digits only (any script, as \d matches).
bool all_digits(const QString& text, qsizetype from, qsizetype to) {
    // An empty range gives true, so callers have to make sure there is at least one character.
    for (qsizetype i = from; i < to; ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < to && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!QChar::isDigit(c)) return false;
    }
    return true;
}

// The whole lower-case word matches \d+k, \d+p or 5g.
bool is_resolution_word(const QString& lower) {
    if (lower == u"5g") return true;
    // Requires a character before the suffix, so a lone "k" or "p" is not taken for a resolution,
    // while "4k" and "1080p" are.
    if (lower.size() < 2 || (lower.back() != u'k' && lower.back() != u'p')) return false;
    return all_digits(lower, 0, lower.size() - 1);
}

// Whether a detail pattern that needs a run of digits followed, after blanks (and for
// measurements a decimal part), by one of `next` (ASCII, either case) can match in `text`.
// Exact for ASCII, where \d is 0-9, \s is ASCII white space and a caseless letter matches
// only its two ASCII forms. Other letters are neither digits nor blanks, and end no word; any
// other non-ASCII character answers "maybe".
// `word_end`: the character after `next` must also end a word.
bool may_follow_digits(QStringView text, QLatin1String next, bool word_end = false) {
    // A filter in front of the regular expressions. A false "true" costs a needless search, but a
    // false "false" would lose a detail, so doubtful text answers true.
    const QChar* d = text.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c >= 0x80) {
            if (d[i].isLetter()) continue;
            return true;
        }
        if (c < u'0' || c > u'9') continue;
        qsizetype j = i;
        while (j < n) {
            const char16_t r = d[j].unicode();
            // Skips the whole number with its decimal point and blanks, as in "3.5 in", without
            // checking that it is well formed; the pattern does that later.
            if ((r >= u'0' && r <= u'9') || r == u'.' || r == u' ' || r < 0x20) ++j;
            else break;
        }
        // Nothing but digits, dots and blanks remains, so no later start could find a letter
        // either.
        if (j == n) return false;
        const char16_t t = d[j].unicode();
        // This catches signs such as × after a number, which the ASCII list in `next` cannot
        // express.
        if (t >= 0x80) return true;
        const char lower = (t >= u'A' && t <= u'Z') ? char(t + 32) : char(t);
        bool hit = false;
        for (const char w : next) hit = hit || w == lower;
        if (hit) {
            // With `word_end` and the letters "kp", "4K HDR" is accepted because a blank follows
            // the K, while "4 Kids" is passed over because "i" continues the word.
            if (!word_end || j + 1 == n) return true;
            const char16_t a = d[j + 1].unicode();
            const bool word = a >= 0x80 || (a >= u'0' && a <= u'9') || (a >= u'A' && a <= u'Z') ||
                              (a >= u'a' && a <= u'z') || a == u'_';
            if (!word) return true;
        }
        // Resuming behind the run keeps the scan linear: its digits all lead to the same next
        // character.
        i = j - 1;  // the loop's ++i looks at the character that ended the run
    }
    return false;
}

bool has_digit(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::isDigit(c)) return true;
    }
    return false;
}

// One shared copy, so that many items with the text hold no copies of their own.
const QString& no_information() {
    static const QString text = QString::fromLatin1(NO_PRODUCT_INFORMATION);
    return text;
}

QString join_details(const QString& base, const QStringList& details) {
    return base + QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// _add_unique over a list that keeps the lower-cased form of each value it holds.
struct UniqueList {
    // `values` and `lowers` grow together, entry for entry, which saves lower-casing the held
    // values on each add.
    QStringList values;
    QStringList lowers;
    void add(const QString& value) {
        const QString v = trim_set(value.simplified());
        if (v.isEmpty()) return;
        const QString lower = lower_of(v);
        // The test works in one direction, so order matters: after "iPhone 14 Pro", "iPhone 14" is
        // dropped, but in the reverse order both are kept.
        for (const QString& existing : lowers) {
            if (existing.contains(lower)) return;  // equal or contained
        }
        values.append(v);
        lowers.append(lower);
    }
};


// The models of a title, given its case-folded form.
QStringList device_models(const QString& title, const QString& folded);
// The details of a title that is already clean, given its case-folded form.
QStringList title_details(const QString& clean, const QString& folded);
QString sheet_set(const QString& clean, const QString& lower, int max_len);
QString trim_after_product_noun(const QString& segment);

// True when clean_title would return `s` unchanged: single blanks between words, no marks
// or dashes to replace, nothing to trim. Most supplier titles are like this.
bool already_clean(const QString& s, qsizetype* words = nullptr) {
    // The empty test has to come first because front() and back() need a character.
    if (s.isEmpty() || is_trim_char(s.front()) || is_trim_char(s.back()) || s.front().isSpace() || s.back().isSpace())
        return false;
    bool prev_space = false;
    qsizetype blanks = 0;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if (u == u' ') {
                if (prev_space) return false;
                prev_space = true;
                ++blanks;
                continue;
            }
            if (u >= 0x09 && u <= 0x0D) return false;  // other ASCII white space
            prev_space = false;
            continue;
        }
        if (c.isSpace() || u == 0x2122 || u == 0x00AE || u == 0x2013 || u == 0x2014) return false;
        prev_space = false;
    }
    // Single blanks between words make the word count one more than the blanks. On a false return
    // the caller's variable is left untouched.
    if (words) *words = blanks + 1;
    return true;
}

}  // namespace

QString clean_title(const QString& title) {
    if (already_clean(title)) return title;
    QString s = title.simplified();
    s.remove(QChar(0x2122));
    s.remove(QChar(0x00AE));
    s.replace(QChar(0x2013), QLatin1Char('-'));
    s.replace(QChar(0x2014), QLatin1Char('-'));
    s = trim_set(s);
    // Gives a title made up of marks and blanks a visible name, so callers can rely on non-empty
    // text.
    return s.isEmpty() ? QStringLiteral("Item") : s;
}

QString product_description_from_title(const QString& title) {
    const QString clean = clean_title(title);
    // Up to six words, the title says too little to serve as a description as well; a seventh word
    // makes the cleaned title the description. title_texts applies the same limit and has to stay
    // in step.
    return word_count(clean) <= 6 ? no_information() : clean;
}

QString display_title_from_source(const QString& title, bool simplify, int max_len) {
    const QString clean = clean_title(title);
    return simplify ? simplify_product_title(clean, max_len) : clean;
}

TitleTexts title_texts(const QString& title, bool simplify, int max_len) {
    qsizetype words = 0;
    // One scan answers both whether the title needs cleaning and how many words it has; a cleaned
    // title has to be counted again.
    const bool clean_already = already_clean(title, &words);
    const QString clean = clean_already ? title : clean_title(title);
    if (!clean_already) words = word_count(clean);
    TitleTexts t;
    t.display_title = simplify ? simplify_product_title(clean, max_len) : clean;
    t.description = words <= 6 ? no_information() : clean;
    return t;
}

QString _titlecase(const QString& value) { return titlecase(value); }

QString _normalize_measurement(const QString& value) {
    const Patterns& p = patterns();
    QString s = value.simplified();
    // Non-ASCII text may hold × or other characters the quick tests below do not look for, so all
    // three replacements run.
    if (!is_ascii(s)) {
        s.replace(p.inches, QStringLiteral("in"));
        s.replace(p.feet, QStringLiteral("ft"));
        s.replace(p.times, QStringLiteral(" x "));
        return s.simplified();
    }
    // ASCII text: a pattern whose letters (either case) do not occur in it cannot match.
    QString lower = lower_of(s);
    // Each test guards one replacement. "10 inches by 12 inches" first becomes "10 in by 12 in"
    // and then "10 in x 12 in".
    if (lower.contains(u"inch") || lower.contains(u"in.")) {
        s.replace(p.inches, QStringLiteral("in"));
        lower = lower_of(s);
    }
    if (lower.contains(u"feet") || lower.contains(u"foot") || lower.contains(u"ft.")) {
        s.replace(p.feet, QStringLiteral("ft"));
        lower = lower_of(s);
    }
    // The pattern also takes in the blanks around the sign, so "8x10" and "8 x 10" both end as "8
    // x 10" once extra blanks are joined.
    if (lower.contains(u'x') || lower.contains(u"by")) s.replace(p.times, QStringLiteral(" x "));
    return s.simplified();
}

// Follows the same rule as UniqueList::add for a plain list, lower-casing the held values on each
// call. A change to one belongs in the other.
void _add_unique(QStringList& values, const QString& value) {
    const QString v = trim_set(value.simplified());
    if (v.isEmpty()) return;
    const QString lower = lower_of(v);
    for (const QString& existing : values) {
        if (lower_of(existing).contains(lower)) return;  // equal or contained
    }
    values.append(v);
}

QStringList extract_device_models(const QString& title) { return device_models(title, folded_of(title)); }

QStringList extract_title_details(const QString& title) {
    const QString clean = clean_title(title);
    return title_details(clean, folded_of(clean));
}

QString _first_identity_segment(const QString& title) {
    const QString clean = clean_title(title);
    QString segment = clean;
    // Keeps what stands before the first comma, semicolon or bar: "Acme Desk Lamp, Black" gives
    // "Acme Desk Lamp".
    const auto cut = patterns().segment_break.match(clean);
    if (cut.hasMatch()) segment = clean.left(cut.capturedStart()).trimmed();
    std::vector<qsizetype> first;
    patterns().feature_breaks.first_positions(lower_of(segment), first);
    qsizetype end = -1;
    for (const qsizetype at : first) {
        // Takes the earliest feature break, ignoring one at position 0, which would leave nothing
        // of the segment.
        if (at > 0 && (end < 0 || at < end)) end = at;
    }
    if (end > 0) segment = segment.left(end);
    segment = trim_set(segment);
    return segment.isEmpty() ? clean : segment;
}

QString _brand_prefix(const QString& title) { return first_word(clean_title(title)); }

QString _trim_after_product_noun(const QString& segment) { return trim_after_product_noun(segment); }

QString _simplify_sheet_set(const QString& clean, int max_len) { return sheet_set(clean, lower_of(clean), max_len); }

QString simplify_product_title(const QString& title, int max_len) {
    // A negative limit is treated as 0, so the length comparisons below work with a sensible
    // number.
    max_len = std::max(max_len, 0);
    const QString clean = clean_title(title);
    // A title of up to four words is short enough already: it is cut to the limit and gets no
    // details.
    if (word_count(clean) <= 4) {
        const QString cut = rtrim_set(cp_left(clean, max_len));
        return cut.isEmpty() ? QStringLiteral("Item") : cut;
    }
    const QString lower = lower_of(clean);
    // Bedding has its own layout and is tried before the general route; an empty answer means the
    // title is not a sheet or bedding set.
    if (QString sheet = sheet_set(clean, lower, max_len); !sheet.isEmpty()) return sheet;

    const QString folded = is_ascii(clean) ? lower : clean.toCaseFolded();
    const QString brand = _brand_prefix(clean);
    const QStringList models = device_models(clean, folded);

    QString base;
    // Both a model and an accessory word are needed. A phone title without such a word takes the
    // product noun route.
    if (!models.isEmpty() &&
        (lower.contains(u"case") || lower.contains(u"cover") || lower.contains(u"screen protector"))) {
        QString accessory;
        // The most specific term wins, and a title naming both a case and a cover is called a
        // case.
        if (lower.contains(u"screen protector")) accessory = QStringLiteral("Screen Protector");
        else if (lower.contains(u"cover") && !lower.contains(u"case")) accessory = QStringLiteral("Cover");
        else accessory = QStringLiteral("Case");
        // At most two models are named: brand Acme with models A, B and C gives "Acme Case for A /
        // B".
        base = brand + QLatin1Char(' ') + accessory + QStringLiteral(" for ") +
               models.mid(0, 2).join(QStringLiteral(" / "));
    } else {
        const QString segment = _first_identity_segment(clean);
        base = trim_after_product_noun(segment);
        // A single word says too little about the product, so the whole segment is used instead.
        if (base.isEmpty() || word_count(base) < 2) base = segment;
    }

    const QString base_lower = lower_of(base);
    // The details of the title cleaned once more (cleaning twice can still join blanks).
    const QString clean_again = clean_title(clean);
    // The folded text belongs to `clean`, so it is reused when the second cleaning changed nothing
    // and rebuilt otherwise.
    const QStringList details = title_details(clean_again, clean_again == clean ? folded : folded_of(clean_again));
    QStringList accepted;
    for (const QString& detail : details) {
        if (base_lower.contains(lower_of(detail))) continue;
        QStringList trial = accepted;
        trial.append(detail);
        // A detail that does not fit is passed over, and later ones are still tried. With a base
        // of 20 and a limit of 30, the brackets and their blank take 3: "Black" gives 28 and is
        // kept, then ", 4K" would give 32 and is left out.
        if (cp_length(join_details(base, trial)) <= max_len) accepted = trial;
    }
    QString result = accepted.isEmpty() ? base : join_details(base, accepted);

    // Accepted details have been measured already, so this concerns a base that is too long by
    // itself. Whole words are kept: with a limit of 12, "Acme Desk Lamp" becomes "Acme Desk".
    if (cp_length(result) > max_len) {
        QString kept;
        for (const QString& w : words(result)) {
            const QString candidate = kept.isEmpty() ? w : kept + QLatin1Char(' ') + w;
            if (cp_length(candidate) > max_len) break;
            kept = candidate;
        }
        // When even the first word exceeds the limit, it is cut in the middle rather than leaving
        // nothing.
        result = kept.isEmpty() ? cp_left(result, max_len) : kept;
    }
    result = trim_set(result);
    return result.isEmpty() ? QStringLiteral("Item") : result;
}

namespace {

QString titlecase(const QString& value) {
    static const QStringList upper_words = {"fe", "se", "tv", "xr", "xs", "uhf", "vhf"};
    QString out;
    out.reserve(value.size());
    qsizetype i = 0;
    const qsizetype n = value.size();
    while (i < n) {
        while (i < n && value[i].isSpace()) ++i;
        const qsizetype start = i;
        while (i < n && !value[i].isSpace()) ++i;
        // Reached when blanks end the text; without it an empty word would be processed and
        // word[0] read out of range.
        if (i == start) break;
        const QString word = value.mid(start, i - start);
        if (!out.isEmpty()) out += QLatin1Char(' ');
        const QString lower = lower_of(word);
        if (lower == u"iphone") {
            out += QLatin1String("iPhone");
        } else if (lower == u"ipad") {
            out += QLatin1String("iPad");
        } else if (upper_words.contains(lower) || is_resolution_word(lower)) {
            // Covers the listed abbreviations and resolutions, so "4k" becomes "4K" and "1080p"
            // becomes "1080P".
            out += upper_of(word);
        } else if (is_ascii(word)) {
            const char16_t c = word[0].unicode();
            out += QChar(c >= u'a' && c <= u'z' ? char16_t(c - 32) : c);
            // An ASCII word and its lower-case form have equal length, so the rest can be taken
            // from `lower` after the first letter.
            out += QStringView(lower).sliced(1);
        } else {
            // A first character outside the basic plane takes two units, which have to be
            // upper-cased together.
            const qsizetype first = (word.size() > 1 && word[0].isHighSurrogate() && word[1].isLowSurrogate()) ? 2 : 1;
            out += word.left(first).toUpper() + word.mid(first).toLower();
        }
    }
    return out;
}

// The colour words as _titlecase gives them.
const std::array<QString, COLOR_WORDS.size()>& titled_colors() {
    // Entry i belongs to COLOR_WORDS entry i, so the index of a found colour leads straight to its
    // display form.
    static const std::array<QString, COLOR_WORDS.size()> titled = [] {
        std::array<QString, COLOR_WORDS.size()> t;
        for (std::size_t i = 0; i < COLOR_WORDS.size(); ++i) t[i] = titlecase(QString::fromUtf8(COLOR_WORDS[i]));
        return t;
    }();
    return titled;
}

QStringList device_models(const QString& title, const QString& folded) {
    const Patterns& p = patterns();
    UniqueList models;
    std::vector<qsizetype> keyword_at;
    p.device_keywords.first_positions(folded, keyword_at);
    for (std::size_t i = 0; i < p.device_models.size(); ++i) {
        if (keyword_at[i] < 0) continue;
        // Models come out in pattern order, not title order, and this decides which two
        // simplify_product_title names.
        for (const QString& m : all_matches(p.device_models[i], title)) models.add(titlecase(m));
    }
    return models.values;
}

QStringList title_details(const QString& clean, const QString& folded) {
    const Patterns& p = patterns();
    UniqueList details;
    if (has_digit(clean)) {  // every count and measurement pattern starts with digits
        // What each pattern needs after its digits; a pattern that cannot match is not run.
        if (may_follow_digits(clean, QLatin1String("pc")))
            for (const QString& m : all_matches(p.count, clean)) details.add(titlecase(m));
        // The letters given here must include whatever can follow the digits in each pattern; a
        // pattern extended with a new unit needs its first letter added, or the unit is skipped.
        // The order counts too: a unit whose text lies inside an earlier dimension is dropped as
        // contained.
        const std::array<std::pair<const RX*, bool>, 4> measures = {{
            {&p.dimension, may_follow_digits(clean, QLatin1String("xb"))},
            {&p.range, may_follow_digits(clean, QLatin1String("-t"))},
            {&p.unit, may_follow_digits(clean, QLatin1String("i\"fcmolwgt"))},
            {&p.resolution, may_follow_digits(clean, QLatin1String("kp"), true)},
        }};
        for (const auto& [re, may_match] : measures) {
            if (!may_match) continue;
            // Normalising before adding lets "10 inches" and "10 in" meet as the same detail.
            for (const QString& m : all_matches(*re, clean)) details.add(_normalize_measurement(m));
        }
    }
    const std::array<bool, COLOR_WORDS.size()> colors = colors_in(clean, folded);
    for (std::size_t i = 0; i < COLOR_WORDS.size(); ++i)
        if (colors[i]) details.add(titled_colors()[i]);
    return details.values;
}

QString trim_after_product_noun(const QString& segment) {
    const KeywordSet& nouns = patterns().product_nouns;
    std::vector<qsizetype> first;
    nouns.first_positions(lower_of(segment), first);
    qsizetype end = -1;
    for (std::size_t k = 0; k < nouns.size(); ++k) {
        // Cuts after the noun that ends furthest right among the first occurrences. If "lamp" and
        // "stand" are both nouns, "Desk Lamp Stand Black" ends at 9 and 15, and 15 gives "Desk
        // Lamp Stand".
        if (first[k] >= 0) end = std::max(end, first[k] + nouns.needle(k).size());
    }
    // Without a known noun the segment is returned whole, apart from marks at its ends.
    return trim_set(end >= 0 ? segment.left(end) : segment);
}

QString sheet_set(const QString& clean, const QString& lower, int max_len) {
    const Patterns& p = patterns();
    // Empty text tells the caller that this form does not apply.
    if (!lower.contains(u"sheet set") && !lower.contains(u"bedding set")) return {};

    QString size;
    if (const auto m = p.sheet_size.match(clean); m.hasMatch()) {
        size = titlecase(m.captured(1));
        // Brings both names of this size to one, so equal products get equal titles.
        if (lower_of(size) == u"california king") size = QStringLiteral("Cal King");
    }
    QString count;
    // Uses one wording for the count, so "4 pc" and "4 pieces" both read "4 Piece".
    if (const auto m = p.sheet_count.match(clean); m.hasMatch()) count = m.captured(1) + QStringLiteral(" Piece");

    QStringList parts;
    if (!size.isEmpty()) parts.append(size);
    if (!count.isEmpty()) parts.append(count);
    parts.append(QStringLiteral("Sheet Set"));
    QString result = parts.join(QLatin1Char(' '));

    if (const auto m = p.deep_pockets.match(clean); m.hasMatch()) {
        QString range = m.captured(1).trimmed();
        // "14 to 16" and "14 - 16" both become "14-16", giving a title such as "Queen 4 Piece
        // Sheet Set with 14-16 Inch Deep Pockets".
        range.replace(p.range_dash, QStringLiteral("-"));
        result += QStringLiteral(" with ") + range + QStringLiteral(" Inch Deep Pockets");
    }
    if (const QString color = first_color(clean, folded_of(clean)); !color.isEmpty())
        result += QStringLiteral(" - ") + color;
    // Cuts at the exact character limit, possibly inside a word, and then removes a separator left
    // hanging at the end.
    return rtrim_set(cp_left(result, std::max(max_len, 0)));
}

}  // namespace

}  // namespace kestrova
