// Every setup-wizard step as the owner sees it (760x620), guided and quick, plus the
// whole scrolled page and a page with a masked credential field.

#include "screenshot_registry.h"

#include "gui/setup/setup_wizard.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>

namespace {

using kestrova::AppProfile;
using kestrova::gui::SetupWizard;

// Drives SetupWizard through its steps and saves a picture of each, or opens it directly on one
// step. The walking scenes take file names from SetupWizard::steps() while next() moves the wizard
// itself, so names and pages agree only as long as both follow the same order. The profile is
// filled in before the wizard is built, and the callback passed to it does nothing.
void walk(const QString& mode) {
    AppProfile profile;
    profile.business.guidance_mode = mode;
    profile.business.business_name = QStringLiteral("Maple & Moss Goods");
    profile.business.owner_name = QStringLiteral("Rita Okafor");
    profile.sales_report.reports_directory = QStringLiteral("/home/rita/Reports/Weekly sales");
    SetupWizard wizard(nullptr, profile, [](AppProfile&) {});
    wizard.resize(760, 620);
    for (const QString& step : SetupWizard::steps()) {
        const QString base = QStringLiteral("setup_%1_%2").arg(step, mode);
        kestrova::shots::save(wizard, base);
        // The whole page, as if the window were tall enough not to scroll.
        const int full = wizard.content()->sizeHint().height() + wizard.footer()->sizeHint().height() + 40;
        // Hints of 700 and 60 give 800 with the extra 40, so a second, taller picture is saved; at
        // exactly 620 there is none.
        if (full > 620) {
            wizard.resize(760, full);
            kestrova::shots::save(wizard, base + QStringLiteral("_full"));
            // Back to the normal height, so the next step's first picture has the usual size.
            wizard.resize(760, 620);
        }
        // The walk ends on the review step, so next() is not called there.
        if (step != QStringLiteral("review")) wizard.next();
    }
}

// Every step in the narrowest window the program allows.
void setup_narrow() {
    AppProfile profile;
    profile.business.guidance_mode = QStringLiteral("guided");
    profile.business.business_name = QStringLiteral("Maple & Moss Goods");
    profile.business.owner_name = QStringLiteral("Rita Okafor");
    profile.sales_report.reports_directory = QStringLiteral("/home/rita/Reports/Weekly sales");
    SetupWizard wizard(nullptr, profile, [](AppProfile&) {});
    wizard.resize(480, 480);
    for (const QString& step : SetupWizard::steps()) {
        kestrova::shots::save(wizard, QStringLiteral("setup_%1_narrow").arg(step));
        if (step != QStringLiteral("review")) wizard.next();
    }
}

// The registered scenes take no arguments, so these wrappers supply the mode.
void setup_guided() { walk(QStringLiteral("guided")); }
void setup_quick() { walk(QStringLiteral("quick")); }

void setup_pos_masked() {
    AppProfile profile;
    profile.business.guidance_mode = QStringLiteral("quick");
    kestrova::DestinationProfile pos;
    pos.name = QStringLiteral("Shopify POS");
    pos.destination_type = QStringLiteral("pos");
    pos.enabled = true;
    pos.connection_type = QStringLiteral("api");
    pos.field_mapping.set(QStringLiteral("platform"), QStringLiteral("shopify"));
    pos.field_mapping.set(QStringLiteral("store_url"), QStringLiteral("https://maple-moss.example"));
    pos.field_mapping.set(QStringLiteral("admin_token"), QStringLiteral("shpat_not_a_real_token"));
    profile.destinations.push_back(pos);
    // This scene never calls next(), so the starting step has to be set before the wizard is
    // built.
    profile.setup.current_step = QStringLiteral("pos");
    SetupWizard wizard(nullptr, profile, [](AppProfile&) {});
    wizard.resize(760, 620);
    // The window is shown and its events processed first, so the layout has real positions when
    // the scroll area looks for the field.
    wizard.show();
    QApplication::processEvents();
    // Found by object name; if there is no such field, the picture is saved without scrolling.
    if (auto* token = wizard.findChild<QLineEdit*>(QStringLiteral("admin_token")))
        wizard.scroll_area()->ensureWidgetVisible(token);
    kestrova::shots::save(wizard, QStringLiteral("setup_pos_masked_token"));
}

}  // namespace

KESTROVA_SCREENSHOT("setup_guided", setup_guided);
KESTROVA_SCREENSHOT("setup_narrow", setup_narrow);
KESTROVA_SCREENSHOT("setup_quick", setup_quick);
KESTROVA_SCREENSHOT("setup_pos_masked", setup_pos_masked);
