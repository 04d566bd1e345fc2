// Loudness and true-peak meter "cb-loud": momentary, short-term and integrated loudness of a
// K-weighted input, and the true peak of the raw input, reported every 100 ms.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/audio/processors/loudness.hpp"
#include "core/util/json.hpp"

#include <array>
#include <vector>

namespace sv {

class Loud {
  public:
    static constexpr std::string_view NAME = "cb-loud";
    static constexpr std::span<const ParamDesc> PARAMS{};
    static constexpr int INPUTS = 2; // 0: K-weighted stereo, 1: raw stereo
    static constexpr int OUTPUT_CHANNELS = 0;
    static constexpr int MAX_GATING = 36000; // about an hour of 100 ms steps

    struct Options {
        static Options fromJson(const Json&) { return {}; }
    };
    struct Report {
        double m = NEG_INF, s = NEG_INF, i = NEG_INF; // LUFS
        double tp = -180, pk = -180;                  // dB
    };

    void prepare(double sampleRate, const Options& options = {});
    void reset();
    bool process(const Block& b);
    // The one message the meter takes: "reset" clears the history and the peak.
    enum Command { RESET };
    static constexpr MessageName MESSAGES[] = {{"reset", RESET}};
    void command(int op);
    // The newest report, for the engine to collect after a block.
    PendingReport<Report> reports;

  private:
    void clearHistory();
    void endStep();

    double sr_ = 48000;
    int hop_ = 4800;
    double acc_ = 0;
    int frames_ = 0;
    std::array<double, 30> ring_{}; // mean squares of the last 30 steps
    int ringCount_ = 0, ringPos_ = 0;
    std::vector<double> gating_; // a ring of MAX_GATING entries
    int gatingCount_ = 0, gatingPos_ = 0;
    std::array<std::array<double, 4>, 2> hist_{};
    double blockPeak_ = 0, maxPeak_ = 0;
    long long sinceClear_ = 0; // frames since the last reset
};

} // namespace sv
