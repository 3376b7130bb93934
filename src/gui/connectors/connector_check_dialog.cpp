/*
 * Fills a read-only text window with the connector report while it is being constructed, then runs
 * it modally. All work on the profile is over before the window appears; closing it only ends the
 * modal loop.
 */
#include "gui/connectors/connector_check_dialog.h"

#include "core/connectors/connector_readiness.h"
#include "core/dashboard/theme.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova::gui {

ConnectorCheckDialog::ConnectorCheckDialog(QWidget* parent, AppProfile& profile) : QDialog(parent) {
    QVBoxLayout* body = begin_text_window(
        this, QStringLiteral("Connector Setup Check"), QSize(760, 560), QStringLiteral("Connector Setup Check"),
        QStringLiteral("This checks whether POS, website, and inventory-source profiles are ready for "
                       "non-destructive connector tests."),
        700);

    text_ = make_text_area(this);
    text_->setAccessibleName(QStringLiteral("Connector check results"));
    // Written once: every safe test runs and is recorded here, not on repaint.
    text_->setPlainText(connector_check_report(profile));
    text_->setReadOnly(true);
    body->addWidget(text_, 1);

    close_ = add_close_row(this, body);
}

// Each call builds a new dialog and so runs the checks again. The report text goes with the
// dialog; what remains is what construction recorded in the profile.
void show_connector_check(QWidget* parent, AppProfile& profile) {
    ConnectorCheckDialog dialog(parent, profile);
    interaction().exec_dialog(dialog);
}

}  // namespace kestrova::gui
