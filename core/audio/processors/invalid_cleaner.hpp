// Invalid-audio cleaner "cb-clean": NaN and infinite samples become silence, the rest is
// clipped to +-16, and the count of removed samples is reported.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/util/json.hpp"

namespace sv {

class Clean {
  public:
    static constexpr std::string_view NAME = "cb-clean";
    static constexpr std::span<const ParamDesc> PARAMS{};
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUT_CHANNELS = 2;
    static constexpr int REPORT_BLOCKS = 40;
    static constexpr float LIMIT = 16;

    struct Options {
        static Options fromJson(const Json&) { return {}; }
    };
    struct Report {
        long long bad = 0; // samples removed since the last report
    };

    void prepare(double sampleRate, const Options& options = {});
    void reset();
    bool process(const Block& b);
    // The newest report, for the engine to collect after a block: ready at most every 40
    // blocks, only when something was removed.
    PendingReport<Report> reports;

  private:
    long long bad_ = 0;
    int blocks_ = 0;
};

} // namespace sv
