// The two check windows on a shop part-way through setup.

#include "screenshot_registry.h"

#include "../core/previews/previews_support.h"
#include "gui/connectors/connector_check_dialog.h"
#include "gui/setup/setup_check_dialog.h"

namespace {

// Each shot builds its own profile and a dialog without a parent. The profile is declared first,
// so it outlives the dialog.
void setup_check() {
    const kestrova::AppProfile profile = kestrova::test::realistic_shop_profile();
    kestrova::gui::SetupCheckDialog dialog(nullptr, profile);
    kestrova::shots::save(dialog, QStringLiteral("setup_check"));
}

void connector_check() {
    kestrova::AppProfile profile = kestrova::test::realistic_shop_profile();
    kestrova::gui::ConnectorCheckDialog dialog(nullptr, profile);
    kestrova::shots::save(dialog, QStringLiteral("connector_check"));
}

}  // namespace

// The filter check selects both windows; setup_check or connector_check selects one of the two.
KESTROVA_SCREENSHOT("setup_check", setup_check);
KESTROVA_SCREENSHOT("connector_check", connector_check);
