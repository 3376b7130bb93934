// Must NOT compile: the core libraries see Qt Core only. The test that builds this file
// expects the build to fail.
#include "core/profile/models.h"

#include <QWidget>

int core_widget_guard() {
    QWidget w;
    return w.width();
}
