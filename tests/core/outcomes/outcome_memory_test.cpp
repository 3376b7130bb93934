#include "core/outcomes/outcome_memory.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

void add(AppProfile& p, const char* op, const char* status, const char* procedure, const char* evidence = "e",
         const char* error_class = "", bool retryable = false, const char* context = "") {
    record_outcome(p, QString::fromUtf8(op), QString::fromUtf8(status), QString::fromUtf8(evidence),
                   QString::fromUtf8(context), QString::fromUtf8(procedure), QString::fromUtf8(error_class), retryable);
}

TEST(OutcomeMemory, RecordsTrimmedAndCutFields) {
    AppProfile p;
    const QString long_evidence = QStringLiteral("  ") + QString(2500, QLatin1Char('x')) + QStringLiteral("  ");
    const OutcomeRecord r = record_outcome(p, QStringLiteral(" get_inventory "), QStringLiteral("failure"), long_evidence,
                                           QStringLiteral(" source_1 "), QString(1200, QLatin1Char('p')),
                                           QString(300, QLatin1Char('c')), true, QString(1500, QLatin1Char('u')));
    ASSERT_EQ(p.outcomes.size(), 1u);
    EXPECT_EQ(p.outcomes.back(), r);
    EXPECT_EQ(r.operation, QStringLiteral("get_inventory"));
    EXPECT_EQ(r.context_key, QStringLiteral("source_1"));
    EXPECT_EQ(r.evidence, QString(2000, QLatin1Char('x')));
    EXPECT_EQ(r.procedure.size(), 1000);
    EXPECT_EQ(r.error_class.size(), 200);
    EXPECT_EQ(r.user_correction.size(), 1000);
    EXPECT_TRUE(r.retryable);
    EXPECT_TRUE(r.id.startsWith(QStringLiteral("outcome_")));
}

// "a" and then emoji: every cut at an even number of units falls inside a surrogate pair.
QString odd_then_emoji(qsizetype emoji) {
    QString s = QStringLiteral("a");
    for (qsizetype i = 0; i < emoji; ++i) s += QStringLiteral("\U0001F338");
    return s;
}

bool has_lone_surrogate(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        else if (s[i].isSurrogate()) return true;
    }
    return false;
}

TEST(OutcomeMemory, CutsCountCharactersAndKeepEmojiWhole) {
    const QString text = odd_then_emoji(3000);
    AppProfile p;
    const OutcomeRecord r = record_outcome(p, QStringLiteral("op"), QStringLiteral("failure"), text, QString(), text,
                                           text, false, text);
    const struct {
        const char* field;
        QString value;
        qsizetype chars;
    } cases[] = {
        {"evidence", r.evidence, 2000},
        {"procedure", r.procedure, 1000},
        {"error_class", r.error_class, 200},
        {"user_correction", r.user_correction, 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, text.left(1 + 2 * (c.chars - 1))) << c.field;  // "a" and chars - 1 emoji
        EXPECT_FALSE(has_lone_surrogate(c.value)) << c.field;
    }

    // The line of the latest errors is cut to 240 characters after "op: ".
    const OutcomeSummary s = summarize_outcomes(p, QString(), 5);
    ASSERT_EQ(s.latest_errors.size(), 1u);
    EXPECT_EQ(s.latest_errors[0], QStringLiteral("op: ") + text.left(1 + 2 * 239));
    EXPECT_FALSE(has_lone_surrogate(s.latest_errors[0]));
}

TEST(OutcomeMemory, AddressCredentialsAreNotRecorded) {
    AppProfile p;
    const QString url = QStringLiteral("https://owner:hunter2@images.example/a.png");
    const OutcomeRecord r = record_outcome(p, QStringLiteral("prepare_image"), QStringLiteral("failure"),
                                           QStringLiteral("Could not read ") + url, url, QStringLiteral("Fetch ") + url,
                                           QStringLiteral("NetworkError"), true, url);
    const QString shown = QStringLiteral("https://[REDACTED]@images.example/a.png");
    EXPECT_EQ(r.evidence, QStringLiteral("Could not read ") + shown);
    EXPECT_EQ(r.context_key, shown);
    EXPECT_EQ(r.procedure, QStringLiteral("Fetch ") + shown);
    EXPECT_EQ(r.user_correction, shown);
    EXPECT_EQ(p.outcomes.back(), r);
}

