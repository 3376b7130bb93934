/*
 * Runs connector actions against scripted answers and checks the whole result. A profile goes to
 * run_connector_action, which picks an engine by connection type and lets it plan requests; the
 * dry_run and allow_live flags then decide whether these reach the requester. Each answer or
 * exception becomes an item result, and the counts, completion status and verification status
 * follow from those. ScriptedRequester holds both the script and the log of calls, so it must
 * outlive the function it hands out. Further tests cover retry selection, URL and body helpers,
 * and the step from a planned request to an HTTP request.
 */
#include "core/connectors/connector_engines.h"
#include "core/connectors/connector_runtime.h"
#include "core/io/error.h"

#include <gtest/gtest.h>

#include <map>

using namespace kestrova;

namespace {

using A = ConnectorAction;

// A source states its connection in access_method where a destination uses connection_type; the
// dispatch test shows that both lead to the same engines.
SourceProfile source(const QString& name, const QString& access_method, TextMap details = {}) {
    SourceProfile s;
    s.name = name;
    s.access_method = access_method;
    s.field_mapping = std::move(details);
    return s;
}

// The type matters beyond the field itself: a destination with an empty name is shown under its
// type, for example pos.
DestinationProfile destination(const QString& name, const QString& connection_type, TextMap details = {},
                               const QString& type = QStringLiteral("website")) {
    DestinationProfile d;
    d.name = name;
    d.destination_type = type;
    d.connection_type = connection_type;
    d.enabled = true;
    d.field_mapping = std::move(details);
    return d;
}

// The identity key is derived from the id, so item_1 gets item_1-sku and items with different ids
// never share a key.
InventoryItem item(const QString& id, const QString& name = QStringLiteral("Blue mug")) {
    InventoryItem i;
    i.id = id;
    i.product_name = name;
    i.identity_key = id + QStringLiteral("-sku");
    i.price = QStringLiteral("12.50");
    return i;
}

// An API destination whose every action has an endpoint.
DestinationProfile api_destination() {
    return destination("Web shop", "api",
                       {{"api_base_url", "https://api.example.test/v1/"},
                        {"auth_type", "bearer"},
                        {"api_token", "tok-123"},
                        {"inventory_endpoint", "/products"},
                        {"update_endpoint", "/products/update"}});
}

// Answers with the statuses given per URL, in order of calls; "raise" throws.
struct ScriptedRequester {
    // answers[n] and raises[n] both belong to call n. Either list may be too short: a missing
    // answer becomes a default response and a missing raise means no exception.
    std::vector<RequesterResponse> answers;
    std::vector<bool> raises;
    std::vector<RuntimeRequest> seen;
    Requester fn() {
        // The lambda keeps a pointer to this object, so the object has to stay alive and in place
        // while the function is in use.
        return [this](const RuntimeRequest& r) {
            // Taken before the push_back, so the first call reads index 0.
            const std::size_t n = seen.size();
            // Logged before a possible throw, so a call that raises still counts in seen.
            seen.push_back(r);
            // Raising wins over an answer given for the same call.
            if (n < raises.size() && raises[n]) throw Error("NetworkError", "connection refused");
            return n < answers.size() ? answers[n] : RequesterResponse{};
        };
    }
};

RequesterResponse status(qint64 code) { return {code, {}}; }
// A status can be a number or text; this builds the text form, which the runtime has to interpret
// itself.
RequesterResponse status_text(const QString& text) { return {text, {}}; }

}  // namespace

