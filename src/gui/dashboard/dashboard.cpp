/*
 * Draws the main screen in one of two layouts and rebuilds it from scratch on each change of mode.
 * render() clears the old widgets, resets the pointers to them, applies the theme background and
 * hands over to render_simple or render_full. What must outlast a rebuild, such as the status
 * text, the mode and the assistant conversation, is kept in the Dashboard and read back while the
 * new widgets are made. Buttons capture this and call its methods; action buttons go through
 * run_action by id. The counts and inventory text are snapshots taken at drawing time, so they
 * change only with another render.
 */
#include "gui/dashboard/dashboard.h"

#include "core/profile/store.h"
#include "gui/dashboard/profile_saving.h"
#include "gui/kit/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kestrova::gui {

namespace {

// A vertical scroll bar in the theme's colours.
void theme_scroll_bar(QScrollBar* bar, const ThemeColors& colors) {
    // The handle takes the secondary colour unless that equals the panel colour, where it would be
    // invisible; then the muted colour is used. Zero-height line buttons remove the arrows.
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: 12px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 4px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(colors.panel, colors.secondary == colors.panel ? colors.muted : colors.secondary));
}

// A scroll area on the panel colour whose scroll bar follows the theme.
QScrollArea* panel_scroll(QWidget* parent, const ThemeColors& colors) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so long labels wrap; horizontal scrolling is off, so
    // text that cannot wrap is cut.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    set_background(scroll, colors.panel);
    theme_scroll_bar(scroll->verticalScrollBar(), colors);
    return scroll;
}

const char* const TITLE_SIMPLE = "Kestrova, V1.1.4 - Simplified Mode";
const char* const TITLE_FULL = "Kestrova, V1.1.4 - Full Dashboard";

QLabel* text_label(QWidget* parent, const QString& text, int size, bool bold, const QString& color) {
    QLabel* l = make_label(parent, text, size, bold, color);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// A button with `above` and `below` pixels around it in a vertical layout.
void add_padded(QVBoxLayout* layout, QWidget* w, int above, int below) {
    // The callers set the layout's own spacing to 0, so these pixels are the whole gap; two
    // neighbours padded by 4 and 4 stand 8 apart.
    layout->addSpacing(above);
    layout->addWidget(w);
    layout->addSpacing(below);
}

}  // namespace

Dashboard::Dashboard(QWidget* master, AppProfile& profile, ProfileStore& store, ResetCallback on_reset_setup,
                     Services services)
    : QWidget(master),
      profile_(profile),
      store_(store),
      on_reset_setup_(std::move(on_reset_setup)),
      services_(std::move(services)) {
    setFont(QFont(QString::fromLatin1(FONT_FAMILY)));
    ensure_default_jobs(profile_);  // written by the next save
    render();
}

std::vector<ActionDefinition> Dashboard::actions() const { return action_definitions(profile_); }

// Both layouts draw their action buttons from this list, so they agree on which appear and in what
// order.
std::vector<ActionDefinition> Dashboard::shown_actions() const {
    return order_actions(actions(), &profile_.appearance);
}

void Dashboard::set_status(const QString& text) {
    // The text is kept apart from the label because a render replaces the label; status_line
    // starts the new one from status_. While no label exists, only the text is stored.
    status_ = text;
    if (status_label_) status_label_->setText(text);
}

// Returns whether the profile was written. On failure the change in memory is not rolled back, so
// a later save that succeeds will include it.
bool Dashboard::save(const QString& action) {
    if (save_profile(this, store_, profile_, action)) return true;
    set_status(QStringLiteral("%1: the profile could not be saved. Your change is kept for now.").arg(action));
    return false;
}

void Dashboard::go_full() {
    mode_ = QStringLiteral("full");
    render();
}

void Dashboard::go_simple() {
    mode_ = QStringLiteral("simple");
    render();
}

void Dashboard::render() {
    // A render may start from a button of the old layout; its widgets go later.
    clear_frame(this);
    // These pointed into the layout just cleared. The simple layout recreates only the status
    // label, so the inventory box and assistant panel must read as null there, and set_status must
    // not write to a label of the old layout.
    status_label_ = nullptr;
    inventory_box_ = nullptr;
    assistant_panel_ = nullptr;
    const ThemeColors& colors = theme_colors(&profile_.appearance);
    set_background(this, colors.bg);
    // window() returns this widget itself when it has no parent window, and its background is
    // already set. Otherwise the enclosing window is coloured too, so no strip of another colour
    // shows around the dashboard.
    if (QWidget* top = window(); top != this) set_background(top, colors.bg);
    // Any mode other than "full" draws the simplified layout.
    if (mode_ == QLatin1String("full")) render_full();
    else render_simple();
}

