#pragma once

// Small layout pieces shared by the fixed-palette dialogs (intake and dashboard dialogs):
// widths given in characters, headings, notes and the Cancel / primary footer.

#include <QString>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace kestrova::gui {

// Pixel width of `chars` average characters ("0") in `widget`'s font, plus the frame.
int char_width(const QWidget* widget, int chars);

// A bold "Segoe UI" heading in TEXT.
QLabel* dialog_heading(QWidget* parent, const QString& text, int point_size);
// A note in MUTED wrapped at `wrap_width` pixels.
QLabel* dialog_note(QWidget* parent, const QString& text, int wrap_width);

struct DialogFooter {
    QWidget* row = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* primary = nullptr;
};
// Secondary `cancel_text` at the left, primary `primary_text` at the right (default look).
DialogFooter dialog_footer(QWidget* parent, const QString& cancel_text, std::function<void()> on_cancel,
                           const QString& primary_text, std::function<void()> on_primary);

}  // namespace kestrova::gui
