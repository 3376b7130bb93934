#pragma once

// Guidance shown while the owner describes a connector: connection-type labels, the
// option lists per connector context and a few guided steps per connection type.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kestrova {

// Connection type -> label of the wizard's option menus.
extern const std::vector<std::pair<QString, QString>> CONNECTION_LABELS;
// Connection type -> guided steps, in order.
extern const std::vector<std::pair<QString, QStringList>> GUIDED_STEPS;
// The steps for `unknown` and every type without a row.
extern const QStringList GUIDED_FALLBACK_STEPS;

QStringList guided_steps_for(const QString& connection_type);
// The label of a connection type; the type itself when it has none.
QString connection_label(const QString& connection_type);
// (connection type, label) pairs offered for inventory_source, website, pos or any other context.
std::vector<std::pair<QString, QString>> connection_options_for(const QString& context);

}  // namespace kestrova
