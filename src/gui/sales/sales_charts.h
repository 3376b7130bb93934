#pragma once

// The chart area of the Sales Intelligence window: units per day, gross sales and average
// days to sell by category, and the trend of the last weeks, in the window's base palette.
// The numbers come from sales_series(), never from the text. Units per day and the trend
// are Qt Charts; the category bars are painted directly (see CategoryBars).

#include "core/sales/sales_series.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QLineSeries;
class QBarSet;
class QBarCategoryAxis;

namespace kestrova::gui {

// Horizontal bars, one row per category from the top, each with its name at the left and
// its value text at the bar's end. Painted directly so that every name and every exact
// value text stays readable however many rows and however long the names.
class CategoryBars : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString name;
        QString value_text;  // shown as given ("$1234.50", "2.5 day(s)")
        double value = 0;    // the bar's length
    };
    CategoryBars(QWidget* parent, const QString& title, std::vector<Row> rows);

    QString title() const { return title_; }
    QStringList names() const;
    QStringList value_texts() const;
    QList<qreal> values() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int row_height() const;

    QString title_;
    std::vector<Row> rows_;
};

class SalesCharts : public QWidget {
    Q_OBJECT
public:
    // Category charts show at most this many rows (the summary text lists them all).
    static constexpr int MAX_CATEGORY_BARS = 8;

    SalesCharts(QWidget* parent, const SalesSeries& series);

    // What the charts show, read back from the charts themselves.
    QStringList day_labels() const;
    QList<qreal> day_units() const;
    const CategoryBars* gross_bars() const;  // nullptr when the period has no sales
    const CategoryBars* speed_bars() const;  // nullptr when the note is shown instead
    QString speed_note() const;  // the note shown instead of the speed chart, or empty
    QStringList trend_labels() const;
    QList<qreal> trend_units() const;
    QList<qreal> trend_gross() const;
    QStringList titles() const;

private:
    QWidget* day_chart(const SalesSeries& series);
    QWidget* gross_chart(const SalesSeries& series);
    QWidget* speed_chart(const SalesSeries& series);
    QWidget* trend_chart(const SalesSeries& series);

    QBarSet* days_ = nullptr;
    QBarCategoryAxis* day_axis_ = nullptr;
    CategoryBars* gross_ = nullptr;
    CategoryBars* speed_ = nullptr;
    QLabel* speed_note_ = nullptr;
    QBarSet* trend_units_ = nullptr;
    QLineSeries* trend_gross_ = nullptr;
    QBarCategoryAxis* trend_axis_ = nullptr;
    QStringList titles_;
};

}  // namespace kestrova::gui
