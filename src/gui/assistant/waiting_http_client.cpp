/*
 * Turns a blocking send into one that keeps the event loop running. A worker thread calls the
 * inner client while the calling thread spins a local loop under a modal window, and the worker's
 * last act is to queue that loop's quit. Both sides share a Transfer, whose result is read only
 * after the join.
 */
#include "gui/assistant/waiting_http_client.h"

#include "core/dashboard/theme.h"
#include "core/io/error.h"
#include "gui/kit/widgets.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace kestrova::gui {

const char* const WAITING_WINDOW_NAME = "kestrova_waiting_window";
const char* const WAITING_CANCEL_NAME = "kestrova_waiting_cancel";

WaitingHttpClient::WaitingHttpClient(HttpClient& inner, QWidget* parent, QString message)
    : inner_(inner), parent_(parent), message_(std::move(message)) {}

namespace {

// Shared between the two threads; owned jointly so that neither outlives it.
struct Transfer {
    HttpRequest request;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    HttpResponse response;
    std::exception_ptr failure;
};

}  // namespace

HttpResponse WaitingHttpClient::send(const HttpRequest& request) {
    auto transfer = std::make_shared<Transfer>();
    transfer->request = request;
    // Points the copied request at the shared flag, replacing any cancel flag the caller's request
    // carried.
    transfer->request.cancel = &transfer->cancel;

    QEventLoop loop;
    QEventLoop* loop_ptr = &loop;  // outlives the worker: joined below
    HttpClient& inner = inner_;
    std::thread worker([transfer, &inner, loop_ptr] {
        try {
            transfer->response = inner.send(transfer->request);
        } catch (...) {
            // An exception leaving a thread function would terminate the program, so it is carried
            // over and rethrown below.
            transfer->failure = std::current_exception();
        }
        transfer->done = true;
        // Queued: runs on the loop's own thread once it spins.
        QMetaObject::invokeMethod(loop_ptr, "quit", Qt::QueuedConnection);
    });

    QDialog waiting(parent_ ? parent_->window() : nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    waiting.setObjectName(QString::fromLatin1(WAITING_WINDOW_NAME));
    waiting.setWindowTitle(QStringLiteral("Kestrova"));
    waiting.setWindowModality(Qt::ApplicationModal);
    set_background(&waiting, QString::fromLatin1(BG));
    auto* layout = new QVBoxLayout(&waiting);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(make_label(&waiting, message_, 10, false, QString::fromLatin1(TEXT)));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* cancel = secondary_button(&waiting, QStringLiteral("Cancel"), [transfer] { transfer->cancel = true; });
    cancel->setObjectName(QString::fromLatin1(WAITING_CANCEL_NAME));
    row->addWidget(cancel);
    layout->addLayout(row);
    // Closing the window asks for the same as Cancel; the loop still waits for the worker.
    QObject::connect(&waiting, &QDialog::rejected, &waiting, [transfer] { transfer->cancel = true; });

    QApplication::setOverrideCursor(Qt::WaitCursor);
    waiting.show();
    // If the worker finishes between this test and exec, its queued quit is still pending and ends
    // the loop at once.
    if (!transfer->done) loop.exec();
    // The join must precede reading response or failure and the destruction of loop, which the
    // worker posts to.
    worker.join();
    waiting.hide();
    QApplication::restoreOverrideCursor();

    // Rethrown last, so that a failure also finds the window hidden and the cursor restored.
    if (transfer->failure) std::rethrow_exception(transfer->failure);
    return transfer->response;
}

}  // namespace kestrova::gui
