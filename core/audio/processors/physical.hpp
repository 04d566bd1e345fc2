// Physical-model oscillator "cb-phys": a waveguide string (plucked, struck or bowed), a blown reed
// on a cylindrical bore, and modal resonator banks for bar, bell, glass, membrane and plate.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"
#include "core/util/random.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sv {

// Mode ratios of the modal models, by model number (bar 2 ... plate 6); the others use the bar's.
std::span<const double> physModes(int model);

class PhysOsc {
  public:
    static constexpr std::string_view NAME = "cb-phys";
    enum Model { STRING = 0, REED, BAR, BELL, GLASS, DRUM, PLATE };
    enum Excite { PLUCK = 0, STRIKE, BOW };
    static constexpr double MIN_FREQ = 20; // the delay line holds one period of this
    static constexpr int MAX_MODES = 12;
    enum Param { FREQUENCY, DETUNE, BRIGHT, EXC, GATE, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"frequency", 220, 1, 12000, true}, {"detune", 0, -24000, 24000, true}, {"bright", 0.6, 0, 1, true},
        {"exc", 0.5, 0, 2, true},           {"gate", 0, 0, 1, false},
    };
    static constexpr int INPUTS = 0;
    static constexpr int OUTPUT_CHANNELS = 2;

    // Taken at creation only; clamped as read.
    struct Options {
        int model = STRING;
        int exc = PLUCK;
        double decay = 1.5; // ring time to -60 dB, s (at least 0.03)
        double pos = 0.13;  // pick or strike position, 0.02..0.5
        double stiff = 0;   // 0..1
        double hard = 0.5;  // 0..1
        double press = 0.6; // reed pressure 0..1
        double vel = 0.8;   // curved note velocity 0..1
        double relT = 0.3;  // ring time after note-off, s (at least 0.08)
        uint64_t seed = 1;  // noise
        static Options fromJson(const Json& j);
    };

    // Sizes the delay line and excitation buffer for the rate (one period of MIN_FREQ).
    void prepare(double sampleRate, const Options& options);
    void reset();
    bool process(const Block& b);

    int lineSize() const { return static_cast<int>(line_.size()); }

  private:
    void noteOn(double f0);
    double white() { return rng_.range(-1, 1); }
    // Recomputes the modal coefficients for pitch f, brightness br and ring time t60.
    void modalCoefficients(double f, double br, double t60);
    double stringSample(double f, double br, double t60, double x);
    double reedSample(double f, double br, double e);
    double modalSample(double x);
    double readLine(double delay) const;

    double sr_ = 48000;
    Options o_;
    Rng rng_;
    std::vector<float> line_; // power-of-two ring
    int mask_ = 0;
    int write_ = 0;
    std::vector<float> exc_; // excitation buffer, preallocated for the longest period
    int excLen_ = 0, excRead_ = 0;
    bool gate_ = false, released_ = false, started_ = false;
    int64_t sinceOff_ = 0;                // samples since note-off
    double lp_ = 0;                       // string loop low-pass
    std::array<double, 2> apX_{}, apY_{}; // string stiffness all-passes
    double bowNoise_ = 0;
    double boreLp_ = 0, breath_ = 0; // reed
    double dcX_ = 0, dcY_ = 0;
    // Modal bank.
    std::span<const double> ratios_;
    std::array<double, MAX_MODES> a_{}, b_{}, g_{}, y1_{}, y2_{};
    double coefF_ = -1, coefBr_ = -1, coefT60_ = -1; // what the coefficients were made for
    // String loop coefficients, cached per pitch, brightness and ring time.
    double sF_ = -1, sBr_ = -1, sT60_ = -1, sGain_ = 0, sA_ = 0, sC_ = 0, sL_ = 2;
};

} // namespace sv
