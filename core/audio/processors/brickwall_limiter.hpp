// Look-ahead brickwall limiter "cb-lim": 5 ms look-ahead, output never above the ceiling.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

#include <vector>

namespace sv {

class Lim {
  public:
    static constexpr std::string_view NAME = "cb-lim";
    enum Param { CEILING, RELEASE, ON, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"ceiling", -1, -24, 0, false},
        {"release", 0.08, 0.005, 2, false},
        {"on", 1, 0, 1, false},
    };
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;
    static constexpr int REPORT_BLOCKS = 30;

    struct Options {
        static Options fromJson(const Json&) { return {}; }
    };
    struct Report {
        double gr = 1; // lowest gain of the last 30 blocks
    };

    void prepare(double sampleRate, const Options& options = {});
    void reset();
    bool process(const Block& b);
    // The newest report, for the engine to collect after a block.
    PendingReport<Report> reports;

    int lookahead() const { return L_; }

  private:
    double sr_ = 48000;
    int L_ = 240;
    double attack_ = 0;
    double releaseSec_ = -1, releaseCoef_ = 0;
    // Rings of L + 1 entries: delayed left and right, and the target gain of each sample.
    std::vector<double> left_, right_, target_;
    int write_ = 0;
    // Sliding minimum of the targets: indices into the ring, increasing targets, as a deque.
    std::vector<long long> minIdx_;
    std::vector<double> minVal_;
    int minHead_ = 0, minCount_ = 0;
    long long serial_ = 0; // samples written so far
    double g_ = 1;
    double lowest_ = 1;
    int blocks_ = 0;
};

} // namespace sv