TEST(OutcomeMemory, KeepsTheNewest2000) {
    AppProfile p;
    for (int i = 0; i < MAX_OUTCOMES + 1; ++i)
        record_outcome(p, QStringLiteral("op"), QStringLiteral("success"), QString::number(i));
    ASSERT_EQ(p.outcomes.size(), std::size_t(MAX_OUTCOMES));
    EXPECT_EQ(p.outcomes.front().evidence, QStringLiteral("1"));
    EXPECT_EQ(p.outcomes.back().evidence, QString::number(MAX_OUTCOMES));
}

TEST(PreferredProcedure, RanksByNetScoreThenSuccesses) {
    AppProfile p;
    add(p, "op", "success", "A");
    add(p, "op", "success", "A");
    add(p, "op", "failure", "A");
    add(p, "op", "corrected", "B");
    for (int i = 0; i < 5; ++i) add(p, "op", "blocked", "C");
    add(p, "other", "success", "D");
    add(p, "op", "success", "");
    const auto best = preferred_procedure(p, QStringLiteral("op"));
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->procedure, QStringLiteral("A"));
    EXPECT_EQ(best->successes, 2);
    EXPECT_EQ(best->failures, 1);
    EXPECT_EQ(best->corrections, 0);
    EXPECT_DOUBLE_EQ(best->confidence(), 2.0 / 3.0);
}

TEST(PreferredProcedure, NothingOnFailuresAloneOrWrongContext) {
    AppProfile p;
    add(p, "op", "failure", "A");
    add(p, "op", "failure", "A");
    EXPECT_FALSE(preferred_procedure(p, QStringLiteral("op")).has_value());
    add(p, "op", "success", "B", "e", "", false, "ctx1");
    EXPECT_EQ(preferred_procedure(p, QStringLiteral("op"))->procedure, QStringLiteral("B"));
    EXPECT_FALSE(preferred_procedure(p, QStringLiteral("op"), QStringLiteral("ctx2")).has_value());
    EXPECT_EQ(preferred_procedure(p, QStringLiteral("op"), QStringLiteral("ctx1"))->procedure, QStringLiteral("B"));
    EXPECT_FALSE(preferred_procedure(p, QStringLiteral("missing")).has_value());
}

TEST(OutcomeSummary, CountsAndLatestErrors) {
    AppProfile p;
    add(p, "get_inventory", "success", "x");
    add(p, "get_inventory", "failure", "x", "old\n  failure", "", true);
    add(p, "get_inventory", "blocked", "x", "", "semantic_service_unavailable");
    add(p, "_", "failure", "x", "", "");
    add(p, "get_inventory", "skipped", "x");
    add(p, "get_inventory", "corrected", "x");
    add(p, "other_op", "failure", "x", QString(300, QLatin1Char('z')).toUtf8().constData());

    const OutcomeSummary all = summarize_outcomes(p, QString(), 0);
    EXPECT_EQ(all.total, 7);
    EXPECT_EQ(all.successes, 1);
    EXPECT_EQ(all.failures, 3);
    EXPECT_EQ(all.blocked, 1);
    EXPECT_EQ(all.skipped, 1);
    EXPECT_EQ(all.corrected, 1);
    EXPECT_EQ(all.retryable, 1);
    EXPECT_TRUE(all.latest_errors.isEmpty());

    const OutcomeSummary five = summarize_outcomes(p, QString(), 5);
    ASSERT_EQ(five.latest_errors.size(), 4);
    EXPECT_EQ(five.latest_errors[0], QStringLiteral("other op: ") + QString(240, QLatin1Char('z')));
    EXPECT_EQ(five.latest_errors[1], QStringLiteral("operation: No details were recorded."));
    EXPECT_EQ(five.latest_errors[2], QStringLiteral("get inventory: semantic_service_unavailable"));
    EXPECT_EQ(five.latest_errors[3], QStringLiteral("get inventory: old failure"));
    EXPECT_EQ(summarize_outcomes(p, QString(), 2).latest_errors.size(), 2);
    EXPECT_EQ(summarize_outcomes(p, QStringLiteral("get_inventory")).total, 5);
}

TEST(OutcomeSummary, TextForm) {
    AppProfile p;
    EXPECT_EQ(format_outcome_summary(p), QStringLiteral("0 succeeded, 0 failed, 0 blocked, 0 skipped."));
    for (int i = 0; i < 3; ++i) add(p, "get_inventory", "success", "x");
    add(p, "get_inventory", "failure", "x", "File missing", "FileError", true);
    EXPECT_EQ(format_outcome_summary(p, QStringLiteral("get_inventory")),
              QStringLiteral("3 succeeded, 1 failed, 0 blocked, 0 skipped; 1 safe to retry.\n\n"
                             "Latest issues:\n- get inventory: File missing"));
}

}  // namespace
