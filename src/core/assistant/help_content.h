#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace kestrova {

using OrderedTexts = std::vector<std::pair<QString, QString>>;

// Help topics (key, text) in their fixed order.
const OrderedTexts& HELP_TEXT();
// Guided tips (wizard step id, tip) in the order of the wizard's steps.
const OrderedTexts& GUIDED_TIPS();

// The example address used in the business help text and the wizard's e-mail warning.
extern const char* const EXAMPLE_EMAIL;

QString get_help(const QString& topic);
QString guided_tip(const QString& step);

}  // namespace kestrova
