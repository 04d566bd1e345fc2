// West-coast voice "cb-wc": a complex oscillator (through-zero FM by a sine at a ratio), a sine
// wavefolder and a lowpass gate whose one envelope opens volume and brightness together; run at
// twice the sample rate and decimated.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

namespace sv {

class WcOsc {
  public:
    static constexpr std::string_view NAME = "cb-wc";
    enum Param { FREQUENCY, DETUNE, INDEX, FOLD, SYM, BRIGHT, RATIO, GATE, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"frequency", 220, 1, 12000, true},
        {"detune", 0, -24000, 24000, true},
        {"index", 1.5, 0, 12, true},
        {"fold", 0.3, 0, 1, true},
        {"sym", 0, 0, 1, true},
        {"bright", 0.7, 0, 1, true},
        {"ratio", 2, 0.0625, 16, false},
        {"gate", 0, 0, 1, false},
    };
    static constexpr int INPUTS = 0;
    static constexpr int OUTPUT_CHANNELS = 2;

    struct Options {
        double decay = 0.6; // s to fall by about 60 dB
        int mode = 0;       // 0 strike, 1 gate
        double vel = 0.8;
        double relT = 0.3; // s
        static Options fromJson(const Json& j);
    };

    void prepare(double sampleRate, const Options& options);
    void reset();
    // Answers false once the voice has fired, decayed and is done.
    bool process(const Block& b);

    double envelope() const { return e_; }

  private:
    double sr_ = 48000;
    Options o_;
    double peak_ = 0.87;
    double e_ = 0;
    bool open_ = false, attacking_ = false, fired_ = false, released_ = false;
    double age_ = 0; // s
    double modPh_ = 0, carPh_ = 0;
    double l1_ = 0, l2_ = 0;
    // Decimation filter (transposed direct form II) and its coefficients.
    double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, z1_ = 0, z2_ = 0;
    double prevS_ = 0, prevOut_ = 0; // DC blocker
};

} // namespace sv
