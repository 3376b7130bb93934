// kestrova-cli update check, run as the real program.

#include "cli/cli_support.h"
#include "core/updates/updater.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::run_cli;

// Holds just the endpoint and the staging folder. An empty endpoint is still inserted, as a
// variable with an empty value.
QProcessEnvironment update_env(const QString& endpoint, const QString& dir) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("KESTROVA_UPDATE_ENDPOINT"), endpoint);
    env.insert(QStringLiteral("KESTROVA_UPDATE_DIR"), dir);
    return env;
}

// The refusal must come before any connection is made, which the zero request count at the end
// proves. Plain output puts the message on the error stream; with --json it travels in the object
// on standard output, and the exit code is 1 either way.
TEST(CliUpdateCheck, PlainHttpEndpointIsRefused) {
    test::TempDir dir;
    test::TestServer plain(test::TestServer::Http);
    plain->Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    plain.start();
    const auto env = update_env(plain.url("/_functions/kestrovaUpdateCheck"), dir.file("updates"));

    const test::CliResult text = run_cli({"--profile-dir", dir.path(), "update", "check"}, env);
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_TRUE(text.err.contains("The update endpoint must use HTTPS.")) << text.err.toStdString();

    const test::CliResult json = run_cli({"--profile-dir", dir.path(), "--json", "update", "check"}, env);
    EXPECT_EQ(json.exit_code, 1);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // The fallback is the opposite of the expected value, so a missing field fails too.
    EXPECT_EQ(o.value("available").toBool(true), false);
    // A missing key would be undefined rather than null, so info has to be present in the object.
    EXPECT_TRUE(o.value("info").isNull());
    EXPECT_EQ(o.value("error").toString(), "The update endpoint must use HTTPS.");
    EXPECT_EQ(plain.request_count(), 0u);
    EXPECT_FALSE(QFileInfo::exists(dir.file("updates")));
}

TEST(CliUpdateCheck, ABuildWithoutAnUpdateHostSaysUpdatesAreNotConfigured) {
    // The endpoint is set when the program is built, so this case can only be tested where that
    // value is empty.
    if (!DEFAULT_UPDATE_ENDPOINT.isEmpty()) GTEST_SKIP() << "built with an update host";
    test::TempDir dir;
    const auto env = update_env(QString(), dir.file("updates"));
    const test::CliResult text = run_cli({"--profile-dir", dir.path(), "update", "check"}, env);
    EXPECT_EQ(text.exit_code, 1);
    // Compared in full, newline included, so nothing else may be written to the error stream.
    EXPECT_EQ(text.err, "Updates are not configured in this build.\n");
    const test::CliResult json = run_cli({"--profile-dir", dir.path(), "--json", "update", "check"}, env);
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).object().value("error").toString(),
              "Updates are not configured in this build.");
}

TEST(CliUpdateCheck, UntrustedServiceIsUnavailableAndNothingIsStaged) {
    // The test CA is not in the system store: verification must refuse the server.
    test::TempDir dir;
    test::TestServer server(test::TestServer::Https);
    server->Get(".*", [](const httplib::Request&, httplib::Response& res) {
        // The manifest offers a newer version with a well-formed digest and an HTTPS installer, so
        // only the certificate can be the cause of the refusal.
        res.set_content(R"({"version": "9.0", "installerUrl": "https://127.0.0.1/x.exe",
                            "sha256": "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"})",
                        "application/json");
    });
    server.start();
    const test::CliResult r = run_cli({"--profile-dir", dir.path(), "--json", "update", "check"},
                                      update_env(server.url("/_functions/kestrovaUpdateCheck"), dir.file("updates")));
    EXPECT_EQ(r.exit_code, 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_FALSE(o.value("available").toBool(true));
    EXPECT_TRUE(o.value("error").toString().startsWith("Update check unavailable: NetworkError: "))
        << r.out.toStdString();
    // The handshake fails before an HTTP request is sent, so the handler above is not reached.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_FALSE(QFileInfo::exists(dir.file("updates")));
}

TEST(CliUpdateCheck, UsageErrors) {
    test::TempDir dir;
    // A missing subcommand, an unknown one and a surplus argument. Exit code 2 keeps usage
    // mistakes apart from a check that failed, which gives 1.
    for (const QStringList& args : {QStringList{"update"}, QStringList{"update", "stage"}, QStringList{"update", "check", "x"}}) {
        const test::CliResult r = run_cli(QStringList{"--profile-dir", dir.path()} + args);
        EXPECT_EQ(r.exit_code, 2) << args.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace kestrova
