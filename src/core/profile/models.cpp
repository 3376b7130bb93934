/*
 * Supplies generated ids, UTC timestamps, an email check and the accepted text values of the
 * profile's enumerated fields. Ids and timestamps can be made directly, or through the detail
 * functions, which return empty strings while a DeferGeneratedDefaults object is alive on the
 * calling thread.
 */
#include "core/profile/models.h"

#include "core/io/clock.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QRandomGenerator>

#include <cstdio>

namespace kestrova {

const char* const EMAIL_PATTERN = "^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$";

QString new_id(const QString& prefix) {
    // The first 12 hex digits of a version-4 UUID sit before its version digit, so they are
    // 48 random bits; they are drawn here directly from the securely seeded generator
    // (a system UUID per id costs a system call, which large imports feel).
    static const char hex[] = "0123456789abcdef";
    const quint64 bits = QRandomGenerator::global()->generate64();
    // Room for the prefix, an underscore and 12 hex digits. The string starts uninitialized, so
    // the writes below must fill every position.
    QString id(prefix.size() + 13, Qt::Uninitialized);
    QChar* out = id.data();
    for (QChar c : prefix) *out++ = c;
    *out++ = QLatin1Char('_');
    // Highest digit first, from the low 48 bits; the top 16 are not used.
    for (int i = 11; i >= 0; --i) *out++ = QLatin1Char(hex[(bits >> (4 * i)) & 0xF]);
    return id;
}

namespace {
// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(qint64 z, qint64& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 1 March of year 0, so a leap day falls at the end of its counting year. Day 0
    // of 1970 becomes 719468: era 4, yoe 369, doy 306, mp 10, which ends as 1 January 1970.
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down; doe then
    // stays within 0 to 146096.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    y += (m <= 2);
}
}  // namespace

QString now_iso() {
    const UtcSplit t = split_utc_usecs(clock().now_usecs());
    const int rem = t.second_of_day;
    const int micro = t.microsecond;
    qint64 year;
    unsigned month, day;
    civil_from_days(t.days, year, month, day);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(year), month, day,
                          rem / 3600, rem / 60 % 60, rem % 60);
    // The fraction is left out when zero, so the length varies; 5 microseconds gives ".000005".
    if (micro != 0) n += std::snprintf(buf + n, sizeof buf - std::size_t(n), ".%06d", micro);
    std::snprintf(buf + n, sizeof buf - std::size_t(n), "+00:00");
    return QString::fromLatin1(buf);
}

bool is_blank_or_valid_email(const QString& value) {
    static const QRegularExpression re(QString::fromLatin1(EMAIL_PATTERN),
                                       QRegularExpression::CaseInsensitiveOption);
    // Only the check ignores outer spaces; the caller's value keeps them.
    const QString v = value.trimmed();
    return v.isEmpty() || re.match(v).hasMatch();
}

namespace detail {
namespace {
// A depth rather than a flag, so nested scopes work: deferral ends when the outermost one is
// destroyed. Each thread has its own count.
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
