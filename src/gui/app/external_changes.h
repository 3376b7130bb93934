#pragma once

// The desktop program beside other Kestrova programs (kestrova-cli in a script, say) on the
// same data folder. The window saves after every change, so normally it holds nothing
// unsaved: when another program saved profile.json meanwhile, the window reloads it before
// the owner's next action. Only when the window holds a change that is not on disk (a save
// failed, or the other save came between the owner's action and its save) is the owner
// asked which profile to keep; keeping their own change first copies the other program's
// file aside, so nothing is lost unasked.

#include "core/profile/store.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace kestrova::gui {

// The status line after a reload.
extern const char* const PROFILE_RELOADED_STATUS;

// Asks the owner (through the interaction) which profile to keep; `set_aside_name` is the
// file the other program's profile would be copied to.
ExternalChange ask_about_external_change(QWidget* parent, const QString& set_aside_name);

// "profile.replaced-{timestamp}.json" beside profile.json (with a counter when taken).
QString replaced_profile_name(const QString& folder);

// Copies the profile file as it is on disk to `target`, owner-only. Throws kestrova::Error.
void copy_profile_aside(const QString& profile_path, const QString& target);

// Calls `check` before the owner's input reaches any window (a key or mouse press) and
// when the program becomes active again, so a profile saved elsewhere is reloaded first.
class OwnerInputWatch : public QObject {
public:
    explicit OwnerInputWatch(std::function<void()> check);
    ~OwnerInputWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> check_;
};

}  // namespace kestrova::gui
