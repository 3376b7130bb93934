#pragma once

// Buttons and helpers every screen is built from. Only the dashboard passes the owner's
// appearance; everything else passes nullptr and gets the default look.

#include "core/dashboard/theme.h"

#include <QColor>
#include <QString>

#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace kestrova::gui {

extern const char* const FONT_FAMILY;  // "Segoe UI"

QPushButton* primary_button(QWidget* parent, const QString& text, std::function<void()> command,
                            const AppearanceProfile* appearance = nullptr);
QPushButton* secondary_button(QWidget* parent, const QString& text, std::function<void()> command,
                              const AppearanceProfile* appearance = nullptr);
// The "?" button: shows get_help(topic) in an information box titled "Help".
QPushButton* help_button(QWidget* parent, const QString& topic);

// Destroys every child widget (and the layout) of `frame`; the frame itself stays.
void clear_frame(QWidget* frame);

// Label helpers in the system font. `point_size` 0 keeps the default size.
QLabel* make_label(QWidget* parent, const QString& text, int point_size, bool bold, const QString& color,
                   const QString& background = {});
// Sets a widget's background (and optionally text) colour through its palette.
void set_background(QWidget* widget, const QString& color);

// The colours a button ends up with (for tests and screenshots).
struct ButtonLook {
    QString background;
    QString foreground;
    Relief relief = Relief::Raised;
};
ButtonLook button_look(const QPushButton* button);

}  // namespace kestrova::gui
