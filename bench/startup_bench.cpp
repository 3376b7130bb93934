// kestrova-bench-startup [PROFILE_DIR]: starts the desktop program the way its main() does
// (offscreen unless QT_QPA_PLATFORM says otherwise), on PROFILE_DIR or on a new empty data
// folder so that the setup wizard is the first screen, and quits as soon as the main window
// has been painted once. The automatic update run is not scheduled.
//
// Prints, in milliseconds since main() was entered:
//   app_ms=...           QApplication made
//   window_ms=...        profile loaded and saved, first screen built
//   first_paint_ms=...   the main window's first paint event handled
// and first_paint_epoch_ns=... (CLOCK_REALTIME) so a caller that noted the time before
// starting the process can add what happened before main(): loading and linking.

#include "gui/app/application.h"
#include "gui/kit/widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <optional>

namespace {

long long epoch_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Watches every paint event of the application and quits the event loop once the first
// paint pass of `window` (any widget in it: opaque children cover the window itself) has
// been handled.
class FirstPaint : public QObject {
public:
    FirstPaint(const QElapsedTimer& clock, const QWidget* window) : clock_(clock), window_(window) {}
    qint64 painted_ms = -1;
    long long painted_epoch_ns = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && painted_ms < 0 && widget && widget->window() == window_) {
            // Queued: runs after this paint pass (children included) has finished.
            QTimer::singleShot(0, this, [this] {
                painted_ms = clock_.elapsed();
                painted_epoch_ns = epoch_ns();
                QCoreApplication::quit();
            });
            painted_ms = 0;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& clock_;
    const QWidget* window_;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setFont(QFont(QString::fromLatin1(kestrova::gui::FONT_FAMILY)));
    const qint64 app_ms = clock.elapsed();

    std::optional<QTemporaryDir> fresh;
    QString folder;
    if (argc > 1) {
        folder = QString::fromLocal8Bit(argv[1]);
    } else {
        fresh.emplace();
        folder = fresh->path();
    }
    qputenv("KESTROVA_PUBLIC_PROFILE_DIR", folder.toLocal8Bit());

    kestrova::gui::AppOptions options;
    options.schedule_update = false;
    kestrova::gui::KestrovaPublicApp kestrova(kestrova::ProfileStore(folder), options);
    if (!kestrova.started()) return 1;
    FirstPaint watch(clock, kestrova.root());
    app.installEventFilter(&watch);
    kestrova.show_first_screen();
    kestrova.root()->show();
    const qint64 window_ms = clock.elapsed();

    // A window that is never painted must not hang the benchmark.
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
    const int status = QApplication::exec();
    if (status != 0 || watch.painted_ms <= 0) {
        std::fprintf(stderr, "the main window was not painted\n");
        return status ? status : 1;
    }
    std::printf("app_ms=%lld\nwindow_ms=%lld\nfirst_paint_ms=%lld\nfirst_paint_epoch_ns=%lld\n",
                static_cast<long long>(app_ms), static_cast<long long>(window_ms),
                static_cast<long long>(watch.painted_ms), watch.painted_epoch_ns);
    return 0;
}
