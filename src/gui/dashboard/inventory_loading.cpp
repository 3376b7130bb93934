#include "gui/dashboard/inventory_loading.h"

#include "core/intake/spreadsheet_importer.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>

#include <exception>
#include <memory>

namespace kestrova::gui {

namespace {

InventoryImport read_now(const QString& path, const SourceProfile& source, const std::vector<InventoryItem>& existing) {
    if (source.source_type == QLatin1String("spreadsheet_file")) return import_spreadsheet(path, source, existing);
    return import_csv(path, source, existing);
}

// A busy dialog the owner cannot close while the worker runs.
class BusyDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
    bool finished = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (finished) QProgressDialog::closeEvent(event);
        else event->ignore();
    }
    void reject() override {
        if (finished) QProgressDialog::reject();
    }
};

}  // namespace

InventoryImport read_inventory_file(QWidget* parent, const QString& path, const SourceProfile& source,
                                    const std::vector<InventoryItem>& existing) {
    if (QFileInfo(path).size() < BACKGROUND_READ_BYTES) return read_now(path, source, existing);

    // The worker only reads `existing`; the application-modal dialog keeps every window
    // (and so every command that could change the inventory) waiting until it is done.
    InventoryImport result;
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create(
        [&result, &failure, &existing, path, source]() {
            try {
                result = read_now(path, source, existing);
            } catch (...) {
                failure = std::current_exception();
            }
        }));

    BusyDialog progress(QStringLiteral("Reading %1 ...").arg(QFileInfo(path).fileName()), QString(), 0, 0,
                             parent ? parent->window() : nullptr);
    progress.setWindowTitle(QStringLiteral("Get Inventory"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);

    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    progress.show();
    worker->start();
    loop.exec();
    worker->wait();
    progress.finished = true;
    progress.close();
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace kestrova::gui
