/*
 * Runs the main window and decides which screen fills it: the setup wizard until
 * profile_.setup.completed is true, the dashboard afterwards. profile_ is the one working copy,
 * which screens and the updater reach by reference, and store_ carries it to and from disk. If no
 * profile can be obtained, the constructor stops early, started_ stays false and run returns 1.
 * Later, the input watch calls sync_with_disk to pick up saves by other programs, and the store
 * calls decide_external_change when a save meets such a file. Each screen switch begins with
 * clear, which lets a screen ask for its own replacement.
 */
#include "gui/app/application.h"

#include "core/io/error.h"
#include "core/sales/sales_actions.h"
#include "gui/dashboard/profile_saving.h"
#include "gui/kit/app_icon.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"
#include "gui/kit/window_memory.h"
#include "gui/sales/sales_dialog.h"

#include "gui/setup/setup_wizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrova::gui {

// A literal of its own, separate from CURRENT_VERSION, so a new version number has to be entered
// in both places.
const char* const APP_TITLE = "Kestrova, V1.1.4";

namespace {

constexpr QSize START_SIZE(520, 560);
constexpr QSize START_MINIMUM(480, 480);
constexpr QSize SETUP_SIZE(760, 620);
constexpr QSize DASHBOARD_SIZE(1040, 720);
constexpr QSize DASHBOARD_MINIMUM(900, 620);

enum class UnreadableChoice { Quit, MoveAside };

UnreadableChoice ask_about_unreadable(const QString& path, const QString& aside_name, const QString& message) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Profile could not be read"));
    box.setText(QStringLiteral("Kestrova could not read your profile file:\n%1\n\n%2").arg(path, message));
    box.setInformativeText(QStringLiteral("The file has not been changed. Quit to keep it exactly as it is (for "
                                          "example to restore it from a backup), or move it aside as %1 and start "
                                          "with a new profile.")
                               .arg(aside_name));
    QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    QPushButton* move = box.addButton(QStringLiteral("Move Aside and Start New"), QMessageBox::AcceptRole);
    // Quit answers both Enter and Escape, so a hasty key press leaves the file where it is.
    box.setDefaultButton(quit);
    box.setEscapeButton(quit);
    interaction().exec_dialog(box);
    // Anything but a click on the move button counts as Quit, including closing the box.
    return box.clickedButton() == move ? UnreadableChoice::MoveAside : UnreadableChoice::Quit;
}

}  // namespace

void MainWindow::close_without_asking() {
    asking_ = false;
    // close() runs closeEvent before it returns, so asking_ is off for exactly this one close and
    // is on again if the window stays open.
    close();
    asking_ = true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An empty may_close means there is nothing to ask, and the window closes at once.
    if (asking_ && may_close && !may_close()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Ends the event loop that run is waiting in, but only if the base class let the close go
    // through.
    if (event->isAccepted()) QCoreApplication::quit();
}

QString unreadable_profile_name(const QString& folder, const QDateTime& when) {
    // UTC keeps the stamps in order when the local clock is set back for winter time.
    const QString stamp = when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QStringLiteral("profile.unreadable-%1.json").arg(stamp);
    // A second file within the same second gets "-2", the next "-3". The name has to be free
    // because QFile::rename does not replace an existing file.
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(name)); ++n)
        name = QStringLiteral("profile.unreadable-%1-%2.json").arg(stamp).arg(n);
    return name;
}

