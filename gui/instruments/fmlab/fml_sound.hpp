// The FM Lab's own small synth: one "fmx" oscillator patch into the Lab bus (a gain and an
// analyser feeding the master bus), built on the first note, following the Lab patch live.
#pragma once

#include "core/audio/synth/synth.hpp"
#include "core/util/json.hpp"

#include <map>
#include <memory>

namespace sv {
class AnalyserNode;
class AudioNode;
class Context;
class GainNode;
class Sound;
} // namespace sv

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
    // The Lab bus's analyser (FFT 4096, smoothing 0.6) once the Lab synth is built.
    AnalyserNode* analyser() const { return analyser_.get(); }

    static constexpr int ANALYSER_FFT = 4096;
    static constexpr double ANALYSER_SMOOTHING = 0.6;

  private:
    Synth* ensure();
    // The Lab bus on context c, made again when the engine restarted on a new context.
    AudioNode& bus(Context& c);
    Sound* sound_;
    std::unique_ptr<Synth> synth_;
    Json fml_;
    double reverb_ = 0.15;
    std::map<int, NoteHandle> notes_;
    Context* busCtx_ = nullptr;
    std::shared_ptr<GainNode> busGain_;
    std::shared_ptr<AnalyserNode> analyser_;
};

} // namespace sv::gui
