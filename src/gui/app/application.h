#pragma once

namespace kestrova::gui {

// Entry point of the desktop program: builds the application and runs its event loop.
int main(int argc, char** argv);

}  // namespace kestrova::gui