KestrovaPublicApp::KestrovaPublicApp(std::optional<ProfileStore> store, Options options)
    : store_(std::move(store)), options_(std::move(options)) {
    if (!store_) store_.emplace();
    // Returning here leaves root_ and update_ null, which the destructor and the update methods
    // allow for.
    if (!load_profile()) return;
    {
        // The start-up save writes what was read: under the lock, a profile another program
        // saved since is read again first.
        ProfileLock held;
        try {
            held = store_->lock();
        } catch (const Error&) {
            // The save below reports that the profile is in use.
        }
        bool current = true;
        if (store_->changed_on_disk()) {
            try {
                profile_ = store_->load();
            } catch (const Error&) {
                current = false;  // never saved over unread
            }
        }
        // root_ does not exist yet, so save passes no parent window here.
        if (current) save(QStringLiteral("Start-up"));
    }
    // Set after the start-up save, because the handler uses root_ for its dialogs and its timer.
    store_->set_external_change_handler([this] { return decide_external_change(); });

    root_ = std::make_unique<MainWindow>();
    root_->setWindowTitle(QString::fromLatin1(APP_TITLE));
    root_->setFont(QFont(QString::fromLatin1(FONT_FAMILY)));
    set_background(root_.get(), QString::fromLatin1(BG));
    root_->resize(START_SIZE);
    root_->setMinimumSize(START_MINIMUM);
    active_ = nullptr;

    AutomaticUpdateHost host;
    // Hands out a reference, so the updater sees a profile that was reloaded in the meantime.
    host.profile = [this]() -> AppProfile& { return profile_; };
    host.save = [this] { store_->save(profile_); };
    host.main_window = root_.get();
    // The updater may ask for this after the window is gone; the QPointer is then null and nothing
    // happens. Otherwise the window closes without its question, and the accepted close ends the
    // program.
    host.destroy_main_window = [root = QPointer<MainWindow>(root_.get())] {
        if (root) root->close_without_asking();
    };
    update_ = std::make_unique<AutomaticUpdate>(std::move(host), options_.update_steps);
    if (options_.schedule_update) update_->schedule(AutomaticUpdate::START_DELAY_MS);
    input_watch_ = std::make_unique<OwnerInputWatch>([this] { sync_with_disk(); });
    // Set last: until then sync_with_disk does nothing.
    started_ = true;
}

// Whatever can call back into this object goes first: the watch, the store's handler, then the
// updater, which also holds a plain pointer to the window. The window itself goes last.
KestrovaPublicApp::~KestrovaPublicApp() {
    input_watch_.reset();
    if (store_) store_->set_external_change_handler({});
    update_.reset();
    clear();
    if (active_) delete active_.data();
    root_.reset();
}

bool KestrovaPublicApp::load_profile() {
    try {
        profile_ = store_->load();
        return true;
    } catch (const Error& e) {
        const QString folder = store_->root();
        const QString aside = unreadable_profile_name(folder, QDateTime::currentDateTimeUtc());
        // Returning false keeps the program from starting, so the start-up save cannot write over
        // the unreadable file.
        if (ask_about_unreadable(store_->profile_path(), aside, e.message()) == UnreadableChoice::Quit) return false;
        const QString target = QDir(folder).filePath(aside);
        // A rename frees the original path, and the start-up save then writes the new, empty
        // profile there.
        if (!QFile::rename(store_->profile_path(), target)) {
            interaction().error(nullptr, QStringLiteral("Profile could not be moved"),
                                QStringLiteral("Kestrova could not move the unreadable profile file aside, so it "
                                               "will not start. The file was left as it is.\n\n%1")
                                    .arg(store_->profile_path()));
            return false;
        }
        moved_aside_ = target;
        profile_ = AppProfile{};
        return true;
    }
}

bool KestrovaPublicApp::save(const QString& action) {
    return save_profile(root_ ? root_.get() : nullptr, *store_, profile_, action);
}

bool KestrovaPublicApp::sync_with_disk() {
    // Dialogs run their own event loop, in which the watch can fire again. The modal test covers
    // dialogs opened elsewhere, and syncing_ covers a repeated call from inside this method.
    if (!started_ || syncing_ || QApplication::activeModalWidget()) return false;
    // The wizard works on profile_ by reference, so a reload would change the profile underneath
    // its pages.
    if (dynamic_cast<SetupWizard*>(active_.data())) return false;
    if (!store_->changed_on_disk()) return false;
    // After a failed try, nothing more until profile.json was read or written again.
    if (paused_at_ && *paused_at_ == store_->reads_and_writes()) return false;
    paused_at_.reset();
    syncing_ = true;
    // Resets the flag on every way out, including an exception.
    const auto done = qScopeGuard([this] { syncing_ = false; });
    if (store_->holds_unsaved_change()) {
        // The save asks (decide_external_change) and keeps or replaces the change held here.
        if (save(QStringLiteral("Profile changed by another program"))) {
            show_status(QStringLiteral("Your change was saved. The other program's profile was copied to %1.")
                            .arg(QDir::toNativeSeparators(replaced_copy_)));
            return false;
        }
        // The save did not succeed. If the file no longer differs there is nothing to reload; if
        // the change is still held, the question was put off. A change no longer held while the
        // file differs leads to the reload below.
        if (!store_->changed_on_disk()) return false;
        if (store_->holds_unsaved_change()) {
            paused_at_ = store_->reads_and_writes();  // asked once
            return false;
        }
    }
    return reload_from_disk();
}

