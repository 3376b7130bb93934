/*
 * Exercises the updater from version comparison through the manifest check and the staged download
 * to starting the installer. Most of the work runs against a local HTTPS server whose certificate
 * authority is given to the client, so real requests, TLS and file writes take part. A test stores
 * a body under a path, builds an UpdateInfo whose digest matches it, changes one thing, and looks
 * at the result or the message. check_for_update reports trouble inside its result, while
 * stage_update and launch_staged_update throw Error. Refused downloads must also leave no staging
 * folder behind.
 */
#include "core/updates/updater.h"

#include "core/io/error.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <map>
#include <mutex>

namespace kestrova {
namespace {

using test::TempDir;
using test::TestServer;

// Upper-case hex, the form in which check_for_update hands on a digest.
QString sha256_of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()).toUpper();
}

// Turns a thrown Error into its message, so that a refusal can be compared as text. Other
// exception types are not caught and fail the test, and a call that succeeds gives a text that
// matches no expected message.
QString failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

// An HTTPS update service on 127.0.0.1: every path answers what the test put there.
class UpdateServiceTest : public ::testing::Test {
protected:
    struct Answer {
        int status = 200;
        std::string body;
    };

    void SetUp() override {
        // Must be registered before the catch-all pattern below: the server tries handlers in the
        // order they were added and would otherwise answer these paths with 404. The number in the
        // path is the body size to generate.
        server_->Get(R"(/generated/(\d+)\.exe)", [](const httplib::Request& req, httplib::Response& res) {
            TestServer::serve_generated(res, std::stoll(req.matches[1]));
        });
        server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on the server's threads while the test thread may be filling the map,
            // so both sides take the same lock.
            std::lock_guard lock(mutex_);
            // The path does not include the query string, so one stored answer serves a request
            // whatever query is appended.
            auto it = answers_.find(req.path);
            if (it == answers_.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.body, "application/octet-stream");
        });
        server_.start();
    }

    // A second answer for the same path replaces the first, so a test that needs two different
    // bodies at once must use two paths.
    void answer(const std::string& path, const QByteArray& body, int status = 200) {
        std::lock_guard lock(mutex_);
        answers_[path] = {status, body.toStdString()};
    }

    QString check_path() const { return server_.url("/_functions/kestrovaUpdateCheck"); }

    UpdateCheckResult check_with_manifest(const QByteArray& manifest, int status = 200) {
        answer("/_functions/kestrovaUpdateCheck", manifest, status);
        return check_for_update(CURRENT_VERSION, check_path(), 8000, client_);
    }

    // The digest is taken from the bytes actually served, so the result can be staged as it
    // stands. Tests for refusals start from it and spoil single fields.
    UpdateInfo info_for(const std::string& path, const QByteArray& served, const QString& version = "1.2.0") {
        answer(path, served);
        UpdateInfo info;
        info.version = version;
        info.installer_url = server_.url(QString::fromStdString(path));
        info.sha256 = sha256_of(served);
        return info;
    }

    // Has to stay declared before client_, whose initialiser asks the server for its certificate
    // path; members are initialised in declaration order.
    TestServer server_{TestServer::Https};
    CurlHttpClient client_{server_.ca_path()};
    TempDir temp_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
};

TEST(UpdateVersionTest, ComparesDottedWholeNumbersPartByPart) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.1.10", "1.1.9", true}, {"1.2", "1.1.9", true},   {"1.1.4.0", "1.1.4", true}, {"1.1.4", "1.1.4", false},
        {"1.1.3", "1.1.4", false}, {"1.1.4", "1.1.4.0", false}, {"01.1.5", "1.1.4", true}, {"1.01.4", "1.1.4", false},
        {" 2 ", "1.9.9", true},    {"100000000000000000000001", "100000000000000000000000", true},
        {"9", "10", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    }
    // These two lines expect the running version to be 1.1.4, as do the User-Agent checks and the
    // manifest rows further down. They have to change together when the version does.
    EXPECT_TRUE(is_newer_version("1.1.5"));   // against the running version
    EXPECT_FALSE(is_newer_version("1.1.4"));
}

