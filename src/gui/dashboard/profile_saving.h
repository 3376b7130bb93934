#pragma once

// Saving after a change made from a window. A failed save never loses the change (the
// in-memory profile keeps it, profile.json keeps its previous bytes); the owner is told in
// an error box titled after the action, and the program carries on.

#include <QString>

class QWidget;

namespace kestrova {
struct AppProfile;
class ProfileStore;
}  // namespace kestrova

namespace kestrova::gui {

// "{action}: profile not saved"
QString save_failed_title(const QString& action);

// Saves through the store; on failure shows the error box and returns false.
bool save_profile(QWidget* parent, const ProfileStore& store, AppProfile& profile, const QString& action);

}  // namespace kestrova::gui
