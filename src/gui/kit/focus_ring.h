#pragma once

// Where the keyboard is: a two-colour ring (dark outside, light inside) drawn just inside
// the control that has the keyboard focus, over whatever its own style paints. One of the
// two colours stands out by at least 3:1 from any colour beneath it, so every theme and
// every control shows focus the same way.

class QWidget;

namespace kestrova::gui {

inline constexpr int FOCUS_RING_WIDTH = 2;  // each of the two colours, in pixels

// Starts drawing the ring for the running application; calling it again does nothing. The
// kit's buttons call it, so every screen built from the kit has it.
void install_focus_ring();

// The control the ring is drawn on now; nullptr when none.
QWidget* focus_ring_target();

}  // namespace kestrova::gui
