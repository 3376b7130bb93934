// Live connector runs against real local servers on 127.0.0.1.
#include "core/connectors/connector_engines.h"
#include "core/connectors/connector_runtime.h"
#include "core/io/error.h"
#include "core/io/http_client.h"
#include "core/outcomes/connector_results.h"

#include "support/temp_dir.h"
#include "support/test_server.h"

#include <simdjson.h>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::ScopedEnv;
using kestrova::test::TempDir;
using kestrova::test::TestServer;

namespace {

using A = ConnectorAction;

// One value stands behind every credential field in these tests, so a single search for this
// string covers each auth type at once.
const char* const SECRET = "sk-live-7f3a9c1e5b";

// Builds an enabled API website profile whose endpoints match the routes in serve_shop. The last
// three entries map item fields to remote names: product_name goes out as title, identity_key as
// sku and price as price. The push test counts on exactly these three keys in the body.
DestinationProfile api_destination(const QString& base_url, TextMap extra = {}) {
    DestinationProfile d;
    d.name = QStringLiteral("Main website");
    d.destination_type = QStringLiteral("website");
    d.connection_type = QStringLiteral("api");
    d.enabled = true;
    d.field_mapping = {{"api_base_url", base_url},
                       {"auth_type", "bearer"},
                       {"api_token", SECRET},
                       {"read_endpoint", "/products"},
                       {"create_endpoint", "/products/new"},
                       {"product_name", "title"},
                       {"identity_key", "sku"},
                       {"price", "price"}};
    // The extras go in after the defaults, which lets a caller pass its own auth_type in place of
    // bearer.
    for (const auto& [k, v] : extra) d.field_mapping.set(k, v);
    return d;
}

// Fills just the id and the three fields that api_destination maps; the other fields keep their
// defaults and should not turn up in a posted body.
InventoryItem item(const QString& id, const QString& name, const QString& sku, const QString& price) {
    InventoryItem i;
    i.id = id;
    i.product_name = name;
    i.identity_key = sku;
    i.price = price;
    return i;
}

// The server's request log is written before bodies are read, so POST bodies are kept here.
void serve_shop(TestServer& server, std::string* posted_body = nullptr) {
    // The path is the /api part of the base URL joined with read_endpoint, so a change to either
    // has to be made here too.
    server->Get("/api/products", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"([{"sku": "A1"}])", "application/json");
    });
    // The lambda copies the pointer, not the string, so the caller's string must still exist
    // whenever a POST arrives. With the default null pointer the body is simply dropped.
    server->Post("/api/products/new", [posted_body](const httplib::Request& req, httplib::Response& res) {
        if (posted_body) *posted_body = req.body;
        // Using 201 rather than 200 lets the push test show that the evidence carries the status
        // the server really sent.
        res.status = 201;
        res.set_content(R"({"id": 7})", "application/json");
    });
}

std::string text(const QString& s) { return s.toStdString(); }

}  // namespace

TEST(ConnectorLive, ReadInventoryReachesTheServerWithThePlannedRequest) {
    TestServer server;
    serve_shop(server);
    server.start();
    // The base URL ends in a slash and read_endpoint starts with one. The request must still
    // arrive at /api/products, with a single slash between them.
    const DestinationProfile d = api_destination(server.url("/api/"));

    // The two flags are dry_run and allow_live. A read goes out with dry_run false alone;
    // allow_live is needed just for writes.
    const ConnectorRuntimeResult r = run_connector_action(d, A::read_inventory, {}, false, false);
    // This has to be an ASSERT, because calling front() on an empty request list would be
    // undefined.
    ASSERT_EQ(server.request_count(), 1u);
    const auto got = server.requests().front();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.path, "/api/products");
    EXPECT_EQ(got.header("Authorization"), std::string("Bearer ") + SECRET);
    EXPECT_EQ(got.header("Accept"), "application/json");
    EXPECT_EQ(got.header("Content-Type"), "application/json");
    EXPECT_TRUE(got.body.empty());

    EXPECT_EQ(r.completion_status, "full_success");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.verification_status, "verified");
    EXPECT_FALSE(r.changed_external_system);
    // The observation is put together from the method, the joined URL and the status, and the same
    // sentence form serves as evidence for items.
    EXPECT_EQ(r.observations, QStringList({"GET " + server.url("/api/products") + " returned 200."}));
}

