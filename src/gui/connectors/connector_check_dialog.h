#pragma once

// The Connector Setup Check window: for every connector its check verdict, platform
// knowledge, a safe test run on the spot and guided steps. Building the window runs and
// records the safe tests in the profile (the caller saves it after the window closes).

#include "core/profile/models.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kestrova::gui {

class ConnectorCheckDialog : public QDialog {
public:
    ConnectorCheckDialog(QWidget* parent, AppProfile& profile);

    QPlainTextEdit* text_area() const { return text_; }
    QPushButton* close_button() const { return close_; }

private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* close_ = nullptr;
};

// Opens the window (through interaction().exec_dialog) and returns once it is closed.
void show_connector_check(QWidget* parent, AppProfile& profile);

}  // namespace kestrova::gui
