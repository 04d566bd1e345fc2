// Pitch shifter "cb-shift": two crossfaded read taps sweeping a short circular buffer.
#pragma once

#include "core/audio/processors/butterworth.hpp"
#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

#include <array>

namespace sv {

class Shift {
  public:
    static constexpr std::string_view NAME = "cb-shift";
    enum Param { SHIFT, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"shift", 12, -24, 24, false}, // semitones
    };
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;
    static constexpr int SIZE = 8192;  // ring length per channel, a power of two
    static constexpr int WINDOW = 2400; // samples one tap sweeps before the other takes over

    struct Options {
        static Options fromJson(const Json&) { return {}; }
    };

    void prepare(double sampleRate, const Options& options = {});
    void reset();
    bool process(const Block& b);

  private:
    std::array<std::array<float, SIZE>, 2> ring_{};
    int write_ = 0;     // shared by both channels
    double phase_ = 0;  // 0..1, the first tap's position in the window
    double sr_ = 48000;
    // Shifting up reads the ring faster than it was written: what would land above the Nyquist
    // frequency is taken out before it is written.
    std::array<ButterworthLowpass<3>, 2> antiAlias_;
    double antiAliasFor_ = 0; // the shift (semitones) the filters were designed for; 0: not in use
};

} // namespace sv