TEST(UpdateVersionTest, RejectsAnythingButDigitsAndDots) {
    // Outer spaces are allowed, as the previous test shows, but a space inside, an empty part or
    // digits from another script are not. Each bad value is tried on both sides, and the message
    // quotes it untrimmed.
    for (const char* bad : {"1.2-beta", "", "  ", "1..2", ".1", "1.", "v1.2", "1.2 .3", "1,2", "١.٢", "../1"}) {
        EXPECT_EQ(failure_of([&] { is_newer_version(bad, "1.0"); }), QStringLiteral("Invalid version: %1").arg(bad))
            << bad;
        EXPECT_EQ(failure_of([&] { is_newer_version("1.0", bad); }), QStringLiteral("Invalid version: %1").arg(bad))
            << bad;
    }
    try {
        _version_tuple("x");
        FAIL();
    } catch (const Error& e) {
        // The kind matters because check_for_update puts it in front of the message it reports.
        EXPECT_EQ(e.kind(), "ValueError");
    }
    // Parts stay strings with leading zeros removed, and a lone zero is kept as 0 rather than
    // becoming empty.
    EXPECT_EQ(_version_tuple(" 007.0.10 "), (QStringList{"7", "0", "10"}));
}

TEST(UpdateFoldersTest, EndpointAndStagingFolderFollowTheEnvironment) {
    TempDir home;
    {
        test::ScopedEnv endpoint("KESTROVA_UPDATE_ENDPOINT", "  https://example.test/check  ");
        EXPECT_EQ(_update_endpoint(), "https://example.test/check");
    }
    {
        // An empty variable counts as not set and falls back to the endpoint built into the
        // program.
        test::ScopedEnv endpoint("KESTROVA_UPDATE_ENDPOINT", "");
        EXPECT_EQ(_update_endpoint(), DEFAULT_UPDATE_ENDPOINT.trimmed());
    }
    {
        test::ScopedEnv dir("KESTROVA_UPDATE_DIR", " /some/where ");
        EXPECT_EQ(_updates_root(), " /some/where ");  // used unchanged
    }
    // Stays in force to the end of the test, so that the folder is taken from LOCALAPPDATA and,
    // once that is empty as well, from the home directory.
    test::ScopedEnv no_dir("KESTROVA_UPDATE_DIR", "");
    {
        test::ScopedEnv local("LOCALAPPDATA", home.path().toUtf8());
        EXPECT_EQ(_updates_root(), home.path() + "/KestrovaPublic/updates");
    }
    test::ScopedEnv no_local("LOCALAPPDATA", "");
    EXPECT_EQ(_updates_root(), QDir::homePath() + "/KestrovaPublic/updates");
    EXPECT_EQ(staged_installer_name("1.2.0"), "Kestrova_Public_v1.2.0_Setup.exe");
    EXPECT_EQ(staged_download_name("1.2.0"), "Kestrova_Public_v1.2.0_Setup.download");
}

TEST(UpdateCheckTest, DefaultEndpointComesFromTheBuildsHost) {
    EXPECT_EQ(update_endpoint_for_host(" updates.example.com "),
              "https://updates.example.com/_functions/kestrovaUpdateCheck");
    // A blank host must give an empty endpoint and not a URL with no host in it, since an empty
    // endpoint is what makes the check report that updates are not configured.
    EXPECT_EQ(update_endpoint_for_host(""), "");
    EXPECT_EQ(update_endpoint_for_host("  "), "");
}

TEST(UpdateCheckTest, WithoutAConfiguredHostNothingIsChecked) {
    // The fallback endpoint is fixed at build time, so this path exists only in a build that has
    // none.
    if (!DEFAULT_UPDATE_ENDPOINT.isEmpty()) GTEST_SKIP() << "built with an update host";
    test::ScopedEnv endpoint("KESTROVA_UPDATE_ENDPOINT", "");
    const UpdateCheckResult r = check_for_update();
    EXPECT_FALSE(r.available);
    EXPECT_EQ(r.error, "Updates are not configured in this build.");
}

