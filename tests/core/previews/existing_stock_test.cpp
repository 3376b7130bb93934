#include "core/intake/existing_stock.h"
#include "previews_support.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::item;
using kestrova::test::numbered_items;

namespace {

AppProfile stock_profile(std::vector<InventoryItem> items, const QString& mode, const QString& truth) {
    AppProfile p;
    p.inventory = std::move(items);
    p.existing_stock.enabled = true;
    p.existing_stock.intake_mode = mode;
    p.existing_stock.source_of_truth = truth;
    return p;
}

QStringList identities(const std::vector<InventoryItem>& items) {
    QStringList out;
    for (const InventoryItem& i : items) out.append(i.identity_key);
    return out;
}

}  // namespace

TEST(ExistingStock, WorkedExampleComparesPosAndWebsiteAndFlagsConflicts) {
    AppProfile p = stock_profile(numbered_items(12), QStringLiteral("compare_pos_website"),
                                 QStringLiteral("review_conflicts"));
    const std::vector<InventoryItem> stored = p.inventory;

    const ExistingStockResult r = build_existing_stock_memory(p);

    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.remembered_count, 11);
    EXPECT_EQ(r.source_counts, (std::map<QString, int>{{"pos", 8}, {"website", 9}}));
    EXPECT_EQ(r.duplicates, 6);
    EXPECT_EQ(r.missing_identity, 0);
    EXPECT_EQ(r.conflicts, (QStringList{"SKU-00: pos differs from website", "SKU-11: pos differs from website"}));
    const QString last = "Remembered 11 existing item(s) from pos, website; 2 conflict(s), 0 missing identity row(s).";
    EXPECT_EQ(r.details, (QStringList{"Existing stock mode: compare_pos_website.", "Source of truth: review_conflicts.",
                                      last, "pos: 8 row(s) read in sandbox.", "website: 9 row(s) read in sandbox.",
                                      "Conflicts are marked for owner review before live sync."}));
    EXPECT_EQ(p.existing_stock.last_result, last);
    EXPECT_FALSE(p.existing_stock.imported_at.isEmpty());

    // First-seen order: the POS rows, then the website-only rows; position 10 is in neither.
    ASSERT_EQ(r.memory.size(), 11u);
    EXPECT_EQ(identities(r.memory), (QStringList{"SKU-00", "SKU-02", "SKU-03", "SKU-05", "SKU-06", "SKU-08", "SKU-09",
                                                 "SKU-11", "SKU-01", "SKU-04", "SKU-07"}));
    // The website rows of the conflicting identities win, in place, and are flagged.
    EXPECT_EQ(r.memory[0].price, "11.50");
    EXPECT_EQ(r.memory[0].source_batch_id, "existing_stock:website");
    EXPECT_EQ(r.memory[7].price, "112.50");
    for (const InventoryItem& m : r.memory) {
        const bool conflicted = m.identity_key == "SKU-00" || m.identity_key == "SKU-11";
        EXPECT_EQ(m.needs_review, conflicted) << m.identity_key.toStdString();
        EXPECT_EQ(m.review_reason, conflicted ? QStringLiteral("Existing stock differs between connectors; owner must "
                                                               "choose the correct record.")
                                              : QString());
    }

    // The stored inventory loses nothing and takes no sandbox value or flag.
    EXPECT_EQ(p.inventory, stored);
}

TEST(ExistingStock, IntakeOffLeavesProfileUntouched) {
    struct Case {
        bool enabled;
        const char* mode;
    };
    for (const Case c : {Case{false, "pos"}, Case{true, "none"}, Case{false, "none"}}) {
        AppProfile p = stock_profile(numbered_items(3), QString::fromLatin1(c.mode), QStringLiteral("pos"));
        p.existing_stock.enabled = c.enabled;
        p.existing_stock.imported_at = QStringLiteral("2024-01-01T00:00:00+00:00");
        p.existing_stock.last_result = QStringLiteral("earlier");
        const AppProfile before = p;

        EXPECT_TRUE(_selected_sources(p).isEmpty()) << c.mode;
        const ExistingStockResult r = build_existing_stock_memory(p);
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.remembered_count, 3);
        EXPECT_EQ(r.details,
                  QStringList{"Existing-stock intake is off; local inventory memory was left unchanged."});
        EXPECT_TRUE(r.source_counts.empty());
        EXPECT_EQ(p, before) << c.mode;
    }
}

