/*
 * Runs prepare_image on web addresses and checks which answers it accepts, which it refuses and
 * with what words. A local test server offers one route for each kind of answer, and
 * CurlHttpClient fetches from it, so real transfers pass through the pipeline. SetUp registers the
 * routes before it starts the server; the tests then look at the returned PreparedImage, the
 * server's request log or the cache folder, which an environment variable places inside a
 * temporary directory. The last test swaps in a client that records the request and answers from
 * memory.
 */
#include "core/images/image_pipeline.h"

#include "image_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::TestServer;

// Passing the size keeps zero bytes inside the image; building the string from the pointer alone
// would stop at the first one.
std::string to_std(const QByteArray& b) { return std::string(b.constData(), size_t(b.size())); }

class ImageDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::init_vips();
        jpeg = test::jpeg_bytes(test::solid(30, 20, {0, 128, 255}));
        // The route handlers capture this string by value, so they share no state with the
        // fixture's own jpeg member.
        const std::string body = to_std(jpeg);
        server->Get("/photo.jpg", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "image/jpeg");
        });
        server->Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/photo.jpg");
        });
        // JPEG bytes under a type with capitals and a parameter: the recorded type must come out
        // as image/png, and the image must still be accepted.
        server->Get("/with-params", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "Image/PNG; charset=binary");
        });
        server->Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>Not here</body></html>", "text/html; charset=utf-8");
        });
        server->Get("/text-jpeg", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/plain");
        });
        server->Get("/untyped", [body](const httplib::Request&, httplib::Response& res) {
            res.body = body;  // no Content-Type header at all
        });
        server->Get("/malformed-type", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "jpeg");
        });
        // The header claims JPEG and white space comes before the doctype, so only a look into the
        // body can unmask this page.
        server->Get("/disguised-page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\r\n  <!DOCTYPE html><html></html>", "image/jpeg");
        });
        server->Get("/not-an-image", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("PK\x03\x04 zip bytes", "image/jpeg");
        });
        server->Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // Goes past even the MAX_DOWNLOAD_BYTES + 1 that the pipeline asks of its client.
            TestServer::serve_generated(res, MAX_DOWNLOAD_BYTES + 4096, "image/jpeg");
        });
        server->Get("/at-limit", [](const httplib::Request&, httplib::Response& res) {
            TestServer::serve_generated(res, MAX_DOWNLOAD_BYTES, "image/jpeg");
        });
        server->Get("/gone", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("gone", "text/plain");
        });
        server.start();
    }

    PreparedImage prepare(const QString& path) { return prepare_image(server.url(path), QString(), client); }
    // Returns the message of an ImageNormalizationError, or an empty string when the image was
    // accepted. Other exceptions pass through and fail the test, so a transport failure cannot be
    // mistaken for a rejection.
    QString rejection(const QString& path) {
        try {
            prepare(path);
        } catch (const ImageNormalizationError& e) {
            return e.message();
        }
        return {};
    }
    // entryList gives an empty list for a folder that does not exist, so a cache that was never
    // created counts as empty too.
    QStringList cache_files() const { return QDir(tmp.file(QStringLiteral("cache"))).entryList(QDir::Files); }

    TempDir tmp;
    // The initializer calls tmp.file, so this member must stay declared after tmp: members are
    // built in order of declaration.
    ScopedEnv env{"KESTROVA_PUBLIC_IMAGE_CACHE", tmp.file(QStringLiteral("cache")).toUtf8()};
    TestServer server;
    CurlHttpClient client;
    QByteArray jpeg;
};

TEST_F(ImageDownloadTest, FetchesAnImageFollowingRedirects) {
    const QString url = server.url(QStringLiteral("/moved"));
    const PreparedImage p = prepare_image(url, QStringLiteral("Web"), client);
    // The reference stays the address the caller gave, not the one the redirect led to.
    EXPECT_EQ(p.source_reference, url);
    EXPECT_EQ(p.width, 30);
    EXPECT_EQ(p.output_mime, QStringLiteral("image/jpeg"));
    EXPECT_TRUE(QFile::exists(p.output_path));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("User-Agent"), "KestrovaPublic/1.1");
    EXPECT_EQ(requests[1].path, "/photo.jpg");

    const QJsonObject entry = QJsonDocument::fromJson(TempDir::read(
        tmp.file(QStringLiteral("cache/accepted_transformations.json")))).object().value(p.source_fingerprint).toObject();
    // The registry is keyed by the source fingerprint, and the type it holds comes from the final
    // answer.
    EXPECT_EQ(entry.value("declared_mime").toString(), QStringLiteral("image/jpeg"));
}

