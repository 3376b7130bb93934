#pragma once

// The import review window: the owner sees how many items are clean, types identities for
// items that lack one and decides possible duplicates. The decisions are applied by
// apply_review_decisions; the window only gathers them.
//
// Large imports: the clean section lists 20 items; the two decision sections show their
// rows a page at a time (PAGE_ROWS per page, with Previous / Next), so tens of thousands of
// items never become tens of thousands of widgets. Typed identities and duplicate choices
// are kept per row across pages (rows, not ids: two items may share an id).

#include "core/intake/import_review.h"
#include "core/profile/models.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrova::gui {

class ImportReviewDialog : public QDialog {
public:
    static constexpr int CLEAN_LINES = 20;
    static constexpr int PAGE_ROWS = 100;

    // The dialog keeps the lists (pass them moved to avoid copies of a large import).
    ImportReviewDialog(QWidget* parent, std::vector<InventoryItem> clean_items,
                       std::vector<InventoryItem> duplicate_items, std::vector<InventoryItem> missing_items);

    // What review_import returns: nothing unless Approve Import computed a result.
    const std::optional<ImportReviewResult>& result() const { return result_; }

    // "Approve Import": applies the decisions; asks before closing with nothing approved.
    void approve();
    // "Cancel Import": no result; the window closes.
    void cancel();
    // The window's close control (and Escape): ends with whatever result is held.
    void reject() override;

    // For tests and screenshots.
    QPushButton* approve_button() const { return approve_; }
    QPushButton* cancel_button() const { return cancel_; }
    QScrollArea* scroll_area() const { return scroll_; }
    // The section panel with this title, or nullptr when the section is not shown.
    QWidget* section(const QString& title) const;
    // Widgets of the rows on the page shown; nullptr when the item is not on it. By id: the
    // first row of the page with that id.
    QLineEdit* identity_entry(const QString& item_id) const;
    QRadioButton* duplicate_choice(const QString& item_id, const QString& action) const;
    // The same by position in the missing-identity and duplicate lists.
    QLineEdit* identity_entry_at(std::size_t index) const;
    QRadioButton* duplicate_choice_at(std::size_t index, const QString& action) const;
    void show_missing_page(int page);
    void show_duplicate_page(int page);
    int missing_page() const { return missing_page_; }
    int duplicate_page() const { return duplicate_page_; }

private:
    void build();
    void add_summary();
    void add_missing_section();
    void add_duplicate_section();
    void add_clean_section();
    // One section panel with its title, appended to the scrolled frame.
    QWidget* panel(const QString& title, QVBoxLayout** body);
    // Rows of one page, with the page controls when there is more than one page.
    void fill_missing_rows();
    void fill_duplicate_rows();

    // True when the decisions approve no item at all.
    bool approves_nothing() const;

    std::vector<InventoryItem> clean_;
    std::vector<InventoryItem> duplicates_;
    std::vector<InventoryItem> missing_;
    ReviewDecisions decisions_;  // one entry per missing and per duplicate row
    std::optional<ImportReviewResult> result_;

    QScrollArea* scroll_ = nullptr;
    QWidget* inner_ = nullptr;
    QVBoxLayout* inner_layout_ = nullptr;
    QHash<QString, QWidget*> sections_;
    QWidget* missing_rows_ = nullptr;
    QWidget* duplicate_rows_ = nullptr;
    QHash<std::size_t, QLineEdit*> entries_;  // by row
    QHash<QString, QRadioButton*> choices_;   // "{row}\n{action}"
    int missing_page_ = 0;
    int duplicate_page_ = 0;
    QPushButton* approve_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Opens the review as a modal child of `master`'s window and waits for it; nothing when the
// owner cancelled. The items passed in are not changed.
std::optional<ImportReviewResult> review_import(QWidget* master, const std::vector<InventoryItem>& clean_items,
                                                const std::vector<InventoryItem>& duplicate_items,
                                                const std::vector<InventoryItem>& missing_items);
// The same for lists the caller hands over: nothing is copied.
std::optional<ImportReviewResult> review_import(QWidget* master, std::vector<InventoryItem>&& clean_items,
                                                std::vector<InventoryItem>&& duplicate_items,
                                                std::vector<InventoryItem>&& missing_items);

}  // namespace kestrova::gui
