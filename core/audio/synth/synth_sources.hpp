// Synth-wide modulation sources: LFO 1 and 2 (with the drawn custom wave), the step LFO, sample
// and hold, and the mod wheel, aftertouch and pitch-bend controls.
#pragma once

#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/patch/patch.hpp"
#include "core/util/random.hpp"

#include <array>
#include <memory>
#include <string_view>

namespace sv {

// The periodic wave of a drawn LFO cycle: the points interpolated to 256 samples (wrapping),
// harmonics 1-64 by DFT, not normalised. Cached by shape and rate.
std::shared_ptr<const PeriodicWave> customLfoWave(const std::array<double, LFO_SHAPE_POINTS>& shape,
                                                  double sampleRate);

// The step LFO's looped buffer: 16 x 512 frames in n = clamp(len, 1, 16) runs, run k holding step k.
std::shared_ptr<AudioBuffer> stepLfoBuffer(const StepLfo& s, double sampleRate);

class SynthSources {
  public:
    static constexpr int STEP_FRAMES = 16 * 512;
    static constexpr int SH_VALUES = 64;
    static constexpr int SH_HOLD = 512;

    // Builds and starts every source on ctx now.
    void build(Context& ctx, const Patch& p, Rng& rng);
    // Moves rates, waves and smoothing to the patch's settings from `now`.
    void apply(const Patch& p, double now);
    // Stops every source (the synth is going away or its context is).
    void stop();
    bool built() const { return ctx_ != nullptr; }

    // lfo1, lfo2, lfo3, sh, mw or at; nullptr for any other key.
    AudioNode* node(std::string_view key) const;
    ConstantSourceNode& bend() { return *bend_; }
    ConstantSourceNode& mw() { return *mw_; }
    ConstantSourceNode& at() { return *at_; }

  private:
    void startStep(const StepLfo& s, double now);
    static double smoothHz(double smooth);

    Context* ctx_ = nullptr;
    std::shared_ptr<OscillatorNode> lfo1_, lfo2_;
    std::array<double, LFO_SHAPE_POINTS> shape1_{}, shape2_{}; // the custom waves in use
    bool custom1_ = false, custom2_ = false;
    std::shared_ptr<AudioBufferSourceNode> stepSrc_;
    std::shared_ptr<BiquadFilterNode> stepLp_;
    StepLfo step_; // what the step buffer holds
    std::shared_ptr<AudioBufferSourceNode> shSrc_;
    std::shared_ptr<BiquadFilterNode> shLp_;
    std::shared_ptr<ConstantSourceNode> mw_, at_, bend_;
};

} // namespace sv
