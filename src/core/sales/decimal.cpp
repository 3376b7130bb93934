/*
 * Does exact arithmetic on decimal values, so that sales amounts never pass through binary
 * floating point. Text enters through the two parsers, which feed its digits into a DigitSink and
 * turn the number of fraction digits into a negative exponent. When two values of different scale
 * meet, the one with the larger exponent is multiplied up with pow10, which loses nothing. Digits
 * are dropped only in truncated and to_fixed2. The integer type has no minus zero, so a separate
 * flag carries that sign, and addition and multiplication work it out anew.
 */
#include "core/sales/decimal.h"

#include <limits>
#include <string>

namespace kestrova {

namespace {

using Int = Decimal::Int;

// Powers up to 10^18 come from the table; larger ones are multiplied out. n must not be negative,
// because it indexes the table directly; callers check which exponent is larger before they
// subtract.
Int pow10(int n) {
    static const Int small[] = {1,
                                10,
                                100,
                                1000,
                                10000,
                                100000,
                                1000000,
                                10000000,
                                100000000,
                                1000000000,
                                Int(10000000000LL),
                                Int(100000000000LL),
                                Int(1000000000000LL),
                                Int(10000000000000LL),
                                Int(100000000000000LL),
                                Int(1000000000000000LL),
                                Int(10000000000000000LL),
                                Int(100000000000000000LL),
                                Int(1000000000000000000LL)};
    if (n < int(std::size(small))) return small[n];
    Int r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// ASCII digits only. QChar::isDigit would also accept digits of other scripts, for which
// subtracting '0' does not give 0 to 9.
bool is_digit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Accumulates decimal digits; fast while they fit in 64 bits.
class DigitSink {
public:
    void push(int digit) {
        // This bound guarantees that small_ * 10 + 9 still fits in 64 bits, whatever the next
        // digit is.
        if (small_ < (std::numeric_limits<quint64>::max() - 9) / 10) {
            small_ = small_ * 10 + quint64(digit);
            ++small_digits_;
            return;
        }
        flush();
        big_ = big_ * 10 + digit;
    }
    Int value() {
        flush();
        return big_;
    }

private:
    void flush() {
        if (small_digits_ == 0) return;
        // Shifts big_ by as many decimal places as were collected. Zeros count too: after a flush,
        // the digits 0, 0, 7 leave small_ at 7 but small_digits_ at 3, so big_ is multiplied by
        // 1000.
        big_ = big_ * pow10(small_digits_) + Int(small_);
        small_ = 0;
        small_digits_ = 0;
    }
    quint64 small_ = 0;
    int small_digits_ = 0;
    Int big_ = 0;
};

std::string abs_digits(const Int& v) {
    std::string s = v.str();
    if (!s.empty() && s[0] == '-') s.erase(0, 1);
    return s;
}

}  // namespace

// The flag survives only on a zero coefficient, so is_negative cannot report a positive value as
// negative. The test may read coef_ because it is declared, and so initialised, before neg_zero_.
Decimal::Decimal(Int coefficient, int exponent, bool negative_zero)
    : coef_(std::move(coefficient)), exp_(exponent), neg_zero_(negative_zero && coef_ == 0) {}

// Drops the point and counts the digits after it: "-12.50" becomes coefficient -1250 with exponent
// -2. Blanks are refused here, unlike in parse_number.
std::optional<Decimal> Decimal::parse_plain(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    DigitSink sink;
    int digits = 0;
    int fraction_digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (is_digit(c)) {
            sink.push(c.unicode() - '0');
            ++digits;
            if (point) ++fraction_digits;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    Int coef = sink.value();
    // Negating an integer zero gives plain zero, so the sign of "-0.00" has to be kept in the
    // flag.
    const bool neg_zero = negative && coef == 0;
    if (negative) coef = -coef;
    return Decimal(std::move(coef), -fraction_digits, neg_zero);
}

std::optional<Decimal> Decimal::parse_number(QStringView text) {
    text = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    DigitSink sink;
    int digits = 0;
    int fraction_digits = 0;
    bool point = false;
    bool last_was_digit = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (is_digit(c)) {
            sink.push(c.unicode() - '0');
            ++digits;
            if (point) ++fraction_digits;
            last_was_digit = true;
        } else if (c == u'_' && last_was_digit && i + 1 < n && is_digit(text[i + 1])) {
            // An underscore counts only between two digits: "1_000" reads as 1000, while "1__0"
            // and "1_" end the loop here and are refused by the check that all text was used.
            last_was_digit = false;
        } else if (c == u'.' && !point) {
            point = true;
            last_was_digit = false;
        } else {
            break;
        }
    }
    if (digits == 0) return std::nullopt;
    long long exponent_part = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool exp_negative = false;
        if (i < n && (text[i] == u'-' || text[i] == u'+')) {
            exp_negative = text[i] == u'-';
            ++i;
        }
        int exp_digits = 0;
        for (; i < n && is_digit(text[i]); ++i) {
            // Stops growing once it has reached 100000, so a long run of exponent digits cannot
            // overflow.
            if (exponent_part < 100000) exponent_part = exponent_part * 10 + (text[i].unicode() - '0');
            ++exp_digits;
        }
        if (exp_digits == 0) return std::nullopt;
        if (exp_negative) exponent_part = -exponent_part;
    }
    if (i != n) return std::nullopt;
    const long long exponent = exponent_part - fraction_digits;
    // The lower bound moves with the fraction digits, so it limits the exponent as typed:
    // "1.25e-100" gives -102 and passes. The upper bound applies after the fraction digits are
    // taken off.
    if (exponent > 100 || exponent < -100 - fraction_digits) return std::nullopt;
    Int coef = sink.value();
    const bool neg_zero = negative && coef == 0;
    if (negative) coef = -coef;
    return Decimal(std::move(coef), int(exponent), neg_zero);
}

Decimal Decimal::operator+(const Decimal& other) const {
    Decimal r = *this;
    r += other;
    return r;
}

Decimal& Decimal::operator+=(const Decimal& other) {
    // Read before coef_ changes. Two minus zeros add up to minus zero, while -5 + 5 gives plain
    // zero.
    const bool both_negative = is_negative() && other.is_negative();
    if (exp_ == other.exp_) {
        coef_ += other.coef_;
    } else if (exp_ < other.exp_) {
        // This value has the finer scale and keeps it: 0.25 + 12.5 is 25 + 125 x 10 = 1275 with
        // exponent -2.
        coef_ += other.coef_ * pow10(other.exp_ - exp_);
    } else {
        coef_ = coef_ * pow10(exp_ - other.exp_) + other.coef_;
        exp_ = other.exp_;
    }
    neg_zero_ = coef_ == 0 && both_negative;
    return *this;
}

Decimal Decimal::operator*(qint64 factor) const {
    Int c = coef_ * factor;
    // A zero product takes the sign its factors imply: -5 x 0 and 0 x -3 both give minus zero.
    const bool neg_zero = c == 0 && (is_negative() != (factor < 0));
    return Decimal(std::move(c), exp_, neg_zero);
}

// The minus-zero flag is not looked at, so -0 and 0 compare equal.
int Decimal::compare(const Decimal& other) const {
    if (exp_ == other.exp_) return coef_ < other.coef_ ? -1 : (coef_ > other.coef_ ? 1 : 0);
    Int a = coef_;
    Int b = other.coef_;
    if (exp_ < other.exp_)
        b *= pow10(other.exp_ - exp_);
    else
        a *= pow10(exp_ - other.exp_);
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::optional<qint64> Decimal::truncated() const {
    Int whole = coef_;
    if (exp_ > 0) {
        // A nonzero coefficient times 10^31 is already beyond 64 bits, so the product need not be
        // built. Smaller exponents are left to the range check below.
        if (exp_ > 30 && coef_ != 0) return std::nullopt;
        whole *= pow10(exp_);
    } else if (exp_ < 0) {
        whole /= pow10(-exp_);  // cpp_int division truncates toward zero
    }
    if (whole > std::numeric_limits<qint64>::max() || whole < std::numeric_limits<qint64>::min())
        return std::nullopt;
    return whole.convert_to<qint64>();
}

QString Decimal::to_fixed2() const {
    Int c;
    if (exp_ >= -2) {
        c = coef_ * pow10(exp_ + 2);
    } else {
        const Int divisor = pow10(-2 - exp_);
        Int q = coef_ / divisor;
        Int rem = coef_ % divisor;  // same sign as coef_
        if (rem != 0) {
            const Int twice = (rem < 0 ? Int(-rem) : rem) * 2;
            // A tie moves only an odd quotient: 0.125 has q 12 and remainder 5 of 10 and stays
            // 0.12, while 0.135 has q 13 and becomes 0.14.
            const bool away = twice > divisor || (twice == divisor && (q % 2) != 0);
            if (away) q += coef_ < 0 ? -1 : 1;
        }
        c = std::move(q);
    }
    std::string digits = abs_digits(c);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    // The padding guarantees a digit before the point: 5 has become "005" and prints as "0.05".
    digits.insert(digits.end() - 2, '.');
    // A value rounded to zero still shows its sign, so -0.001 prints as "-0.00".
    if (c < 0 || (c == 0 && is_negative())) digits.insert(digits.begin(), '-');
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

QString Decimal::to_sci_string() const {
    const std::string digits = abs_digits(coef_);
    // The power of ten of the leading digit: 1250 with exponent -2 is 1.250 x 10^1, which gives 1.
    const long long adjusted = (long long)exp_ + (long long)digits.size() - 1;
    std::string out;
    if (is_negative()) out.push_back('-');
    if (exp_ <= 0 && adjusted >= -6) {
        if (exp_ == 0) {
            out += digits;
        } else if ((long long)digits.size() > -(long long)exp_) {
            const std::size_t point = digits.size() - std::size_t(-exp_);
            out.append(digits, 0, point);
            out.push_back('.');
            out.append(digits, point, std::string::npos);
        } else {
            out += "0.";
            // Coefficient 1 with exponent -3 needs 3 - 1 = 2 zeros after the point, giving
            // "0.001".
            out.append(std::size_t(-exp_) - digits.size(), '0');
            out += digits;
        }
    } else {
        // One digit goes before the point and the rest after it: 123 with exponent 3 becomes
        // "1.23E+5".
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('E');
        out.push_back(adjusted < 0 ? '-' : '+');
        out += std::to_string(adjusted < 0 ? -adjusted : adjusted);
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

}  // namespace kestrova
