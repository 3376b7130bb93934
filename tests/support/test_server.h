#pragma once

// Local HTTP and HTTPS servers for tests: cpp-httplib on 127.0.0.1 with an ephemeral port,
// served from a background thread. HTTPS uses a throw-away CA and server certificate made
// at run time (never committed); point CurlHttpClient at `ca_path()` to trust it.
//
//   kestrova::test::TestServer server(kestrova::test::TestServer::Https);
//   server->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("hi", "text/plain");
//   });
//   server.start();
//   kestrova::CurlHttpClient client(server.ca_path());
//   client.send({.url = server.url("/hello")});
//
// Link the target `kestrova_test_server`.

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::test {

// A CA certificate and a server certificate for 127.0.0.1 / localhost signed by it, as PEM
// files in a temporary folder that lives as long as the object.
class TestCertificates {
public:
    TestCertificates() {
        if (!dir_.isValid()) throw std::runtime_error("no temporary folder for test certificates");
        EVP_PKEY* ca_key = EVP_EC_gen("P-256");
        EVP_PKEY* server_key = EVP_EC_gen("P-256");
        if (!ca_key || !server_key) throw std::runtime_error("could not generate test keys");

        X509* ca = make_certificate(ca_key, "Kestrova Test CA", nullptr, 1);
        add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(ca, ca, NID_subject_key_identifier, "hash");
        sign(ca, ca_key);

        X509* server = make_certificate(server_key, "127.0.0.1", ca, 2);
        add_extension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(server, ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_extension(server, ca, NID_ext_key_usage, "serverAuth");
        add_extension(server, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(server, ca, NID_authority_key_identifier, "keyid:always");
        sign(server, ca_key);

        ca_path_ = QDir(dir_.path()).filePath(QStringLiteral("ca.pem"));
        cert_path_ = QDir(dir_.path()).filePath(QStringLiteral("server.pem"));
        key_path_ = QDir(dir_.path()).filePath(QStringLiteral("server-key.pem"));
        write_pem(ca_path_, [&](FILE* f) { return PEM_write_X509(f, ca); });
        write_pem(cert_path_, [&](FILE* f) { return PEM_write_X509(f, server); });
        write_pem(key_path_, [&](FILE* f) {
            return PEM_write_PrivateKey(f, server_key, nullptr, nullptr, 0, nullptr, nullptr);
        });

        X509_free(server);
        X509_free(ca);
        EVP_PKEY_free(server_key);
        EVP_PKEY_free(ca_key);
    }

    // One set per test program.
    static const TestCertificates& shared() {
        static const TestCertificates certificates;
        return certificates;
    }

    const QString& ca_path() const { return ca_path_; }
    const QString& cert_path() const { return cert_path_; }
    const QString& key_path() const { return key_path_; }

private:
    static X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, long serial) {
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        return cert;
    }

    static void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) throw std::runtime_error("could not build a certificate extension");
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    static void sign(X509* cert, EVP_PKEY* key) {
        if (X509_sign(cert, key, EVP_sha256()) <= 0) throw std::runtime_error("could not sign a test certificate");
    }

    template <typename Write>
    static void write_pem(const QString& path, Write write) {
        FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (!f) throw std::runtime_error("could not write a test certificate file");
        const int ok = write(f);
        std::fclose(f);
        if (!ok) throw std::runtime_error("could not write a test certificate file");
    }

    QTemporaryDir dir_;
    QString ca_path_;
    QString cert_path_;
    QString key_path_;
};

// What a test server received, recorded before the handler runs.
struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path and query exactly as sent
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);  // httplib compares header names case-blind
        return it == headers.end() ? std::string() : it->second;
    }
};

class TestServer {
public:
    enum Scheme { Http, Https };

    explicit TestServer(Scheme scheme = Http,
                        const TestCertificates& certificates = TestCertificates::shared())
        : scheme_(scheme), ca_path_(certificates.ca_path()) {
        if (scheme == Https) {
            server_ = std::make_unique<httplib::SSLServer>(QFile::encodeName(certificates.cert_path()).constData(),
                                                           QFile::encodeName(certificates.key_path()).constData());
        } else {
            server_ = std::make_unique<httplib::Server>();
        }
        if (!server_->is_valid()) throw std::runtime_error("test server could not be set up");
        server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            requests_.push_back({req.method, req.path, req.target, req.headers, req.body});
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }

    ~TestServer() { stop(); }

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Register handlers through these before start().
    httplib::Server* operator->() { return server_.get(); }
    httplib::Server& server() { return *server_; }

    // Binds 127.0.0.1 on a free port and serves on a background thread.
    void start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("test server could not bind 127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Stops serving; handlers waiting in stall() return at once.
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    const QString& ca_path() const { return ca_path_; }
    QString base_url() const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme_ == Https ? "https" : "http").arg(port_);
    }
    // `path` begins with "/" and may carry a query.
    QString url(const QString& path = QStringLiteral("/")) const { return base_url() + path; }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    size_t request_count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

    // For handlers that must hang: sleeps up to `limit`, returning early (true) once the
    // server is stopping.
    bool stall(std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return stopping_;
    }

    // A generated body of `size` bytes streamed in chunks (never held whole in memory):
    // byte i is pattern_byte(i). Sends Content-Length.
    static void serve_generated(httplib::Response& res, qint64 size,
                                const char* content_type = "application/octet-stream") {
        res.set_content_provider(size_t(size), content_type,
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     const size_t n = std::min<size_t>(length, 256 * 1024);
                                     std::string chunk(n, '\0');
                                     for (size_t i = 0; i < n; ++i) chunk[i] = pattern_byte(offset + i);
                                     return sink.write(chunk.data(), chunk.size());
                                 });
    }
    static char pattern_byte(size_t i) { return char((i * 131 + i / 4099) & 0xff); }
    // The same bytes as serve_generated, for computing digests in pieces.
    static QByteArray generated_bytes(qint64 offset, qint64 length) {
        QByteArray out(length, '\0');
        for (qint64 i = 0; i < length; ++i) out[i] = pattern_byte(size_t(offset + i));
        return out;
    }

private:
    Scheme scheme_;
    QString ca_path_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace kestrova::test