TEST(ExistingStock, SelectedSourcesByMode) {
    const std::pair<const char*, QStringList> cases[] = {
        {"pos", {"pos"}},
        {"website", {"website"}},
        {"file", {"file"}},
        {"compare_pos_website", {"pos", "website"}},
        {"multi_source", {"pos", "website", "file"}},
        {"something_new", {"pos", "website", "file"}},
        {"", {"pos", "website", "file"}},
    };
    for (const auto& [mode, expected] : cases) {
        const AppProfile p = stock_profile({}, QString::fromLatin1(mode), QStringLiteral("pos"));
        EXPECT_EQ(_selected_sources(p), expected) << mode;
    }
}

TEST(ExistingStock, SandboxRowsLeaveOutPositionsAndRaiseWebsitePrices) {
    AppProfile p;
    p.inventory = numbered_items(12);
    p.inventory[0].price = QString();         // empty stays empty
    p.inventory[11].price = QStringLiteral("$12.50");  // not a number: kept as it is

    auto positions = [&](const QString& source) {
        QStringList ids;
        for (const InventoryItem& row : _fake_source_rows(p, source)) ids.append(row.identity_key.mid(4));
        return ids.join(QLatin1Char(','));
    };
    EXPECT_EQ(positions("pos"), "00,02,03,05,06,08,09,11");
    EXPECT_EQ(positions("website"), "00,01,03,04,05,07,08,09,11");
    EXPECT_EQ(positions("file"), "00,01,02,03,04,05,06,07,08,09,10,11");

    const std::vector<InventoryItem> website = _fake_source_rows(p, "website");
    EXPECT_EQ(website.front().price, "");
    EXPECT_EQ(website.back().price, "$12.50");
    EXPECT_EQ(website[1].price, "11.5");  // position 1 is not a multiple of 11

    for (const InventoryItem& row : _fake_source_rows(p, "pos")) EXPECT_EQ(row.source_batch_id, "existing_stock:pos");
}

TEST(ExistingStock, WebsitePriceRuleForNumbersAndOtherText) {
    const std::pair<const char*, const char*> cases[] = {
        {"12.5", "13.50"}, {"0", "1.00"},     {" 7 ", "8.00"},   {"-3", "-2.00"}, {"1e2", "101.00"},
        {"$12.50", "$12.50"}, {"12,50", "12,50"}, {"call us", "call us"}, {"inf", "inf"}, {"nan", "nan"},
    };
    for (const auto& [price, expected] : cases) {
        AppProfile p;
        p.inventory = {item("A", "Lamp", QString::fromLatin1(price))};
        const std::vector<InventoryItem> rows = _fake_source_rows(p, "website");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].price, QString::fromLatin1(expected)) << price;
    }
}

TEST(ExistingStock, CopyKeepsEveryFieldButBatchAndUpdateTime) {
    InventoryItem original = item(" A1 ", "Lamp", "5");
    original.updated_at = QStringLiteral("2020-01-01T00:00:00+00:00");
    original.category = QStringLiteral("Home");
    const InventoryItem copy = _copy_item(original, "file");
    EXPECT_EQ(copy.id, original.id);
    EXPECT_EQ(copy.category, "Home");
    EXPECT_EQ(copy.source_batch_id, "existing_stock:file");
    EXPECT_NE(copy.updated_at, original.updated_at);
    InventoryItem expected = copy;
    expected.source_batch_id = original.source_batch_id;
    expected.updated_at = original.updated_at;
    EXPECT_EQ(expected, original);
    EXPECT_EQ(_identity(original), "A1");
}

TEST(ExistingStock, FileModeWithTrustedPosCountsMissingIdentities) {
    AppProfile p = stock_profile({item("A", "One"), item("  ", "Blank"), item("B", "Two"), item("", "None")},
                                 QStringLiteral("file"), QStringLiteral("pos"));
    const ExistingStockResult r = build_existing_stock_memory(p);
    EXPECT_EQ(r.remembered_count, 2);
    EXPECT_EQ(r.missing_identity, 2);
    EXPECT_EQ(r.duplicates, 0);
    EXPECT_EQ(r.details, (QStringList{"Existing stock mode: file.", "Source of truth: pos.",
                                      "Remembered 2 existing item(s) from file; 0 conflict(s), 2 missing identity row(s).",
                                      "file: 4 row(s) read in sandbox."}));
}

