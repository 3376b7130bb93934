#pragma once

// Keeps the window painted while a blocking request is under way. The transfer runs on a
// short-lived worker thread that touches nothing but the request; the user-interface thread
// shows a small modal "waiting" window with a busy cursor (so no other command can start)
// and returns the response, or rethrows the failure, once the transfer ends. Cancel stops
// the transfer, which then fails with kind "CancelledError".

#include "core/io/http_client.h"

#include <QString>

class QWidget;

namespace kestrova::gui {

class WaitingHttpClient : public HttpClient {
public:
    WaitingHttpClient(HttpClient& inner, QWidget* parent, QString message);
    HttpResponse send(const HttpRequest& request) override;

private:
    HttpClient& inner_;
    QWidget* parent_;
    QString message_;
};

// Object name of the waiting window and its Cancel button (for tests).
extern const char* const WAITING_WINDOW_NAME;
extern const char* const WAITING_CANCEL_NAME;

}  // namespace kestrova::gui