TEST(ConnectorRuntime, ManualSafeTestIsAPlannedStep) {
    // An unnamed source appears as Inventory Source. The test also shows that success and
    // completion are separate: the plan is valid, so success is true, but nothing was carried out,
    // so the completion status is blocked.
    const ConnectorRuntimeResult r = run_safe_connector_test(source("", "manual"));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.action, A::safe_test);
    EXPECT_EQ(r.connector_name, "Inventory Source");
    EXPECT_EQ(r.connection_type, "manual");
    EXPECT_EQ(r.summary, "Inventory Source can attempt safe test.");
    EXPECT_EQ(r.details, QStringList({"Safe test completed without changing an outside system.",
                                      "1 request/step(s) planned."}));
    EXPECT_EQ(r.observations, QStringList({"Connector type 'manual' has a runtime path for safe test."}));
    EXPECT_EQ(r.next_steps, QStringList({"Run the safe test and review the returned sample data."}));
    EXPECT_EQ(r.verification_status, "planned");
    EXPECT_EQ(r.completion_status, "blocked");
    ASSERT_EQ(r.planned_requests.size(), 1u);
    EXPECT_EQ(r.planned_requests[0].method, "MANUAL");
    EXPECT_EQ(r.planned_requests[0].url, "user review");
    EXPECT_EQ(r.planned_requests[0].verify_by, "User confirms the item or action.");
}

TEST(ConnectorRuntime, MissingFactsGiveTheBlockedResult) {
    const ConnectorRuntimeResult r =
        run_connector_action(destination("Till", "api", {{"auth_type", "token"}}, "pos"), A::update_price);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.summary, "Till cannot run update price yet.");
    // auth_type was supplied and is therefore not listed. Just the base URL and the endpoint are
    // reported.
    EXPECT_EQ(r.details, QStringList({"Missing: api_base_url, endpoint for update price."}));
    EXPECT_EQ(r.observations, QStringList({"Kestrova stopped before making assumptions."}));
    // One step per missing fact, in the same order as in the details line.
    EXPECT_EQ(r.recovery_plan,
              QStringList({"Add api_base_url in guided setup.", "Add endpoint for update price in guided setup."}));
    EXPECT_TRUE(r.next_steps.isEmpty());
    EXPECT_TRUE(r.planned_requests.empty());
    EXPECT_EQ(r.verification_status, "blocked");
    EXPECT_EQ(r.blocked_count, 1);
    ASSERT_EQ(r.item_results.size(), 1u);
    // However many facts are missing, the run gives a single item result. Two are missing here and
    // blocked_count is still 1; the item id is empty because the whole run was stopped.
    EXPECT_EQ(r.item_results[0], (ItemActionResult{"", "blocked", "Missing: api_base_url, endpoint for update price.", false}));
    EXPECT_EQ(r.completion_status, "blocked");
}

TEST(ConnectorRuntime, DispatchByConnectionType) {
    // Types without an engine of their own, including the empty string, fall back to the custom
    // engine instead of failing.
    const std::map<QString, QString> expected = {
        {"api", "api"},         {"cms", "cms"},       {"dashboard", "dashboard"}, {"file_import", "file_import"},
        {"direct", "direct"},   {"email", "email"},   {"manual", "manual"},       {"custom", "custom"},
        {"unknown", "custom"},  {"telepathy", "custom"}, {"", "custom"},
    };
    for (const auto& [type, engine_type] : expected) {
        EXPECT_EQ(engine_for_profile(destination("x", type))->connection_type(), engine_type) << type.toStdString();
        EXPECT_EQ(run_safe_connector_test(source("x", type)).connection_type, engine_type);
    }
    // An empty destination name falls back to the destination type, while a source has one fixed
    // fallback.
    EXPECT_EQ(profile_name(destination("", "api", {}, "pos")), "pos");
    EXPECT_EQ(profile_name(destination("", "api", {}, "website")), "website");
    EXPECT_EQ(profile_name(source("", "api")), "Inventory Source");
}

