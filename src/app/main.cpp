/*
 * Passes the process arguments to the GUI's own main and returns its exit status.
 */
#include "gui/app/application.h"

int main(int argc, char** argv) { return kestrova::gui::main(argc, argv); }
