/*
 * Drives the two intake dialogs, manual item entry and column mapping, as a user would: text goes
 * into numbered fields, then save, cancel, Return or close ends the dialog, and result() holds
 * either the built value or nothing. Most tests build a dialog directly and read result(); the
 * cancel cases go through manual_entry and edit_field_mapping, whose dialogs are answered by
 * handlers queued on a ScriptedInteraction. That script must be installed with a ScopedInteraction
 * before the code that asks something runs.
 */
#include "core/intake/product_text.h"
#include "gui/intake/manual_entry_dialog.h"
#include "gui/kit/interaction.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::gui;

namespace {

SourceProfile manual_source(bool simplify = false) {
    SourceProfile s;
    s.source_type = QStringLiteral("manual");
    s.simplify_product_titles = simplify;
    return s;
}

TEST(ManualEntryDialog, BuildsTheItemFromTheTypedTexts) {
    const SourceProfile source = manual_source();
    ManualEntryDialog dialog(nullptr, source);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Manual Inventory Entry"));
    EXPECT_EQ(dialog.size(), QSize(460, 430));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // not resizable
    QStringList labels;
    for (const QLabel* l : dialog.findChildren<QLabel*>()) labels << l->text();
    for (const QString& label : ManualEntryDialog::labels()) EXPECT_TRUE(labels.contains(label)) << label.toStdString();

    // Field 1, the identity, stays empty here, which leads to the review flag and the unknown kind
    // asserted below. Blanks typed around the name and price must be trimmed, so " 19.99 " is
    // stored as 19.99.
    QTest::keyClicks(dialog.field(0), QStringLiteral("  Acme Desk Lamp  "));
    QTest::keyClicks(dialog.field(2), QStringLiteral(" 19.99 "));
    QTest::keyClicks(dialog.field(3), QStringLiteral("3"));
    dialog.save_button()->click();
    ASSERT_TRUE(dialog.result().has_value());
    const InventoryItem& item = *dialog.result();
    EXPECT_EQ(item.original_product_name, QStringLiteral("Acme Desk Lamp"));
    EXPECT_TRUE(item.needs_review);
    EXPECT_EQ(item.review_reason, QStringLiteral("Missing barcode, SKU, or inventory number."));
    EXPECT_EQ(item.identity_kind, QStringLiteral("unknown"));
    EXPECT_EQ(item.source_batch_id, QStringLiteral("manual"));
    EXPECT_EQ(item.source_profile_id, source.id);
    EXPECT_EQ(item.price, QStringLiteral("19.99"));
    EXPECT_EQ(item.quantity, QStringLiteral("3"));
}

TEST(ManualEntryDialog, ReturnSavesTheItem) {
    ManualEntryDialog dialog(nullptr, manual_source());
    dialog.show();
    QTest::keyClicks(dialog.field(0), QStringLiteral("Lamp"));
    // The key goes to the name field and not to the save button, so the dialog itself must turn
    // Return into a save.
    QTest::keyClick(dialog.field(0), Qt::Key_Return);
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->product_name, QStringLiteral("Lamp"));
}