TEST(ConnectorRuntime, LiveGates) {
    struct Case {
        A action;
        bool dry_run;
        bool allow_live;
        bool executes;
        const char* note;  // first detail of a plan
    };
    // A write needs dry_run false and allow_live true; either flag alone keeps it planned. A read
    // needs just dry_run false. A safe test stays planned even with both gates open.
    const Case cases[] = {
        {A::push_inventory, true, true, false, "Live write is blocked until the user runs a confirmed live test."},
        {A::push_inventory, false, false, false, "Live write is blocked until the user runs a confirmed live test."},
        {A::push_inventory, false, true, true, nullptr},
        {A::safe_test, false, true, false, "Safe test completed without changing an outside system."},
        {A::read_inventory, true, false, false, "Safe test completed without changing an outside system."},
        {A::read_inventory, false, false, true, nullptr},
    };
    for (const Case& c : cases) {
        ScriptedRequester requester;
        const ConnectorRuntimeResult r =
            run_connector_action(api_destination(), c.action, {}, c.dry_run, c.allow_live, requester.fn());
        // The item list is empty, yet an allowed run still makes one call, so the expected count
        // is 1 and not 0.
        EXPECT_EQ(requester.seen.size(), c.executes ? 1u : 0u) << action_id(c.action).toStdString();
        if (c.note) {
            // value(0) gives an empty string when the list is empty, so a missing detail shows up
            // as a failed comparison and not as an out-of-range access.
            EXPECT_EQ(r.details.value(0), c.note);
            EXPECT_EQ(r.verification_status, "planned");
            EXPECT_FALSE(r.changed_external_system);
        } else {
            EXPECT_EQ(r.details, QStringList({"1 request(s) executed."}));
        }
    }
}

TEST(ConnectorRuntime, LiveStatusHandling) {
    struct Case {
        const char* label;
        RequesterResponse answer;
        bool raise;
        const char* item_status;
        bool retryable;
        const char* evidence;
    };
    const QString url = "https://api.example.test/v1/products";
    // Any 2xx succeeds; 408, 429 and the 5xx codes fail but may be retried; 199, 302 and 404 are
    // blocked, since repeating them would not help. Text made of digits is treated as that number,
    // so "500" fails like 500. Other text such as "OK!" counts as success and is quoted as it is,
    // and an absent status is reported as 200.
    const Case cases[] = {
        {"text 201", status_text("201"), false, "succeeded", false, "GET %1 returned 201."},
        {"text not digits", status_text("OK!"), false, "succeeded", false, "GET %1 returned OK!."},
        {"no status", RequesterResponse{}, false, "succeeded", false, "GET %1 returned 200."},
        {"404", status(404), false, "blocked", false, "GET %1 returned 404."},
        {"302", status(302), false, "blocked", false, "GET %1 returned 302."},
        {"199", status(199), false, "blocked", false, "GET %1 returned 199."},
        {"408", status(408), false, "failed", true, "GET %1 returned 408."},
        {"429", status(429), false, "failed", true, "GET %1 returned 429."},
        {"503", status(503), false, "failed", true, "GET %1 returned 503."},
        {"text 500", status_text("500"), false, "failed", true, "GET %1 returned 500."},
        {"raises", RequesterResponse{}, true, "failed", true, "GET %1 raised NetworkError: connection refused"},
    };
    for (const Case& c : cases) {
        ScriptedRequester requester;
        requester.answers = {c.answer};
        requester.raises = {c.raise};
        const ConnectorRuntimeResult r = run_connector_action(api_destination(), A::read_inventory, {}, false, false,
                                                              requester.fn());
        ASSERT_EQ(r.item_results.size(), 1u) << c.label;
        EXPECT_EQ(r.item_results[0].status, c.item_status) << c.label;
        EXPECT_EQ(r.item_results[0].retryable, c.retryable) << c.label;
        // %1 stands for the URL, so the table holds just the part that differs between cases.
        EXPECT_EQ(r.item_results[0].evidence, QString(c.evidence).arg(url)) << c.label;
        // A single request gives a single observation with the same wording as the item's
        // evidence.
        EXPECT_EQ(r.observations, QStringList({QString(c.evidence).arg(url)})) << c.label;
        EXPECT_FALSE(r.changed_external_system) << c.label;  // reading changes nothing
    }
}

