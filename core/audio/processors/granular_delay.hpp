// Granular delay "cb-gdly": grains read back from a four-second stereo buffer, with feedback and
// a freeze that holds the buffer still.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"
#include "core/util/random.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace sv {

class Gdly {
  public:
    static constexpr std::string_view NAME = "cb-gdly";
    enum Param { TIME, SIZE, DENSITY, PITCH, SPRAY, FEEDBACK, FREEZE, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"time", 0.25, 0.01, 3.5, false},   // seconds back
        {"size", 0.12, 0.01, 0.8, false},   // grain length, seconds
        {"density", 20, 1, 120, false},     // grains per second
        {"pitch", 0, -24, 24, false},       // semitones
        {"spray", 0.1, 0, 1, false},        // random extra time, as a share of time
        {"feedback", 0.3, 0, 0.95, false},
        {"freeze", 0, 0, 1, false},         // frozen above 0.5
    };
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;
    static constexpr int MAX_GRAINS = 48;
    static constexpr int WINDOW_POINTS = 1025;

    struct Options {
        uint64_t seed = 1;
        static Options fromJson(const Json& j);
    };

    void prepare(double sampleRate, const Options& options);
    void prepare(double sampleRate);
    void reset();
    bool process(const Block& b);

    int bufferLength() const { return len_; }
    int activeGrains() const { return count_; }
    // Lowest and highest buffer index any grain has read since reset (for checks).
    int lowestRead() const { return lowestRead_; }
    int highestRead() const { return highestRead_; }

  private:
    struct Grain {
        double pos = 0;  // buffer index, kept in [0, len_)
        double inc = 1;
        int age = 0;
        int length = 0;
        int startAt = 0; // frame of the block where it begins sounding
        float gl = 0, gr = 0;
    };
    void startGrain(int frame, double back, int glen, double ratio, double norm);
    double read(const std::vector<float>& ch, double pos);

    double sr_ = 48000;
    int len_ = 0;
    uint64_t seed_ = 1;
    Rng rng_;
    std::array<std::vector<float>, 2> buf_;
    std::array<float, WINDOW_POINTS> window_{};
    std::array<Grain, MAX_GRAINS> grains_{};
    int first_ = 0, count_ = 0; // grains_ is a ring: the oldest at first_
    int write_ = 0;             // where the next block's input goes
    double countdown_ = 0;      // samples until the next grain
    std::array<std::array<float, QUANTUM>, 2> wet_{};
    int lowestRead_ = 0, highestRead_ = 0;
};

} // namespace sv
