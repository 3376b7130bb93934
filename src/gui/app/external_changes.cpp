/*
 * Supports sharing profile.json with other programs: an event filter gives the program a chance to
 * reload before input is acted on, and the free functions ask which profile wins and preserve the
 * one being replaced. The question displays the copy's file name, so a free name has to be chosen
 * before asking. The copy reads whatever is on disk at that moment and therefore has to precede
 * the save.
 */
#include "gui/app/external_changes.h"

#include "core/io/atomic_file.h"
#include "core/io/error.h"
#include "gui/kit/interaction.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace kestrova::gui {

const char* const PROFILE_RELOADED_STATUS =
    "Another Kestrova program saved the profile; Kestrova reloaded it before going on.";

ExternalChange ask_about_external_change(QWidget* parent, const QString& set_aside_name) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Profile changed by another program"));
    box.setText(QStringLiteral("Another Kestrova program (kestrova-cli, for example) saved the profile after this "
                               "window last read it, and this window holds a change that is not saved yet."));
    box.setInformativeText(
        QStringLiteral("Keep your change to save it over the other program's profile; that profile is copied to "
                       "%1 first. Or load the saved profile to continue with the other program's work; the change "
                       "held in this window is then lost.")
            .arg(set_aside_name));
    QPushButton* keep = box.addButton(QStringLiteral("Keep My Change"), QMessageBox::AcceptRole);
    QPushButton* load = box.addButton(QStringLiteral("Load Saved Profile"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    // Without this line Qt would take the only button with RejectRole, the loading one, for
    // Escape, and a dismissed box would discard the owner's change.
    box.setEscapeButton(keep);
    interaction().exec_dialog(box);
    // Only an explicit click on the load button gives up the change; every other ending counts as
    // keeping it.
    return box.clickedButton() == load ? ExternalChange::KeepTheirs : ExternalChange::SaveOver;
}

QString replaced_profile_name(const QString& folder) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QStringLiteral("profile.replaced-%1.json").arg(stamp);
    // The counter starts at 2: if the plain name is taken the next tries end in "-2" and "-3". The
    // name is only tested, not reserved.
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(name)); ++n)
        name = QStringLiteral("profile.replaced-%1-%2.json").arg(stamp).arg(n);
    return name;
}

void copy_profile_aside(const QString& profile_path, const QString& target) {
    QFile f(profile_path);
    if (!f.exists()) return;  // nothing of theirs to keep
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("ProfileWriteError"),
                    QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(profile_path), f.errorString()));
    const QByteArray bytes = f.readAll();
    // The bytes are written without being parsed, so the copy does not depend on the content being
    // a valid profile.
    write_file_checked(target, std::string_view(bytes.constData(), std::size_t(bytes.size())),
                       QStringLiteral("ProfileWriteError"), true);
}

OwnerInputWatch::OwnerInputWatch(std::function<void()> check) : check_(std::move(check)) {
    // A filter on the application object sees events before their targets do.
    if (qApp) qApp->installEventFilter(this);
}

OwnerInputWatch::~OwnerInputWatch() {
    if (qApp) qApp->removeEventFilter(this);
}

// Returns false throughout, so the input still reaches its target after the check.
// ShortcutOverride is included because Qt sends it before matching shortcuts, ahead of the action
// a shortcut triggers.
bool OwnerInputWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // Qt delivers input to the native window object first and then to a widget; the test skips
        // the former. One key press can still call the check several times, so it must tolerate
        // repetition.
        if (watched->isWidgetType()) check_();
        break;
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() == Qt::ApplicationActive) check_();
        break;
    default: break;
    }
    return false;
}

}  // namespace kestrova::gui
