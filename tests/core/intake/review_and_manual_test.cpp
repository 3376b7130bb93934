/*
 * Checks how items from an import or typed by hand are sorted, reviewed and approved.
 * make_manual_item builds an item from typed text, and manual_import puts it into the new,
 * duplicate or review list by comparing its identity with the stored items. apply_review_decisions
 * then takes such lists with the user's answers, keyed by item id, and returns the approved items
 * and a count of those skipped. field_mapping_result is tested apart from that path, as the step
 * that tidies typed column names. A fixed clock is used just where time stamps are compared.
 */
#include "core/intake/import_review.h"
#include "core/intake/manual_entry.h"

#include "core/io/clock.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

InventoryItem item(const QString& id, const QString& identity, bool needs_review = false, const QString& reason = {}) {
    InventoryItem i;
    i.id = id;
    i.identity_key = identity;
    i.needs_review = needs_review;
    i.review_reason = reason;
    return i;
}

QStringList ids(const std::vector<InventoryItem>& items) {
    QStringList out;
    for (const auto& i : items) out.append(i.id);
    return out;
}

TEST(ApplyReviewDecisions, OrdersApprovedItemsAndCountsSkips) {
    const std::vector<InventoryItem> clean = {item("c1", "1"), item("c2", "2"), item("c3", "3")};
    const std::vector<InventoryItem> missing = {item("m1", "", true, "Missing barcode, SKU, or inventory number."),
                                                item("m2", "", true, "Missing barcode, SKU, or inventory number."),
                                                item("m3", "", true, "x")};
    const std::vector<InventoryItem> duplicates = {item("d1", "1", true, "Duplicate identity key: 1"),
                                                   item("d2", "2", true, "Duplicate identity key: 2"),
                                                   item("d3", "3", true, "Duplicate identity key: 3")};
    const auto clean_before = clean, missing_before = missing, duplicates_before = duplicates;

    // The three lists have the same type and go in as clean, duplicates, missing, so a swap would
    // still compile. Answers find their item by id: "unknown" matches none and is neither approved
    // nor counted as skipped.
    const ImportReviewResult r = apply_review_decisions(
        clean, duplicates, missing, {{"m1", "  NEW-1 "}, {"m2", "   "}, {"unknown", "Z"}},
        {{"d1", "skip"}, {"d2", "add_anyway"}, {"d3", "something else"}});

    // Clean items come first, then the completed ones, then the duplicates added anyway, with the
    // order inside each list kept. The indexes 3 and 4 below rely on this.
    EXPECT_EQ(ids(r.approved), (QStringList{"c1", "c2", "c3", "m1", "d2"}));
    EXPECT_EQ(r.skipped_count, 4);  // m2 blank, m3 absent, d1 skip, d3 unknown action
    const InventoryItem& completed = r.approved[3];
    EXPECT_EQ(completed.identity_key, "NEW-1");
    EXPECT_EQ(completed.identity_kind, "barcode");
    EXPECT_FALSE(completed.needs_review);
    EXPECT_EQ(completed.review_reason, "");
    const InventoryItem& anyway = r.approved[4];
    EXPECT_EQ(anyway.identity_key, "2");  // still shared with c2
    EXPECT_FALSE(anyway.needs_review);
    EXPECT_EQ(anyway.review_reason, "");
    EXPECT_EQ(r.approved[0], clean[0]);

    // What was passed in is left as it was.
    EXPECT_EQ(clean, clean_before);
    EXPECT_EQ(missing, missing_before);
    EXPECT_EQ(duplicates, duplicates_before);

    // Handing the lists over gives the same result.
    auto c = clean, d = duplicates, m = missing;
    // Copies are moved in, so c, d and m must not be read afterwards; the originals stay available
    // for the comparison.
    const ImportReviewResult moved = apply_review_decisions(
        std::move(c), std::move(d), std::move(m), {{"m1", "  NEW-1 "}, {"m2", "   "}, {"unknown", "Z"}},
        {{"d1", "skip"}, {"d2", "add_anyway"}, {"d3", "something else"}});
    EXPECT_EQ(moved.approved, r.approved);
    EXPECT_EQ(moved.skipped_count, r.skipped_count);
}

TEST(ApplyReviewDecisions, OnlySkippedDuplicatesApproveNothing) {
    // A duplicate without an answer counts as skipped, so the two items give a count of 2 and none
    // is approved.
    const ImportReviewResult r = apply_review_decisions({}, {item("d1", "1"), item("d2", "2")}, {}, {}, {});
    EXPECT_TRUE(r.approved.empty());
    EXPECT_EQ(r.skipped_count, 2);
}

