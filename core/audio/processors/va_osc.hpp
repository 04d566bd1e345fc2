// Band-limited virtual-analogue oscillator "cb-va": saw, pulse, triangle and sine with unison,
// spread, hard sync, wavefold, drift and a sub-oscillator one octave down.
#pragma once

#include "core/audio/processors/decimator.hpp"
#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"
#include "core/util/random.hpp"

#include <array>
#include <cstdint>

namespace sv {

class VaOsc {
  public:
    static constexpr std::string_view NAME = "cb-va";
    static constexpr int MAX_UNI = 7;
    enum Param { FREQUENCY, DETUNE, PW, SYNC, FOLD, DRIFT, SUB, SPREAD, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"frequency", 440, 0.1, 22000, true},
        {"detune", 0, -24000, 24000, true},
        {"pw", 0.5, 0.02, 0.98, true},
        {"sync", 1, 1, 16, true},
        {"fold", 0, 0, 1, true},
        {"drift", 0, 0, 1, false},
        {"sub", 0, 0, 1, false},
        {"spread", 0, 0, 100, false},
    };
    static constexpr int INPUTS = 0;
    static constexpr int OUTPUT_CHANNELS = 2;

    enum Shape { SAW = 0, PULSE = 1, TRIANGLE = 2, SINE = 3 };
    struct Options {
        int uni = 1;       // unison copies, 1-7
        int shape = SAW;   // Shape
        uint64_t seed = 1; // start phases and drift; every node should get its own
        static Options fromJson(const Json& j);
    };

    void prepare(double sampleRate, const Options& options);
    // Random start phases (so copies never start in phase), drift and sub phase at rest.
    void reset();
    // Writes one stereo output; answers false once the processor has ended.
    bool process(const Block& b);

    int copies() const { return n_; }
    double panLeft(int j) const { return panL_[j]; }
    double panRight(int j) const { return panR_[j]; }

  private:
    // Advances the sub-oscillator (a square an octave below) and answers its next sample.
    double nextSub(double dt);

    double sr_ = 48000;
    int n_ = 1;
    int shape_ = SAW;
    uint64_t seed_ = 1;
    Rng rng_;
    std::array<double, MAX_UNI> slave_{}, master_{};
    std::array<double, MAX_UNI> driftOffset_{}, driftVelocity_{};
    std::array<double, MAX_UNI> panL_{}, panR_{};
    std::array<double, MAX_UNI> ratio_{}; // per-block frequency factor of each copy
    double subPhase_ = 0;
    // Hard sync and wavefolding run Decimator::FACTOR times oversampled from their first use on.
    bool oversampled_ = false;
    std::array<double, MAX_UNI> held_{}; // each copy's last sub-sample, held back for the sync step
    std::array<Decimator, 2> decimators_;
    std::array<float, 2> lastOut_{};

    void processOversampled(const Block& b, int n, double norm);
};

} // namespace sv
