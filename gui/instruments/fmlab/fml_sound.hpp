// The FM Lab's own small synth: one "fmx" oscillator patch into the master bus, built on the
// first note, following the Lab patch live.
#pragma once

#include "core/audio/synth/synth.hpp"
#include "core/util/json.hpp"

#include <map>
#include <memory>

namespace sv {
class Sound;
}

namespace sv::gui {

class FmlSound {
  public:
    explicit FmlSound(Sound* sound) : sound_(sound) {}
    ~FmlSound();
    void noteOn(int midi, double velocity);
    void noteOff(int midi);
    void allOff();
    // Stops the notes and silences the tails at once (before a whole new patch).
    void flush();
    void update(const Json& fml, double reverb, bool structural);
    bool built() const { return synth_ != nullptr; }

  private:
    Synth* ensure();
    Sound* sound_;
    std::unique_ptr<Synth> synth_;
    Json fml_;
    double reverb_ = 0.15;
    std::map<int, NoteHandle> notes_;
};

} // namespace sv::gui
