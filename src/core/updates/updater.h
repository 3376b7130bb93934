#pragma once

// Automatic updates: ask the update service for a newer version, download its installer,
// refuse it unless its SHA-256 matches the published one, stage it under a fixed name and
// start it silently. check_for_update and stage_update touch only the network and the
// staging folder, so they may run on a background thread.

#include "core/io/http_client.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova {

extern const QString CURRENT_VERSION;          // "1.1.4"
extern const QString DEFAULT_UPDATE_ENDPOINT;  // "https://{host}/_functions/kestrovaUpdateCheck"; no host: not HTTPS
constexpr qint64 MAX_INSTALLER_BYTES = 209715200;
// The update check reads at most this much of the service's answer (1 MiB).
constexpr qint64 MAX_MANIFEST_BYTES = qint64(1) << 20;
extern const char* const SHA256_RE;            // "^[A-Fa-f0-9]{64}$"
// The platform of this build as the update service names it: "windows-x64", "linux-x64"
// (and "-arm64" for 64-bit ARM builds).
extern const char* const UPDATE_PLATFORM;
// The check's error when neither the build nor the environment names an update service.
extern const char* const UPDATES_NOT_CONFIGURED;  // "Updates are not configured in this build."

struct UpdateInfo {
    QString version;
    QString installer_url;
    QString sha256;  // 64 hexadecimal digits, upper case
    bool mandatory = false;
    QString release_notes;  // at most 2000 characters
};

struct UpdateCheckResult {
    bool available = false;
    std::optional<UpdateInfo> info;
    QString error;
};

// The check endpoint of an update service on `host`; empty for no host.
QString update_endpoint_for_host(const QString& host);

// KESTROVA_UPDATE_ENDPOINT when set and not empty, else DEFAULT_UPDATE_ENDPOINT; trimmed.
QString _update_endpoint();

// KESTROVA_UPDATE_DIR when set and not empty (unchanged); else LOCALAPPDATA (or the home
// folder) joined with "KestrovaPublic/updates".
QString _updates_root();

// "Kestrova_Public_v{version}_Setup.exe" and its in-progress name ending ".download".
QString staged_installer_name(const QString& version);
QString staged_download_name(const QString& version);

// The parts of a dotted version of decimal digits, without leading zeros. Throws
// kestrova::Error("ValueError", "Invalid version: {value}") for anything else.
QStringList _version_tuple(const QString& value);

// True when `candidate` is a greater version than `current`. Throws as _version_tuple.
bool is_newer_version(const QString& candidate, const QString& current = CURRENT_VERSION);

// Asks the update service (HTTPS only) whether a version newer than `current_version`
// exists, for UPDATE_PLATFORM. Never throws: every failure becomes an `error` text of a
// result that is not available (an empty endpoint: UPDATES_NOT_CONFIGURED). No `endpoint`:
// _update_endpoint().
UpdateCheckResult check_for_update(const QString& current_version = CURRENT_VERSION,
                                   const std::optional<QString>& endpoint = std::nullopt,
                                   int timeout_ms = 8000, HttpClient& client = default_http_client());

// Downloads the installer into memory (at most MAX_INSTALLER_BYTES), verifies its digest,
// unpacks a ".zip" download in memory, and only then writes it into `destination_root`
// (empty: _updates_root()) through the ".download" name and one rename. The time-out is
// the longest the download may stall. Returns the staged installer's absolute path; throws
// kestrova::Error with the failure's message otherwise.
QString stage_update(const UpdateInfo& info, const QString& destination_root = {}, int timeout_ms = 60000,
                     HttpClient& client = default_http_client());

// Starts the staged installer detached, without a console, with the silent-install
// switches; returns its process id. Throws kestrova::Error when the file is missing
// ("Staged update is missing: {path}") or cannot be started.
qint64 launch_staged_update(const QString& installer);

// The switches passed to the installer, in order.
QStringList installer_arguments();

}  // namespace kestrova
