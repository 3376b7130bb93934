// Canary values in every credential key of every details map and in both API-key
// variables; then every kestrova-cli command, the default export, the knowledge
// documents, the assistant request, the connector check text, the previews and the outcome
// memory. A canary may appear only in planned request headers (the Authorization header
// the assistant stand-in receives) and in an export made with secrets asked for.

#include "cli/cli_support.h"
#include "core/assistant/rag.h"
#include "core/connectors/connectors.h"
#include "core/connectors/platform_catalog.h"
#include "core/connectors/connector_runtime.h"
#include "core/io/json_writer.h"
#include "core/profile/store.h"
#include "reliability/qstring_print.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDirIterator>
#include <QUuid>

#include <gtest/gtest.h>

#include <mutex>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Every canary starts with this marker, so a shortened or partly masked copy is found too.
constexpr const char* MARK = "kcanary";

// Id128 gives 32 hex digits without braces or dashes, of which 20 are kept. With the 7-letter
// marker a canary is 27 letters and digits, so JSON has nothing to escape in it and the export can
// be searched for it verbatim.
QString new_canary() {
    return QString::fromLatin1(MARK) + QUuid::createUuid().toString(QUuid::Id128).left(20);
}

// Keys whose values are secrets: the connector credential keys and every other key the
// secret rule covers. "api_key_header" names a header, so it holds a header name.
QStringList credential_keys() {
    // Starts from the program's own list, so a credential key added there is covered here without
    // an edit. The contains() check keeps keys single: a repeated one would be filled twice, and
    // its overwritten first canary would then be missing from the export with secrets.
    QStringList keys = CREDENTIAL_KEYS;
    for (const char* k : {"token", "password", "authorization", "client_secret", "credentials", "webhook_secret"})
        if (!keys.contains(QLatin1String(k))) keys.append(QString::fromLatin1(k));
    return keys;
}

// A profile together with the canaries planted in it. The leak checks need just the marker; the
// list serves the opposite check, that an export with secrets holds each of them. The two API keys
// are not in it, since they live in the environment and not in the profile.
struct CanaryProfile {
    AppProfile profile;
    QStringList canaries;  // every canary placed in a details map
};

// Fills one details map as a working connector would have it: harmless settings first, then a
// fresh canary under each credential key, also appended to `canaries`. The credentials come last
// so that they win should a key ever be in both groups. Host names end in .invalid, a reserved
// domain that does not resolve, so no command can reach a real shop with them.
void fill_details(TextMap& details, QStringList& canaries, const QString& platform, const QString& auth_type) {
    details.set(QStringLiteral("platform"), platform);
    details.set(QStringLiteral("api_base_url"), QStringLiteral("https://shop.example.invalid/api"));
    details.set(QStringLiteral("auth_type"), auth_type);
    details.set(QStringLiteral("api_key_header"), QStringLiteral("X-Shop-Key"));
    details.set(QStringLiteral("login_url"), QStringLiteral("https://shop.example.invalid/login"));
    details.set(QStringLiteral("product_page_hint"), QStringLiteral("Products"));
    details.set(QStringLiteral("template_or_sample_file"), QStringLiteral("sample.csv"));
    details.set(QStringLiteral("connection_location"), QStringLiteral("Back room PC"));
    details.set(QStringLiteral("collection_or_table"), QStringLiteral("Products"));
    details.set(QStringLiteral("identity_field"), QStringLiteral("sku"));
    details.set(QStringLiteral("sender_or_mailbox"), QStringLiteral("orders@example.invalid"));
    details.set(QStringLiteral("receipt_pattern"), QStringLiteral("Receipt"));
    details.set(QStringLiteral("sample_or_notes"), QStringLiteral("notes"));
    details.set(QStringLiteral("identity_key"), QStringLiteral("sku"));
    details.set(QStringLiteral("product_name"), QStringLiteral("title"));
    for (const QString& key : credential_keys()) {
        const QString canary = new_canary();
        details.set(key, canary);
        canaries.append(canary);
    }
}

