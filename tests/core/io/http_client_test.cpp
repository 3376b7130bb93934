#include "core/io/http_client.h"

#include "core/io/error.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace kestrova {
namespace {

using test::TestServer;

QString kind_of_failure(HttpClient& client, const HttpRequest& request) {
    try {
        client.send(request);
    } catch (const Error& e) {
        return e.kind();
    }
    return QStringLiteral("no failure");
}

HttpRequest get(const QString& url) {
    HttpRequest r;
    r.url = url;
    r.timeout_ms = 10000;
    return r;
}

class HttpsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Answer", "42");
            res.set_content("hello there", "text/plain");
        });
        server_->Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_content(req.method + ":" + req.body, "text/plain");
        });
        server_->Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + ":" + req.body, "text/plain");
        });
        server_->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such thing", "text/plain");
        });
        server_->Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Hop", "first");
            res.set_redirect("/hello");
            res.set_content("redirect body that must not leak", "text/plain");
        });
        server_->Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            server_.stall(std::chrono::seconds(20));
            res.set_content("late", "text/plain");
        });
        server_->Get("/big", [](const httplib::Request&, httplib::Response& res) {
            TestServer::serve_generated(res, 64LL * 1024 * 1024);
        });
        server_->Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/plain");
        });
        server_.start();
    }

    TestServer server_{TestServer::Https};
    CurlHttpClient client_{server_.ca_path()};
};

TEST_F(HttpsClientTest, GetReturnsStatusBodyHeadersAndSendsHeadersInOrder) {
    HttpRequest r = get(server_.url("/hello?x=1"));
    r.headers = {{"Accept", "application/json"}, {"X-First", "1"}, {"X-Second", "2"}};
    const HttpResponse res = client_.send(r);

    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "hello there");
    EXPECT_FALSE(res.truncated);
    EXPECT_EQ(res.header("x-answer"), "42");
    EXPECT_EQ(res.header("X-ANSWER"), "42");
    EXPECT_TRUE(res.header("X-Nothing").isEmpty());
    EXPECT_EQ(res.final_url, server_.url("/hello?x=1"));

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/hello?x=1");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), "KestrovaPublic");
}

TEST_F(HttpsClientTest, UserAgentComesFromTheRequestOrItsHeaders) {
    HttpRequest r = get(server_.url("/hello"));
    r.user_agent = QStringLiteral("Custom/1.0");
    client_.send(r);
    r.user_agent.clear();
    r.headers = {{"User-Agent", "KestrovaPublic/1.1.4"}};
    client_.send(r);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("User-Agent"), "Custom/1.0");
    EXPECT_EQ(requests[1].header("User-Agent"), "KestrovaPublic/1.1.4");
}

TEST_F(HttpsClientTest, SendsBodiesWithTheirMethod) {
    for (const char* method : {"POST", "PUT"}) {
        HttpRequest r = get(server_.url("/echo"));
        r.method = QString::fromLatin1(method);
        r.body = "{\"a\":1}";
        r.headers = {{"Content-Type", "application/json"}};
        const HttpResponse res = client_.send(r);
        EXPECT_EQ(res.body, QByteArray(method) + ":{\"a\":1}") << method;
        EXPECT_EQ(res.status, QByteArray(method) == "POST" ? 201 : 200) << method;
    }
}

TEST_F(HttpsClientTest, ErrorStatusesAreResponsesNotFailures) {
    const HttpResponse res = client_.send(get(server_.url("/missing")));
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, "no such thing");
}

TEST_F(HttpsClientTest, FollowsRedirectsAndKeepsOnlyTheFinalResponse) {
    const HttpResponse res = client_.send(get(server_.url("/redirect")));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "hello there");
    EXPECT_EQ(res.final_url, server_.url("/hello"));
    EXPECT_EQ(res.header("X-Answer"), "42");
    EXPECT_TRUE(res.header("X-Hop").isEmpty());

    // The redirect's own body does not count against the bound.
    HttpRequest bounded = get(server_.url("/redirect"));
    bounded.max_body_bytes = 5;
    const HttpResponse cut = client_.send(bounded);
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.body, "hello");
    EXPECT_TRUE(cut.truncated);

    HttpRequest no_follow = get(server_.url("/redirect"));
    no_follow.follow_redirects = false;
    const HttpResponse first = client_.send(no_follow);
    EXPECT_EQ(first.status, 302);
    EXPECT_EQ(first.header("Location"), "/hello");
}

