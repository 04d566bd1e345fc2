// Character filter "cb-vcf": a state-variable filter with low/band/high morph, an MS-20-style
// filter and an acid (diode-ladder-like) filter, each run at twice the sample rate.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

#include <array>

namespace sv {

class Vcf {
  public:
    static constexpr std::string_view NAME = "cb-vcf";
    enum Param { CUTOFF, DETUNE, RES, DRIVE, MORPH, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"cutoff", 1000, 10, 22000, true}, {"detune", 0, -24000, 24000, true}, {"res", 0.2, 0, 1.2, true},
        {"drive", 0, 0, 1, false},         {"morph", 0, 0, 1, true},
    };
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;

    enum Model { SVF, MS20, ACID };
    struct Options {
        Model model = SVF;
        static Options fromJson(const Json& j); // {model: "svf" | "ms20" | "acid"}
    };

    void prepare(double sampleRate, const Options& options);
    void reset();
    // Answers false once the processor has ended (stop, long silence or a lost input).
    bool process(const Block& b);

  private:
    using State = std::array<double, 4>;
    // One frame of one channel: two identical sub-steps at twice the rate, averaged.
    // r is the svf's damping R, or res for the other models.
    double tick(State& z, double x, double g, double r, double morph, double drive, double dg, double fthDg);
    double coef(double cutoff, double detune) const;

    double sr_ = 48000;
    Model model_ = SVF;
    bool ended_ = false;
    bool heard_ = false; // a non-zero input sample has arrived
    long long silentFrames_ = 0;
    long long unconnectedFrames_ = 0;
    // Coefficient reuse while cutoff and detune stay put, and the start of the next ramp.
    bool haveG_ = false;
    double gCutoff_ = 0, gDetune_ = 0, g_ = 0;
    double gLast_ = 0; // g at the last frame of the previous block
    std::array<State, 2> z_{};
    std::array<double, QUANTUM> gFrame_{};
};

} // namespace sv