TEST_F(UpdateServiceTest, PlainHttpEndpointIsRefusedWithoutARequest) {
    TestServer plain(TestServer::Http);
    plain->Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    plain.start();
    struct Case {
        QString endpoint;
        const char* error;
    };
    // Blank endpoints must be told apart from wrong schemes: whitespace alone is trimmed to
    // nothing and reported as not configured, not as a missing HTTPS.
    const Case cases[] = {
        {plain.url("/_functions/kestrovaUpdateCheck"), "The update endpoint must use HTTPS."},
        {QStringLiteral("ftp://x/y"), "The update endpoint must use HTTPS."},
        {QString(), "Updates are not configured in this build."},
        {QStringLiteral(" \t "), "Updates are not configured in this build."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint.toStdString());
        const UpdateCheckResult r = check_for_update(CURRENT_VERSION, c.endpoint, 8000, client_);
        EXPECT_FALSE(r.available);
        EXPECT_FALSE(r.info.has_value());
        EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(plain.request_count(), 0u);
    // Letter case of the scheme does not matter.
    answer("/_functions/kestrovaUpdateCheck", R"({"version": "1.1.4"})");
    const UpdateCheckResult upper = check_for_update(CURRENT_VERSION, "  " + check_path().replace("https", "HTTPS"), 8000, client_);
    EXPECT_EQ(upper.error, "");
    // Exactly one, from the upper-case endpoint. The four refused cases before it sent nothing
    // here either.
    EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(UpdateServiceTest, RequestCarriesTheQueryAndHeaders) {
    answer("/_functions/kestrovaUpdateCheck", R"({"version": "1.0"})");
    check_for_update("1.1.4", check_path(), 8000, client_);
    // An endpoint that already has a query must be extended with an ampersand, not with a second
    // question mark.
    check_for_update("1.1.4", check_path() + "?channel=stable", 8000, client_);
    // Not a valid version, but the request still goes out. It shows the encoding: the space
    // becomes a plus sign and the ampersand becomes %26, so the value cannot split into two
    // parameters.
    check_for_update("1 2&3", check_path(), 8000, client_);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The platform is the one this test was built for.
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_64)
    const std::string platform = "windows-x64";
#elif defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    const std::string platform = "linux-x64";
#elif defined(Q_OS_LINUX) && defined(Q_PROCESSOR_ARM_64)
    const std::string platform = "linux-arm64";
#else
    // On other targets the expected text is the constant itself, so there the test proves only
    // where the platform is placed.
    const std::string platform = UPDATE_PLATFORM;
#endif
    EXPECT_EQ(requests[0].target, "/_functions/kestrovaUpdateCheck?version=1.1.4&platform=" + platform);
    EXPECT_EQ(requests[1].target, "/_functions/kestrovaUpdateCheck?channel=stable&version=1.1.4&platform=" + platform);
    EXPECT_EQ(requests[2].target, "/_functions/kestrovaUpdateCheck?version=1+2%263&platform=" + platform);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), "KestrovaPublic/1.1.4");
}

TEST_F(UpdateServiceTest, ManifestDecidesWhetherAnUpdateIsAvailable) {
    const QByteArray digest = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
    // The version is inserted as raw JSON, quotes included, so that a row can also pass a bare
    // null.
    auto manifest = [&](const QByteArray& version_json) {
        return "{\"version\": " + version_json + ", \"installerUrl\": \"https://host/setup.exe\", \"sha256\": \"" +
               digest + "\"}";
    };
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        bool available;
        QString error;  // exact, or a prefix when it ends with "*"
    };
    const QString unavailable = QStringLiteral("Update check unavailable: ");
    // A version that is missing, blank or not newer ends the check quietly: the row without a
    // version also has a plain HTTP installer and no digest, yet reports no error. Those fields
    // are judged only for a newer version. The server error row carries a valid manifest, so its
    // status alone decides.
    const std::vector<Case> cases = {
        {"same version", manifest("\"1.1.4\""), 200, false, ""},
        {"older version", manifest("\"1.0.9\""), 200, false, ""},
        {"no version", R"({"installerUrl": "http://x"})", 200, false, ""},
        {"null version", manifest("null"), 200, false, ""},
        {"empty version", manifest("\"  \""), 200, false, ""},
        {"longer version", manifest("\" 1.1.4.0 \""), 200, true, ""},
        {"newer version", manifest("\"1.1.10\""), 200, true, ""},
        {"letters in version", manifest("\"1.2-beta\""), 200, false, unavailable + "ValueError: Invalid version: 1.2-beta"},
        {"not an object", R"(["1.2.0"])", 200, false, unavailable + "UpdateError: Update response was not an object."},
        {"not JSON", "<html>", 200, false, unavailable + "JSONDecodeError: *"},
        {"not UTF-8", "{\"version\": \"1.2\xff\"}", 200, false, unavailable + "UnicodeDecodeError: *"},
        {"server error", manifest("\"1.2.0\""), 500, false, unavailable + "HTTPError: HTTP Error 500"},
        {"plain installer",
         R"({"version": "1.2.0", "installerUrl": "http://host/setup.exe", "sha256": ")" + digest + "\"}", 200, false,
         unavailable + "UpdateError: Update installer URL must use HTTPS."},
        {"short digest", R"({"version": "1.2.0", "installerUrl": "https://host/setup.exe", "sha256": "abc"})", 200,
         false, unavailable + "UpdateError: Update manifest SHA-256 is missing or invalid."},
        {"no digest", R"({"version": "1.2.0", "installerUrl": "https://host/setup.exe"})", 200, false,
         unavailable + "UpdateError: Update manifest SHA-256 is missing or invalid."},
    };
    for (const Case& c : cases) {
        const UpdateCheckResult r = check_with_manifest(c.body, c.status);
        EXPECT_EQ(r.available, c.available) << c.name;
        // The info must be present exactly when an update is available, so callers can rely on
        // either one.
        EXPECT_EQ(r.info.has_value(), c.available) << c.name;
        // The parser's own wording is left open. The star is cut off to get the prefix, and
        // because the star still counts in the size comparison, at least two characters of detail
        // must follow.
        if (c.error.endsWith('*')) {
            EXPECT_TRUE(r.error.startsWith(c.error.chopped(1))) << c.name << ": " << r.error.toStdString();
            EXPECT_GT(r.error.size(), c.error.size()) << c.name;
        } else {
            EXPECT_EQ(r.error, c.error) << c.name;
        }
    }
}

