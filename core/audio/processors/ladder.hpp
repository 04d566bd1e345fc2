// Four-pole transistor-ladder filter "cb-ladder" (LP24, LP12, HP, BP) with drive and
// self-oscillation, run at twice the sample rate.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

#include <array>

namespace sv {

class Ladder {
  public:
    static constexpr std::string_view NAME = "cb-ladder";
    enum Param { CUTOFF, DETUNE, RES, DRIVE, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"cutoff", 1000, 10, 22000, true},
        {"detune", 0, -24000, 24000, true},
        {"res", 0.2, 0, 1.2, true},
        {"drive", 0, 0, 1, false},
    };
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;

    enum Mode { LP24 = 0, LP12 = 1, HP = 2, BP = 3 };
    struct Options {
        Mode mode = LP24;
        static Options fromJson(const Json& j); // {mode: 0-3}
    };

    void prepare(double sampleRate, const Options& options);
    void reset();
    bool process(const Block& b);

  private:
    // Recomputes G only when cutoff or detune moved by more than 0.05 %.
    void updateCoef(double cutoff, double detune);

    double sr_ = 48000;
    Mode mode_ = LP24;
    bool haveCoef_ = false;
    double coefCutoff_ = 0, coefDetune_ = 0, G_ = 0;
    std::array<std::array<double, 4>, 2> z_{};
    std::array<double, QUANTUM> gFrame_{}; // per-frame G while cutoff or detune move
};

} // namespace sv
