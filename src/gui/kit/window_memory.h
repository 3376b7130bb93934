#pragma once

// Where a non-modal window was and how large it was, remembered between runs in the
// program's own settings (QSettings, organisation and application "Kestrova"; on Linux
// ~/.config/Kestrova/Kestrova.conf), never in the profile.
//
// Off until the desktop program turns it on, so tests and screenshots always see the
// windows at their designed size.

#include <QString>

class QWidget;

namespace kestrova::gui {

// Turns window memory on, in the user's settings.
void enable_window_memory();
// Turns it on with an INI file of its own (tests).
void enable_window_memory(const QString& ini_file);
void disable_window_memory();
bool window_memory_enabled();

// Gives `window` the geometry saved under `key`; false when memory is off or nothing was
// saved. A geometry from a screen that is gone is moved back onto a visible screen.
bool restore_window_geometry(QWidget* window, const QString& key);
// Saves the geometry of `window` under `key` (nothing when memory is off).
void save_window_geometry(const QWidget* window, const QString& key);

}  // namespace kestrova::gui
