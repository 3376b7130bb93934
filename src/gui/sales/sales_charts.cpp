/*
 * Turns one SalesSeries into a two-by-two grid of panels. The SalesCharts constructor calls four
 * builder methods, which make a Qt chart, a CategoryBars widget or a panel with a note, and keep
 * pointers to the sets, axes and widgets they filled. The accessors read back through those
 * pointers, so they report what was handed to the charts, not the series. Both kinds of chart
 * share the fonts and colours of the helpers at the top, and CategoryBars paints its rows from
 * scratch in paintEvent.
 */
#include "gui/sales/sales_charts.h"

#include "core/dashboard/theme.h"
#include "gui/kit/widgets.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrova::gui {

namespace {

constexpr int AXIS_POINTS = 8;
constexpr int TITLE_POINTS = 9;

QColor base(const char* colour) { return QColor(QString::fromLatin1(colour)); }
// The default theme's accent and its quiet grey, as the window's buttons use them.
QColor accent() { return QColor(theme_colors(nullptr).primary); }
QColor grid() { return QColor(theme_colors(nullptr).secondary); }

QFont chart_font(int points, bool bold = false) {
    QFont f(QString::fromLatin1(FONT_FAMILY));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// Goes through the two-decimal text, so a plotted amount carries the same cents that money()
// prints.
double to_double(const Decimal& d) { return d.to_fixed2().toDouble(); }

QString money(const Decimal& d) { return QLatin1Char('$') + d.to_fixed2(); }

// A step of 1, 2 or 5 times a power of ten giving at most four intervals up to `span`.
double nice_step(double span, bool whole) {
    // Written as a negation so that NaN is caught along with zero and negative spans, for which
    // the logarithm below has no usable result.
    if (!(span > 0)) return 1;
    const double raw = span / 4;
    // For a span of 115, raw is 28.75 and magnitude 10; 1 and 2 times 10 are too small, 5 times is
    // enough, so the step is 50.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // Stands when even 5 times the magnitude falls short: a raw step of 7 has magnitude 1 and ends
    // up as 10.
    double step = 10 * magnitude;
    for (double m : {1.0, 2.0, 5.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    // Whole-number axes can't use fractions of a unit: a step of 0.5 rounds to 1, while 0.2 rounds
    // to 0 and max() lifts it to 1, as the caller divides by the step.
    return whole ? std::max(1.0, std::round(step)) : step;
}

// Ticks from a multiple of the step below `low` to one above `high` (with room for the
// value labels beyond the longest bar).
void set_nice_range(QValueAxis* axis, double low, double high, bool whole) {
    // Zero is pulled into the range even when the values all lie on one side of it, because the
    // bars start there.
    low = std::min(0.0, low);
    high = std::max(0.0, high);
    // With no data, or zeros only, there would be no span to divide; this gives an axis from 0 to
    // 2 in whole steps of 1.
    if (high - low <= 0) high = 1;
    const double step = nice_step((high - low) * 1.15, whole);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    // Rounds outwards to whole steps. With low -20 and high 100 the step is 50: -23 goes down to
    // -50 and 115 up to 150.
    axis->setRange(std::floor(low * 1.15 / step) * step, std::ceil(high * 1.15 / step) * step);
}

void style_axis(QAbstractAxis* axis) {
    axis->setLabelsFont(chart_font(AXIS_POINTS));
    axis->setLabelsColor(base(TEXT));
    axis->setLinePenColor(base(MUTED));
    axis->setGridLineColor(grid());
    axis->setMinorGridLineVisible(false);
    axis->setTruncateLabels(false);
}

QChart* new_chart(const QString& title) {
    auto* chart = new QChart();
    chart->setTitle(title);
    chart->setTitleFont(chart_font(TITLE_POINTS, true));
    chart->setTitleBrush(base(TEXT));
    chart->setBackgroundBrush(base(PANEL));
    chart->setBackgroundPen(QPen(grid()));
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 2, 8, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);  // the chart fills its cell, as the painted ones do
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->legend()->setFont(chart_font(AXIS_POINTS));
    chart->legend()->setLabelColor(base(TEXT));
    return chart;
}

// The view takes ownership of the chart, and the parent of the view, so callers don't delete
// either.
QChartView* new_view(QWidget* parent, QChart* chart) {
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setBackgroundBrush(base(BG));
    view->setMinimumSize(230, 190);
    // Nothing to operate: Tab goes on to the text.
    view->setFocusPolicy(Qt::NoFocus);
    view->viewport()->setFocusPolicy(Qt::NoFocus);
    return view;
}

// A panel with the chart's title and a short note in place of the chart.
QWidget* note_panel(QWidget* parent, const QString& title, const QString& note, QLabel** note_label) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("chart_note"));
    // The selector names this one frame. QLabel is a QFrame too, so a plain QFrame rule would also
    // draw the border around both labels inside.
    panel->setStyleSheet(QStringLiteral("QFrame#chart_note { background: %1; border: 1px solid %2; }")
                             .arg(QString::fromLatin1(PANEL), grid().name()));
    panel->setMinimumSize(230, 190);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 10);
    auto* heading = new QLabel(panel);
    heading->setTextFormat(Qt::PlainText);
    heading->setText(title);
    heading->setFont(chart_font(TITLE_POINTS, true));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setStyleSheet(QStringLiteral("color: %1").arg(QString::fromLatin1(TEXT)));
    layout->addWidget(heading);
    auto* text = new QLabel(panel);
    text->setTextFormat(Qt::PlainText);
    text->setText(note);
    text->setFont(chart_font(AXIS_POINTS + 1));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(QStringLiteral("color: %1").arg(QString::fromLatin1(MUTED)));
    layout->addWidget(text, 1);
    if (note_label) *note_label = text;
    return panel;
}

