// Where the interface meets the sound engine: the first gesture starts audio, Vol glides the master.
#pragma once

namespace sv {
class Sound;
}

namespace sv::gui {

class Shell;

// The splash's "OK", the first press or key once there is no splash, and every on-screen key start
// audio (on a null device where there is no sound hardware); Vol glides the master gain.
void connectSound(Shell& shell, Sound& sound);
// Forgets the hooks that outlive the shell (before the sound goes away).
void disconnectSound();

} // namespace sv::gui
