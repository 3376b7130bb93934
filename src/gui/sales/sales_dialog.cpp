/*
 * Runs the Sales Intelligence window and its small week picker. SalesDialog holds a pointer to the
 * profile; a typical button handler asks through interaction(), changes the profile, calls save()
 * and then render(), which throws away the contents of body_ and builds them again from the
 * profile. Widget pointers such as summary_ and status_ therefore refer to the latest render.
 * ReportWeekDialog only returns two day names and leaves the profile to its caller. When the
 * profile object is exchanged, profile_replaced() gives the new one to the open windows.
 */
#include "gui/sales/sales_dialog.h"

#include "core/dashboard/theme.h"
#include "core/io/error.h"
#include "core/profile/store.h"
#include "core/sales/sales_actions.h"
#include "gui/kit/interaction.h"
#include "gui/kit/widgets.h"
#include "gui/kit/window_memory.h"
#include "gui/sales/sales_charts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace kestrova::gui {

namespace {

const char* const TITLE = "Sales Intelligence";
const char* const PROMPT_TITLE = "Record sale";
const char* const CORRECT_TITLE = "Correct category";
const char* const GEOMETRY_KEY = "sales_intelligence";

const QStringList& day_names() {
    static const QStringList days = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    return days;
}

// A negative result from weekday_index() means the stored text is not a known day; the fallback
// then picks the day, so the index into day_names() stays in range.
QString capitalized_day(const QString& stored, int fallback) {
    int i = weekday_index(stored);
    if (i < 0) i = fallback;
    return day_names()[i];
}

QFont system_font(int point_size) {
    QFont f(QString::fromLatin1(FONT_FAMILY));
    f.setPointSize(point_size);
    return f;
}

// Lays buttons out left to right and wraps to a new row when the window is too narrow
// for all of them, so no label is ever cut.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {}
    // Deleting an item leaves its widget alone; the buttons belong to the parent widget.
    ~FlowLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // value() returns null past the end, which is how Qt's loops over a layout know when to stop;
    // takeAt below does the same.
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A trial run: arrange() works out where rows would break at this width but moves nothing, so
    // Qt can reserve the height before it calls setGeometry().
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // The preferred size puts all buttons in one row. Two buttons of 100 and 80 px with 6 px
    // spacing make 186, plus the margins; the spacing is added only from the second one on.
    QSize sizeHint() const override {
        QSize total;
        for (const QLayoutItem* item : items_) {
            const QSize s = item->sizeHint();
            total.rwidth() += s.width() + (total.width() ? spacing_ : 0);
            total.setHeight(std::max(total.height(), s.height()));
        }
        const QMargins m = contentsMargins();
        return total + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    // Places the items row by row and returns the height used, margins included. With width 300,
    // side margins of 14 and three buttons of 120 by 30, the third would end at 386, past 286, and
    // wraps; with 12 px above and below and spacing 6 the result is 12 + 30 + 6 + 30 + 12 = 90.
    int arrange(const QRect& rect, bool apply) const {
        const QMargins m = contentsMargins();
        const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        int x = area.x();
        int y = area.y();
        int row_height = 0;
        for (QLayoutItem* item : items_) {
            const QSize s = item->sizeHint();
            // The first test keeps a button wider than the whole area in its row instead of
            // wrapping before it and leaving an empty one. QRect::right() is the last pixel
            // inside, hence the + 1.
            if (x > area.x() && x + s.width() > area.right() + 1) {
                x = area.x();
                y += row_height + spacing_;
                row_height = 0;
            }
            if (apply) item->setGeometry(QRect(QPoint(x, y), s));
            x += s.width() + spacing_;
            row_height = std::max(row_height, s.height());
        }
        return y + row_height - rect.y() + m.bottom();
    }

    QList<QLayoutItem*> items_;
    int spacing_;
};

}  // namespace

// ---- SalesDialog ---------------------------------------------------------------------------

