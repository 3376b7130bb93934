#pragma once

// Checks that walk a whole screen: text shown as typed, names for assistive technology,
// colour contrast.

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>

namespace kestrova::test {

// Text with markup of every kind a supplier file or an owner could type.
inline const QString MARKUP_IMAGE = QStringLiteral("<img src=\"/some/local/file.jpg\" width=400>");
inline const QString MARKUP_HIDDEN = QStringLiteral("<s>Real name</s><font color=white>hidden</font> Fake name");
inline const QString MARKUP_HUGE = QStringLiteral("<font size=7 color=red>Huge Shop");

// What a tooltip shows once Qt has decided whether it is rich text.
inline QString tooltip_shown(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

// Labels under `root` that Qt may render as markup, one line each; empty when none.
inline std::string markup_problems(const QWidget* root) {
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>())
        if (l->textFormat() != Qt::PlainText) out << QStringLiteral("label not plain: ") + l->text();
    return out.join(QLatin1Char('\n')).toStdString();
}

// The WCAG contrast ratio of two opaque colours (1 to 21).
inline double relative_luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
inline double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kestrova::test
