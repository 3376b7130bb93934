#pragma once

// Setup checks: reads the whole profile and says, area by area, what is ready, what needs
// care before live automation and what is missing, each with one next step. Only reads:
// changes nothing, sends nothing, creates no folder.

#include "core/profile/models.h"

#include <QString>

#include <vector>

namespace kestrova {

// SetupCheck.level values.
namespace check_level {
inline const QString ok = QStringLiteral("ok");
inline const QString warning = QStringLiteral("warning");
inline const QString error = QStringLiteral("error");
}  // namespace check_level

struct SetupCheck {
    QString level;  // check_level
    QString area;   // "Business", "Connector: {name}", ...
    QString message;
    QString next_step;
    bool operator==(const SetupCheck&) const = default;
};

// The checks in their fixed order: business, inventory source, existing inventory, POS,
// website, price sync and clean-up, sales and report files, connector checks, connector
// readiness (dry runs only, nothing recorded).
std::vector<SetupCheck> evaluate_setup(const AppProfile& profile);

// "[OK] area: message\nNext: step\n\n" per check ("WARN" for warning, "ERROR" for error):
// the text of the Setup Check window and of `kestrova-cli setup check`.
QString setup_check_text(const std::vector<SetupCheck>& checks);
// Number of checks with the given level.
int count_checks(const std::vector<SetupCheck>& checks, const QString& level);

}  // namespace kestrova