TEST_F(UpdateServiceTest, AvailableUpdateCarriesTheNormalisedManifest) {
    // The limit of 2000 applies after trimming. The text is sent with two spaces in front, so
    // cutting first would keep only 1998 letters and the comparison below would fail.
    const QString notes = QString(2100, QChar('n'));
    const UpdateCheckResult r = check_with_manifest(
        R"({"version": " 1.2.0 ", "installerUrl": "  HTTPS://host/Setup.exe ", "mandatory": true, "extra": 1,
            "sha256": " abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789 ",
            "releaseNotes": "  )" + notes.toUtf8() + R"(  "})");
    // Stops here on failure, because the lines below read through info.
    ASSERT_TRUE(r.available) << r.error.toStdString();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.info->version, "1.2.0");
    // Only the surrounding spaces go; the scheme keeps its letter case. The digest, by contrast,
    // is turned to upper case.
    EXPECT_EQ(r.info->installer_url, "HTTPS://host/Setup.exe");
    EXPECT_EQ(r.info->sha256, "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789");
    EXPECT_TRUE(r.info->mandatory);
    EXPECT_EQ(r.info->release_notes, notes.left(2000));

    const UpdateCheckResult plain = check_with_manifest(
        R"({"version": "1.2.0", "installerUrl": "https://host/a.exe",
            "sha256": "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"})");
    ASSERT_TRUE(plain.available);
    // Optional fields that are absent read as not mandatory and as empty notes.
    EXPECT_FALSE(plain.info->mandatory);
    EXPECT_EQ(plain.info->release_notes, "");
}

// The manifest is read up to MAX_MANIFEST_BYTES; a longer answer is refused without being
// read whole, however well-formed it is.
TEST_F(UpdateServiceTest, ManifestLargerThanTheCapIsRefused) {
    const QByteArray head = R"({"version": "1.2.0", "installerUrl": "https://host/a.exe",
        "sha256": "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789", "releaseNotes": "n)";
    // Pads the release notes with spaces to reach an exact length. The 2 stands for the closing
    // quote and brace, so head, padding and ending add up to size and the JSON stays valid.
    auto manifest_of_size = [&](qint64 size) { return head + QByteArray(size - head.size() - 2, ' ') + "\"}"; };

    const UpdateCheckResult at_cap = check_with_manifest(manifest_of_size(MAX_MANIFEST_BYTES));
    EXPECT_TRUE(at_cap.available) << at_cap.error.toStdString();

    // One byte over the cap checks the boundary; 64 MiB checks a body far beyond it.
    for (const qint64 size : {MAX_MANIFEST_BYTES + 1, qint64(64) << 20}) {
        const UpdateCheckResult r = check_with_manifest(manifest_of_size(size));
        EXPECT_FALSE(r.available) << size;
        EXPECT_EQ(r.error, "Update check unavailable: UpdateError: The update response is larger than 1 MiB.") << size;
    }
}

