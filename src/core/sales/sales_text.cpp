// Names, amounts and date-times as they appear in sales files.

#include "core/sales/sales_analytics.h"

#include <vector>

namespace kestrova {

namespace {

// Reads and writes the text forms found in sales data: names, amounts and date-times.
// parse_datetime first tries ISO 8601, with a quick path for the fixed layout that iso_text
// produces, and then a short list of month-first and loose forms. The parsed value becomes
// microseconds since 1970 through instant_usecs, which lets times with different offsets be
// compared. Unreadable dates come back as an empty optional and unreadable amounts as a default
// Decimal, so callers need no exception handling for bad text. normalize_name and normalizes_to
// share one set of rules for comparing names and must change together.
constexpr qint64 USECS_PER_SECOND = 1000000;
constexpr qint64 SECONDS_PER_DAY = 86400;
constexpr qint64 UNIX_EPOCH_JULIAN_DAY = 2440588;

// Restricted to 0-9 because the callers subtract '0'; QChar::isDigit would also accept digits of
// other scripts.
inline bool ascii_digit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Exactly `count` ASCII digits at `pos`.
bool read_digits(QStringView s, qsizetype pos, int count, int& out) {
    // The length is checked before any character is read, so callers may pass positions near or
    // past the end.
    if (pos < 0 || pos + count > s.size()) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s[pos + i];
        if (!ascii_digit(c)) return false;
        v = v * 10 + (c.unicode() - '0');
    }
    // Written on success alone; after a failure the caller's variable keeps its old value.
    out = v;
    return true;
}

// ---- ISO 8601 -----------------------------------------------------------------------------

// Where the date part ends: the position of the separator between date and time.
qsizetype iso_separator(QStringView s) {
    // Requires at least 7 characters, which parse_iso ensures, since s[4] and s[5] are read
    // unchecked. The result may lie beyond the end of a short text, and the caller tests for that.
    const qsizetype n = s.size();
    if (n == 7) return 7;
    if (s[4] == u'-') {
        if (s[5] == u'W') {
            // A dash after "2024-W10" can introduce a weekday or be the separator itself. In
            // "2024-W10-3" the date takes all 10 characters; in "2024-W10-12:30" the digit at
            // position 10 shows that "12" is an hour, so the date ends at 8.
            if (n > 8 && s[8] == u'-') {
                if (n == 9) return -1;
                if (n > 10 && ascii_digit(s[10])) return 8;
                return 10;
            }
            return 8;
        }
        return 10;
    }
    if (s[4] == u'W') {
        // Compact week form, such as "2024W10" with an optional weekday digit; the run of digits
        // after the week tells where the date stops.
        qsizetype idx = 7;
        while (idx < n && ascii_digit(s[idx])) ++idx;
        if (idx < 9) return idx;
        // Here the separator is itself a digit. A compact time has an even number of digits, so
        // parity decides: "2024W10" + separator + "12" ends at 10, even, and the date is 7 long;
        // with a weekday digit it ends at 11 and the date is 8 long.
        return idx % 2 == 0 ? 7 : 8;
    }
    return 8;
}

QDate iso_week_date(int year, int week, int day) {
    if (year < 1 || year > 9999 || week < 1 || day < 1 || day > 7) return {};
    // Week 1 holds January 4th.
    const QDate jan4(year, 1, 4);
    // Steps back from January 4th to its Monday: in 2024 that is a Thursday (4), so 1 - 4 = -3
    // days gives January 1st.
    const QDate week1_monday = jan4.addDays(1 - jan4.dayOfWeek());
    int weeks_in_year = 52;
    // December 28th lies in the last ISO week of its year, so its week number tells whether the
    // year has 53 weeks.
    const QDate dec28(year, 12, 28);
    int dec28_week_year = 0;
    if (dec28.weekNumber(&dec28_week_year) == 53) weeks_in_year = 53;
    if (week > weeks_in_year) return {};
    const QDate d = week1_monday.addDays(qint64(week - 1) * 7 + (day - 1));
    // The last week can run into the next year: 9999-W52-6 would be January 1st, 10000, outside
    // the supported range.
    if (d.year() < 1 || d.year() > 9999) return {};
    return d;
}

QDate make_date(int y, int m, int d) {
    if (y < 1 || !QDate::isValid(y, m, d)) return {};
    return QDate(y, m, d);
}

// Accepts calendar dates and ISO week dates, with dashes throughout or not at all. The first dash
// decides the style, and later positions must agree with it.
QDate parse_iso_date(QStringView d) {
    const qsizetype n = d.size();
    if (n != 7 && n != 8 && n != 10) return {};
    int year = 0;
    if (!read_digits(d, 0, 4, year)) return {};
    const bool has_sep = d[4] == u'-';
    qsizetype pos = 4 + (has_sep ? 1 : 0);
    if (pos < n && d[pos] == u'W') {
        int week = 0;
        if (!read_digits(d, pos + 1, 2, week)) return {};
        pos += 3;
        // A week without a weekday means its Monday: "2024-W10" is 2024-03-04.
        int day = 1;
        if (pos < n) {
            if ((d[pos] == u'-') != has_sep) return {};
            if (has_sep) ++pos;
            if (!read_digits(d, pos, 1, day)) return {};
            ++pos;
        }
        if (pos != n) return {};
        return iso_week_date(year, week, day);
    }
    int month = 0;
    int day = 0;
    if (!read_digits(d, pos, 2, month)) return {};
    pos += 2;
    // A year and month without a day, such as "2024-03", ends here and is refused.
    if (pos >= n) return {};
    if ((d[pos] == u'-') != has_sep) return {};
    if (has_sep) ++pos;
    if (!read_digits(d, pos, 2, day)) return {};
    pos += 2;
    if (pos != n) return {};
    return make_date(year, month, day);
}

// HH[:MM[:SS[.fff...]]] with the colons used throughout or not at all.
bool parse_iso_clock(QStringView t, bool allow_fraction, int comps[4], int* count = nullptr) {
    // Fills hour, minute, second and microsecond, with parts not given left at zero. Ranges are
    // not checked here; the callers do that, because clock times and offsets have different
    // limits.
    comps[0] = comps[1] = comps[2] = comps[3] = 0;
    const qsizetype n = t.size();
    qsizetype pos = 0;
    bool has_sep = false;
    int parsed = 0;
    for (int comp = 0; comp < 3; ++comp) {
        if (n - pos < 2) return false;
        if (!read_digits(t, pos, 2, comps[comp])) return false;
        ++parsed;
        pos += 2;
        if (pos >= n || comp >= 2) break;
        const QChar next = t[pos];
        // The first gap sets the style. In a text that starts without colons, a later colon is
        // then read as a digit and fails.
        if (comp == 0) has_sep = next == u':';
        if (has_sep && next != u':') return false;
        if (has_sep) ++pos;
    }
    if (pos < n) {
        if (!allow_fraction || parsed < 3) return false;
        if (t[pos] != u'.' && t[pos] != u',') return false;
        ++pos;
        const qsizetype remainder = n - pos;
        if (remainder <= 0) return false;
        int usec = 0;
        int taken = 0;
        for (; pos < n; ++pos) {
            if (!ascii_digit(t[pos])) return false;
            // Digits beyond the sixth must still be digits but are dropped without rounding:
            // ".1234567" gives 123456.
            if (taken < 6) {
                usec = usec * 10 + (t[pos].unicode() - '0');
                ++taken;
            }
        }
        // Pads short fractions to microseconds: ".5" gives 500000.
        for (; taken < 6; ++taken) usec *= 10;
        comps[3] = usec;
    }
    if (count) *count = parsed;
    return true;
}

// Splits the text at the offset sign and reads both halves with parse_iso_clock. It leaves
// out.date alone, which parse_iso has already filled.
bool parse_iso_time(QStringView t, DateTimeOffset& out) {
    if (t.size() < 2) return false;
    qsizetype tz = t.indexOf(u'-');
    if (tz < 0) tz = t.indexOf(u'+');
    const QStringView clock_text = tz >= 0 ? t.left(tz) : t;
    int comps[4];
    if (!parse_iso_clock(clock_text, true, comps)) return false;
    if (comps[0] > 23 || comps[1] > 59 || comps[2] > 59) return false;
    out.hour = comps[0];
    out.minute = comps[1];
    out.second = comps[2];
    out.microsecond = comps[3];
    // A time without an offset is taken as UTC.
    out.offset_minutes = 0;
    if (tz >= 0) {
        const QStringView off = t.mid(tz + 1);
        const qsizetype n = off.size();
        // The offset may be HH, HHMM or HH:MM; seconds in an offset are not accepted.
        if (n != 2 && n != 4 && n != 5) return false;
        int oc[4];
        int count = 0;
        if (!parse_iso_clock(off, false, oc, &count)) return false;
        if (n == 5 && off[2] != u':') return false;
        if (oc[0] > 23 || oc[1] > 59) return false;
        // The sign covers hours and minutes together: "-05:30" becomes -330.
        const int minutes = oc[0] * 60 + oc[1];
        out.offset_minutes = t[tz] == u'-' ? -minutes : minutes;
    }
    return true;
}

// The form this system writes (YYYY-MM-DDTHH:MM:SS[.ffffff]+HH:MM), read without the
// general parser: stored sales are summarised by the million.
bool parse_canonical(QStringView s, DateTimeOffset& out) {
    const qsizetype n = s.size();
    // 25 characters without a fraction, 32 with a point and six digits. Checking the length first
    // makes the fixed positions below valid. Returning false does not reject the text; parse_iso
    // then goes on to the general parser.
    if (n != 25 && n != 32) return false;
    if (s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':' || s[16] != u':') return false;
    qsizetype off = 19;
    int usec = 0;
    if (n == 32) {
        if (s[19] != u'.' || !read_digits(s, 20, 6, usec)) return false;
        off = 26;
    }
    if ((s[off] != u'+' && s[off] != u'-') || s[off + 3] != u':') return false;
    int y, mo, d, h, mi, se, oh, om;
    if (!read_digits(s, 0, 4, y) || !read_digits(s, 5, 2, mo) || !read_digits(s, 8, 2, d) ||
        !read_digits(s, 11, 2, h) || !read_digits(s, 14, 2, mi) || !read_digits(s, 17, 2, se) ||
        !read_digits(s, off + 1, 2, oh) || !read_digits(s, off + 4, 2, om))
        return false;
    // These limits must match those in parse_iso_time and make_date, otherwise the quick path
    // would accept text the general parser refuses.
    if (y < 1 || h > 23 || mi > 59 || se > 59 || oh > 23 || om > 59 || !QDate::isValid(y, mo, d)) return false;
    out.date = QDate(y, mo, d);
    out.hour = h;
    out.minute = mi;
    out.second = se;
    out.microsecond = usec;
    const int minutes = oh * 60 + om;
    out.offset_minutes = s[off] == u'-' ? -minutes : minutes;
    return true;
}

std::optional<DateTimeOffset> parse_iso(QStringView s) {
    {
        DateTimeOffset fast;
        if (parse_canonical(s, fast)) return fast;
    }
    // Protects the fixed positions read by iso_separator.
    if (s.size() < 7) return std::nullopt;
    const qsizetype sep = iso_separator(s);
    // Covers a dangling dash (-1) and texts shorter than their form needs: "2024-3-4" would need
    // 10 characters, so it is left to the fallback forms.
    if (sep < 0 || sep > s.size()) return std::nullopt;
    DateTimeOffset out;
    out.date = parse_iso_date(s.left(sep));
    if (!out.date.isValid()) return std::nullopt;
    if (sep < s.size()) {
        // One separator character, then a time (a dangling separator is refused).
        if (!parse_iso_time(s.mid(sep + 1), out)) return std::nullopt;
    }
    return out;
}

// ---- The four fallback forms -------------------------------------------------------------

enum class Field { Month, Day, Year4, Hour12, Hour24, Minute, AmPm, Slash, Dash, Colon, Blanks };

// Values gathered while matching one fallback form. The -1 in ampm marks a form without AM or PM,
// whose hour is used as it stands.
struct Parts {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    int ampm = -1;  // 0 AM, 1 PM
};

// A single digit needs just a lower limit, as it cannot exceed 9. Zero is refused for months, days
// and 12-hour hours but allowed for 24-hour hours and minutes.
bool in_range(Field f, int v, int width) {
    switch (f) {
    case Field::Month:
    case Field::Hour12:
        return width == 2 ? (v >= 1 && v <= 12) : v >= 1;
    case Field::Day:
        return width == 2 ? (v >= 1 && v <= 31) : v >= 1;
    case Field::Hour24:
        return v <= 23;
    case Field::Minute:
        return v <= 59;
    default:
        return false;
    }
}

void store(Field f, int v, Parts& p) {
    switch (f) {
    case Field::Month: p.month = v; break;
    case Field::Day: p.day = v; break;
    case Field::Year4: p.year = v; break;
    case Field::Hour12:
    case Field::Hour24: p.hour = v; break;
    case Field::Minute: p.minute = v; break;
    default: break;
    }
}

// Matches the whole of `s` from `pos` against `fmt` from `fi`, trying the two-digit
// reading of a number first and the one-digit reading after it.
bool match_form(QStringView s, qsizetype pos, const std::vector<Field>& fmt, std::size_t fi, Parts& p) {
    // The form counts as matched just when the text is used up too, so trailing characters make it
    // fail.
    if (fi == fmt.size()) return pos == s.size();
    const Field f = fmt[fi];
    const qsizetype n = s.size();
    switch (f) {
    case Field::Slash:
    case Field::Dash:
    case Field::Colon: {
        const char16_t want = f == Field::Slash ? u'/' : (f == Field::Dash ? u'-' : u':');
        return pos < n && s[pos] == want && match_form(s, pos + 1, fmt, fi + 1, p);
    }
    case Field::Blanks: {
        qsizetype end = pos;
        while (end < n && s[end].isSpace()) ++end;
        if (end == pos) return false;
        // Greedy is enough: the next field never starts with a blank.
        return match_form(s, end, fmt, fi + 1, p);
    }
    case Field::AmPm: {
        if (pos + 2 > n) return false;
        const QStringView w = s.mid(pos, 2);
        int v = -1;
        if (w.compare(u"AM", Qt::CaseInsensitive) == 0) v = 0;
        else if (w.compare(u"PM", Qt::CaseInsensitive) == 0) v = 1;
        if (v < 0) return false;
        p.ampm = v;
        return match_form(s, pos + 2, fmt, fi + 1, p);
    }
    case Field::Year4: {
        int v = 0;
        if (!read_digits(s, pos, 4, v)) return false;
        p.year = v;
        return match_form(s, pos + 4, fmt, fi + 1, p);
    }
    default: {
        int v = 0;
        if (read_digits(s, pos, 2, v) && in_range(f, v, 2)) {
            // Saved so that a failed two-digit attempt leaves nothing behind for the one-digit
            // attempt that follows.
            Parts saved = p;
            store(f, v, p);
            if (match_form(s, pos + 2, fmt, fi + 1, p)) return true;
            p = saved;
        }
        if (read_digits(s, pos, 1, v) && in_range(f, v, 1)) {
            store(f, v, p);
            if (match_form(s, pos + 1, fmt, fi + 1, p)) return true;
        }
        // A day may also be written as a blank and one digit.
        if (f == Field::Day && pos < n && s[pos] == u' ' && read_digits(s, pos + 1, 1, v) && v >= 1) {
            store(f, v, p);
            if (match_form(s, pos + 2, fmt, fi + 1, p)) return true;
        }
        return false;
    }
    }
}

std::optional<DateTimeOffset> parse_fallback(QStringView s) {
    using F = Field;
    // Built once and tried in this order, month before day: "3/4/2024 2:05 PM" matches the first
    // form as March 4th. Both blank fields need at least one blank, so "2:05PM" matches none of
    // them.
    static const std::vector<std::vector<Field>> forms = {
        {F::Month, F::Slash, F::Day, F::Slash, F::Year4, F::Blanks, F::Hour12, F::Colon, F::Minute, F::Blanks,
         F::AmPm},
        {F::Month, F::Slash, F::Day, F::Slash, F::Year4, F::Blanks, F::Hour24, F::Colon, F::Minute},
        {F::Month, F::Slash, F::Day, F::Slash, F::Year4},
        {F::Year4, F::Dash, F::Month, F::Dash, F::Day},
    };
    for (const auto& form : forms) {
        // Fresh for each form, so values from an earlier partial match cannot leak into this one.
        Parts p;
        if (!match_form(s, 0, form, 0, p)) continue;
        const QDate date = make_date(p.year, p.month, p.day);
        if (!date.isValid()) continue;  // a form that matches an impossible day fails
        DateTimeOffset out;
        out.date = date;
        // The remainder handles twelve o'clock: 12 AM gives 0, 12 PM gives 0 + 12 = 12, and 2 PM
        // gives 14.
        out.hour = p.ampm < 0 ? p.hour : (p.hour % 12) + (p.ampm == 1 ? 12 : 0);
        out.minute = p.minute;
        return out;
    }
    return std::nullopt;
}

}  // namespace