TEST(ConnectorRuntime, LiveCompletionRules) {
    const std::vector<InventoryItem> two = {item("item_a"), item("item_b")};
    struct Case {
        const char* label;
        std::vector<RequesterResponse> answers;
        bool success;
        const char* completion;
        const char* verification;
        int succeeded, blocked, failed, retryable;
    };
    // One failure makes success false and verification failed, even next to a 200. Completion
    // depends on what else happened: with a success it is partial_success, without one it is
    // failed. Blocked answers are milder: 200 + 404 still counts as success, while 404 + 404 has
    // nothing done and is blocked.
    const Case cases[] = {
        {"200 + 404", {status(200), status(404)}, true, "partial_success", "blocked", 1, 1, 0, 0},
        {"200 + 503", {status(200), status(503)}, false, "partial_success", "failed", 1, 0, 1, 1},
        {"all ok", {status(200), status(204)}, true, "full_success", "verified", 2, 0, 0, 0},
        {"404 + 404", {status(404), status(404)}, false, "blocked", "blocked", 0, 2, 0, 0},
        {"404 + 500", {status(404), status(500)}, false, "failed", "failed", 0, 1, 1, 1},
    };
    // The dashboard engine plans two steps; the scripted requester answers them in turn.
    const DestinationProfile dashboard = destination(
        "Back office", "dashboard",
        {{"login_url", "https://admin.example.test/login"}, {"product_page_hint", "https://admin.example.test/p"},
         {"search_selector", "#q"}, {"price_field_selector", "#price"}, {"save_button_selector", "#save"}});
    for (const Case& c : cases) {
        // A new requester for each case, because the answers are picked by the number of calls
        // already seen.
        ScriptedRequester requester;
        requester.answers = c.answers;
        const ConnectorRuntimeResult r =
            run_connector_action(dashboard, A::update_price, two, false, true, requester.fn());
        EXPECT_EQ(requester.seen.size(), 2u) << c.label;
        EXPECT_EQ(r.success, c.success) << c.label;
        EXPECT_EQ(r.completion_status, c.completion) << c.label;
        EXPECT_EQ(r.verification_status, c.verification) << c.label;
        EXPECT_EQ(r.succeeded_count, c.succeeded) << c.label;
        EXPECT_EQ(r.blocked_count, c.blocked) << c.label;
        EXPECT_EQ(r.failed_count, c.failed) << c.label;
        EXPECT_EQ(r.retryable_count, c.retryable) << c.label;
        // One succeeded step of a write is enough to report a change. The 200 + 503 run is
        // unsuccessful as a whole, yet the outside system was altered.
        EXPECT_EQ(r.changed_external_system, c.succeeded > 0) << c.label;
        EXPECT_EQ(r.summary, QStringLiteral("Back office completed update price: %1 succeeded, %2 blocked, %3 failed, "
                                            "0 image failed.")
                                 .arg(c.succeeded)
                                 .arg(c.blocked)
                                 .arg(c.failed))
            << c.label;
        EXPECT_EQ(r.next_steps,
                  QStringList({"Run read-back verification or confirm the visible test item in the connected system."}));
        // Empty for the failed rows as well: the steps checked in MissingFactsGiveTheBlockedResult
        // deal with absent setup facts, not with answers from a server.
        EXPECT_TRUE(r.recovery_plan.isEmpty());
    }
}

