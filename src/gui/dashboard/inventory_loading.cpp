/*
 * Reads an inventory file, in the calling thread when it is small and on a worker thread behind a
 * progress window when it is not. The worker reports through a callback that stores its counts in
 * shared atomics; a timer in the window's thread turns them into text and a bar. Cancel travels
 * the other way, as a flag the callback hands back to the reader. The caller waits in a local
 * event loop and receives the result or the worker's exception as from a plain call.
 */
#include "gui/dashboard/inventory_loading.h"

#include "core/intake/spreadsheet_importer.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <memory>

namespace kestrova::gui {

namespace {

InventoryImport read_now(const QString& path, const SourceProfile& source, const std::vector<InventoryItem>& existing,
                         const ImportProgress& progress) {
    if (source.source_type == QLatin1String("spreadsheet_file"))
        return import_spreadsheet(path, source, existing, {}, progress);
    return import_csv(path, source, existing, progress);
}

// What the worker has read, for the window to show; and the owner's Cancel, for the worker.
struct Shared {
    std::atomic<qint64> done{0};
    // Negative until a total is known; progress_text then treats done as a number of rows instead
    // of bytes.
    std::atomic<qint64> total{-1};
    std::atomic<bool> cancel{false};
};

// The progress window: closing it or pressing Escape cancels like the Cancel button; it
// stays until the worker has stopped.
class ProgressWindow : public QProgressDialog {
public:
    ProgressWindow(const QString& label, QWidget* parent, Shared& shared)
        : QProgressDialog(label, QStringLiteral("Cancel"), 0, 0, parent), shared_(shared) {}
    // Set once the worker has ended; until then closing only requests a cancel.
    bool finished = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (finished) return QProgressDialog::closeEvent(event);
        shared_.cancel = true;
        event->ignore();
    }
    void reject() override {
        if (finished) return QProgressDialog::reject();
        shared_.cancel = true;
    }

private:
    Shared& shared_;
};

QString progress_text(const QString& name, qint64 done, qint64 total) {
    const QLocale locale;
    if (total > 0)
        return QStringLiteral("Reading %1 ...\n%2 of %3 read")
            .arg(name, locale.formattedDataSize(done), locale.formattedDataSize(total));
    if (done > 0) return QStringLiteral("Reading %1 ...\n%2 rows read").arg(name, locale.toString(done));
    return QStringLiteral("Reading %1 ...").arg(name);
}

}  // namespace

InventoryImport read_inventory_file(QWidget* parent, const QString& path, const SourceProfile& source,
                                    const std::vector<InventoryItem>& existing, const InventoryReader& reader) {
    const InventoryReader read = reader ? reader : InventoryReader(read_now);
    // The reader gets an empty progress callback here, so it must check before calling it.
    if (QFileInfo(path).size() < BACKGROUND_READ_BYTES) return read(path, source, existing, {});

    // The worker only reads `existing`; the application-modal window keeps every window
    // (and so every command that could change the inventory) waiting until it is done.
    Shared shared;
    InventoryImport result;
    std::exception_ptr failure;
    const ImportProgress progress = [&shared](qint64 done, qint64 total) {
        shared.done = done;
        shared.total = total;
        return !shared.cancel.load();
    };
    // Locals are captured by reference, which holds only because this function waits for the
    // thread before returning.
    std::unique_ptr<QThread> worker(QThread::create([&result, &failure, &existing, &progress, &read, path, source]() {
        try {
            result = read(path, source, existing, progress);
        } catch (...) {
            failure = std::current_exception();
        }
    }));

    const QString name = QFileInfo(path).fileName();
    ProgressWindow window(progress_text(name, 0, -1), parent ? parent->window() : nullptr, shared);
    window.setWindowTitle(QStringLiteral("Get Inventory"));
    window.setWindowModality(Qt::ApplicationModal);
    window.setMinimumDuration(0);
    // Otherwise reaching the maximum would reset and hide the window while the worker is still
    // running.
    window.setAutoClose(false);
    window.setAutoReset(false);
    window.setMinimumWidth(360);
    QObject::connect(&window, &QProgressDialog::canceled, &window, [&shared, &window] {
        shared.cancel = true;
        window.setLabelText(QStringLiteral("Canceling ..."));
    });

    // The window shows what the worker has read a few times a second.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (shared.cancel) return;
        const qint64 done = shared.done, total = shared.total;
        if (total > 0) {
            window.setRange(0, 1000);
            // The bar counts in thousandths: 3,000,000 of 12,000,000 bytes gives 250.
            window.setValue(int(std::min<qint64>(1000, done * 1000 / total)));
        }
        window.setLabelText(progress_text(name, done, total));
    });

    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    window.show();
    poll.start(100);
    worker->start();
    loop.exec();
    // After this, result and failure can be read without a lock.
    worker->wait();
    poll.stop();
    // Must precede close(), which closeEvent would otherwise ignore.
    window.finished = true;
    window.close();
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace kestrova::gui
