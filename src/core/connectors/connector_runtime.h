#pragma once

// The connector runtime turns a connector's connection facts into inspectable actions: it
// names the facts still missing, or plans the requests/steps an action would take, and
// executes them over HTTP only when the caller explicitly allows it.
//
// Policy: dry run is the default. A write action runs live only with dry_run == false and
// allow_live == true; a safe test is never executed; read_inventory runs live as soon as
// dry_run is false.
//
// Planned API requests carry the connector's credential in their headers. Nothing else in
// a result (purposes, verify_by, evidence, observations, messages) ever holds a credential,
// and consumers must never show or store `headers`.

#include "core/connectors/connector_ref.h"
#include "core/images/image_pipeline.h"
#include "core/io/json_writer.h"
#include "core/profile/models.h"
#include "core/profile/text_map.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrova {

enum class ConnectorAction {
    safe_test,
    read_inventory,
    push_inventory,
    update_price,
    remove_sold,
    update_quantity_status,
    upload_image,
};

// Every action, in declaration order.
inline constexpr ConnectorAction CONNECTOR_ACTIONS[] = {
    ConnectorAction::safe_test,    ConnectorAction::read_inventory,         ConnectorAction::push_inventory,
    ConnectorAction::update_price, ConnectorAction::remove_sold,            ConnectorAction::update_quantity_status,
    ConnectorAction::upload_image,
};

// The action id, e.g. "update_price". Inline so that recorders need no link dependency.
inline QString action_id(ConnectorAction action) {
    static const char* const ids[] = {"safe_test",   "read_inventory", "push_inventory",         "update_price",
                                      "remove_sold", "update_quantity_status", "upload_image"};
    return QString::fromLatin1(ids[static_cast<int>(action)]);
}
// "update price" for update_price.
inline QString action_words(ConnectorAction action) {
    return action_id(action).replace(QLatin1Char('_'), QLatin1Char(' '));
}
std::optional<ConnectorAction> action_from_id(const QString& id);

// Every action but safe_test and read_inventory changes an outside system.
inline constexpr ConnectorAction WRITE_ACTIONS[] = {
    ConnectorAction::push_inventory, ConnectorAction::update_price, ConnectorAction::remove_sold,
    ConnectorAction::update_quantity_status, ConnectorAction::upload_image,
};
inline bool is_write_action(ConnectorAction action) {
    return action != ConnectorAction::safe_test && action != ConnectorAction::read_inventory;
}

// Item result status values.
namespace item_status {
inline const QString succeeded = QStringLiteral("succeeded");
inline const QString blocked = QStringLiteral("blocked");
inline const QString skipped = QStringLiteral("skipped");
inline const QString failed = QStringLiteral("failed");
inline const QString image_failed = QStringLiteral("image_failed");
}  // namespace item_status

// A JSON object of text and boolean members, in insertion order: the shape of every
// request body the engines build.
class BodyObject {
public:
    using Value = std::variant<QString, bool>;
    using Member = std::pair<QString, Value>;

    BodyObject() = default;
    BodyObject(std::initializer_list<Member> members) {
        for (const auto& m : members) set(m.first, m.second);
    }
    // Sets a member; an existing member keeps its position.
    void set(const QString& name, const Value& value) {
        for (auto& m : members_) {
            if (m.first == name) {
                m.second = value;
                return;
            }
        }
        members_.emplace_back(name, value);
    }
    const Value* find(const QString& name) const {
        for (const auto& m : members_)
            if (m.first == name) return &m.second;
        return nullptr;
    }
    const std::vector<Member>& members() const { return members_; }
    std::size_t size() const { return members_.size(); }
    bool operator==(const BodyObject&) const = default;

private:
    std::vector<Member> members_;
};

// Absent, one object, or a list of objects.
using RequestBody = std::variant<std::monostate, BodyObject, std::vector<BodyObject>>;

void write_body_json(JsonWriter& writer, const RequestBody& body);  // writes null when absent
// Compact JSON ({"a": "b", "c": true}), non-ASCII as \u escapes; empty when absent.
std::string body_json(const RequestBody& body);

struct RuntimeRequest {
    QString method;  // HTTP method, or a step word: PLAN, BROWSER, FILE, DIRECT, EMAIL, MANUAL, CUSTOM
    QString url;     // request URL, or the target of a step
    TextMap headers;  // may hold the credential; never shown or stored
    RequestBody body;
    QString purpose;
    QString verify_by;
    QString item_id;  // empty: no item, or several items
    std::optional<PreparedImage> prepared_image;
};

struct ItemActionResult {
    QString item_id;
    QString status;  // item_status
    QString evidence;
    bool retryable = false;
    bool operator==(const ItemActionResult&) const = default;
};

struct ConnectorRuntimeResult {
    bool success = false;
    ConnectorAction action = ConnectorAction::safe_test;
    QString connector_name;
    QString connection_type;  // the engine's type: custom for every type without an engine of its own
    QString summary;
    QStringList details;
    QStringList observations;
    QStringList next_steps;
    QStringList recovery_plan;
    std::vector<RuntimeRequest> planned_requests;
    QString verification_status = QStringLiteral("planned");  // not_needed, planned, verified, failed, blocked
    bool changed_external_system = false;
    int succeeded_count = 0;
    int blocked_count = 0;
    int skipped_count = 0;
    int failed_count = 0;
    int image_failed_count = 0;
    int retryable_count = 0;
    std::vector<ItemActionResult> item_results;
    QString completion_status = QStringLiteral("blocked");  // full_success, partial_success, blocked, failed
};