TEST(ConnectorRuntime, SafeRetryReturnsOnlyRetryableRequestsWithAnItemId) {
    ConnectorRuntimeResult r;
    RuntimeRequest a, b, c;
    a.url = "a";
    a.item_id = "item_a";
    b.url = "b";
    b.item_id = "item_b";
    c.url = "c";  // no item id
    r.planned_requests = {a, b, c};
    // Results are tied to requests by item id. item_a succeeded and drops out, item_b is retryable
    // and stays, and the last result has no id, so its request cannot be offered although it is
    // marked retryable.
    r.item_results = {{"item_a", "succeeded", "", false}, {"item_b", "failed", "", true}, {"", "failed", "", true}};
    const auto retry = requests_for_safe_retry(r);
    ASSERT_EQ(retry.size(), 1u);
    EXPECT_EQ(retry[0].url, "b");

    // A live single-item write that hits 503 is offered for retry; the same without an item is not.
    ScriptedRequester requester;
    requester.answers = {status(503)};
    const ConnectorRuntimeResult one =
        run_connector_action(api_destination(), A::push_inventory, {item("item_x")}, false, true, requester.fn());
    ASSERT_EQ(requests_for_safe_retry(one).size(), 1u);
    EXPECT_EQ(requests_for_safe_retry(one)[0].item_id, "item_x");
    ScriptedRequester again;
    again.answers = {status(503)};
    // With no items the request carries no item id. The failure is still counted as retryable, so
    // retryable_count can be larger than the number of requests offered for retry.
    const ConnectorRuntimeResult none = run_connector_action(api_destination(), A::push_inventory, {}, false, true, again.fn());
    EXPECT_EQ(none.retryable_count, 1);
    EXPECT_TRUE(requests_for_safe_retry(none).empty());
}

TEST(ConnectorRuntime, LiveRunWithoutRequestsIsFullSuccess) {
    // A custom requester could be handed an engine that plans nothing; the base engine does.
    BaseConnectorEngine engine(source("Feed", "api"));
    ScriptedRequester requester;
    // Calls the engine directly, since the dispatch by connection type would pick the api engine
    // for this profile.
    const ConnectorRuntimeResult r = engine.run(A::read_inventory, {}, false, false, requester.fn());
    // With no requests there is nothing failed or blocked, so an executed run counts as complete.
    // A dry run that merely plans ends as blocked instead.
    EXPECT_EQ(r.completion_status, "full_success");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.verification_status, "verified");
    EXPECT_EQ(r.details, QStringList({"0 request(s) executed."}));
}

TEST(ConnectorRuntime, Helpers) {
    EXPECT_EQ(join_url("https://x.test/api/", "/items"), "https://x.test/api/items");
    // All slashes at the seam are removed and one is put back; the two after https: are left
    // alone.
    EXPECT_EQ(join_url("https://x.test/api///", "///items"), "https://x.test/api/items");
    EXPECT_EQ(join_url("https://x.test", "items"), "https://x.test/items");
    // The first occurrence decides the position, so the order of the input is kept.
    EXPECT_EQ(unique({"a", "b", "a", "c", "b"}), QStringList({"a", "b", "c"}));

    InventoryItem i = item("item_1");
    i.original_product_name = "BLUE MUG 12OZ";
    i.quantity = "3";
    i.category = "Kitchen";
    // An empty mapping means all the standard fields go out under their own names.
    // product_description and image_path are included although this item leaves them unset.
    const BodyObject plain = map_inventory_item(i, {});
    QStringList names;
    // Compared as a list because the order of members is part of the result; it is also the order
    // in which the JSON is written.
    for (const auto& m : plain.members()) names.append(m.first);
    EXPECT_EQ(names, QStringList({"product_name", "original_product_name", "product_description", "identity_key", "price",
                                  "quantity", "image_path", "category"}));

    // barcode is another way to ask for the identity key, so upc receives item_1-sku. Once a
    // mapping is given, fields it does not name are left out.
    EXPECT_EQ(map_inventory_item(i, {{"barcode", "upc"}}), (BodyObject{{"upc", QString("item_1-sku")}}));
    // identity_key wins over barcode; a later field with the same target overwrites.
    EXPECT_EQ(map_inventory_item(i, {{"identity_key", "sku"}, {"barcode", "upc"}, {"price", "sku"}}),
              (BodyObject{{"sku", QString("12.50")}}));
    // platform is a setting and not an item field, so it adds nothing to the body.
    EXPECT_EQ(map_inventory_item(i, {{"product_name", "title"}, {"platform", "shopify"}}),
              (BodyObject{{"title", QString("Blue mug")}}));
    // Pins the exact text: a space after each colon and comma, non-ASCII letters written as
    // escapes, and a boolean without quotes.
    EXPECT_EQ(body_json(BodyObject{{"title", QString("Caf\u00e9")}, {"sample", true}}),
              "{\"title\": \"Caf\\u00e9\", \"sample\": true}");
    // An absent body gives an empty string, not an empty JSON object, so a request without a body
    // sends no bytes.
    EXPECT_EQ(body_json(RequestBody{}), "");
}

