// Additive oscillator "cb-add": 64 sine partials from up to 8 spectral frames morphed by position,
// with tilt, odd/even balance, stretch, damping, a band edge and a fixed RMS level.
#pragma once

#include "core/audio/engine/processor_payload.hpp"
#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

#include <array>
#include <cstdint>

namespace sv {

class AddOsc {
  public:
    static constexpr std::string_view NAME = "cb-add";
    static constexpr int PARTIALS = 64;
    static constexpr int MAX_FRAMES = 8;
    static constexpr double TARGET_RMS = 0.35;
    static constexpr double MAX_GAIN = 4;
    enum Param { FREQUENCY, DETUNE, POS, TILT, ODDEVEN, STRETCH, DAMP, PARAM_COUNT };
    // Every parameter is read once per block (its first value): the partial amplitudes are
    // interpolated across the block instead.
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"frequency", 220, 1, 12000, true},
        {"detune", 0, -24000, 24000, true},
        {"pos", 0, 0, 1, true},
        {"tilt", 0, -24, 24, true},
        {"oddeven", 0, -1, 1, true},
        {"stretch", 0, -0.2, 0.2, false},
        {"damp", 0, 0, 1, false},
    };
    static constexpr int INPUTS = 0;
    static constexpr int OUTPUT_CHANNELS = 2;

    struct Frames {
        std::array<std::array<float, PARTIALS>, MAX_FRAMES> a{};
        int count = 1;
        // A list of frames (or one frame as a plain list of numbers); missing or negative values
        // count as 0, frames past 8 are dropped. No list: one frame with only the fundamental.
        static Frames fromJson(const Json& j);
        bool operator==(const Frames&) const = default;
    };
    // The frames message ({"frames": [...]}) as it travels to the render thread.
    struct FramesPayload : ProcessorPayload {
        Frames frames;
    };
    // The payload of a message with a "frames" member, or nullptr.
    static std::unique_ptr<ProcessorPayload> parsePayload(const Json& message);

    struct Options {
        Frames frames;
        uint64_t seed = 1; // start phases
        static Options fromJson(const Json& j);
    };

    void prepare(double sampleRate, const Options& options);
    // Fresh random phases, amplitudes at 0, time at 0.
    void reset();
    bool process(const Block& b);
    // Render thread: copies the new frames and gives the record back.
    Garbage* takePayload(ProcessorPayload* p);

    // The amplitude every partial is heading for at the end of the last block.
    const std::array<double, PARTIALS>& targets() const { return amp_; }

  private:
    // Sets tgt_ from the block's parameters (before normalising and gain).
    void computeTargets(double f, double pos, double tilt, double oddEven, double stretch, double damp);

    double sr_ = 48000;
    uint64_t seed_ = 1;
    const float* sine_ = nullptr;
    Frames frames_;
    std::array<double, PARTIALS> phase_{}; // cycles, 0..1
    std::array<double, PARTIALS> inc_{};   // phase step per sample
    std::array<double, PARTIALS> amp_{};   // amplitude reached at the end of the last block
    std::array<double, PARTIALS> tgt_{};   // this block's end amplitudes
    double time_ = 0;                      // seconds since start, for damping
};

} // namespace sv