bool KestrovaPublicApp::reload_from_disk() {
    // Loaded into a separate object first, so a failed read leaves profile_ as it was.
    AppProfile fresh;
    try {
        fresh = store_->load();
    } catch (const Error& e) {
        // Noted after the failed read, so that read is part of the stored count and the same file
        // is not tried again at the next input.
        paused_at_ = store_->reads_and_writes();
        interaction().error(root_.get(), QStringLiteral("Profile could not be reloaded"),
                            QStringLiteral("Another program changed the profile file, and Kestrova could not read "
                                           "it. Kestrova keeps the profile shown here; its next save asks before "
                                           "replacing that file.\n\n%1")
                                .arg(e.message()));
        return false;
    }
    // Assigning into profile_ keeps its address, so the references held by the dashboard and the
    // updater stay valid.
    profile_ = std::move(fresh);
    show_status(QString::fromLatin1(PROFILE_RELOADED_STATUS));
    if (auto* dashboard = dynamic_cast<Dashboard*>(active_.data())) {
        ensure_default_jobs(profile_);
        dashboard->render();  // with the status already in place, so it is laid out with it
        profile_replaced(dashboard, profile_);  // open sales windows redraw from it
    }
    return true;
}

ExternalChange KestrovaPublicApp::decide_external_change() {
    // Chosen once and used for both the question and the copy, so the name the user is shown is
    // the name the copy gets.
    const QString aside = QDir(store_->root()).filePath(replaced_profile_name(store_->root()));
    const ExternalChange choice = ask_about_external_change(root_.get(), QDir::toNativeSeparators(aside));
    if (choice == ExternalChange::KeepTheirs) {
        // Reloaded once the code that saved has returned to the event loop.
        QTimer::singleShot(0, root_.get(), [this] { sync_with_disk(); });
        return choice;
    }
    try {
        // The copy must exist before this method returns, because the store acts on the answer
        // afterwards. If copying fails, the answer becomes Postpone and the other program's file
        // is left in place.
        copy_profile_aside(store_->profile_path(), aside);
        // Remembered for the status line that sync_with_disk shows after a successful save.
        replaced_copy_ = aside;
    } catch (const Error& e) {
        interaction().error(root_.get(), QStringLiteral("Profile not saved"),
                            QStringLiteral("Kestrova could not keep a copy of the other program's profile, so it "
                                           "did not save over it. Your change is kept while Kestrova stays "
                                           "open.\n\n%1")
                                .arg(e.message()));
        return ExternalChange::Postpone;
    }
    return choice;
}

void KestrovaPublicApp::show_status(const QString& text) {
    if (auto* dashboard = dynamic_cast<Dashboard*>(active_.data())) dashboard->set_status(text);
}

// Screens are given profile_ itself and usually hand it back, so the copy is made only for a
// different object.
void KestrovaPublicApp::adopt(AppProfile& profile) {
    if (&profile != &profile_) profile_ = profile;
}

int KestrovaPublicApp::run() {
    if (!started_) return 1;
    show_first_screen();
    root_->show();
    return QApplication::exec();
}

void KestrovaPublicApp::show_first_screen() {
    if (profile_.setup.completed) show_dashboard(profile_);
    else show_setup();
}

