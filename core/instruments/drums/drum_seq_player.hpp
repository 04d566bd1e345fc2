// Playing the drum step sequencer: one step through `drums` with its parameter locks, the step
// clock at the Drum Synth tempo, and the offline render that plays a pattern exactly as the clock
// would.
#pragma once

#include "core/audio/clock.hpp"
#include "core/instruments/drums/drum_render.hpp"
#include "core/instruments/drums/drum_seq.hpp"
#include "core/instruments/drums/drums.hpp"
#include "core/util/random.hpp"

#include <functional>
#include <memory>

namespace sv {

class Loop;

// A hit as scheduled (for observers: tests, the command-line summary).
struct DsqPlayed {
    std::string key;
    double t = 0; // audio seconds
    double v = 0;
};

// dsqPlayStep: schedules every row's step at `index` at `time` (one step lasting `dur`), on the
// explicit engine or, when null, the live one. Locks apply to each call and are gone after it,
// also when a call throws. Answers the hits scheduled.
std::vector<DsqPlayed> dsqPlayStep(Drums& d, DrumEngine* e, const DsqPattern& p, int index, double time,
                                   double dur, int cycle, bool fill, Rng& rng);

// The sequencer's step clock: sixteenths at the tempo (read anew every step), clock swing 0.5 x
// the pattern set's swing, the current pattern taken at every step.
class DrumSeqPlayer {
  public:
    struct Options {
        std::function<double()> audioNow; // starts audio when needed; the audio clock's time
        std::function<double()> bpm;      // the Drum Synth tempo
        ClockSet* clocks = nullptr;
        DrumEngine* target = nullptr; // null: the live engine
        uint64_t seed = 0x5EC5EED;
    };
    DrumSeqPlayer(DsqState& state, Drums& drums, Loop& loop, Options o);
    ~DrumSeqPlayer();

    void start();
    void stop();
    void toggle() { running() ? stop() : start(); }
    bool running() const { return clock_->running(); }

    // Fill is held while true.
    bool fill = false;
    // Steps from this many on are not played (offline renders); negative for no end.
    int lastStep = -1;
    // The column shown as playing (-1 when none): set when the step sounds.
    int playingColumn() const { return column_; }
    // Steps that were due before the audio clock by more than the look-ahead (the timer was
    // held up): they are skipped rather than played late in a burst, and counted here.
    int lateSteps() const { return late_; }

    std::function<void()> onStart, onStop;
    std::function<void(int column)> onColumn;
    std::function<void(const DsqPlayed&)> onHit;
    Rng& rng() { return rng_; }

  private:
    void step(int step, double t, double d);
    DsqState& state_;
    Drums& drums_;
    Loop& loop_;
    Options o_;
    Rng rng_;
    std::unique_ptr<Clock> clock_;
    int column_ = -1;
    int late_ = 0;
    std::vector<uint64_t> marks_; // pending column marks
};

// Renders `cycles` passes of pattern `pat` through the drums' working kit at `bpm` with the
// set's swing, conditions cycle by cycle (Fill off) and chance drawn from `seed`, driven by the
// same clock as playback. `starts` holds the first frame of every hit.
struct DsqRender {
    DrumRender audio;
    std::vector<DsqPlayed> hits;
};
DsqRender dsqRender(Drums& d, const DsqState& state, int pat, double bpm, int cycles, uint64_t seed);

} // namespace sv