// One destination per platform and connection type it supports, with every auth style;
// one source per connection type; a few inventory items so that previews plan requests.
CanaryProfile canary_profile() {
    CanaryProfile c;
    AppProfile& p = c.profile;
    p.business.business_name = QStringLiteral("Canary Shop");
    p.setup.completed = true;
    const QStringList auth_styles = {QStringLiteral("bearer"), QStringLiteral("api_key"), QStringLiteral("oauth"),
                                     QStringLiteral("token"), QStringLiteral("basic"), QStringLiteral("header")};
    // Counts the combinations of platform, connection type and use. It keeps the names distinct,
    // which matters because the test later picks connectors by name, and it rotates through the
    // six auth styles: n = 7 gives 7 % 6 = 1, "api_key".
    int n = 0;
    for (const PlatformSpec& platform : PLATFORMS) {
        for (const QString& type : platform.connection_types) {
            for (const QString& applies : platform.applies_to) {
                // Inventory sources have a record type of their own; each other use becomes a
                // destination, with the use as its type.
                if (applies == QLatin1String("inventory_source")) {
                    SourceProfile s;
                    s.name = QStringLiteral("%1 source %2").arg(platform.label).arg(n);
                    s.source_type = QStringLiteral("api");
                    s.access_method = type;
                    fill_details(s.field_mapping, c.canaries, platform.platform_id, auth_styles[n % auth_styles.size()]);
                    p.sources.push_back(s);
                } else {
                    DestinationProfile d;
                    // The two-string arg() fills %1 and %2 in one pass, so a marker inside a label
                    // would not be replaced by the second string.
                    d.name = QStringLiteral("%1 %2 %3").arg(platform.label, applies).arg(n);
                    d.destination_type = applies;
                    d.connection_type = type;
                    d.enabled = true;
                    fill_details(d.field_mapping, c.canaries, platform.platform_id, auth_styles[n % auth_styles.size()]);
                    p.destinations.push_back(d);
                }
                ++n;
            }
        }
    }
    // Switched on so that the price, cleanup and sales report commands work on enabled profiles
    // and have more to print than a refusal.
    p.price_profile.enabled = true;
    p.cleanup_profile.enabled = true;
    p.sales_report.enabled = true;
    for (int i = 0; i < 3; ++i) {
        InventoryItem item;
        // The test's commands refer back to these items: the sales file sells "Blue mug 1", and
        // one question to the assistant asks about MUG-1.
        item.product_name = QStringLiteral("Blue mug %1").arg(i);
        item.identity_key = QStringLiteral("MUG-%1").arg(i);
        item.identity_kind = QStringLiteral("sku");
        item.price = QStringLiteral("9.99");
        item.quantity = QStringLiteral("2");
        item.source_profile_id = p.sources.empty() ? QString() : p.sources.front().id;
        p.inventory.push_back(item);
    }
    return c;
}

// The first canary-looking text in `text`, or empty.
QString leaked(const QString& text) {
    // Searches for the marker in any letter case rather than for whole canaries, so a shortened or
    // upper-cased copy counts too. The result is up to 120 characters starting 60 before the
    // match, to show where it came from: a match at 100 gives characters 40 to 159, one at 10
    // starts at 0. Callers compare it with an empty QString.
    const qsizetype at = text.indexOf(QLatin1String(MARK), 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : text.mid(std::max<qsizetype>(0, at - 60), 120);
}

// The profile file with the credential values themselves taken out: what remains (outcome
// memory, jobs, notes, test results) must hold no canary.
QString stored_profile_without_credentials(const QString& path) {
    QJsonObject root = QJsonDocument::fromJson(TempDir::read(path)).object();
    const QStringList keys = credential_keys();
    for (const char* section : {"sources", "destinations"}) {
        QJsonArray list = root.value(QLatin1String(section)).toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Qt's JSON accessors return copies, so the edited details go back into the record,
            // the record into the list and the list into the root; leaving out one of these steps
            // would bring the credentials back. Only keys inside field_mapping are removed, so a
            // canary copied into another field of the same record is still found.
            QJsonObject record = list[i].toObject();
            QJsonObject details = record.value(QStringLiteral("field_mapping")).toObject();
            for (const QString& key : keys) details.remove(key);
            record.insert(QStringLiteral("field_mapping"), details);
            list[i] = record;
        }
        root.insert(QLatin1String(section), list);
    }
    return QString::fromUtf8(QJsonDocument(root).toJson());
}

// Plays the cloud assistant on a local server and records what it is sent. Requests are handled on
// the server's own threads, so the lists are guarded by `lock`, and the test takes it before
// checking them. The handler captures `this`, so the object has to stay where it was built while
// the server runs.
struct AssistantStandIn {
    TestServer server;
    std::mutex lock;
    QStringList bodies;
    QStringList authorizations;
    QStringList other_headers;

    AssistantStandIn() {
        server->Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> guard(lock);
            bodies.append(QString::fromStdString(req.body));
            for (const auto& [name, value] : req.headers) {
                // HTTP header names ignore case, so the comparison does too. Authorization values
                // are kept apart because a key is expected there; the rest are stored as "name:
                // value", so a canary in either half is found.
                if (QString::fromStdString(name).compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0)
                    authorizations.append(QString::fromStdString(value));
                else
                    other_headers.append(QString::fromStdString(name + ": " + value));
            }
            res.set_content(R"({"choices": [{"message": {"content": "Here to help."}}]})", "application/json");
        });
        server.start();
    }
};

}  // namespace

