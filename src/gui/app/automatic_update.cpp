/*
 * Runs one check-and-stage pass on a background thread and acts on its outcome on the
 * user-interface thread. start_automatic_update_check() gives a detached thread copies of the
 * steps and a shared SharedRun; the thread queues handle_result(), which records, saves and
 * launches. The run's mutex orders the two moments that could collide, the thread posting its
 * result and abandon_thread() clearing the receiver, so nothing is posted to an object that is
 * already gone. Failures of the check end the run silently, while failures of staging or launching
 * are recorded in the profile.
 */
#include "gui/app/automatic_update.h"

#include "core/io/error.h"
#include "core/outcomes/outcome_memory.h"
#include "gui/kit/interaction.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace kestrova::gui {

namespace {

const QString OPERATION = QStringLiteral("automatic_update");
const QString DOWNLOAD_PROCEDURE = QStringLiteral("HTTPS download with SHA-256 verification");
const QString LAUNCH_PROCEDURE = QStringLiteral("verified installer launch");

// Raised by the starting thread just before the launch and lowered as the update thread's last
// step, so a thread that has not begun executing is already counted.
std::atomic<int> g_running_threads{0};

void name_this_thread(const char* name) {
#if defined(Q_OS_LINUX)
    // The zeroed array keeps the terminator when 15 bytes are copied. THREAD_NAME has 19
    // characters and arrives as "KestrovaUpdateC"; passing it whole would make the call fail and
    // leave the thread unnamed.
    char truncated[16] = {};  // the kernel keeps 15 characters
    std::memcpy(truncated, name, std::min(std::strlen(name), sizeof truncated - 1));
    pthread_setname_np(pthread_self(), truncated);
#elif defined(Q_OS_WIN)
    // The cast relies on wchar_t being 16 bits wide on Windows. The temporary string lives until
    // the call has returned.
    SetThreadDescription(GetCurrentThread(), reinterpret_cast<const wchar_t*>(QString::fromLatin1(name).utf16()));
#else
    Q_UNUSED(name);
#endif
}

// Lets an abandoned run stop its network transfer.
class CancellableClient : public HttpClient {
public:
    CancellableClient(HttpClient& inner, const std::atomic<bool>& cancel) : inner_(inner), cancel_(cancel) {}
    HttpResponse send(const HttpRequest& request) override {
        // The request is const, so the flag goes into a copy; it replaces a cancel pointer the
        // caller may have set.
        HttpRequest copy = request;
        copy.cancel = &cancel_;
        return inner_.send(copy);
    }

private:
    HttpClient& inner_;
    const std::atomic<bool>& cancel_;
};

}  // namespace

// What the thread hands over, copied into the queued call. A default-constructed result means
// "nothing to do". The installer is filled only for Staged, the error fields only for StageFailed.
struct AutomaticUpdate::RunResult {
    enum Kind { NoUpdate, StageFailed, Staged };
    Kind kind = NoUpdate;
    QString installer;
    QString version;
    QString error_kind;
    QString message;
};

// State shared by the user-interface thread and one update thread.
struct AutomaticUpdate::SharedRun {
    // Atomic because the update thread also reads it without holding the mutex.
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    AutomaticUpdate* receiver = nullptr;  // guarded by mutex; cleared when the receiver goes
};

AutomaticUpdate::AutomaticUpdate(AutomaticUpdateHost host, AutomaticUpdateSteps steps, QObject* parent)
    : QObject(parent), host_(std::move(host)), steps_(std::move(steps)) {
    if (!steps_.check) {
        steps_.check = [](HttpClient& client) { return check_for_update(CURRENT_VERSION, std::nullopt, 8000, client); };
    }
    if (!steps_.stage) {
        steps_.stage = [](const UpdateInfo& info, HttpClient& client) { return stage_update(info, {}, 60000, client); };
    }
    if (!steps_.launch) steps_.launch = [](const QString& installer) { return launch_staged_update(installer); };
    if (!host_.destroy_main_window) {
        // The default holds a QPointer, not the raw window, so calling it after the window was
        // destroyed does nothing.
        QPointer<QWidget> window = host_.main_window;
        host_.destroy_main_window = [window] {
            if (window) window->close();
        };
    }
    // When the event loop ends the thread must not outlive the program's teardown.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &AutomaticUpdate::abandon_thread);
    }
}

AutomaticUpdate::~AutomaticUpdate() { abandon_thread(); }

int AutomaticUpdate::running_threads() { return g_running_threads.load(); }

void AutomaticUpdate::schedule(int delay_ms) {
    // With this object as the timer's context, the call is dropped if the object is destroyed
    // before the delay ends.
    QTimer::singleShot(delay_ms, this, &AutomaticUpdate::start_automatic_update_check);
}

