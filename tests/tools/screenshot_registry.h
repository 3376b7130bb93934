#pragma once

// Offscreen renders of the program's screens. Each screen family registers its shots in a
// file of its own (shots_<family>.cpp) with KESTROVA_SCREENSHOT; the program renders all of
// them (or those whose name contains a filter) into PNG files.

#include <QString>
#include <QWidget>

#include <functional>

namespace kestrova::shots {

// Renders one or more pictures; call save() for each.
using Shot = std::function<void()>;

struct Registration {
    Registration(const char* name, Shot shot);
};

// Shows `widget` offscreen at its current size, lets it lay out and paint, and writes
// OUTDIR/<name>.png.
void save(QWidget& widget, const QString& name);

#define KESTROVA_SHOT_CONCAT2(a, b) a##b
#define KESTROVA_SHOT_CONCAT(a, b) KESTROVA_SHOT_CONCAT2(a, b)
#define KESTROVA_SCREENSHOT(name, fn) \
    static const ::kestrova::shots::Registration KESTROVA_SHOT_CONCAT(kestrova_shot_, __LINE__)(name, fn)

}  // namespace kestrova::shots
