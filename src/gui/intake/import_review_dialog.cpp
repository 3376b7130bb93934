/*
 * Shows the outcome of an inventory import as three lists (clean items, possible duplicates, items
 * without a barcode/SKU) and collects what the user decides about them. decisions_ is the lasting
 * state: its entries match missing_ and duplicates_ by index, and the row widgets write into it on
 * each edit, so they can be thrown away and rebuilt on a page change. approve() hands the lists
 * and decisions to apply_review_decisions() and keeps the outcome in result_ for review_import()
 * to return. The lists must keep their order until then, or the indexes stop matching.
 */
#include "gui/intake/import_review_dialog.h"

#include "core/dashboard/theme.h"
#include "gui/intake/dialog_parts.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrova::gui {

namespace {

QString shown_name(const InventoryItem& item) {
    return item.product_name.isEmpty() ? QStringLiteral("[no product name]") : item.product_name;
}

QString identity_line(const InventoryItem& item) {
    // Both texts go into one arg() call, so a marker such as %2 inside an imported key is not
    // taken for a placeholder.
    return QStringLiteral("%1 | %2").arg(item.identity_key, shown_name(item));
}

// A label `chars` characters wide; longer text is cut with an ellipsis and shown whole as
// a tooltip.
QLabel* fixed_label(QWidget* parent, const QString& text, int chars) {
    QLabel* l = make_label(parent, text, 0, false, QString::fromLatin1(TEXT));
    // Measured with the label's own font, so the label has to exist first. With a "0" 7 pixels
    // wide, 34 characters give 34 * 7 + 8 = 246 pixels, and the text is cut to fit 242.
    const int width = char_width(l, chars);
    l->setFixedWidth(width);
    const QString cut = QFontMetrics(l->font()).elidedText(text, Qt::ElideRight, width - 4);
    if (cut != text) {
        l->setText(cut);
        l->setToolTip(plain_tooltip(text));
    }
    return l;
}

// The row number holds digits only, so the first line break ends it and two different row and
// action pairs cannot share a key.
QString choice_key(std::size_t row, const QString& action) {
    return QString::number(row) + QLatin1Char('\n') + action;
}

// Rounds up: 950 rows at 100 per page give (950 + 99) / 100 = 10. No rows still count as one page,
// so that "last page" is 0 and not -1.
int page_count(std::size_t rows, int per_page) {
    return rows == 0 ? 1 : int((rows + std::size_t(per_page) - 1) / std::size_t(per_page));
}

}  // namespace

ImportReviewDialog::ImportReviewDialog(QWidget* parent, std::vector<InventoryItem> clean_items,
                                       std::vector<InventoryItem> duplicate_items,
                                       std::vector<InventoryItem> missing_items)
    : QDialog(parent),
      clean_(std::move(clean_items)),
      duplicates_(std::move(duplicate_items)),
      missing_(std::move(missing_items)) {
    // Sized before build(), because filling the rows reads both vectors by index. The new entries
    // start empty: no identity typed, and no action chosen yet.
    decisions_.identities.resize(missing_.size());
    decisions_.duplicate_actions.resize(duplicates_.size());
    build();
}

