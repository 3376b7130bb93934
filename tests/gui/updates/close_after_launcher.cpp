// The desktop program exactly as its launcher starts it, plus one test-only duty: when
// KESTROVA_TEST_CLOSE_AFTER_MS is set, the main window is closed that long after start-up
// (as the owner would close it), and "closing main window" is written to stderr first.

#include "gui/app/application.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void close_main_window_later() {
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue("KESTROVA_TEST_CLOSE_AFTER_MS", &ok);
    if (!ok) return;
    QTimer::singleShot(delay, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isWindow() && w->isVisible() && !qobject_cast<QDialog*>(w)) {
                std::fputs("closing main window\n", stderr);
                std::fflush(stderr);
                w->close();
            }
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(close_main_window_later)

int main(int argc, char** argv) { return kestrova::gui::main(argc, argv); }