TEST_F(ImageDownloadTest, DeclaredTypeIsTheBareMediaType) {
    prepare(QStringLiteral("/with-params"));
    const QJsonObject reg = QJsonDocument::fromJson(TempDir::read(
        tmp.file(QStringLiteral("cache/accepted_transformations.json")))).object();
    ASSERT_EQ(reg.size(), 1);
    // The bytes are JPEG, so a declared type that differs from the detected one is recorded but
    // does not cause a rejection.
    EXPECT_EQ(reg.begin()->toObject().value("declared_mime").toString(), QStringLiteral("image/png"));
    // The scheme is recognised without regard to case.
    const QString upper = server.url(QStringLiteral("/photo.jpg")).replace(QLatin1String("http://"), QLatin1String("HTTP://"));
    EXPECT_EQ(prepare_image(upper, QString(), client).width, 30);
}

TEST_F(ImageDownloadTest, RejectsWebPagesAndTextAnswers) {
    const QString web_page = QStringLiteral("The image address returned a web page instead of image bytes.");
    // The middle three serve the same JPEG that /photo.jpg delivers successfully, so their
    // Content-Type alone gets them refused. The disguised page is the reverse: its header is fine
    // and its body is not.
    for (const char* path : {"/page", "/text-jpeg", "/untyped", "/malformed-type", "/disguised-page"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(rejection(QString::fromLatin1(path)), web_page);
    }
    // An image type in the header and a body that is not HTML get past the web page check, so the
    // signature check answers and names both types.
    EXPECT_EQ(rejection(QStringLiteral("/not-an-image")),
              QStringLiteral("The selected file is not a supported raster image (declared image/jpeg, detected application/octet-stream)."));
    EXPECT_TRUE(cache_files().isEmpty());
}

TEST_F(ImageDownloadTest, BoundsTheBody) {
    EXPECT_EQ(rejection(QStringLiteral("/huge")), QStringLiteral("The image download is larger than the safe input limit."));
    // Exactly the limit is read whole and judged by its bytes.
    EXPECT_TRUE(rejection(QStringLiteral("/at-limit")).startsWith(QLatin1String("The selected file is not a supported raster image")));
    EXPECT_TRUE(cache_files().isEmpty());
}

TEST_F(ImageDownloadTest, TransportFailuresReachTheCallerUnchanged) {
    try {
        prepare(QStringLiteral("/gone"));
        // FAIL returns from the test body instead of throwing, so the handlers below do not catch
        // it.
        FAIL() << "an HTTP error status must fail";
    } catch (const ImageNormalizationError&) {
        FAIL() << "an HTTP error is not a rejected image";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("HTTPError"));
        EXPECT_EQ(e.message(), QStringLiteral("The image could not be downloaded from 127.0.0.1: the server answered "
                                              "with HTTP status 404."));
    }

    // Built before the stop, so it names the port that is about to close.
    const QString dead = server.url(QStringLiteral("/photo.jpg"));
    server.stop();
    try {
        prepare_image(dead, QString(), client);
        FAIL() << "a refused connection must fail";
    } catch (const ImageNormalizationError&) {
        FAIL() << "a network failure is not a rejected image";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), QStringLiteral("NetworkError"));
        // A sentence first, then the transfer library's own text.
        const QString lead = QStringLiteral("The image could not be downloaded from 127.0.0.1: ");
        EXPECT_TRUE(e.message().startsWith(lead)) << e.message().toStdString();
        // Something must follow the lead sentence, but its wording belongs to the library and is
        // not pinned down.
        EXPECT_GT(e.message().size(), lead.size() + 5);
    }
    EXPECT_TRUE(cache_files().isEmpty());
}

// What the pipeline asks of the transport.
class RecordingClient : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request) override {
        seen = request;
        HttpResponse response;
        response.status = 200;
        // The header name is in lower case and must still be found; an answer without a type would
        // be refused like /untyped.
        response.headers = {{QStringLiteral("content-type"), QStringLiteral("image/gif")}};
        response.body = body;
        return response;
    }
    HttpRequest seen;
    QByteArray body;
};

TEST_F(ImageDownloadTest, AsksForABoundedTimedGet) {
    RecordingClient recording;
    recording.body = test::gif_bytes(test::solid(4, 4, {1, 2, 3}));
    prepare_image(QStringLiteral("  https://images.example.test/a.gif "), QString(), recording);
    EXPECT_EQ(recording.seen.method, QStringLiteral("GET"));
    EXPECT_EQ(recording.seen.url, QStringLiteral("https://images.example.test/a.gif"));
    EXPECT_EQ(recording.seen.user_agent, QStringLiteral("KestrovaPublic/1.1"));
    EXPECT_EQ(recording.seen.timeout_ms, 25000);
    // The cap is one byte above the limit, so a body of exactly MAX_DOWNLOAD_BYTES stays below it
    // and can be told apart from a longer one.
    EXPECT_EQ(recording.seen.max_body_bytes, MAX_DOWNLOAD_BYTES + 1);
    EXPECT_TRUE(recording.seen.follow_redirects);
}

}  // namespace
}  // namespace kestrova