void ImportReviewDialog::build() {
    setWindowTitle(QStringLiteral("Review Imported Inventory"));
    setFont(QFont(QString::fromLatin1(FONT_FAMILY)));
    set_background(this, QString::fromLatin1(BG));
    resize(760, 620);
    setMinimumSize(680, 520);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(20, 18, 20, 8);
    header_layout->setSpacing(0);
    header_layout->addWidget(dialog_heading(header, QStringLiteral("Review Imported Inventory"), 18));
    header_layout->addWidget(dialog_note(header,
                                         QStringLiteral("Kestrova found new items, possible duplicates, and items "
                                                        "missing a barcode/SKU. Approve what should be saved."),
                                         700));
    outer->addWidget(header);

    auto* scroll_box = new QWidget(this);
    auto* scroll_layout = new QVBoxLayout(scroll_box);
    scroll_layout->setContentsMargins(20, 8, 20, 8);
    scroll_ = new QScrollArea(scroll_box);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setAccessibleName(QStringLiteral("Imported items"));
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the rows keep their width whether or not the content needs scrolling.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    inner_ = new QWidget;
    set_background(inner_, QString::fromLatin1(BG));
    inner_layout_ = new QVBoxLayout(inner_);
    inner_layout_->setContentsMargins(0, 0, 0, 0);
    inner_layout_->setSpacing(0);
    // The scroll area takes ownership of inner_, which was made without a parent.
    scroll_->setWidget(inner_);
    scroll_layout->addWidget(scroll_);
    outer->addWidget(scroll_box, 1);

    add_summary();
    // An empty list gets no section, so its rows container is made only when there are rows to
    // page through.
    if (!missing_.empty()) add_missing_section();
    if (!duplicates_.empty()) add_duplicate_section();
    if (!clean_.empty()) add_clean_section();
    // Takes up the spare height, so that short sections stay together at the top.
    inner_layout_->addStretch(1);

    auto* footer_box = new QWidget(this);
    auto* footer_layout = new QVBoxLayout(footer_box);
    footer_layout->setContentsMargins(20, 8, 20, 18);
    DialogFooter footer = dialog_footer(
        footer_box, QStringLiteral("Cancel Import"), [this] { cancel(); }, QStringLiteral("Approve Import"),
        [this] { approve(); });
    cancel_ = footer.cancel;
    approve_ = footer.primary;
    // dialog_footer() makes the primary button the default. That is undone here, because Return
    // pressed in a barcode entry would otherwise approve the whole import.
    approve_->setDefault(false);
    approve_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    footer_layout->addWidget(footer.row);
    outer->addWidget(footer_box);
}

// Adds a titled box at the end of the scrolled column, so sections appear in the order they are
// built. `*body` receives the box's layout for the caller to fill. The title is also the key
// section() looks up, so two panels must not share one.
QWidget* ImportReviewDialog::panel(const QString& title, QVBoxLayout** body) {
    auto* p = new QWidget(inner_);
    set_background(p, QString::fromLatin1(PANEL));
    auto* layout = new QVBoxLayout(p);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(4);
    layout->addWidget(make_label(p, title, 12, true, QString::fromLatin1(TEXT)));
    inner_layout_->addWidget(p);
    inner_layout_->addSpacing(12);
    sections_.insert(title, p);
    *body = layout;
    return p;
}

// The counts are taken once while the window is built and do not follow later decisions.
void ImportReviewDialog::add_summary() {
    QVBoxLayout* body = nullptr;
    QWidget* p = panel(QStringLiteral("Import Summary"), &body);
    const QString text = QString::fromLatin1(TEXT);
    body->addWidget(make_label(p, QStringLiteral("%1 clean item(s) ready to save").arg(clean_.size()), 0, false, text));
    body->addWidget(
        make_label(p, QStringLiteral("%1 item(s) missing barcode/SKU").arg(missing_.size()), 0, false, text));
    body->addWidget(make_label(p, QStringLiteral("%1 possible duplicate(s)").arg(duplicates_.size()), 0, false, text));
}

void ImportReviewDialog::add_missing_section() {
    QVBoxLayout* body = nullptr;
    QWidget* p = panel(QStringLiteral("Needs Barcode/SKU"), &body);
    body->addWidget(dialog_note(
        p, QStringLiteral("Enter a barcode, SKU, or inventory number. Items left blank will be skipped for now."), 660));
    // Kept as a member because a page change refills this container alone; the heading and note
    // above it stay.
    missing_rows_ = new QWidget(p);
    body->addWidget(missing_rows_);
    fill_missing_rows();
}

void ImportReviewDialog::add_duplicate_section() {
    QVBoxLayout* body = nullptr;
    QWidget* p = panel(QStringLiteral("Possible Duplicates"), &body);
    body->addWidget(dialog_note(p,
                                QStringLiteral("Duplicates are skipped by default. Choose Add anyway only when the "
                                               "user truly wants two records with the same barcode/SKU."),
                                660));
    duplicate_rows_ = new QWidget(p);
    body->addWidget(duplicate_rows_);
    fill_duplicate_rows();
}

