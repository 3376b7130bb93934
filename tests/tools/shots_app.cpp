// The desktop program beside another Kestrova program: the dashboard after it reloaded a
// profile another program saved, in the default and a dark theme. (The question asked
// before saving over such a profile is a standard message box; its size follows the
// screen, so it is not among the fixed-size pictures.)

#include "screenshot_registry.h"

#include "core/profile/store.h"
#include "gui/app/application.h"
#include "gui/kit/interaction.h"

#include <QTemporaryDir>

namespace {

using namespace kestrova;

void reloaded_dashboard() {
    for (const char* theme : {"kestrova_classic", "dark_cyan"}) {
        QTemporaryDir dir;
        AppProfile p;
        p.setup.completed = true;
        p.sales_report.enabled = false;
        p.business.business_name = QStringLiteral("Corner Shop");
        p.appearance.theme = QString::fromLatin1(theme);
        ProfileStore(dir.path()).save(p);
        gui::ScriptedInteraction scripted;
        gui::ScopedInteraction guard(scripted);
        gui::AppOptions options;
        options.schedule_update = false;
        gui::KestrovaPublicApp app(ProfileStore(dir.path()), std::move(options));
        app.show_first_screen();
        app.root()->resize(1040, 720);
        p.business.business_name = QStringLiteral("Corner Shop (saved by kestrova-cli)");
        ProfileStore(dir.path()).save(p);  // another program's save
        app.sync_with_disk();
        shots::save(*app.root(), QStringLiteral("app_reloaded_%1").arg(QString::fromLatin1(theme)));
    }
}

}  // namespace

KESTROVA_SCREENSHOT("app_reloaded", reloaded_dashboard);
