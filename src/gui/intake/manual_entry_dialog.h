#pragma once

// Manual Inventory Entry (one item at a time) and Inventory Field Mapping (the owner's column
// headings for the six fields the tabular import reads). Neither changes the profile: each
// hands back its result, or nothing when cancelled or closed.

#include "core/profile/models.h"
#include "core/profile/text_map.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kestrova::gui {

class ManualEntryDialog : public QDialog {
public:
    // The entry labels, in order.
    static const QStringList& labels();

    ManualEntryDialog(QWidget* parent, const SourceProfile& source);

    const std::optional<InventoryItem>& result() const { return result_; }
    // "Save Item": warns and stays open without a product name.
    void save();
    void cancel();

    // The entry under label `index` of labels().
    QLineEdit* field(int index) const { return entries_.at(std::size_t(index)); }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    void build();
    QLineEdit* entry(const QString& label);

    SourceProfile source_;
    std::optional<InventoryItem> result_;
    QVBoxLayout* body_ = nullptr;
    std::vector<QLineEdit*> entries_;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

class FieldMappingDialog : public QDialog {
public:
    FieldMappingDialog(QWidget* parent, const SourceProfile& source);

    const std::optional<TextMap>& result() const { return result_; }
    // "Save Mapping": the filled-in keys, trimmed; all blank is an empty map.
    void save();
    void cancel();

    // The entry of FIELDS[index].
    QLineEdit* field(int index) const { return entries_.at(std::size_t(index)); }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    void build(const SourceProfile& source);

    std::optional<TextMap> result_;
    std::vector<QLineEdit*> entries_;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Open the dialog as a modal child of `master`'s window and wait for it.
std::optional<InventoryItem> manual_entry(QWidget* master, const SourceProfile& source);
std::optional<TextMap> edit_field_mapping(QWidget* master, const SourceProfile& source);

}  // namespace kestrova::gui
