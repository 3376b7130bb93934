#pragma once

// Private to the setup wizard's files: the bound values of the step on screen and a few
// look helpers.

#include "gui/setup/setup_wizard.h"

#include <QFont>
#include <QString>

#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kestrova::gui {

struct SetupWizard::Page {
    // Business page.
    QLineEdit* business_name = nullptr;
    QLineEdit* owner_name = nullptr;
    QLineEdit* email = nullptr;

    // Choice values shared by the pages that have them: guidance mode, source type, price
    // mode or clean-up action.
    QString choice;

    // Inventory-source, website and POS pages.
    QString connection;
    QString platform;
    QComboBox* connection_menu = nullptr;
    QComboBox* platform_menu = nullptr;
    QCheckBox* enabled = nullptr;  // also: existing stock, insights
    QCheckBox* simplify = nullptr;
    QLineEdit* pos_name = nullptr;
    std::map<QString, QLineEdit*> details;
    QStringList detail_order;
    bool details_ready = false;

    // Existing-stock page.
    QString intake_mode;
    QString source_of_truth;
    QCheckBox* retain_pos = nullptr;
    QCheckBox* retain_website = nullptr;
    QCheckBox* require_review = nullptr;

    // Clean-up page.
    QLineEdit* threshold = nullptr;

    // Sales-report page.
    QCheckBox* save_files = nullptr;
    QString week_start;
    QString week_end;
    QString folder;
    QLabel* folder_label = nullptr;

    // Appearance page.
    QString theme;
    QString button_shape;
    QString layout_density;
    QString font_size;
    QCheckBox* show_splash = nullptr;

    // Set once the page has been drawn completely; handlers do nothing before.
    bool drawn = false;
};

namespace wizard_look {
QFont font(int point_size, bool bold = false);
// Text colour for check boxes and radio buttons.
void text_colour(QWidget* widget);
}  // namespace wizard_look

}  // namespace kestrova::gui