SalesDialog::SalesDialog(QWidget* parent, AppProfile& profile, ProfileStore& store)
    : QWidget(parent, Qt::Window), profile_(&profile), store_(store) {
    // Closing the window destroys it, which runs the destructor that saves the geometry; a pointer
    // to the dialog must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromLatin1(TITLE));
    resize(880, 650);
    setMinimumSize(760, 560);
    // Comes after resize(), so a saved geometry replaces the default size, and the default stands
    // when there is none.
    restore_window_geometry(this, QString::fromLatin1(GEOMETRY_KEY));
    set_background(this, QString::fromLatin1(BG));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    root->addWidget(body_);
    render();
}

// Runs both when the owner closes the window and when the dashboard goes away with it.
SalesDialog::~SalesDialog() { save_window_geometry(this, QString::fromLatin1(GEOMETRY_KEY)); }

void SalesDialog::render() {
    // Must come first: a widget that still has a layout doesn't accept another one, and the old
    // buttons and labels would stay beside the new. Until they are assigned again below,
    // subtitle_, charts_, summary_ and status_ must not be used.
    clear_frame(body_);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const SalesReportProfile& settings = profile_->sales_report;
    const QString label = report_week_label(settings.week_start, settings.week_end);

    auto* header = new QWidget(body_);
    set_background(header, QString::fromLatin1(BG));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(22, 18, 22, 18);
    header_layout->addWidget(make_label(header, QString::fromLatin1(TITLE), 20, true, QString::fromLatin1(TEXT)));
    subtitle_ = make_label(header,
                           QStringLiteral("Uses POS sales when available. Reports show what sells most and fastest. "
                                          "Current reporting period: ") +
                               label + QLatin1Char('.'),
                           0, false, QString::fromLatin1(MUTED));
    subtitle_->setWordWrap(true);
    subtitle_->setMaximumWidth(810);
    header_layout->addWidget(subtitle_);
    layout->addWidget(header);

    auto* bar_holder = new QWidget(body_);
    auto* holder_layout = new QHBoxLayout(bar_holder);
    holder_layout->setContentsMargins(22, 0, 22, 0);
    auto* bar = new QWidget(bar_holder);
    set_background(bar, QString::fromLatin1(PANEL));
    auto* bar_layout = new FlowLayout(bar, 6);
    bar_layout->setContentsMargins(14, 12, 14, 12);
    bar_layout->addWidget(primary_button(bar, QStringLiteral("Import POS Sales File"), [this] { import_sales(); }));
    bar_layout->addWidget(secondary_button(bar, QStringLiteral("Record Sale"), [this] { record_sale(); }));
    bar_layout->addWidget(secondary_button(bar, QStringLiteral("Correct Category"), [this] { correct_category(); }));
    bar_layout->addWidget(secondary_button(bar, QStringLiteral("Weekly Report"), [this] { generate_report(); }));
    bar_layout->addWidget(
        secondary_button(bar, QStringLiteral("Report File Settings"), [this] { report_settings(); }));
    bar_layout->addWidget(
        secondary_button(bar, QStringLiteral("Choose Report Week"), [this] { choose_report_week(); }));
    holder_layout->addWidget(bar);
    layout->addWidget(bar_holder);

    // The charts beside the complete summary text; the owner can move the divider, and the
    // charts scroll rather than shrink below a readable size.
    const WeeklySalesSummary summary = current_period_summary(*profile_);
    auto* text_holder = new QWidget(body_);
    auto* text_layout = new QVBoxLayout(text_holder);
    text_layout->setContentsMargins(22, 14, 22, 14);
    auto* split = new QSplitter(Qt::Horizontal, text_holder);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(10);
    auto* chart_scroll = new QScrollArea(split);
    chart_scroll->setWidgetResizable(true);
    chart_scroll->setFrameShape(QFrame::NoFrame);
    chart_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    set_background(chart_scroll->viewport(), QString::fromLatin1(BG));
    // The charts and the text below are made from the same summary, so they agree on the period.
    charts_ = new SalesCharts(chart_scroll, sales_series(*profile_, summary));
    chart_scroll->setWidget(charts_);
    // With the horizontal scroll bar switched off, anything too wide could not be reached, so the
    // minimum includes the charts' own minimum and the vertical scroll bar.
    chart_scroll->setMinimumWidth(charts_->minimumSizeHint().width() +
                                  chart_scroll->verticalScrollBar()->sizeHint().width());
    summary_ = new QPlainTextEdit(split);
    summary_->setReadOnly(true);
    summary_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    summary_->setWordWrapMode(QTextOption::WordWrap);
    summary_->setFont(system_font(10));
    summary_->document()->setDocumentMargin(12);
    summary_->setPlainText(summary_text(summary));
    summary_->setMinimumWidth(200);
    split->addWidget(chart_scroll);
    split->addWidget(summary_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // Every change re-renders the window; the divider stays where the owner put it.
    if (!split_state_.isEmpty())
        split->restoreState(split_state_);
    else
        split->setSizes({520, 300});
    // The state is kept in a member because render() destroys the splitter. The connection ends
    // with the splitter, so the captured pointer is not used after it is gone.
    connect(split, &QSplitter::splitterMoved, this, [this, split] { split_state_ = split->saveState(); });
    text_layout->addWidget(split);
    layout->addWidget(text_holder, 1);

    status_ = make_label(body_, report_files_status(settings), 0, false, QString::fromLatin1(MUTED));
    status_->setContentsMargins(22, 0, 22, 14);
    layout->addWidget(status_);
}

// A failed write is reported and not passed on, so callers carry on as after a good one: the
// change stays in memory and is shown even though it isn't on disk.
void SalesDialog::save() {
    try {
        store_.save(*profile_);
    } catch (const Error& e) {
        interaction().error(this, QStringLiteral("Profile could not be saved"),
                            QStringLiteral("Kestrova could not save the profile.\n\n") + e.message());
    }
}

void SalesDialog::import_sales() {
    const QString path = interaction().open_file(this, QStringLiteral("Choose a sales export from the POS"),
                                                 {{QStringLiteral("CSV sales files"), QStringLiteral("*.csv")},
                                                  {QStringLiteral("All files"), QStringLiteral("*.*")}});
    if (path.isEmpty()) return;
    const QString source = pos_source_name(*profile_);
    std::optional<ImportSalesResult> result;
    try {
        result.emplace(import_sales_file(*profile_, path, source));
    } catch (const Error& e) {
        // Rows read before the failure stay and are saved with the failure outcome.
        save();
        interaction().error(this, QStringLiteral("Sales import failed"),
                            QStringLiteral("Kestrova could not read that POS sales file.\n\n") + e.message());
        render();
        return;
    }
    // Saved before the message, so the rows are stored while the window waits for the owner.
    save();
    interaction().info(this, QStringLiteral("Sales import complete"), import_complete_text(*result));
    render();
}

void SalesDialog::record_sale() {
    const QString title = QString::fromLatin1(PROMPT_TITLE);
    const auto name = interaction().ask_text(this, title, QStringLiteral("Product name:"));
    // Only the name can stop the entry here. A later prompt that is cancelled counts as an empty
    // answer, and the next one still follows.
    if (!name || name->isEmpty()) return;
    const QString category = interaction().ask_text(this, title, QStringLiteral("Category (optional):")).value_or(QString());
    const QString quantity =
        interaction().ask_text(this, title, QStringLiteral("Quantity sold:"), QStringLiteral("1")).value_or(QString());
    const QString amount =
        interaction()
            .ask_text(this, title, QStringLiteral("Total sale amount (optional):"), QStringLiteral("0.00"))
            .value_or(QString());
    const QString listed =
        interaction()
            .ask_text(this, title,
                      QStringLiteral("First listed date for selling-speed tracking (optional, MM/DD/YYYY):"))
            .value_or(QString());
    // The three texts are checked together before the profile is touched, so a rejected entry adds
    // no half-filled sale.
    const auto entry = check_manual_sale_entry(quantity, amount, listed);
    if (!entry) {
        interaction().warning(this, QStringLiteral("Check the entry"), QString::fromLatin1(MANUAL_SALE_INVALID));
        return;
    }
    record_manual_sale(*profile_, *name, category, *entry);
    save();
    render();
}

void SalesDialog::correct_category() {
    if (profile_->sales.empty()) {
        interaction().info(this, QStringLiteral("No sales yet"), QStringLiteral("Import or record at least one sale first."));
        return;
    }
    const QString title = QString::fromLatin1(CORRECT_TITLE);
    const auto query = interaction().ask_text(this, title, QStringLiteral("Enter the product name, SKU, or barcode:"));
    if (!query || query->isEmpty()) return;
    const auto index = find_sale_for_correction(*profile_, *query);
    if (!index) {
        interaction().warning(this, QStringLiteral("Product not found"),
                              QStringLiteral("No recorded sale matched that product name or identity."));
        return;
    }
    // Copies: the prompt runs an event loop in which another sales window may change the list.
    const QString sale_id = profile_->sales[*index].id;
    const QString product = profile_->sales[*index].product_name;
    const QString current = profile_->sales[*index].category;
    const auto category =
        interaction().ask_text(this, title, QStringLiteral("Category for ") + product + QLatin1Char(':'), current);
    if (!category || category->isEmpty()) return;
    // The index from before the prompt may be out of date: if a sale at 1 was removed meanwhile,
    // one found at 3 is now at 2. The id finds it again, and the last match is used if several
    // share it.
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < profile_->sales.size(); ++i)
        if (profile_->sales[i].id == sale_id) at = i;
    if (!at) return;
    correct_sale_category(*profile_, *at, *category);
    save();
    render();
}