// Category axes need distinct labels; two names elided alike get a number.
QStringList distinct(const QStringList& labels) {
    // Each candidate is checked against what is already in the list, so a third "Mon" finds "Mon
    // (2)" taken and becomes "Mon (3)". A bar category axis drops repeated names, which would
    // leave fewer categories than bars.
    QStringList out;
    for (const QString& label : labels) {
        QString l = label;
        for (int n = 2; out.contains(l); ++n) l = label + QStringLiteral(" (%1)").arg(n);
        out << l;
    }
    return out;
}

QString rows_title(const QString& title, std::size_t rows) {
    if (rows <= std::size_t(SalesCharts::MAX_CATEGORY_BARS)) return title;
    return title + QStringLiteral(" (top %1 of %2)").arg(SalesCharts::MAX_CATEGORY_BARS).arg(rows);
}

QList<qreal> values_of(const QBarSet* set) {
    QList<qreal> out;
    if (!set) return out;
    for (int i = 0; i < set->count(); ++i) out << set->at(i);
    return out;
}

}  // namespace

// The call order here is also the order of titles_: days, trend, gross, speed. The builders use
// this widget as the parent, so the panels are deleted along with it.
SalesCharts::SalesCharts(QWidget* parent, const SalesSeries& series) : QWidget(parent) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(day_chart(series), 0, 0);
    layout->addWidget(trend_chart(series), 0, 1);
    layout->addWidget(gross_chart(series), 1, 0);
    layout->addWidget(speed_chart(series), 1, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    layout->setRowStretch(1, 1);
}

