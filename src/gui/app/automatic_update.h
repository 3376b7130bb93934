#pragma once

// The automatic update run of the desktop program: shortly after start-up a background
// thread checks for a newer version and stages its verified installer; the user-interface
// thread then records the outcome, saves, launches the installer and closes the program.
// The thread touches neither the profile, the store nor any window.
//
// The application object owns one AutomaticUpdate, constructed with access to its current
// profile (so that an imported profile receives the outcome), a save function and its main
// window, and calls schedule() once at start-up.

#include "core/io/http_client.h"
#include "core/profile/models.h"
#include "core/updates/updater.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace kestrova::gui {

// Replaceable steps, for tests. Empty members use the real operations with their defaults;
// `check` and `stage` run on the update thread and get the transport to use.
struct AutomaticUpdateSteps {
    std::function<UpdateCheckResult(HttpClient&)> check;
    std::function<QString(const UpdateInfo&, HttpClient&)> stage;
    std::function<qint64(const QString&)> launch;
    HttpClient* transport = nullptr;  // default_http_client(); must outlive the update thread
};

struct AutomaticUpdateHost {
    std::function<AppProfile&()> profile;   // the application's current profile
    std::function<void()> save;             // saves it; throws kestrova::Error on failure
    QPointer<QWidget> main_window;
    // Ends the program after a successful launch; default: closes the main window.
    std::function<void()> destroy_main_window;
};

class AutomaticUpdate : public QObject {
    Q_OBJECT

public:
    static constexpr int START_DELAY_MS = 1200;
    static constexpr const char* THREAD_NAME = "KestrovaUpdateCheck";

    explicit AutomaticUpdate(AutomaticUpdateHost host, AutomaticUpdateSteps steps = {}, QObject* parent = nullptr);
    // Abandons a running update thread: it is asked to stop, its result is dropped, and the
    // destructor waits only briefly for it.
    ~AutomaticUpdate() override;

    // Calls start_automatic_update_check() once, `delay_ms` after the event loop runs.
    void schedule(int delay_ms = START_DELAY_MS);

    // Starts the update thread unless a run is already in progress.
    void start_automatic_update_check();

    // Launches the staged installer; on success records, saves and ends the program, on
    // failure records, saves and carries on.
    void apply_automatic_update(const QString& installer, const QString& version);

    bool update_in_progress() const { return update_in_progress_; }

    // Update threads still running in this process (tests).
    static int running_threads();

signals:
    // Emitted on the user-interface thread after each handed-over result was acted on.
    void run_finished();

public:
    struct RunResult;
    struct SharedRun;

private:
    void handle_result(const RunResult& result);
    void record_and_save(const QString& status, const QString& evidence, const QString& procedure,
                         const QString& error_class, bool retryable);
    void abandon_thread();

    AutomaticUpdateHost host_;
    AutomaticUpdateSteps steps_;
    bool update_in_progress_ = false;
    bool abandoned_ = false;
    std::shared_ptr<SharedRun> run_;
};

}  // namespace kestrova::gui
