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
    setWindowTitle(QStringLiteral("Connector Setup Check"));
    setModal(true);
    set_background(this, QString::fromLatin1(BG));
    resize(760, 560);

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(20, 18, 20, 18);
    body->setSpacing(0);

    body->addWidget(make_label(this, QStringLiteral("Connector Setup Check"), 16, true, QString::fromLatin1(TEXT)));
    auto* note = make_label(this,
                            QStringLiteral("This checks whether POS, website, and inventory-source profiles are ready "
                                           "for non-destructive connector tests."),
                            0, false, QString::fromLatin1(MUTED));
    note->setWordWrap(true);
    note->setMaximumWidth(700);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->addSpacing(4);
    body->addWidget(note);
    body->addSpacing(12);

    text_ = new QPlainTextEdit(this);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WordWrap);
    text_->setFont(QFont(QString::fromLatin1(FONT_FAMILY), 10));
    // Written once: every safe test runs and is recorded here, not on repaint.
    text_->setPlainText(connector_check_report(profile));
    text_->setReadOnly(true);
    body->addWidget(text_, 1);

    body->addSpacing(12);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    close_ = primary_button(this, QStringLiteral("Close"), [this] { accept(); });
    row->addWidget(close_);
    body->addLayout(row);
}

void show_connector_check(QWidget* parent, AppProfile& profile) {
    ConnectorCheckDialog dialog(parent, profile);
    interaction().exec_dialog(dialog);
}

}  // namespace kestrova::gui
