#pragma once

// Local knowledge retrieval: the program's built-in knowledge and the current profile as
// small text documents, ranked against a question by shared words. No index, no network,
// no stored state; the documents are rebuilt from the profile on every call.

#include "core/profile/models.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestrova {

struct KnowledgeDocument {
    QString title;
    QString source;  // system, help, guided_tip, tutorial, platform, profile, setup_check,
                     // connector_check, connector_runtime
    QString text;
    bool operator==(const KnowledgeDocument&) const = default;
};

struct KnowledgeHit {
    QString title;
    QString text;
    QString source;
    int score = 0;
    bool operator==(const KnowledgeHit&) const = default;
};

// The set of tokens of a text: lower-cased maximal runs of a-z, 0-9, '_', '.', '$' and '-'
// of at least two characters. Everything else separates tokens.
QSet<QString> tokens(const QString& text);

// All documents, in their fixed order; the profile documents only when a profile is given.
// Only reads the profile; connector actions run as dry runs.
std::vector<KnowledgeDocument> build_documents(const AppProfile* profile);

// The best documents for the query, highest score first (ties keep document order), at
// most `limit` (none when limit <= 0).
std::vector<KnowledgeHit> retrieve(const QString& query, const AppProfile* profile, int limit = 5);

// The hits as a short plain-text reply; empty text when nothing matches.
QString answer(const QString& query, const AppProfile* profile, int limit = 4);

// Hit texts longer than this are cut to ANSWER_CUT characters plus "...".
constexpr int ANSWER_MAX_CHARS = 550;
constexpr int ANSWER_CUT_CHARS = 547;

// How values are written into document texts. Booleans read "True"/"False". Lists read
// ['a', 'b'] and maps {'k': 'v'}; inside the quotes a backslash is written "\\", a single
// quote "\'", and line feed, carriage return and tab "\n", "\r", "\t", so a value can never
// end its quotes early.
QString knowledge_bool(bool value);
QString knowledge_quoted(const QString& value);
QString knowledge_list(const QStringList& values);
// With `redact_secrets`, every non-empty value whose key is a secret key reads "[REDACTED]".
QString knowledge_map(const TextMap& map, bool redact_secrets = false);
QString knowledge_map_list(const std::vector<TextMap>& maps);

}  // namespace kestrova
