/*
 * Holds the look of the dashboard as plain data and works out which actions and summary lines a
 * profile leads to. The appearance functions look a profile's setting up in small fixed tables and
 * fall back to a default when the appearance is null or the word is unknown. For the action list,
 * action_definitions sets the enabled flags from the profile, and order_actions then filters and
 * arranges that list. Nothing here changes the profile.
 */
#include "core/dashboard/theme.h"

#include "core/outcomes/outcome_memory.h"

namespace kestrova {

// The header's extern declarations give these constants external linkage; without that include,
// const at namespace scope would keep them private to this source. The same four colours stand in
// the first THEMES row as separate literals, so a change to one does not reach the other.
const char* const BG = "#f4f8fb";
const char* const PANEL = "#ffffff";
const char* const TEXT = "#0b1020";
const char* const MUTED = "#526070";

const char* const CREATOR_NAME = "Tovaldi";
const char* const CREATOR_ROLE = "Owner/Creator";
// Repeats the name and role above as literal text, as does the watermark, so all of them have to
// be edited together.
const char* const CREATOR_LINE = "Created by Tovaldi, Owner/Creator";
const char* const WATERMARK_TEXT = "Kestrova | Created by Tovaldi, Owner/Creator";

// Works on string literals only, since QStringLiteral builds its data at compile time. It is
// undefined again at the end to keep so short a name from spreading.
#define L(s) QStringLiteral(s)

// Built on the first call, which avoids depending on static initialisation order, and kept until
// the program ends, so references into it stay valid. The values are positional and must follow
// the field order of ThemeColors. The first row doubles as the default theme.
const std::vector<std::pair<QString, ThemeColors>>& THEMES() {
    static const std::vector<std::pair<QString, ThemeColors>> themes{
        {L("kestrova_classic"), {L("Kestrova Classic"), L("#f4f8fb"), L("#ffffff"), L("#1e9bd7"), L("#e7eef4"), L("#0b1020"), L("#526070"), L("#eef7fb")}},
        {L("dark_cyan"), {L("Dark Cyan"), L("#101820"), L("#16242d"), L("#22b8cf"), L("#243844"), L("#f2fbff"), L("#a8c2cc"), L("#0f303a")}},
        {L("light_office"), {L("Light Office"), L("#f6f7f9"), L("#ffffff"), L("#2f80ed"), L("#e9edf3"), L("#1b1f24"), L("#5f6b7a"), L("#eef3fb")}},
        {L("high_contrast"), {L("High Contrast"), L("#000000"), L("#111111"), L("#00d9ff"), L("#2b2b2b"), L("#ffffff"), L("#d6d6d6"), L("#171717")}},
        {L("minimal"), {L("Minimal"), L("#fbfbfa"), L("#ffffff"), L("#3d7c5a"), L("#ecefed"), L("#151515"), L("#626760"), L("#f0f5f2")}},
        {L("storefront"), {L("Storefront"), L("#fff8f0"), L("#ffffff"), L("#e85d27"), L("#f6eadf"), L("#1d1714"), L("#745f55"), L("#fff0e6")}},
    };
    return themes;
}

const std::vector<std::pair<QString, int>>& FONT_SIZES() {
    static const std::vector<std::pair<QString, int>> sizes{{L("small"), 9}, {L("medium"), 10}, {L("large"), 12}};
    return sizes;
}

const std::vector<std::pair<QString, std::pair<int, int>>>& PADDING_BY_DENSITY() {
    static const std::vector<std::pair<QString, std::pair<int, int>>> p{{L("compact"), {9, 4}},
                                                                          {L("comfortable"), {14, 7}}};
    return p;
}

// Keys are compared exactly, including case. The reference returned points into the static table,
// so callers may keep it.
const ThemeColors& theme_colors(const AppearanceProfile* appearance) {
    const auto& themes = THEMES();
    if (appearance)
        for (const auto& [key, colors] : themes)
            if (key == appearance->theme) return colors;
    return themes.front().second;
}

// The fallback 10 repeats the "medium" row by hand. "large" gives 12, while a word not in the
// table gives 10.
int font_base(const AppearanceProfile* appearance) {
    if (appearance)
        for (const auto& [key, size] : FONT_SIZES())
            if (key == appearance->font_size) return size;
    return 10;
}

// Only the exact word "soft" gives flat buttons; null and all other words give raised ones.
Relief button_relief(const AppearanceProfile* appearance) {
    return appearance && appearance->button_shape == QLatin1String("soft") ? Relief::Flat : Relief::Raised;
}

// The fallback equals the "comfortable" row and has to be kept in step with it.
std::pair<int, int> button_padding(const AppearanceProfile* appearance) {
    if (appearance)
        for (const auto& [key, pad] : PADDING_BY_DENSITY())
            if (key == appearance->layout_density) return pad;
    return {14, 7};
}

bool destination_enabled(const AppProfile& profile, const QString& destination_type) {
    for (const auto& d : profile.destinations)
        if (d.destination_type == destination_type && d.enabled) return true;
    return false;
}

// The row order matters: it is the order in which order_actions shows whatever the owner has not
// placed. Get Inventory is enabled whatever the profile says, and Inventory Push needs just one
// enabled "pos" or "website" destination.
std::vector<ActionDefinition> action_definitions(const AppProfile& profile) {
    return {
        {L("get_inventory"), L("Get Inventory"), true},
        {L("inventory_push"), L("Inventory Push"),
         destination_enabled(profile, L("pos")) || destination_enabled(profile, L("website"))},
        {L("price_sync"), L("Price Sync"), profile.price_profile.enabled},
        {L("cleanup"), L("Clean-up"), profile.cleanup_profile.enabled},
        {L("sales_intelligence"), L("Sales Intelligence"), profile.sales_report.enabled},
    };
}

// Filters first, then makes two passes: the owner's order, then the rest. With get_inventory,
// price_sync and cleanup left and an order of cleanup, other, cleanup, the result is cleanup,
// get_inventory, price_sync: the unknown id matches nothing and the repeat finds its action taken.
std::vector<ActionDefinition> order_actions(const std::vector<ActionDefinition>& actions,
                                            const AppearanceProfile* appearance) {
    const QStringList hidden = appearance ? appearance->hidden_actions : QStringList{};
    std::vector<ActionDefinition> remaining;
    for (const auto& a : actions)
        if (a.enabled && !hidden.contains(a.action_id)) remaining.push_back(a);
    std::vector<ActionDefinition> ordered;
    // Marks by position what has been placed, so a repeated id cannot show an action twice and the
    // last pass knows what is left.
    std::vector<bool> taken(remaining.size(), false);
    if (appearance) {
        for (const auto& id : appearance->action_order) {
            for (std::size_t i = 0; i < remaining.size(); ++i) {
                if (!taken[i] && remaining[i].action_id == id) {
                    taken[i] = true;
                    ordered.push_back(remaining[i]);
                    break;
                }
            }
        }
    }
    // Keeps an action visible when the saved order does not mention it.
    for (std::size_t i = 0; i < remaining.size(); ++i)
        if (!taken[i]) ordered.push_back(remaining[i]);
    return ordered;
}

QStringList profile_lines(const AppProfile& profile) {
    auto on_off = [](bool on) { return on ? L("On") : L("Off"); };
    QString style = profile.business.guidance_mode;
    // The guard is needed because an empty string has no first character to write to. The change
    // is made to a copy, not to the profile.
    if (!style.isEmpty()) style[0] = style[0].toUpper();
    const OutcomeSummary s = summarize_outcomes(profile, QString(), 0);
    // The On/Off lines read the same flags and destination tests as action_definitions, so a new
    // condition there belongs here too. Only the first source is named, however many there are.
    return {
        L("Business: ") + (profile.business.business_name.isEmpty() ? L("Not set") : profile.business.business_name),
        L("Setup style: ") + style,
        L("Inventory source: ") + (profile.sources.empty() ? L("Not set") : profile.sources.front().source_type),
        L("Website inventory: ") + on_off(destination_enabled(profile, L("website"))),
        L("Price Sync: ") + on_off(profile.price_profile.enabled),
        L("Cleanup: ") + on_off(profile.cleanup_profile.enabled),
        L("POS Push: ") + on_off(destination_enabled(profile, L("pos"))),
        L("Sales Intelligence: ") + on_off(profile.sales_report.enabled),
        L("Theme: ") + theme_colors(&profile.appearance).name,
        L("Operations: %1 succeeded, %2 failed, %3 blocked").arg(s.successes).arg(s.failures).arg(s.blocked),
    };
}

#undef L

}  // namespace kestrova
