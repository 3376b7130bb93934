#include "core/io/text_chars.h"

namespace kestrova {

namespace {
// Units taken by the character that starts at `i`.
inline qsizetype char_units(QStringView text, qsizetype i) {
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

// Units taken by the first `n` characters.
qsizetype units_of_first(QStringView text, qsizetype n) {
    qsizetype i = 0;
    for (qsizetype chars = 0; i < text.size() && chars < n; ++chars) i += char_units(text, i);
    return i;
}
}  // namespace

qsizetype char_count(QStringView text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); i += char_units(text, i)) ++n;
    return n;
}

QString first_chars(QStringView text, qsizetype n) {
    if (n <= 0) return {};
    if (text.size() <= n) return text.toString();  // fewer units means no more characters
    return text.left(units_of_first(text, n)).toString();
}

QString first_chars(const QString& text, qsizetype n) {
    if (n > 0 && text.size() <= n) return text;
    return first_chars(QStringView(text), n);
}

QString upper_first(QStringView text, bool lower_rest) {
    if (text.isEmpty()) return {};
    const qsizetype head = char_units(text, 0);
    const QString rest = text.mid(head).toString();
    return text.left(head).toString().toUpper() + (lower_rest ? rest.toLower() : rest);
}

}  // namespace kestrova