void ImportReviewDialog::add_clean_section() {
    QVBoxLayout* body = nullptr;
    QWidget* p = panel(QStringLiteral("Clean Items"), &body);
    // Lists at most CLEAN_LINES items and only counts the rest. If the limit were 50, 120 items
    // would give 50 lines and "...and 70 more".
    const std::size_t shown = std::min<std::size_t>(clean_.size(), CLEAN_LINES);
    for (std::size_t i = 0; i < shown; ++i)
        body->addWidget(make_label(p, identity_line(clean_[i]), 0, false, QString::fromLatin1(TEXT)));
    if (clean_.size() > shown)
        body->addWidget(make_label(p, QStringLiteral("...and %1 more").arg(clean_.size() - shown), 0, false,
                                   QString::fromLatin1(MUTED)));
}

namespace {

// "Previous" / "Items 101-200 of 950" / "Next" under a paged section.
QWidget* page_controls(QWidget* parent, int page, int pages, std::size_t rows, int per_page,
                       std::function<void(int)> go) {
    auto* bar = new QWidget(parent);
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 6, 0, 0);
    // The lambdas copy `go` and `page`, since they run after this function has returned.
    QPushButton* prev = secondary_button(bar, QStringLiteral("Previous"), [go, page] { go(page - 1); });
    QPushButton* next = secondary_button(bar, QStringLiteral("Next"), [go, page] { go(page + 1); });
    for (QPushButton* b : {prev, next})
        b->setStyleSheet(b->styleSheet() + QStringLiteral(" QPushButton:disabled { color: #9aa5b1; }"));
    prev->setEnabled(page > 0);
    // `page` counts from 0: on page 9 of 10 the test is 10 < 10, so Next is disabled.
    next->setEnabled(page + 1 < pages);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return in an entry
    // could then turn the page.
    prev->setAutoDefault(false);
    next->setAutoDefault(false);
    const std::size_t first = std::size_t(page) * std::size_t(per_page);
    // The last page may be short: page 9 of 950 rows at 100 per page runs from 900 to min(950,
    // 1000), shown as "Items 901-950 of 950".
    const std::size_t last = std::min(rows, first + std::size_t(per_page));
    line->addWidget(prev);
    line->addWidget(make_label(bar, QStringLiteral("Items %1-%2 of %3").arg(first + 1).arg(last).arg(rows), 0, false,
                               QString::fromLatin1(MUTED)));
    line->addWidget(next);
    line->addStretch(1);
    return bar;
}

// Replaces the contents of a rows container.
QVBoxLayout* reset_rows(QWidget* rows) {
    // Has to come first: a widget takes a new layout only when it no longer has one.
    clear_frame(rows);
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    return layout;
}

}  // namespace