TEST_F(UpdateServiceTest, NetworkFailuresBecomeUnavailable) {
    // Read before stopping the server, so that the request goes to a port where nothing listens
    // any more.
    const int port = server_.port();
    server_.stop();
    const UpdateCheckResult r =
        check_for_update(CURRENT_VERSION, QStringLiteral("https://127.0.0.1:%1/check").arg(port), 8000, client_);
    EXPECT_FALSE(r.available);
    EXPECT_TRUE(r.error.startsWith("Update check unavailable: NetworkError: ")) << r.error.toStdString();
}

TEST_F(UpdateServiceTest, StagesAVerifiedPlainInstaller) {
    const QByteArray installer = "MZ fake installer bytes";
    UpdateInfo info = info_for("/files/setup.exe", installer);
    // The manifest check gives upper case, but staging must accept a lower-case digest as well.
    info.sha256 = info.sha256.toLower();
    const QString root = temp_.file("deep/staging");
    // An installer left by an earlier run has to be replaced and must not stop the staging.
    temp_.write("deep/staging/Kestrova_Public_v1.2.0_Setup.exe", "old bytes");

    const QString staged = stage_update(info, root, 60000, client_);
    EXPECT_EQ(staged, QFileInfo(root + "/Kestrova_Public_v1.2.0_Setup.exe").absoluteFilePath());
    EXPECT_EQ(TempDir::read(staged), installer);
    // The listing must hold the installer alone, so no temporary .download file may remain.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList{"Kestrova_Public_v1.2.0_Setup.exe"});

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
    EXPECT_EQ(requests[0].header("User-Agent"), "KestrovaPublic/1.1.4");
}

TEST_F(UpdateServiceTest, StagingFolderDefaultsToTheUpdateDirectory) {
    test::ScopedEnv dir("KESTROVA_UPDATE_DIR", temp_.file("from-env").toUtf8());
    // An empty folder argument makes staging use the same update folder that the environment
    // selects.
    const QString staged = stage_update(info_for("/setup.exe", "bytes"), {}, 60000, client_);
    EXPECT_EQ(staged, temp_.file("from-env/Kestrova_Public_v1.2.0_Setup.exe"));
}

TEST_F(UpdateServiceTest, DownloadSizeLimitIsExactlyTwoHundredMebibytes) {
    // The bodies are generated while streaming; the digest is computed the same way.
    auto digest_of_generated = [](qint64 size) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Works through the content in steps of 4 MiB, so the whole body is never held in memory;
        // qMin shortens the last step when the size is not a multiple of that.
        for (qint64 at = 0; at < size; at += 1 << 22) hash.addData(TestServer::generated_bytes(at, qMin<qint64>(1 << 22, size - at)));
        return QString::fromLatin1(hash.result().toHex()).toUpper();
    };
    const QString root = temp_.file("big");
    UpdateInfo info;
    info.version = "1.2.0";
    info.installer_url = server_.url(QStringLiteral("/generated/%1.exe").arg(MAX_INSTALLER_BYTES));
    info.sha256 = digest_of_generated(MAX_INSTALLER_BYTES);
    const QString staged = stage_update(info, root, 60000, client_);
    EXPECT_EQ(QFileInfo(staged).size(), MAX_INSTALLER_BYTES);
    // Frees the disk space before the second large download.
    QFile::remove(staged);

    // One byte more than allowed. The digest still belongs to the smaller body, so getting the
    // size message shows that the limit is enforced before the digests are compared.
    info.installer_url = server_.url(QStringLiteral("/generated/%1.exe").arg(MAX_INSTALLER_BYTES + 1));
    EXPECT_EQ(failure_of([&] { stage_update(info, temp_.file("bigger"), 60000, client_); }),
              "The update installer is larger than the safe download limit.");
    EXPECT_FALSE(QFileInfo::exists(temp_.file("bigger")));
}

