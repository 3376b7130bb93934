/*
 * Runs a connector action as a gated sequence: missing facts stop it first, then the engine builds
 * its requests, and these are either returned as a plan or sent one after another through a
 * requester. Engines supply facts and requests through virtual methods, while the base class holds
 * the gates, the counting and the shape of the result. Notes an engine makes while preparing
 * images stay in the engine and join both plans and executed results, so each action gets a fresh
 * engine. The status code decides how a request counts; the response body is not read. The
 * remaining helpers map items to outgoing fields, pick requests to retry and write results as
 * JSON.
 */
#include "core/connectors/connector_runtime.h"

#include "core/connectors/connector_engines.h"
#include "core/connectors/connectors.h"
#include "core/io/error.h"

#include <QRegularExpression>

#include <exception>
#include <limits>

namespace kestrova {

namespace {

// Every plan of a write action carries this line, whether the dry run or the missing permission
// held it back.
const QString NOTE_LIVE_WRITE_BLOCKED = QStringLiteral("Live write is blocked until the user runs a confirmed live test.");
const QString NOTE_SAFE_TEST = QStringLiteral("Safe test completed without changing an outside system.");

// The comparison is limited to ASCII because QChar::isDigit would also accept digits of other
// scripts. Empty text is no number, so read_status treats it like other non-numeric text.
bool all_ascii_digits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Status code of a response, and its raw form for the evidence line.
std::pair<qint64, QString> read_status(const RequesterResponse& response) {
    // A requester that reports no status has returned without throwing, which counts as 200.
    if (std::holds_alternative<std::monostate>(response.status)) return {200, QStringLiteral("200")};
    if (const qint64* number = std::get_if<qint64>(&response.status)) {
        const QString raw = QString::number(*number);
        // A negative number counts as 200, just as the text "-1" does below, but the evidence
        // still shows the raw value. Zero is kept as 0, which execute() counts as blocked.
        return {*number < 0 ? 200 : *number, raw};
    }
    const QString& raw = std::get<QString>(response.status);
    // Text such as "OK" counts as 200 and is quoted unchanged in the evidence, while "404" goes on
    // to be converted.
    if (!all_ascii_digits(raw)) return {200, raw};
    bool ok = false;
    const qint64 code = raw.toLongLong(&ok);
    // Digits beyond the integer range are still a (server-error-sized) status.
    return {ok ? code : std::numeric_limits<qint64>::max(), raw};
}

// Step words of the non-API engines: describe work, never sent over HTTP.
bool is_step_word(const QString& method) {
    // The match is exact, so the method must already be trimmed and in upper case, as
    // http_requester makes it.
    static const QStringList words = {"PLAN", "BROWSER", "FILE", "DIRECT", "EMAIL", "MANUAL", "CUSTOM"};
    return words.contains(method);
}

// At least one character is required and an inner space fails, so a method cannot bring a second
// word into the request line.
bool is_http_token(const QString& method) {
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9!#$%&'*+.^_`|~-]+$"));
    return token.match(method).hasMatch();
}

void write_string_list(JsonWriter& w, std::string_view name, const QStringList& values) {
    w.key(name);
    w.begin_array();
    for (const QString& v : values) w.value(v);
    w.end_array();
}

void write_object(JsonWriter& w, const BodyObject& object) {
    w.begin_object();
    for (const auto& [name, value] : object.members()) {
        w.key(QStringView(name));
        // A value is either text or a boolean, so once text is ruled out std::get<bool> cannot
        // throw.
        if (const QString* text = std::get_if<QString>(&value)) w.value(*text);
        else w.value(std::get<bool>(value));
    }
    w.end_object();
}

}  // namespace

// The match is case-sensitive and wants the underscore form: "update_price" is found, while
// "Update_Price" and "update price" give nullopt.
std::optional<ConnectorAction> action_from_id(const QString& id) {
    for (ConnectorAction action : CONNECTOR_ACTIONS)
        if (action_id(action) == id) return action;
    return std::nullopt;
}

void write_body_json(JsonWriter& writer, const RequestBody& body) {
    if (const BodyObject* object = std::get_if<BodyObject>(&body)) {
        write_object(writer, *object);
    } else if (const auto* list = std::get_if<std::vector<BodyObject>>(&body)) {
        // A list stays an array whatever its length: one object is written inside brackets and an
        // empty list as [].
        writer.begin_array();
        for (const BodyObject& object : *list) write_object(writer, object);
        writer.end_array();
    } else {
        writer.null();
    }
}

std::string body_json(const RequestBody& body) {
    // Without this check an absent body would become the text "null", since that is what
    // write_body_json writes for it.
    if (std::holds_alternative<std::monostate>(body)) return {};
    JsonWriter writer(JsonWriter::compact());
    write_body_json(writer, body);
    return writer.take();
}

// ---------------------------------------------------------------------------------------
// Helpers

QString profile_connection_type(ConnectorRef profile) { return profile.connection_type(); }

// The fallback applies to an empty name; a name made of spaces is kept as it is.
QString profile_name(ConnectorRef profile) {
    if (!profile.name().isEmpty()) return profile.name();
    return profile.is_source() ? QStringLiteral("Inventory Source") : profile.destination()->destination_type;
}

TextMap profile_details(ConnectorRef profile) { return profile.details(); }

QString join_url(const QString& base, const QString& endpoint) {
    // Slashes are stripped where the two parts meet and nowhere else: "api//" and "/v1/items/"
    // give "api/v1/items/". An empty endpoint leaves "api/", and an empty base gives a path that
    // starts with a slash.
    qsizetype end = base.size();
    while (end > 0 && base.at(end - 1) == QLatin1Char('/')) --end;
    qsizetype start = 0;
    while (start < endpoint.size() && endpoint.at(start) == QLatin1Char('/')) ++start;
    return base.left(end) + QLatin1Char('/') + endpoint.mid(start);
}

// The details map is keyed by the field names listed here and holds the outgoing name as its
// value. With price mapped to "Amount" and nothing else, the object has the single member "Amount"
// and the other fields are left out.
BodyObject map_inventory_item(const InventoryItem& item, const TextMap& details) {
    const std::pair<QString, const QString*> fields[] = {
        {QStringLiteral("product_name"), &item.product_name},
        {QStringLiteral("original_product_name"), &item.original_product_name},
        {QStringLiteral("product_description"), &item.product_description},
        {QStringLiteral("identity_key"), &item.identity_key},
        {QStringLiteral("price"), &item.price},
        {QStringLiteral("quantity"), &item.quantity},
        {QStringLiteral("image_path"), &item.image_path},
        {QStringLiteral("category"), &item.category},
    };
    BodyObject mapped;
    for (const auto& [field, value] : fields) {
        QString target = details.value(field);
        // A connector may name its identity column under "barcode" instead; that entry is used
        // when identity_key has no mapping of its own.
        if (target.isEmpty() && field == QLatin1String("identity_key")) target = details.value(QStringLiteral("barcode"));
        // When two fields share a target, the later one in the list replaces the value but keeps
        // the earlier position, because set() does not add a name twice.
        if (!target.isEmpty()) mapped.set(target, *value);
    }
    // One mapped field is enough to switch to the mapped form. With none, the item goes out whole
    // under the built-in field names, empty values included.
    if (mapped.size() > 0) return mapped;
    BodyObject plain;
    for (const auto& [field, value] : fields) plain.set(field, *value);
    return plain;
}

QStringList unique(const QStringList& values) {
    QStringList out;
    for (const QString& v : values)
        if (!out.contains(v)) out.append(v);
    return out;
}

std::vector<RuntimeRequest> requests_for_safe_retry(const ConnectorRuntimeResult& result) {
    QStringList retryable_ids;
    // Results without an item id are passed over, so a request that covers several items is not
    // offered for retry here even if it failed with 503.
    for (const ItemActionResult& item : result.item_results)
        if (item.retryable && !item.item_id.isEmpty()) retryable_ids.append(item.item_id);
    std::vector<RuntimeRequest> out;
    for (const RuntimeRequest& request : result.planned_requests)
        if (!request.item_id.isEmpty() && retryable_ids.contains(request.item_id)) out.push_back(request);
    return out;
}

// ---------------------------------------------------------------------------------------
// HTTP requester

Requester http_requester(HttpClient& client) {
    return [&client](const RuntimeRequest& request) {
        const QString method = request.method.trimmed().toUpper();
        // This has to come before the token test: a word such as PLAN is a well-formed token and
        // would otherwise be sent as an HTTP method.
        if (is_step_word(method))
            throw Error(QStringLiteral("UnsupportedStep"),
                        QStringLiteral("%1 steps are not executed over HTTP.").arg(method));
        if (!is_http_token(method))
            throw Error(QStringLiteral("InvalidRequest"), QStringLiteral("The request method is not a valid HTTP method."));
        HttpRequest http;
        http.method = method;
        http.url = request.url;
        for (const auto& [name, value] : request.headers) http.headers.emplace_back(name, value);
        // An absent body leaves the field at its default instead of assigning empty bytes.
        if (!std::holds_alternative<std::monostate>(request.body)) http.body = QByteArray::fromStdString(body_json(request.body));
        http.timeout_ms = CONNECTOR_REQUEST_TIMEOUT_MS;
        http.max_body_bytes = CONNECTOR_MAX_RESPONSE_BYTES;
        // Not following redirects keeps credentials and write bodies on the address the
        // owner named; a redirect comes back as its own status.
        http.follow_redirects = false;
        const HttpResponse response = client.send(http);
        RequesterResponse out;
        out.status = qint64(response.status);
        out.body = QString::fromUtf8(response.body);  // invalid sequences replaced
        return out;
    };
}

RequesterResponse default_http_requester(const RuntimeRequest& request) {
    return http_requester(default_http_client())(request);
}

// ---------------------------------------------------------------------------------------
// Base engine

BaseConnectorEngine::BaseConnectorEngine(ConnectorRef profile)
    : name_(profile_name(profile)), details_(profile_details(profile)) {
    // The record is copied, as are the name and details above, so the engine does not depend on
    // how long the caller's profile lives or on later edits to it.
    if (profile.is_source()) profile_ = *profile.source();
    else profile_ = *profile.destination();
}

// The reference points into the engine's own copy and must not be used after the engine is gone.
ConnectorRef BaseConnectorEngine::profile() const {
    if (const auto* source = std::get_if<SourceProfile>(&profile_)) return ConnectorRef(*source);
    return ConnectorRef(std::get<DestinationProfile>(profile_));
}

bool BaseConnectorEngine::filled(const QString& key) const {
    const QString* value = details_.find_value(key);
    // An absent key gives a null pointer, so that test must come first. A value of spaces counts
    // as not filled.
    return value != nullptr && !value->trimmed().isEmpty();
}

QString BaseConnectorEngine::scrub_credentials(QString text) const {
    for (const QString& key : CREDENTIAL_KEYS) {
        const QString value = details_.value(key).trimmed();
        // An empty search text matches at every position, so replace() would scatter the marker
        // through the whole message; empty credentials must be skipped. With the value "abc", "bad
        // key abc" becomes "bad key [REDACTED]".
        if (!value.isEmpty()) text.replace(value, QStringLiteral("[REDACTED]"));
    }
    return text;
}

// An engine that does not override this is not stopped for missing facts and goes straight on to
// building requests.
QStringList BaseConnectorEngine::missing_for_action(ConnectorAction) { return {}; }

std::vector<RuntimeRequest> BaseConnectorEngine::build_requests(ConnectorAction, const std::vector<InventoryItem>&) {
    return {};
}

QStringList BaseConnectorEngine::observations_for_plan(ConnectorAction action) const {
    return {QStringLiteral("Connector type '%1' has a runtime path for %2.").arg(connection_type(), action_words(action))};
}

QStringList BaseConnectorEngine::next_steps_for_action(ConnectorAction action) const {
    if (is_write_action(action))
        return {QStringLiteral("Run a safe test first."),
                QStringLiteral("Use a test item, then confirm the item changed in the outside system.")};
    return {QStringLiteral("Run the safe test and review the returned sample data.")};
}

// Meant to be called once per engine: nothing here clears the preparation results that
// build_requests() may add, so a second run would also report the image failures of the first.
ConnectorRuntimeResult BaseConnectorEngine::run(ConnectorAction action, const std::vector<InventoryItem>& items,
                                                 bool dry_run, bool allow_live, const Requester& requester) {
    // Facts are checked before requests are built, so build_requests() can count on those its
    // engine reports as required.
    const QStringList missing = missing_for_action(action);
    if (!missing.isEmpty()) return blocked(action, missing);
    // Built before the live gates: an image upload prepares its images even in a dry run.
    const std::vector<RuntimeRequest> requests = build_requests(action, items);
    // A write action that gets past this line has dry_run false and allow_live true; the code
    // below relies on that.
    if (is_write_action(action) && (dry_run || !allow_live)) return planned(action, requests, NOTE_LIVE_WRITE_BLOCKED);
    // allow_live is not consulted for reading: read_inventory with dry_run false and allow_live
    // false goes on to execute(), while a safe test ends here whatever the flags.
    if (dry_run || action == ConnectorAction::safe_test) return planned(action, requests, NOTE_SAFE_TEST);
    // Calling an empty std::function throws, and execute() would count that as status 599 for each
    // request, so the default sender takes its place.
    return execute(action, requests, requester ? requester : Requester(default_http_requester));
}

ConnectorRuntimeResult BaseConnectorEngine::blocked(ConnectorAction action, const QStringList& missing) const {
    // Readiness reads the missing facts back out of this line and the "Add ... in guided setup."
    // lines below, so their wording must change together with missing_facts_of(). Two missing
    // facts give one line here, joined by a comma, and two recovery lines.
    const QString missing_line = QStringLiteral("Missing: ") + missing.join(QStringLiteral(", ")) + QLatin1Char('.');
    ConnectorRuntimeResult r;
    r.success = false;
    r.action = action;
    r.connector_name = name_;
    r.connection_type = connection_type();
    r.summary = name_ + QStringLiteral(" cannot run ") + action_words(action) + QStringLiteral(" yet.");
    r.details = {missing_line};
    r.observations = {QStringLiteral("Kestrova stopped before making assumptions.")};
    for (const QString& fact : missing) r.recovery_plan.append(QStringLiteral("Add ") + fact + QStringLiteral(" in guided setup."));
    r.verification_status = QStringLiteral("blocked");
    // The count stands for the action as a whole, not for the number of missing facts, and matches
    // the single item result without an id.
    r.blocked_count = 1;
    r.item_results = {ItemActionResult{QString(), item_status::blocked, missing_line, false}};
    r.completion_status = QStringLiteral("blocked");
    return r;
}

ConnectorRuntimeResult BaseConnectorEngine::planned(ConnectorAction action, const std::vector<RuntimeRequest>& requests,
                                                    const QString& note) const {
    int image_failures = 0;
    for (const ItemActionResult& item : preparation_results_)
        if (item.status == item_status::image_failed) ++image_failures;
    // With three images of which one failed, two requests remain and the plan is still a success.
    // If all three failed and no request is left, the plan is marked failed. An empty plan without
    // image failures stays a success.
    const bool nothing_to_upload = image_failures > 0 && requests.empty();
    ConnectorRuntimeResult r;
    r.success = !nothing_to_upload;
    r.action = action;
    r.connector_name = name_;
    r.connection_type = connection_type();
    r.summary = name_ + QStringLiteral(" can attempt ") + action_words(action) + QLatin1Char('.');
    r.details = {note, QStringLiteral("%1 request/step(s) planned.").arg(requests.size())};
    if (image_failures > 0)
        r.details.append(QStringLiteral("%1 image(s) could not be normalized and will not be uploaded.").arg(image_failures));
    r.observations = observations_for_plan(action);
    r.next_steps = next_steps_for_action(action);
    r.planned_requests = requests;
    r.verification_status = nothing_to_upload ? QStringLiteral("failed") : QStringLiteral("planned");
    r.changed_external_system = false;
    r.image_failed_count = image_failures;
    r.item_results = preparation_results_;
    // Nothing has run, so even a good plan keeps this value; success and verification_status tell
    // a usable plan from a failed one.
    r.completion_status = QStringLiteral("blocked");
    return r;
}

ConnectorRuntimeResult BaseConnectorEngine::execute(ConnectorAction action, const std::vector<RuntimeRequest>& requests,
                                                    const Requester& requester) const {
    QStringList observations;
    // Starting from the preparation results puts images that failed before sending ahead of the
    // request results and lets them count towards the outcome below.
    std::vector<ItemActionResult> item_results = preparation_results_;
    int succeeded = 0, blocked_n = 0, failed = 0, retryable = 0;

    for (const RuntimeRequest& request : requests) {
        const QString target = request.method + QLatin1Char(' ') + request.url;
        qint64 code = 200;
        QString evidence;
        // Failures are caught per request so that one throw does not stop the remaining requests
        // or lose the results gathered so far.
        try {
            const RequesterResponse response = requester(request);
            const auto [status, raw] = read_status(response);
            code = status;
            evidence = target + QStringLiteral(" returned ") + raw + QLatin1Char('.');
        } catch (const Error& e) {
            // 599 falls into the 500-and-up branch below, so a request whose requester throws
            // counts as failed and retryable, like a server error.
            code = 599;
            evidence = target + QStringLiteral(" raised ") + e.kind() + QStringLiteral(": ") + e.message();
        } catch (const std::exception& e) {
            code = 599;
            evidence = target + QStringLiteral(" raised Error: ") + QString::fromLocal8Bit(e.what());
        } catch (...) {
            code = 599;
            evidence = target + QStringLiteral(" raised Error: unknown failure");
        }
        // Scrubbing must happen before the evidence is used, because the same text goes to the
        // observations, the item result and the image registry. The URL or an error message may
        // contain a credential.
        evidence = scrub_credentials(evidence);
        observations.append(evidence);

        bool accepted = false;
        if (code >= 200 && code <= 299) {
            ++succeeded;
            accepted = true;
            item_results.push_back({request.item_id, item_status::succeeded, evidence, false});
        } else if (code == 408 || code == 429 || code >= 500) {
            // 408 (time-out), 429 (too many requests) and server errors may pass with time, so the
            // item is marked for requests_for_safe_retry().
            ++failed;
            ++retryable;
            item_results.push_back({request.item_id, item_status::failed, evidence, true});
        } else {
            // Remaining codes such as 302, 401 or 404 would get the same answer again, so they are
            // not retryable. A redirect lands here because the HTTP requester does not follow it.
            ++blocked_n;
            item_results.push_back({request.item_id, item_status::blocked, evidence, false});
        }
        if (request.prepared_image) {
            // The upload already happened: a registry that cannot be written must not
            // lose the result of the run.
            try {
                // Refused and failed uploads are recorded too, with accepted false; a 2xx status
                // alone makes it true.
                record_image_result(*request.prepared_image, accepted, name_, evidence);
            } catch (const Error& e) {
                observations.append(QStringLiteral("Image registry could not be updated: ") + e.message());
            }
        }
    }

    int image_failures = 0;
    // The loop above adds no image_failed entries, so this counts images lost during preparation.
    for (const ItemActionResult& item : item_results)
        if (item.status == item_status::image_failed) ++image_failures;

    // Two successes and one 404 give partial_success; one 503 and one 404 give failed; 404s alone
    // give blocked. A run with no requests and no image failures counts as full_success.
    QString completion;
    if (succeeded > 0 && (blocked_n > 0 || failed > 0 || image_failures > 0)) completion = QStringLiteral("partial_success");
    else if (succeeded > 0 || (requests.empty() && image_failures == 0)) completion = QStringLiteral("full_success");
    else if (failed > 0 || image_failures > 0) completion = QStringLiteral("failed");
    else completion = QStringLiteral("blocked");

    ConnectorRuntimeResult r;
    // Stricter than the completion status: two successes and one blocked request still count as
    // success, but two successes and one 503 do not, although both are partial_success.
    r.success = (completion == QLatin1String("full_success") || completion == QLatin1String("partial_success")) &&
                failed == 0 && image_failures == 0;
    r.action = action;
    r.connector_name = name_;
    r.connection_type = connection_type();
    // All values go in through one arg() call, so a connector name that contains "%2" is not
    // filled in itself, as it would be with chained calls.
    r.summary = QStringLiteral("%1 completed %2: %3 succeeded, %4 blocked, %5 failed, %6 image failed.")
                    .arg(name_, action_words(action), QString::number(succeeded), QString::number(blocked_n),
                         QString::number(failed), QString::number(image_failures));
    r.details = {QStringLiteral("%1 request(s) executed.").arg(requests.size())};
    r.observations = observations;
    r.next_steps = {QStringLiteral("Run read-back verification or confirm the visible test item in the connected system.")};
    // The requests stay in the result because requests_for_safe_retry() picks from them by item
    // id.
    r.planned_requests = requests;
    // A failure outranks a block: one 503 and one 404 give failed. The value rests on status
    // codes, which is why the next step asks for a read-back.
    if (failed > 0 || image_failures > 0) r.verification_status = QStringLiteral("failed");
    else if (blocked_n > 0) r.verification_status = QStringLiteral("blocked");
    else r.verification_status = QStringLiteral("verified");
    // One accepted write is enough, even if the rest of the run failed.
    r.changed_external_system = is_write_action(action) && succeeded > 0;
    r.succeeded_count = succeeded;
    r.blocked_count = blocked_n;
    r.failed_count = failed;
    r.image_failed_count = image_failures;
    r.retryable_count = retryable;
    r.item_results = std::move(item_results);
    r.completion_status = completion;
    return r;
}

// ---------------------------------------------------------------------------------------
// Entry points

ConnectorRuntimeResult run_connector_action(ConnectorRef profile, ConnectorAction action,
                                            const std::vector<InventoryItem>& items, bool dry_run, bool allow_live,
                                            const Requester& requester) {
    // The engine is destroyed at the end of this statement; the result is returned by value and
    // holds its own copies of names, requests and item results.
    return engine_for_profile(profile)->run(action, items, dry_run, allow_live, requester);
}

ConnectorRuntimeResult run_safe_connector_test(ConnectorRef profile) {
    return run_connector_action(profile, ConnectorAction::safe_test);
}

// ---------------------------------------------------------------------------------------
// JSON

void write_runtime_result_json(JsonWriter& w, const ConnectorRuntimeResult& r) {
    w.begin_object();
    w.member("success", r.success);
    w.member("action", action_id(r.action));
    w.member("connector_name", r.connector_name);
    w.member("connection_type", r.connection_type);
    w.member("summary", r.summary);
    write_string_list(w, "details", r.details);
    write_string_list(w, "observations", r.observations);
    write_string_list(w, "next_steps", r.next_steps);
    write_string_list(w, "recovery_plan", r.recovery_plan);
    w.key("planned_requests");
    w.begin_array();
    for (const RuntimeRequest& request : r.planned_requests) {
        w.begin_object();
        // Headers are left out because they can hold the credential, and the prepared image is
        // left out as well. A field added to RuntimeRequest stays out of the JSON until it is
        // written here.
        w.member("method", request.method);
        w.member("url", request.url);
        w.member("purpose", request.purpose);
        w.member("verify_by", request.verify_by);
        w.member("item_id", request.item_id);
        // write_body_json writes a value without a name, so the key must come first; an absent
        // body then appears as null.
        w.key("body");
        write_body_json(w, request.body);
        w.end_object();
    }
    w.end_array();
    w.member("verification_status", r.verification_status);
    w.member("changed_external_system", r.changed_external_system);
    w.member("succeeded_count", r.succeeded_count);
    w.member("blocked_count", r.blocked_count);
    w.member("skipped_count", r.skipped_count);
    w.member("failed_count", r.failed_count);
    w.member("image_failed_count", r.image_failed_count);
    w.member("retryable_count", r.retryable_count);
    w.key("item_results");
    w.begin_array();
    for (const ItemActionResult& item : r.item_results) {
        w.begin_object();
        w.member("item_id", item.item_id);
        w.member("status", item.status);
        w.member("evidence", item.evidence);
        w.member("retryable", item.retryable);
        w.end_object();
    }
    w.end_array();
    w.member("completion_status", r.completion_status);
    w.end_object();
}

}  // namespace kestrova