TEST(ConnectorLive, AllowedWriteSendsMethodHeadersAndJsonBody) {
    TestServer server;
    std::string posted;
    serve_shop(server, &posted);
    server.start();
    const DestinationProfile d = api_destination(server.url("/api"));

    // Without allow_live nothing is sent.
    run_connector_action(d, A::push_inventory, {item("item_1", "Blue mug", "A1", "12.50")}, false, false);
    // Zero here is also the baseline for the next step: the count of 1 after the second run can
    // then come only from the allowed write.
    EXPECT_EQ(server.request_count(), 0u);

    // The accented letter takes a full round trip: it is written into the JSON body, sent, and
    // must come back from the parser as the same UTF-8 bytes.
    const ConnectorRuntimeResult r =
        run_connector_action(d, A::push_inventory, {item("item_1", "Blue mug \u00e9", "A1", "12.50")}, false, true);
    ASSERT_EQ(server.request_count(), 1u);
    const auto got = server.requests().front();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, "/api/products/new");
    EXPECT_EQ(got.header("Authorization"), std::string("Bearer ") + SECRET);
    EXPECT_EQ(got.header("Content-Type"), "application/json");

    // The parser owns the memory behind the parsed document, so it must outlive body and must not
    // parse anything else while body is in use.
    simdjson::dom::parser parser;
    const simdjson::dom::element body = parser.parse(posted);
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(std::string_view(body["title"]), "Blue mug \u00e9");
    EXPECT_EQ(std::string_view(body["sku"]), "A1");
    // The price travels as a JSON string, which keeps the text 12.50 as entered; a number could
    // lose the trailing zero.
    EXPECT_EQ(std::string_view(body["price"]), "12.50");
    // Exactly the three mapped fields are sent. The item's id stays out of the body and is used
    // only to label the item result.
    EXPECT_EQ(body.get_object().size(), 3u);

    EXPECT_EQ(r.completion_status, "full_success");
    EXPECT_TRUE(r.changed_external_system);
    EXPECT_EQ(r.summary, "Main website completed push inventory: 1 succeeded, 0 blocked, 0 failed, 0 image failed.");
    ASSERT_EQ(r.item_results.size(), 1u);
    EXPECT_EQ(r.item_results[0].item_id, "item_1");
    EXPECT_EQ(r.item_results[0].evidence, "POST " + server.url("/api/products/new") + " returned 201.");
}

TEST(ConnectorLive, HttpsWithATrustedTestCertificate) {
    TestServer server(TestServer::Https);
    serve_shop(server);
    server.start();
    // This client accepts the server's certificate because it is given the test CA. It is passed
    // in through http_requester, while the second run below leaves the requester out and gets the
    // default one.
    CurlHttpClient client(server.ca_path());
    const ConnectorRuntimeResult r =
        run_connector_action(api_destination(server.url("/api")), A::read_inventory, {}, false, false,
                             http_requester(client));
    EXPECT_EQ(r.completion_status, "full_success");
    EXPECT_EQ(server.request_count(), 1u);

    // Without the test CA the certificate is refused: a retryable failure, never a success.
    const ConnectorRuntimeResult refused =
        run_connector_action(api_destination(server.url("/api")), A::read_inventory, {}, false, false);
    EXPECT_EQ(refused.completion_status, "failed");
    EXPECT_EQ(refused.retryable_count, 1);
}

TEST(ConnectorLive, ErrorStatusesRedirectsAndUnreachableServers) {
    TestServer server;
    server->Get("/api/products", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("busy", "text/plain");
    });
    server->Post("/api/products/new", [](const httplib::Request&, httplib::Response& res) {
        // Status 307 tells a client to repeat the same method and body at the new address. Had the
        // redirect been followed, the evidence would no longer report 307 from the first URL.
        res.set_redirect("http://127.0.0.1:9/elsewhere", 307);
    });
    server.start();
    const DestinationProfile d = api_destination(server.url("/api"));

    const ConnectorRuntimeResult busy = run_connector_action(d, A::read_inventory, {}, false, false);
    EXPECT_EQ(busy.completion_status, "failed");
    // at() throws on an empty list, so a run without item results fails the test instead of
    // reading past the end.
    EXPECT_EQ(busy.item_results.at(0).status, "failed");
    EXPECT_TRUE(busy.item_results.at(0).retryable);

    // A redirect is not followed (the credential and body stay with the owner's address).
    const ConnectorRuntimeResult moved =
        run_connector_action(d, A::push_inventory, {item("item_1", "Mug", "A1", "1")}, false, true);
    // A 307 is neither a success nor a retryable failure, so the item ends as blocked and the
    // write is not counted as a change.
    EXPECT_EQ(moved.item_results.at(0).status, "blocked");
    EXPECT_EQ(moved.item_results.at(0).evidence, "POST " + server.url("/api/products/new") + " returned 307.");
    EXPECT_FALSE(moved.changed_external_system);

    // Nothing listens on the port of a stopped server.
    const QString dead_url = server.url("/api");
    server.stop();
    const ConnectorRuntimeResult down = run_connector_action(api_destination(dead_url), A::read_inventory, {}, false, false);
    ASSERT_EQ(down.item_results.size(), 1u);
    EXPECT_EQ(down.item_results[0].status, "failed");
    EXPECT_TRUE(down.item_results[0].retryable);
    // Just the start of the evidence is compared, since the text after the error class comes from
    // the network layer and may differ between systems.
    EXPECT_TRUE(down.item_results[0].evidence.startsWith("GET " + dead_url + "/products raised NetworkError: "))
        << text(down.item_results[0].evidence);
}

