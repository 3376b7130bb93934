/*
 * Checks what each kind of connector plans for an action, mostly through run_connector_action,
 * which takes a destination profile, an action and optional items. A result carries either planned
 * requests or a line naming the missing settings, and the tests compare that wording exactly. Most
 * calls are dry runs; the live ones pass two extra flags and a callback that stands in for the
 * network. Image tests point the image cache at a temporary folder before they run anything, so
 * prepared files land there.
 */
#include "core/connectors/connector_engines.h"
#include "core/connectors/connector_runtime.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::ScopedEnv;
using kestrova::test::TempDir;

namespace {

using A = ConnectorAction;

// Builds an enabled destination. The details become its field_mapping, which carries connection
// settings and item field names side by side, so each test can describe a connector with one map.
DestinationProfile connector(const QString& connection_type, TextMap details, const QString& name = "Web shop") {
    DestinationProfile d;
    d.name = name;
    d.destination_type = QStringLiteral("website");
    d.connection_type = connection_type;
    d.enabled = true;
    d.field_mapping = std::move(details);
    return d;
}

// Derives the texts from the id, so "item_1" gets the name "Mug item_1" and the identity key
// "item_1-sku". Expected bodies below rely on that name.
InventoryItem item(const QString& id, const QString& image_path = {}) {
    InventoryItem i;
    i.id = id;
    i.product_name = QStringLiteral("Mug ") + id;
    i.identity_key = id + QStringLiteral("-sku");
    i.image_path = image_path;
    return i;
}

// Supplies the base address and auth type that API requests need, then applies the extra entries
// on top. The base address ends in a slash on purpose, so that joining it with an endpoint is
// tested too.
TextMap api_details(TextMap extra = {}) {
    TextMap d = {{"api_base_url", "https://api.example.test/"}, {"auth_type", "token"}};
    for (const auto& [k, v] : extra) d.set(k, v);
    return d;
}

// A valid 1x1 PNG.
QByteArray tiny_png() {
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

}  // namespace

TEST(ApiConnectorEngine, EndpointsMethodsAndMissingFacts) {
    const DestinationProfile d = connector("api", api_details({{"inventory_endpoint", " /products "}}));
    struct Case {
        A action;
        const char* method;  // nullptr: blocked
        const char* missing;
    };
    // The single inventory_endpoint serves the safe test, the read and the push. The other four
    // actions do not fall back to it and stay blocked until they have an endpoint of their own.
    const Case cases[] = {
        {A::safe_test, "GET", nullptr},
        {A::read_inventory, "GET", nullptr},
        {A::push_inventory, "POST", nullptr},
        {A::update_price, nullptr, "Missing: endpoint for update price."},
        {A::remove_sold, nullptr, "Missing: endpoint for remove sold."},
        {A::update_quantity_status, nullptr, "Missing: endpoint for update quantity status."},
        {A::upload_image, nullptr, "Missing: endpoint for upload image."},
    };
    for (const Case& c : cases) {
        const ConnectorRuntimeResult r = run_connector_action(d, c.action);
        if (c.method) {
            // This must be an assertion that stops the test, since the lines below index the first
            // request.
            ASSERT_EQ(r.planned_requests.size(), 1u) << action_id(c.action).toStdString();
            EXPECT_EQ(r.planned_requests[0].method, c.method);
            EXPECT_EQ(r.planned_requests[0].url, "https://api.example.test/products");
            EXPECT_EQ(r.planned_requests[0].purpose, action_words(c.action));
        } else {
            EXPECT_EQ(r.details, QStringList({c.missing})) << action_id(c.action).toStdString();
        }
    }
    // With an empty map, the missing facts share one line: connection settings first, then the
    // endpoint of the requested action.
    EXPECT_EQ(run_connector_action(connector("api", {}), A::safe_test).details,
              QStringList({"Missing: api_base_url, auth_type, endpoint for safe test."}));

    // Endpoint keys are tried in order; the action's own method key wins, upper-cased.
    const DestinationProfile full = connector(
        "api", api_details({{"update_endpoint", "u"}, {"price_endpoint", "   "}, {"delete_endpoint", "d"},
                            {"image_endpoint", "i"}, {"upload_endpoint", "up"}, {"update_price_method", "put"}}));
    // Asking the engine directly shows the chosen endpoint and method apart from the finished
    // request.
    ApiConnectorEngine engine(full);
    // The price_endpoint holds only blanks and counts as unset, so the price update resolves to
    // "u" from update_endpoint.
    EXPECT_EQ(engine.endpoint_for(A::update_price), "u");
    EXPECT_EQ(engine.endpoint_for(A::remove_sold), "d");
    // Both image_endpoint and upload_endpoint are set, and the first one wins: "i", not "up".
    EXPECT_EQ(engine.endpoint_for(A::upload_image), "i");
    // "put" from update_price_method comes out as "PUT". The three checks after it have no method
    // key and show the defaults.
    EXPECT_EQ(engine.method_for(A::update_price), "PUT");
    EXPECT_EQ(engine.method_for(A::remove_sold), "DELETE");
    EXPECT_EQ(engine.method_for(A::update_quantity_status), "PATCH");
    EXPECT_EQ(engine.method_for(A::upload_image), "PATCH");
}

TEST(ApiConnectorEngine, AuthenticationHeaders) {
    struct Case {
        const char* label;
        TextMap details;
        const char* header;  // nullptr: no authentication header
        const char* value;
    };
    // The auth type is matched without regard to case or trailing blanks, as "Bearer " and "TOKEN"
    // show. For the bearer kinds api_token goes before api_key, while the api-key kinds send the
    // key bare under a header whose name can be configured.
    const Case cases[] = {
        {"bearer with trailing blank uses api_key", {{"auth_type", "Bearer "}, {"api_key", "k1"}, {"api_token", ""}},
         "Authorization", "Bearer k1"},
        {"oauth prefers api_token", {{"auth_type", "oauth"}, {"api_token", "t1"}, {"api_key", "k1"}}, "Authorization",
         "Bearer t1"},
        {"token falls back to bearer_token", {{"auth_type", "TOKEN"}, {"bearer_token", "b1"}}, "Authorization",
         "Bearer b1"},
        {"api-key without header name", {{"auth_type", "api-key"}, {"api_key", "k1"}}, "X-API-Key", "k1"},
        {"header with its own name", {{"auth_type", "header"}, {"api_key", "k1"}, {"api_key_header", "X-Shop-Key"}},
         "X-Shop-Key", "k1"},
        {"api_key with a blank header name", {{"auth_type", "api_key"}, {"api_key", "k1"}, {"api_key_header", " "}},
         "X-API-Key", "k1"},
        {"basic sends nothing", {{"auth_type", "basic"}, {"api_key", "k1"}}, nullptr, nullptr},
        {"no credential sends nothing", {{"auth_type", "bearer"}}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The table is const, so each case gets its own copy before the base address is added.
        TextMap details = c.details;
        details.set("api_base_url", "https://x.test");
        ApiConnectorEngine engine(connector("api", details));
        const TextMap headers = engine.request_headers();
        EXPECT_EQ(headers.value("Accept"), "application/json") << c.label;
        EXPECT_EQ(headers.value("Content-Type"), "application/json") << c.label;
        if (c.header) {
            // Two fixed headers plus one for authentication. Checking the count as well as the
            // value catches a credential that is also sent under a second header.
            EXPECT_EQ(headers.size(), 3u) << c.label;
            EXPECT_EQ(headers.value(c.header), c.value) << c.label;
        } else {
            // Without a usable credential, or with basic, only the two fixed headers remain; no
            // empty authentication header is added.
            EXPECT_EQ(headers.size(), 2u) << c.label;
        }
    }
}

// The body's shape follows the number of items: none gives a sample object, one gives a single
// object, and two give a list inside one request. The item id is filled in only for exactly one
// item, because a batch has no single id to report.
TEST(ApiConnectorEngine, BodiesItemIdsAndVerification) {
    const DestinationProfile d = connector("api", api_details({{"inventory_endpoint", "items"}, {"product_name", "title"}}));
    const ConnectorRuntimeResult none = run_connector_action(d, A::push_inventory);
    EXPECT_EQ(std::get<BodyObject>(none.planned_requests[0].body), (BodyObject{{"sample", true}}));
    EXPECT_EQ(none.planned_requests[0].item_id, "");
    EXPECT_EQ(none.planned_requests[0].verify_by, "Read the item back by identity key after the action.");

    const ConnectorRuntimeResult one = run_connector_action(d, A::push_inventory, {item("item_1")});
    // Comparing the whole object shows that only mapped item fields are sent. Settings such as
    // api_base_url live in the same map and must not end up in the body, and the identity key is
    // left out because nothing maps it.
    EXPECT_EQ(std::get<BodyObject>(one.planned_requests[0].body), (BodyObject{{"title", QString("Mug item_1")}}));
    EXPECT_EQ(one.planned_requests[0].item_id, "item_1");

    const ConnectorRuntimeResult two = run_connector_action(d, A::push_inventory, {item("item_1"), item("item_2")});
    ASSERT_EQ(two.planned_requests.size(), 1u);
    // std::get throws if the variant holds another type, so this line checks that the body is a
    // list as well as its length.
    EXPECT_EQ(std::get<std::vector<BodyObject>>(two.planned_requests[0].body).size(), 2u);
    EXPECT_EQ(two.planned_requests[0].item_id, "");

    // Reads carry no body even with items.
    const ConnectorRuntimeResult read = run_connector_action(d, A::read_inventory, {item("item_1")});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(read.planned_requests[0].body));

    // A configured verify_endpoint replaces the standard read-back sentence and is copied as
    // written: the {sku} part is not filled in.
    TextMap with_verify = api_details({{"inventory_endpoint", "items"}, {"verify_endpoint", "GET /items/{sku}"}});
    EXPECT_EQ(run_connector_action(connector("api", with_verify), A::safe_test).planned_requests[0].verify_by,
              "GET /items/{sku}");
}

TEST(CmsConnectorEngine, PlanStepWithoutApiBaseAndApiRequestsWithIt) {
    const TextMap cms = {{"collection_or_table", "Products"}, {"identity_field", "sku"}};
    // Without an API base address the two reading actions become a single step with the method
    // "PLAN", which carries the collection name where a web address would otherwise stand.
    for (A action : {A::safe_test, A::read_inventory}) {
        const ConnectorRuntimeResult r = run_connector_action(connector("cms", cms), action);
        ASSERT_EQ(r.planned_requests.size(), 1u);
        EXPECT_EQ(r.planned_requests[0].method, "PLAN");
        EXPECT_EQ(r.planned_requests[0].url, "Products");
        EXPECT_EQ(r.planned_requests[0].verify_by, "Query the collection by identity field and compare saved values.");
        EXPECT_EQ(r.connection_type, "cms");
    }
    // Each write action is refused in this mode, even though the collection and identity field are
    // known.
    for (A action : WRITE_ACTIONS)
        EXPECT_EQ(run_connector_action(connector("cms", cms), action).details,
                  QStringList({"Missing: cms write endpoint or platform adapter."}));
    EXPECT_EQ(run_connector_action(connector("cms", {}), A::safe_test).details,
              QStringList({"Missing: collection_or_table, identity_field."}));

    TextMap api_mode = cms;
    api_mode.set("api_base_url", "https://cms.test/api");
    api_mode.set("auth_type", "bearer");
    api_mode.set("bearer_token", "cms-secret");
    api_mode.set("update_endpoint", "items/update");
    const ConnectorRuntimeResult r = run_connector_action(connector("cms", api_mode), A::update_price);
    ASSERT_EQ(r.planned_requests.size(), 1u);
    EXPECT_EQ(r.planned_requests[0].method, "PATCH");
    EXPECT_EQ(r.planned_requests[0].url, "https://cms.test/api/items/update");
    EXPECT_EQ(r.planned_requests[0].headers.value("Authorization"), "Bearer cms-secret");
    EXPECT_EQ(r.observations, QStringList({"CMS connector has collection/table identity information.",
                                           "If this CMS needs publishing, Kestrova must run the publish/read-back step "
                                           "after writing."}));
    // In API mode the API's facts are added once.
    api_mode.remove("auth_type");
    // Only update_endpoint is set, so the safe test lacks an endpoint as well as the auth type.
    // The exact match would fail if either fact were listed twice.
    EXPECT_EQ(run_connector_action(connector("cms", api_mode), A::safe_test).details,
              QStringList({"Missing: auth_type, endpoint for safe test."}));
}

TEST(DashboardConnectorEngine, SelectorsPerAction) {
    const TextMap base = {{"login_url", "https://admin.test/login"}, {"product_page_hint", "Products page"}};
    for (A action : {A::safe_test, A::read_inventory}) {
        const ConnectorRuntimeResult r = run_connector_action(connector("dashboard", base), action);
        // Each action takes two browser steps, and their order matters: log in first, then act on
        // the product page.
        ASSERT_EQ(r.planned_requests.size(), 2u);
        EXPECT_EQ(r.planned_requests[0].method, "BROWSER");
        EXPECT_EQ(r.planned_requests[0].url, "https://admin.test/login");
        EXPECT_EQ(r.planned_requests[0].purpose, "Open login page");
        EXPECT_EQ(r.planned_requests[0].verify_by, "Confirm login succeeds.");
        EXPECT_EQ(r.planned_requests[1].url, "Products page");
        EXPECT_EQ(r.planned_requests[1].purpose, action_words(action));
        EXPECT_EQ(r.planned_requests[1].verify_by, "Read visible page state after action.");
    }
    // A selector made of blanks counts as missing. The recovery plan gives each missing setting
    // its own line, unlike the details, which join them into one.
    TextMap blank = base;
    blank.set("search_selector", "  ");
    EXPECT_EQ(run_connector_action(connector("dashboard", blank), A::remove_sold).recovery_plan,
              QStringList({"Add search_selector in guided setup.", "Add delete_button_selector in guided setup.",
                           "Add confirm_button_selector in guided setup."}));
    EXPECT_EQ(run_connector_action(connector("dashboard", {}), A::safe_test).details,
              QStringList({"Missing: login_url, product_page_hint."}));
    // The login facts come first, then the selectors this action needs. Uploading an image asks
    // for the image field and the save button but not for the search selector that removing a sold
    // item requires.
    EXPECT_EQ(run_connector_action(connector("dashboard", {}), A::upload_image).details,
              QStringList({"Missing: login_url, product_page_hint, image_field_selector, save_button_selector."}));
}

TEST(OtherConnectorEngines, PlansAndMissingFacts) {
    // When missing is set, the four fields after it are null and are not compared.
    struct Case {
        const char* type;
        TextMap details;
        A action;
        const char* missing;  // nullptr: planned
        const char* method;
        const char* url;
        const char* purpose;
        const char* verify_by;
    };
    // What is required can depend on the action: file_import needs a sample file for a safe test
    // or a push but plans a price update without one. Email plans the same receipt reading even
    // for a push, and a connection type of "unknown" is planned as a custom connector.
    const Case cases[] = {
        {"file_import", {}, A::safe_test, "Missing: template_or_sample_file.", nullptr, nullptr, nullptr, nullptr},
        {"file_import", {{"template_or_sample_file", " "}}, A::push_inventory, "Missing: template_or_sample_file.",
         nullptr, nullptr, nullptr, nullptr},
        {"file_import", {}, A::update_price, nullptr, "FILE", "local file", "update price",
         "Open the generated or imported file and validate required columns."},
        {"file_import", {{"template_or_sample_file", ""}}, A::remove_sold, nullptr, "FILE", "", "remove sold",
         "Open the generated or imported file and validate required columns."},
        {"file_import", {{"template_or_sample_file", "export.csv"}}, A::read_inventory, nullptr, "FILE", "export.csv",
         "read inventory", "Open the generated or imported file and validate required columns."},
        {"direct", {}, A::safe_test, "Missing: connection_location.", nullptr, nullptr, nullptr, nullptr},
        {"direct", {{"connection_location", "C:/POS/db"}}, A::update_price, nullptr, "DIRECT", "C:/POS/db",
         "update price", "Read back connection result."},
        {"email", {{"receipt_pattern", "Invoice"}}, A::read_inventory, "Missing: sender_or_mailbox.", nullptr, nullptr,
         nullptr, nullptr},
        {"email", {{"sender_or_mailbox", "orders@supplier.test"}, {"receipt_pattern", "Invoice #"}}, A::push_inventory,
         nullptr, "EMAIL", "orders@supplier.test", "Read inventory receipts from email",
         "Match messages using pattern Invoice #."},
        {"manual", {}, A::remove_sold, nullptr, "MANUAL", "user review", "remove sold",
         "User confirms the item or action."},
        {"custom", {}, A::safe_test, "Missing: sample_or_notes.", nullptr, nullptr, nullptr, nullptr},
        {"unknown", {{"sample_or_notes", "they use a tablet app"}}, A::upload_image, nullptr, "CUSTOM",
         "guided custom connector", "upload image",
         "Turn the user's sample payload, screenshot, or notes into API fields or dashboard selectors."},
    };
    for (const Case& c : cases) {
        // All cases share the same checks, so the label, for example "direct safe_test", is what
        // tells a failing row apart.
        const std::string label = std::string(c.type) + " " + action_id(c.action).toStdString();
        // Items never change the plan of these engines.
        const ConnectorRuntimeResult r = run_connector_action(connector(c.type, c.details), c.action, {item("item_1")});
        if (c.missing) {
            EXPECT_EQ(r.details, QStringList({c.missing})) << label;
            // Skips the checks below, which would otherwise build strings from null pointers.
            continue;
        }
        ASSERT_EQ(r.planned_requests.size(), 1u) << label;
        const RuntimeRequest& q = r.planned_requests[0];
        EXPECT_EQ(q.method, c.method) << label;
        EXPECT_EQ(q.url, c.url) << label;
        EXPECT_EQ(q.purpose, c.purpose) << label;
        EXPECT_EQ(q.verify_by, c.verify_by) << label;
        // These plans are descriptions of steps and not web requests, so headers, body, item id
        // and image all stay empty.
        EXPECT_TRUE(q.headers.empty()) << label;
        EXPECT_TRUE(std::holds_alternative<std::monostate>(q.body)) << label;
        EXPECT_TRUE(q.item_id.isEmpty()) << label;
        EXPECT_FALSE(q.prepared_image.has_value()) << label;
        EXPECT_TRUE(r.success) << label;
    }
}

// Uploads are planned one request per image, unlike a push, which batches its items. An image that
// cannot be prepared drops out of the plan and is reported by itself, so one bad file does not
// hold back the others.
TEST(ApiConnectorEngine, ImageUploadSkipsImagesThatFailPreparation) {
    TempDir dir;
    // Redirects prepared images into the temporary folder. It is declared after dir and therefore
    // destroyed before it, so the setting does not outlive the folder it points to.
    ScopedEnv cache("KESTROVA_PUBLIC_IMAGE_CACHE", dir.file("cache").toUtf8());
    const QString good1 = dir.write("one.png", tiny_png());
    // The name ends in .jpg but the content is a web page, so the file has to be rejected by what
    // it contains and not by its extension.
    const QString html = dir.write("two.jpg", "<!DOCTYPE html><html><body>Not found</body></html>");
    const QString good3 = dir.write("three.png", tiny_png());
    const DestinationProfile d =
        connector("api", api_details({{"image_endpoint", "images"}, {"image_field", "photo"}, {"product_name", "title"}}));

    const ConnectorRuntimeResult r =
        run_connector_action(d, A::upload_image, {item("item_1", good1), item("item_2", html), item("item_3", good3)});
    // Three items go in and two requests come out, for items 1 and 3 in their original order.
    ASSERT_EQ(r.planned_requests.size(), 2u);
    EXPECT_EQ(r.planned_requests[0].item_id, "item_1");
    EXPECT_EQ(r.planned_requests[1].item_id, "item_3");
    for (const RuntimeRequest& q : r.planned_requests) {
        ASSERT_TRUE(q.prepared_image.has_value());
        EXPECT_EQ(q.purpose, "upload image");
        EXPECT_EQ(q.verify_by, "Read the image field back after upload.");
        const BodyObject& body = std::get<BodyObject>(q.body);
        ASSERT_NE(body.find("photo"), nullptr);
        // The body names the prepared file in the cache, not the user's original picture.
        EXPECT_EQ(std::get<QString>(*body.find("photo")), q.prepared_image->output_path);
        EXPECT_TRUE(q.prepared_image->output_path.startsWith(dir.file("cache")));
    }
    // A partly failed upload still counts as a success in a dry run. The failure shows only in the
    // count, in the details and in the item results, which list the failed item alone.
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.image_failed_count, 1);
    ASSERT_EQ(r.item_results.size(), 1u);
    EXPECT_EQ(r.item_results[0].item_id, "item_2");
    EXPECT_EQ(r.item_results[0].status, "image_failed");
    EXPECT_FALSE(r.item_results[0].evidence.isEmpty());
    EXPECT_EQ(r.details, QStringList({"Live write is blocked until the user runs a confirmed live test.",
                                      "2 request/step(s) planned.",
                                      "1 image(s) could not be normalized and will not be uploaded."}));
    EXPECT_EQ(r.verification_status, "planned");