TEST(ManualEntryDialog, BlankNameWarnsAndStaysOpen) {
    ScriptedInteraction scripted;
    // Routes the dialog's warning into scripted.asked, where a real message box would wait for a
    // user.
    ScopedInteraction guard(scripted);
    ManualEntryDialog dialog(nullptr, manual_source());
    dialog.show();
    QTest::keyClicks(dialog.field(0), QStringLiteral("   "));
    QTest::keyClicks(dialog.field(1), QStringLiteral("0042"));
    dialog.save_button()->click();
    ASSERT_EQ(scripted.asked.size(), 1u);
    EXPECT_EQ(scripted.asked[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(scripted.asked[0].title, QStringLiteral("Product name needed"));
    EXPECT_EQ(scripted.asked[0].text, QStringLiteral("Enter a product name before saving this item."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.result().has_value());
    EXPECT_EQ(dialog.field(1)->text(), QStringLiteral("0042"));
}

TEST(ManualEntryDialog, SimplifiedTitleKeepsTheOriginalWhole) {
    const QString typed = QStringLiteral("Acme Professional Heavy Duty Adjustable LED Desk Lamp with USB Charging Port "
                                         "and Touch Dimmer, Black, Model AX-200");
    ManualEntryDialog dialog(nullptr, manual_source(true));
    dialog.field(0)->setText(typed);
    dialog.field(1)->setText(QStringLiteral(" 884-1 "));
    dialog.save();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->original_product_name, typed);
    // Compares with the shared helper instead of a fixed text, so the shortening rule can change
    // without touching this test.
    EXPECT_EQ(dialog.result()->product_name, display_title_from_source(typed, true));
    // With an identity present the item needs no review: " 884-1 " is trimmed to 884-1 and counted
    // as a barcode.
    EXPECT_EQ(dialog.result()->identity_key, QStringLiteral("884-1"));
    EXPECT_EQ(dialog.result()->identity_kind, QStringLiteral("barcode"));
    EXPECT_FALSE(dialog.result()->needs_review);
}

TEST(ManualEntryDialog, CancelOrCloseReturnsNothing) {
    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    // Each handler answers one opened dialog, in the order queued: the first presses Cancel, the
    // second closes the window. Both enter a valid name, so a missing result comes from how the
    // dialog ended and not from a blank field.
    scripted.dialog_handlers.push_back([](QDialog& d) {
        static_cast<ManualEntryDialog&>(d).field(0)->setText(QStringLiteral("Lamp"));
        static_cast<ManualEntryDialog&>(d).cancel_button()->click();
        return d.result();
    });
    scripted.dialog_handlers.push_back([](QDialog& d) {
        static_cast<ManualEntryDialog&>(d).field(0)->setText(QStringLiteral("Lamp"));
        // QDialog treats a close as a rejection only while it is visible, so it must be shown
        // first.
        d.show();
        d.close();
        return d.result();
    });
    QWidget master;
    EXPECT_FALSE(manual_entry(&master, manual_source()).has_value());
    EXPECT_FALSE(manual_entry(&master, manual_source()).has_value());
    // Two records prove that both dialogs were opened, so the empty results above are real
    // cancellations.
    EXPECT_EQ(scripted.of_kind(QStringLiteral("dialog")).size(), 2u);
}

TEST(FieldMappingDialog, ShowsTheMappedColumnsOnly) {
    SourceProfile source;
    // The mapping also holds entries that are not columns, here platform and api_token. They must
    // neither appear in a field nor come back in the saved map.
    source.field_mapping.set(QStringLiteral("platform"), QStringLiteral("shopify"));
    source.field_mapping.set(QStringLiteral("price"), QStringLiteral("Retail $"));
    source.field_mapping.set(QStringLiteral("api_token"), QStringLiteral("tok"));
    FieldMappingDialog dialog(nullptr, source);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Inventory Field Mapping"));
    EXPECT_EQ(dialog.width(), 520);
    EXPECT_GE(dialog.height(), 470);  // taller only when the font needs it
    EXPECT_EQ(dialog.field(2)->text(), QStringLiteral("Retail $"));
    QStringList shown;
    for (const QLineEdit* e : dialog.findChildren<QLineEdit*>()) shown << e->text();
    EXPECT_FALSE(shown.contains(QStringLiteral("shopify")));
    EXPECT_FALSE(shown.contains(QStringLiteral("tok")));
    dialog.save();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(*dialog.result(), (TextMap{{QStringLiteral("price"), QStringLiteral("Retail $")}}));
}

TEST(FieldMappingDialog, SaveTrimsAndDropsBlanksCancelReturnsNothing) {
    FieldMappingDialog dialog(nullptr, SourceProfile{});
    QTest::keyClicks(dialog.field(1), QStringLiteral("  Item Code  "));
    QTest::keyClicks(dialog.field(3), QStringLiteral("   "));
    dialog.save_button()->click();
    ASSERT_TRUE(dialog.result().has_value());
    // Field 1 maps to identity_key; field 3 held only blanks and gives no entry at all, not an
    // empty one.
    EXPECT_EQ(*dialog.result(), (TextMap{{QStringLiteral("identity_key"), QStringLiteral("Item Code")}}));

    FieldMappingDialog blank(nullptr, SourceProfile{});
    blank.save();
    ASSERT_TRUE(blank.result().has_value());  // an empty map is a result, not a cancel
    EXPECT_TRUE(blank.result()->empty());

    ScriptedInteraction scripted;
    ScopedInteraction guard(scripted);
    scripted.dialog_handlers.push_back([](QDialog& d) {
        static_cast<FieldMappingDialog&>(d).field(0)->setText(QStringLiteral("Name"));
        static_cast<FieldMappingDialog&>(d).cancel_button()->click();
        return d.result();
    });
    QWidget master;
    // Cancel gives nullopt although a name was entered, so callers can tell it from the empty map
    // saved above.
    EXPECT_FALSE(edit_field_mapping(&master, SourceProfile{}).has_value());
}

}  // namespace
