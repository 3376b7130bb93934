// The kit's buttons in every theme, shape and density.

#include "screenshot_registry.h"

#include "gui/kit/widgets.h"

#include <QGridLayout>
#include <QLabel>

namespace {

// Draws one page with a grid row for each entry of THEMES() and saves it as a single picture, so
// the themes can be compared side by side. Each row is painted in its own panel colour, and its
// primary and secondary buttons are built from an AppearanceProfile local to that row.
void kit_buttons() {
    using namespace kestrova;
    QWidget page;
    page.resize(900, 520);
    auto* grid = new QGridLayout(&page);
    int row = 0;
    for (const auto& [key, colors] : THEMES()) {
        AppearanceProfile a;
        a.theme = key;
        auto* cell = new QWidget(&page);
        gui::set_background(cell, colors.panel);
        auto* line = new QHBoxLayout(cell);
        line->addWidget(gui::make_label(cell, colors.name, 10, true, colors.text));
        line->addWidget(gui::primary_button(cell, QStringLiteral("Get Inventory"), nullptr, &a));
        line->addWidget(gui::secondary_button(cell, QStringLiteral("Tutorials"), nullptr, &a));
        // The profile changes step by step within a row: the third button is soft and compact, and
        // the fourth is also large.
        a.button_shape = QStringLiteral("soft");
        a.layout_density = QStringLiteral("compact");
        line->addWidget(gui::primary_button(cell, QStringLiteral("Soft compact"), nullptr, &a));
        a.font_size = QStringLiteral("large");
        line->addWidget(gui::secondary_button(cell, QStringLiteral("Large text"), nullptr, &a));
        line->addWidget(gui::help_button(cell, QStringLiteral("appearance")));
        grid->addWidget(cell, row++, 0);
    }
    kestrova::shots::save(page, QStringLiteral("kit_buttons"));
}

}  // namespace

KESTROVA_SCREENSHOT("kit_buttons", kit_buttons);
