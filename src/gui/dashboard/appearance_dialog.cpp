/*
 * Runs two modal editors that never touch the caller's appearance. Each takes a copy, lets its
 * widgets change working state, and fills an optional result in save() just before closing;
 * cancel() empties it. The edit_ functions build a dialog on the stack, run it, and return that
 * optional, so an empty value means there is nothing to store. In the button layout dialog the
 * order lives in a list of ids and the list widget is redrawn from it, while visibility lives in
 * the check boxes until save.
 */
#include "gui/dashboard/appearance_dialog.h"

#include "gui/intake/dialog_parts.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova::gui {

namespace {

void dialog_frame(QDialog* d, const QString& title) {
    d->setWindowTitle(title);
    d->setFont(QFont(QString::fromLatin1(FONT_FAMILY)));
    set_background(d, QString::fromLatin1(BG));
}

// Maps a position in menus() to the field that menu edits, so the two must keep the same order.
// Any index from 3 up falls to font_size: a fifth menu without its own case here would overwrite
// the text size.
QString* appearance_field(AppearanceProfile& a, int menu) {
    switch (menu) {
    case 0: return &a.theme;
    case 1: return &a.button_shape;
    case 2: return &a.layout_density;
    default: return &a.font_size;
    }
}

void style_check_box(QCheckBox* box) {
    box->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(TEXT)));
}

}  // namespace

// ---- Appearance Settings ------------------------------------------------------------------

const std::vector<std::pair<QString, MenuOptions>>& AppearanceDialog::menus() {
    // Built on the first call and shared afterwards, so the references handed out stay valid. In
    // each option the first string is stored and the second is shown.
    static const std::vector<std::pair<QString, MenuOptions>> m = [] {
        MenuOptions themes;
        for (const auto& [key, colors] : THEMES()) themes.emplace_back(key, colors.name);
        return std::vector<std::pair<QString, MenuOptions>>{
            {QStringLiteral("Theme preset"), themes},
            {QStringLiteral("Button shape"),
             {{QStringLiteral("standard"), QStringLiteral("Standard")},
              {QStringLiteral("soft"), QStringLiteral("Soft / flat")},
              {QStringLiteral("square"), QStringLiteral("Square")}}},
            {QStringLiteral("Layout spacing"),
             {{QStringLiteral("comfortable"), QStringLiteral("Comfortable")},
              {QStringLiteral("compact"), QStringLiteral("Compact")}}},
            {QStringLiteral("Text size"),
             {{QStringLiteral("small"), QStringLiteral("Small")},
              {QStringLiteral("medium"), QStringLiteral("Medium")},
              {QStringLiteral("large"), QStringLiteral("Large")}}},
        };
    }();
    return m;
}

AppearanceDialog::AppearanceDialog(QWidget* parent, const AppearanceProfile& appearance)
    : QDialog(parent), working_(appearance) {
    dialog_frame(this, QStringLiteral("Appearance Settings"));
    setFixedSize(420, 420);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(0);
    outer->addWidget(dialog_heading(this, QStringLiteral("Appearance Settings"), 16));
    for (std::size_t m = 0; m < menus().size(); ++m) {
        const auto& [label, options] = menus()[m];
        outer->addSpacing(12);
        outer->addWidget(make_label(this, label, 10, true, QString::fromLatin1(TEXT)));
        outer->addSpacing(2);
        auto* menu = new QComboBox(this);
        int current = 0;
        // Points into working_, a member of this dialog, so the handlers below can write through
        // it as long as the dialog exists.
        QString* value = appearance_field(working_, int(m));
        for (std::size_t i = 0; i < options.size(); ++i) {
            menu->addItem(options[i].second, options[i].first);
            if (options[i].first == *value) current = int(i);
        }
        // An unknown stored value shows the first label but stays as it is until a pick.
        menu->setCurrentIndex(current);
        // Stores the item's data, not its label: picking "Soft / flat" writes "soft". An index of
        // -1 means no current item and is ignored.
        auto pick = [menu, value](int index) {
            if (index >= 0) *value = menu->itemData(index).toString();
        };
        // Both signals are needed. With an unknown stored value the first entry is already
        // current, so choosing it changes no index and only activated reports it;
        // currentIndexChanged covers changes made from code. A user's pick of another entry may
        // run the handler twice, writing the same value. Connecting after setCurrentIndex keeps
        // the initial display from overwriting the stored value.
        connect(menu, &QComboBox::activated, this, pick);
        connect(menu, &QComboBox::currentIndexChanged, this, pick);
        outer->addWidget(menu);
        menus_.push_back(menu);
    }
    outer->addSpacing(14);
    splash_ = new QCheckBox(QStringLiteral("Show logo splash when the program opens"), this);
    style_check_box(splash_);
    splash_->setChecked(working_.show_splash);
    connect(splash_, &QCheckBox::toggled, this, [this](bool on) { working_.show_splash = on; });
    outer->addWidget(splash_);
    outer->addStretch(1);
    outer->addSpacing(18);
    DialogFooter footer = dialog_footer(
        this, QStringLiteral("Cancel"), [this] { cancel(); }, QStringLiteral("Save Appearance"), [this] { save(); });
    save_ = footer.primary;
    cancel_ = footer.cancel;
    outer->addWidget(footer.row);
}

