// Pre-emptive output safety cap "cb-cap": looks 10 ms ahead and turns the output down so a
// burst stays within 8 LU of the ceiling for a moment and sustained loudness is held at it.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/audio/processors/loudness.hpp"
#include "core/util/json.hpp"

#include <array>
#include <optional>
#include <vector>

namespace sv {

class Cap {
  public:
    static constexpr std::string_view NAME = "cb-cap";
    enum Param { CEILING, ON, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"ceiling", -12, -40, 0, false}, // LUFS
        {"on", 1, 0, 1, false},
    };
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;
    static constexpr int CONTROL_BLOCK = 16;
    static constexpr int REPORT_BLOCKS = 35;

    struct Options {
        std::optional<KwCoefs> kw;              // the context rate's K-weighting; computed when absent
        static Options fromJson(const Json& j); // {kw: {shelf: {b, a}, highpass: {b, a}}}
    };
    struct Report {
        double g = 1; // lowest gain of the last 35 blocks
    };

    // Look-ahead in samples at a rate: 10 ms rounded up to whole control blocks.
    static int lookahead(double sampleRate);
    // The delay the cap adds, in seconds.
    static double latency(double sampleRate) { return lookahead(sampleRate) / sampleRate; }

    void prepare(double sampleRate, const Options& options = {});
    void reset();
    bool process(const Block& b);
    // The newest report, for the engine to collect after a block.
    PendingReport<Report> reports;

    double gain() const { return gain_; }

  private:
    double sr_ = 48000;
    int D_ = 480;
    double slowCoef_ = 0, attack_ = 0, release_ = 0;
    std::array<KWeighting, 2> kw_;
    std::vector<double> sq_; // the last D summed squares
    int sqPos_ = 0;
    double winSum_ = 0;
    double slow_ = 0;                    // 400 ms mean square
    std::vector<float> delayL_, delayR_; // input delayed by D
    int delayPos_ = 0;
    std::vector<double> targets_; // the last D / B + 1 block targets
    int targetPos_ = 0;
    double blockMin_ = 1;
    int inBlock_ = 0;     // samples into the current control block
    double loudTime_ = 0; // seconds the 10 ms loudness has stayed over ceiling + 2
    double gain_ = 1;
    double lowest_ = 1;
    int blocks_ = 0;
};

} // namespace sv
