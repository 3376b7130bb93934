#pragma once

// The dashboard: the screen that fills the main window once setup is complete. A simplified
// mode of full-width buttons (every new dashboard starts there) and a full mode with the
// profile summary, an inventory glance, the tools and the assistant panel. It is the only
// screen that follows the owner's theme, text size, button shape and spacing.
//
// The dashboard works on the application's profile object itself; every command that
// changes it saves the whole profile through the store. A profile import replaces the
// contents of that same object, so the application holds the imported profile at once.

#include "core/connectors/preview_jobs.h"
#include "core/dashboard/theme.h"
#include "core/profile/models.h"
#include "gui/assistant/assistant_panel.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kestrova {
class ProfileStore;
}

namespace kestrova::gui {

class Dashboard : public QWidget {
public:
    using ResetCallback = std::function<void(AppProfile&)>;
    using PreviewRunner = std::function<PreviewJobResult(AppProfile&)>;

    // Replaceable collaborators (tests); empty members use the real ones.
    struct Services {
        PreviewRunner inventory_push;
        PreviewRunner price_sync;
        PreviewRunner cleanup;
        AssistantPanel::Answerer assistant;
    };

    static constexpr int INVENTORY_GLANCE_LINES = 30;

    Dashboard(QWidget* master, AppProfile& profile, ProfileStore& store, ResetCallback on_reset_setup,
              Services services = {});

    void render();
    void go_full();
    void go_simple();

    const QString& mode() const { return mode_; }
    const QString& status() const { return status_; }
    void set_status(const QString& text);
    AppProfile& profile() { return profile_; }
    AssistantState& assistant_state() { return assistant_; }

    // The actions of the profile and the ones shown, in order.
    std::vector<ActionDefinition> actions() const;
    std::vector<ActionDefinition> shown_actions() const;

    // Inventory and profile commands.
    void get_inventory();
    void review_stored_inventory();
    void edit_field_mapping();
    void show_operation_summary();
    void export_profile();
    void import_profile();
    void restore_from_backup();
    void reset_setup();

    // Preview commands.
    void inventory_push_stub();
    void price_sync_stub();
    void cleanup_stub();
    void show_preview_result(const PreviewJobResult& result);

    // Tool commands.
    void open_sales_intelligence();
    void edit_appearance();
    void edit_button_layout();
    void open_tutorials();
    void run_setup_check();
    void run_connector_check();

    // The inventory box text of the full mode.
    static QString inventory_glance(const AppProfile& profile);

    // For tests and screenshots: the widgets of the current render.
    QPushButton* button(const QString& text) const;
    QStringList button_texts() const;
    QLabel* status_label() const { return status_label_; }
    QPlainTextEdit* inventory_box() const { return inventory_box_; }
    AssistantPanel* assistant_panel() const { return assistant_panel_; }
    // Sales windows opened from this dashboard that are still open.
    QList<QWidget*> sales_windows() const;

private:
    void render_simple();
    void render_full();
    QWidget* status_line(QWidget* parent, int wrap_width);
    QLabel* creator_line(QWidget* parent);
    QLabel* section_title(QWidget* parent, const QString& text);
    void run_action(const QString& action_id);
    void run_preview(const PreviewRunner& runner, const QString& name);
    // Saves; on failure the owner sees the error box and the status says so.
    bool save(const QString& action);
    // Points open sales windows at the (replaced) profile.
    void refresh_sales_windows();

    AppProfile& profile_;
    ProfileStore& store_;
    ResetCallback on_reset_setup_;
    Services services_;
    QString mode_ = QStringLiteral("simple");
    QString status_ = QStringLiteral("Ready.");
    AssistantState assistant_;

    QLabel* status_label_ = nullptr;
    QPlainTextEdit* inventory_box_ = nullptr;
    AssistantPanel* assistant_panel_ = nullptr;
    QList<QPointer<QWidget>> sales_windows_;
};

}  // namespace kestrova::gui
