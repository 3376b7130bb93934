#include "core/io/redaction.h"

namespace kestrova {

QString redact_url_credentials(const QString& text) {
    if (!text.contains(QLatin1Char('@'))) return text;  // the common case: nothing to look at
    QString out;
    qsizetype from = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(QLatin1String("://"), at)) >= 0) {
        const qsizetype authority = at + 3;
        const bool https = at >= 5 && QStringView(text).mid(at - 5, 5).compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const bool http = at >= 4 && QStringView(text).mid(at - 4, 4).compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
        at = authority;
        if (!http && !https) continue;
        // The authority ends at the path, query, fragment or the end of the address.
        qsizetype end = authority;
        while (end < text.size()) {
            const QChar c = text.at(end);
            if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('\\') ||
                c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>'))
                break;
            ++end;
        }
        const qsizetype last_at = text.lastIndexOf(QLatin1Char('@'), end - 1);
        if (last_at < authority || end == authority) continue;
        out += QStringView(text).mid(from, authority - from);
        out += QLatin1String("[REDACTED]");
        from = last_at;  // keeps the '@' and the host
        at = end;
    }
    if (from == 0) return text;
    out += QStringView(text).mid(from);
    return out;
}

}  // namespace kestrova
