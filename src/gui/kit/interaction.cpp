/*
 * Carries messages, questions and dialogs either to Qt's real windows or to a scripted double.
 * Callers go through interaction(), which gives the object set by set_interaction or, without one,
 * a static Interaction that uses Qt's own boxes and file dialogs. ScriptedInteraction overrides
 * those methods: a call first adds a record to asked, and questions, file prompts and dialogs then
 * take the next entry of a queue. An empty queue gives the same kind of value as a cancelled
 * prompt, so callers handle both in one way.
 */
#include "gui/kit/interaction.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

namespace kestrova::gui {

// Qt expects two semicolons between filters. The two-value arg() fills both places in one pass, so
// a percent sign in a label is not taken for a placeholder. An empty list gives an empty string.
QString qt_filter_string(const FileFilters& filters) {
    QStringList parts;
    for (const auto& f : filters) parts << QStringLiteral("%1 (%2)").arg(f.label, f.pattern);
    return parts.join(QStringLiteral(";;"));
}

namespace {

// Message boxes show messages with names and file contents in them: always plain text.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace

void Interaction::info(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}
void Interaction::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}
void Interaction::error(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}
bool Interaction::ask_yes_no(QWidget* parent, const QString& title, const QString& question) {
    // Escape or the close control counts as No in a Yes/No box, so only a pressed Yes gives true.
    return show_box(parent, QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}
std::optional<QString> Interaction::ask_text(QWidget* parent, const QString& title, const QString& prompt,
                                             const QString& initial) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    // QInputDialog has no text format setting of its own, so the format is set on its child
    // labels. This must follow setLabelText, because the label may not exist before it.
    for (QLabel* l : dialog.findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
    // Cancelling gives nullopt while accepting a blank field gives an empty string, so callers can
    // tell the two apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}
QString Interaction::open_file(QWidget* parent, const QString& title, const FileFilters& filters) {
    return QFileDialog::getOpenFileName(parent, title, QString(), qt_filter_string(filters));
}
QString Interaction::save_file(QWidget* parent, const QString& title, const QString& default_extension,
                               const FileFilters& filters, const QString& initial_name) {
    // The static getSaveFileName has no parameter for a default suffix, so a dialog object is used
    // instead.
    QFileDialog dialog(parent, title, initial_name, qt_filter_string(filters));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Callers may write the extension with or without its dot. With ".csv", a typed name "stock"
    // comes back as "stock.csv".
    QString ext = default_extension;
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    dialog.setDefaultSuffix(ext);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}
QString Interaction::choose_folder(QWidget* parent, const QString& title, const QString& initial) {
    return QFileDialog::getExistingDirectory(parent, title, initial);
}
int Interaction::exec_dialog(QDialog& dialog) { return dialog.exec(); }
bool Interaction::open_in_browser(const QString& path) {
    // fromLocalFile keeps characters such as # in a file name as part of the path, where plain URL
    // parsing would cut the path there.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace {
Interaction real_interaction;
// Borrowed, not owned: the object must outlive its time as the installed one. Null selects
// real_interaction.
Interaction* installed = nullptr;
}  // namespace

Interaction& interaction() { return installed ? *installed : real_interaction; }
// Replaces the pointer and does not remember the previous one.
void set_interaction(Interaction* i) { installed = i; }

// ---- ScriptedInteraction ------------------------------------------------------------

void ScriptedInteraction::info(QWidget*, const QString& title, const QString& text) {
    asked.push_back({QStringLiteral("info"), title, text});
}
void ScriptedInteraction::warning(QWidget*, const QString& title, const QString& text) {
    asked.push_back({QStringLiteral("warning"), title, text});
}
void ScriptedInteraction::error(QWidget*, const QString& title, const QString& text) {
    asked.push_back({QStringLiteral("error"), title, text});
}
bool ScriptedInteraction::ask_yes_no(QWidget*, const QString& title, const QString& question) {
    asked.push_back({QStringLiteral("yes_no"), title, question});
    // The question is already recorded at this point, so it shows up in asked even when no answer
    // was queued.
    if (yes_no_answers.empty()) return false;
    const bool a = yes_no_answers.front();
    yes_no_answers.pop_front();
    return a;
}
std::optional<QString> ScriptedInteraction::ask_text(QWidget*, const QString& title, const QString& prompt,
                                                     const QString&) {
    asked.push_back({QStringLiteral("text"), title, prompt});
    if (text_answers.empty()) return std::nullopt;
    // A queued nullopt plays a cancelled prompt. The value is copied out before pop_front()
    // destroys the entry it comes from.
    const bool answered = text_answers.front().has_value();
    const QString value = answered ? *text_answers.front() : QString();
    text_answers.pop_front();
    if (!answered) return std::nullopt;
    return value;
}
QString ScriptedInteraction::open_file(QWidget*, const QString& title, const FileFilters& filters) {
    asked.push_back({QStringLiteral("open_file"), title, qt_filter_string(filters)});
    if (file_answers.empty()) return {};
    const QString a = file_answers.front();
    file_answers.pop_front();
    return a;
}
QString ScriptedInteraction::save_file(QWidget*, const QString& title, const QString&, const FileFilters& filters,
                                       const QString&) {
    // Shares file_answers with open_file, so a test must queue its answers in the order in which
    // the two kinds of call will come.
    asked.push_back({QStringLiteral("save_file"), title, qt_filter_string(filters)});
    if (file_answers.empty()) return {};
    const QString a = file_answers.front();
    file_answers.pop_front();
    return a;
}
QString ScriptedInteraction::choose_folder(QWidget*, const QString& title, const QString&) {
    asked.push_back({QStringLiteral("folder"), title, QString()});
    if (folder_answers.empty()) return {};
    const QString a = folder_answers.front();
    folder_answers.pop_front();
    return a;
}
int ScriptedInteraction::exec_dialog(QDialog& dialog) {
    asked.push_back({QStringLiteral("dialog"), dialog.windowTitle(), QString()});
    // Without a handler the dialog is not run at all and the caller sees a rejection.
    if (dialog_handlers.empty()) return QDialog::Rejected;
    // The handler is taken off the queue before it runs. If it opens a further dialog, that call
    // gets the next handler and not this one again.
    auto handler = std::move(dialog_handlers.front());
    dialog_handlers.pop_front();
    return handler(dialog);
}
bool ScriptedInteraction::open_in_browser(const QString& path) {
    asked.push_back({QStringLiteral("browser"), QString(), path});
    opened_in_browser << path;
    return true;
}
std::vector<AskedRecord> ScriptedInteraction::of_kind(const QString& kind) const {
    std::vector<AskedRecord> out;
    for (const auto& a : asked)
        if (a.kind == kind) out.push_back(a);
    return out;
}

}  // namespace kestrova::gui
