#pragma once

// Text measured and cut by characters (code points): a surrogate pair counts as one
// character and a cut never separates its halves. Every cut of text that is stored or shown
// goes through these, so no half of a pair can reach a file or a screen.

#include <QString>
#include <QStringView>

namespace kestrova {

// Number of characters in `text` (a lone surrogate counts as one).
qsizetype char_count(QStringView text);
// The first `n` characters of `text` (all of it when it is shorter; nothing for n <= 0).
QString first_chars(QStringView text, qsizetype n);
QString first_chars(const QString& text, qsizetype n);  // shares `text` when nothing is cut
// `text` with its first character upper-cased (a character beyond the basic plane
// included) and the rest unchanged, or lower-cased when `lower_rest`.
QString upper_first(QStringView text, bool lower_rest = false);

}  // namespace kestrova
