// Tuned feedback comb filter "cb-comb" with a damping low-pass in the loop.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

#include <array>
#include <vector>

namespace sv {

class Comb {
  public:
    static constexpr std::string_view NAME = "cb-comb";
    enum Param { CUTOFF, DETUNE, RES, DRIVE, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"cutoff", 220, 10, 22000, true},
        {"detune", 0, -24000, 24000, true},
        {"res", 0.5, 0, 1.2, true},
        {"drive", 0, 0, 1, false}, // damping
    };
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;
    static constexpr double MIN_FREQ = 20;

    struct Options {
        static Options fromJson(const Json&) { return {}; }
    };

    // Sizes the rings for the rate: they hold the delay of the lowest tuned frequency.
    void prepare(double sampleRate, const Options& options = {});
    void reset();
    bool process(const Block& b);

    int ringSize() const { return size_; }

  private:
    double sr_ = 48000;
    int size_ = 8192; // a power of two
    std::array<std::vector<float>, 2> ring_;
    int write_ = 0; // shared by the channels
    std::array<double, 2> lp_{};
    std::array<double, QUANTUM> delay_{}; // per-frame delay in samples
};

} // namespace sv
