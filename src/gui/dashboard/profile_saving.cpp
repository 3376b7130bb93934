#include "gui/dashboard/profile_saving.h"

#include "core/io/error.h"
#include "core/profile/store.h"
#include "gui/kit/interaction.h"

#include <QFileInfo>

namespace kestrova::gui {

QString save_failed_title(const QString& action) { return QStringLiteral("%1: profile not saved").arg(action); }

bool save_profile(QWidget* parent, const ProfileStore& store, AppProfile& profile, const QString& action) {
    try {
        store.save(profile);
        return true;
    } catch (const Error& e) {
        // The owner was just asked and chose the other program's profile: nothing to add.
        if (e.kind() == QLatin1String(PROFILE_CHANGED_ERROR)) return false;
        // Only claim an earlier profile on disk when there is one (not on a first run).
        const QString text =
            QFileInfo::exists(store.profile_path())
                ? QStringLiteral("Kestrova could not save the profile file. The change is kept while Kestrova stays "
                                 "open, and the file on disk still holds the last saved profile.\n\n%1")
                : QStringLiteral("Kestrova could not save the profile file. The change is kept while Kestrova stays "
                                 "open. No profile has been saved yet, so there is no earlier copy on disk.\n\n%1");
        interaction().error(parent, save_failed_title(action), text.arg(e.message()));
        return false;
    }
}

}  // namespace kestrova::gui