    // The mapped image field wins over image_field; a mapped value there is replaced.
    const DestinationProfile mapped = connector("api", api_details({{"image_endpoint", "images"}, {"image_path", "img"},
                                                                    {"image_field", "photo"}}));
    const ConnectorRuntimeResult m = run_connector_action(mapped, A::upload_image, {item("item_1", good1)});
    const BodyObject& body = std::get<BodyObject>(m.planned_requests.at(0).body);
    // The image_path entry maps to "img", so that is the field that receives the prepared file.
    EXPECT_EQ(std::get<QString>(*body.find("img")), m.planned_requests[0].prepared_image->output_path);
    // The path must not be sent a second time under the name that lost.
    EXPECT_EQ(body.find("photo"), nullptr);
}

TEST(ApiConnectorEngine, ImageUploadWhereEveryImageFailed) {
    TempDir dir;
    ScopedEnv cache("KESTROVA_PUBLIC_IMAGE_CACHE", dir.file("cache").toUtf8());
    const QString html = dir.write("page.jpg", "<html></html>");
    const DestinationProfile d = connector("api", api_details({{"upload_endpoint", "up"}}));
    // Two different ways to fail: a file that is no image, and a path where no file exists.
    const std::vector<InventoryItem> items = {item("item_1", html), item("item_2", dir.file("missing.png"))};

    const ConnectorRuntimeResult planned = run_connector_action(d, A::upload_image, items);
    // With nothing left to send, even the dry run reports failure, in contrast to the partial case
    // above.
    EXPECT_FALSE(planned.success);
    EXPECT_TRUE(planned.planned_requests.empty());
    EXPECT_EQ(planned.verification_status, "failed");
    EXPECT_EQ(planned.image_failed_count, 2);

    // Counts how often the requester runs. The lambda captures it by reference, so the checks
    // after the live call see the real number.
    int calls = 0;
    const ConnectorRuntimeResult live = run_connector_action(d, A::upload_image, items, false, true,
                                                             [&](const RuntimeRequest&) {
                                                                 ++calls;
                                                                 return RequesterResponse{};
                                                             });
    // A live run with no prepared image must stop before it contacts the destination, and so it
    // reports that nothing changed there.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(live.completion_status, "failed");
    EXPECT_FALSE(live.success);
    EXPECT_EQ(live.verification_status, "failed");
    EXPECT_EQ(live.image_failed_count, 2);
    EXPECT_FALSE(live.changed_external_system);

    // Without items an upload plans one sample request and prepares nothing.
    const ConnectorRuntimeResult sample = run_connector_action(d, A::upload_image);
    ASSERT_EQ(sample.planned_requests.size(), 1u);
    // The same destination that failed with two bad items plans normally here, since there is no
    // picture to prepare. Its upload_endpoint alone is enough for this action.
    EXPECT_EQ(std::get<BodyObject>(sample.planned_requests[0].body), (BodyObject{{"sample", true}}));
    EXPECT_EQ(sample.planned_requests[0].purpose, "upload image");
}

