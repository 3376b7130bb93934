#pragma once

// The program's own icon and its name on the desktop.

#include <QIcon>

namespace kestrova::gui {

// The name of the installed desktop entry (without ".desktop"); the desktop shell uses it
// to match windows to the menu entry and its icon.
extern const char* const DESKTOP_FILE_NAME;  // "org.kestrova.Kestrova"

// The Kestrova icon in every rendered size (16 to 512 px), from the compiled-in resources.
QIcon app_icon();

// Gives every window of the running application the Kestrova icon and ties the program to
// its desktop entry. Call once, right after the QApplication is created.
void install_app_icon();

}  // namespace kestrova::gui
