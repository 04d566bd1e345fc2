// Flanger "cb-flanger": a short swept delay whose output returns to its input every sample.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

#include <array>
#include <vector>

namespace sv {

class Flanger {
  public:
    static constexpr std::string_view NAME = "cb-flanger";
    enum Param { RATE, DEPTH, DELAY, FEEDBACK, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"rate", 0.25, 0.01, 20, false},     // Hz
        {"depth", 0.6, 0, 1, false},
        {"delay", 3, 0.5, 15, false},        // ms
        {"feedback", 0.5, -0.95, 0.95, false},
    };
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;
    static constexpr double MAX_DELAY = 0.05; // seconds

    struct Options {
        static Options fromJson(const Json&) { return {}; }
    };

    void prepare(double sampleRate, const Options& options = {});
    void reset();
    bool process(const Block& b);

  private:
    double sr_ = 48000;
    int size_ = 4096; // a power of two
    std::array<std::vector<float>, 2> ring_;
    int write_ = 0;
    double lfo_ = 0; // phase 0..1 of the triangle sweep
};

} // namespace sv
