// Where the interface meets the sound engine: the first gesture starts audio, Vol glides the master,
// a tab change stops the clocks.
#include "gui/audio/sound_hooks.hpp"

#include "core/audio/sound.hpp"
#include "gui/shell/shell.hpp"
#include "gui/shell/splash.hpp"
#include "gui/widgets/keyboard.hpp"

namespace sv::gui {

void connectSound(Shell& shell, Sound& sound) {
    Sound* s = &sound;
    setSplashOkHook([s] { s->audio(); });
    Keyboard::setStartAudio([s] { s->audio(); });
    QObject::connect(&shell, &Shell::firstGesture, &shell, [s] { s->audio(); });
    // Showing another tab stops every step clock, wherever it was started.
    shell.addClockStopper([s] { s->clocks().stopAll(); });
    QObject::connect(&shell, &Shell::volumeChanged, &shell, [s](double vol) {
        if (!s->started()) return;
        s->bus().master->gain.setTargetAtTime(static_cast<float>(vol), s->now(), 0.02);
    });
}

void disconnectSound() {
    setSplashOkHook(nullptr);
    Keyboard::setStartAudio(nullptr);
}

} // namespace sv::gui