// Rebuilds the current page from missing_ and decisions_. missing_page_ must already be in range,
// which show_missing_page() sees to.
void ImportReviewDialog::fill_missing_rows() {
    QVBoxLayout* layout = reset_rows(missing_rows_);
    const int pages = page_count(missing_.size(), PAGE_ROWS);
    // Page controls above and below the rows, so they are in reach at either end.
    auto controls = [&] {
        return page_controls(missing_rows_, missing_page_, pages, missing_.size(), PAGE_ROWS,
                             [this](int p) { show_missing_page(p); });
    };
    // A single page needs no controls. Each call makes a new bar, because one widget cannot sit in
    // the layout twice.
    if (pages > 1) layout->addWidget(controls());
    // The old pointers belong to the rows that reset_rows() has just cleared and must not be
    // handed out again.
    entries_.clear();
    // With 100 rows per page and 250 items, page 1 covers indexes 100 to 199, and page 2 stops at
    // 250 instead of 300.
    const std::size_t first = std::size_t(missing_page_) * PAGE_ROWS;
    const std::size_t last = std::min(missing_.size(), first + PAGE_ROWS);
    for (std::size_t i = first; i < last; ++i) {
        const InventoryItem& item = missing_[i];
        auto* row = new QWidget(missing_rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(fixed_label(row, shown_name(item), 34));
        auto* entry = new QLineEdit(row);
        entry->setFixedWidth(char_width(entry, 28));
        // Brings back what was typed before the page was last left.
        entry->setText(decisions_.identities[i]);
        entry->setAccessibleName(QStringLiteral("Barcode or SKU for %1").arg(shown_name(item)));
        // `i` is the position in missing_, not on the page, and is copied because the lambda
        // outlives the loop. Storing the text on each change means nothing has to be collected
        // before the page is replaced.
        connect(entry, &QLineEdit::textChanged, this, [this, i](const QString& t) { decisions_.identities[i] = t; });
        line->addWidget(entry);
        line->addStretch(1);
        layout->addWidget(row);
        entries_.insert(i, entry);
    }
    if (pages > 1) layout->addWidget(controls());
}

// Works like fill_missing_rows(), with a pair of radio buttons per row in place of the text entry.
// The buttons are rebuilt from decisions_, so a choice survives paging back and forth.
void ImportReviewDialog::fill_duplicate_rows() {
    QVBoxLayout* layout = reset_rows(duplicate_rows_);
    const int pages = page_count(duplicates_.size(), PAGE_ROWS);
    // Page controls above and below the rows, so they are in reach at either end.
    auto controls = [&] {
        return page_controls(duplicate_rows_, duplicate_page_, pages, duplicates_.size(), PAGE_ROWS,
                             [this](int p) { show_duplicate_page(p); });
    };
    if (pages > 1) layout->addWidget(controls());
    choices_.clear();
    const std::size_t first = std::size_t(duplicate_page_) * PAGE_ROWS;
    const std::size_t last = std::min(duplicates_.size(), first + PAGE_ROWS);
    for (std::size_t i = first; i < last; ++i) {
        const InventoryItem& item = duplicates_[i];
        auto* row = new QWidget(duplicate_rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(fixed_label(row, identity_line(item), 44));
        auto* group = new QButtonGroup(row);
        // Any other value, such as the empty one of an item not yet decided, is shown as Skip.
        const bool add = decisions_.duplicate_actions[i] == QLatin1String(DUPLICATE_ADD_ANYWAY);
        for (const auto& [label, action] : {std::pair{QStringLiteral("Skip"), QString::fromLatin1(DUPLICATE_SKIP)},
                                            std::pair{QStringLiteral("Add anyway"),
                                                      QString::fromLatin1(DUPLICATE_ADD_ANYWAY)}}) {
            auto* radio = new QRadioButton(label, row);
            radio->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(TEXT)));
            // Checks the radio that agrees with `add`. With `add` false, Skip compares false ==
            // false and is checked, while Add anyway compares true == false and is not. Done
            // before connect(), so merely showing a page records no decision.
            radio->setChecked((action == QLatin1String(DUPLICATE_ADD_ANYWAY)) == add);
            group->addButton(radio);
            connect(radio, &QRadioButton::toggled, this, [this, i, action](bool on) {
                // Changing the choice toggles both radios, one off and one on; only the one turned
                // on writes its action.
                if (on) decisions_.duplicate_actions[i] = action;
            });
            line->addWidget(radio);
            choices_.insert(choice_key(i, action), radio);
        }
        line->addStretch(1);
        layout->addWidget(row);
    }
    if (pages > 1) layout->addWidget(controls());
}

void ImportReviewDialog::show_missing_page(int page) {
    if (!missing_rows_) return;
    // A page below 0 or past the end becomes the nearest existing one. page_count() is at least 1,
    // so the upper bound cannot fall below the lower one.
    missing_page_ = std::clamp(page, 0, page_count(missing_.size(), PAGE_ROWS) - 1);
    fill_missing_rows();
}

void ImportReviewDialog::show_duplicate_page(int page) {
    if (!duplicate_rows_) return;
    // Stored before the refill, which reads it. Choices made on the page being left are already in
    // decisions_.
    duplicate_page_ = std::clamp(page, 0, page_count(duplicates_.size(), PAGE_ROWS) - 1);
    fill_duplicate_rows();
}

// Gives null for a title without a panel, such as the section of an empty list.
QWidget* ImportReviewDialog::section(const QString& title) const { return sections_.value(title); }

// Looks only at the current page, since other pages have no widgets; an id that sits on another
// page gives null.
QLineEdit* ImportReviewDialog::identity_entry(const QString& item_id) const {
    const std::size_t first = std::size_t(missing_page_) * PAGE_ROWS;
    const std::size_t last = std::min(missing_.size(), first + PAGE_ROWS);
    for (std::size_t i = first; i < last; ++i)
        if (missing_[i].id == item_id) return entries_.value(i);
    return nullptr;
}

