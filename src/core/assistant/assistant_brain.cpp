/*
 * Answers what a user types, from the saved inventory when the text holds a known item code and
 * otherwise through a chat completions service. The dashboard path extracts codes, looks them up,
 * and only when none is found builds a request from profile facts, retrieved knowledge and recent
 * turns; the setup path goes straight to the service. Failures come back as ordinary text with a
 * fixed opening, which the dashboard path tests to pick the reply's source label. That label later
 * decides how the outcome is recorded.
 */
#include "core/assistant/assistant_brain.h"

#include "core/assistant/rag.h"
#include "core/connectors/connectors.h"
#include "core/io/error.h"
#include "core/io/http_client.h"
#include "core/io/json_writer.h"
#include "core/outcomes/outcome_memory.h"

#include <QStringDecoder>
#include <QUrl>

#include <simdjson.h>

#include <algorithm>

namespace kestrova {

// Six to 32 letters, digits or hyphens, beginning with a letter or digit and standing at word
// boundaries. "12345" is too short, while "AB-1234" fits; a plain word such as "inventory" also
// fits, so _extract_identity_keys adds a digit test.
const char* const BARCODE_PATTERN = R"(\b[A-Z0-9][A-Z0-9-]{5,31}\b)";

const char* const SYSTEM_PROMPT =
    "You are Kestrova, a complete inventory management program.\n"
    "Speak naturally, like a capable operator sitting with the user.\n"
    "Read the user's whole message before deciding intent.\n"
    "Comprehension comes before all local labels: decide whether the user is asking a question, correcting you, "
    "making conversation, or requesting an action.\n"
    "Do not treat every message as a command.\n"
    "Do not answer from isolated keywords. Do not dump setup rules, connector facts, or product-title advice "
    "unless the user directly asked for that.\n"
    "Do not treat a message as product-title simplification unless the user explicitly asks to simplify, "
    "shorten, rewrite, or title a product title.\n"
    "Do not invent connector details, API keys, endpoints, prices, products, or account status.\n"
    "Use the provided profile facts and knowledge. If something is unknown, say exactly what is missing.\n"
    "Before live actions, prefer read-only tests, safe previews, and user confirmation.\n"
    "If the user asks about Kestrova's current setup, answer from the profile facts.\n"
    "If the user is making casual conversation, respond conversationally and briefly.\n";

// Must stay a prefix of failure_lead(): answer_dashboard_user recognises a failed call only by
// this opening, since call_openai_chat returns failures and answers through the same QString.
const char* const CLOUD_FAILURE_PREFIX = "I could not reach";

const char* const DASHBOARD_UNAVAILABLE_TEXT =
    "My semantic assistant connection is not available right now. I will not guess from keywords or return raw "
    "process data. The inventory, sales, setup-check, and connector buttons still work normally; natural "
    "conversation will resume when the semantic service is configured.";

const char* const SETUP_UNAVAILABLE_TEXT =
    "My semantic assistant connection is not available right now. I will not guess at your meaning from "
    "keywords. Use the explanation already shown on this setup page, or configure the semantic service and ask "
    "again.";

namespace {

constexpr qint64 MAX_REPLY_BYTES = 4 * 1024 * 1024;

const QString& failure_lead() {
    static const QString lead = QStringLiteral(
        "I could not reach the cloud language model, so I stayed local. OpenAI connection issue: ");
    return lead;
}

// Every failure in call_openai_chat passes through here, so all of them share the opening the
// dashboard path looks for.
QString failure_text(const QString& error) {
    // One line, whatever the transport reported.
    QString line = error.simplified();
    if (line.isEmpty()) line = QStringLiteral("unknown error");
    return failure_lead() + line;
}

// The first of two environment variables that is set to a non-empty value, trimmed.
QString first_set(const char* first, const char* second) {
    QString value = qEnvironmentVariable(first);
    if (value.isEmpty()) value = qEnvironmentVariable(second);
    return value.trimmed();
}

QString reason_phrase(int status) {
    switch (status) {
        case 400: return QStringLiteral("Bad Request");
        case 401: return QStringLiteral("Unauthorized");
        case 402: return QStringLiteral("Payment Required");
        case 403: return QStringLiteral("Forbidden");
        case 404: return QStringLiteral("Not Found");
        case 405: return QStringLiteral("Method Not Allowed");
        case 408: return QStringLiteral("Request Timeout");
        case 409: return QStringLiteral("Conflict");
        case 413: return QStringLiteral("Payload Too Large");
        case 415: return QStringLiteral("Unsupported Media Type");
        case 422: return QStringLiteral("Unprocessable Entity");
        case 429: return QStringLiteral("Too Many Requests");
        case 500: return QStringLiteral("Internal Server Error");
        case 501: return QStringLiteral("Not Implemented");
        case 502: return QStringLiteral("Bad Gateway");
        case 503: return QStringLiteral("Service Unavailable");
        case 504: return QStringLiteral("Gateway Timeout");
        default: return status >= 500 ? QStringLiteral("Server Error") : QStringLiteral("Unexpected Status");
    }
}

// The key travels in a header, so it may only go to an https address; plain http is
// accepted for this computer's own loopback address (local stand-ins for the service).
bool safe_endpoint(const QString& endpoint) {
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    // The whole host is compared, so a longer name that merely begins with "localhost" is refused.
    // QUrl::host() gives an IPv6 address without brackets, hence "::1".
    const QString host = url.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// The answer inside a Chat Completions reply body, or a failure description in `error`.
QString parse_reply(const QByteArray& body, QString& error) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result is assigned to a QString, so hasError() has
    // nothing to report before this line. The decoded copy serves the check alone; the answer is
    // read from the raw body.
    const QString decoded = decoder(body);
    if (decoder.hasError()) {
        error = QStringLiteral("the reply is not UTF-8 text");
        return {};
    }
    (void)decoded;
    // The parser owns the memory behind the elements and the string_view below, so it must outlive
    // them.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto err = parser.parse(body.constData(), std::size_t(body.size())).get(root)) {
        error = QStringLiteral("the reply is not JSON (%1)").arg(QString::fromUtf8(simdjson::error_message(err)));
        return {};
    }
    simdjson::dom::array choices;
    if (root["choices"].get(choices)) {
        error = QStringLiteral("the reply has no \"choices\" list");
        return {};
    }
    simdjson::dom::element first;
    if (choices.at(0).get(first)) {
        error = QStringLiteral("the reply's \"choices\" list is empty");
        return {};
    }
    simdjson::dom::object message;
    if (first["message"].get(message)) {
        error = QStringLiteral("the first choice has no \"message\" object");
        return {};
    }
    simdjson::dom::element content;
    if (message["content"].get(content)) {
        error = QStringLiteral("the message has no \"content\"");
        return {};
    }
    // Leaves `error` empty, so call_openai_chat returns an empty answer rather than a failure and
    // its callers show their unavailable text.
    if (content.is_null()) return {};  // the model said nothing
    std::string_view text;
    if (content.get(text)) {
        error = QStringLiteral("the message content is not text");
        return {};
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
}

QString on_off(bool flag) { return flag ? QStringLiteral("on") : QStringLiteral("off"); }

}  // namespace

// Compiled on first use and shared by later calls. Ignoring case lets "ab-1234" match, and Unicode
// properties make accented letters count as word characters, so a match cannot begin right after
// one.
const QRegularExpression& BARCODE_RE() {
    static const QRegularExpression re(QString::fromLatin1(BARCODE_PATTERN),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString normalize(const QString& text) { return text.simplified().toLower(); }

// Returns the codes in the order they appear, spelled as typed. Later steps depend on that
// spelling: it is the hash key in the lookup result and the text shown in the answer. For "Is
// ab-1234 the same as AB-1234?" the result is just "ab-1234".
QStringList _extract_identity_keys(const QString& text) {
    QStringList keys;
    auto it = BARCODE_RE().globalMatch(text);
    while (it.hasNext()) {
        const QString match = it.next().captured(0);
        const bool has_digit =
            std::any_of(match.begin(), match.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!has_digit) continue;
        // Case is ignored because the inventory lookup ignores it too; a repeated code would
        // otherwise be answered twice.
        const bool repeated = std::any_of(keys.begin(), keys.end(), [&](const QString& k) {
            return k.compare(match, Qt::CaseInsensitive) == 0;
        });
        if (!repeated) keys.append(match);
    }
    return keys;
}

// Makes one pass over the inventory for all codes together and returns copies of the items, keyed
// by the spelling in `identities`. Codes without an item are absent from the result, and a null
// profile gives an empty one.
QHash<QString, InventoryItem> _find_inventory_by_identity(const AppProfile* profile, const QStringList& identities) {
    QHash<QString, InventoryItem> found;
    if (!profile || identities.isEmpty()) return found;
    std::vector<std::pair<QString, QString>> wanted;  // (normalised key, key as written)
    for (const auto& key : identities) wanted.emplace_back(key.trimmed().toLower(), key);
    // Inventories are large: compare without building lower-cased copies of every key.
    std::vector<const InventoryItem*> last(wanted.size(), nullptr);
    for (const auto& item : profile->inventory) {
        const QStringView identity = QStringView(item.identity_key).trimmed();
        if (identity.isEmpty()) continue;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const QString& norm = wanted[i].first;
            // The length test spares the case-insensitive comparison for codes that cannot match.
            // There is no break: with items 3 and 9 both carrying "AB-1234", last[i] ends up
            // pointing at item 9.
            if (identity.size() == norm.size() && identity.compare(norm, Qt::CaseInsensitive) == 0) last[i] = &item;
        }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (last[i]) found.insert(wanted[i].second, *last[i]);  // the last item carrying the key
    return found;
}

// Looks only for a code in the text, not at whether the item exists, so "Where is AB-1234?" is an
// identity intent even if the profile has no such item. answer_dashboard_user reports this intent
// but chooses its path by the lookup result.
AssistantIntent infer_intent(const QString& text) {
    if (!_extract_identity_keys(text).isEmpty())
        return {QStringLiteral("exact_inventory_identity"), 1.0, {QStringLiteral("identity")}};
    return {QStringLiteral("semantic_conversation"), 1.0, {}};
}

// Builds the facts sent to the model, joined with full stops. Blank names become "not entered" or
// "unnamed", so the model sees a gap stated rather than an empty value. Of each field mapping only
// the platform entry is used.
QString _profile_context(const AppProfile* profile) {
    if (!profile) return QStringLiteral("No profile is loaded yet.");
    const AppProfile& p = *profile;
    auto platform_of = [](const TextMap& details) { return details.value(QStringLiteral("platform"), QStringLiteral("unknown")); };
    QStringList parts;
    parts << QStringLiteral("Business: ") +
                 (p.business.business_name.isEmpty() ? QStringLiteral("not entered") : p.business.business_name)
          << QStringLiteral("Setup mode: ") + p.business.guidance_mode
          << QStringLiteral("Inventory sources: %1").arg(p.sources.size())
          << QStringLiteral("Destinations: %1").arg(p.destinations.size())
          << QStringLiteral("Price Sync: ") + on_off(p.price_profile.enabled)
          << QStringLiteral("Cleanup: ") + on_off(p.cleanup_profile.enabled);
    if (!p.sources.empty()) {
        const auto& s = p.sources.front();
        parts << QStringLiteral("Primary source: %1 through %2 using %3")
                     .arg(s.source_type, s.access_method, platform_of(s.field_mapping));
    }
    for (const auto& d : p.destinations)
        parts << QStringLiteral("%1: %2 through %3 using %4")
                     .arg(d.destination_type, d.name.isEmpty() ? QStringLiteral("unnamed") : d.name,
                          d.connection_type, platform_of(d.field_mapping));
    return parts.join(QStringLiteral(". "));
}

// The step name joins the user's text in the search query, so the step can influence which hits
// come back. A null profile still gives a usable block: the facts say that no profile is loaded
// and the connector line stays empty.
QString _knowledge_context(const QString& step, const QString& user_text, const AppProfile* profile, int limit) {
    const auto hits = retrieve(step + QLatin1Char(' ') + user_text, profile, limit);
    QStringList lines{QStringLiteral("Profile facts:"), _profile_context(profile), QStringLiteral("Connector facts:"),
                      _connector_block(profile), QStringLiteral("Retrieved knowledge:")};
    for (const auto& hit : hits)
        lines << QStringLiteral("- %1 (%2): %3").arg(hit.title, hit.source, hit.text);
    if (hits.empty()) lines << QStringLiteral("- No matching knowledge hit.");
    return lines.join(QLatin1Char('\n'));
}

QString _openai_api_key() { return first_set("KESTROVA_OPENAI_API_KEY", "OPENAI_API_KEY"); }

QString _openai_model() {
    const bool any_set = !qEnvironmentVariable("KESTROVA_OPENAI_MODEL").isEmpty() ||
                         !qEnvironmentVariable("OPENAI_MODEL").isEmpty();
    return any_set ? first_set("KESTROVA_OPENAI_MODEL", "OPENAI_MODEL") : QString::fromLatin1(DEFAULT_OPENAI_MODEL);
}

// Trailing slashes are removed before the path is added, so a base address written with or without
// them leads to the same endpoint.
QString _openai_endpoint() {
    QString base = qEnvironmentVariable("KESTROVA_OPENAI_BASE_URL").trimmed();
    if (base.isEmpty()) base = QString::fromLatin1(DEFAULT_OPENAI_BASE_URL);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QString::fromLatin1(CHAT_COMPLETIONS_PATH);
}

// Only assembles the request; sending is left to call_openai_chat. The message order is fixed:
// system prompt, knowledge block, earlier turns, then the current message. `history` should hold
// earlier turns only, as user_text is added at the end and would otherwise be sent twice.
ChatRequest build_chat_request(const QString& user_text, const AppProfile* profile, const ChatHistory* history,
                               const QString& api_key, const QString& model, const QString& endpoint) {
    JsonWriter w(JsonWriter::compact());
    auto message = [&](const QString& role, const QString& content) {
        w.begin_object();
        w.member("role", role);
        w.member("content", content);
        w.end_object();
    };
    w.begin_object();
    w.member("model", model);
    w.key("messages");
    w.begin_array();
    message(QStringLiteral("system"), QString::fromUtf8(SYSTEM_PROMPT));
    message(QStringLiteral("system"), _knowledge_context(QStringLiteral("dashboard"), user_text, profile, 6));
    if (history) {
        const std::size_t n = history->size();
        // The comparison comes before the subtraction because size_t would wrap below zero. With
        // 20 turns and a limit of 8, for example, `from` is 12 and turns 12 to 19 are considered.
        const std::size_t from = n > std::size_t(HISTORY_TURNS_SENT) ? n - HISTORY_TURNS_SENT : 0;
        for (std::size_t i = from; i < n; ++i) {
            const ChatTurn& turn = (*history)[i];
            // Turns with another role, such as "system", or with no content are left out. They
            // still use up a place in the window, so fewer turns than the limit may go out.
            const bool known_role = turn.role == QLatin1String("user") || turn.role == QLatin1String("assistant");
            if (known_role && !turn.content.isEmpty()) message(turn.role, turn.content);
        }
    }
    message(QStringLiteral("user"), user_text);
    w.end_array();
    w.key("temperature");
    w.raw_value("0.35");
    w.member("max_tokens", 650);
    w.end_object();

    ChatRequest request;
    request.url = endpoint;
    request.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + api_key},
                       {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    const std::string& body = w.str();
    request.body = QByteArray(body.data(), qsizetype(body.size()));
    return request;
}

// Returns one of three things: an empty string when there is no key or the model said nothing, a
// text opening with failure_lead() when the call failed, or the model's answer. An empty key,
// model or endpoint in `options` falls back to the environment, and the last two then to built-in
// defaults.
QString call_openai_chat(const QString& user_text, const AppProfile* profile, const ChatHistory* history,
                         const ChatOptions& options) {
    const QString key = (options.api_key.isEmpty() ? _openai_api_key() : options.api_key).trimmed();
    if (key.isEmpty()) return {};
    const QString model = options.model.isEmpty() ? _openai_model() : options.model;
    const QString endpoint = options.endpoint.isEmpty() ? _openai_endpoint() : options.endpoint;
    if (!safe_endpoint(endpoint))
        return failure_text(QStringLiteral("the API address must be an https:// address"));

    try {
        const ChatRequest prepared = build_chat_request(user_text, profile, history, key, model, endpoint);
        HttpRequest request;
        request.method = QStringLiteral("POST");
        request.url = prepared.url;
        request.headers = prepared.headers;
        request.body = prepared.body;
        request.timeout_ms = options.timeout_ms;
        request.max_body_bytes = MAX_REPLY_BYTES;
        HttpClient& client = options.client ? *options.client : default_http_client();
        const HttpResponse response = client.send(request);
        // The order of checks decides the message. Status comes first, so an error page is
        // reported by its code and not as bad JSON; truncation comes before parsing, as a cut-off
        // body would only look like malformed JSON. Redirect codes that reach this point count as
        // failures.
        if (response.status < 200 || response.status > 299)
            return failure_text(QStringLiteral("HTTP Error %1: %2").arg(response.status).arg(reason_phrase(response.status)));
        if (response.truncated)
            return failure_text(QStringLiteral("the reply is larger than %1 bytes").arg(MAX_REPLY_BYTES));
        QString error;
        const QString answer = parse_reply(response.body, error);
        if (!error.isEmpty()) return failure_text(error);
        return answer;
    } catch (const Error& e) {
        // Division by 1000.0 keeps fractions: 1500 ms reads as 1.5 seconds. The message is filled
        // in last, so percent signs in it are not taken as placeholders.
        if (e.kind() == QLatin1String("TimeoutError"))
            return failure_text(QStringLiteral("the request timed out after %1 seconds (%2)")
                                    .arg(options.timeout_ms / 1000.0)
                                    .arg(e.message()));
        return failure_text(e.message());
    } catch (const std::exception& e) {
        return failure_text(QString::fromUtf8(e.what()));
    } catch (...) {
        // Together with the handlers above, this turns anything thrown while building, sending or
        // reading into text, so callers need no handler for those steps.
        return failure_text(QStringLiteral("unexpected failure"));
    }
}

namespace {

// Builds the whole answer from local data. No codes gives an empty string, and no matches gives
// one message naming all codes; with some matches, each code gets its own entry in the order
// typed.
QString lookup_answer(const QString& user_text, const QStringList& keys, const QHash<QString, InventoryItem>& found) {
    if (keys.isEmpty()) return {};
    if (found.isEmpty())
        return QStringLiteral(
                   "I searched this profile's saved inventory for %1, but I do not have that identity key stored. "
                   "If the item exists only in a supplier, POS, or website connector, run the matching read-only "
                   "connector scan first.")
            .arg(keys.join(QStringLiteral(", ")));

    const QString normalized = normalize(user_text);
    static const char* const action_words[] = {"edit", "change", "remove", "delete", "rename", "quantity", "price"};
    // A plain substring test over the whole message, so "deleted" and "prices" count as well. One
    // action word applies to every code in the message.
    const bool action = std::any_of(std::begin(action_words), std::end(action_words),
                                    [&](const char* w) { return normalized.contains(QLatin1String(w)); });
    auto or_text = [](const QString& v, const char* placeholder) {
        return v.isEmpty() ? QString::fromLatin1(placeholder) : v;
    };
    auto yes_no = [](bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); };

    QStringList lines;
    for (const auto& key : keys) {
        const auto it = found.constFind(key);
        if (it == found.constEnd()) {
            lines << QStringLiteral("I did not find %1 in this profile.").arg(key);
            continue;
        }
        const InventoryItem& item = *it;
        if (action) {
            lines << QStringLiteral(
                         "I found %1: %2. State the exact action next: rename, change price, change quantity, "
                         "remove, or mark sold. Live changes should run through preview and confirmation.")
                         .arg(key, or_text(item.product_name, "[no name]"));
            continue;
        }
        const QString full_title =
            item.original_product_name.isEmpty() ? item.product_name : item.original_product_name;
        lines << QStringLiteral("I found %1.").arg(key)
              << QStringLiteral("  Display name: ") + or_text(item.product_name, "[no name]")
              << QStringLiteral("  Full supplier title: ") + or_text(full_title, "[not saved]")
              << QStringLiteral("  Product Description: ") + or_text(item.product_description, "[not saved]")
              << QStringLiteral("  Price: ") + or_text(item.price, "[unknown]")
              << QStringLiteral("  Quantity: ") + or_text(item.quantity, "[unknown]")
              << QStringLiteral("  POS synced: ") + yes_no(item.pos_synced)
              << QStringLiteral("  Website synced: ") + yes_no(item.website_synced)
              << QStringLiteral("  Sold/removed: ") + yes_no(item.sold_or_removed)
              << QStringLiteral("  Image: ") +
                     (item.image_path.isEmpty() ? QStringLiteral("not saved") : QStringLiteral("saved"));
    }
    if (!action)
        lines << QStringLiteral("What do you want next: title, price, quantity, POS/website status, image, or an action?");
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Unlike the dashboard path, this can also return the not-found message, since it passes an empty
// lookup on to lookup_answer.
QString _answer_inventory_lookup(const QString& user_text, const AppProfile* profile) {
    const QStringList keys = _extract_identity_keys(user_text);
    return lookup_answer(user_text, keys, _find_inventory_by_identity(profile, keys));
}

// The first matching rule wins: a stored code is answered locally without contacting the service,
// even if other codes in the message are unknown. A message whose codes are all unknown goes on to
// the cloud, when allowed, like any conversation.
AssistantReply answer_dashboard_user(const QString& user_text, const AppProfile* profile,
                                     const ChatHistory* history, bool allow_cloud, const ChatOptions& options) {
    const AssistantIntent intent = infer_intent(user_text);
    const QStringList keys = _extract_identity_keys(user_text);
    const auto found = _find_inventory_by_identity(profile, keys);
    if (!found.isEmpty()) return {lookup_answer(user_text, keys, found), QStringLiteral("exact_inventory_lookup"), intent};

    if (allow_cloud) {
        ChatOptions configured = options;
        if (configured.api_key.isEmpty()) configured.api_key = _openai_api_key();
        if (!configured.api_key.isEmpty()) {
            const QString reply = call_openai_chat(user_text, profile, history, configured);
            // Tested before the empty check so that a failure is not labelled "openai";
            // record_assistant_outcome treats that label as success.
            if (reply.startsWith(QLatin1String(CLOUD_FAILURE_PREFIX)))
                return {reply, QStringLiteral("semantic_service_error"), intent};
            if (!reply.isEmpty()) return {reply, QStringLiteral("openai"), intent};
        }
    }
    return {QString::fromUtf8(DASHBOARD_UNAVAILABLE_TEXT), QStringLiteral("semantic_service_unavailable"), intent};
}

// Has no inventory lookup and no history. Failure texts are returned as they are, because this
// function gives no source label to separate them from answers.
QString answer_user(const QString& step, const QString& user_text, const AppProfile* profile,
                    const ChatOptions& options) {
    if (user_text.trimmed().isEmpty())
        return QStringLiteral("Tell me what you are trying to understand on the %1 step.")
            .arg(QString(step).replace(QLatin1Char('_'), QLatin1Char(' ')));
    ChatOptions configured = options;
    if (configured.api_key.isEmpty()) configured.api_key = _openai_api_key();
    if (!configured.api_key.isEmpty()) {
        // Both values go into one arg() call, which fills the placeholders in a single pass, so a
        // "%1" typed by the user stays as typed.
        const QString prompt =
            QStringLiteral("The user is on the Kestrova setup step named '%1'. Answer this naturally and in plain "
                           "language: %2")
                .arg(step, user_text);
        const QString reply = call_openai_chat(prompt, profile, nullptr, configured);
        if (!reply.isEmpty()) return reply;
    }
    return QString::fromUtf8(SETUP_UNAVAILABLE_TEXT);
}

// Derives everything from the source label. "openai" and "exact_inventory_lookup" record success.
// "semantic_service_error" records blocked with the error flag set, and
// "semantic_service_unavailable" records blocked without it, though both carry the same
// semantic_service_unavailable text. A new label counts as blocked until it is added here.
OutcomeRecord record_assistant_outcome(AppProfile& profile, const AssistantReply& reply) {
    const QString& source = reply.source;
    const bool success = source == QLatin1String("openai") || source == QLatin1String("exact_inventory_lookup");
    const bool is_error = source.contains(QLatin1String("error"));
    const bool unavailable = is_error || source.contains(QLatin1String("unavailable"));
    return record_outcome(profile, QStringLiteral("assistant_response"),
                          success ? QStringLiteral("success") : QStringLiteral("blocked"),
                          QStringLiteral("Response source: %1.").arg(source), source,
                          source == QLatin1String("openai") ? QStringLiteral("whole-message semantic response") : source,
                          unavailable ? QStringLiteral("semantic_service_unavailable") : QString(), is_error);
}

// ---- Connector facts ----

QString _connector_block(const AppProfile* profile) {
    // Null gives an empty string, unlike a profile without connectors, which gets a sentence of
    // its own.
    if (!profile) return {};
    const auto results = connector_summary(profile->sources, profile->destinations);
    if (results.empty()) return QStringLiteral("No connectors are configured yet.");
    QStringList parts;
    for (std::size_t i = 0; i < results.size() && i < 5; ++i) {
        const auto& r = results[i];
        parts << QStringLiteral("%1 %2: %3. %4 Next: %5").arg(r.kind, r.name, r.health, r.message, r.next_step);
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace kestrova