TEST(ExistingStock, DuplicateIdentityWithinOneSource) {
    // The later item wins only when the truth is this source or review_conflicts.
    const std::pair<const char*, const char*> cases[] = {
        {"review_conflicts", "Lamp (new)"}, {"file", "Lamp (new)"}, {"pos", "Lamp"}};
    for (const auto& [truth, winner] : cases) {
        AppProfile p = stock_profile({item("A1", "Lamp"), item("B2", "Vase"), item("A1 ", "Lamp (new)")},
                                     QStringLiteral("file"), QString::fromLatin1(truth));
        const ExistingStockResult r = build_existing_stock_memory(p);
        ASSERT_EQ(r.remembered_count, 2) << truth;
        EXPECT_EQ(r.duplicates, 1) << truth;
        EXPECT_EQ(r.conflicts, QStringList{"A1: file differs from file"}) << truth;
        EXPECT_EQ(r.memory[0].product_name, QString::fromLatin1(winner)) << truth;
        EXPECT_EQ(r.memory[0].needs_review, QByteArray(truth) == "review_conflicts") << truth;
        EXPECT_FALSE(r.memory[1].needs_review) << truth;
        EXPECT_EQ(r.details.last(), "Conflicts are marked for owner review before live sync.") << truth;
    }
}

TEST(ExistingStock, IdentitiesMatchWithoutRegardToCase) {
    AppProfile p = stock_profile({item("sku-1", "Lamp"), item(" SKU-1 ", "Lamp")}, QStringLiteral("file"),
                                 QStringLiteral("review_conflicts"));
    const ExistingStockResult r = build_existing_stock_memory(p);
    EXPECT_EQ(r.remembered_count, 1);
    EXPECT_EQ(r.duplicates, 1);
    EXPECT_TRUE(r.conflicts.isEmpty());  // same name, price and quantity
}

TEST(ExistingStock, TrustedSourceWinsAndUnselectedTruthKeepsFirstRow) {
    const std::pair<const char*, const char*> cases[] = {
        {"website", "11.50"},  // the trusted website row replaces the POS row
        {"pos", "10.5"},       // the POS row stays
        {"file", "10.5"},      // trusted source not read: the first row stays
    };
    for (const auto& [truth, price] : cases) {
        AppProfile p = stock_profile(numbered_items(12), QStringLiteral("compare_pos_website"), QString::fromLatin1(truth));
        const ExistingStockResult r = build_existing_stock_memory(p);
        EXPECT_EQ(r.conflicts.size(), 2) << truth;
        EXPECT_EQ(r.memory[0].price, QString::fromLatin1(price)) << truth;
        for (const InventoryItem& m : r.memory) EXPECT_FALSE(m.needs_review) << truth;
    }
}

TEST(ExistingStock, UnlistedModeReadsAllThreeSources) {
    AppProfile p = stock_profile(numbered_items(12), QStringLiteral("everything"), QStringLiteral("review_conflicts"));
    const ExistingStockResult r = build_existing_stock_memory(p);
    EXPECT_EQ(r.source_counts, (std::map<QString, int>{{"file", 12}, {"pos", 8}, {"website", 9}}));
    EXPECT_EQ(r.remembered_count, 12);
    EXPECT_EQ(r.duplicates, 8 + 9 + 12 - 12);
    // Position 0 and 11: website differs from pos, then file (the original price) differs from website.
    EXPECT_EQ(r.conflicts, (QStringList{"SKU-00: pos differs from website", "SKU-11: pos differs from website",
                                        "SKU-00: website differs from file", "SKU-11: website differs from file"}));
    EXPECT_EQ(r.details.mid(3, 3), (QStringList{"file: 12 row(s) read in sandbox.", "pos: 8 row(s) read in sandbox.",
                                                "website: 9 row(s) read in sandbox."}));
    EXPECT_EQ(r.memory[0].price, "10.5");
    EXPECT_TRUE(r.memory[0].needs_review);
}
