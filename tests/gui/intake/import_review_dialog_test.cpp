/*
 * Exercises the window where the owner reviews an import split into clean items, possible
 * duplicates and items without an identity. Tests pass the three lists in the order clean,
 * duplicates, missing, find rows by item id, make choices and then approve, cancel or close.
 * Approved items come out as clean first, then missing ones that were given an identity, then
 * duplicates marked add_anyway; the rest are counted as skipped. Approving nothing raises a
 * question, so a test that gets there installs a ScriptedInteraction beforehand.
 */
#include "gui/intake/import_review_dialog.h"
#include "gui/kit/interaction.h"
#include "gui/screen_checks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::gui;

namespace {

// The id is not set here although tests look rows up by it, so they rely on InventoryItem giving
// distinct ids and on copies keeping them.
InventoryItem item(const QString& identity, const QString& name, bool needs_review = false) {
    InventoryItem i;
    i.identity_key = identity;
    i.product_name = name;
    i.needs_review = needs_review;
    if (needs_review) i.review_reason = QStringLiteral("Missing barcode, SKU, or inventory number.");
    return i;
}

// Numbering starts at 0, so n items run from C0 to C(n-1); the checks on listed and cut-off rows
// count on that.
std::vector<InventoryItem> clean_items(int n) {
    std::vector<InventoryItem> out;
    for (int i = 0; i < n; ++i) out.push_back(item(QStringLiteral("C%1").arg(i), QStringLiteral("Clean %1").arg(i)));
    return out;
}

// The search goes through nested widgets too. The widget must not be null, and section() gives
// null for a section that has no items, so ask just for sections known to exist.
QStringList label_texts(const QWidget* w) {
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>()) out << l->text();
    return out;
}

TEST(ImportReviewDialog, ProductNamesFullOfMarkupAreShownAsTyped) {
    using kestrova::test::MARKUP_HIDDEN;
    using kestrova::test::MARKUP_IMAGE;
    // Markup is planted in the identity as well as the name, and in all three lists, because the
    // sections build their rows separately.
    std::vector<InventoryItem> clean = {item(QStringLiteral("C<b>1</b>"), MARKUP_IMAGE)};
    const QString long_name = MARKUP_IMAGE + QStringLiteral(" Oak shelf, long");
    std::vector<InventoryItem> missing = {item(QString(), long_name, true), item(QString(), QStringLiteral("<u>x</u>"), true)};
    std::vector<InventoryItem> dups = {item(QStringLiteral("C1"), MARKUP_HIDDEN)};
    ImportReviewDialog dialog(nullptr, clean, dups, missing);
    dialog.show();
    EXPECT_EQ(kestrova::test::markup_problems(&dialog), "");
    const QStringList shown = label_texts(&dialog);
    EXPECT_TRUE(shown.contains(QStringLiteral("C<b>1</b> | ") + MARKUP_IMAGE));
    EXPECT_TRUE(shown.contains(QStringLiteral("<u>x</u>")));
    // Rows too long for their column are cut; the tooltip then shows the whole text as typed.
    int cut = 0;
    // A label without a tooltip is shown in full and is skipped. A cut one ends in a single
    // ellipsis character, so chopped(1) removes it and what is left must be the beginning of the
    // whole text.
    for (const QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->toolTip().isEmpty()) continue;
        ++cut;
        const QString whole = kestrova::test::tooltip_shown(l->toolTip());
        EXPECT_TRUE(whole == long_name || whole == QStringLiteral("C1 | ") + MARKUP_HIDDEN) << whole.toStdString();
        EXPECT_TRUE(whole.startsWith(l->text().chopped(1))) << l->text().toStdString();
    }
    // Guards the loop above against passing without having checked anything.
    EXPECT_GE(cut, 2);
}

