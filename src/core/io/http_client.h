#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace kestrova {

struct HttpRequest {
    QString method = QStringLiteral("GET");
    QString url;
    std::vector<std::pair<QString, QString>> headers;  // sent in this order
    QByteArray body;
    int timeout_ms = 30000;          // whole-transfer time-out; 0 or less: none
    qint64 max_body_bytes = -1;      // read at most this many bytes of the body; -1: no bound
    bool follow_redirects = true;    // an https address is only ever redirected to https
    QString user_agent;              // empty: the client's default
    // Gives up when no byte moves for this long (connecting included); 0 or less: none.
    int stall_timeout_ms = 0;
    // When set and it turns true, the transfer stops within about 100 ms and `send` throws
    // kestrova::Error with kind "CancelledError". The flag must outlive the call.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    int status = 0;                                      // HTTP status code of the final response
    std::vector<std::pair<QString, QString>> headers;    // of the final response, in order
    QByteArray body;                                     // at most max_body_bytes (+ nothing more)
    bool truncated = false;                              // the body was longer than max_body_bytes
    QString final_url;                                   // after redirects

    // First header with this name, compared without regard to case.
    QString header(const QString& name) const;
};

// Transport seam: the connector runtime, the assistant, image downloads and the updater
// take an HttpClient; production uses CurlHttpClient, tests a real local server.
//
// `send` returns the response for any HTTP status (4xx/5xx included) and throws
// kestrova::Error with kind "NetworkError" when no response arrived (DNS, refused
// connection, TLS failure, time-out: kind "TimeoutError").
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

// libcurl-backed client. Verifies TLS peers with the system's CA store; `ca_bundle_path`
// (tests) adds a CA file instead. Verification is never turned off. Safe to use from
// several threads at once (each call uses its own transfer).
class CurlHttpClient : public HttpClient {
public:
    explicit CurlHttpClient(QString ca_bundle_path = {});
    HttpResponse send(const HttpRequest& request) override;

    static const char* default_user_agent();  // "KestrovaPublic"

private:
    QString ca_bundle_path_;
};

// The process-wide default client (a CurlHttpClient).
HttpClient& default_http_client();

}  // namespace kestrova
