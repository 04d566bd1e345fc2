// 8-bit console voice "cb-chip": pulse with four duties, the 32-step triangle, a 15-bit shift-
// register noise and a 32-step 4-bit wave, with band-limited steps and the console's timer pitch.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

#include <array>
#include <string_view>

namespace sv {

struct ChipWave {
    std::string_view name;
    std::array<int, 32> steps;
};
// The wave RAM presets, values 0..15.
const std::array<ChipWave, 8>& CHIP_WAVES();
// The 32 steps of a preset by name ("Saw" when unknown).
const std::array<int, 32>& chipWave(std::string_view name);

struct ChipMode {
    std::string_view key, label;
};
inline constexpr std::array<ChipMode, 4> CHIP_MODES = {
    {{"pulse", "Pulse"}, {"tri", "Triangle"}, {"noise", "Noise"}, {"wave", "Wave"}}};
// The processor index of a mode key (pulse when unknown).
int chipModeIndex(std::string_view key);

inline constexpr double NES_CLOCK = 1789773;
// The pitch the console's timer makes nearest f with a divider of 16 (pulse) or 32 (triangle).
double nesPitch(double f, int divider);

class ChipOsc {
  public:
    static constexpr std::string_view NAME = "cb-chip";
    enum Param { FREQUENCY, DETUNE, PW, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"frequency", 220, 1, 12000, true},
        {"detune", 0, -24000, 24000, true},
        {"pw", 0.5, 0.02, 0.98, true},
    };
    static constexpr int INPUTS = 0;
    static constexpr int OUTPUT_CHANNELS = 2;
    enum Mode { PULSE = 0, TRI = 1, NOISE = 2, WAVE = 3 };

    struct Options {
        int mode = PULSE;
        bool shortNoise = false;
        bool quant = false;
        std::array<int, 32> wave{};
        bool hasWave = false; // false: the "Saw" steps
        static Options fromJson(const Json& j);
    };

    void prepare(double sampleRate, const Options& options);
    void reset();
    bool process(const Block& b);

    // The noise register's next state (15 bits, taps at 0 and 1, or 0 and 6 when short).
    static unsigned lfsrStep(unsigned reg, bool shortMode);

  private:
    struct Edge {
        double pos = 0, jump = 0;
    };
    double sr_ = 48000;
    Options o_;
    std::array<double, 32> level_{};
    std::array<Edge, 32> edges_{};
    int edgeCount_ = 0;
    double phase_ = 0;
    double acc_ = 0;
    unsigned reg_ = 1;
    double prevY_ = 0, prevOut_ = 0; // DC blocker
};

} // namespace sv
