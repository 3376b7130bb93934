/*
 * Walks the owner through the setup steps one page at a time and records the progress in the
 * caller's profile, which it holds by reference. step_index_ picks the page: render() empties the
 * content and footer frames, starts a fresh Page and builds that step's widgets, while next() and
 * back() move the index and render again. The helpers further down append rows to content_layout_,
 * so they need the layout that render() sets up. A step has to pass validate_step() before next()
 * leaves it, and after the last one finish() hands the profile to the callback.
 */
#include "gui/setup/setup_wizard.h"

#include "core/assistant/help_content.h"
#include "core/dashboard/theme.h"
#include "core/profile/store.h"
#include "core/setup/wizard_rules.h"
#include "gui/kit/interaction.h"
#include "gui/kit/focus_ring.h"
#include "gui/kit/widgets.h"
#include "gui/setup/setup_wizard_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrova::gui {

namespace {

const char* const TIP_BACKGROUND = "#e8f4fb";
// Widest run of text in pixels. The tip band in title() adds 20 for its two side margins of 10,
// which makes it 680.
constexpr int WRAP = 660;
constexpr int ENTRY_CHARS = 56;

QString bg() { return QString::fromLatin1(BG); }
QString text_color() { return QString::fromLatin1(TEXT); }
QString muted() { return QString::fromLatin1(MUTED); }

// A wrap of 0 or less sets no cap and leaves the width to the layout.
QLabel* wrapped_label(QWidget* parent, const QString& text, int point_size, bool bold, const QString& color,
                      int wrap) {
    QLabel* label = make_label(parent, text, point_size, bold, color);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (wrap > 0) label->setMaximumWidth(wrap);
    return label;
}

}  // namespace

// A check box whose text wraps onto more lines when the page is narrow instead of being cut.
class WrappingCheckBox : public QCheckBox {
public:
    WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
        // Preferred in both directions lets the layout make the box narrower than its one-line
        // width and taller than one line.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override {
        const int width = QCheckBox::sizeHint().width() + INSET;
        return {width, heightForWidth(width)};
    }
    // Sixteen digits beyond the start of the text, so 128 pixels with 8-pixel digits. It has to
    // stay small: the page has no horizontal scroll bar, and a long label must wrap rather than
    // push the page wider than the view.
    QSize minimumSizeHint() const override {
        return {text_left() + fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16, QCheckBox::sizeHint().height()};
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures the text in the width left after the indicator and the right inset: 300 wide with
    // the text at 30 and an inset of 4 leaves 266. The lower bound of 1 keeps the rectangle valid
    // when the box is narrower than that. paintEvent() must use the same edges and wrap flag, or
    // the last line would not fit the height returned here.
    int heightForWidth(int width) const override {
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - text_left() - INSET), 10000),
                                                      Qt::TextWordWrap, this->text());
        return std::max(QCheckBox::sizeHint().height(), text.height() + 2 * INSET);
    }

protected:
    // The whole control takes the click, so the second and later lines of a wrapped label toggle
    // the box too.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        // Centred on the height of a one-line box and not on the full control, which keeps the
        // indicator beside the first line: a height of 20 and an indicator of 14 put it 3 pixels
        // from the top.
        option.rect = QRect(indicator.left() + INSET, (QCheckBox::sizeHint().height() - indicator.height()) / 2,
                            indicator.width(), indicator.height());
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p, this);
        // The text is drawn directly and not by the style, so the disabled look has to be picked
        // here. wizard_look::text_colour() sets the role that is read.
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(rect().adjusted(text_left(), INSET, -INSET, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                   text());
    }

private:
    // Room for the focus ring, which is drawn just inside the control.
    static constexpr int INSET = 2 * FOCUS_RING_WIDTH;

    // Left edge of the text for measuring and painting alike. INSET is added because paintEvent()
    // shifts the indicator right by the same amount.
    int text_left() const {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this).left() + INSET;
    }
};