void KestrovaPublicApp::clear() {
    if (!active_ || !root_) return;
    // The screen may be in the middle of one of its own handlers (the button that asked
    // for the switch); it is taken out of the window now and deleted once that returns.
    QWidget* old = active_;
    if (root_->centralWidget() == old) root_->takeCentralWidget();
    old->hide();
    old->deleteLater();
    // Cleared at once although the widget lives until the event loop deletes it, so the rest of
    // the code already sees no active screen.
    active_ = nullptr;
}

void KestrovaPublicApp::set_screen(QWidget* screen) {
    // The window takes ownership of the screen; active_ only observes it.
    root_->setCentralWidget(screen);
    active_ = screen;
    screen->show();
}

void KestrovaPublicApp::show_setup() {
    clear();
    // Answers live only on the wizard's pages until Finish: leaving mid-way asks first.
    root_->may_close = [this] {
        // The screen is looked up when the window closes, not captured, so a wizard that has since
        // been replaced is not touched. On the first step there is nothing to lose and no question
        // is asked.
        auto* wizard = dynamic_cast<SetupWizard*>(active_.data());
        if (!wizard || wizard->step_index() == 0) return true;
        return interaction().ask_yes_no(root_.get(), QStringLiteral("Leave setup?"),
                                        QStringLiteral("The answers on these pages are not saved yet. Leave setup "
                                                       "anyway?"));
    };
    root_->resize(SETUP_SIZE);
    set_background(root_.get(), QString::fromLatin1(BG));
    set_screen(new SetupWizard(root_.get(), profile_, [this](AppProfile& p) { complete_setup(p); }));
}

void KestrovaPublicApp::complete_setup(AppProfile& profile) {
    adopt(profile);
    // The dashboard opens even if this save fails, since profile_ still holds the answers in
    // memory.
    save(QStringLiteral("Finish Setup"));
    show_dashboard(profile_);
}

void KestrovaPublicApp::show_dashboard(AppProfile& profile) {
    clear();
    // Removes the wizard's question, so the dashboard can be closed without one.
    root_->may_close = nullptr;
    root_->resize(DASHBOARD_SIZE);
    root_->setMinimumSize(DASHBOARD_MINIMUM);
    adopt(profile);
    // Runs before the dashboard is built, so the dashboard starts from the profile as the report
    // left it.
    generate_due_weekly_report();
    set_screen(new Dashboard(root_.get(), profile_, *store_, [this](AppProfile& p) { reopen_setup(p); },
                             options_.dashboard));
}

void KestrovaPublicApp::reopen_setup(AppProfile& profile) {
    adopt(profile);
    // Saved as not completed, so quitting in the middle of the wizard brings setup back at the
    // next start.
    profile_.setup.completed = false;
    save(QStringLiteral("Reopen Setup Wizard"));
    show_setup();
}

void KestrovaPublicApp::generate_due_weekly_report() {
    // Saves through the store directly instead of save(); the failure text comes back in
    // save_error and is shown here under the report's own title.
    const DueReportResult result = write_due_weekly_report(profile_, [this](AppProfile& p) { store_->save(p); });
    if (!result.save_error.isEmpty())
        interaction().error(root_.get(), save_failed_title(QStringLiteral("Weekly sales report")),
                            QStringLiteral("Kestrova could not save the profile file. The change is kept while "
                                           "Kestrova stays open, and the file on disk still holds the last saved "
                                           "profile.\n\n%1")
                                .arg(result.save_error));
}

void KestrovaPublicApp::start_automatic_update_check() {
    if (update_) update_->start_automatic_update_check();
}

void KestrovaPublicApp::apply_automatic_update(const QString& installer, const QString& version) {
    if (update_) update_->apply_automatic_update(installer, version);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    install_app_icon();
    enable_window_memory();
    QApplication::setFont(QFont(QString::fromLatin1(FONT_FAMILY)));
    // The constructor may already show a dialog about an unreadable profile, so the application
    // object, icon and font have to be in place before it. Being declared after app, it is also
    // destroyed first, as widgets must be.
    KestrovaPublicApp kestrova;
    return kestrova.run();
}

}  // namespace kestrova::gui