void AutomaticUpdate::start_automatic_update_check() {
    if (update_in_progress_) return;
    update_in_progress_ = true;

    auto run = std::make_shared<SharedRun>();
    run->receiver = this;
    run_ = run;
    // Transport and steps are fetched here so that the thread never reads a member of this object,
    // which it may outlive.
    HttpClient* transport = steps_.transport ? steps_.transport : &default_http_client();
    auto check = steps_.check;
    auto stage = steps_.stage;

    ++g_running_threads;
    std::thread([run, transport, check, stage] {
        name_this_thread(THREAD_NAME);
        CancellableClient client(*transport, run->cancel);
        RunResult result;
        try {
            const UpdateCheckResult found = check(client);
            // Cancellation is tested again between the steps, so a run abandoned during the check
            // does not start a download.
            if (found.available && found.info && !run->cancel) {
                result.version = found.info->version;
                // The inner handlers turn a staging failure into a reported result. An exception
                // from check() bypasses them and reaches the silent outer handler.
                try {
                    result.installer = stage(*found.info, client);
                    result.kind = RunResult::Staged;
                } catch (const Error& e) {
                    result.kind = RunResult::StageFailed;
                    result.error_kind = e.kind();
                    result.message = e.message();
                } catch (const std::bad_alloc&) {
                    // This handler has to stand before the one for std::exception, the base class
                    // of bad_alloc, or a memory shortage would be reported as RuntimeError.
                    result.kind = RunResult::StageFailed;
                    result.error_kind = QStringLiteral("MemoryError");
                    result.message = QStringLiteral("There was not enough memory to download the update.");
                } catch (const std::exception& e) {
                    result.kind = RunResult::StageFailed;
                    result.error_kind = QStringLiteral("RuntimeError");
                    result.message = QString::fromLocal8Bit(e.what());
                }
            }
        } catch (...) {
            // Check failures are silent: the run just ends.
            result = RunResult{};
        }
        {
            // Held across both the test and the post: abandon_thread() needs the same mutex to
            // clear the receiver, so the receiver cannot vanish in between.
            std::lock_guard lock(run->mutex);
            if (AutomaticUpdate* receiver = run->receiver; receiver && !run->cancel) {
                // Queued: runs on the receiver's (user-interface) thread, and is discarded
                // if the receiver is destroyed first.
                QMetaObject::invokeMethod(
                    receiver, [receiver, result] { receiver->handle_result(result); }, Qt::QueuedConnection);
            }
            run->finished = true;
        }
        // The thread's own reference keeps the run alive here, even when the waiting side has
        // given up and gone.
        run->finished_changed.notify_all();
        --g_running_threads;
    }).detach();
}

// Reached from aboutToQuit and again from the destructor. Moving run_ out makes the second call
// return at once, and abandoned_ makes handle_result() drop a result that was queued before the
// receiver was cleared.
void AutomaticUpdate::abandon_thread() {
    abandoned_ = true;
    const std::shared_ptr<SharedRun> run = std::move(run_);
    if (!run) return;
    run->cancel = true;
    std::unique_lock lock(run->mutex);
    run->receiver = nullptr;
    // A cancelled transfer stops within about 100 ms; do not hold the exit up for longer.
    run->finished_changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return run->finished; });
}

void AutomaticUpdate::handle_result(const RunResult& result) {
    run_.reset();
    if (abandoned_ || !host_.main_window) return;  // the program is closing: drop the result
    switch (result.kind) {
    case RunResult::NoUpdate:
        update_in_progress_ = false;
        break;
    case RunResult::StageFailed:
        record_and_save(QStringLiteral("failure"), result.message, DOWNLOAD_PROCEDURE, result.error_kind, true);
        update_in_progress_ = false;
        break;
    case RunResult::Staged:
        // The in-progress flag is left to this call: a failed launch clears it, a successful one
        // keeps it set so that no new run starts while the program closes.
        apply_automatic_update(result.installer, result.version);
        break;
    }
    emit run_finished();
}

void AutomaticUpdate::apply_automatic_update(const QString& installer, const QString& version) {
    try {
        steps_.launch(installer);
    } catch (const Error& e) {
        record_and_save(QStringLiteral("failure"), e.message(), LAUNCH_PROCEDURE, e.kind(), true);
        update_in_progress_ = false;
        return;
    }
    // Recorded and saved before the window is closed, while the program is still fully running.
    record_and_save(QStringLiteral("success"),
                    QStringLiteral("Verified public update %1 was staged and launched.").arg(version),
                    DOWNLOAD_PROCEDURE, {}, false);
    host_.destroy_main_window();
}

void AutomaticUpdate::record_and_save(const QString& status, const QString& evidence, const QString& procedure,
                                      const QString& error_class, bool retryable) {
    // The profile is fetched at this moment, not when the run began, so one imported during the
    // download receives the outcome. A failed save is shown but not passed on, and the caller
    // carries on.
    record_outcome(host_.profile(), OPERATION, status, evidence, {}, procedure, error_class, retryable);
    try {
        host_.save();
    } catch (const Error& e) {
        interaction().error(host_.main_window, QStringLiteral("Profile could not be saved"),
                            QStringLiteral("Kestrova could not save your profile after the automatic update.\n\n") +
                                e.message());
    }
}

}  // namespace kestrova::gui
