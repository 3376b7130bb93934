/*
 * Makes the buttons, labels, text windows and backgrounds that screens are put together from. Both
 * button kinds come from themed_button, which writes the look twice: into a style sheet for
 * painting and into dynamic properties that button_look reads back. The text window helpers are
 * used in order: begin_text_window returns the layout, the caller adds its content, and
 * add_close_row appends the Close button last. Help texts go through interaction(), so a scripted
 * run can record them.
 */
#include "gui/kit/widgets.h"

#include "core/assistant/help_content.h"
#include "gui/kit/focus_ring.h"
#include "gui/kit/interaction.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace kestrova::gui {

const char* const FONT_FAMILY = "Segoe UI";

namespace {

// Property names shared by the button makers and button_look; a button kind added here must set
// all three to be reported correctly.
const char* const LOOK_BG = "kestrova_bg";
const char* const LOOK_FG = "kestrova_fg";
const char* const LOOK_RELIEF = "kestrova_relief";

QPushButton* themed_button(QWidget* parent, const QString& text, std::function<void()> command,
                           const AppearanceProfile* appearance, bool primary) {
    const ThemeColors& colors = theme_colors(appearance);
    const QString bg = primary ? colors.primary : colors.secondary;
    // Text on the primary colour is black whatever the theme's text colour is.
    const QString fg = primary ? QStringLiteral("#000000") : colors.text;
    const Relief relief = button_relief(appearance);
    const auto [pad_x, pad_y] = button_padding(appearance);
    const QColor base(bg);
    // The raised edge is a darker shade of the button colour: darker(125) divides the brightness
    // by 1.25, so 200 becomes 160.
    const QString border = relief == Relief::Flat
                               ? QStringLiteral("border: none;")
                               : QStringLiteral("border: 2px outset %1;").arg(base.darker(125).name());
    install_focus_ring();
    auto* b = new QPushButton(text, parent);
    // The first arg() fills %1 to %3 together, and each later one replaces the lowest marker left,
    // so the calls must keep the order %4 to %8. Vertical padding comes first, as CSS reads it:
    // pad_x 14 and pad_y 6 give "6px 14px".
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; %3 padding: %4px %5px; "
                                    "font-family: \"%6\"; font-size: %7pt; }"
                                    "QPushButton:pressed { background-color: %8; border-style: inset; }")
                         .arg(bg, fg, border)
                         .arg(pad_y)
                         .arg(pad_x)
                         .arg(QString::fromLatin1(FONT_FAMILY))
                         .arg(font_base(appearance))
                         .arg(base.darker(110).name()));
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty(LOOK_BG, bg);
    b->setProperty(LOOK_FG, fg);
    b->setProperty(LOOK_RELIEF, relief == Relief::Flat ? 1 : 0);
    // An empty std::function throws when called, so it is not connected. With b as the context
    // object the connection ends when the button is destroyed.
    if (command) QObject::connect(b, &QPushButton::clicked, b, [command = std::move(command)] { command(); });
    return b;
}

}  // namespace

QPushButton* primary_button(QWidget* parent, const QString& text, std::function<void()> command,
                            const AppearanceProfile* appearance) {
    return themed_button(parent, text, std::move(command), appearance, true);
}

QPushButton* secondary_button(QWidget* parent, const QString& text, std::function<void()> command,
                              const AppearanceProfile* appearance) {
    return themed_button(parent, text, std::move(command), appearance, false);
}

QPushButton* help_button(QWidget* parent, const QString& topic) {
    install_focus_ring();
    auto* b = new QPushButton(QStringLiteral("?"), parent);
    const QString bg = QStringLiteral("#e8f4fb");
    const QString fg = QString::fromLatin1(TEXT);
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; padding: 2px; }")
                         .arg(bg, fg));
    const QFontMetrics fm(b->font());
    // Room for two digits in the button's font plus 8 px: digits 7 px wide give 22 px.
    b->setFixedWidth(fm.horizontalAdvance(QStringLiteral("00")) + 8);
    b->setToolTip(QStringLiteral("Help"));
    b->setAccessibleName(QStringLiteral("Help"));
    b->setAccessibleDescription(QStringLiteral("Explains this part of the screen"));
    b->setProperty(LOOK_BG, bg);
    b->setProperty(LOOK_FG, fg);
    // 1 means Flat to button_look, matching the "border: none" in the style sheet.
    b->setProperty(LOOK_RELIEF, 1);
    QObject::connect(b, &QPushButton::clicked, b, [b, topic] {
        interaction().info(b->window(), QStringLiteral("Help"), get_help(topic));
    });
    return b;
}

