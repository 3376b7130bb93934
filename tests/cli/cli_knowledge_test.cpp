/*
 * Runs the built command-line program for its knowledge and ask commands and checks the exit code,
 * the printed text or JSON, and what is left in the profile folder. Each test passes its own
 * temporary folder as --profile-dir, so the runs inside a test build on the same profile.json. The
 * ask tests also set the child's assistant variables, and the cloud test answers from a server in
 * the test process. Recorded outcomes are read back with ProfileStore once the commands have
 * exited.
 */
#include "cli_support.h"
#include "core/profile/store.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

std::string str(const QString& s) { return s.toStdString(); }

// No assistant settings from the developer's environment; the key and address as given.
QProcessEnvironment assistant_env(const QString& key = {}, const QString& base = {}) {
    // Unwanted settings are inserted as empty strings, not left out: run_cli starts from the
    // system environment and overlays only the names present here, so an omitted variable would
    // let the developer's own value through.
    QProcessEnvironment env;
    env.insert("KESTROVA_OPENAI_API_KEY", key);
    env.insert("OPENAI_API_KEY", "");
    env.insert("KESTROVA_OPENAI_MODEL", "");
    env.insert("OPENAI_MODEL", "");
    env.insert("KESTROVA_OPENAI_BASE_URL", base);
    return env;
}

TEST(CliKnowledge, HitsAsJsonOrTheWrittenAnswer) {
    TempDir dir;
    const CliResult j = run_cli({"--profile-dir", dir.path(), "--json", "knowledge", "price", "sync", "--limit", "2"});
    ASSERT_EQ(j.exit_code, 0) << str(j.err);
    const QJsonArray hits = QJsonDocument::fromJson(j.out.toUtf8()).array();
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(str(hits[0].toObject()["title"].toString()), "Tutorial: Price Sync");
    EXPECT_EQ(str(hits[0].toObject()["source"].toString()), "tutorial");
    EXPECT_EQ(hits[0].toObject()["score"].toInt(), 8);
    EXPECT_EQ(str(hits[1].toObject()["title"].toString()), "Price Sync profile");

    const CliResult t = run_cli({"--profile-dir", dir.path(), "knowledge", "price sync"});
    ASSERT_EQ(t.exit_code, 0);
    EXPECT_TRUE(t.out.startsWith("Here is what I found in Kestrova's knowledge:\n- Tutorial: Price Sync: "));
    // With no --limit four hits are listed. Each bullet follows a line feed, the first one that of
    // the heading, so the count equals the number of hits.
    EXPECT_EQ(t.out.count("\n- "), 4);

    // Zero is a valid limit and prints nothing at all, whereas a negative, non-numeric or empty
    // value is a usage error.
    const CliResult none = run_cli({"--profile-dir", dir.path(), "knowledge", "price", "--limit", "0"});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(str(none.out), "");

    for (const char* bad : {"-1", "many", ""})
        EXPECT_EQ(run_cli({"--profile-dir", dir.path(), "knowledge", "price", "--limit", bad}).exit_code, 2) << bad;
    EXPECT_EQ(run_cli({"--profile-dir", dir.path(), "knowledge"}).exit_code, 2);
    EXPECT_FALSE(QFileInfo::exists(dir.file("profile.json"))) << "retrieval only reads";
}

TEST(CliAsk, AnswersLocallyRecordsTheOutcomeAndSaves) {
    TempDir dir;
    {
        ProfileStore store(dir.path());
        AppProfile p;
        InventoryItem mug;
        mug.identity_key = "MUG-12345";
        mug.product_name = "Blue Mug";
        p.inventory.push_back(mug);
        store.save(p);
    }
    // The key and address leave the cloud path open, so the source checked below shows that a
    // stored item is answered before it. The reply repeats the key as typed, in lower case.
    const CliResult lookup = run_cli({"--profile-dir", dir.path(), "--json", "ask", "is mug-12345 here?"},
                                     assistant_env("sk-never-used", "http://127.0.0.1:9"));
    ASSERT_EQ(lookup.exit_code, 0) << str(lookup.err);
    const QJsonObject o = QJsonDocument::fromJson(lookup.out.toUtf8()).object();
    EXPECT_EQ(str(o["source"].toString()), "exact_inventory_lookup");
    EXPECT_TRUE(o["text"].toString().startsWith("I found mug-12345.\n  Display name: Blue Mug\n"));

    // Without a key the command still exits with 0, although the outcome is recorded as blocked;
    // only a failed cloud call, tested further down, exits with 1.
    const CliResult unavailable = run_cli({"--profile-dir", dir.path(), "ask", "hello"}, assistant_env());
    EXPECT_EQ(unavailable.exit_code, 0);
    EXPECT_TRUE(unavailable.out.startsWith("My semantic assistant connection is not available right now."));

    const AppProfile stored = ProfileStore(dir.path()).load();
    ASSERT_EQ(stored.outcomes.size(), 2u);
    EXPECT_EQ(str(stored.outcomes[0].status), "success");
    EXPECT_EQ(str(stored.outcomes[1].status), "blocked");
    EXPECT_EQ(str(stored.outcomes[1].context_key), "semantic_service_unavailable");
    EXPECT_EQ(run_cli({"--profile-dir", dir.path(), "ask", "  "}, assistant_env()).exit_code, 2);
}

TEST(CliAsk, CloudAnswerAndCloudFailure) {
    TestServer server;
    // The handler captures this by reference, so assigning 401 later changes the next response
    // without registering another handler.
    int status = 200;
    server->Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(R"({"choices": [{"message": {"content": "Happy to help."}}]})", "application/json");
    });
    server.start();
    TempDir dir;
    const auto env = assistant_env("sk-cli-secret", server.base_url());

    const CliResult ok = run_cli({"--profile-dir", dir.path(), "ask", "how", "are", "you?"}, env);
    EXPECT_EQ(ok.exit_code, 0) << str(ok.err);
    EXPECT_EQ(str(ok.out), "Happy to help.\n");

    status = 401;
    const CliResult failed = run_cli({"--profile-dir", dir.path(), "ask", "hello"}, env);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_TRUE(failed.err.startsWith("I could not reach the cloud language model, so I stayed local. OpenAI "
                                      "connection issue: HTTP Error 401: Unauthorized"))
        << str(failed.err);

    // The file is searched as raw bytes, so the key would be found in whichever field it had been
    // saved.
    const QByteArray stored = TempDir::read(dir.file("profile.json"));
    EXPECT_FALSE(stored.contains("sk-cli-secret"));
    EXPECT_FALSE((ok.out + ok.err + failed.out + failed.err).contains("sk-cli-secret"));
    const AppProfile p = ProfileStore(dir.path()).load();
    ASSERT_EQ(p.outcomes.size(), 2u);
    EXPECT_EQ(str(p.outcomes[0].context_key), "openai");
    EXPECT_EQ(str(p.outcomes[1].context_key), "semantic_service_error");
    EXPECT_TRUE(p.outcomes[1].retryable);
}

}  // namespace