// What a requester returns for one request. The runtime reads only `status`: an integer,
// text (counted as a status code only when it is all decimal digits), or absent (200).
struct RequesterResponse {
    std::variant<std::monostate, qint64, QString> status;
    QString body;
};
// Executes one request; may throw anything (the run turns a throw into status 599).
using Requester = std::function<RequesterResponse(const RuntimeRequest&)>;

class BaseConnectorEngine;

// Runs `action` on a fresh engine for the connector (see engine_for_profile).
ConnectorRuntimeResult run_connector_action(ConnectorRef profile, ConnectorAction action,
                                            const std::vector<InventoryItem>& items = {}, bool dry_run = true,
                                            bool allow_live = false, const Requester& requester = {});
// safe_test, no items, dry run.
ConnectorRuntimeResult run_safe_connector_test(ConnectorRef profile);
// Planned requests with an item id that matches a retryable item result, in plan order.
std::vector<RuntimeRequest> requests_for_safe_retry(const ConnectorRuntimeResult& result);

std::unique_ptr<BaseConnectorEngine> engine_for_profile(ConnectorRef profile);
QString profile_connection_type(ConnectorRef profile);
// The name; "Inventory Source" for an unnamed source, the destination type for an unnamed destination.
QString profile_name(ConnectorRef profile);
TextMap profile_details(ConnectorRef profile);

// Sends the request through the process-wide HTTP client (20-second time-out, redirects
// not followed) and returns the status and body of any answer that arrives. Throws
// kestrova::Error when no answer arrives, and for requests that are not HTTP at all
// (engine step words, malformed methods).
RequesterResponse default_http_requester(const RuntimeRequest& request);
// The same over a given client (tests, a client with an extra CA bundle); the client
// must outlive the requester.
Requester http_requester(HttpClient& client);
inline constexpr int CONNECTOR_REQUEST_TIMEOUT_MS = 20000;
inline constexpr qint64 CONNECTOR_MAX_RESPONSE_BYTES = 16 * 1024 * 1024;

// Base without trailing slashes, one slash, endpoint without leading slashes.
QString join_url(const QString& base, const QString& endpoint);
// The JSON object sent for an item, with outgoing field names from the details map.
BodyObject map_inventory_item(const InventoryItem& item, const TextMap& details);
// Without repeats, first occurrences kept.
QStringList unique(const QStringList& values);

// Writes the result's members in field order. Planned requests carry method, url,
// purpose, verify_by, item_id and body only, never headers.
void write_runtime_result_json(JsonWriter& writer, const ConnectorRuntimeResult& result);

// The base of all engines: holds one connector and runs one action (see run()).
class BaseConnectorEngine {
public:
    explicit BaseConnectorEngine(ConnectorRef profile);
    virtual ~BaseConnectorEngine() = default;
    BaseConnectorEngine(const BaseConnectorEngine&) = delete;
    BaseConnectorEngine& operator=(const BaseConnectorEngine&) = delete;

    virtual QString connection_type() const { return QStringLiteral("custom"); }

    // The whole run: missing facts, plan, live gates, execution and counting.
    ConnectorRuntimeResult run(ConnectorAction action, const std::vector<InventoryItem>& items, bool dry_run,
                               bool allow_live, const Requester& requester);

    virtual QStringList missing_for_action(ConnectorAction action);
    virtual std::vector<RuntimeRequest> build_requests(ConnectorAction action, const std::vector<InventoryItem>& items);
    ConnectorRuntimeResult blocked(ConnectorAction action, const QStringList& missing) const;
    ConnectorRuntimeResult planned(ConnectorAction action, const std::vector<RuntimeRequest>& requests,
                                   const QString& note) const;
    virtual QStringList observations_for_plan(ConnectorAction action) const;
    QStringList next_steps_for_action(ConnectorAction action) const;

    ConnectorRef profile() const;
    const QString& name() const { return name_; }
    const TextMap& details() const { return details_; }
    const std::vector<ItemActionResult>& preparation_results() const { return preparation_results_; }

protected:
    // The trimmed value is not empty.
    bool filled(const QString& key) const;
    // The value, or `fallback` when the key is absent.
    QString detail(const QString& key, const QString& fallback = {}) const { return details_.value(key, fallback); }
    void add_preparation_result(ItemActionResult result) { preparation_results_.push_back(std::move(result)); }
    // Removes every credential value of this connector from a text (error messages).
    QString scrub_credentials(QString text) const;

private:
    ConnectorRuntimeResult execute(ConnectorAction action, const std::vector<RuntimeRequest>& requests,
                                   const Requester& requester) const;

    std::variant<SourceProfile, DestinationProfile> profile_;
    QString name_;
    TextMap details_;
    std::vector<ItemActionResult> preparation_results_;
};

}  // namespace kestrova
