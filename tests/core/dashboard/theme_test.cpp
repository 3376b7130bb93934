/*
 * Covers how an appearance profile is turned into colors, sizes and button styles, and how the
 * dashboard's actions and summary lines come out of an application profile. Lookups accept a null
 * profile and unrecognised values and then give the defaults. action_definitions lists the actions
 * with their enabled flags, and order_actions filters and sorts them by the user's preferences.
 * The summary lines are compared by position, before and after the profile is filled in.
 */
#include "core/dashboard/theme.h"
#include "core/outcomes/outcome_memory.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

TEST(Theme, LookupsFallBackToDefaults) {
    // One profile serves all the lookups below. Each of them reads its own field, so values left
    // over from earlier steps do not matter.
    AppearanceProfile a;
    a.theme = QStringLiteral("storefront");
    EXPECT_EQ(theme_colors(&a).primary, QStringLiteral("#e85d27"));
    a.theme = QStringLiteral("no_such_theme");
    EXPECT_EQ(theme_colors(&a), theme_colors(nullptr));
    EXPECT_EQ(theme_colors(nullptr).name, QStringLiteral("Kestrova Classic"));
    ASSERT_EQ(THEMES().size(), 6u);
    EXPECT_EQ(THEMES()[3].first, QStringLiteral("high_contrast"));

    // "huge" is not a known size and gives 10, the same as medium and as a null profile.
    const std::tuple<const char*, int> sizes[] = {{"small", 9}, {"medium", 10}, {"large", 12}, {"huge", 10}};
    for (const auto& [name, pt] : sizes) {
        a.font_size = QString::fromLatin1(name);
        EXPECT_EQ(font_base(&a), pt) << name;
    }
    EXPECT_EQ(font_base(nullptr), 10);

    // Only "soft" gives a flat button. The unknown shape "odd" ends up raised, like the two other
    // named shapes.
    const std::tuple<const char*, Relief> shapes[] = {
        {"soft", Relief::Flat}, {"standard", Relief::Raised}, {"square", Relief::Raised}, {"odd", Relief::Raised}};
    for (const auto& [shape, relief] : shapes) {
        a.button_shape = QString::fromLatin1(shape);
        EXPECT_EQ(button_relief(&a), relief) << shape;
    }
    EXPECT_EQ(button_relief(nullptr), Relief::Raised);

    a.layout_density = QStringLiteral("compact");
    EXPECT_EQ(button_padding(&a), std::make_pair(9, 4));
    // "dense" is not a recognised density, so the wider default padding returns instead of the
    // compact 9 by 4.
    a.layout_density = QStringLiteral("dense");
    EXPECT_EQ(button_padding(&a), std::make_pair(14, 7));
}

std::vector<ActionDefinition> actions(std::initializer_list<std::pair<const char*, bool>> list) {
    std::vector<ActionDefinition> out;
    // The id doubles as the label, since the tests below look only at ids and their order.
    for (const auto& [id, enabled] : list) out.push_back({QString::fromLatin1(id), QString::fromLatin1(id), enabled});
    return out;
}

QStringList ids(const std::vector<ActionDefinition>& list) {
    QStringList out;
    for (const auto& a : list) out << a.action_id;
    return out;
}

TEST(Theme, OrderActions) {
    const auto given = actions({{"get_inventory", true}, {"inventory_push", false}, {"price_sync", true}, {"cleanup", true}});
    AppearanceProfile a;
    a.action_order = {QStringLiteral("price_sync"), QStringLiteral("get_inventory")};
    // The two listed actions come first in the listed order, then cleanup follows as an enabled
    // action the list does not mention. The disabled inventory_push is dropped.
    EXPECT_EQ(ids(order_actions(given, &a)),
              (QStringList{QStringLiteral("price_sync"), QStringLiteral("get_inventory"), QStringLiteral("cleanup")}));
    a.action_order = {QStringLiteral("cleanup"), QStringLiteral("ghost"), QStringLiteral("cleanup"),
                      QStringLiteral("get_inventory"), QStringLiteral("inventory_push")};
    a.hidden_actions = {QStringLiteral("get_inventory")};
    // Traced through: cleanup is taken once despite its repeat, the unknown ghost is ignored,
    // get_inventory is hidden and inventory_push is disabled. Being listed in the order overrides
    // neither of those, and price_sync is appended as the one left over.
    EXPECT_EQ(ids(order_actions(given, &a)), (QStringList{QStringLiteral("cleanup"), QStringLiteral("price_sync")}));
    // Without an appearance the given order stays, but disabled actions are still removed.
    EXPECT_EQ(ids(order_actions(given, nullptr)),
              (QStringList{QStringLiteral("get_inventory"), QStringLiteral("price_sync"), QStringLiteral("cleanup")}));
}

TEST(Theme, ActionDefinitionsAndProfileLines) {
    AppProfile p;
    // With the sales report off, get_inventory is the one action still enabled, even though the
    // profile has no source yet.
    p.sales_report.enabled = false;
    EXPECT_EQ(ids(order_actions(action_definitions(p), &p.appearance)), QStringList{QStringLiteral("get_inventory")});
    const QStringList lines = profile_lines(p);
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Business: Not set"), QStringLiteral("Setup style: Guided"),
                         QStringLiteral("Inventory source: Not set"), QStringLiteral("Website inventory: Off"),
                         QStringLiteral("Price Sync: Off"), QStringLiteral("Cleanup: Off"),
                         QStringLiteral("POS Push: Off"), QStringLiteral("Sales Intelligence: Off"),
                         QStringLiteral("Theme: Kestrova Classic"),
                         QStringLiteral("Operations: 0 succeeded, 0 failed, 0 blocked")}));

    p.business.business_name = QStringLiteral("Corner Shop");
    p.business.guidance_mode = QStringLiteral("quick");
    p.sources.push_back(SourceProfile{});
    // Only enabled is set, so the "POS Push: On" line below depends on the default type of a
    // destination.
    DestinationProfile pos;
    pos.enabled = true;
    p.destinations.push_back(pos);
    p.appearance.theme = QStringLiteral("dark_cyan");
    // Changes the profile's own counters, so the lines have to be built after this call to show
    // the blocked operation.
    record_outcome(p, QStringLiteral("x"), QStringLiteral("blocked"), QStringLiteral("e"));
    const QStringList after = profile_lines(p);
    EXPECT_EQ(after[0], QStringLiteral("Business: Corner Shop"));
    EXPECT_EQ(after[1], QStringLiteral("Setup style: Quick"));
    EXPECT_EQ(after[2], QStringLiteral("Inventory source: csv_file"));
    EXPECT_EQ(after[6], QStringLiteral("POS Push: On"));
    EXPECT_EQ(after[8], QStringLiteral("Theme: Dark Cyan"));
    EXPECT_EQ(after[9], QStringLiteral("Operations: 0 succeeded, 0 failed, 1 blocked"));
    // The definitions include disabled actions, five in total. Leaving them out is the job of
    // order_actions.
    EXPECT_EQ(ids(action_definitions(p)).size(), 5);
    EXPECT_TRUE(action_definitions(p)[1].enabled);
}

}  // namespace
