// Phaser "cb-phaser": up to eight swept all-pass stages with per-sample feedback from the last
// stage into the first (a node graph would need a quantum of delay in that loop).
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

#include <array>

namespace sv {

class Phaser {
  public:
    static constexpr std::string_view NAME = "cb-phaser";
    enum Param { STAGES, RATE, DEPTH, CENTER, FEEDBACK, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"stages", 6, 1, 8, false},
        {"rate", 0.4, 0.01, 20, false},       // Hz
        {"depth", 0.7, 0, 1, false},
        {"center", 900, 20, 12000, false},    // Hz
        {"feedback", 0.5, -0.95, 0.95, false},
    };
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;
    static constexpr int MAX_STAGES = 8;
    static constexpr double Q = 0.6;
    static constexpr int COEF_EVERY = 16; // frames between coefficient updates

    struct Options {
        static Options fromJson(const Json&) { return {}; }
    };

    void prepare(double sampleRate, const Options& options = {});
    void reset();
    bool process(const Block& b);

  private:
    double sr_ = 48000;
    double lfo_ = 0; // phase 0..1 of the sine sweep
    std::array<double, MAX_STAGES> b0_{}, b1_{}, a1_{}, a2_{}; // b2 of an all-pass is 1
    std::array<std::array<double, MAX_STAGES>, 2> z1_{}, z2_{};
    std::array<double, 2> last_{}; // the last stage's previous output per channel
};

} // namespace sv