QWidget* SalesCharts::day_chart(const SalesSeries& series) {
    const QString title = QStringLiteral("Units sold per day");
    titles_ << title;
    QChart* chart = new_chart(title);
    // The series takes ownership of the set when it is appended, and the chart that of the series;
    // days_ is a plain pointer for reading the values back.
    days_ = new QBarSet(QStringLiteral("Units"));
    days_->setColor(accent());
    days_->setBorderColor(accent());
    days_->setLabelColor(base(TEXT));
    days_->setLabelFont(chart_font(AXIS_POINTS));
    QStringList labels;
    double high = 0;
    const QLocale c = QLocale::c();
    for (const DayUnits& day : series.units_per_day) {
        labels << c.dayName(day.date.dayOfWeek(), QLocale::ShortFormat);
        *days_ << qreal(day.units);
        high = std::max(high, double(day.units));
    }
    auto* bars = new QBarSeries();
    bars->append(days_);
    bars->setBarWidth(0.7);
    bars->setLabelsVisible(true);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    bars->setLabelsFormat(QStringLiteral("@value"));
    // The series has to be in the chart before an axis is attached to it, or Qt Charts turns the
    // attachment down. The same goes for the axis, so addAxis comes before attachAxis.
    chart->addSeries(bars);
    day_axis_ = new QBarCategoryAxis();
    day_axis_->append(distinct(labels));
    style_axis(day_axis_);
    day_axis_->setGridLineVisible(false);
    chart->addAxis(day_axis_, Qt::AlignBottom);
    bars->attachAxis(day_axis_);
    auto* units = new QValueAxis();
    style_axis(units);
    units->setLabelFormat(QStringLiteral("%.0f"));
    set_nice_range(units, 0, high, true);
    chart->addAxis(units, Qt::AlignLeft);
    bars->attachAxis(units);
    return new_view(this, chart);
}

// The rows are taken in the order of the series without sorting, so the "top" in the title rests
// on the order in which the series delivers them.
QWidget* SalesCharts::gross_chart(const SalesSeries& series) {
    const QString title = rows_title(QStringLiteral("Gross sales by category"), series.gross_by_category.size());
    // Added before the empty check, so titles() lists this panel whether it becomes a chart or a
    // note.
    titles_ << title;
    if (series.gross_by_category.empty())
        return note_panel(this, title, QStringLiteral("No sales were recorded for this period."), nullptr);
    std::vector<CategoryBars::Row> rows;
    for (const CategoryGross& row : series.gross_by_category) {
        if (rows.size() == std::size_t(MAX_CATEGORY_BARS)) break;
        rows.push_back({row.label, money(row.gross), to_double(row.gross)});
    }
    gross_ = new CategoryBars(this, title, std::move(rows));
    return gross_;
}

QWidget* SalesCharts::speed_chart(const SalesSeries& series) {
    const QString title =
        rows_title(QStringLiteral("Average days to sell by category"), series.days_to_sell_by_category.size());
    titles_ << title;
    if (series.days_to_sell_by_category.empty())
        return note_panel(this, title, QStringLiteral("Timing requires a first-listed date and a sold date."),
                          &speed_note_);
    std::vector<CategoryBars::Row> rows;
    for (const CategoryDaysToSell& row : series.days_to_sell_by_category) {
        if (rows.size() == std::size_t(MAX_CATEGORY_BARS)) break;
        rows.push_back({row.label, detail::speed_text(row.average_days_to_sell), row.average_days_to_sell});
    }
    speed_ = new CategoryBars(this, title, std::move(rows));
    return speed_;
}

