#pragma once

// Exact decimal numbers for sales money: a signed integer coefficient and a power of ten,
// value = coefficient x 10^exponent. The scale is kept as read (12.50 stays 12.50), sums
// keep the finer scale and products by whole numbers keep the scale, so 4.50 x 2 = 9.00.

#include <QString>

#include <boost/multiprecision/cpp_int.hpp>

#include <optional>

namespace kestrova {

class Decimal {
public:
    using Int = boost::multiprecision::cpp_int;

    Decimal() = default;
    Decimal(Int coefficient, int exponent, bool negative_zero = false);
    static Decimal from_int(qint64 value) { return Decimal(Int(value), 0); }

    // Plain decimal text: optional sign, digits with at most one point, at least one
    // digit ("12.50", ".5", "7.", "-3"). Nothing for anything else.
    static std::optional<Decimal> parse_plain(QStringView text);

    // The number syntax the owner may type: blanks around it, a sign, digits with
    // single underscores between them, a point, an exponent ("1e3"). Only finite numbers
    // whose exponent stays within +-100 are accepted.
    static std::optional<Decimal> parse_number(QStringView text);

    const Int& coefficient() const { return coef_; }
    int exponent() const { return exp_; }
    bool is_zero() const { return coef_ == 0; }
    bool is_negative() const { return coef_ < 0 || neg_zero_; }

    Decimal operator+(const Decimal& other) const;
    Decimal& operator+=(const Decimal& other);
    Decimal operator*(qint64 factor) const;

    // Numeric comparison, whatever the scales (2.5 == 2.50).
    int compare(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return compare(other) == 0; }
    auto operator<=>(const Decimal& other) const { return compare(other) <=> 0; }

    // Whole part, cut toward zero; nothing when it does not fit in 64 bits.
    std::optional<qint64> truncated() const;

    // Rounded half to even to two decimals: "12.50", "-5.00", "0.00".
    QString to_fixed2() const;
    // The General Decimal Arithmetic to-scientific-string text: the plain number with its
    // scale kept ("12.50", "0.5", "7", "9.00", "-0"), exponent notation only for very
    // small or scaled-up values ("1E-7", "0E-8").
    QString to_sci_string() const;

private:
    Int coef_ = 0;
    int exp_ = 0;
    bool neg_zero_ = false;  // a zero read with a minus sign keeps it, as decimal text does
};

}  // namespace kestrova