TEST(ConnectorRuntime, DefaultRequesterRefusesEngineSteps) {
    // A live run of a non-API engine never sends its steps anywhere.
    const DestinationProfile direct = destination("Back room PC", "direct", {{"connection_location", "http://127.0.0.1:9/"}});
    // No requester is passed, so the default one is used. It turns down the DIRECT step by its
    // method, and the exception becomes a failed item.
    const ConnectorRuntimeResult r = run_connector_action(direct, A::read_inventory, {}, false, false);
    ASSERT_EQ(r.item_results.size(), 1u);
    EXPECT_EQ(r.item_results[0].status, "failed");
    EXPECT_EQ(r.item_results[0].evidence,
              "DIRECT http://127.0.0.1:9/ raised UnsupportedStep: DIRECT steps are not executed over HTTP.");
    RuntimeRequest bad;
    // The line breaks would end the request line early and add a header of their own, so such a
    // method has to end in an exception.
    bad.method = "GET /x HTTP/1.1\r\nX-Injected: 1\r\n";
    bad.url = "http://127.0.0.1:9/";
    EXPECT_THROW(default_http_requester(bad), Error);
}

TEST(ConnectorRuntime, HttpRequesterSendsThePlannedRequestWithItsLimits) {
    // Stands in for the network: it keeps each request for inspection and answers with a fixed
    // error status.
    struct RecordingClient : HttpClient {
        std::vector<HttpRequest> sent;
        HttpResponse send(const HttpRequest& request) override {
            sent.push_back(request);
            HttpResponse response;
            response.status = 422;
            // The byte ff is never valid in UTF-8. The space after it also ends the hex escape,
            // which would otherwise take in any hex digits that follow.
            response.body = QByteArray("bad \xff input");
            return response;
        }
    } client;
    RuntimeRequest request;
    // Lower case on purpose, as the request that is sent must carry PATCH.
    request.method = "patch";
    request.url = "https://api.example.test/v1/products/update";
    request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer tok-123"}};
    request.body = BodyObject{{"sku", QString("A1")}, {"price", QString("9.00")}};

    const RequesterResponse response = http_requester(client)(request);
    ASSERT_EQ(client.sent.size(), 1u);
    // A reference into the vector, valid only until the next send may reallocate it. That is why
    // the last check goes through client.sent.back().
    const HttpRequest& sent = client.sent[0];
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.url, request.url);
    EXPECT_EQ(sent.headers, (std::vector<std::pair<QString, QString>>{{"Accept", "application/json"},
                                                                      {"Authorization", "Bearer tok-123"}}));
    EXPECT_EQ(sent.body, QByteArray(R"({"sku": "A1", "price": "9.00"})"));
    // In milliseconds, so each planned request gets 20 seconds.
    EXPECT_EQ(sent.timeout_ms, 20000);
    // With this off, a 3xx answer comes back as a status and is judged like any other, and the
    // headers are not sent on to another address.
    EXPECT_FALSE(sent.follow_redirects);
    EXPECT_GT(sent.max_body_bytes, 0);
    // Any status that arrives is returned, with its body decoded (invalid bytes replaced).
    EXPECT_EQ(std::get<qint64>(response.status), 422);
    EXPECT_EQ(response.body, QString("bad \uFFFD input"));

    // No body: nothing is sent.
    request.body = {};
    http_requester(client)(request);
    EXPECT_TRUE(client.sent.back().body.isEmpty());
}