TEST(ManualItem, BuildsLikeAnImportedRow) {
    const FixedClock clock(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // Declared after the clock, so it is destroyed first and never outlives the clock it was
    // given.
    ScopedClock use(clock);
    SourceProfile source;
    source.id = "source_m";
    // The blank identity is trimmed to nothing, which sets the kind to unknown and asks for
    // review. The three-word name is too short to serve as a description, hence the placeholder
    // below.
    InventoryItem i = make_manual_item(source, "  Acme Desk Lamp  ", "   ", " 12.50 ", " 3 ", " Lighting ");
    EXPECT_EQ(i.original_product_name, "Acme Desk Lamp");
    EXPECT_EQ(i.product_name, "Acme Desk Lamp");
    EXPECT_EQ(i.product_description, "No Product Information Provided");
    EXPECT_EQ(i.identity_key, "");
    EXPECT_EQ(i.identity_kind, "unknown");
    EXPECT_TRUE(i.needs_review);
    EXPECT_EQ(i.review_reason, "Missing barcode, SKU, or inventory number.");
    EXPECT_EQ(i.price, "12.50");
    EXPECT_EQ(i.quantity, "3");
    EXPECT_EQ(i.category, "Lighting");
    EXPECT_EQ(i.image_path, "");
    EXPECT_EQ(i.source_profile_id, "source_m");
    EXPECT_EQ(i.source_batch_id, "manual");
    EXPECT_EQ(i.imported_at, "2025-01-02T03:04:05+00:00");
    EXPECT_EQ(i.updated_at, "2025-01-02T03:04:05+00:00");

    i = make_manual_item(source, "Lamp", " L-1 ");
    EXPECT_EQ(i.identity_key, "L-1");
    EXPECT_EQ(i.identity_kind, "barcode");
    EXPECT_FALSE(i.needs_review);
    EXPECT_EQ(i.review_reason, "");
    EXPECT_EQ(i.price, "");
}

TEST(ManualItem, GoesToTheReviewByTheImportRules) {
    SourceProfile source;
    std::vector<InventoryItem> stored(2);
    // Stored with blanks around it, so the typed "DL-1" and "  dl-1 " match only if both sides are
    // trimmed and compared without regard to case.
    stored[0].identity_key = " DL-1 ";
    stored[1].identity_key = "\u00c9TUI-7";  // not ASCII: compared lower-cased
    struct Case {
        const char* identity;
        const char* list;  // "new", "duplicate" or "review"
    };
    const Case cases[] = {
        {"DL-2", "new"},
        {"DL-1", "duplicate"},
        {"  dl-1 ", "duplicate"},
        {"\u00e9tui-7", "duplicate"},
        {"   ", "review"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        const InventoryItem typed = make_manual_item(source, "Desk Lamp", QString::fromUtf8(c.identity));
        const InventoryImport r = manual_import(typed, stored);
        const QString list = QString::fromLatin1(c.list);
        // The item has to land in exactly one list, so the other two are checked to be empty.
        // These are ASSERTs because the code below reads duplicate_items[0].
        ASSERT_EQ(r.new_items.size(), list == "new" ? 1u : 0u);
        ASSERT_EQ(r.duplicate_items.size(), list == "duplicate" ? 1u : 0u);
        ASSERT_EQ(r.review_items.size(), list == "review" ? 1u : 0u);
        if (list == "duplicate") {
            const InventoryItem& d = r.duplicate_items[0];
            EXPECT_EQ(d.id, typed.id);
            EXPECT_EQ(d.identity_key, typed.identity_key);
            EXPECT_TRUE(d.needs_review);
            // The reason quotes the identity as typed, after trimming, and not the stored one: "
            // dl-1 " gives "Duplicate identity key: dl-1" although the stock has " DL-1 ".
            EXPECT_EQ(d.review_reason, "Duplicate identity key: " + typed.identity_key);
        }
    }
    // Nothing stored yet: a typed identity is clean.
    EXPECT_EQ(manual_import(make_manual_item(source, "Lamp", "DL-1"), {}).new_items.size(), 1u);
}

TEST(ManualItem, SimplifiesTheDisplayTitleOnlyWhenTheSourceAsks) {
    const QString long_name = "OtterBox Defender Series Case for iPhone 15 Pro Max, Black, Drop Protection";
    SourceProfile source;
    EXPECT_EQ(make_manual_item(source, long_name, "1").product_name, long_name);
    // The flag changes product_name alone; the original name and the description keep the full
    // title, so no detail is lost by simplifying.
    source.simplify_product_titles = true;
    const InventoryItem i = make_manual_item(source, long_name, "1");
    EXPECT_EQ(i.product_name, "OtterBox Case for iPhone 15 Pro Max (Black)");
    EXPECT_EQ(i.original_product_name, long_name);
    EXPECT_EQ(i.product_description, long_name);
}

TEST(FieldMapping, ResultKeepsNonBlankKeysInDisplayOrder) {
    QStringList keys;
    for (const auto& f : FIELDS) keys.append(QString::fromLatin1(f.key));
    EXPECT_EQ(keys, (QStringList{"product_name", "identity_key", "price", "quantity", "image_path", "category"}));
    EXPECT_STREQ(FIELDS[1].label, "Barcode/SKU/inventory number column");

    EXPECT_EQ(field_mapping_result({{"identity_key", "  Item Code  "}, {"price", "   "}}),
              (TextMap{{"identity_key", "Item Code"}}));
    // "platform" is not a key of FIELDS and is dropped. "product_name" is typed last but has to
    // come first in the result, which begin() checks.
    const TextMap typed{{"category", "Dept"}, {"platform", "shopify"}, {"product_name", " Title "}};
    const TextMap result = field_mapping_result(typed);
    EXPECT_EQ(result, (TextMap{{"product_name", "Title"}, {"category", "Dept"}}));
    EXPECT_EQ(result.begin()->first, "product_name");
    EXPECT_TRUE(field_mapping_result({{"price", " "}}).empty());
}

}  // namespace
