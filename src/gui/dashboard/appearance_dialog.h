#pragma once

// The two look dialogs of the dashboard's tools. Both work on a copy of the appearance and
// hand back a complete new AppearanceProfile on save, or nothing on Cancel or close; the
// dashboard stores the result and saves. Both use the base palette, whatever the theme.

#include "core/dashboard/theme.h"
#include "core/profile/models.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

namespace kestrova::gui {

using MenuOptions = std::vector<std::pair<QString, QString>>;  // stored value, label

class AppearanceDialog : public QDialog {
public:
    // The menus, in order: label and options.
    static const std::vector<std::pair<QString, MenuOptions>>& menus();

    AppearanceDialog(QWidget* parent, const AppearanceProfile& appearance);

    const std::optional<AppearanceProfile>& result() const { return result_; }
    void save();
    void cancel();

    // Menu `index` of menus(); the splash check box.
    QComboBox* menu(int index) const { return menus_.at(std::size_t(index)); }
    QCheckBox* splash_box() const { return splash_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    AppearanceProfile working_;
    std::optional<AppearanceProfile> result_;
    std::vector<QComboBox*> menus_;
    QCheckBox* splash_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

class ButtonLayoutDialog : public QDialog {
public:
    // Enabled actions named by appearance.action_order, in that order, then the other enabled
    // actions in definition order.
    static QStringList initial_order(const std::vector<ActionDefinition>& actions,
                                     const AppearanceProfile& appearance);

    ButtonLayoutDialog(QWidget* parent, std::vector<ActionDefinition> actions, const AppearanceProfile& appearance);

    const std::optional<AppearanceProfile>& result() const { return result_; }
    const QStringList& working_order() const { return order_; }
    void move_up();
    void move_down();
    void save();
    void cancel();

    QListWidget* list() const { return list_; }
    // The check box of an enabled action, or nullptr.
    QCheckBox* check_box(const QString& action_id) const { return checks_.value(action_id); }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    void redraw(int selected_row);
    QString label_of(const QString& action_id) const;

    std::vector<ActionDefinition> actions_;
    AppearanceProfile given_;
    QStringList order_;
    std::optional<AppearanceProfile> result_;
    QListWidget* list_ = nullptr;
    QHash<QString, QCheckBox*> checks_;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Open the dialog as a modal child of `master`'s window and wait for it.
std::optional<AppearanceProfile> edit_appearance(QWidget* master, const AppearanceProfile& appearance);
std::optional<AppearanceProfile> edit_button_layout(QWidget* master, const std::vector<ActionDefinition>& actions,
                                                    const AppearanceProfile& appearance);

}  // namespace kestrova::gui
