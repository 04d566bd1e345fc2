// The Sequencer mixer's audio graph on one context: a bus per track (inserts, EQ, fader, pan,
// meter, reverb and delay sends), the shared reverb and tempo-synced delay returns, the master
// strip, and the automation step that moves them while patterns play.
#pragma once

#include "core/audio/engine/analyser_node.hpp"
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/convolver_node.hpp"
#include "core/audio/engine/delay_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/audio/fx/impulse.hpp"
#include "core/audio/fx/rack.hpp"
#include "core/compose/sequencer/seq_auto.hpp"

#include <array>
#include <map>
#include <memory>

namespace sv {

struct SqBus {
    std::shared_ptr<GainNode> input, post, vol, sr, sd;
    std::unique_ptr<Rack> inserts, eq;
    std::shared_ptr<StereoPannerNode> pan;
    std::shared_ptr<AnalyserNode> analyser;
    // Automated values in force (parameter key -> value), kept across rebuilds while playing.
    std::map<std::string, double> overrides;
    bool autoPlaying = false;
};

class SqMixEnv {
  public:
    static constexpr double TRACK_GLIDE = 0.015, MASTER_GLIDE = 0.02, DELAY_GLIDE = 0.05;

    // Builds the master strip and both returns into `out`.
    SqMixEnv(Context& ctx, AudioNode& out, Rng& rng, FxServices services = {});
    ~SqMixEnv();
    SqMixEnv(const SqMixEnv&) = delete;
    SqMixEnv& operator=(const SqMixEnv&) = delete;

    Context& context() { return ctx_; }
    // sqBus: built on first use.
    SqBus& bus(int ti);
    bool built(int ti) const { return buses_[size_t(ti)] != nullptr; }
    // sqBusSet: the stored settings with the automated values on top.
    void setTrack(int ti, const SqTrack& t);
    // sqMixSet: master volume, reverb and delay (the delay time follows the tempo).
    void setMix(const SqDoc& d);
    // Sets the delay time again when it is more than 1 ms off the tempo's (the tempo can change
    // without the tempo field: a load, a generated song); answers whether it moved.
    bool followTempo(const SqDoc& d);
    // sqAutoStep.
    void autoStep(int ti, const SqTrack& t, const SqPattern& p, int step, double time, double stepDur);
    // Playback stopped: every bus drops its overrides and goes back to the knobs.
    void dropOverrides(const SqDoc& d);

    AnalyserNode& masterAnalyser() { return *masterAnalyser_; }
    AnalyserNode* trackAnalyser(int ti) { return built(ti) ? buses_[size_t(ti)]->analyser.get() : nullptr; }
    double delayTime() const { return delaySec_; }
    const ImpulseKeeper& impulse() const { return impulse_; }

  private:
    void strip(SqBus& b, const SqTrack& t, double at, double tc, const std::map<std::string, double>& ov);
    Json effEntry(const Json& base, const std::string& prefix, const std::map<std::string, double>& ov) const;

    Context& ctx_;
    Rng& rng_;
    FxServices services_;
    std::shared_ptr<GainNode> master_, rin_, rret_, din_, dfb_, dret_;
    std::shared_ptr<AnalyserNode> masterAnalyser_;
    std::shared_ptr<ConvolverNode> conv_;
    std::shared_ptr<DelayNode> delay_;
    std::shared_ptr<BiquadFilterNode> dtone_;
    ImpulseKeeper impulse_;
    double delaySec_ = -1;
    std::array<std::unique_ptr<SqBus>, SQ_TRACKS> buses_;
};

// Meter reading: the peak of the analyser's last 512 samples as (dB + 60) / 60 held to 0..1.
double sqMeterFraction(const AnalyserNode& a, bool* hot = nullptr);

} // namespace sv
