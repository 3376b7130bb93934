#pragma once

// The dashboard assistant: exact inventory look-ups answered locally, everything else sent
// whole to a cloud language model (OpenAI Chat Completions) with a context of profile
// facts, connector facts and retrieved knowledge. Never routes conversation by keywords.
//
// Configuration comes from the environment at every call:
//   KESTROVA_OPENAI_API_KEY, then OPENAI_API_KEY    the API key (none: cloud path off)
//   KESTROVA_OPENAI_MODEL, then OPENAI_MODEL        the model (default "gpt-4o-mini")
//   KESTROVA_OPENAI_BASE_URL                        scheme, host and port of the API
//                                                   (default https://api.openai.com);
//                                                   /v1/chat/completions is appended
// The first variable that is set to a non-empty value wins, and its value is then
// trimmed. The key is a secret: it is sent only in the Authorization header, only to an
// https address (or plain http to this computer's loopback address), and never written to
// the profile, a document, an outcome, a message or any output.

#include "core/profile/models.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestrova {

class HttpClient;

struct AssistantIntent {
    QString name;
    double confidence = 1.0;
    QStringList keywords;
    bool operator==(const AssistantIntent&) const = default;
};

struct AssistantReply {
    QString text;
    QString source;  // exact_inventory_lookup, openai, semantic_service_error, semantic_service_unavailable
    AssistantIntent intent;
};

// One turn of a conversation ("user", "assistant"; other roles are never sent).
struct ChatTurn {
    QString role;
    QString content;
    bool operator==(const ChatTurn&) const = default;
};
using ChatHistory = std::vector<ChatTurn>;

// Identity keys (barcodes, SKUs, inventory numbers) in free text, matched ignoring case.
const QRegularExpression& BARCODE_RE();
extern const char* const BARCODE_PATTERN;

// The fixed system message: twelve lines, each ending with a line feed.
extern const char* const SYSTEM_PROMPT;

// Texts callers compare against.
extern const char* const CLOUD_FAILURE_PREFIX;      // "I could not reach"
extern const char* const DASHBOARD_UNAVAILABLE_TEXT;
extern const char* const SETUP_UNAVAILABLE_TEXT;

constexpr const char* DEFAULT_OPENAI_MODEL = "gpt-4o-mini";
constexpr const char* DEFAULT_OPENAI_BASE_URL = "https://api.openai.com";
constexpr const char* CHAT_COMPLETIONS_PATH = "/v1/chat/completions";
constexpr int OPENAI_TIMEOUT_MS = 30000;
constexpr int HISTORY_TURNS_SENT = 8;

QString normalize(const QString& text);
QStringList _extract_identity_keys(const QString& text);
// Identity (as written in the message) -> the last inventory item carrying it.
QHash<QString, InventoryItem> _find_inventory_by_identity(const AppProfile* profile, const QStringList& identities);
AssistantIntent infer_intent(const QString& text);

QString _profile_context(const AppProfile* profile);
QString _connector_block(const AppProfile* profile);
QString _knowledge_context(const QString& step, const QString& user_text, const AppProfile* profile, int limit = 5);

QString _openai_api_key();
QString _openai_model();
// The full Chat Completions address from KESTROVA_OPENAI_BASE_URL (or the default).
QString _openai_endpoint();

// Options of one cloud exchange; empty texts mean "the configured value".
struct ChatOptions {
    QString api_key;
    QString model;
    QString endpoint;
    HttpClient* client = nullptr;  // nullptr: default_http_client()
    int timeout_ms = OPENAI_TIMEOUT_MS;
};

// The request one exchange sends (exposed so that the body and headers can be checked).
struct ChatRequest {
    QString url;
    std::vector<std::pair<QString, QString>> headers;
    QByteArray body;
};
ChatRequest build_chat_request(const QString& user_text, const AppProfile* profile, const ChatHistory* history,
                               const QString& api_key, const QString& model, const QString& endpoint);

// One exchange. Returns the model's answer (trimmed), an empty text when no key is
// available (nothing is sent), or a text beginning "I could not reach" for any failure.
// Never throws.
QString call_openai_chat(const QString& user_text, const AppProfile* profile, const ChatHistory* history,
                         const ChatOptions& options = {});

QString _answer_inventory_lookup(const QString& user_text, const AppProfile* profile);

AssistantReply answer_dashboard_user(const QString& user_text, const AppProfile* profile,
                                     const ChatHistory* history, bool allow_cloud = true,
                                     const ChatOptions& options = {});

QString answer_user(const QString& step, const QString& user_text, const AppProfile* profile,
                    const ChatOptions& options = {});

// Records the "assistant_response" outcome of a reply (does not save).
OutcomeRecord record_assistant_outcome(AppProfile& profile, const AssistantReply& reply);

}  // namespace kestrova
