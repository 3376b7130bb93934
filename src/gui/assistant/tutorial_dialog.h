#pragma once

// The Tutorial Center: a modal window that shows one built-in tutorial topic at a time.

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace kestrova::gui {

class TutorialDialog : public QDialog {
public:
    explicit TutorialDialog(QWidget* parent = nullptr);

    QString selected_title() const { return selected_title_; }
    // Selects a title through the option menu, which shows its topic.
    void select_title(const QString& title);
    // Writes the selected topic into the (read-only) text area.
    void render_topic();

    QComboBox* title_menu() const { return menu_; }
    QPlainTextEdit* text_area() const { return text_; }
    QPushButton* close_button() const { return close_; }

private:
    QString selected_title_;
    QComboBox* menu_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* close_ = nullptr;
};

// Opens the Tutorial Center and returns once it has been closed.
void show_tutorials(QWidget* parent);

// The dashboard's Tutorials command: the Tutorial Center, then the status line.
void open_tutorials(QWidget* parent, const std::function<void(const QString&)>& set_status);

}  // namespace kestrova::gui
