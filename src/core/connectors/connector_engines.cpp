/*
 * Turns a connector profile and an action into a plan for one of eight connection types.
 * engine_for_profile() picks the engine, missing_for_action() names the details that are still
 * absent, and build_requests() describes the work as RuntimeRequest records. The two calls are
 * independent: build_requests() does not check for missing details, so callers have to ask for
 * those separately. Planned requests are returned and not sent; image uploads do more, because
 * each picture is prepared while the plan is built. The engines take their settings from the
 * profile's details.
 */
#include "core/connectors/connector_engines.h"

#include "core/images/image_pipeline.h"

namespace kestrova {

namespace {

using A = ConnectorAction;

// Returns a reference into the table that was passed in, so the table has to outlive the result.
// The callers here pass the static per-action tables; a temporary table would leave the reference
// dangling.
const QStringList& keys_for(const std::vector<std::pair<ConnectorAction, QStringList>>& table, ConnectorAction action) {
    for (const auto& [a, keys] : table)
        if (a == action) return keys;
    // Being static, this empty list outlives the call, so an action without a table entry still
    // gets a valid reference. Callers then loop over nothing.
    static const QStringList none;
    return none;
}

// One descriptive step of a non-API engine: no headers, body, item id or image.
RuntimeRequest step(const QString& method, const QString& url, const QString& purpose, const QString& verify_by) {
    RuntimeRequest r;
    r.method = method;
    r.url = url;
    r.purpose = purpose;
    r.verify_by = verify_by;
    return r;
}

}  // namespace

// The comparison is exact and case-sensitive, and each string equals what the chosen class returns
// from connection_type(). Text that matches none of them gets the custom engine, so the result is
// never null. A new connection type needs a line here, or its profiles are handled as custom.
std::unique_ptr<BaseConnectorEngine> engine_for_profile(ConnectorRef profile) {
    const QString type = profile_connection_type(profile);
    if (type == QLatin1String("api")) return std::make_unique<ApiConnectorEngine>(profile);
    if (type == QLatin1String("cms")) return std::make_unique<CmsConnectorEngine>(profile);
    if (type == QLatin1String("dashboard")) return std::make_unique<DashboardConnectorEngine>(profile);
    if (type == QLatin1String("file_import")) return std::make_unique<FileConnectorEngine>(profile);
    if (type == QLatin1String("direct")) return std::make_unique<DirectConnectorEngine>(profile);
    if (type == QLatin1String("email")) return std::make_unique<EmailConnectorEngine>(profile);
    if (type == QLatin1String("manual")) return std::make_unique<ManualConnectorEngine>(profile);
    return std::make_unique<CustomConnectorEngine>(profile);
}

// ---------------------------------------------------------------------------------------
// API

const std::vector<std::pair<ConnectorAction, QStringList>> ApiConnectorEngine::endpoint_by_action = {
    {A::safe_test, {"test_endpoint", "read_endpoint", "inventory_endpoint"}},
    {A::read_inventory, {"read_endpoint", "inventory_endpoint"}},
    {A::push_inventory, {"create_endpoint", "inventory_endpoint"}},
    {A::update_price, {"price_endpoint", "update_endpoint"}},
    {A::remove_sold, {"delete_endpoint", "update_endpoint"}},
    {A::update_quantity_status, {"quantity_endpoint", "update_endpoint"}},
    {A::upload_image, {"image_endpoint", "upload_endpoint", "update_endpoint"}},
};

// Walks the action's keys from the most specific to the most general. For update_price with only
// update_endpoint filled, price_endpoint is passed over and the update_endpoint value is returned.
// An empty result is what api_missing_for_action() reports as a missing endpoint.
QString ApiConnectorEngine::endpoint_for(ConnectorAction action) const {
    for (const QString& key : keys_for(endpoint_by_action, action))
        if (filled(key)) return detail(key).trimmed();
    return {};
}

// The detail key is the action id followed by "_method". Its value is trimmed and upper-cased but
// not checked against a list of known methods, so " put " becomes "PUT". The choice does not
// depend on which key supplied the endpoint.
QString ApiConnectorEngine::method_for(ConnectorAction action) const {
    const QString chosen = detail(action_id(action) + QStringLiteral("_method")).trimmed();
    if (!chosen.isEmpty()) return chosen.toUpper();
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when an action is added. Until it gets a case, such an action falls through to the GET below
    // the switch.
    switch (action) {
    case A::safe_test:
    case A::read_inventory: return QStringLiteral("GET");
    case A::push_inventory: return QStringLiteral("POST");
    case A::remove_sold: return QStringLiteral("DELETE");
    case A::update_price:
    case A::update_quantity_status:
    case A::upload_image: return QStringLiteral("PATCH");
    }
    return QStringLiteral("GET");
}

// Combines two independent choices: the credential is the first one filled in a fixed key order,
// and auth_type decides which header carries it.
TextMap ApiConnectorEngine::request_headers() const {
    TextMap headers;
    headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    // Trimming and lower-casing let a typed " Bearer " match the style names compared below.
    const QString style = detail(QStringLiteral("auth_type")).trimmed().toLower();
    QString credential;
    // The order is a precedence and ignores auth_type. If both api_token and bearer_token are
    // filled, api_token is used even when the style is "bearer".
    for (const char* key : {"api_token", "api_key", "bearer_token"}) {
        credential = detail(QString::fromLatin1(key)).trimmed();
        if (!credential.isEmpty()) break;
    }
    // Leaving here avoids an authentication header with an empty value, such as "Bearer " with
    // nothing after it.
    if (credential.isEmpty()) return headers;
    // These three style names produce the same Authorization header. A style found in neither
    // branch adds no authentication header, even if a credential is present.
    if (style == QLatin1String("oauth") || style == QLatin1String("token") || style == QLatin1String("bearer")) {
        headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + credential);
    } else if (style == QLatin1String("header") || style == QLatin1String("api_key") || style == QLatin1String("api-key")) {
        // A blank header name could not be sent; fall back to the usual one.
        const QString name = detail(QStringLiteral("api_key_header")).trimmed();
        headers.set(name.isEmpty() ? QStringLiteral("X-API-Key") : name, credential);
    }
    return headers;
}

