/*
 * Builds two form dialogs and turns what is typed in them into a value: one inventory item, or a
 * map from field keys to column names. The constructors lay out the form and store its line edits
 * in entries_ in the order of a label list, so save() can read them by position. Both save() and
 * cancel() set result_ and then call done(). The opener functions keep the dialog on their stack,
 * run it through interaction() and copy the result out. A window closed by its own control has
 * never run save(), so its result_ is still empty.
 */
#include "gui/intake/manual_entry_dialog.h"

#include "core/dashboard/theme.h"
#include "core/intake/manual_entry.h"
#include "gui/intake/dialog_parts.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrova::gui {

namespace {

void dialog_frame(QDialog* d, const QString& title) {
    d->setWindowTitle(title);
    d->setFont(QFont(QString::fromLatin1(FONT_FAMILY)));
    set_background(d, QString::fromLatin1(BG));
}

QLabel* field_label(QWidget* parent, const QString& text) {
    return make_label(parent, text, 10, true, QString::fromLatin1(TEXT));
}

}  // namespace

// ---- Manual Inventory Entry ---------------------------------------------------------------

const QStringList& ManualEntryDialog::labels() {
    // The order is a contract with save(), which hands field(0) to field(4) to make_manual_item by
    // position. A label moved or inserted here needs the same change there.
    static const QStringList l = {QStringLiteral("Product name"), QStringLiteral("Barcode, SKU, or inventory number"),
                                  QStringLiteral("Price"), QStringLiteral("Quantity"), QStringLiteral("Category")};
    return l;
}

// The profile is copied into source_ because save() needs it later, when the item is made.
ManualEntryDialog::ManualEntryDialog(QWidget* parent, const SourceProfile& source)
    : QDialog(parent), source_(source) {
    build();
}

void ManualEntryDialog::build() {
    dialog_frame(this, QStringLiteral("Manual Inventory Entry"));
    setFixedSize(460, 430);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(0);
    // entry() appends to body_, so it must be set before the loop over labels().
    body_ = outer;
    outer->addWidget(dialog_heading(this, QStringLiteral("Manual Inventory Entry"), 16));
    for (const QString& label : labels()) entries_.push_back(entry(label));
    // The stretch takes up the spare height of the fixed-size window and so holds the footer at
    // the bottom edge; the 18 px are the smallest gap above it.
    outer->addStretch(1);
    outer->addSpacing(18);
    DialogFooter footer = dialog_footer(
        this, QStringLiteral("Cancel"), [this] { cancel(); }, QStringLiteral("Save Item"), [this] { save(); });
    save_ = footer.primary;
    cancel_ = footer.cancel;
    outer->addWidget(footer.row);
}

// The layout's own spacing is 0, so the gaps are added by hand: 12 px above the label and 2 px
// between it and its edit. The label is not tied to the edit as a buddy, so the accessible name
// carries the text to screen readers.
QLineEdit* ManualEntryDialog::entry(const QString& label) {
    body_->addSpacing(12);
    body_->addWidget(field_label(this, label));
    body_->addSpacing(2);
    auto* e = new QLineEdit(this);
    e->setAccessibleName(label);
    e->setFixedWidth(char_width(e, 42));
    body_->addWidget(e, 0, Qt::AlignLeft);
    return e;
}

// Only the product name is checked, and trimming serves the test alone: three spaces count as
// empty, but an accepted name is passed on as typed. The early return leaves result_ and the
// window as they are, so editing can go on.
void ManualEntryDialog::save() {
    if (field(0)->text().trimmed().isEmpty()) {
        interaction().warning(this, QStringLiteral("Product name needed"),
                              QStringLiteral("Enter a product name before saving this item."));
        return;
    }
    result_ = make_manual_item(source_, field(0)->text(), field(1)->text(), field(2)->text(), field(3)->text(),
                               field(4)->text());
    done(QDialog::Accepted);
}

void ManualEntryDialog::cancel() {
    result_.reset();
    done(QDialog::Rejected);
}

// ---- Inventory Field Mapping --------------------------------------------------------------

FieldMappingDialog::FieldMappingDialog(QWidget* parent, const SourceProfile& source) : QDialog(parent) {
    build(source);
}

void FieldMappingDialog::build(const SourceProfile& source) {
    dialog_frame(this, QStringLiteral("Inventory Field Mapping"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(0);
    outer->addWidget(dialog_heading(this, QStringLiteral("Inventory Field Mapping"), 16));
    outer->addSpacing(4);
    outer->addWidget(dialog_note(this,
                                 QStringLiteral("If a file uses unusual headers, enter the exact column name beside "
                                                "the matching Kestrova field. Blank fields use Kestrova's default "
                                                "guesses."),
                                 460));
    outer->addSpacing(12);
    // Edits are added in FIELDS order, because save() pairs entries_[i] with FIELDS[i].
    for (const MappingField& f : FIELDS) {
        outer->addSpacing(8);
        outer->addWidget(field_label(this, QString::fromLatin1(f.label)));
        outer->addSpacing(2);
        auto* e = new QLineEdit(this);
        e->setAccessibleName(QString::fromLatin1(f.label));
        e->setFixedWidth(char_width(e, 48));
        e->setText(source.field_mapping.value(QString::fromLatin1(f.key)));
        outer->addWidget(e, 0, Qt::AlignLeft);
        entries_.push_back(e);
    }
    outer->addStretch(1);
    outer->addSpacing(18);
    DialogFooter footer = dialog_footer(
        this, QStringLiteral("Cancel"), [this] { cancel(); }, QStringLiteral("Save Mapping"), [this] { save(); });
    save_ = footer.primary;
    cancel_ = footer.cancel;
    outer->addWidget(footer.row);
    // Taller only when the system font needs it, so the footer is never cut off.
    resize(520, std::max(470, outer->sizeHint().height()));
}

// Blank texts are put into the map too; field_mapping_result makes the final map from them.
void FieldMappingDialog::save() {
    TextMap typed;
    for (std::size_t i = 0; i < FIELDS.size(); ++i) typed.set(QString::fromLatin1(FIELDS[i].key), entries_[i]->text());
    result_ = field_mapping_result(typed);
    done(QDialog::Accepted);
}

void FieldMappingDialog::cancel() {
    result_.reset();
    done(QDialog::Rejected);
}

// ---- Openers --------------------------------------------------------------------------------

std::optional<InventoryItem> manual_entry(QWidget* master, const SourceProfile& source) {
    // A null master gives a dialog without a parent. Otherwise the parent is the top-level window
    // around master, so the dialog is modal to that window.
    ManualEntryDialog dialog(master ? master->window() : nullptr, source);
    interaction().exec_dialog(dialog);
    return dialog.result();
}

std::optional<TextMap> edit_field_mapping(QWidget* master, const SourceProfile& source) {
    FieldMappingDialog dialog(master ? master->window() : nullptr, source);
    interaction().exec_dialog(dialog);
    return dialog.result();
}

}  // namespace kestrova::gui
