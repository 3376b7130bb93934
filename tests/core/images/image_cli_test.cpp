/*
 * Runs the image prepare command through the command line and checks its exit codes, output and
 * stored files. The fixture gives every test its own temporary directories, so accepted images
 * from one test cannot be reused in another. Local files and a small HTTP server supply the
 * pictures. The tests cover the JSON and the text form of the result, the handling of credentials
 * in an address, and the difference between a rejected image and a wrong call.
 */
#include "cli/cli_support.h"
#include "image_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::CliResult;
using test::run_cli;
using test::TempDir;

class ImageCliTest : public ::testing::Test {
protected:
    // Cache, home and profile all lie below tmp, which keeps a run away from the user's own data.
    // Calls within one test share these directories, so a second call sees what the first one
    // stored.
    CliResult cli(const QStringList& args) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("KESTROVA_PUBLIC_IMAGE_CACHE"), tmp.file(QStringLiteral("cache")));
        env.insert(QStringLiteral("HOME"), tmp.file(QStringLiteral("home")));
        return run_cli(QStringList{QStringLiteral("--profile-dir"), tmp.file(QStringLiteral("profile"))} + args, env);
    }
    TempDir tmp;
};

TEST_F(ImageCliTest, PreparesAndPrintsTheRecord) {
    // Width and height differ, so swapping them would show up in the checks below.
    const QString photo = tmp.write(QStringLiteral("photo.png"), test::png_bytes(test::solid(12, 7, {9, 9, 9})));
    const CliResult r = cli({QStringLiteral("--json"), QStringLiteral("image"), QStringLiteral("prepare"), photo,
                             QStringLiteral("--destination"), QStringLiteral(" Main  Website ")});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o.keys().size(), 10);
    EXPECT_EQ(o.value("source_reference").toString(), photo);
    EXPECT_EQ(o.value("output_mime").toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(o.value("width").toInt(), 12);
    EXPECT_EQ(o.value("height").toInt(), 7);
    // The destination name is trimmed, its inner run of blanks becomes one, and it is lowercased,
    // so different spellings of a name share one key.
    EXPECT_EQ(o.value("destination_key").toString(), QStringLiteral("main website"));
    // Compared as a JSON value, because toBool() would also give false for a key that is not
    // there.
    EXPECT_EQ(o.value("reused_accepted_transform"), QJsonValue(false));
    EXPECT_TRUE(QFile::exists(o.value("output_path").toString()));

    const CliResult text = cli({QStringLiteral("image"), QStringLiteral("prepare"), photo});
    ASSERT_EQ(text.exit_code, 0);
    // The text form starts with the same output path as the JSON run, although no destination is
    // given this time.
    EXPECT_TRUE(text.out.startsWith(o.value("output_path").toString() + QStringLiteral("\nimage/jpeg, 12 x 7 pixels, ")))
        << text.out.toStdString();
}

// The credentials of an image address are used for the download and then kept nowhere: the
// registry, the printed record and the failure messages carry "[REDACTED]" instead.
TEST_F(ImageCliTest, CredentialsInTheAddressAreNeitherStoredNorPrinted) {
    test::TestServer server(test::TestServer::Http);
    const std::string png = test::png_bytes(test::solid(8, 5, {200, 10, 10})).toStdString();
    std::string seen_authorization;
    // Keeps the received header, so the test can prove that the credentials did reach the download
    // and were not simply dropped.
    server->Get("/photo.png", [&](const httplib::Request& req, httplib::Response& res) {
        seen_authorization = req.get_header_value("Authorization");
        res.set_content(png, "image/png");
    });
    server->Get("/missing.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.start();
    const QString secret = QStringLiteral("s3cr3t-pw");
    const QString address = server.url(QStringLiteral("/photo.png")).replace(
        QStringLiteral("http://"), QStringLiteral("http://shop:") + secret + QLatin1Char('@'));
    // The whole part before the @ is replaced, the user name as well as the password.
    const QString shown = server.url(QStringLiteral("/photo.png")).replace(QStringLiteral("http://"),
                                                                          QStringLiteral("http://[REDACTED]@"));

    CliResult r = cli({QStringLiteral("--json"), QStringLiteral("image"), QStringLiteral("prepare"), address});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    // Basic authentication sends the user name and password, joined by a colon, in Base64.
    EXPECT_EQ(seen_authorization, "Basic " + QByteArray("shop:" + secret.toUtf8()).toBase64().toStdString());
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object().value("source_reference").toString(), shown);
    EXPECT_FALSE(r.out.contains(secret));
    const QByteArray registry = TempDir::read(QDir(tmp.file(QStringLiteral("cache"))).filePath(QStringLiteral("accepted_transformations.json")));
    // This check gives the next one its worth: an absent or empty registry would not contain the
    // password either.
    EXPECT_TRUE(registry.contains(shown.toUtf8())) << registry.toStdString();
    EXPECT_FALSE(registry.contains(secret.toUtf8())) << registry.toStdString();

    // The text form is printed separately from the JSON record, so it needs its own search for the
    // password.
    r = cli({QStringLiteral("image"), QStringLiteral("prepare"), address});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(secret)) << r.out.toStdString();

    // Only the file name changes, so the failing download still carries the credentials. The copy
    // is needed because replace() changes the string it is called on.
    r = cli({QStringLiteral("image"), QStringLiteral("prepare"),
             QString(address).replace(QStringLiteral("photo"), QStringLiteral("missing"))});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(r.err.contains(secret)) << r.err.toStdString();
}

TEST_F(ImageCliTest, RejectionsAndUsageErrors) {
    // The name claims a JPEG while the content is plain text. The message below reports both, the
    // type declared by the name and the one detected from the bytes.
    const QString fake = tmp.write(QStringLiteral("photo.jpg"), "not an image");
    const CliResult r = cli({QStringLiteral("image"), QStringLiteral("prepare"), fake});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.trimmed(), QStringLiteral(
        "The selected file is not a supported raster image (declared image/jpeg, detected application/octet-stream)."));
    // The reason goes to the error stream only, so a script reading the output does not take it
    // for a path.
    EXPECT_TRUE(r.out.isEmpty());

    // Exit code 2 stands for a wrong call, here a missing path and then an unknown subcommand.
    // Code 1 above means that the call was valid but the image was refused.
    EXPECT_EQ(cli({QStringLiteral("image"), QStringLiteral("prepare")}).exit_code, 2);
    EXPECT_EQ(cli({QStringLiteral("image"), QStringLiteral("resize"), fake}).exit_code, 2);
}

}  // namespace
}  // namespace kestrova