QLabel* Dashboard::section_title(QWidget* parent, const QString& text) {
    const ThemeColors& colors = theme_colors(&profile_.appearance);
    return text_label(parent, text, font_base(&profile_.appearance) + 2, true, colors.text);
}

// Makes this line the one set_status writes to, so a layout should call it once. A positive
// wrap_width caps the label and leaves the rest of the row empty; 0 lets the label fill the row.
QWidget* Dashboard::status_line(QWidget* parent, int wrap_width) {
    const ThemeColors& colors = theme_colors(&profile_.appearance);
    auto* box = new QWidget(parent);
    set_background(box, colors.status);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(10, 8, 10, 8);
    status_label_ = text_label(box, status_, font_base(&profile_.appearance), false, colors.text);
    status_label_->setWordWrap(true);
    status_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (wrap_width > 0) {
        status_label_->setMaximumWidth(wrap_width);
        line->addWidget(status_label_);
        line->addStretch(1);
    } else {
        line->addWidget(status_label_, 1);
    }
    return box;
}

QLabel* Dashboard::creator_line(QWidget* parent) {
    const ThemeColors& colors = theme_colors(&profile_.appearance);
    // One point below the base size but never under 8: a base of 10 gives 9, a base of 8 stays at
    // 8.
    QLabel* l = make_label(parent, QString::fromLatin1(WATERMARK_TEXT),
                           std::max(8, font_base(&profile_.appearance) - 1), false, colors.muted);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return l;
}

// The link between action ids and the methods that carry them out. An id without a branch does
// nothing and reports nothing, so a new action needs a line here as well as a definition.
void Dashboard::run_action(const QString& action_id) {
    if (action_id == QLatin1String("get_inventory")) get_inventory();
    else if (action_id == QLatin1String("inventory_push")) inventory_push_stub();
    else if (action_id == QLatin1String("price_sync")) price_sync_stub();
    else if (action_id == QLatin1String("cleanup")) cleanup_stub();
    else if (action_id == QLatin1String("sales_intelligence")) open_sales_intelligence();
}

void Dashboard::render_simple() {
    window()->setWindowTitle(QString::fromLatin1(TITLE_SIMPLE));
    const AppearanceProfile* look = &profile_.appearance;
    const ThemeColors& colors = theme_colors(look);
    const int base = font_base(look);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* panel = new QWidget(this);
    set_background(panel, colors.panel);
    outer->addWidget(panel);

    auto* scroll = panel_scroll(panel, colors);
    // Created without a parent because setWidget below gives the scroll area ownership of it.
    auto* content = new QWidget;
    set_background(content, colors.panel);
    scroll->setWidget(content);
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(0, 0, 0, 0);
    panel_layout->addWidget(scroll);

    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(22, 18, 22, 18);
    v->setSpacing(0);
    // An empty business name falls back to the program's name, so the heading is never blank.
    const QString name = profile_.business.business_name.isEmpty() ? QStringLiteral("Kestrova")
                                                                   : profile_.business.business_name;
    QLabel* heading = text_label(content, name, base + 6, true, colors.text);
    heading->setWordWrap(true);
    v->addWidget(heading);
    v->addWidget(text_label(content, QStringLiteral("Kestrova dashboard"), base, false, colors.muted));
    v->addSpacing(14);
    add_padded(v, primary_button(content, QStringLiteral("Go to Full Dashboard"), [this] { go_full(); }, look), 4, 4);
    add_padded(v, secondary_button(content, QStringLiteral("Tutorials"), [this] { open_tutorials(); }, look), 4, 4);
    for (const ActionDefinition& a : shown_actions()) {
        // Copied because the handler outlives the loop and the temporary vector that a refers to.
        const QString id = a.action_id;
        add_padded(v, primary_button(content, a.label, [this, id] { run_action(id); }, look), 4, 4);
    }
    v->addSpacing(16);
    v->addWidget(text_label(content, QStringLiteral("Status"), base, true, colors.text));
    v->addSpacing(2);
    // The label is capped at 360 pixels here, unlike in the full layout, where it fills the panel.
    v->addWidget(status_line(content, 360));
    v->addSpacing(14);
    v->addWidget(creator_line(content));
    // Takes up spare height at the bottom, so the content stays at the top in a tall window.
    v->addStretch(1);
}