TEST(ImportReviewDialog, AppliesTypedIdentitiesAndDuplicateChoices) {
    const auto clean = clean_items(3);
    std::vector<InventoryItem> missing = {item(QString(), QStringLiteral("Lamp"), true),
                                          item(QString(), QString(), true)};
    // Carries the identity C0, the same as the first clean item, as a real duplicate would.
    std::vector<InventoryItem> dups = {item(QStringLiteral("C0"), QStringLiteral("Again"))};
    const auto missing_before = missing;
    ImportReviewDialog dialog(nullptr, clean, dups, missing);

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Review Imported Inventory"));
    EXPECT_EQ(dialog.size(), QSize(760, 620));
    EXPECT_EQ(dialog.minimumSize(), QSize(680, 520));
    const QStringList summary = label_texts(dialog.section(QStringLiteral("Import Summary")));
    EXPECT_TRUE(summary.contains(QStringLiteral("3 clean item(s) ready to save")));
    EXPECT_TRUE(summary.contains(QStringLiteral("2 item(s) missing barcode/SKU")));
    EXPECT_TRUE(summary.contains(QStringLiteral("1 possible duplicate(s)")));
    EXPECT_TRUE(label_texts(dialog.section(QStringLiteral("Needs Barcode/SKU")))
                    .contains(QStringLiteral("[no product name]")));
    EXPECT_TRUE(label_texts(dialog.section(QStringLiteral("Possible Duplicates"))).contains(QStringLiteral("C0 | Again")));
    ASSERT_NE(dialog.duplicate_choice(dups[0].id, QStringLiteral("skip")), nullptr);
    // Skip is the preset choice, so a duplicate the owner overlooks is not added.
    EXPECT_TRUE(dialog.duplicate_choice(dups[0].id, QStringLiteral("skip"))->isChecked());

    // The spaces check trimming. The leading zero must survive, so the identity has to be handled
    // as text, and an all-digit entry is classed as a barcode.
    QTest::keyClicks(dialog.identity_entry(missing[0].id), QStringLiteral("  0123  "));
    dialog.approve_button()->click();

    ASSERT_TRUE(dialog.result().has_value());
    const ImportReviewResult& r = *dialog.result();
    // Three clean items plus the lamp with its typed identity make 4. The nameless item left
    // without one and the skipped duplicate make up the 2 skipped.
    ASSERT_EQ(r.approved.size(), 4u);
    EXPECT_EQ(r.skipped_count, 2);
    EXPECT_EQ(r.approved[0].id, clean[0].id);
    EXPECT_EQ(r.approved[3].id, missing[0].id);
    EXPECT_EQ(r.approved[3].identity_key, QStringLiteral("0123"));
    EXPECT_EQ(r.approved[3].identity_kind, QStringLiteral("barcode"));
    EXPECT_FALSE(r.approved[3].needs_review);
    EXPECT_EQ(dialog.result().value().approved.size(), 4u);
    // The dialog's own result() hides the one from QDialog, so the exit code needs the qualified
    // call.
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Accepted);
    EXPECT_EQ(missing, missing_before);  // the caller's items are untouched
}

