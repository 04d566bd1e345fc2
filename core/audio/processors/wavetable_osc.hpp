// Wavetable oscillator "cb-wt": 16 frames scanned by position, played from band-limited mip
// levels chosen once per block, with up to 7 panned unison copies.
#pragma once

#include "core/audio/processors/kernel_io.hpp"
#include "core/audio/wavetable/wt_mip.hpp"
#include "core/util/json.hpp"

#include <array>
#include <memory>
#include <string>

namespace sv {

class WtOsc {
  public:
    static constexpr std::string_view NAME = "cb-wt";
    static constexpr int MAX_UNI = 7;
    enum Param { FREQUENCY, DETUNE, POS, SPREAD, PARAM_COUNT };
    static constexpr ParamDesc PARAMS[PARAM_COUNT] = {
        {"frequency", 440, 0.1, 22000, true},
        {"detune", 0, -24000, 24000, true},
        {"pos", 0, 0, 1, true},
        {"spread", 0, 0, 100, false},
    };
    static constexpr int INPUTS = 0;
    static constexpr int OUTPUT_CHANNELS = 2;

    struct Options {
        std::string name = "Basic shapes";
        int uni = 1;
        // The shared tables; looked up by name on the control thread when the node is made.
        std::shared_ptr<const WtMip> table;
        static Options fromJson(const Json& j);
    };

    void prepare(double sampleRate, const Options& options);
    void reset();
    bool process(const Block& b);

    int copies() const { return n_; }
    // The mip level copy j played in the last block.
    int level(int j) const { return level_[static_cast<size_t>(j)]; }

  private:
    double sr_ = 48000;
    int n_ = 1;
    std::shared_ptr<const WtMip> table_; // released with the processor, off the render thread
    std::array<double, MAX_UNI> phase_{};
    std::array<double, MAX_UNI> panL_{}, panR_{};
    std::array<double, MAX_UNI> ratio_{};
    std::array<int, MAX_UNI> level_{};
};

} // namespace sv
