// Starts the desktop program: options, folders, the window, the clean-exit marker.
#pragma once

namespace sv::gui {

int runApp(int argc, char** argv);

} // namespace sv::gui
