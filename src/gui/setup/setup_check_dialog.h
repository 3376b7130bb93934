#pragma once

// The Kestrova Setup Check window: every check of evaluate_setup with its next step, in a
// read-only text area. Changes nothing in the profile.

#include "core/profile/models.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kestrova::gui {

class SetupCheckDialog : public QDialog {
public:
    SetupCheckDialog(QWidget* parent, const AppProfile& profile);

    QPlainTextEdit* text_area() const { return text_; }
    QPushButton* close_button() const { return close_; }

private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* close_ = nullptr;
};

// Opens the window (through interaction().exec_dialog) and returns once it is closed.
void show_setup_check(QWidget* parent, const AppProfile& profile);

}  // namespace kestrova::gui