// No credential value appears anywhere in a result except the planned headers, nor in any
// recorded outcome: dry runs, blocked runs, live runs, and failures whose messages echo it.
TEST(ConnectorLive, CredentialsStayInPlannedHeaders) {
    TestServer server;
    serve_shop(server);
    // Gives PATCH updates a 500, so the sweep also covers results built from a server failure.
    server->Patch("/api/products/update", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    server.start();
    TempDir dir;
    // Declared after dir, so it is destroyed before the directory object it points into.
    ScopedEnv cache("KESTROVA_PUBLIC_IMAGE_CACHE", dir.file("cache").toUtf8());

    std::vector<DestinationProfile> connectors;
    // Each auth type gets all the credential fields filled, so whichever field it reads holds the
    // same searchable value.
    for (const char* auth : {"bearer", "api-key", "header", "basic"}) {
        DestinationProfile d = api_destination(server.url("/api"),
                                               {{"auth_type", auth}, {"update_endpoint", "products/update"},
                                                {"api_key", SECRET}, {"consumer_secret", SECRET},
                                                {"admin_token", SECRET}, {"api_key_header", "X-Key"}});
        connectors.push_back(d);
    }
    DestinationProfile cms = connectors.front();
    cms.connection_type = QStringLiteral("cms");
    cms.field_mapping.set("collection_or_table", "Products");
    cms.field_mapping.set("identity_field", "sku");
    connectors.push_back(cms);
    // Without api_base_url the runs stop on missing facts, which adds results whose text is built
    // from the profile alone.
    DestinationProfile blocked = connectors.front();
    blocked.field_mapping.remove("api_base_url");
    connectors.push_back(blocked);

    // Puts both credential headers into the error message. Evidence normally repeats that message,
    // so this is the case where the value would leak unless the runtime removes it.
    const Requester echoing = [](const RuntimeRequest& r) -> RequesterResponse {
        throw Error("NetworkError", "refused for " + r.headers.value("Authorization") + " " + r.headers.value("X-Key"));
    };

    AppProfile profile;
    const std::vector<InventoryItem> items = {item("item_1", "Mug", "A1", "1"), item("item_2", "Cup", "B2", "2")};
    std::vector<ConnectorRuntimeResult> results;
    // Four auth types, one cms profile and one blocked profile make 6 connectors. With three runs
    // each, every action yields 18 results.
    for (const DestinationProfile& d : connectors) {
        for (A action : CONNECTOR_ACTIONS) {
            results.push_back(run_connector_action(d, action, items));
            results.push_back(run_connector_action(d, action, {items[0]}, false, true));
            results.push_back(run_connector_action(d, action, items, false, true, echoing));
        }
    }

    bool saw_header = false;
    for (const ConnectorRuntimeResult& r : results) {
        JsonWriter w(JsonWriter::compact());
        write_runtime_result_json(w, r);  // every field but the headers
        EXPECT_EQ(w.str().find(SECRET), std::string::npos) << w.str();
        for (const RuntimeRequest& q : r.planned_requests) {
            for (const auto& [name, value] : q.headers) saw_header = saw_header || value.contains(SECRET);
            if (q.prepared_image) {
                EXPECT_FALSE(q.prepared_image->source_reference.contains(SECRET));
            }
        }
        record_connector_result(profile, r);
    }
    // Guards against an empty pass: if no planned header ever held the credential, the searches
    // above would succeed without proving anything.
    EXPECT_TRUE(saw_header);
    for (const OutcomeRecord& o : profile.outcomes) {
        // The list is written out by hand, so a text field added to OutcomeRecord is searched only
        // once it is named here.
        for (const QString* field : {&o.operation, &o.context_key, &o.evidence, &o.procedure, &o.error_class,
                                     &o.user_correction})
            EXPECT_FALSE(field->contains(SECRET)) << text(*field);
    }
    // Shows that some runs really reached the server and the sweep did not consist of planned or
    // blocked runs alone.
    EXPECT_GT(server.request_count(), 0u);
}