// Finds the item by id on the current page, then builds the key under which fill_duplicate_rows()
// stored the radio. An id on another page, or an action without a radio, gives null.
QRadioButton* ImportReviewDialog::duplicate_choice(const QString& item_id, const QString& action) const {
    const std::size_t first = std::size_t(duplicate_page_) * PAGE_ROWS;
    const std::size_t last = std::min(duplicates_.size(), first + PAGE_ROWS);
    for (std::size_t i = first; i < last; ++i)
        if (duplicates_[i].id == item_id) return choices_.value(choice_key(i, action));
    return nullptr;
}

// `index` counts through the whole missing_ list, not from the top of the page; an index off the
// current page gives null.
QLineEdit* ImportReviewDialog::identity_entry_at(std::size_t index) const { return entries_.value(index); }

QRadioButton* ImportReviewDialog::duplicate_choice_at(std::size_t index, const QString& action) const {
    return choices_.value(choice_key(index, action));
}

// Clean items need no further choice, so a single one is enough to answer false. Otherwise it
// takes a typed identity or an Add anyway, on whichever page, as decisions_ covers them all. An
// identity of spaces alone counts as blank.
bool ImportReviewDialog::approves_nothing() const {
    if (!clean_.empty()) return false;
    for (const QString& typed : decisions_.identities)
        if (!typed.trimmed().isEmpty()) return false;
    for (const QString& action : decisions_.duplicate_actions)
        if (action == QLatin1String(DUPLICATE_ADD_ANYWAY)) return false;
    return true;
}

void ImportReviewDialog::approve() {
    // Asked before the lists are moved from, because the answer depends on clean_.
    if (!approves_nothing()) {
        // The window closes now, so the items move into the result instead of being copied.
        result_ = apply_review_decisions(std::move(clean_), std::move(duplicates_), std::move(missing_), decisions_);
        // A moved-from vector has no guaranteed contents, so the lists are emptied outright.
        clean_.clear();
        duplicates_.clear();
        missing_.clear();
        done(QDialog::Accepted);
        return;
    }
    // Nothing approved: only the skipped count is computed, and the lists stay for a second try.
    result_ = apply_review_decisions(clean_, duplicates_, missing_, decisions_);
    // On No, the window stays open with its lists and decisions as they were, so the user can
    // still approve something.
    if (!interaction().ask_yes_no(this, QStringLiteral("No items approved"),
                                  QStringLiteral("No items are approved to save. Close this import anyway?")))
        return;
    done(QDialog::Accepted);
}

void ImportReviewDialog::cancel() {
    // An approval turned down at the question leaves a result behind; clearing it makes Cancel
    // Import return nothing.
    result_.reset();
    done(QDialog::Rejected);
}

void ImportReviewDialog::reject() { done(QDialog::Rejected); }

// The lists are copied into the dialog, so the caller's own stay whole whatever the user decides.
// Without a `master` the dialog has no parent window.
std::optional<ImportReviewResult> review_import(QWidget* master, const std::vector<InventoryItem>& clean_items,
                                                const std::vector<InventoryItem>& duplicate_items,
                                                const std::vector<InventoryItem>& missing_items) {
    ImportReviewDialog dialog(master ? master->window() : nullptr, clean_items, duplicate_items, missing_items);
    interaction().exec_dialog(dialog);
    return dialog.result();
}

// For callers that are done with their lists: the items are moved into the dialog, which avoids
// copying a large import. The caller must not rely on their contents afterwards, even when the
// import is cancelled.
std::optional<ImportReviewResult> review_import(QWidget* master, std::vector<InventoryItem>&& clean_items,
                                                std::vector<InventoryItem>&& duplicate_items,
                                                std::vector<InventoryItem>&& missing_items) {
    ImportReviewDialog dialog(master ? master->window() : nullptr, std::move(clean_items),
                              std::move(duplicate_items), std::move(missing_items));
    interaction().exec_dialog(dialog);
    return dialog.result();
}

}  // namespace kestrova::gui