// A live upload also leaves a record on disk. The callback answers with status 201, which counts
// as acceptance, and the image cache then holds that verdict for this destination.
TEST(ApiConnectorEngine, LiveUploadRecordsTheDestinationVerdict) {
    TempDir dir;
    ScopedEnv cache("KESTROVA_PUBLIC_IMAGE_CACHE", dir.file("cache").toUtf8());
    const QString good = dir.write("one.png", tiny_png());
    const DestinationProfile d = connector("api", api_details({{"image_endpoint", "images"}}), "Main Website");
    const ConnectorRuntimeResult r = run_connector_action(d, A::upload_image, {item("item_1", good)}, false, true,
                                                          [](const RuntimeRequest&) { return RequesterResponse{201, {}}; });
    EXPECT_EQ(r.completion_status, "full_success");
    EXPECT_TRUE(r.changed_external_system);
    // The registry sits inside the redirected cache folder, so finding it there also shows that
    // the environment setting was honoured.
    const QByteArray registry = TempDir::read(dir.file("cache/accepted_transformations.json"));
    EXPECT_TRUE(registry.contains("\"last_result\": \"accepted\"")) << registry.toStdString();
    // The destination was named "Main Website", so the registry stores the name in lower case.
    EXPECT_TRUE(registry.contains("main website"));
}
