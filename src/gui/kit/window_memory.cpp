/*
 * Keeps window positions and sizes between runs in a QSettings store picked by one process-wide
 * optional string. The enable and disable functions change only that string; saving and restoring
 * each open a new QSettings from it, so a switch takes effect at the next call.
 */
#include "gui/kit/window_memory.h"

#include <QSettings>
#include <QWidget>

#include <memory>
#include <optional>

namespace kestrova::gui {

namespace {

// nullopt: off; an empty text: the user's settings; otherwise an INI file.
std::optional<QString>& settings_file() {
    static std::optional<QString> file;
    return file;
}

std::unique_ptr<QSettings> open_settings() {
    const auto& file = settings_file();
    if (!file) return nullptr;
    if (file->isEmpty()) return std::make_unique<QSettings>(QStringLiteral("Kestrova"), QStringLiteral("Kestrova"));
    return std::make_unique<QSettings>(*file, QSettings::IniFormat);
}

QString geometry_key(const QString& key) { return QStringLiteral("windows/%1/geometry").arg(key); }

}  // namespace

// QString() is a value and not nullopt, so memory counts as on.
void enable_window_memory() { settings_file() = QString(); }
void enable_window_memory(const QString& ini_file) { settings_file() = ini_file; }
void disable_window_memory() { settings_file().reset(); }
bool window_memory_enabled() { return settings_file().has_value(); }

bool restore_window_geometry(QWidget* window, const QString& key) {
    const auto settings = open_settings();
    if (!settings) return false;
    const QByteArray saved = settings->value(geometry_key(key)).toByteArray();
    // Empty data means nothing was saved under this key, and the window then keeps the size its
    // caller gave it.
    return !saved.isEmpty() && window->restoreGeometry(saved);
}

void save_window_geometry(const QWidget* window, const QString& key) {
    const auto settings = open_settings();
    if (!settings) return;
    settings->setValue(geometry_key(key), window->saveGeometry());
}

}  // namespace kestrova::gui
