// The desktop program beside another Kestrova program: the question asked before a change
// is saved over another program's profile, and the dashboard after a reload, in the
// default and a dark theme.

#include "screenshot_registry.h"

#include "core/profile/store.h"
#include "gui/app/application.h"
#include "gui/app/external_changes.h"
#include "gui/kit/interaction.h"

#include <QDialog>
#include <QTemporaryDir>

namespace {

using namespace kestrova;

void profile_changed_question() {
    gui::ScriptedInteraction scripted;
    gui::ScopedInteraction guard(scripted);
    scripted.dialog_handlers.push_back([](QDialog& box) {
        box.adjustSize();
        shots::save(box, QStringLiteral("app_profile_changed_question"));
        return 0;
    });
    gui::ask_about_external_change(nullptr, QStringLiteral("/home/shop/.kestrovapublic/profile.replaced-20261221-093000.json"));
}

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

KESTROVA_SCREENSHOT("app_profile_changed_question", profile_changed_question);
KESTROVA_SCREENSHOT("app_reloaded", reloaded_dashboard);
