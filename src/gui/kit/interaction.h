#pragma once

// Every message box, question, text prompt and file dialog, and the opening of the
// system's own modal dialogs, goes through Interaction. Production shows the real
// widgets; tests install a ScriptedInteraction that answers and records what was asked.

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

namespace kestrova::gui {

struct FileFilter {
    QString label;    // "CSV files"
    QString pattern;  // "*.csv"
};
using FileFilters = std::vector<FileFilter>;

// "CSV files (*.csv);;All files (*.*)"
QString qt_filter_string(const FileFilters& filters);

class Interaction {
public:
    virtual ~Interaction() = default;
    virtual void info(QWidget* parent, const QString& title, const QString& text);
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    virtual void error(QWidget* parent, const QString& title, const QString& text);
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& question);
    // A one-line prompt with a pre-filled value; nothing when cancelled.
    virtual std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& prompt,
                                            const QString& initial = {});
    // Empty text when cancelled.
    virtual QString open_file(QWidget* parent, const QString& title, const FileFilters& filters);
    virtual QString save_file(QWidget* parent, const QString& title, const QString& default_extension,
                              const FileFilters& filters, const QString& initial_name = {});
    virtual QString choose_folder(QWidget* parent, const QString& title, const QString& initial = {});
    // Runs one of the system's modal dialogs; returns QDialog::Accepted or Rejected.
    virtual int exec_dialog(QDialog& dialog);
    // Opens a local file in the default browser / viewer.
    virtual bool open_in_browser(const QString& path);
};

// The interaction in use (the real one unless a test installed another).
Interaction& interaction();
void set_interaction(Interaction* i);

// What a ScriptedInteraction was asked, in order.
struct AskedRecord {
    QString kind;   // "info", "warning", "error", "yes_no", "text", "open_file", "save_file", "folder", "dialog", "browser"
    QString title;
    QString text;   // body, question, prompt or the filter string
};

// Test double: answers from queues (defaults when a queue is empty: no, cancel, empty)
// and records everything it was asked. Dialog handlers receive the real dialog, may drive
// its widgets and return the dialog's result.
class ScriptedInteraction : public Interaction {
public:
    std::vector<AskedRecord> asked;
    std::deque<bool> yes_no_answers;
    std::deque<std::optional<QString>> text_answers;
    std::deque<QString> file_answers;    // open_file and save_file
    std::deque<QString> folder_answers;
    std::deque<std::function<int(QDialog&)>> dialog_handlers;
    QStringList opened_in_browser;

    void info(QWidget*, const QString& title, const QString& text) override;
    void warning(QWidget*, const QString& title, const QString& text) override;
    void error(QWidget*, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget*, const QString& title, const QString& question) override;
    std::optional<QString> ask_text(QWidget*, const QString& title, const QString& prompt,
                                    const QString& initial = {}) override;
    QString open_file(QWidget*, const QString& title, const FileFilters& filters) override;
    QString save_file(QWidget*, const QString& title, const QString& default_extension, const FileFilters& filters,
                      const QString& initial_name = {}) override;
    QString choose_folder(QWidget*, const QString& title, const QString& initial = {}) override;
    int exec_dialog(QDialog& dialog) override;
    bool open_in_browser(const QString& path) override;

    // Records of one kind.
    std::vector<AskedRecord> of_kind(const QString& kind) const;
};

// Installs an interaction for the lifetime of the guard.
class ScopedInteraction {
public:
    explicit ScopedInteraction(Interaction& i) { set_interaction(&i); }
    ~ScopedInteraction() { set_interaction(nullptr); }
    ScopedInteraction(const ScopedInteraction&) = delete;
    ScopedInteraction& operator=(const ScopedInteraction&) = delete;
};

}  // namespace kestrova::gui