// Does not check its parts; a blank base address or endpoint is reported by
// api_missing_for_action().
QString ApiConnectorEngine::request_url(ConnectorAction action) const {
    return join_url(detail(QStringLiteral("api_base_url")).trimmed(), endpoint_for(action));
}

// The first two entries are detail keys, while the last is a phrase, because any one of several
// keys can supply the endpoint. Credentials are not part of this check.
QStringList ApiConnectorEngine::api_missing_for_action(ConnectorAction action) const {
    QStringList missing;
    if (!filled(QStringLiteral("api_base_url"))) missing.append(QStringLiteral("api_base_url"));
    if (!filled(QStringLiteral("auth_type"))) missing.append(QStringLiteral("auth_type"));
    if (endpoint_for(action).isEmpty()) missing.append(QStringLiteral("endpoint for ") + action_words(action));
    return missing;
}

// Forwards to a non-virtual helper that CmsConnectorEngine also calls, so the CMS override can add
// its own checks to the API ones. build_requests() below is split in the same way.
QStringList ApiConnectorEngine::missing_for_action(ConnectorAction action) { return api_missing_for_action(action); }

std::vector<RuntimeRequest> ApiConnectorEngine::build_requests(ConnectorAction action,
                                                                const std::vector<InventoryItem>& items) {
    return api_build_requests(action, items);
}

