#include "gui/assistant/tutorial_dialog.h"

#include "core/assistant/tutorial_content.h"
#include "core/dashboard/theme.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova::gui {

TutorialDialog::TutorialDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Kestrova Tutorials"));
    setModal(true);
    set_background(this, QString::fromLatin1(BG));
    resize(760, 560);
    selected_title_ = tutorial_titles().front();

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(20, 18, 20, 18);
    body->setSpacing(0);

    body->addWidget(make_label(this, QStringLiteral("Tutorial Center"), 16, true, QString::fromLatin1(TEXT)));
    auto* note = make_label(this,
                            QStringLiteral("Pick a task to learn what it does, when to use it, and the safest first "
                                           "steps."),
                            0, false, QString::fromLatin1(MUTED));
    note->setWordWrap(true);
    note->setMaximumWidth(700);
    body->addSpacing(4);
    body->addWidget(note);
    body->addSpacing(12);

    menu_ = new QComboBox(this);
    menu_->addItems(tutorial_titles());
    menu_->setCurrentText(selected_title_);
    body->addWidget(menu_, 0, Qt::AlignLeft);
    body->addSpacing(10);

    text_ = new QPlainTextEdit(this);
    text_->setWordWrapMode(QTextOption::WordWrap);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setFont(QFont(QString::fromLatin1(FONT_FAMILY), 10));
    body->addWidget(text_, 1);

    body->addSpacing(12);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    close_ = primary_button(this, QStringLiteral("Close"), [this] { accept(); });
    row->addWidget(close_);
    body->addLayout(row);

    connect(menu_, &QComboBox::currentTextChanged, this, [this](const QString& title) {
        selected_title_ = title;
        render_topic();
    });
    render_topic();
}

void TutorialDialog::select_title(const QString& title) {
    const int index = menu_->findText(title);
    if (index >= 0) menu_->setCurrentIndex(index);
}

void TutorialDialog::render_topic() {
    if (!text_) return;
    const TutorialTopic& topic = tutorial_by_title(selected_title_);
    text_->setReadOnly(false);
    text_->clear();
    text_->setPlainText(tutorial_text(topic));
    text_->setReadOnly(true);
}

void show_tutorials(QWidget* parent) {
    TutorialDialog dialog(parent);
    interaction().exec_dialog(dialog);
}

void open_tutorials(QWidget* parent, const std::function<void(const QString&)>& set_status) {
    show_tutorials(parent);
    if (set_status) set_status(QStringLiteral("Tutorial Center opened."));
}

}  // namespace kestrova::gui
