/*
 * Runs the setup checks on a profile once, while the window is being built, and shows their result
 * as read-only text above a close row.
 */
#include "gui/setup/setup_check_dialog.h"

#include "core/dashboard/theme.h"
#include "core/setup/setup_checks.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova::gui {

SetupCheckDialog::SetupCheckDialog(QWidget* parent, const AppProfile& profile) : QDialog(parent) {
    QVBoxLayout* body = begin_text_window(
        this, QStringLiteral("Kestrova Setup Check"), QSize(720, 520), QStringLiteral("Setup Check"),
        QStringLiteral("This checks the profile only. Live POS and website connector tests will be added as "
                       "connector modules are built."),
        660);

    text_ = make_text_area(this);
    text_->setAccessibleName(QStringLiteral("Setup check results"));
    // The text is a snapshot: the profile is read here and no reference to it is kept, so a later
    // change shows only in a newly opened window.
    text_->setPlainText(setup_check_text(evaluate_setup(profile)));
    text_->setReadOnly(true);
    body->addWidget(text_, 1);

    close_ = add_close_row(this, body);
}

void show_setup_check(QWidget* parent, const AppProfile& profile) {
    SetupCheckDialog dialog(parent, profile);
    interaction().exec_dialog(dialog);
}

}  // namespace kestrova::gui