void SalesDialog::generate_report() {
    const WeeklySalesSummary summary = current_period_summary(*profile_);
    // With file saving off, the report is only text in a message; this path changes nothing in the
    // profile, so there is no save or render.
    if (!profile_->sales_report.file_output_enabled) {
        interaction().info(this, QStringLiteral("Weekly report"),
                           summary_text(summary) +
                               QStringLiteral("\n\nNo report files were created because file saving is turned off."));
        return;
    }
    QString directory = profile_->sales_report.reports_directory.trimmed();
    // Saving is on but no folder is set, so the settings are asked for first. The directory is
    // read again afterwards: answering No or leaving the folder choice without a folder keeps it
    // empty, and the report ends there.
    if (directory.isEmpty()) {
        report_settings();
        directory = profile_->sales_report.reports_directory.trimmed();
        if (directory.isEmpty()) return;
    }
    ReportFiles files;
    try {
        files = generate_sales_report(*profile_, summary, directory);
    } catch (const Error& e) {
        save();
        interaction().error(this, QStringLiteral("Report could not be saved"), e.message());
        return;
    }
    save();
    // The files exist by now; the answer only decides whether the HTML one is opened.
    const bool open = interaction().ask_yes_no(this, QStringLiteral("Weekly report created"),
                                               QStringLiteral("Saved:\n") + files.html_path + QLatin1Char('\n') +
                                                   files.csv_path + QStringLiteral("\n\nOpen the report now?"));
    if (open) interaction().open_in_browser(files.html_path);
    render();
}