// ---- Public -----------------------------------------------------------------------------------

QString normalize_name(const QString& value) {
    // Reduces a name to lower-case ASCII letters and digits, with one blank for each run of other
    // characters between them: " Blue-Mug (12oz)" becomes "blue mug 12oz".
    const QStringView trimmed = QStringView(value).trimmed();
    bool ascii = true;
    for (QChar c : trimmed) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    QString lowered;
    // Full lower-casing is needed for non-ASCII text alone; ASCII capitals are handled in the loop
    // without a copy. The lowered string is declared outside so that src can keep viewing it.
    if (!ascii) lowered = trimmed.toString().toLower();
    const QStringView src = ascii ? trimmed : QStringView(lowered);
    QString out;
    out.reserve(src.size());
    bool pending_blank = false;
    for (QChar c : src) {
        char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z') u = char16_t(u + ('a' - 'A'));
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            // The blank is held back until another letter or digit arrives, which keeps blanks off
            // both ends.
            if (pending_blank && !out.isEmpty()) out.append(QChar(u' '));
            pending_blank = false;
            out.append(QChar(u));
        } else {
            pending_blank = true;
        }
    }
    return out;
}

// Expects normalized in the form normalize_name produces; a capital letter or a double blank in it
// can never match. It avoids building a string for each comparison, which helps when one name is
// checked against many.
bool normalizes_to(const QString& value, const QString& normalized) {
    // The same walk as normalize_name, compared as it goes. Blanks at the ends come out
    // as nothing either way, so there is nothing to trim. Outside ASCII only two characters
    // lower-case into ASCII letters (U+0130 and the Kelvin sign); every other one is a
    // separator.
    const QChar* want = normalized.constData();
    const qsizetype want_size = normalized.size();
    qsizetype at = 0;
    bool pending_blank = false;
    for (QChar c : value) {
        char16_t u = c.unicode();
        if (u >= 0x80) {
            // Starts over with the full version for the entire value, since these characters need
            // real lower-casing.
            if (u == 0x130 || u == 0x212A) return normalize_name(value) == normalized;
            pending_blank = true;
            continue;
        }
        if (u >= 'A' && u <= 'Z') u = char16_t(u + ('a' - 'A'));
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            if (pending_blank && at > 0) {
                if (at >= want_size || want[at] != QChar(u' ')) return false;
                ++at;
            }
            pending_blank = false;
            if (at >= want_size || want[at] != QChar(u)) return false;
            ++at;
        } else {
            pending_blank = true;
        }
    }
    // Unused characters in normalized mean a mismatch: "Blue" does not match "blue mug".
    return at == want_size;
}

