/*
 * Performs one HTTP transfer per call through libcurl and turns the outcome into either a filled
 * response or a typed exception. The sending method copies the request into curl options, then
 * drives the transfer in a loop that also watches the cancel flag. While it runs, curl calls the
 * header and body callbacks, which collect everything in one stack-held Transfer. Status and final
 * address are read only after the loop, and then the result code decides between returning and
 * throwing. Handles and the header list are freed by small owner structs on each way out.
 */
#include "core/io/http_client.h"

#include "core/io/error.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace kestrova {

// Scans in arrival order, so the first of several equal names wins. A missing header and one with
// an empty value both read as empty.
QString HttpResponse::header(const QString& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

namespace {

// Repeated calls cost little, because call_once runs the global initialisation a single time even
// when several threads arrive together.
void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reached by both callbacks through a raw pointer, so it must stay in place until the easy handle
// has left the multi handle.
struct Transfer {
    HttpResponse response;
    qint64 max_body_bytes = -1;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = qint64(size * count);
    if (t->max_body_bytes >= 0) {
        // With a limit of 10 and 8 bytes held, room is 2: a block of 5 adds 2 bytes and aborts. A
        // block that fits exactly is kept without marking the response truncated.
        const qint64 room = t->max_body_bytes - t->response.body.size();
        if (n > room) {
            // Keep what fits and stop reading; a short return makes curl abort the transfer,
            // which `send` reports as a truncated (not a failed) response.
            if (room > 0) t->response.body.append(data, room);
            t->response.truncated = true;
            return 0;
        }
    }
    t->response.body.append(data, n);
    return size_t(n);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response starts (after a redirect or a 100 Continue): only the final one counts.
        t->response.headers.clear();
        t->response.body.clear();
        t->response.truncated = false;
        return n;
    }
    // Splits at the first colon, so a value may contain more of them. The blank line that ends the
    // headers has none and is skipped.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        t->response.headers.emplace_back(QString::fromUtf8(name), QString::fromUtf8(value));
        // Large bounded downloads grow into one buffer instead of doubling through copies.
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        // Reserves only under a limit, and never beyond it: a declared length of 5000 with a limit
        // of 1000 reserves 1000 bytes.
        if (t->max_body_bytes >= 0 && ok && length > 0 && name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            t->response.body.reserve(qsizetype(std::min(length, t->max_body_bytes)));
        }
    }
    return n;
}

struct EasyHandle {
    CURL* h = curl_easy_init();
    ~EasyHandle() { if (h) curl_easy_cleanup(h); }
};
struct MultiHandle {
    CURLM* h = curl_multi_init();
    ~MultiHandle() { if (h) curl_multi_cleanup(h); }
};
struct HeaderList {
    curl_slist* h = nullptr;
    ~HeaderList() { if (h) curl_slist_free_all(h); }
    void add(const QByteArray& line) {
        // A failed append returns null; keeping the old head then means the entries already added
        // are still sent and freed.
        if (curl_slist* next = curl_slist_append(h, line.constData())) h = next;
    }
};

}  // namespace

const char* CurlHttpClient::default_user_agent() { return "KestrovaPublic"; }