// Empties a frame so that it can be filled again; a null frame is ignored. findChildren returns a
// list of its own, so children can leave the frame during the loop.
void clear_frame(QWidget* frame) {
    if (!frame) return;
    const auto children = frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        // Windows opened from the frame (a sales window, a dialog) are not part of its layout.
        if (w->isWindow()) continue;
        w->hide();
        // Deletion waits for the event loop, because the call may come from the click handler of a
        // button in this frame. Clearing the parent takes the widget out of the frame at once, so
        // it does not mix with the new content.
        w->deleteLater();
        w->setParent(nullptr);
    }
    // A widget holds one layout at a time, so the old one must go before another can be set.
    // Deleting it leaves the widgets alone, and a null layout is fine.
    delete frame->layout();
}

QLabel* make_label(QWidget* parent, const QString& text, int point_size, bool bold, const QString& color,
                   const QString& background) {
    auto* l = new QLabel(parent);
    // Labels show names and messages from files and the owner: never interpreted as markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f(QString::fromLatin1(FONT_FAMILY));
    // A size of 0 or less keeps the font's default size, as the note in begin_text_window does.
    if (point_size > 0) f.setPointSize(point_size);
    f.setBold(bold);
    l->setFont(f);
    QString css = QStringLiteral("color: %1;").arg(color);
    if (!background.isEmpty()) css += QStringLiteral(" background-color: %1;").arg(background);
    l->setStyleSheet(css);
    return l;
}

QVBoxLayout* begin_text_window(QDialog* dialog, const QString& title, QSize size, const QString& heading,
                               const QString& note, int note_width) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    set_background(dialog, QString::fromLatin1(BG));
    dialog->resize(size);
    auto* body = new QVBoxLayout(dialog);
    body->setContentsMargins(20, 18, 20, 18);
    // With no spacing of its own, the layout shows only the gaps added by hand, so callers must
    // add theirs between the widgets they append.
    body->setSpacing(0);
    body->addWidget(make_label(dialog, heading, 16, true, QString::fromLatin1(TEXT)));
    auto* note_label = make_label(dialog, note, 0, false, QString::fromLatin1(MUTED));
    note_label->setWordWrap(true);
    note_label->setMaximumWidth(note_width);
    note_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->addSpacing(4);
    body->addWidget(note_label);
    body->addSpacing(12);
    return body;
}

QPlainTextEdit* make_text_area(QWidget* parent) {
    auto* text = new QPlainTextEdit(parent);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WordWrap);
    text->setFont(QFont(QString::fromLatin1(FONT_FAMILY), 10));
    return text;
}

QPushButton* add_close_row(QDialog* dialog, QVBoxLayout* body) {
    body->addSpacing(12);
    auto* row = new QHBoxLayout;
    // The stretch pushes the button to the right edge.
    row->addStretch(1);
    QPushButton* close = primary_button(dialog, QStringLiteral("Close"), [dialog] { dialog->accept(); });
    row->addWidget(close);
    body->addLayout(row);
    return close;
}

// Qt guesses whether a tooltip is rich text. Wrapping it in a paragraph settles that, and escaping
// makes any tags in the text show as typed; pre-wrap keeps its line breaks. Empty text is returned
// as it is, since Qt shows no tooltip for it.
QString plain_tooltip(const QString& text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

void set_background(QWidget* widget, const QString& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, QColor(color));
    // A plain child widget does not paint its Window colour unless this is on.
    widget->setAutoFillBackground(true);
    widget->setPalette(pal);
}

// A button without these properties yields empty colour strings and Raised, because a missing
// property converts to an empty string and to 0.
ButtonLook button_look(const QPushButton* button) {
    ButtonLook look;
    look.background = button->property(LOOK_BG).toString();
    look.foreground = button->property(LOOK_FG).toString();
    look.relief = button->property(LOOK_RELIEF).toInt() == 1 ? Relief::Flat : Relief::Raised;
    return look;
}

}  // namespace kestrova::gui
