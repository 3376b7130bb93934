/*
 * Declares the outcome history kept inside an AppProfile. record_outcome is the one call that
 * changes the profile; the other three take it const and derive their answer from it: the
 * procedure with its evidence, the counts, or text for display.
 */
#pragma once

#include "core/profile/models.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova {

constexpr int MAX_OUTCOMES = 2000;

struct ProcedureEvidence {
    QString procedure;
    int successes = 0;
    int failures = 0;
    int corrections = 0;
    // Corrections count in favour just as successes do: 2 successes, 1 failure and 1 correction
    // give 3 / 4 = 0.75. With no evidence at all the result is 0.0, which also avoids dividing by
    // zero.
    double confidence() const {
        const int total = successes + failures + corrections;
        return total == 0 ? 0.0 : double(successes + corrections) / total;
    }
    bool operator==(const ProcedureEvidence&) const = default;
};

struct OutcomeSummary {
    int total = 0;
    int successes = 0;
    int failures = 0;
    int blocked = 0;
    int skipped = 0;
    int corrected = 0;
    int retryable = 0;
    QStringList latest_errors;  // newest first
};

// Appends a trimmed, length-limited record (keeping at most MAX_OUTCOMES) and returns a
// copy of it. Does not save.
OutcomeRecord record_outcome(AppProfile& profile, const QString& operation, const QString& status,
                             const QString& evidence, const QString& context_key = {},
                             const QString& procedure = {}, const QString& error_class = {},
                             bool retryable = false, const QString& user_correction = {});

// The result can be empty, so check it before reading a procedure from it.
std::optional<ProcedureEvidence> preferred_procedure(const AppProfile& profile, const QString& operation,
                                                     const QString& context_key = {});

OutcomeSummary summarize_outcomes(const AppProfile& profile, const QString& operation = {},
                                  int limit_errors = 3);

QString format_outcome_summary(const AppProfile& profile, const QString& operation = {},
                               int limit_errors = 3);

}  // namespace kestrova