Decimal parse_decimal(QStringView value) {
    // Digits, "." and "-" only; a minus after anything else or a second point is unreadable.
    Decimal::Int coef = 0;
    // Gathers up to 18 digits in a 64-bit number before touching the wider integer, which keeps
    // ordinary amounts cheap.
    quint64 small = 0;
    int small_digits = 0;
    int digits = 0;
    int fraction_digits = 0;
    bool negative = false;
    bool point = false;
    bool any = false;
    auto flush = [&] {
        if (small_digits == 0) return;
        // Shifts the coefficient left by the digits gathered and adds them. With 20 digits, the
        // first 18 go in at one flush and the last two as coef * 100 + small.
        Decimal::Int scale = 1;
        for (int i = 0; i < small_digits; ++i) scale *= 10;
        coef = coef * scale + Decimal::Int(small);
        small = 0;
        small_digits = 0;
    };
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') {
            if (small_digits == 18) flush();
            small = small * 10 + quint64(u - '0');
            ++small_digits;
            ++digits;
            if (point) ++fraction_digits;
            any = true;
        } else if (u == '.') {
            if (point) return Decimal();
            point = true;
            any = true;
        } else if (u == '-') {
            // Refuses a minus after a digit, a point or another minus. Skipped characters such as
            // "$" do not count, so "$-5" is read as -5.
            if (any) return Decimal();
            negative = true;
            any = true;
        }
    }
    // A lone "-" or "." has no digits and is treated like unreadable text.
    if (digits == 0) return Decimal();
    if (digits <= 18) {  // never flushed: the coefficient fits in 64 bits
        const qint64 v = qint64(small);
        // The fraction digits become a negative exponent: "$1,234.50" gives coefficient 123450 and
        // exponent -2. The last argument records the minus of "-0.00", which an integer zero
        // cannot hold.
        return Decimal(Decimal::Int(negative ? -v : v), -fraction_digits, negative && v == 0);
    }
    flush();
    const bool neg_zero = negative && coef == 0;
    if (negative) coef = -coef;
    return Decimal(std::move(coef), -fraction_digits, neg_zero);
}