TEST(ImportReviewDialog, EmptyApprovalAsksAndNoKeepsTheWindowAndChoices) {
    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    std::vector<InventoryItem> dups = {item(QStringLiteral("A"), QStringLiteral("One")),
                                       item(QStringLiteral("B"), QStringLiteral("Two"))};
    // Both duplicates stay on skip and the other lists are empty, so approving yields nothing and
    // triggers the question.
    ImportReviewDialog dialog(nullptr, {}, dups, {});
    EXPECT_EQ(dialog.section(QStringLiteral("Needs Barcode/SKU")), nullptr);
    EXPECT_EQ(dialog.section(QStringLiteral("Clean Items")), nullptr);
    dialog.show();

    scripted.yes_no_answers = {false};
    dialog.approve_button()->click();
    ASSERT_EQ(scripted.of_kind(QStringLiteral("yes_no")).size(), 1u);
    EXPECT_EQ(scripted.asked[0].title, QStringLiteral("No items approved"));
    EXPECT_EQ(scripted.asked[0].text, QStringLiteral("No items are approved to save. Close this import anyway?"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.duplicate_choice(dups[1].id, QStringLiteral("skip"))->isChecked());

    // Closing now ends with the result held: nothing approved, both skipped.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    // The approval attempt already stored its result, and answering no leaves it there. Closing
    // therefore gives an empty approval with a skipped count, unlike closing a window where
    // approve was never pressed.
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_TRUE(dialog.result()->approved.empty());
    EXPECT_EQ(dialog.result()->skipped_count, 2);
}

TEST(ImportReviewDialog, AddAnywayApprovesTheDuplicateCleared) {
    // Starts flagged for review with a reason. Adding it anyway must clear both and leave the
    // identity alone, or the item would be saved as still needing attention.
    std::vector<InventoryItem> dups = {item(QStringLiteral("A"), QStringLiteral("One"), true)};
    ImportReviewDialog dialog(nullptr, {}, dups, {});
    dialog.duplicate_choice(dups[0].id, QStringLiteral("add_anyway"))->click();
    dialog.approve();
    ASSERT_TRUE(dialog.result().has_value());
    ASSERT_EQ(dialog.result()->approved.size(), 1u);
    EXPECT_FALSE(dialog.result()->approved[0].needs_review);
    EXPECT_TRUE(dialog.result()->approved[0].review_reason.isEmpty());
    EXPECT_EQ(dialog.result()->approved[0].identity_key, QStringLiteral("A"));
}

TEST(ImportReviewDialog, CleanSectionListsTwentyAndApprovesAll) {
    const auto clean = clean_items(60);
    ImportReviewDialog dialog(nullptr, clean, {}, {});
    const QStringList lines = label_texts(dialog.section(QStringLiteral("Clean Items")));
    EXPECT_TRUE(lines.contains(QStringLiteral("C19 | Clean 19")));
    EXPECT_FALSE(lines.contains(QStringLiteral("C20 | Clean 20")));
    // The list stops after 20 of the 60 rows, C0 to C19, and the last line counts the other 40.
    // The limit affects the display alone: approval below still takes all 60.
    EXPECT_EQ(lines.last(), QStringLiteral("...and 40 more"));
    dialog.approve();
    EXPECT_EQ(dialog.result()->approved.size(), 60u);
    EXPECT_EQ(dialog.result()->skipped_count, 0);
}

TEST(ImportReviewDialog, CancelAndCloseReturnNothing) {
    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    const auto clean = clean_items(2);
    std::vector<InventoryItem> missing = {item(QString(), QStringLiteral("Lamp"), true)};
    const auto before = missing;
    // The handler stands in for the owner while review_import() has its dialog open. The cast
    // relies on that dialog being an ImportReviewDialog. Something is typed before cancelling so
    // that a leaked edit would show up in the caller's items.
    scripted.dialog_handlers.push_back([&](QDialog& d) {
        auto& review = static_cast<ImportReviewDialog&>(d);
        QTest::keyClicks(review.identity_entry(missing[0].id), QStringLiteral("X1"));
        review.cancel_button()->click();
        return d.result();
    });
    QWidget master;
    EXPECT_FALSE(review_import(&master, clean, {}, missing).has_value());
    EXPECT_EQ(scripted.of_kind(QStringLiteral("dialog")).at(0).title, QStringLiteral("Review Imported Inventory"));
    EXPECT_EQ(missing, before);

    // The second handler is queued after the first call has used its own. The window is shown
    // before close() so that closing acts on a visible window.
    scripted.dialog_handlers.push_back([](QDialog& d) {
        d.show();
        d.close();  // the window's own close control
        return d.result();
    });
    EXPECT_FALSE(review_import(&master, clean, {}, missing).has_value());
}

TEST(ImportReviewDialog, LargeSectionsArePagedAndKeepDecisionsAcrossPages) {
    std::vector<InventoryItem> missing;
    // The numbers fit pages of 100 counted from 0: item 120 is on page 1, item 240 on page 2 and
    // duplicate 4999 on page 49, the last one.
    for (int i = 0; i < 250; ++i) missing.push_back(item(QString(), QStringLiteral("Item %1").arg(i), true));
    std::vector<InventoryItem> dups;
    for (int i = 0; i < 5000; ++i) dups.push_back(item(QStringLiteral("D%1").arg(i), QStringLiteral("Dup %1").arg(i)));
    ImportReviewDialog dialog(nullptr, {}, dups, missing);

    // One page of rows per section, not one row per item.
    EXPECT_LE(dialog.findChildren<QLineEdit*>().size(), ImportReviewDialog::PAGE_ROWS);
    // Twice the page size, because a duplicate row has two buttons, skip and add_anyway.
    EXPECT_LE(dialog.findChildren<QRadioButton*>().size(), 2 * ImportReviewDialog::PAGE_ROWS);
    // An item on another page has no widgets, so the lookup gives null until its page is shown.
    EXPECT_EQ(dialog.identity_entry(missing[120].id), nullptr);

    QTest::keyClicks(dialog.identity_entry(missing[3].id), QStringLiteral("FIRST"));
    dialog.show_missing_page(2);
    ASSERT_NE(dialog.identity_entry(missing[240].id), nullptr);
    QTest::keyClicks(dialog.identity_entry(missing[240].id), QStringLiteral("LAST"));
    // Leaving a page drops its entry fields, so the text must be stored outside them and put back
    // when the page returns.
    dialog.show_missing_page(0);
    EXPECT_EQ(dialog.identity_entry(missing[3].id)->text(), QStringLiteral("FIRST"));

    dialog.show_duplicate_page(49);
    dialog.duplicate_choice(dups[4999].id, QStringLiteral("add_anyway"))->click();
    dialog.show_duplicate_page(0);
    dialog.show_duplicate_page(49);
    EXPECT_TRUE(dialog.duplicate_choice(dups[4999].id, QStringLiteral("add_anyway"))->isChecked());

    dialog.approve();
    ASSERT_TRUE(dialog.result().has_value());
    ASSERT_EQ(dialog.result()->approved.size(), 3u);
    EXPECT_EQ(dialog.result()->approved[0].identity_key, QStringLiteral("FIRST"));
    EXPECT_EQ(dialog.result()->approved[1].identity_key, QStringLiteral("LAST"));
    EXPECT_EQ(dialog.result()->approved[2].identity_key, QStringLiteral("D4999"));
    // 250 missing items less the 2 that were filled in, plus 5000 duplicates less the 1 added,
    // gives 5247. Items on pages that were never opened count as well.
    EXPECT_EQ(dialog.result()->skipped_count, 248 + 4999);
}

}  // namespace