void AppearanceDialog::save() {
    // action_order and hidden_actions travel unchanged inside the working copy.
    result_ = working_;
    // The result is set before done(), so it is ready when the modal call returns. Closing the
    // window without save() leaves it empty.
    done(QDialog::Accepted);
}

void AppearanceDialog::cancel() {
    result_.reset();
    done(QDialog::Rejected);
}

// ---- Dashboard Button Layout ----------------------------------------------------------------

QStringList ButtonLayoutDialog::initial_order(const std::vector<ActionDefinition>& actions,
                                              const AppearanceProfile& appearance) {
    QStringList enabled;
    for (const auto& a : actions)
        if (a.enabled) enabled << a.action_id;
    // Saved ids that are unknown, disabled or repeated are dropped. With a, b and c enabled and a
    // saved order of c, x, a, c, this loop yields c, a and the next one adds b.
    QStringList order;
    for (const QString& id : appearance.action_order)
        if (enabled.contains(id) && !order.contains(id)) order << id;
    for (const QString& id : enabled)
        if (!order.contains(id)) order << id;
    return order;
}

ButtonLayoutDialog::ButtonLayoutDialog(QWidget* parent, std::vector<ActionDefinition> actions,
                                       const AppearanceProfile& appearance)
    : QDialog(parent), actions_(std::move(actions)), given_(appearance) {
    // Reads the member because the actions parameter has already been moved from. The order also
    // includes hidden actions, so they can be moved too.
    order_ = initial_order(actions_, given_);
    dialog_frame(this, QStringLiteral("Dashboard Button Layout"));
    resize(500, 460);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(0);
    outer->addWidget(dialog_heading(this, QStringLiteral("Dashboard Button Layout"), 16));
    outer->addSpacing(4);
    outer->addWidget(dialog_note(
        this, QStringLiteral("Choose which action buttons appear and move them into the order the user wants."), 440));
    outer->addSpacing(12);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(12);
    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Dashboard buttons in order"));
    list_->setAccessibleDescription(QStringLiteral("Select a button, then move it up or down or hide it."));
    list_->setMinimumHeight(list_->fontMetrics().height() * 10 + 8);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; }")
                             .arg(QString::fromLatin1(PANEL), QString::fromLatin1(TEXT)));
    middle->addWidget(list_, 1);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(secondary_button(this, QStringLiteral("Move Up"), [this] { move_up(); }));
    column->addWidget(secondary_button(this, QStringLiteral("Move Down"), [this] { move_down(); }));
    column->addStretch(1);
    middle->addLayout(column);
    outer->addLayout(middle, 1);

    outer->addSpacing(12);
    // The boxes follow definition order and do not move when the list is reordered; checks_ ties
    // each to its action by id.
    for (const auto& a : actions_) {
        if (!a.enabled) continue;
        auto* box = new QCheckBox(a.label, this);
        style_check_box(box);
        box->setChecked(!given_.hidden_actions.contains(a.action_id));
        outer->addWidget(box);
        checks_.insert(a.action_id, box);
    }
    outer->addSpacing(18);
    DialogFooter footer = dialog_footer(
        this, QStringLiteral("Cancel"), [this] { cancel(); }, QStringLiteral("Save Layout"), [this] { save(); });
    save_ = footer.primary;
    cancel_ = footer.cancel;
    outer->addWidget(footer.row);
    // With -1 the list is filled but no row is chosen, so the move buttons do nothing until the
    // user picks one.
    redraw(-1);
}

