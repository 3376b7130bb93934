#include "core/profile/models.h"

#include "core/io/clock.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

namespace kestrova {

const char* const EMAIL_PATTERN = "^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$";

QString new_id(const QString& prefix) {
    // The first 12 hex digits of a version-4 UUID sit before its version digit, so all of
    // them are random.
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    return prefix + QLatin1Char('_') + hex.left(12).toLower();
}

QString now_iso() {
    const qint64 usecs = clock().now_usecs();
    qint64 secs = usecs / 1000000;
    qint64 micro = usecs % 1000000;
    if (micro < 0) {
        micro += 1000000;
        secs -= 1;
    }
    const QDateTime t = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    QString text = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (micro != 0) text += QStringLiteral(".%1").arg(micro, 6, 10, QLatin1Char('0'));
    return text + QStringLiteral("+00:00");
}

bool is_blank_or_valid_email(const QString& value) {
    static const QRegularExpression re(QString::fromLatin1(EMAIL_PATTERN),
                                       QRegularExpression::CaseInsensitiveOption);
    const QString v = value.trimmed();
    return v.isEmpty() || re.match(v).hasMatch();
}

namespace detail {
namespace {
thread_local int defer_depth = 0;
}
DeferGeneratedDefaults::DeferGeneratedDefaults() { ++defer_depth; }
DeferGeneratedDefaults::~DeferGeneratedDefaults() { --defer_depth; }
QString generated_id(const char* prefix) {
    return defer_depth > 0 ? QString() : new_id(QString::fromLatin1(prefix));
}
QString generated_now() { return defer_depth > 0 ? QString() : now_iso(); }
}  // namespace detail

namespace enums {
#define L(s) QStringLiteral(s)
const QStringList GuidanceMode{L("quick"), L("guided")};
const QStringList SourceType{L("supplier_portal"), L("online_receipt"), L("csv_file"), L("spreadsheet_file"),
                             L("email_receipt"), L("api"), L("manual"), L("custom")};
const QStringList DestinationType{L("pos"), L("website")};
const QStringList ConnectionType{L("api"), L("dashboard"), L("file_import"), L("direct"), L("cms"),
                                 L("email"), L("manual"), L("custom"), L("unknown")};
const QStringList JobStatus{L("idle"), L("running"), L("error"), L("complete")};
const QStringList OutcomeStatus{L("success"), L("failure"), L("blocked"), L("skipped"), L("corrected")};
const QStringList ThemeName{L("kestrova_classic"), L("dark_cyan"), L("light_office"), L("high_contrast"),
                            L("minimal"), L("storefront")};
const QStringList ButtonShape{L("standard"), L("soft"), L("square")};
const QStringList LayoutDensity{L("comfortable"), L("compact")};
const QStringList WeekdayName{L("monday"), L("tuesday"), L("wednesday"), L("thursday"),
                              L("friday"), L("saturday"), L("sunday")};
const QStringList ExistingStockMode{L("none"), L("pos"), L("website"), L("file"), L("compare_pos_website"),
                                    L("multi_source")};
const QStringList ExistingStockTruth{L("pos"), L("website"), L("file"), L("review_conflicts")};
#undef L
}  // namespace enums

}  // namespace kestrova
