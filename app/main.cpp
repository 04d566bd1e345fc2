// The desktop program.
#include "gui/shell/app_main.hpp"

int main(int argc, char** argv) { return sv::gui::runApp(argc, argv); }
