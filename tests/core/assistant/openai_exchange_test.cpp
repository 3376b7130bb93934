// The cloud exchange against a real local HTTPS server standing in for the API.
#include "core/assistant/assistant_brain.h"

#include "assistant_test_support.h"
#include "core/io/http_client.h"
#include "support/test_server.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace kestrova {
namespace {

using test::CleanAssistantEnv;
using test::ScopedEnv;
using test::TestServer;

// The fixed start of the reply text when the exchange fails. Tests append the exact reason where
// they know it and otherwise check only this prefix.
const QString FAILURE_LEAD =
    "I could not reach the cloud language model, so I stayed local. OpenAI connection issue: ";

class OpenAiExchange : public ::testing::Test {
protected:
    // Routes are registered before this call. The base URL and the CA path are read only once the
    // server has started.
    void start() {
        server_.start();
        base_ = std::make_unique<ScopedEnv>("KESTROVA_OPENAI_BASE_URL", server_.base_url().toUtf8());
        client_ = std::make_unique<CurlHttpClient>(server_.ca_path());
    }
    // The handler runs later, when a request arrives, so it captures the status, body and type by
    // value; references to these parameters would dangle by then.
    void answer_with(int status, std::string body, std::string type = "application/json") {
        server_->Post("/v1/chat/completions", [=, this](const httplib::Request& req, httplib::Response& res) {
            {
                // The handler runs on a server thread while the test reads from its own, so both
                // sides take the mutex.
                std::lock_guard lock(mutex_);
                bodies_.push_back(req.body);  // the server's own record is made before the body is read
            }
            res.status = status;
            res.set_content(body, type.c_str());
        });
        start();
    }
    // Needs start() first, because client_ is null until then. The options hold a plain pointer,
    // and the fixture keeps ownership of the client.
    AssistantReply ask(const QString& text, const ChatHistory* history = nullptr, int timeout_ms = 30000) {
        ChatOptions options;
        options.client = client_.get();
        options.timeout_ms = timeout_ms;
        return answer_dashboard_user(text, nullptr, history, true, options);
    }

    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

    std::mutex mutex_;
    std::vector<std::string> bodies_;
    // Must be declared before key_: members are constructed in order, so the settings are cleared
    // first and the test key is set afterwards. The other way round, the guard would wipe the key.
    CleanAssistantEnv env_;
    ScopedEnv key_{"KESTROVA_OPENAI_API_KEY", "sk-local-test"};
    TestServer server_{TestServer::Https};
    std::unique_ptr<ScopedEnv> base_;
    std::unique_ptr<CurlHttpClient> client_;
};

TEST_F(OpenAiExchange, PostsTheChatRequestAndReadsTheAnswer) {
    answer_with(200, R"({"id": "c1", "choices": [{"index": 0, "message": {"role": "assistant", "content": " Hi \u00e9! "}}]})");
    ChatHistory history{{"user", "earlier"}, {"assistant", "reply"}};
    const AssistantReply reply = ask("hello", &history);
    EXPECT_EQ(reply.source, "openai");
    // The JSON content has a space at both ends and an escaped é; the reply is trimmed and
    // decoded.
    EXPECT_EQ(reply.text, QString::fromUtf8("Hi \u00e9!"));

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-local-test");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    ASSERT_EQ(bodies().size(), 1u);
    const std::string body = bodies()[0];
    // Members in their fixed order; the history sits between the context and the message.
    const auto model = body.find("\"model\": \"gpt-4o-mini\"");
    const auto messages = body.find("\"messages\": [");
    const auto temperature = body.find("\"temperature\": 0.35");
    const auto tokens = body.find("\"max_tokens\": 650");
    // Position 1 is directly after the opening brace, so the model is the first member.
    EXPECT_EQ(model, 1u);
    EXPECT_LT(model, messages);
    EXPECT_LT(messages, temperature);
    EXPECT_LT(temperature, tokens);
    // The closing bracket in the pattern proves that the new message is the last one in the array.
    const auto earlier = body.find(R"({"role": "user", "content": "earlier"}, {"role": "assistant", "content": "reply"}, {"role": "user", "content": "hello"}])");
    EXPECT_NE(earlier, std::string::npos) << body.substr(body.size() - 200);
    // The key travels in the Authorization header and must not be repeated in the body.
    EXPECT_EQ(body.find("sk-local-test"), std::string::npos);
}

TEST_F(OpenAiExchange, UnauthorizedIsAServiceError) {
    answer_with(401, R"({"error": {"message": "Incorrect API key provided: sk-loc***test"}})");
    const AssistantReply reply = ask("hello");
    EXPECT_EQ(reply.source, "semantic_service_error");
    // An exact comparison: the reply carries the status line but not the message from the
    // service's body, which echoes part of the key.
    EXPECT_EQ(reply.text, FAILURE_LEAD + "HTTP Error 401: Unauthorized");
}

TEST_F(OpenAiExchange, BodiesThatAreNotAnAnswer) {
    struct Case {
        std::string body;
        const char* part;
    } cases[] = {
        {"<html><body>Gateway</body></html>", "not JSON"},
        {R"({"object": "list", "data": []})", "\"choices\""},
        {R"({"choices": [{"finish_reason": "stop"}]})", "\"message\""},
    };
    // Declared outside the loop because the handler captures it by reference. Each ask() waits for
    // its reply before the index moves on, so the handler serves the case being checked.
    int index = 0;
    server_->Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(cases[index].body, "application/json");
    });
    start();
    for (; index < int(std::size(cases)); ++index) {
        const AssistantReply reply = ask("hello");
        EXPECT_EQ(reply.source, "semantic_service_error");
        EXPECT_TRUE(reply.text.startsWith(FAILURE_LEAD)) << reply.text.toStdString();
        EXPECT_TRUE(reply.text.contains(QString::fromUtf8(cases[index].part))) << reply.text.toStdString();
    }
}

TEST_F(OpenAiExchange, ASilentServerTimesOut) {
    server_->Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
        server_.stall(std::chrono::seconds(10));
        res.set_content("{}", "application/json");
    });
    start();
    const auto started = std::chrono::steady_clock::now();
    const AssistantReply reply = ask("hello", nullptr, 400);
    // The bound lies between the client's 400 ms limit and the server's 10 s stall, so passing
    // means that the client gave up by itself, with ample slack for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_EQ(reply.source, "semantic_service_error");
    EXPECT_TRUE(reply.text.startsWith(FAILURE_LEAD + "the request timed out")) << reply.text.toStdString();
}

TEST_F(OpenAiExchange, NobodyListening) {
    // Starting first sets up the address and the client; stopping then leaves the client pointing
    // at an address where nothing answers.
    start();
    const QString address = server_.base_url();
    server_.stop();
    const AssistantReply reply = ask("hello");
    EXPECT_EQ(reply.source, "semantic_service_error");
    EXPECT_TRUE(reply.text.startsWith(FAILURE_LEAD)) << reply.text.toStdString();
    EXPECT_FALSE(reply.text.contains("sk-local-test"));
}

}  // namespace
}  // namespace kestrova