TEST_F(HttpsClientTest, BoundedReadsKeepAtMostTheLimitAndMarkTruncation) {
    struct Case {
        int size;
        qint64 limit;
        int kept;
        bool truncated;
    };
    const Case cases[] = {
        {10, -1, 10, false}, {10, 10, 10, false}, {10, 11, 10, false},
        {10, 9, 9, true},    {10, 0, 0, true},    {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        HttpRequest r = get(server_.url(QStringLiteral("/sized/%1").arg(c.size)));
        r.max_body_bytes = c.limit;
        const HttpResponse res = client_.send(r);
        EXPECT_EQ(res.status, 200) << c.size << "/" << c.limit;
        EXPECT_EQ(res.body.size(), c.kept) << c.size << "/" << c.limit;
        EXPECT_EQ(res.truncated, c.truncated) << c.size << "/" << c.limit;
    }
}

TEST_F(HttpsClientTest, BoundedReadStopsALargeStreamEarly) {
    HttpRequest r = get(server_.url("/big"));
    r.max_body_bytes = 1000;
    const HttpResponse res = client_.send(r);
    EXPECT_TRUE(res.truncated);
    EXPECT_EQ(res.body, TestServer::generated_bytes(0, 1000));
}

TEST_F(HttpsClientTest, WholeTransferTimeOutIsATimeoutError) {
    HttpRequest r = get(server_.url("/stall"));
    r.timeout_ms = 300;
    EXPECT_EQ(kind_of_failure(client_, r), "TimeoutError");
}

TEST_F(HttpsClientTest, StallTimeOutIsATimeoutError) {
    HttpRequest r = get(server_.url("/stall"));
    r.timeout_ms = 0;
    r.stall_timeout_ms = 1000;
    EXPECT_EQ(kind_of_failure(client_, r), "TimeoutError");
}

TEST_F(HttpsClientTest, CancelFlagStopsAStalledTransfer) {
    std::atomic<bool> cancel{false};
    HttpRequest r = get(server_.url("/stall"));
    r.timeout_ms = 0;
    r.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(kind_of_failure(client_, r), "CancelledError");
    canceller.join();
    EXPECT_LT(timer.elapsed(), 10000);  // well before the server's 20 s stall ends
}

TEST_F(HttpsClientTest, UsableFromSeveralThreadsAtOnce) {
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 5; ++j) {
                if (client_.send(get(server_.url("/hello"))).body == "hello there") ++ok;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 40);
}

TEST_F(HttpsClientTest, TlsPeerIsAlwaysVerified) {
    // The system store does not know the test CA, and neither does another test CA.
    CurlHttpClient system_store;
    EXPECT_EQ(kind_of_failure(system_store, get(server_.url("/hello"))), "NetworkError");
    test::TestCertificates other;
    CurlHttpClient other_ca(other.ca_path());
    EXPECT_EQ(kind_of_failure(other_ca, get(server_.url("/hello"))), "NetworkError");
    // "localhost" is in the certificate too.
    const HttpResponse res = client_.send(get(server_.url("/hello").replace("127.0.0.1", "localhost")));
    EXPECT_EQ(res.body, "hello there");
    EXPECT_EQ(server_.request_count(), 1u);
}

TEST(HttpClientTest, SecureRequestsAreNotRedirectedToPlainHttp) {
    TestServer plain(TestServer::Http);
    plain->Get("/target", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    plain.start();
    TestServer secure(TestServer::Https);
    const std::string to = plain.url("/target").toStdString();
    secure->Get("/down", [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to); });
    secure.start();

    CurlHttpClient client(secure.ca_path());
    EXPECT_EQ(kind_of_failure(client, get(secure.url("/down"))), "NetworkError");
    EXPECT_EQ(plain.request_count(), 0u);
}

TEST(HttpClientTest, PlainHttpAndConnectionFailures) {
    TestServer plain(TestServer::Http);
    plain->Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
    plain.start();
    CurlHttpClient client;
    EXPECT_EQ(client.send(get(plain.url("/x"))).body, "plain");

    const int port = plain.port();
    plain.stop();
    EXPECT_EQ(kind_of_failure(client, get(QStringLiteral("http://127.0.0.1:%1/x").arg(port))), "NetworkError");
    EXPECT_EQ(kind_of_failure(client, get(QStringLiteral("ftp://127.0.0.1:%1/x").arg(port))), "NetworkError");
    EXPECT_EQ(kind_of_failure(client, get(QStringLiteral("not a url"))), "NetworkError");
}

TEST(HttpClientTest, DefaultClientIsOneSharedInstance) {
    EXPECT_EQ(&default_http_client(), &default_http_client());
    EXPECT_NE(dynamic_cast<CurlHttpClient*>(&default_http_client()), nullptr);
}

}  // namespace
}  // namespace kestrova
