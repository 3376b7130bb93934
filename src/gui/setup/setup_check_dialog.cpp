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
    setWindowTitle(QStringLiteral("Kestrova Setup Check"));
    setModal(true);
    set_background(this, QString::fromLatin1(BG));
    resize(720, 520);

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(20, 18, 20, 18);
    body->setSpacing(0);

    body->addWidget(make_label(this, QStringLiteral("Setup Check"), 16, true, QString::fromLatin1(TEXT)));
    auto* note = make_label(this,
                            QStringLiteral("This checks the profile only. Live POS and website connector tests will "
                                           "be added as connector modules are built."),
                            0, false, QString::fromLatin1(MUTED));
    note->setWordWrap(true);
    note->setMaximumWidth(660);
    body->addSpacing(4);
    body->addWidget(note);
    body->addSpacing(12);

    text_ = new QPlainTextEdit(this);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WordWrap);
    text_->setFont(QFont(QString::fromLatin1(FONT_FAMILY), 10));
    text_->setPlainText(setup_check_text(evaluate_setup(profile)));
    text_->setReadOnly(true);
    body->addWidget(text_, 1);

    body->addSpacing(12);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    close_ = primary_button(this, QStringLiteral("Close"), [this] { accept(); });
    row->addWidget(close_);
    body->addLayout(row);
}

void show_setup_check(QWidget* parent, const AppProfile& profile) {
    SetupCheckDialog dialog(parent, profile);
    interaction().exec_dialog(dialog);
}

}  // namespace kestrova::gui
