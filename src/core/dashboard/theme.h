#pragma once

// Look-and-layout data that has no widgets in it: colour sets, text sizes, paddings, the
// dashboard's action list and its ordering. The GUI kit turns these into widgets; the
// command line uses them for the profile lines.

#include "core/profile/models.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kestrova {

// Base palette of the wizard, every dialog and the main window background.
extern const char* const BG;
extern const char* const PANEL;
extern const char* const TEXT;
extern const char* const MUTED;

struct ThemeColors {
    QString name, bg, panel, primary, secondary, text, muted, status;
    bool operator==(const ThemeColors&) const = default;
};

// Theme key -> colour set, in the order theme choices are offered.
const std::vector<std::pair<QString, ThemeColors>>& THEMES();

// Base text size (points) by font size name, and button padding (x, y) by density.
const std::vector<std::pair<QString, int>>& FONT_SIZES();
const std::vector<std::pair<QString, std::pair<int, int>>>& PADDING_BY_DENSITY();

extern const char* const CREATOR_NAME;
extern const char* const CREATOR_ROLE;
extern const char* const CREATOR_LINE;
extern const char* const WATERMARK_TEXT;

// Every function taking an appearance treats nullptr as the defaults.
const ThemeColors& theme_colors(const AppearanceProfile* appearance);
int font_base(const AppearanceProfile* appearance);
enum class Relief { Raised, Flat };
Relief button_relief(const AppearanceProfile* appearance);
std::pair<int, int> button_padding(const AppearanceProfile* appearance);

struct ActionDefinition {
    QString action_id;
    QString label;
    bool enabled = false;
    bool operator==(const ActionDefinition&) const = default;
};

// The dashboard's actions in their fixed order, enabled by the profile's settings.
std::vector<ActionDefinition> action_definitions(const AppProfile& profile);
// The actions to show: enabled, not hidden, in the owner's order (then the rest).
std::vector<ActionDefinition> order_actions(const std::vector<ActionDefinition>& actions,
                                            const AppearanceProfile* appearance);

// True when some destination of this type ("pos", "website") is enabled.
bool destination_enabled(const AppProfile& profile, const QString& destination_type);

// The dashboard's profile summary lines ("Business: ...", ..., "Operations: ...").
QStringList profile_lines(const AppProfile& profile);

}  // namespace kestrova
