#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace kestrova {

struct HttpRequest {
    QString method = QStringLiteral("GET");
    QString url;
    std::vector<std::pair<QString, QString>> headers;  // sent in this order
    QByteArray body;
    int timeout_ms = 30000;          // whole-transfer time-out
    qint64 max_body_bytes = -1;      // read at most this many bytes of the body; -1: no bound
    bool follow_redirects = true;
    QString user_agent;              // empty: the client's default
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
// (tests) adds a CA file instead.
class CurlHttpClient : public HttpClient {
public:
    explicit CurlHttpClient(QString ca_bundle_path = {});
    HttpResponse send(const HttpRequest& request) override;

private:
    QString ca_bundle_path_;
};

// The process-wide default client (a CurlHttpClient).
HttpClient& default_http_client();

}  // namespace kestrova
