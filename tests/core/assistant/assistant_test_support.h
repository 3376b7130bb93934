#pragma once

#include "core/assistant/assistant_brain.h"
#include "core/io/http_client.h"
#include "support/temp_dir.h"

#include <functional>
#include <memory>
#include <vector>

namespace kestrova::test {

// Clears every assistant setting for the lifetime of the guard, so that the developer's
// own environment never reaches a test.
class CleanAssistantEnv {
public:
    CleanAssistantEnv() {
        for (const char* name : {"KESTROVA_OPENAI_API_KEY", "OPENAI_API_KEY", "KESTROVA_OPENAI_MODEL", "OPENAI_MODEL",
                                 "KESTROVA_OPENAI_BASE_URL"})
            guards_.push_back(std::make_unique<ScopedEnv>(name, QByteArray()));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> guards_;
};

// Records every request and answers with `reply` (200 with an empty body by default).
class FakeHttpClient : public HttpClient {
public:
    std::vector<HttpRequest> sent;
    std::function<HttpResponse(const HttpRequest&)> reply = [](const HttpRequest&) { return json(200, {}); };

    HttpResponse send(const HttpRequest& request) override {
        sent.push_back(request);
        return reply(request);
    }

    ChatOptions options(int timeout_ms = OPENAI_TIMEOUT_MS) {
        ChatOptions o;
        o.client = this;
        o.timeout_ms = timeout_ms;
        return o;
    }

    static HttpResponse json(int status, const QByteArray& body) {
        HttpResponse r;
        r.status = status;
        r.body = body;
        return r;
    }
    // A Chat Completions reply whose answer is `content` (a JSON value, already encoded).
    static HttpResponse completion(const QByteArray& content_json) {
        return json(200, R"({"id": "chatcmpl-1", "choices": [{"index": 0, "message": {"role": "assistant", "content": )" +
                             content_json + "}}]}");
    }
};

}  // namespace kestrova::test