CurlHttpClient::CurlHttpClient(QString ca_bundle_path) : ca_bundle_path_(std::move(ca_bundle_path)) {
    ensure_curl_initialised();
}

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
    ensure_curl_initialised();
    EasyHandle easy;
    MultiHandle multi;
    if (!easy.h || !multi.h) throw Error(QStringLiteral("NetworkError"), QStringLiteral("Could not start an HTTP transfer."));
    CURL* e = easy.h;

    Transfer transfer;
    transfer.max_body_bytes = request.max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};

    const QByteArray url = request.url.trimmed().toUtf8();
    const bool https = url.left(8).toLower() == "https://";
    const QByteArray method = request.method.trimmed().toUpper().toUtf8();
    const QByteArray user_agent =
        request.user_agent.isEmpty() ? QByteArray(default_user_agent()) : request.user_agent.toUtf8();
    const QByteArray ca_bundle = ca_bundle_path_.toLocal8Bit();

    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    // Keeps curl from using signals for time-outs, which would be unsafe in a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_bundle.isEmpty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca_bundle.constData());
    curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.constData());
    if (request.follow_redirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        // Never downgrade a secure request to plain HTTP on a redirect.
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    }
    if (request.timeout_ms > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(request.timeout_ms));
    if (request.stall_timeout_ms > 0) {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(request.stall_timeout_ms));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Curl counts this in whole seconds, so the milliseconds are rounded up: 1500 becomes 2,
        // and 1 becomes 1 rather than 0, which would switch the check off.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, long((request.stall_timeout_ms + 999) / 1000)));
    }

    if (method == "GET" || method.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
        // The explicit size lets the body contain zero bytes. Curl does not copy the data set on
        // the next line, so the request must stay unchanged until the transfer ends.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.constData());
    }

    HeaderList headers;
    bool has_expect = false;
    for (const auto& [name, value] : request.headers) {
        const QByteArray key = name.trimmed().toUtf8();
        // Line breaks would split one entry into several header lines: such a name drops the
        // entry, while in a value they become spaces.
        if (key.isEmpty() || key.contains('\r') || key.contains('\n')) continue;
        QByteArray v = value.toUtf8();
        v.replace('\r', ' ').replace('\n', ' ');
        if (key.compare("Expect", Qt::CaseInsensitive) == 0) has_expect = true;
        // "Name;" is curl's way of sending a header with an empty value.
        headers.add(v.trimmed().isEmpty() ? key + ";" : key + ": " + v.trimmed());
    }
    // An entry with nothing after the colon removes a header curl might add itself, here the one
    // that makes an upload wait for a 100 Continue.
    if (!has_expect) headers.add("Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.h);

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);

    // The multi interface lets the transfer notice a cancel request quickly.
    curl_multi_add_handle(multi.h, e);
    bool cancelled = false;
    int running = 1;
    while (true) {
        if (curl_multi_perform(multi.h, &running) != CURLM_OK) break;
        // Tested before the cancel flag, so a transfer that has already completed is not reported
        // as cancelled.
        if (running == 0) break;
        if (request.cancel && request.cancel->load()) {
            cancelled = true;
            break;
        }
        // Wakes early on socket activity; the 100 ms cap bounds how long a cancel request goes
        // unseen while the connection is idle.
        curl_multi_poll(multi.h, nullptr, 0, 100, nullptr);
    }
    CURLcode code = CURLE_OK;
    bool finished = false;
    int queued = 0;
    // The transfer's own result arrives only as a queued message, and it must be read before the
    // handle is removed.
    while (CURLMsg* msg = curl_multi_info_read(multi.h, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
            code = msg->data.result;
            finished = true;
        }
    }
    curl_multi_remove_handle(multi.h, e);

    if (cancelled) throw Error(QStringLiteral("CancelledError"), QStringLiteral("The request was cancelled."));
    if (!finished) throw Error(QStringLiteral("NetworkError"), QStringLiteral("The HTTP transfer could not be run."));

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = int(status);
    char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
    transfer.response.final_url = effective ? QString::fromUtf8(effective) : request.url;

    // Must precede the general error check, since a body cut at the limit also ends in a write
    // error. Status and final address are already filled in by now.
    if (code == CURLE_WRITE_ERROR && transfer.response.truncated) return std::move(transfer.response);
    if (code != CURLE_OK) {
        const QString detail = error_buffer[0] ? QString::fromUtf8(error_buffer).trimmed()
                                               : QString::fromUtf8(curl_easy_strerror(code));
        if (code == CURLE_OPERATION_TIMEDOUT) throw Error(QStringLiteral("TimeoutError"), detail);
        throw Error(QStringLiteral("NetworkError"), detail);
    }
    return std::move(transfer.response);
}

HttpClient& default_http_client() {
    static CurlHttpClient client;
    return client;
}

}  // namespace kestrova