QString Dashboard::inventory_glance(const AppProfile& profile) {
    if (profile.inventory.empty()) return QStringLiteral("No inventory imported yet.");
    QStringList lines;
    // Limits the text to the first entries in stored order; a shorter inventory is listed in full.
    const std::size_t shown = std::min<std::size_t>(profile.inventory.size(), INVENTORY_GLANCE_LINES);
    for (std::size_t i = 0; i < shown; ++i) {
        const InventoryItem& item = profile.inventory[i];
        // An item without an id, named Tea and marked for review, gives "[missing id] | Tea
        // REVIEW". Passing all three strings to one arg() call matters: chained calls would treat
        // a "%2" inside an id or name as a placeholder.
        lines << QStringLiteral("%1 | %2%3")
                     .arg(item.identity_key.isEmpty() ? QStringLiteral("[missing id]") : item.identity_key,
                          item.product_name.isEmpty() ? QStringLiteral("[no name]") : item.product_name,
                          item.needs_review ? QStringLiteral(" REVIEW") : QString());
    }
    return lines.join(QLatin1Char('\n'));
}

void Dashboard::render_full() {
    window()->setWindowTitle(QString::fromLatin1(TITLE_FULL));
    const AppearanceProfile* look = &profile_.appearance;
    const ThemeColors& colors = theme_colors(look);
    const int base = font_base(look);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(24, 18, 24, 8);
    header_row->addWidget(text_label(header, QStringLiteral("Full Dashboard"), base + 10, true, colors.text));
    header_row->addStretch(1);
    header_row->addWidget(
        primary_button(header, QStringLiteral("Go to Simplified Mode"), [this] { go_simple(); }, look));
    outer->addWidget(header);

    auto* body = new QWidget(this);
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(24, 12, 24, 12);
    columns->setSpacing(20);
    // The stretch gives the body all height the header does not need.
    outer->addWidget(body, 1);

    // Left panel: profile, actions and tools. It scrolls when the window is too short for
    // every button at the owner's text size.
    auto* left = panel_scroll(body, colors);
    auto* left_content = new QWidget;
    set_background(left_content, colors.panel);
    left->setWidget(left_content);
    auto* lv = new QVBoxLayout(left_content);
    lv->setContentsMargins(16, 14, 16, 14);
    lv->setSpacing(0);
    lv->addWidget(section_title(left_content, QStringLiteral("Profile")));
    lv->addSpacing(6);
    for (const QString& line : profile_lines(profile_)) {
        QLabel* l = text_label(left_content, line, base, false, colors.text);
        l->setWordWrap(true);
        add_padded(lv, l, 2, 2);
    }
    lv->addSpacing(8);
    lv->addWidget(section_title(left_content, QStringLiteral("Actions")));
    lv->addSpacing(6);
    for (const ActionDefinition& a : shown_actions()) {
        const QString id = a.action_id;
        add_padded(lv, secondary_button(left_content, a.label, [this, id] { run_action(id); }, look), 3, 3);
    }
    // Table order is display order, and each entry pairs a button's text with its command. The
    // commands capture only this, so they read the current profile when pressed.
    const std::vector<std::pair<QString, std::function<void()>>> tools = {
        {QStringLiteral("Review Inventory"), [this] { review_stored_inventory(); }},
        {QStringLiteral("Appearance Settings"), [this] { edit_appearance(); }},
        {QStringLiteral("Button Layout"), [this] { edit_button_layout(); }},
        {QStringLiteral("Field Mapping"), [this] { edit_field_mapping(); }},
        {QStringLiteral("Tutorials"), [this] { open_tutorials(); }},
        {QStringLiteral("Run Setup Check"), [this] { run_setup_check(); }},
        {QStringLiteral("Connector Setup Check"), [this] { run_connector_check(); }},
        {QStringLiteral("Operation Summary"), [this] { show_operation_summary(); }},
        {QStringLiteral("Export Profile"), [this] { export_profile(); }},
        {QStringLiteral("Import Profile"), [this] { import_profile(); }},
        {QStringLiteral("Restore From Backup\u2026"), [this] { restore_from_backup(); }},
        {QStringLiteral("Reopen Setup Wizard"), [this] { reset_setup(); }},
    };
    for (const auto& [text, command] : tools) {
        // The extra space that separates groups is found by comparing the exact button text, so
        // renaming either of these buttons here must be matched above or its gap shrinks from 14
        // to 3.
        const bool gap = text == QLatin1String("Review Inventory") || text == QLatin1String("Run Setup Check");
        add_padded(lv, secondary_button(left_content, text, command, look), gap ? 14 : 3, 3);
    }
    lv->addStretch(1);
    // Both columns get stretch 1, so they share the width equally as far as their minimum sizes
    // allow.
    columns->addWidget(left, 1);

    // Right panel: inventory glance, status, assistant, creator line.
    auto* right = new QWidget(body);
    set_background(right, colors.panel);
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(16, 14, 16, 14);
    rv->setSpacing(0);
    rv->addWidget(section_title(right, QStringLiteral("Inventory")));
    rv->addSpacing(6);
    // Counted over the whole inventory, not just the entries the box below shows.
    std::size_t needing = 0;
    for (const auto& item : profile_.inventory)
        if (item.needs_review) ++needing;
    rv->addWidget(text_label(right, QStringLiteral("%1 item(s) stored").arg(profile_.inventory.size()), base, false,
                             colors.text));
    rv->addWidget(text_label(right, QStringLiteral("%1 item(s) need review").arg(needing), base, false, colors.text));
    rv->addSpacing(8);
    inventory_box_ = new QPlainTextEdit(right);
    inventory_box_->setFont(QFont(QString::fromLatin1(FONT_FAMILY), base));
    inventory_box_->setWordWrapMode(QTextOption::WordWrap);
    inventory_box_->setPlainText(inventory_glance(profile_));
    inventory_box_->setReadOnly(true);
    // Measured after the font is set, so the minimum of four lines follows the chosen text size: a
    // line spacing of 16 gives 4 * 16 + 12 = 76 pixels.
    const int line_height = inventory_box_->fontMetrics().lineSpacing();
    inventory_box_->setMinimumHeight(line_height * 4 + 12);
    // The box normally takes the window colour to stand out from the panel. Where a theme uses one
    // colour for both, white is used instead so that the box keeps a visible edge.
    inventory_box_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; }")
                                      .arg(colors.panel == colors.bg ? QStringLiteral("#ffffff") : colors.bg,
                                           colors.text));
    theme_scroll_bar(inventory_box_->verticalScrollBar(), colors);
    rv->addWidget(inventory_box_, 1);
    rv->addSpacing(8);
    rv->addWidget(section_title(right, QStringLiteral("Status")));
    rv->addSpacing(6);
    rv->addWidget(status_line(right, 0));
    rv->addSpacing(8);
    // The panel is new on each render but works on the Dashboard's assistant_ state. Its status
    // callback goes through set_status, which looks up the label when called, instead of holding
    // on to the label itself.
    assistant_panel_ = render_assistant(right, assistant_, profile_, store_,
                                        [this](const QString& s) { set_status(s); }, services_.assistant);
    rv->addWidget(assistant_panel_);
    rv->addSpacing(12);
    rv->addWidget(creator_line(right));
    columns->addWidget(right, 1);
}

// Returns the first match, or null. isHidden is true only for widgets hidden explicitly, so
// buttons are found even before the dashboard is on screen, where isVisible would reject them all.
QPushButton* Dashboard::button(const QString& text) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text && !b->isHidden()) return b;
    return nullptr;
}

// Uses the same hidden test as button(), so each text listed here can be looked up there.
QStringList Dashboard::button_texts() const {
    QStringList out;
    for (QPushButton* b : findChildren<QPushButton*>())
        if (!b->isHidden()) out << b->text();
    return out;
}

QList<QWidget*> Dashboard::sales_windows() const {
    QList<QWidget*> out;
    // An entry that is null or not visible is skipped but stays in sales_windows_, so this query
    // changes nothing.
    for (const auto& w : sales_windows_)
        if (w && w->isVisible()) out << w.data();
    return out;
}


}  // namespace kestrova::gui