namespace wizard_look {

QFont font(int point_size, bool bold) {
    QFont f(QString::fromLatin1(FONT_FAMILY));
    f.setPointSize(point_size);
    f.setBold(bold);
    return f;
}

// Sets three roles because widgets and styles differ in which one they draw their text with. Each
// call covers the active, inactive and disabled groups together.
void text_colour(QWidget* widget) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, QColor(text_color()));
    pal.setColor(QPalette::Text, QColor(text_color()));
    pal.setColor(QPalette::ButtonText, QColor(text_color()));
    widget->setPalette(pal);
}

}  // namespace wizard_look

// The order here is the order of the pages, and the ids are stored in the profile as current_step
// and completed_steps. Renaming one sends a profile saved on it back to the first page. A new id
// needs its own branch in render(), which shows the review page for an id it does not list. next()
// finishes on whichever entry is last.
const QStringList& SetupWizard::steps() {
    static const QStringList ids{"welcome", "guidance", "business",      "inventory_source", "existing_stock", "website",
                                 "price",   "cleanup",  "pos",           "sales_reports",    "appearance",     "review"};
    return ids;
}

// The profile must outlive the wizard, since only a reference is kept. The frames are built once
// here; render() at the end fills them and needs them in place.
SetupWizard::SetupWizard(QWidget* parent, AppProfile& profile, CompletionCallback on_complete)
    : QWidget(parent), profile_(profile), on_complete_(std::move(on_complete)), page_(std::make_unique<Page>()) {
    setObjectName(QStringLiteral("SetupWizard"));
    set_background(this, bg());
    setFont(wizard_look::font(10));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Scroll shell: the content frame always spans the visible width and scrolls vertically.
    auto* shell = new QWidget(this);
    auto* shell_layout = new QVBoxLayout(shell);
    shell_layout->setContentsMargins(28, 24, 28, 8);
    scroll_ = new QScrollArea(shell);
    scroll_->setObjectName(QStringLiteral("wizard_scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area itself out of the Tab order, so Tab goes from field to field.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the page keeps the same width on short and long steps and its text does not
    // wrap differently from one to the next.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    set_background(scroll_->viewport(), bg());
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("wizard_content"));
    set_background(content_, bg());
    scroll_->setWidget(content_);
    shell_layout->addWidget(scroll_);
    outer->addWidget(shell, 1);

    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("wizard_footer"));
    outer->addWidget(footer_);

    // Keyboard: Alt+Right or Ctrl+Return continue, Alt+Left goes back. They press the
    // buttons themselves, so a shortcut does exactly what a click does.
    const auto press = [this](QPushButton* SetupWizard::*button) {
        // The member is read when the shortcut fires, not now: render() replaces both buttons, and
        // back_button_ is null on the first page. A button pointer captured here would soon be
        // stale.
        return [this, button] {
            if (QPushButton* b = this->*button; b && b->isEnabled()) b->click();
        };
    };
    for (const QKeySequence& keys : {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, press(&SetupWizard::continue_button_));
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this), &QShortcut::activated, this,
            press(&SetupWizard::back_button_));

    // Resumes where the profile left off: "pos" gives index 8. An empty or unknown step gives -1
    // and starts at page 0.
    const int start = int(steps().indexOf(profile_.setup.current_step));
    step_index_ = start < 0 ? 0 : start;
    render();
}

SetupWizard::~SetupWizard() = default;

QString SetupWizard::current_step() const { return steps().at(step_index_); }

void SetupWizard::render() {
    // The old widgets are cleared while their Page still exists, because their handlers read
    // page_. Clearing must also remove the old layout, as Qt does not install a second one on the
    // same widget.
    clear_frame(content_);
    clear_frame(footer_);
    back_button_ = nullptr;
    continue_button_ = nullptr;
    page_ = std::make_unique<Page>();
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setContentsMargins(0, 0, 0, 0);
    content_layout_->setSpacing(0);

    const QString step = current_step();
    // Stored on each render, so the profile names the page on screen. This also replaces an
    // unknown step with the one actually shown.
    profile_.setup.current_step = step;
    if (step == QLatin1String("welcome")) render_welcome();
    else if (step == QLatin1String("guidance")) render_guidance();
    else if (step == QLatin1String("business")) render_business();
    else if (step == QLatin1String("inventory_source")) render_inventory_source();
    else if (step == QLatin1String("existing_stock")) render_existing_stock();
    else if (step == QLatin1String("website")) render_website();
    else if (step == QLatin1String("price")) render_price();
    else if (step == QLatin1String("cleanup")) render_cleanup();
    else if (step == QLatin1String("pos")) render_pos();
    else if (step == QLatin1String("sales_reports")) render_sales_reports();
    else if (step == QLatin1String("appearance")) render_appearance();
    else render_review();
    // Takes up the spare height, so the rows of a short step stay together at the top.
    content_layout_->addStretch(1);

    scroll_->verticalScrollBar()->setValue(0);
    // The footer comes before the focus, because focus_first_field() falls back on
    // continue_button_ and does not check it for null.
    render_footer();
    focus_first_field();
}

