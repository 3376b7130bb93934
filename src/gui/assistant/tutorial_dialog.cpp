/*
 * Shows one tutorial topic at a time, with the combo box as the single way to change it. A pick,
 * whether by the user or through select_title, stores the title and calls render_topic, which
 * looks the topic up and replaces the text. The constructor draws the first topic itself, and the
 * free functions run the dialog modally.
 */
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
    QVBoxLayout* body = begin_text_window(
        this, QStringLiteral("Kestrova Tutorials"), QSize(760, 560), QStringLiteral("Tutorial Center"),
        QStringLiteral("Pick a task to learn what it does, when to use it, and the safest first steps."), 700);
    selected_title_ = tutorial_titles().front();

    menu_ = new QComboBox(this);
    menu_->addItems(tutorial_titles());
    menu_->setCurrentText(selected_title_);
    body->addWidget(menu_, 0, Qt::AlignLeft);
    body->addSpacing(10);

    text_ = make_text_area(this);
    text_->setAccessibleName(QStringLiteral("Tutorial"));
    body->addWidget(text_, 1);
    close_ = add_close_row(this, body);

    // Connected after the initial setCurrentText, so filling the menu never reaches this handler;
    // hence the explicit render_topic call below.
    connect(menu_, &QComboBox::currentTextChanged, this, [this](const QString& title) {
        selected_title_ = title;
        render_topic();
    });
    render_topic();
}

void TutorialDialog::select_title(const QString& title) {
    // findText gives -1 for a title the menu lacks, and the current topic then stays.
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
    // Reached only after the window has closed, because show_tutorials blocks until then.
    if (set_status) set_status(QStringLiteral("Tutorial Center opened."));
}

}  // namespace kestrova::gui
