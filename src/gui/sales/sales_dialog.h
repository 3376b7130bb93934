#pragma once

// The Sales Intelligence window: import POS sales files, record sales by hand, correct
// categories, see the current week's summary, write the weekly report files and set where
// they go and which days make up the report week. Not modal; every change is saved at
// once through the store. All prompts and boxes go through the Interaction seam.
//
// The window works on the caller's AppProfile by reference. When the owner of that profile
// replaces it (a profile import on the dashboard), call profile_replaced() so that open
// sales windows work on, and save, the new profile and never the one it replaced.

#include "core/profile/models.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kestrova {
class ProfileStore;
}

namespace kestrova::gui {

class SalesCharts;

class SalesDialog : public QWidget {
    Q_OBJECT
public:
    // A top-level window, transient for `parent`, deleted when closed.
    // Opens where the last sales window was closed when window memory is on.
    SalesDialog(QWidget* parent, AppProfile& profile, ProfileStore& store);
    ~SalesDialog() override;

    // Rebuilds the whole window from the profile.
    void render();

    // One per button.
    void import_sales();
    void record_sale();
    void correct_category();
    void generate_report();
    void report_settings();
    void choose_report_week();

    // Works on `profile` from now on and re-renders.
    void set_profile(AppProfile& profile);
    AppProfile& profile() const { return *profile_; }

    // For tests and screenshots.
    QPushButton* button(const QString& text) const;
    QString summary_shown() const;
    QString header_text() const;
    QString status_text() const;
    // The chart area as last rendered.
    SalesCharts* charts() const { return charts_; }

private:
    void save();

    AppProfile* profile_;
    ProfileStore& store_;
    QWidget* body_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* status_ = nullptr;
    SalesCharts* charts_ = nullptr;
    QByteArray split_state_;
};

// The small "Choose Report Week" window.
class ReportWeekDialog : public QDialog {
public:
    ReportWeekDialog(QWidget* parent, const QString& week_start, const QString& week_end);
    // Lower-case day names chosen.
    QString week_start() const;
    QString week_end() const;
    QComboBox* start_menu() const { return start_; }
    QComboBox* end_menu() const { return end_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    QComboBox* start_ = nullptr;
    QComboBox* end_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Opens a sales window over `parent` (already shown) and returns it at once.
SalesDialog* open_sales_dialog(QWidget* parent, AppProfile& profile, ProfileStore& store);

// The dashboard's Sales Intelligence command: opens a sales window over the dashboard and
// returns the status text to show ("Sales Intelligence opened.").
QString open_sales_intelligence(QWidget* dashboard, AppProfile& profile, ProfileStore& store);

// Points every open sales window of `parent` at `profile` (after the profile was
// replaced) and re-renders them.
void profile_replaced(QWidget* parent, AppProfile& profile);

}  // namespace kestrova::gui