// Ids in order_ come from actions_, so the id itself is only a fallback text.
QString ButtonLayoutDialog::label_of(const QString& action_id) const {
    for (const auto& a : actions_)
        if (a.action_id == action_id) return a.label;
    return action_id;
}

// Rebuilds the whole list so that row i always shows order_[i]; the move methods use the row
// directly as an index into order_. Clearing drops the selection, so a caller that wants one
// passes the row.
void ButtonLayoutDialog::redraw(int selected_row) {
    list_->clear();
    for (const QString& id : order_) list_->addItem(label_of(id));
    if (selected_row >= 0) list_->setCurrentRow(selected_row);
}

namespace {

// The row the owner picked; a current row that is not selected (the list only took the
// focus) counts as none.
int selected_row(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? list->row(item) : -1;
}

}  // namespace

void ButtonLayoutDialog::move_up() {
    const int row = selected_row(list_);
    // Stops at row 0, which has nothing above it, and at -1 for no selection.
    if (row <= 0 || row >= order_.size()) return;
    order_.swapItemsAt(row, row - 1);
    // The selection follows the moved entry, so repeated presses keep moving it: in a, b, c,
    // moving row 2 gives a, c, b with row 1 selected.
    redraw(row - 1);
}

void ButtonLayoutDialog::move_down() {
    const int row = selected_row(list_);
    // The last row has no successor: with three entries, row 2 gives 3 >= 3 and nothing moves.
    if (row < 0 || row + 1 >= order_.size()) return;
    order_.swapItemsAt(row, row + 1);
    redraw(row + 1);
}

void ButtonLayoutDialog::save() {
    // Starts from the given appearance so that theme, spacing and the other settings pass through
    // untouched.
    AppearanceProfile a = given_;
    a.action_order = order_;
    // Rebuilt from the boxes rather than merged, so only enabled actions can end up hidden. Hidden
    // ids stay in action_order and regain their place when shown again.
    a.hidden_actions.clear();
    for (const auto& def : actions_) {
        if (!def.enabled) continue;
        if (QCheckBox* box = checks_.value(def.action_id); box && !box->isChecked()) a.hidden_actions << def.action_id;
    }
    result_ = a;
    done(QDialog::Accepted);
}

void ButtonLayoutDialog::cancel() {
    result_.reset();
    done(QDialog::Rejected);
}

// ---- Openers --------------------------------------------------------------------------------

std::optional<AppearanceProfile> edit_appearance(QWidget* master, const AppearanceProfile& appearance) {
    // Uses the top-level window as parent, so the dialog is modal to the whole window even when
    // master is a nested widget.
    AppearanceDialog dialog(master ? master->window() : nullptr, appearance);
    interaction().exec_dialog(dialog);
    // This result() hides QDialog::result(), so it yields the edited appearance and not the accept
    // code. It is returned by value because the dialog ends here.
    return dialog.result();
}

std::optional<AppearanceProfile> edit_button_layout(QWidget* master, const std::vector<ActionDefinition>& actions,
                                                    const AppearanceProfile& appearance) {
    ButtonLayoutDialog dialog(master ? master->window() : nullptr, actions, appearance);
    interaction().exec_dialog(dialog);
    return dialog.result();
}

}  // namespace kestrova::gui
