// Auto level for one tool (the Synthesis tab's synth or the FM Lab's): one fixed gain per patch
// so that it lands near the target loudness, within the boost and cut limits.
#pragma once

#include "core/audio/level/norm_config.hpp"
#include "core/audio/level/norm_measure.hpp"
#include "core/util/loop.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sv {

inline constexpr int NORM_NOTE_SYNTH = 60;
inline constexpr int NORM_NOTE_FMLAB = 57;
inline constexpr double NORM_SOON_MS = 350;        // any patch edit
inline constexpr double NORM_AFTER_LOAD_MS = 60;   // loading a patch
inline constexpr double NORM_AFTER_TRIM_MS = 300;  // releasing the "Patch level" slider
inline constexpr double NORM_SAMPLE_WAIT_MS = 100; // sample oscillators still loading: poll
inline constexpr int NORM_SAMPLE_WAIT_TRIES = 30;
inline constexpr double NORM_LIMIT_EPS = 0.05; // dB; the chip says " (limit)" this close

// Measures a patch at a note and answers through done, now or later: the loudness (not finite
// when the render failed or was silent), or nothing when the measurement threw.
using MeasureFn =
    std::function<void(const Patch&, int note, std::function<void(std::optional<double>)> done)>;

// The gain in dB that auto level sets for a measured loudness: the target minus the loudness,
// held within the boost and cut limits.
double autoLevelGainDb(const NormCfg& cfg, double loudness);

// Measures through m; an exception is logged with the prefix "[norm]" and answered as nothing.
MeasureFn measureWith(NormMeasurer& m, std::function<void(const std::string&)> log = {});

class AutoLevel {
  public:
    AutoLevel(Loop& loop, std::string tool, MeasureFn measure);
    ~AutoLevel();
    AutoLevel(const AutoLevel&) = delete;
    AutoLevel& operator=(const AutoLevel&) = delete;

    // The tool's current patch (copied at the start of each run).
    std::function<Patch()> patch;
    // Sets normG on the tool's synths; smooth is false for a dropped boost.
    std::function<void(double normG, bool smooth)> apply;
    // Whether the patch's sample oscillators have their samples; unset means always.
    std::function<bool(const Patch&)> samplesReady;
    // Something the chip shows changed: every listener runs (chips, Options rows).
    uint64_t listen(std::function<void()> fn);
    void unlisten(uint64_t id);

    const std::string& tool() const { return tool_; }
    int note() const { return tool_ == "fmlab" ? NORM_NOTE_FMLAB : NORM_NOTE_SYNTH; }
    const NormCfg& cfg() const { return cfg_; }
    // New settings; the caller stores them and re-measures.
    void setCfg(const NormCfg& c);

    void normRun();
    // Runs normRun ms from now; a later call replaces an earlier one.
    void normSoon(double ms = NORM_SOON_MS);
    // normG = 10^(gain/20), 1 when off, to the tool's synths.
    void normApplyGain(bool smooth = true);
    // Loading a patch or changing what an oscillator is: a boost is dropped at once until the new
    // patch is measured. The drop is kept when that measurement fails: the old boost belonged to
    // another sound.
    void dropBoost();
    // The chip's click.
    void toggle();
    // A measurement kept from an earlier run of the program for the patch now loaded: its gain
    // applies at once (the limits of the current settings still hold), as if just measured.
    void restore(double loudness);

    double gainDb() const { return gainDb_; }
    double normG() const;
    std::optional<double> loudness() const { return loudness_; }
    bool busy() const { return busy_; }
    int runs() const { return run_; }

    std::string chipText() const;
    std::string chipTip() const;

  private:
    void measureWhenReady(int run, Patch p, int tries);
    void finish(int run, std::optional<double> loudness);
    void notify();

    Loop& loop_;
    std::string tool_;
    MeasureFn measure_;
    NormCfg cfg_;
    double gainDb_ = 0;
    std::optional<double> loudness_;
    bool busy_ = false;
    int run_ = 0; // newer runs make older ones stop at their next step
    Loop::TimerId soon_ = 0;
    Loop::TimerId wait_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<uint64_t, std::function<void()>> listeners_;
    uint64_t nextListener_ = 1;
};

} // namespace sv