QWidget* SalesCharts::trend_chart(const SalesSeries& series) {
    QString title = QStringLiteral("Last %1 report weeks").arg(series.trend.size());
    if (!series.trend.empty())
        title += QStringLiteral(", from ") + QLocale::c().toString(series.trend.front().start_date, QStringLiteral("MMM d"));
    titles_ << title;
    QChart* chart = new_chart(title);
    trend_units_ = new QBarSet(QStringLiteral("Units"));
    trend_units_->setColor(accent());
    trend_units_->setBorderColor(accent());
    trend_gross_ = new QLineSeries();
    trend_gross_->setName(QStringLiteral("Gross sales"));
    QPen pen(base(TEXT));
    pen.setWidthF(2);
    trend_gross_->setPen(pen);
    trend_gross_->setPointsVisible(true);
    QStringList labels;
    double units_high = 0, gross_low = 0, gross_high = 0;
    for (std::size_t i = 0; i < series.trend.size(); ++i) {
        const PeriodTotals& p = series.trend[i];
        // "15 22 29 2/5 12": the month only where it changes (the first is in the title), so
        // eight labels fit side by side; Qt Charts hides a first label wider than its bar.
        const bool new_month = i > 0 && series.trend[i - 1].start_date.month() != p.start_date.month();
        labels << (new_month ? QStringLiteral("%1/%2").arg(p.start_date.month()).arg(p.start_date.day())
                             : QString::number(p.start_date.day()));
        *trend_units_ << qreal(p.units);
        const double gross = to_double(p.gross);
        // The x value is the position in the list: a bar category axis centres category i on x =
        // i, so each point sits over the bar of its week.
        trend_gross_->append(qreal(i), gross);
        units_high = std::max(units_high, double(p.units));
        gross_low = std::min(gross_low, gross);
        gross_high = std::max(gross_high, gross);
    }
    auto* bars = new QBarSeries();
    bars->append(trend_units_);
    bars->setBarWidth(0.6);
    chart->addSeries(bars);
    chart->addSeries(trend_gross_);
    trend_axis_ = new QBarCategoryAxis();
    trend_axis_->append(distinct(labels));
    style_axis(trend_axis_);
    trend_axis_->setGridLineVisible(false);
    chart->addAxis(trend_axis_, Qt::AlignBottom);
    bars->attachAxis(trend_axis_);
    trend_gross_->attachAxis(trend_axis_);
    auto* units = new QValueAxis();
    style_axis(units);
    units->setLabelFormat(QStringLiteral("%.0f"));
    set_nice_range(units, 0, units_high, true);
    chart->addAxis(units, Qt::AlignLeft);
    bars->attachAxis(units);
    auto* gross = new QValueAxis();
    style_axis(gross);
    // The two value axes have different steps, so a second set of grid lines would not line up
    // with that of the units.
    gross->setGridLineVisible(false);
    gross->setLabelFormat(QStringLiteral("$%.0f"));
    set_nice_range(gross, gross_low, gross_high, true);
    chart->addAxis(gross, Qt::AlignRight);
    trend_gross_->attachAxis(gross);
    chart->legend()->show();
    chart->legend()->setAlignment(Qt::AlignBottom);
    return new_view(this, chart);
}

// Read from the axis, so a repeated weekday comes back in the numbered form distinct() gave it.
QStringList SalesCharts::day_labels() const { return day_axis_ ? day_axis_->categories() : QStringList(); }
QList<qreal> SalesCharts::day_units() const { return values_of(days_); }
const CategoryBars* SalesCharts::gross_bars() const { return gross_; }
const CategoryBars* SalesCharts::speed_bars() const { return speed_; }
QString SalesCharts::speed_note() const { return speed_note_ ? speed_note_->text() : QString(); }
QStringList SalesCharts::trend_labels() const { return trend_axis_ ? trend_axis_->categories() : QStringList(); }
QList<qreal> SalesCharts::trend_units() const { return values_of(trend_units_); }
QList<qreal> SalesCharts::trend_gross() const {
    QList<qreal> out;
    if (trend_gross_)
        for (const QPointF& p : trend_gross_->points()) out << p.y();
    return out;
}
QStringList SalesCharts::titles() const { return titles_; }

// ---- CategoryBars ----------------------------------------------------------------------------

namespace {
constexpr int PAD = 8;
constexpr int GAP = 6;
}  // namespace

CategoryBars::CategoryBars(QWidget* parent, const QString& title, std::vector<Row> rows)
    : QWidget(parent), title_(title), rows_(std::move(rows)) {
    setMinimumSize(230, 190);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QStringList tip;
    for (const Row& r : rows_) tip << r.name + QStringLiteral(": ") + r.value_text;
    setToolTip(tip.join(QLatin1Char('\n')));
}

QStringList CategoryBars::names() const {
    QStringList out;
    for (const Row& r : rows_) out << r.name;
    return out;
}

QStringList CategoryBars::value_texts() const {
    QStringList out;
    for (const Row& r : rows_) out << r.value_text;
    return out;
}

QList<qreal> CategoryBars::values() const {
    QList<qreal> out;
    for (const Row& r : rows_) out << r.value;
    return out;
}

// Used for both the size hint and the painting, so the two agree on the height of a row; 16 is the
// floor for small fonts.
int CategoryBars::row_height() const { return std::max(16, QFontMetrics(chart_font(AXIS_POINTS)).height() + 2); }