// Plans in two shapes: an image upload with items gives one request per item, because each has its
// own prepared picture, while everything else gives exactly one request however many items there
// are.
std::vector<RuntimeRequest> ApiConnectorEngine::api_build_requests(ConnectorAction action,
                                                                    const std::vector<InventoryItem>& items) {
    // Method, address and headers depend on the action and profile only, so they are worked out
    // once and shared by the requests of all items.
    const QString method = method_for(action);
    const QString url = request_url(action);
    const TextMap headers = request_headers();
    const QString verify_key = QStringLiteral("verify_endpoint");
    // Tests whether the key is present, not whether it has text, to decide between the profile's
    // value and the default sentence in verify_by.
    const bool has_verify = details().contains(verify_key);

    // An upload without items skips this block and gets the single request further down, with the
    // sample body.
    if (action == A::upload_image && !items.empty()) {
        // Finds the name of the body field that will carry the picture: the image_path detail,
        // then the image_field detail, then the literal name "image_path".
        QString image_field = detail(QStringLiteral("image_path"));
        if (image_field.isEmpty()) image_field = detail(QStringLiteral("image_field"));
        if (image_field.isEmpty()) image_field = QStringLiteral("image_path");
        // Uses the client given to set_image_http_client(), or the default one if none was set.
        // The pointer is not owned, so the client must still exist when requests are built.
        HttpClient& http = image_http_ ? *image_http_ : default_http_client();
        std::vector<RuntimeRequest> requests;
        for (const InventoryItem& item : items) {
            // Declared outside the try block because the prepared image is needed after it. Past
            // the catch it always holds a value, since a failure moves on to the next item.
            std::optional<PreparedImage> prepared;
            try {
                prepared = prepare_image(item.image_path, name(), http);
            } catch (const ImageNormalizationError& e) {
                // Only this item is lost; the others are still planned.
                add_preparation_result({item.id, item_status::image_failed, e.message(), false});
                // With three items of which the second fails, the plan holds two requests and one
                // recorded image_failed result. If all fail, the returned list is empty. Other
                // exception types are not caught and abandon the whole plan.
                continue;
            }
            BodyObject body = map_inventory_item(item, details());
            // The body gets the path of the prepared file, not the item's own image_path, which
            // was only the input to the preparation.
            body.set(image_field, prepared->output_path);
            RuntimeRequest r;
            r.method = method;
            r.url = url;
            r.headers = headers;
            r.body = std::move(body);
            r.purpose = QStringLiteral("upload image");
            r.verify_by = has_verify ? detail(verify_key) : QStringLiteral("Read the image field back after upload.");
            r.item_id = item.id;
            // Has to stay after the body is filled, because output_path is read from the prepared
            // image there and this line moves the image away.
            r.prepared_image = std::move(prepared);
            requests.push_back(std::move(r));
        }
        return requests;
    }

    RuntimeRequest r;
    r.method = method;
    r.url = url;
    r.headers = headers;
    // The test and the read go out without a body. Writes choose its shape by item count: none
    // gives the sample object, one gives a plain object, and three give a list of three objects,
    // so the receiving side sees a list only from two items on.
    if (action != A::safe_test && action != A::read_inventory) {
        if (items.empty()) {
            r.body = BodyObject{{QStringLiteral("sample"), true}};
        } else if (items.size() == 1) {
            r.body = map_inventory_item(items.front(), details());
        } else {
            std::vector<BodyObject> list;
            list.reserve(items.size());
            for (const InventoryItem& item : items) list.push_back(map_inventory_item(item, details()));
            r.body = std::move(list);
        }
    }
    r.purpose = action_words(action);
    r.verify_by = has_verify ? detail(verify_key) : QStringLiteral("Read the item back by identity key after the action.");
    // One request can name one item, so a batch leaves item_id unset. This also applies to actions
    // that carry no body.
    if (items.size() == 1) r.item_id = items.front().id;
    return {r};
}

// ---------------------------------------------------------------------------------------
// CMS

bool CmsConnectorEngine::has_api_base() const { return !detail(QStringLiteral("api_base_url")).isEmpty(); }

// Both modes need the collection and the identity field. With an API address, the API checks are
// added; without one, only write actions miss something more, so a read can be complete with just
// those two details.
QStringList CmsConnectorEngine::missing_for_action(ConnectorAction action) {
    QStringList missing;
    if (!filled(QStringLiteral("collection_or_table"))) missing.append(QStringLiteral("collection_or_table"));
    if (!filled(QStringLiteral("identity_field"))) missing.append(QStringLiteral("identity_field"));
    if (has_api_base()) missing += api_missing_for_action(action);
    else if (is_write_action(action)) missing.append(QStringLiteral("cms write endpoint or platform adapter"));
    return unique(missing);
}

// With an API address, this plans the same HTTP requests as the API engine. Otherwise it gives one
// PLAN step whose url field holds the collection name, or "CMS collection" as default, and the
// items are not used.
std::vector<RuntimeRequest> CmsConnectorEngine::build_requests(ConnectorAction action,
                                                                const std::vector<InventoryItem>& items) {
    if (has_api_base()) return api_build_requests(action, items);
    return {step(QStringLiteral("PLAN"), detail(QStringLiteral("collection_or_table"), QStringLiteral("CMS collection")),
                 action_words(action), QStringLiteral("Query the collection by identity field and compare saved values."))};
}

QStringList CmsConnectorEngine::observations_for_plan(ConnectorAction) const {
    return {QStringLiteral("CMS connector has collection/table identity information."),
            QStringLiteral("If this CMS needs publishing, Kestrova must run the publish/read-back step after writing.")};
}

// ---------------------------------------------------------------------------------------
// Dashboard

const std::vector<std::pair<ConnectorAction, QStringList>> DashboardConnectorEngine::selector_by_action = {
    {A::safe_test, {"login_url", "product_page_hint"}},
    {A::read_inventory, {"product_page_hint"}},
    {A::push_inventory, {"create_button_selector", "save_button_selector"}},
    {A::update_price, {"search_selector", "price_field_selector", "save_button_selector"}},
    {A::remove_sold, {"search_selector", "delete_button_selector", "confirm_button_selector"}},
    {A::update_quantity_status, {"search_selector", "quantity_field_selector", "save_button_selector"}},
    {A::upload_image, {"image_field_selector", "save_button_selector"}},
};

