#pragma once

// Buttons and helpers every screen is built from. Only the dashboard passes the owner's
// appearance; everything else passes nullptr and gets the default look.

#include "core/dashboard/theme.h"

#include <QColor>
#include <QString>

#include <functional>

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>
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

// Destroys every child widget (and the layout) of `frame`; the frame itself stays, and so do
// child windows (they are not part of the frame's contents).
void clear_frame(QWidget* frame);

// A tooltip that shows `text` exactly as typed (tooltips otherwise render anything that looks
// like markup).
QString plain_tooltip(const QString& text);

// Label helpers in the system font; labels are plain text. `point_size` 0 keeps the default size.
QLabel* make_label(QWidget* parent, const QString& text, int point_size, bool bold, const QString& color,
                   const QString& background = {});
// The frame of the system's text windows (tutorials, checks): modal, base background,
// `size`, a body with 20/18 px margins, the heading (16 bold, TEXT) and the note (MUTED,
// wrapped at `note_width`, 4 px above and 12 below). Returns the body to add to.
QVBoxLayout* begin_text_window(QDialog* dialog, const QString& title, QSize size, const QString& heading,
                               const QString& note, int note_width);
// Word-wrapping multi-line text in the system font.
QPlainTextEdit* make_text_area(QWidget* parent);
// The primary "Close" button at the right, 12 px below what came before; it accepts.
QPushButton* add_close_row(QDialog* dialog, QVBoxLayout* body);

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
