#pragma once

// The first-run setup wizard: twelve fixed steps that build the business profile. Every
// control writes into the shared profile the moment it changes; the wizard never writes
// the profile file. Continue on the last step marks setup complete, refreshes the default
// jobs and hands the same profile to the completion callback (which saves it).

#include "core/profile/models.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrova::gui {

class SetupWizard : public QWidget {
public:
    using CompletionCallback = std::function<void(AppProfile&)>;

    // Builds the frame and draws the step named by profile.setup.current_step (the first
    // step when that is not a step id). `profile` must outlive the wizard.
    SetupWizard(QWidget* parent, AppProfile& profile, CompletionCallback on_complete);
    ~SetupWizard() override;

    // The fixed step ids, in order.
    static const QStringList& steps();

    int step_index() const { return step_index_; }
    QString current_step() const;
    AppProfile& profile() { return profile_; }

    // Redraws the current step (content and footer) and scrolls back to the top.
    void render();
    // Continue: validates the current step, records it as passed, then advances (or
    // finishes on the last step).
    void next();
    // Back: one step back without validation; nothing in the profile is undone.
    void back();
    // Marks setup complete, refreshes the default jobs and calls the completion callback.
    void finish();
    // Runs the checks of `step` against the values on screen; a failure is shown as a
    // warning and returns false.
    bool validate_step(const QString& step);

    // For tests and screenshots.
    QScrollArea* scroll_area() const { return scroll_; }
    QWidget* content() const { return content_; }
    QWidget* footer() const { return footer_; }
    QPushButton* back_button() const { return back_button_; }          // nullptr on the first step
    QPushButton* continue_button() const { return continue_button_; }

protected:
    // A wheel over a drop-down the owner has not clicked scrolls the page instead of
    // silently changing the choice.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building blocks shared by the step pages.
    void title(const QString& text, const QString& subtext);
    void header_row(const QString& help_topic, int above = 0, int below = 0);
    void render_footer();
    void focus_first_field();
    using Handler = std::function<void()>;
    QLineEdit* entry(const QString& label, const QString& value, Handler on_change = {}, bool masked = false);
    // `value` is the bound stored value; it lives in the page state.
    QComboBox* option_menu(const QString& label, QString* value,
                           const std::vector<std::pair<QString, QString>>& options, Handler on_change = {});
    // Radio buttons, one per line, sharing the bound stored value.
    QWidget* radio_buttons(QString* value, const std::vector<std::pair<QString, QString>>& options,
                           int point_size, int gap, Handler on_change);
    QCheckBox* check_box(const QString& label, bool checked, int point_size, int above, int below,
                         Handler on_change);
    std::map<QString, QLineEdit*> detail_entries(const QString& heading, const TextMap& existing,
                                                 const QStringList& keys, Handler on_change);
    // Copies every shown detail field's trimmed value into `details`, empty values included.
    void copy_details(TextMap& details) const;
    QLabel* note(const QString& text, int point_size, const QString& color, int wrap_width, int above = 0,
                 int below = 0);
    void add_spacing(int pixels);

    DestinationProfile* destination(const QString& type);
    DestinationProfile& ensure_destination(const QString& type, const QString& name);
    bool destination_enabled(const QString& type) const;

    // Step pages.
    void render_welcome();
    void render_guidance();
    void render_business();
    void render_inventory_source();
    void render_existing_stock();
    void render_website();
    void render_price();
    void render_cleanup();
    void render_pos();
    void render_sales_reports();
    void render_appearance();
    void render_review();

    // Change handlers.
    void sync_business();
    void sync_guidance();
    void source_type_changed(const QString& source_type);
    void sync_source();
    void sync_existing_stock();
    void sync_website();
    void sync_price();
    void sync_cleanup();
    void sync_pos();
    void sync_sales_reports();
    void sync_appearance();
    void choose_sales_reports_directory();

    // Shows `value`'s label in `menu` (the first label when no option matches).
    static void show_option(QComboBox* menu, const QString& value);

    AppProfile& profile_;
    CompletionCallback on_complete_;
    int step_index_ = 0;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* back_button_ = nullptr;
    QPushButton* continue_button_ = nullptr;

    // Bound values of the step on screen (reset on every render).
    struct Page;
    std::unique_ptr<Page> page_;
};

}  // namespace kestrova::gui