TEST_F(UpdateServiceTest, RefusedDownloadsWriteNothing) {
    const QString root = temp_.file("never");
    // The served bytes and the digest disagree. The next two cases copy this one and add a second
    // defect, and their expected messages show that the URL and the form of the digest are judged
    // before any content is compared.
    UpdateInfo mismatch = info_for("/setup.exe", "real bytes");
    mismatch.sha256 = sha256_of("other bytes");
    UpdateInfo plain = mismatch;
    plain.installer_url = "http://127.0.0.1:1/setup.exe";
    UpdateInfo bad_digest = mismatch;
    bad_digest.sha256 = "12345";
    // Everything but the version is valid here. The version becomes part of the staged file name,
    // so it has to pass the digits-and-dots rule before it is used in a path.
    UpdateInfo traversal = info_for("/setup.exe", "real bytes");
    traversal.version = "../../escape";
    UpdateInfo missing = info_for("/setup.exe", "real bytes");
    missing.installer_url = server_.url("/nothing-here.exe");

    const std::vector<std::pair<UpdateInfo, QString>> cases = {
        {mismatch, "The downloaded update did not match the published SHA-256."},
        {plain, "Update installer URL must use HTTPS."},
        {bad_digest, "Update SHA-256 is invalid."},
        {traversal, "Invalid version: ../../escape"},
        {missing, "HTTP Error 404"},
    };
    for (const auto& [info, message] : cases) {
        EXPECT_EQ(failure_of([&] { stage_update(info, root, 60000, client_); }), message);
        // All cases share one folder, so it must still be absent after each of them.
        EXPECT_FALSE(QFileInfo::exists(root)) << message.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(temp_.file("escape")));
}

TEST_F(UpdateServiceTest, StagesTheInstallerFromAVerifiedZip) {
    const QByteArray installer = QByteArray("MZ real installer ").repeated(1000);
    // Folder entries do not count towards the single installer that is allowed, so docs/ does no
    // harm here.
    const QByteArray zip = test::build_zip({{"docs/", {}}, {"Kestrova_Public_v1.2.0_Setup.exe", installer}});
    const QString root = temp_.file("zip");
    // The .ZIP ending is recognised in any letter case. The digest covers the archive as
    // downloaded, not the installer inside it.
    const QString staged = stage_update(info_for("/release/Update.ZIP", zip), root, 60000, client_);
    EXPECT_EQ(TempDir::read(staged), installer);
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList{"Kestrova_Public_v1.2.0_Setup.exe"});
}

TEST_F(UpdateServiceTest, ZipWithoutExactlyTheOneNamedInstallerFails) {
    const QString name = "Kestrova_Public_v1.2.0_Setup.exe";
    const QString exactly_one = "The verified update ZIP must contain exactly one installer.";
    const QString unexpected = "The verified update ZIP contained an unexpected file name.";
    const QString unreadable = "The verified update ZIP could not be opened.";

    // Stored without compression, so that the payload text appears literally in the archive and
    // can be found by the next line.
    QByteArray crc_broken = test::build_zip({{name, "installer payload to corrupt"}}, /*stored=*/true);
    // Changing one letter breaks the entry's checksum. The published digest is computed later from
    // the changed archive, so it still matches and the failure has to come from reading the entry.
    crc_broken[crc_broken.indexOf("payload")] = 'P';

    // Entry names must match in full: a folder prefix, a backslash, other letter case or another
    // version is refused. A second file fails on the count even when the right name is there. The
    // size row only states a size over the limit while holding one byte, so the stated size is
    // enough to refuse it.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {test::build_zip({{"Kestrova/", {}}, {"Kestrova/" + name, "x"}}), unexpected},
        {test::build_zip({{"Kestrova\\" + name, "x"}}), unexpected},
        {test::build_zip({{name.toLower(), "x"}}), unexpected},
        {test::build_zip({{"Kestrova_Public_v1.2.1_Setup.exe", "x"}}), unexpected},
        {test::build_zip({{name, "x"}, {"readme.txt", "y"}}), exactly_one},
        {test::build_zip({{"only-a-folder/", {}}}), exactly_one},
        {test::build_zip({}), exactly_one},
        {test::with_stated_size(test::build_zip({{name, "x"}}, true), quint32(MAX_INSTALLER_BYTES + 1)),
         "The installer inside the update ZIP is too large."},
        {"this is not a zip archive at all", unreadable},
        {test::build_zip({{name, "x"}}).left(40), unreadable},
        {crc_broken, unreadable},
    };
    int i = 0;
    for (const auto& [zip, message] : cases) {
        // The counter moves on here, so the case numbers printed below start at 1 while the
        // folders start at z0.
        const QString root = temp_.file(QStringLiteral("z%1").arg(i++));
        EXPECT_EQ(failure_of([&] { stage_update(info_for("/update.zip", zip), root, 60000, client_); }), message)
            << "case " << i;
        EXPECT_FALSE(QFileInfo::exists(root)) << "case " << i;
    }
}

