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

QString after_first_chars(QStringView text, qsizetype n) {
    if (n <= 0) return text.toString();
    return text.mid(units_of_first(text, n)).toString();
}

QString upper_first(QStringView text, bool lower_rest) {
    if (text.isEmpty()) return {};
    const qsizetype head = char_units(text, 0);
    const QString rest = text.mid(head).toString();
    return text.left(head).toString().toUpper() + (lower_rest ? rest.toLower() : rest);
}

QString without_lone_surrogates(const QString& text) {
    const qsizetype n = text.size();
    const QChar* c = text.constData();
    qsizetype i = 0;
    for (; i < n; ++i) {
        if (!c[i].isSurrogate()) continue;
        if (c[i].isHighSurrogate() && i + 1 < n && c[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        break;
    }
    if (i == n) return text;
    QString out = text;
    QChar* d = out.data();
    for (; i < n; ++i) {
        if (!d[i].isSurrogate()) continue;
        if (d[i].isHighSurrogate() && i + 1 < n && d[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        d[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

}  // namespace kestrova
