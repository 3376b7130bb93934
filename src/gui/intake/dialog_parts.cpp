/*
 * Makes the headings, notes and button row that dialogs share, passing text and colours to the
 * kit's label and button helpers and leaving it to the caller to place the results in a layout.
 */
#include "gui/intake/dialog_parts.h"

#include "core/dashboard/theme.h"
#include "gui/kit/widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace kestrova::gui {

int char_width(const QWidget* widget, int chars) {
    const QFontMetrics fm(widget->font());
    // With a "0" 7 pixels wide, 28 characters give 28 * 7 + 8 = 204 pixels.
    return fm.horizontalAdvance(QLatin1Char('0')) * chars + 8;
}

QLabel* dialog_heading(QWidget* parent, const QString& text, int point_size) {
    return make_label(parent, text, point_size, true, QString::fromLatin1(TEXT));
}

QLabel* dialog_note(QWidget* parent, const QString& text, int wrap_width) {
    QLabel* l = make_label(parent, text, 0, false, QString::fromLatin1(MUTED));
    l->setWordWrap(true);
    l->setMaximumWidth(wrap_width);
    return l;
}

DialogFooter dialog_footer(QWidget* parent, const QString& cancel_text, std::function<void()> on_cancel,
                           const QString& primary_text, std::function<void()> on_primary) {
    DialogFooter f;
    f.row = new QWidget(parent);
    auto* row = new QHBoxLayout(f.row);
    // No margins of its own, so the footer lines up with the margins of the layout it is put in.
    row->setContentsMargins(0, 0, 0, 0);
    f.cancel = secondary_button(f.row, cancel_text, std::move(on_cancel));
    f.primary = primary_button(f.row, primary_text, std::move(on_primary));
    // Return saves; it never cancels what was typed.
    f.cancel->setAutoDefault(false);
    // A dialog where Return must not trigger the primary action can undo this on the returned
    // `primary`.
    f.primary->setDefault(true);
    row->addWidget(f.cancel);
    row->addStretch(1);
    row->addWidget(f.primary);
    return f;
}

}  // namespace kestrova::gui