qint64 DateTimeOffset::instant_usecs() const {
    const qint64 days = date.toJulianDay() - UNIX_EPOCH_JULIAN_DAY;
    // Subtracting the offset converts local time to UTC: 10:00 at +02:00 is 08:00 UTC.
    const qint64 seconds = days * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second - qint64(offset_minutes) * 60;
    return seconds * USECS_PER_SECOND + microsecond;
}

QString DateTimeOffset::iso_text() const {
    // Written by hand: this runs for every imported row.
    char16_t buf[32];
    // The longest result, with microseconds, fills the 32 characters exactly. There is no room for
    // a terminator, so the length is passed to QString, and a longer layout needs a bigger buffer.
    int n = 0;
    auto put = [&](int value, int width) {
        // Writes from the right, zero-padded, and keeps just the lowest digits if the value is
        // wider than the field.
        for (int k = width - 1; k >= 0; --k) {
            buf[n + k] = char16_t('0' + value % 10);
            value /= 10;
        }
        n += width;
    };
    put(date.year(), 4);
    buf[n++] = u'-';
    put(date.month(), 2);
    buf[n++] = u'-';
    put(date.day(), 2);
    buf[n++] = u'T';
    put(hour, 2);
    buf[n++] = u':';
    put(minute, 2);
    buf[n++] = u':';
    put(second, 2);
    // Leaving out a zero fraction gives 25 characters instead of 32, the two lengths
    // parse_canonical accepts.
    if (microsecond != 0) {
        buf[n++] = u'.';
        put(microsecond, 6);
    }
    // The sign is written separately, so hours and minutes are split from the positive amount:
    // -330 becomes "-05:30".
    const int off = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    buf[n++] = offset_minutes < 0 ? u'-' : u'+';
    put(off / 60, 2);
    buf[n++] = u':';
    put(off % 60, 2);
    return QString(reinterpret_cast<const QChar*>(buf), n);
}

std::optional<DateTimeOffset> parse_datetime(QStringView value) {
    const QStringView text = value.trimmed();
    if (text.isEmpty()) return std::nullopt;
    std::optional<DateTimeOffset> iso;
    if (text.contains(u'Z')) {
        QString replaced = text.toString();
        // Spelling out the offset lets one parser handle both forms, and "2024-03-04T10:00:00Z"
        // becomes 25 characters and takes the quick path.
        replaced.replace(QChar(u'Z'), QStringLiteral("+00:00"));
        iso = parse_iso(replaced);
    } else {
        iso = parse_iso(text);
    }
    if (iso) return iso;
    // Gets the trimmed original text, not the version with "Z" replaced.
    return parse_fallback(text);
}

std::optional<qint64> parse_instant_usecs(QStringView value) {
    const auto dt = parse_datetime(value);
    if (!dt) return std::nullopt;
    return dt->instant_usecs();
}

}  // namespace kestrova
