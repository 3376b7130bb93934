/*
 * Builds the application icon from one embedded PNG per size and sets it, with the desktop file
 * name, on QGuiApplication.
 */
#include "gui/kit/app_icon.h"

#include <QGuiApplication>
#include <QString>

namespace kestrova::gui {

const char* const DESKTOP_FILE_NAME = "org.kestrova.Kestrova";

namespace {
// A size listed here needs its own resource: 16 loads kestrova_16.png.
constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
}

QIcon app_icon() {
    QIcon icon;
    for (const int size : ICON_SIZES)
        icon.addFile(QStringLiteral(":/kestrova/icons/kestrova_%1.png").arg(size), QSize(size, size));
    return icon;
}

void install_app_icon() {
    QGuiApplication::setWindowIcon(app_icon());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_FILE_NAME));
}

}  // namespace kestrova::gui
