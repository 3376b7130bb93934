#pragma once

// The top of the desktop program. KestrovaPublicApp owns the profile store, the one current
// AppProfile and the main window, and decides which screen fills the window: the setup
// wizard until setup is complete, the dashboard afterwards. Exactly one screen is shown at
// a time; switching removes the old one before the new one is built.
//
// Screens and dialogs work on the application's profile object itself. Whatever a screen
// hands back is adopted into that object, so later saves made by the application (screen
// changes, update outcomes) always write the profile the owner is looking at.

#include "core/profile/models.h"
#include "core/profile/store.h"
#include "gui/app/automatic_update.h"
#include "gui/app/external_changes.h"
#include "gui/dashboard/dashboard.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova::gui {

// Main window settings.
extern const char* const APP_TITLE;  // "Kestrova, V1.1.4"

// The main window: closing it ends the program, even while other windows (a sales window)
// are still open.
class MainWindow : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

    // Asked when the owner closes the window; false keeps it open. Empty: always closes.
    std::function<bool()> may_close;
    // Closes without asking (the program ending for an update).
    void close_without_asking();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool asking_ = true;
};

struct AppOptions {
    AutomaticUpdateSteps update_steps;
    bool schedule_update = true;    // the update run 1200 ms after construction
    Dashboard::Services dashboard;  // collaborators handed to every dashboard
};

class KestrovaPublicApp {
public:
    using Options = AppOptions;

    // Takes `store` or creates one on the default data folder, loads the profile and saves
    // it at once. An unreadable profile file is never replaced without the owner's consent:
    // the owner chooses between quitting (the default) and moving the file aside to start
    // afresh; after quitting started() is false and run() returns 1.
    explicit KestrovaPublicApp(std::optional<ProfileStore> store = std::nullopt, Options options = {});
    ~KestrovaPublicApp();
    KestrovaPublicApp(const KestrovaPublicApp&) = delete;
    KestrovaPublicApp& operator=(const KestrovaPublicApp&) = delete;

    bool started() const { return started_; }

    // Shows the first screen, then runs the event loop until the main window closes.
    int run();
    // The screen part of run(): the dashboard when setup is complete, else the wizard.
    void show_first_screen();

    void clear();
    void show_setup();
    void complete_setup(AppProfile& profile);
    void show_dashboard(AppProfile& profile);
    void reopen_setup(AppProfile& profile);
    void generate_due_weekly_report();
    void start_automatic_update_check();
    void apply_automatic_update(const QString& installer, const QString& version);

    ProfileStore& store() { return *store_; }
    AppProfile& profile() { return profile_; }
    MainWindow* root() const { return root_.get(); }
    QWidget* active() const { return active_; }
    bool update_in_progress() const { return update_ && update_->update_in_progress(); }
    // Where the unreadable profile file was moved at start-up; empty when it was not.
    const QString& moved_aside_path() const { return moved_aside_; }

    // When another program saved profile.json since this program last read or wrote it:
    // reloads it into the profile every window works on and says so on the status line,
    // asking first when a change held here is not on disk. Runs before the owner's input
    // reaches a window; does nothing while a dialog is open or setup is shown (their save
    // asks instead). True when the profile was reloaded.
    bool sync_with_disk();
    // Where the other program's profile was last copied before a change of the owner was
    // saved over it; empty when it never was.
    const QString& replaced_copy_path() const { return replaced_copy_; }

private:
    bool load_profile();
    void adopt(AppProfile& profile);
    // Asked by a save that finds another program's profile on disk.
    ExternalChange decide_external_change();
    // Takes the stored profile into profile_ and redraws the windows on it.
    bool reload_from_disk();
    void show_status(const QString& text);
    // Saves; a failure is shown in an error box titled after `action`.
    bool save(const QString& action);
    void set_screen(QWidget* screen);

    std::optional<ProfileStore> store_;
    AppProfile profile_;
    Options options_;
    std::unique_ptr<MainWindow> root_;
    QPointer<QWidget> active_;
    std::unique_ptr<AutomaticUpdate> update_;
    bool started_ = false;
    QString moved_aside_;
    QString replaced_copy_;
    bool syncing_ = false;
    // Set when a try failed: no automatic tries until the store read or wrote again.
    std::optional<quint64> paused_at_;
    std::unique_ptr<OwnerInputWatch> input_watch_;
};

// Entry point of the desktop program: builds the application and runs its event loop.
int main(int argc, char** argv);

// The name an unreadable profile file is moved to: "profile.unreadable-{timestamp}.json"
// beside it (with a counter when that name is taken).
QString unreadable_profile_name(const QString& folder, const QDateTime& when);

}  // namespace kestrova::gui
