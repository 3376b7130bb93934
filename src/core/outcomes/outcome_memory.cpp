#include "core/outcomes/outcome_memory.h"

#include "core/io/redaction.h"
#include "core/io/text_chars.h"

#include <QRegularExpression>

#include <map>

namespace kestrova {

namespace {
// Texts recorded in an outcome never keep the credentials of a web address.
QString trimmed_cut(const QString& text, int limit) { return first_chars(redact_url_credentials(text.trimmed()), limit); }

QString squash_spaces(const QString& text) {
    static const QRegularExpression ws(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return QString(text).replace(ws, QStringLiteral(" ")).trimmed();
}
}  // namespace

OutcomeRecord record_outcome(AppProfile& profile, const QString& operation, const QString& status,
                             const QString& evidence, const QString& context_key, const QString& procedure,
                             const QString& error_class, bool retryable, const QString& user_correction) {
    OutcomeRecord r;
    r.operation = operation.trimmed();
    r.context_key = redact_url_credentials(context_key.trimmed());
    r.status = status;
    r.evidence = trimmed_cut(evidence, 2000);
    r.procedure = trimmed_cut(procedure, 1000);
    r.error_class = trimmed_cut(error_class, 200);
    r.retryable = retryable;
    r.user_correction = trimmed_cut(user_correction, 1000);
    profile.outcomes.push_back(r);
    if (profile.outcomes.size() > std::size_t(MAX_OUTCOMES)) {
        const auto excess = profile.outcomes.size() - std::size_t(MAX_OUTCOMES);
        profile.outcomes.erase(profile.outcomes.begin(), profile.outcomes.begin() + std::ptrdiff_t(excess));
    }
    return r;
}

std::optional<ProcedureEvidence> preferred_procedure(const AppProfile& profile, const QString& operation,
                                                     const QString& context_key) {
    // Candidates in order of first appearance, so ties go to the procedure seen first.
    std::vector<ProcedureEvidence> candidates;
    for (const auto& r : profile.outcomes) {
        if (r.operation != operation || r.procedure.isEmpty()) continue;
        if (!context_key.isEmpty() && r.context_key != context_key) continue;
        const bool success = r.status == QLatin1String("success");
        const bool failure = r.status == QLatin1String("failure");
        const bool corrected = r.status == QLatin1String("corrected");
        if (!success && !failure && !corrected) continue;
        auto it = std::find_if(candidates.begin(), candidates.end(),
                               [&](const ProcedureEvidence& e) { return e.procedure == r.procedure; });
        if (it == candidates.end()) {
            candidates.push_back(ProcedureEvidence{r.procedure});
            it = candidates.end() - 1;
        }
        it->successes += success;
        it->failures += failure;
        it->corrections += corrected;
    }
    const ProcedureEvidence* best = nullptr;
    auto key = [](const ProcedureEvidence& e) {
        return std::tuple(e.successes + e.corrections - e.failures, e.successes, e.corrections);
    };
    for (const auto& c : candidates)
        if (!best || key(c) > key(*best)) best = &c;
    if (!best || best->successes + best->corrections == 0) return std::nullopt;
    return *best;
}

OutcomeSummary summarize_outcomes(const AppProfile& profile, const QString& operation, int limit_errors) {
    OutcomeSummary s;
    const auto selected = [&](const OutcomeRecord& r) { return operation.isEmpty() || r.operation == operation; };
    for (const auto& r : profile.outcomes) {
        if (!selected(r)) continue;
        ++s.total;
        if (r.status == QLatin1String("success")) ++s.successes;
        else if (r.status == QLatin1String("failure")) ++s.failures;
        else if (r.status == QLatin1String("blocked")) ++s.blocked;
        else if (r.status == QLatin1String("skipped")) ++s.skipped;
        else if (r.status == QLatin1String("corrected")) ++s.corrected;
        if (r.retryable) ++s.retryable;
    }
    for (auto it = profile.outcomes.rbegin(); it != profile.outcomes.rend(); ++it) {
        if (s.latest_errors.size() >= limit_errors) break;
        if (!selected(*it)) continue;
        if (it->status != QLatin1String("blocked") && it->status != QLatin1String("failure")) continue;
        QString label = QString(it->operation).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
        if (label.isEmpty()) label = QStringLiteral("operation");
        QString detail = squash_spaces(it->evidence);
        if (detail.isEmpty()) detail = it->error_class;
        if (detail.isEmpty()) detail = QStringLiteral("No details were recorded.");
        s.latest_errors.push_back(label + QStringLiteral(": ") + first_chars(detail, 240));
    }
    return s;
}

QString format_outcome_summary(const AppProfile& profile, const QString& operation, int limit_errors) {
    const OutcomeSummary s = summarize_outcomes(profile, operation, limit_errors);
    QString text = QStringLiteral("%1 succeeded, %2 failed, %3 blocked, %4 skipped")
                       .arg(s.successes)
                       .arg(s.failures)
                       .arg(s.blocked)
                       .arg(s.skipped);
    if (s.retryable != 0) text += QStringLiteral("; %1 safe to retry").arg(s.retryable);
    text += QLatin1Char('.');
    if (!s.latest_errors.isEmpty()) {
        text += QStringLiteral("\n\nLatest issues:");
        for (const auto& line : s.latest_errors) text += QStringLiteral("\n- ") + line;
    }
    return text;
}

}  // namespace kestrova