void SalesDialog::report_settings() {
    const bool yes = interaction().ask_yes_no(
        this, QStringLiteral("Save weekly report files?"),
        QStringLiteral("Choose Yes to save HTML and CSV weekly reports in a folder you select.\n\n"
                       "Choose No to keep sales insights only inside Kestrova."));
    SalesReportProfile& settings = profile_->sales_report;
    // No also clears the folder, so turning saving on again later needs a new choice.
    if (!yes) {
        settings.file_output_enabled = false;
        settings.reports_directory.clear();
        save();
        render();
        return;
    }
    const QString folder = interaction().choose_folder(
        this, QStringLiteral("Choose where weekly sales reports should be saved"), settings.reports_directory);
    // Returns before anything is assigned, so leaving the folder choice without a folder keeps the
    // earlier settings.
    if (folder.isEmpty()) return;
    settings.file_output_enabled = true;
    settings.reports_directory = folder;
    save();
    render();
}

void SalesDialog::choose_report_week() {
    // The dialog lives on the stack, so its chosen days are still there to read after
    // exec_dialog() returns. Anything but Accepted leaves the week as it was.
    ReportWeekDialog dialog(this, profile_->sales_report.week_start, profile_->sales_report.week_end);
    if (interaction().exec_dialog(dialog) != QDialog::Accepted) return;
    set_report_week(*profile_, dialog.week_start(), dialog.week_end());
    save();
    render();
}