QSize CategoryBars::minimumSizeHint() const {
    const int title = QFontMetrics(chart_font(TITLE_POINTS, true)).height();
    // Adds up the heights paintEvent uses: a title of 15 px and eight rows of 20 px make 8 + 15 +
    // 12 + 160 + 8 = 203, while three such rows make 103 and get the floor of 190.
    return QSize(230, std::max(190, PAD + title + 2 * GAP + int(rows_.size()) * row_height() + PAD));
}

QSize CategoryBars::sizeHint() const { return minimumSizeHint(); }

void CategoryBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), base(PANEL));
    p.setPen(grid());
    p.drawRect(frame);

    const QFont title_font = chart_font(TITLE_POINTS, true);
    const QFontMetrics title_metrics(title_font);
    p.setFont(title_font);
    p.setPen(base(TEXT));
    const QRect title_rect(PAD, PAD, width() - 2 * PAD, title_metrics.height());
    p.drawText(title_rect, Qt::AlignHCenter | Qt::AlignVCenter,
               title_metrics.elidedText(title_, Qt::ElideRight, title_rect.width()));

    const QFont font = chart_font(AXIS_POINTS);
    const QFontMetrics metrics(font);
    p.setFont(font);
    const int top = title_rect.bottom() + GAP;
    const int row = row_height();
    const int rows_height = int(rows_.size()) * row;
    // Rows start under the title; names get up to 40% of the width, values never shrink.
    const int y0 = top + GAP;
    int name_width = 0, value_width = 0;
    double low = 0, high = 0;
    for (const Row& r : rows_) {
        name_width = std::max(name_width, metrics.horizontalAdvance(r.name));
        value_width = std::max(value_width, metrics.horizontalAdvance(r.value_text));
        low = std::min(low, r.value);
        high = std::max(high, r.value);
    }
    const int inner = width() - 2 * PAD;
    // At a width of 300 the inner width is 284 and the names get at most 113 px; longer ones are
    // elided when drawn.
    name_width = std::min(name_width, inner * 2 / 5);
    // A negative bar has its text at its left end, so a column for that text is kept free between
    // the names and the bars.
    const int left_room = low < 0 ? value_width + GAP : 0;
    const int bar_left = PAD + name_width + GAP + left_room;
    // Takes what is left after the name and value columns: with width 300, names of 80 and values
    // of 50, bar_left is 94 and the bars get 300 - 8 - 50 - 6 - 94 = 142 px. The floor of 10 keeps
    // the width positive in a narrow widget.
    const int bar_width = std::max(10, width() - PAD - value_width - GAP - bar_left);
    // Rows that are all zero would otherwise divide by zero in x_of.
    const double span = high - low > 0 ? high - low : 1;
    // Maps low to bar_left and high to bar_left + bar_width. With values from -50 to 100 over 150
    // px, zero lands 50 px to the right of bar_left and the bars grow from there both ways.
    auto x_of = [&](double v) { return bar_left + int(std::lround((v - low) / span * bar_width)); };
    const int zero = x_of(0);

    p.setPen(QPen(base(MUTED), 1));
    p.drawLine(zero, y0, zero, y0 + rows_height);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        const int y = y0 + int(i) * row;
        p.setPen(base(TEXT));
        p.drawText(QRect(PAD, y, name_width, row), Qt::AlignRight | Qt::AlignVCenter,
                   metrics.elidedText(r.name, Qt::ElideRight, name_width));
        const int end = x_of(r.value);
        // min() and abs() let a negative bar run from its end up to the zero line. A value of 0
        // still gets one pixel, and the 2 px above and below separate neighbouring rows.
        const QRect bar(std::min(zero, end), y + 2, std::max(1, std::abs(end - zero)), row - 4);
        p.fillRect(bar, accent());
        // The text goes to the outer end of the bar. The column is as wide as the widest text, so
        // a negative value is right-aligned to end next to its bar.
        const QRect value_rect = r.value < 0 ? QRect(bar.left() - GAP - value_width, y, value_width, row)
                                             : QRect(bar.right() + GAP, y, value_width, row);
        p.drawText(value_rect, (r.value < 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, r.value_text);
    }
}

}  // namespace kestrova::gui
