// Six-operator FM-matrix oscillator "cb-fmx": every operator can modulate every operator (itself
// included), by phase modulation, linear FM or through-zero FM, optionally 2x oversampled, with
// ADSR or DX-style envelopes, keyboard scaling, a pitch envelope, an LFO, glides between patches
// and automation lanes.
//
// Control side: create the node with dspProcessorOptions("cb-fmx", {the FM patch JSON, "vel"}),
// set "frequency", "detune", "index" and "warp", and open the gate ("gate" 1 at the note start, 0
// at note-off). A whole new patch is posted as a message: node.postMessage(patchJson) with any
// object that has "ops" (add "glide": true to travel to it, "auto" for lanes); it is parsed here,
// on the control thread, and swapped in at the start of the next block.
#pragma once

#include "core/audio/processors/fmx_patch.hpp"
#include "core/audio/processors/kernel_io.hpp"
#include "core/util/random.hpp"

#include <array>
#include <memory>

namespace sv {

class FmxOsc {
  public:
    static constexpr std::string_view NAME = "cb-fmx";
    enum Param { FREQUENCY, DETUNE, INDEX, WARP, GATE, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"frequency", 220, 0.1, 20000, true}, {"detune", 0, -24000, 24000, true}, {"index", 1, 0, 64, true},
        {"warp", 1, 0.25, 4, true},           {"gate", 0, 0, 1, false},
    };
    static constexpr int INPUTS = 0;
    static constexpr int OUTPUT_CHANNELS = 2;
    static constexpr double END_AFTER = 0.05; // s of silence with the gate closed before ending

    struct Options {
        FmxPatch patch;
        uint64_t seed = 1; // sample-and-hold values
        static Options fromJson(const Json& j);
    };
    // The load message: any object with "ops".
    static std::unique_ptr<ProcessorPayload> parsePayload(const Json& message);

    void prepare(double sampleRate, const Options& options);
    void reset();
    bool process(const Block& b);
    // Render thread: swaps in a new patch and answers the old one for freeing.
    Garbage* takePayload(ProcessorPayload* p);
    // The context time at the start of the next block (automation lanes and free-running LFOs).
    void setTime(double t) { time_ = t; }

  private:
    struct OpState {
        double phase = 0, y = 0, env = 0;
        int stage = 0;   // 0 idle, 1 attack, 2 decay/sustain, 3 release
        double db = -96; // DX envelope level
        int seg = 0;     // DX: 0 idle, 1..3 segments, 4 sustain, 5 release, 6 held
        double ksGain = 1, rateF = 1;
        // Per-block coefficients.
        double decayK = 0, relK = 0, vs = 1;
        std::array<double, 6> dxRate{}; // dB per substep, by segment
    };

    void noteOn(double f0);
    void noteOff();
    void applyLanes();
    void loadTargets(bool glide);
    void glideStep(double frac);
    double envStep(int k, double fs);
    bool opActive(int k) const; // envelope not idle
    double pitchEnvStep();
    // Answers the LFO's pitch factor and sets am (amplitude depth).
    double lfoStep(double& am);

    double sr_ = 48000;
    std::unique_ptr<FmxPayload> patch_ = std::make_unique<FmxPayload>(); // swapped on load
    Rng rng_;
    std::array<OpState, FMX_OPS> op_{};
    // The values in force (they glide towards the patch's after a load with glide).
    std::array<std::array<double, FMX_OPS>, FMX_OPS> m_{}, mT_{};
    std::array<double, FMX_OPS> r_{}, l_{}, detF_{}, fx_{};
    std::array<double, FMX_OPS> rT_{}, lT_{}, detFT_{}, fxT_{};
    bool gliding_ = false;
    std::array<bool, FMX_OPS> matters_{}; // heard or modulating something, this block
    std::array<int, FMX_MAX_LANES> laneAt_{};
    bool indexLane_ = false, warpLane_ = false;
    double indexOver_ = 1, warpOver_ = 1;
    // Pitch envelope (semitones).
    double pegValue_ = 0, pegStart_ = 0, pegTime_ = 0;
    int pegSeg_ = 3;
    // LFO.
    double lfoTime_ = 0, lfoPhase_ = 0, lfoHold_ = 0;
    // Output: two low-pass biquads at the doubled rate, DC blocker.
    double bq_[5] = {};
    std::array<double, 4> bz_{}; // z1, z2 of each stage
    double dcX_ = 0, dcY_ = 0;
    bool gate_ = false, played_ = false;
    double idle_ = 0; // s of finished blocks with the gate closed
    double time_ = 0;
    double vel_ = 0.8;
};

} // namespace sv