// Saves a profile full of canaries, runs the CLI against it in both output forms, then searches
// what came out: printed text, assistant requests, exports, the stored profile, report files and
// knowledge documents. The order matters, since the later checks read files that the command loop
// wrote.
TEST(SecretsCanary, NoCanaryLeavesThroughAnyOutput) {
    TempDir dir;
    const QString profile_dir = dir.file(QStringLiteral("profile"));
    CanaryProfile c = canary_profile();
    ASSERT_FALSE(c.canaries.isEmpty());
    ASSERT_FALSE(c.profile.destinations.empty());
    {
        // The profile must be on disk before the first command, because run_cli gets just the
        // folder's path and the commands load it from there.
        ProfileStore store(profile_dir);
        store.save(c.profile);
    }
    AssistantStandIn assistant;
    const QString kestrova_key = new_canary();
    const QString openai_key = new_canary();
    QProcessEnvironment env;
    env.insert(QStringLiteral("KESTROVA_OPENAI_API_KEY"), kestrova_key);
    env.insert(QStringLiteral("OPENAI_API_KEY"), openai_key);
    env.insert(QStringLiteral("KESTROVA_OPENAI_MODEL"), QString());
    env.insert(QStringLiteral("OPENAI_MODEL"), QString());
    env.insert(QStringLiteral("KESTROVA_OPENAI_BASE_URL"), assistant.server.base_url());
    env.insert(QStringLiteral("KESTROVA_PUBLIC_IMAGE_CACHE"), dir.file(QStringLiteral("images")));
    env.insert(QStringLiteral("KESTROVA_UPDATE_ENDPOINT"), QStringLiteral("https://127.0.0.1:9/_functions/kestrovaUpdateCheck"));
    env.insert(QStringLiteral("KESTROVA_UPDATE_DIR"), dir.file(QStringLiteral("updates")));
    env.insert(QStringLiteral("HOME"), dir.file(QStringLiteral("home")));

    const QString inventory_csv = dir.write(QStringLiteral("stock.csv"), "name,sku,price\nRed plate,PLATE-1,4.00\n");
    const QString sales_csv = dir.write(QStringLiteral("sales.csv"), "Date,Item,Qty,Gross Sales\n2026-12-14,Blue mug 1,1,9.99\n");
    // Plain text under a .jpg name, so that `image prepare` is given something it cannot decode
    // and its error text is searched as well.
    const QString image = dir.write(QStringLiteral("not_an_image.jpg"), "plain text");
    const QString reports = dir.file(QStringLiteral("reports"));
    const QString exported = dir.file(QStringLiteral("export.json"));
    const QString exported_with_secrets = dir.file(QStringLiteral("export_secrets.json"));

    // The commands share one profile folder and run in this order, so later ones see what earlier
    // ones stored: the import is previewed before it is approved, and sales are imported and
    // recorded before they are summarised. The questions and searches use words such as "token"
    // and "credentials" to draw out the passages most likely to carry a secret.
    QList<QStringList> commands = {
        {"profile", "path"}, {"profile", "show"}, {"profile", "export", exported},
        {"outcomes"}, {"outcomes", "--errors", "5"},
        {"help", "connectors"}, {"help", "api"}, {"tip", "website"}, {"tip", "review"},
        {"title", "--simplify", "Blue mug token secret"},
        {"inventory", "import", inventory_csv}, {"inventory", "import", inventory_csv, "--approve"}, {"inventory", "list"},
        {"connector", "check"}, {"connector", "readiness"},
        {"preview", "push"}, {"preview", "price"}, {"preview", "cleanup"}, {"preview", "safe-test"},
        {"setup", "check"},
        {"sales", "import", sales_csv}, {"sales", "record", "--name", "Green cup", "--amount", "3.00"},
        {"sales", "categorize", "cup", "Kitchen"}, {"sales", "summary", "--date", "2026-12-20"},
        {"sales", "report", "--date", "2026-12-20", "--dir", reports},
        {"knowledge", "api key token connector"}, {"knowledge", "shopify credentials", "--limit", "20"},
        {"ask", "what are my connector credentials and api token?"}, {"ask", "is MUG-1 in stock?"},
        {"image", "prepare", image}, {"update", "check"},
    };
    // Each action is planned once without naming a connector and once per destination, so D
    // destinations add 1 + D commands per action. This is how each platform and auth style gets
    // its planned requests printed.
    for (ConnectorAction action : CONNECTOR_ACTIONS) {
        commands.append({"connector", "plan", action_id(action)});
        for (const DestinationProfile& d : c.profile.destinations)
            commands.append({"connector", "plan", action_id(action), "--connector", d.name});
    }
    int runs = 0;
    for (const QStringList& command : commands) {
        // Text and JSON output are both searched, since a value masked in one form could still
        // appear in the other.
        for (const bool json : {false, true}) {
            QStringList args = {QStringLiteral("--profile-dir"), profile_dir};
            if (json) args.append(QStringLiteral("--json"));
            args += command;
            const CliResult r = run_cli(args, env);
            ++runs;
            // Other nonzero codes are accepted: some commands are given input they may rightly
            // refuse, and what counts here is what they print while doing so.
            EXPECT_NE(r.exit_code, -1) << args.join(' ').toStdString() << " crashed or hung";
            EXPECT_EQ(leaked(r.out + r.err), QString()) << args.join(' ').toStdString();
        }
    }
    // The assistant stand-in saw requests; the key travels in the Authorization header only.
    {
        std::lock_guard<std::mutex> guard(assistant.lock);
        // Without at least one request the loops below would pass having checked nothing.
        EXPECT_FALSE(assistant.bodies.isEmpty()) << "no cloud assistant request was made";
        for (const QString& body : assistant.bodies) EXPECT_EQ(leaked(body), QString());
        for (const QString& header : assistant.other_headers) EXPECT_EQ(leaked(header), QString());
        // Both key variables are set during the loop, so this also fixes the precedence: the
        // Kestrova key is the one sent, never the other.
        for (const QString& auth : assistant.authorizations) EXPECT_EQ(auth, QStringLiteral("Bearer ") + kestrova_key);
    }
    // With only the second variable set, its key is the one sent.
    {
        QProcessEnvironment only_openai = env;
        only_openai.insert(QStringLiteral("KESTROVA_OPENAI_API_KEY"), QString());
        const CliResult r = run_cli({QStringLiteral("--profile-dir"), profile_dir, QStringLiteral("ask"), QStringLiteral("hello there")}, only_openai);
        EXPECT_EQ(leaked(r.out + r.err), QString());
        std::lock_guard<std::mutex> guard(assistant.lock);
        // An ASSERT because back() must not be called on an empty list. The list still holds the
        // requests of the main loop, made with the first key, so just the last entry belongs to
        // this run.
        ASSERT_FALSE(assistant.authorizations.isEmpty());
        EXPECT_EQ(assistant.authorizations.back(), QStringLiteral("Bearer ") + openai_key);
    }

    // The default export holds no credential; one made with secrets holds every one.
    EXPECT_EQ(leaked(QString::fromUtf8(TempDir::read(exported))), QString());
    const CliResult with_secrets = run_cli({QStringLiteral("--profile-dir"), profile_dir, QStringLiteral("profile"), QStringLiteral("export"),
                                            exported_with_secrets, QStringLiteral("--include-secrets")}, env);
    ASSERT_EQ(with_secrets.exit_code, 0) << with_secrets.err.toStdString();
    // Even when secrets are asked for they belong in the file; the command's own printed output
    // must not repeat them.
    EXPECT_EQ(leaked(with_secrets.out + with_secrets.err), QString());
    const QString secrets_file = QString::fromUtf8(TempDir::read(exported_with_secrets));
    // Shows that the canaries really were stored and can be found by a text search, without which
    // the empty results elsewhere would prove little.
    for (const QString& canary : c.canaries) EXPECT_TRUE(secrets_file.contains(canary)) << canary.toStdString();

    // Everything the commands stored besides the credentials themselves, and every report
    // file written.
    EXPECT_EQ(leaked(stored_profile_without_credentials(QDir(profile_dir).filePath(QStringLiteral("profile.json")))), QString());
    QDirIterator files(reports, QDir::Files, QDirIterator::Subdirectories);
    int report_files = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        ++report_files;
        EXPECT_EQ(leaked(QString::fromUtf8(TempDir::read(path))), QString()) << path.toStdString();
    }
    // Guards against a loop that found no files, for instance because the report command wrote
    // somewhere else.
    EXPECT_GT(report_files, 0);

    // The knowledge documents the assistant retrieves from.
    const AppProfile stored = ProfileStore(profile_dir).load();
    // The loaded profile still has the canaries in its details maps, so build_documents() is
    // handed the secrets and has to leave them out of both titles and text.
    for (const KnowledgeDocument& doc : build_documents(&stored))
        EXPECT_EQ(leaked(doc.title + QLatin1Char('\n') + doc.text), QString()) << doc.title.toStdString();
    std::printf("canaries: %lld in details maps + 2 API keys; CLI runs: %d; assistant requests: %lld\n",
                static_cast<long long>(c.canaries.size()), runs, static_cast<long long>(assistant.bodies.size()));
}