void SetupWizard::focus_first_field() {
    // Each step starts with the keyboard on its first field (Continue when it has none), so
    // Tab walks the step top to bottom and ends on Back and Continue.
    // Widgets of a new step are shown by their layouts a moment later; only those hidden on
    // purpose (a detail the page does not show) are passed over.
    const auto hidden = [this](QWidget* w) {
        for (; w && w != content_; w = w->parentWidget())
            if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return true;
        return false;
    };
    for (QWidget* w : content_->findChildren<QWidget*>()) {
        // Push buttons are passed over so that a help button near the top of the page does not
        // take the focus from the first real field.
        if (!hidden(w) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QPushButton*>(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    continue_button_->setFocus(Qt::OtherFocusReason);
}

void SetupWizard::render_footer() {
    auto* row = new QHBoxLayout(footer_);
    row->setContentsMargins(28, 8, 28, 20);
    // On the first page back_button_ stays null, which also leaves Alt+Left without effect there.
    if (step_index_ > 0) {
        back_button_ = secondary_button(footer_, QStringLiteral("Back"), [this] { back(); });
        back_button_->setObjectName(QStringLiteral("wizard_back"));
        row->addWidget(back_button_);
    }
    row->addStretch(1);
    continue_button_ = primary_button(footer_, QStringLiteral("Continue"), [this] { next(); });
    continue_button_->setObjectName(QStringLiteral("wizard_continue"));
    continue_button_->setDefault(false);
    row->addWidget(continue_button_);
}

// Leaves the step only when it passes its check. A step is listed as completed once, however often
// the owner goes back and continues again. On index 11, the last of the twelve, it finishes in
// place of moving on.
void SetupWizard::next() {
    const QString step = current_step();
    if (!validate_step(step)) return;
    if (!profile_.setup.completed_steps.contains(step)) profile_.setup.completed_steps.append(step);
    if (step_index_ == int(steps().size()) - 1) {
        finish();  // may destroy this wizard: nothing below touches it
        return;
    }
    ++step_index_;
    render();
}

void SetupWizard::back() {
    if (step_index_ == 0) return;
    --step_index_;
    render();
}

void SetupWizard::finish() {
    // The flags and default jobs are set before the callback runs, so it receives the profile in
    // its finished state.
    profile_.setup.completed = true;
    profile_.setup.final_user_confirmed = true;
    ensure_default_jobs(profile_);
    // The callback usually replaces this screen; keep our own copies of what it needs.
    CompletionCallback callback = on_complete_;
    // Refers to the caller's object and not to the wizard's member, so it stays valid when the
    // callback destroys the wizard.
    AppProfile& profile = profile_;
    if (callback) callback(profile);
}

// Checks what the owner sees when the step is on screen and fully drawn, and the stored profile
// otherwise. The page can be ahead of the profile, so reading the profile alone could judge old
// values. Each branch also tests its widget pointer, because a Page holds only the widgets its
// step has made.
bool SetupWizard::validate_step(const QString& step) {
    const bool on_screen = step == current_step() && page_ && page_->drawn;
    std::optional<WizardWarning> warning;
    if (step == QLatin1String("business")) {
        const BusinessProfile& b = profile_.business;
        warning = on_screen && page_->business_name
                      ? check_business(page_->business_name->text(), page_->email->text().trimmed())
                      : check_business(b.business_name, b.email);
    } else if (step == QLatin1String("existing_stock")) {
        const ExistingStockProfile& s = profile_.existing_stock;
        warning = on_screen && page_->enabled
                      ? check_existing_stock(page_->enabled->isChecked(), page_->intake_mode, page_->source_of_truth)
                      : check_existing_stock(s.enabled, s.intake_mode, s.source_of_truth);
    } else if (step == QLatin1String("sales_reports")) {
        const SalesReportProfile& r = profile_.sales_report;
        warning = on_screen && page_->save_files ? check_sales_reports(page_->save_files->isChecked(), page_->folder)
                                                 : check_sales_reports(r.file_output_enabled, r.reports_directory);
    }
    // Steps without a rule above never set a warning and so pass.
    if (!warning) return true;
    interaction().warning(window(), warning->title, warning->body);
    return false;
}

// ---- building blocks ----

void SetupWizard::add_spacing(int pixels) {
    if (pixels > 0) content_layout_->addSpacing(pixels);
}

QLabel* SetupWizard::note(const QString& text, int point_size, const QString& color, int wrap_width, int above,
                          int below) {
    add_spacing(above);
    QLabel* label = wrapped_label(content_, text, point_size, false, color, wrap_width);
    content_layout_->addWidget(label);
    add_spacing(below);
    return label;
}

// Starts a page: heading, optional subtext, then either the beginner tip or the quick notice,
// depending on the guidance mode. An empty subtext leaves out its spacing as well.
void SetupWizard::title(const QString& text, const QString& subtext) {
    QLabel* heading = wrapped_label(content_, text, 20, true, text_color(), 0);
    heading->setObjectName(QStringLiteral("wizard_title"));
    content_layout_->addWidget(heading);
    if (!subtext.isEmpty()) note(subtext, 11, muted(), WRAP, 6, 18)->setObjectName(QStringLiteral("wizard_subtitle"));

    const QString step = current_step();
    if (profile_.business.guidance_mode == QLatin1String("guided")) {
        auto* band = new QFrame(content_);
        band->setObjectName(QStringLiteral("wizard_tip"));
        set_background(band, QString::fromLatin1(TIP_BACKGROUND));
        auto* band_layout = new QVBoxLayout(band);
        band_layout->setContentsMargins(10, 8, 10, 8);
        // The tip wraps at WRAP pixels however wide the window is; the band holds it.
        band->setMaximumWidth(WRAP + 20);
        // No maximum width inside the band: a capped label under-reports its wrapped height.
        QLabel* tip = wrapped_label(band, QStringLiteral("Beginner tip: %1").arg(guided_tip(step)), 10, false,
                                    text_color(), 0);
        tip->setObjectName(QStringLiteral("wizard_tip_text"));
        band_layout->addWidget(tip);
        content_layout_->addWidget(band);
        add_spacing(14);
    } else if (step != QLatin1String("welcome") && step != QLatin1String("guidance")) {
        // Shown for any mode other than "guided", but not on the first two pages.
        note(QStringLiteral("Quick Setup: enter what you know now. Anything missing will be caught by Setup Check "
                            "and Connector Setup Check."),
             10, muted(), WRAP, 0, 10)
            ->setObjectName(QStringLiteral("wizard_quick_notice"));
    }
}

void SetupWizard::header_row(const QString& help_topic, int above, int below) {
    add_spacing(above);
    auto* row = new QWidget(content_);
    row->setObjectName(QStringLiteral("wizard_header_row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch in front pushes the help button to the right edge.
    layout->addStretch(1);
    QPushButton* help = help_button(row, help_topic);
    help->setObjectName(QStringLiteral("wizard_help"));
    layout->addWidget(help);
    content_layout_->addWidget(row);
    add_spacing(below);
}

// Adds a labelled text field and returns it, so the caller can read it later. on_change gets no
// text and has to read the field itself. Masking changes only what is displayed: text() still
// returns the real value.
QLineEdit* SetupWizard::entry(const QString& label, const QString& value, Handler on_change, bool masked) {
    add_spacing(10);
    content_layout_->addWidget(make_label(content_, label, 10, true, text_color()), 0, Qt::AlignLeft);
    add_spacing(2);
    auto* edit = new QLineEdit(content_);
    edit->setFont(wizard_look::font(11));
    edit->setAccessibleName(label);
    const QFontMetrics fm(edit->font());
    // ENTRY_CHARS wide when there is room; narrower windows shrink it rather than cut it.
    edit->setMaximumWidth(fm.horizontalAdvance(QLatin1Char('0')) * ENTRY_CHARS + 12);
    // With 8-pixel digits the field may range from 108 to 460 pixels.
    edit->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('0')) * 12 + 12);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (masked) edit->setEchoMode(QLineEdit::Password);
    // Filled before the signal is connected, so the starting value does not count as an edit.
    edit->setText(value);
    if (on_change)
        connect(edit, &QLineEdit::textChanged, edit, [this, on_change = std::move(on_change)] {
            // Ignores changes made while the page is still being built, when other fields the
            // handler reads may not exist yet.
            if (page_->drawn) on_change();
        });
    content_layout_->addWidget(edit);
    return edit;
}

bool SetupWizard::eventFilter(QObject* watched, QEvent* event) {
    // A drop-down takes the wheel only after the owner clicked or opened it; having the
    // keyboard focus (a page starts on its first field) is not enough. Tabbing back to it
    // starts afresh.
    static const char* const ENGAGED = "kestrova_engaged";
    if (auto* menu = qobject_cast<QComboBox*>(watched)) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
            if (event->type() == QEvent::MouseButtonPress ||
                static_cast<QKeyEvent*>(event)->modifiers().testFlag(Qt::AltModifier) ||
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4 ||
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
                menu->setProperty(ENGAGED, true);  // clicked, or opened from the keyboard
            break;
        case QEvent::FocusIn: {
            // Arriving by keyboard starts afresh; focus coming back from the open list does not.
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            if (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::ShortcutFocusReason)
                menu->setProperty(ENGAGED, false);
            break;
        }
        case QEvent::Wheel:
            // The property is unset on a new drop-down and reads as false, so a page that opens
            // with the focus on one still scrolls with the wheel and leaves the choice alone.
            if (!menu->hasFocus() || !menu->property(ENGAGED).toBool()) {
                event->ignore();  // handed on to the scroll area
                // Returning true keeps the event from the drop-down, which would otherwise change
                // its value.
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shows the entry whose stored value matches, or the first entry when none does. In that case the
// label on screen differs from the value, which is not touched. Signals are blocked so that
// showing a value cannot set off a handler.
void SetupWizard::show_option(QComboBox* menu, const QString& value) {
    if (!menu) return;
    const QSignalBlocker block(menu);
    const int index = menu->findData(value);
    menu->setCurrentIndex(index < 0 ? 0 : index);
}

// Adds a labelled drop-down that writes the pick straight to *value. The pointer is kept by the
// connection, so its target must stay in place for as long as the menu can be used.
QComboBox* SetupWizard::option_menu(const QString& label, QString* value,
                                    const std::vector<std::pair<QString, QString>>& options, Handler on_change) {
    add_spacing(10);
    content_layout_->addWidget(make_label(content_, label, 10, true, text_color()), 0, Qt::AlignLeft);
    add_spacing(2);
    auto* menu = new QComboBox(content_);
    menu->setFont(wizard_look::font(10));
    menu->setAccessibleName(label);
    menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    menu->setMinimumWidth(120);  // as wide as its longest choice when there is room
    menu->setFocusPolicy(Qt::StrongFocus);
    menu->installEventFilter(this);
    // The label is the item text and the stored value its data; show_option() and the handler
    // below work on the data, so labels can be reworded freely.
    for (const auto& [stored, shown] : options) menu->addItem(shown, stored);
    show_option(menu, *value);
    // `activated` fires only for the owner's picks (also of the label already shown), so a
    // value outside the options stays until the owner chooses.
    connect(menu, &QComboBox::activated, menu, [this, menu, value, on_change = std::move(on_change)](int index) {
        *value = menu->itemData(index).toString();
        // Only on_change waits for the page to be drawn; the value itself is written in any case.
        if (page_->drawn && on_change) on_change();
    });
    content_layout_->addWidget(menu, 0, Qt::AlignLeft);
    return menu;
}

// Adds one radio button per option, writing the pick to *value under the same lifetime rule as
// option_menu(). The group makes them exclusive. When *value matches no option, none is checked
// and the value stays until the owner clicks.
QWidget* SetupWizard::radio_buttons(QString* value, const std::vector<std::pair<QString, QString>>& options,
                                    int point_size, int gap, Handler on_change) {
    auto* box = new QWidget(content_);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    auto* group = new QButtonGroup(box);
    for (const auto& [stored, shown] : options) {
        auto* radio = new QRadioButton(shown, box);
        radio->setFont(wizard_look::font(point_size));
        wizard_look::text_colour(radio);
        radio->setChecked(stored == *value);
        group->addButton(radio);
        // clicked, unlike toggled, is not emitted by setChecked() or by the button that loses its
        // check, so a pick runs the handler once. on_change is copied, not moved, because each
        // button needs its own.
        connect(radio, &QRadioButton::clicked, radio, [this, value, stored, on_change] {
            *value = stored;
            if (page_->drawn && on_change) on_change();
        });
        layout->addWidget(radio, 0, Qt::AlignLeft);
    }
    content_layout_->addWidget(box);
    return box;
}

QCheckBox* SetupWizard::check_box(const QString& label, bool checked, int point_size, int above, int below,
                                  Handler on_change) {
    add_spacing(above);
    auto* box = new WrappingCheckBox(label, content_);
    box->setFont(wizard_look::font(point_size));
    wizard_look::text_colour(box);
    // Set before the connection below, so the starting state does not reach on_change.
    box->setChecked(checked);
    if (on_change)
        connect(box, &QCheckBox::toggled, box, [this, on_change = std::move(on_change)] {
            if (page_->drawn) on_change();
        });
    content_layout_->addWidget(box);
    add_spacing(below);
    return box;
}

// Adds one text field per key and returns them by key. The caller has to keep the result in
// page_->details for copy_details() to find the fields. Each call replaces detail_order, so a page
// can have only one such group.
std::map<QString, QLineEdit*> SetupWizard::detail_entries(const QString& heading, const TextMap& existing,
                                                          const QStringList& keys, Handler on_change) {
    add_spacing(16);
    QLabel* head = make_label(content_, heading, 11, true, text_color());
    head->setObjectName(QStringLiteral("wizard_detail_heading"));
    content_layout_->addWidget(head, 0, Qt::AlignLeft);
    add_spacing(2);
    note(detail_tip(keys, profile_.business.guidance_mode), 9, muted(), WRAP)
        ->setObjectName(QStringLiteral("wizard_detail_tip"));
    std::map<QString, QLineEdit*> fields;
    for (const QString& key : keys) {
        QLineEdit* edit = entry(human_label(key), existing.value(key), on_change, is_masked_detail(key));
        // The key serves as the object name, so a field can be looked up by it.
        edit->setObjectName(key);
        fields.emplace(key, edit);
    }
    page_->detail_order = keys;
    return fields;
}

// Copies the trimmed fields into `details`; a field the owner emptied overwrites the old value
// with an empty one. Until details_ready is set nothing is copied, which protects stored values
// from a half-built page. Each key in detail_order must be in page_->details, since at() throws on
// a missing one.
void SetupWizard::copy_details(TextMap& details) const {
    if (!page_->details_ready) return;
    for (const QString& key : page_->detail_order) details.set(key, page_->details.at(key)->text().trimmed());
}

DestinationProfile* SetupWizard::destination(const QString& type) {
    for (DestinationProfile& d : profile_.destinations)
        if (d.destination_type == type) return &d;
    return nullptr;
}

// Adds a destination only when the type has none yet; an existing one keeps its own name. Adding
// may move the whole list, so pointers and references taken from it earlier must be fetched again.
DestinationProfile& SetupWizard::ensure_destination(const QString& type, const QString& name) {
    if (DestinationProfile* existing = destination(type)) return *existing;
    DestinationProfile created;
    created.name = name;
    created.destination_type = type;
    profile_.destinations.push_back(created);
    return profile_.destinations.back();
}

// A type without a destination counts as disabled, and asking does not create one.
bool SetupWizard::destination_enabled(const QString& type) const {
    for (const DestinationProfile& d : profile_.destinations)
        if (d.destination_type == type) return d.enabled;
    return false;
}

}  // namespace kestrova::gui