// Starts with the two keys that every dashboard action needs and adds the action's own. The table
// entries for safe_test and read_inventory repeat some of these, hence unique(): safe_test
// collects four keys of which only two differ. For update_price there are five different keys.
QStringList DashboardConnectorEngine::missing_for_action(ConnectorAction action) {
    QStringList keys = {QStringLiteral("login_url"), QStringLiteral("product_page_hint")};
    keys += keys_for(selector_by_action, action);
    QStringList missing;
    for (const QString& key : unique(keys))
        if (!filled(key)) missing.append(key);
    return missing;
}

// Order matters, since the product page is reached after login. There are two steps however many
// items are passed, and the selectors checked above are not copied into them.
std::vector<RuntimeRequest> DashboardConnectorEngine::build_requests(ConnectorAction action,
                                                                      const std::vector<InventoryItem>&) {
    return {step(QStringLiteral("BROWSER"), detail(QStringLiteral("login_url")), QStringLiteral("Open login page"),
                 QStringLiteral("Confirm login succeeds.")),
            step(QStringLiteral("BROWSER"), detail(QStringLiteral("product_page_hint")), action_words(action),
                 QStringLiteral("Read visible page state after action."))};
}

// ---------------------------------------------------------------------------------------
// File, direct, e-mail, manual, custom

QStringList FileConnectorEngine::missing_for_action(ConnectorAction action) {
    const bool needs_template = action == A::safe_test || action == A::read_inventory || action == A::push_inventory;
    if (needs_template && !filled(QStringLiteral("template_or_sample_file")))
        return {QStringLiteral("template_or_sample_file")};
    return {};
}

// Describes one file operation for the whole batch, so the items are not looked at. Without a
// template, the url field reads "local file".
std::vector<RuntimeRequest> FileConnectorEngine::build_requests(ConnectorAction action,
                                                                 const std::vector<InventoryItem>&) {
    return {step(QStringLiteral("FILE"), detail(QStringLiteral("template_or_sample_file"), QStringLiteral("local file")),
                 action_words(action), QStringLiteral("Open the generated or imported file and validate required columns."))};
}

// The location is the only fact needed, whatever the action.
QStringList DirectConnectorEngine::missing_for_action(ConnectorAction) {
    if (!filled(QStringLiteral("connection_location"))) return {QStringLiteral("connection_location")};
    return {};
}

// The location has no default text here, so a blank one shows only through missing_for_action().
std::vector<RuntimeRequest> DirectConnectorEngine::build_requests(ConnectorAction action,
                                                                   const std::vector<InventoryItem>&) {
    return {step(QStringLiteral("DIRECT"), detail(QStringLiteral("connection_location")), action_words(action),
                 QStringLiteral("Read back connection result."))};
}

// The two facts are checked separately, so both can be reported at once.
QStringList EmailConnectorEngine::missing_for_action(ConnectorAction) {
    QStringList missing;
    if (!filled(QStringLiteral("sender_or_mailbox"))) missing.append(QStringLiteral("sender_or_mailbox"));
    if (!filled(QStringLiteral("receipt_pattern"))) missing.append(QStringLiteral("receipt_pattern"));
    return missing;
}

// The action is ignored: the step describes reading receipts even when a write was asked for. A
// receipt_pattern of "Order" gives the check "Match messages using pattern Order."
std::vector<RuntimeRequest> EmailConnectorEngine::build_requests(ConnectorAction, const std::vector<InventoryItem>&) {
    return {step(QStringLiteral("EMAIL"), detail(QStringLiteral("sender_or_mailbox")),
                 QStringLiteral("Read inventory receipts from email"),
                 QStringLiteral("Match messages using pattern ") + detail(QStringLiteral("receipt_pattern")) +
                     QLatin1Char('.'))};
}

// The url field carries descriptive text and no address. This class does not override
// missing_for_action(), so the base class answers that question.
std::vector<RuntimeRequest> ManualConnectorEngine::build_requests(ConnectorAction action,
                                                                   const std::vector<InventoryItem>&) {
    return {step(QStringLiteral("MANUAL"), QStringLiteral("user review"), action_words(action),
                 QStringLiteral("User confirms the item or action."))};
}

// A sample or a note is enough for every action, and its content is not examined.
QStringList CustomConnectorEngine::missing_for_action(ConnectorAction) {
    if (!filled(QStringLiteral("sample_or_notes"))) return {QStringLiteral("sample_or_notes")};
    return {};
}

// The step uses fixed text plus the action's words, so the notes themselves do not appear in the
// plan.
std::vector<RuntimeRequest> CustomConnectorEngine::build_requests(ConnectorAction action,
                                                                   const std::vector<InventoryItem>&) {
    return {step(QStringLiteral("CUSTOM"), QStringLiteral("guided custom connector"), action_words(action),
                 QStringLiteral("Turn the user's sample payload, screenshot, or notes into API fields or dashboard "
                                "selectors."))};
}

}  // namespace kestrova