// The window doesn't own the profile, which has to outlive it or be exchanged here. The widgets
// still show the old one, so they are rebuilt at once.
void SalesDialog::set_profile(AppProfile& profile) {
    profile_ = &profile;
    render();
}

// Searches body_ at all depths for the exact label and returns null when none matches. The next
// render() clears the button away, so the pointer shouldn't be kept.
QPushButton* SalesDialog::button(const QString& text) const {
    const auto buttons = body_->findChildren<QPushButton*>();
    for (QPushButton* b : buttons)
        if (b->text() == text) return b;
    return nullptr;
}

QString SalesDialog::summary_shown() const { return summary_ ? summary_->toPlainText() : QString(); }
QString SalesDialog::header_text() const { return subtitle_ ? subtitle_->text() : QString(); }
QString SalesDialog::status_text() const { return status_ ? status_->text() : QString(); }

// ---- ReportWeekDialog -------------------------------------------------------------------------------

ReportWeekDialog::ReportWeekDialog(QWidget* parent, const QString& week_start, const QString& week_end)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Choose Report Week"));
    setFixedSize(390, 235);
    setModal(true);
    set_background(this, QString::fromLatin1(BG));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    auto* intro = make_label(this,
                             QStringLiteral("Choose the first and last day included in this business's sales report."),
                             11, false, QString::fromLatin1(TEXT));
    intro->setWordWrap(true);
    intro->setMaximumWidth(340);
    layout->addWidget(intro);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(18);
    grid->addWidget(make_label(this, QStringLiteral("Starts on"), 0, true, QString::fromLatin1(TEXT)), 0, 0);
    grid->addWidget(make_label(this, QStringLiteral("Ends on"), 0, true, QString::fromLatin1(TEXT)), 0, 1);
    start_ = new QComboBox(this);
    end_ = new QComboBox(this);
    start_->addItems(day_names());
    end_->addItems(day_names());
    // If a stored name isn't recognised, the week falls back to Monday through Sunday, positions 0
    // and 6.
    start_->setCurrentText(capitalized_day(week_start, 0));
    end_->setCurrentText(capitalized_day(week_end, 6));
    grid->addWidget(start_, 1, 0);
    grid->addWidget(end_, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    save_ = primary_button(this, QStringLiteral("Save Report Week"), [this] { accept(); });
    cancel_ = secondary_button(this, QStringLiteral("Cancel"), [this] { reject(); });
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

// The box shows "Monday" and the caller gets "monday", the form set_report_week() is given.
QString ReportWeekDialog::week_start() const { return start_->currentText().toLower(); }
QString ReportWeekDialog::week_end() const { return end_->currentText().toLower(); }

// ---- Entry points --------------------------------------------------------------------------

SalesDialog* open_sales_dialog(QWidget* parent, AppProfile& profile, ProfileStore& store) {
    // Each call makes a new window, so several can be open on the same profile. The parent or
    // WA_DeleteOnClose deletes it, not the caller.
    auto* dialog = new SalesDialog(parent, profile, store);
    dialog->show();
    dialog->raise();
    return dialog;
}

QString open_sales_intelligence(QWidget* dashboard, AppProfile& profile, ProfileStore& store) {
    open_sales_dialog(dashboard, profile, store);
    return QStringLiteral("Sales Intelligence opened.");
}

// Has to be called when the profile object is exchanged, since open windows hold a pointer to the
// old one. Windows deeper down are not searched: open_sales_dialog() makes them direct children of
// its parent, so the same parent must be passed here.
void profile_replaced(QWidget* parent, AppProfile& profile) {
    if (!parent) return;
    const auto windows = parent->findChildren<SalesDialog*>(QString(), Qt::FindDirectChildrenOnly);
    for (SalesDialog* w : windows) w->set_profile(profile);
}

}  // namespace kestrova::gui
