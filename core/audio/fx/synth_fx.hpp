// The effect chain of one synth: rack -> drive -> cleaner -> bit-crush -> chorus -> post gain ->
// flush gate, with delay and reverb sends; idle effects are kept out of the graph.
#pragma once

#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/convolver_node.hpp"
#include "core/audio/engine/delay_node.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"
#include "core/audio/fx/impulse.hpp"
#include "core/audio/fx/post_gain.hpp"
#include "core/audio/fx/rack.hpp"

#include <map>

namespace sv {

// The crusher's curve; empty when unused (no curve at all). The drive uses driveCurve of the
// master bus, and no curve at all while unused.
std::vector<float> crushCurve(double crush);
// Bits of the crusher, 0 for "off" (below 0.01).
int crushBits(double crush);
// Delay time of a "Sync:" button: 60 / tempo x beats, rounded to 4 decimals.
double syncedDelayTime(double tempo, double beats);

class SynthFx {
  public:
    static constexpr double GLIDE = 0.03;      // seconds, time constant of built-in settings
    static constexpr double RATE_GLIDE = 0.05; // chorus rate
    static constexpr double IDLE = 0.001;      // mixes at or below this leave the graph
    static constexpr double MAX_DELAY = 2;     // seconds held by each delay line

    SynthFx(Context& ctx, Rng& rng, FxServices services = {});
    ~SynthFx();
    SynthFx(const SynthFx&) = delete;
    SynthFx& operator=(const SynthFx&) = delete;

    AudioNode& input() { return *in_; }
    AudioNode& output() { return *out_; }
    Rack& rack() { return rack_; }
    void setServices(FxServices services);

    // Applies the patch's rack, built-in effects and trim (live update: everything glides).
    void apply(const Patch& patch);
    // The rack's engine-load cost.
    double cost() const { return rack_.cost(); }
    // The auto-level factor (a bad one means none); the post gain is 10^(trim/20) x normGain,
    // the trim held to TRIM_MIN..TRIM_MAX. A smooth rise of more than POST_RISE_RATIO takes
    // about a second; anything else glides quickly (or lands at once).
    void setNormGain(double normGain, bool smooth = true);
    double postGainTarget() const { return postTarget_; }
    // The flush gate falls linearly to 0 within FLUSH_TIME.
    void gateClose();
    // The flush gate is 0 at now + delay and rises linearly to 1 over FADE_TIME.
    void gateOpen(double delay = FADE_DELAY);
    // Fresh effect memory after a patch change: new delay lines, pre-delay and convolver (same
    // impulse), and an empty rack.
    void resetMemory();

    // What is in the graph now.
    bool chorusRouted() const { return chorusOn_; }
    bool delayRouted() const { return delayOn_; }
    bool reverbRouted() const { return reverbOn_; }
    const ImpulseKeeper& impulse() const { return impulse_; }
    const WaveShaperNode& driveShaper() const { return *drive_; }
    const WaveShaperNode& crushShaper() const { return *crush_; }
    // The cleaner after the drive; null when the processor is unavailable.
    ProcessorNode* cleaner() const { return dynamic_cast<ProcessorNode*>(clean_.get()); }

  private:
    void buildDelay();
    void buildReverb();
    void routeDelayLoop(bool ping);
    void routeDriveDc(bool on);
    void route(const Fx& fx, bool force);
    void setPost(bool smooth);
    void glide(AudioParam& p, double v, double tc = GLIDE);

    Context& ctx_;
    Rng& rng_;
    FxServices services_;
    Rack rack_;
    std::shared_ptr<GainNode> in_, post_;
    std::shared_ptr<GainNode> out_; // the flush gate
    std::shared_ptr<AudioNode> clean_;
    std::shared_ptr<WaveShaperNode> drive_, crush_;
    std::shared_ptr<BiquadFilterNode> driveDc_; // in the chain only while the drive is
    // chorus
    std::shared_ptr<GainNode> chorusDry_, chorusWet_, chorusOut_, chorusMod_[2];
    std::shared_ptr<DelayNode> chorusLine_[2];
    std::shared_ptr<StereoPannerNode> chorusPan_[2];
    std::shared_ptr<OscillatorNode> chorusLfo_;
    // delay
    std::shared_ptr<GainNode> delaySend_, delayFb_, delayWet_;
    std::shared_ptr<DelayNode> line_[2];
    std::shared_ptr<BiquadFilterNode> tone_[2];
    std::shared_ptr<StereoPannerNode> delayPan_[2];
    // reverb
    std::shared_ptr<GainNode> reverbSend_, reverbWet_;
    std::shared_ptr<DelayNode> pre_;
    std::shared_ptr<ConvolverNode> conv_;
    ImpulseKeeper impulse_;

    std::map<const AudioParam*, double> last_; // the value each parameter was last sent to
    Fx fx_;                                    // the settings last applied
    double trim_ = 0;                          // dB
    double normG_ = 1;
    double postTarget_ = 1;
    double driveKey_ = -1, crushKey_ = -1; // the values the curves were made for
    bool applied_ = false;
    bool chorusOn_ = false, delayOn_ = false, reverbOn_ = false, ping_ = false, driveDcOn_ = false;
};

} // namespace sv