TEST_F(UpdateServiceTest, OnlyThePathDecidesWhetherTheDownloadIsAZip) {
    const QByteArray zip = test::build_zip({{"Kestrova_Public_v1.2.0_Setup.exe", "inside"}});
    const QString staged = stage_update(info_for("/setup.exe", zip), temp_.path(), 60000, client_);
    EXPECT_EQ(TempDir::read(staged), zip);  // kept as downloaded

    UpdateInfo info = info_for("/download", zip);
    // The .zip is now only in the query and the path is still /download, so the bytes must be kept
    // as they came.
    info.installer_url += "?file=update.zip";
    EXPECT_EQ(TempDir::read(stage_update(info, temp_.file("q"), 60000, client_)), zip);
}

TEST_F(UpdateServiceTest, DiskFailuresCarryTheirOwnMessage) {
    // A plain file takes the name of the staging folder, so the folder cannot be created. The
    // message must name that path.
    temp_.write("occupied", "a file where the folder should be");
    const QString message = failure_of([&] { stage_update(info_for("/setup.exe", "bytes"), temp_.file("occupied"), 60000, client_); });
    EXPECT_TRUE(message.contains(temp_.file("occupied"))) << message.toStdString();
}

TEST(UpdateLaunchTest, MissingInstallerIsReportedWithItsAbsolutePath) {
    TempDir temp;
    const QString cwd = QDir::currentPath();
    // A relative name is resolved against the working directory. That setting belongs to the whole
    // process, which is why the old one is put back at the end.
    QDir::setCurrent(temp.path());
    const QString missing = QDir(temp.path()).absoluteFilePath("Kestrova_Public_v9_Setup.exe");
    EXPECT_EQ(failure_of([] { launch_staged_update("Kestrova_Public_v9_Setup.exe"); }),
              "Staged update is missing: " + missing);
    // A path that exists but is a folder is reported in the same way as one that does not exist.
    QDir().mkdir("a-folder");
    EXPECT_EQ(failure_of([] { launch_staged_update("a-folder"); }),
              "Staged update is missing: " + QDir(temp.path()).absoluteFilePath("a-folder"));
    QDir::setCurrent(cwd);
}

TEST(UpdateLaunchTest, StartsTheInstallerDetachedWithTheSilentSwitches) {
    TempDir temp;
    const QString record = temp.file("arguments.txt");
    // A shell script stands in for the installer and writes one argument per line. It writes to a
    // .tmp file and then renames it, so the waiting test cannot read a half-written record.
    const QString installer = temp.write("Kestrova_Public_v1.2.0_Setup.exe",
                                         "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" + record.toUtf8() + ".tmp\"\n"
                                         "mv \"" + record.toUtf8() + ".tmp\" \"" + record.toUtf8() + "\"\n");
    // Without the execute permission the script could not be started.
    QFile::setPermissions(installer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_GT(launch_staged_update(installer), 0);
    // The launch returns without waiting for the installer, so the record is polled for up to 5
    // seconds, 500 times 10 ms. If it never appears, the comparison below fails.
    for (int i = 0; i < 500 && !QFileInfo::exists(record); ++i) QThread::msleep(10);
    EXPECT_EQ(TempDir::read(record),
              "/SP-\n/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n/RESTARTAPPLICATIONS\n");

    // This file exists, so it gets past the missing-file check and fails only when it is started.
    // That failure has its own kind and must name the file.
    const QString not_executable = temp.write("plain.exe", "not a program");
    try {
        launch_staged_update(not_executable);
        FAIL() << "started a file that is not a program";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "LaunchError");
        EXPECT_TRUE(e.message().contains(not_executable)) << e.message().toStdString();
    }
}

}  // namespace
}  // namespace kestrova
