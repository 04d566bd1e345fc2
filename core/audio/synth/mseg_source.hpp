// A voice's MSEG as a source that lays down its breakpoints as the render reaches them, so a
// looping shape holds a dozen numbers instead of a minute of automation events.
#pragma once

#include "core/audio/engine/scheduled_source.hpp"
#include "core/audio/patch/patch.hpp"

#include <array>

namespace sv {

// Every stage lasts at least this long, so a zero time still ramps instead of jumping.
inline constexpr double MSEG_MIN_STAGE = 0.002;
// The gap before a loop restarts at point 0.
inline constexpr double MSEG_LOOP_GAP = 0.0005;
// Loops run for about this long, and at most MSEG_MAX_REPS times; then the level rests.
inline constexpr double MSEG_LOOP_SPAN = 60;
inline constexpr int MSEG_MAX_REPS = 400;
inline constexpr int MSEG_MAX_POINTS = 12;

// The MSEG reduced to what the render side reads: fixed size, so copying it never allocates.
struct MsegShape {
    std::array<double, MSEG_MAX_POINTS> stage{}; // seconds, at least MSEG_MIN_STAGE
    std::array<double, MSEG_MAX_POINTS> level{};
    int count = 0; // points
    int sus = -1;  // sustain index, -1 when none (or out of range)
    bool loop = false;
    int wrap = 0;        // the highest point a cycle reaches: the sustain point or the last
    long long items = 0; // breakpoints written after the start: ramps to points 1..wrap, restarts
    // Whether a release runs stages after the sustain point (else the schedule simply goes on).
    bool releases() const { return sus >= 0 && sus < count - 1; }
};

MsegShape msegShape(const Mseg& m);

// Walks the breakpoints forward in time: the same events, at the same sums of stage times, as
// writing the whole schedule as parameter automation from the note's start.
class MsegCursor {
  public:
    MsegCursor() = default;
    // The schedule from the note's start at t.
    MsegCursor(const MsegShape& s, double t);
    // The release part: the level v at t, then the stages after the sustain point.
    static MsegCursor release(const MsegShape& s, double t, double v);
    // The level at time x (seconds); x never goes back between calls. Before the start: 0.
    double valueAt(double x);

  private:
    void advance();
    const MsegShape* shape_ = nullptr;
    double start_ = 0;
    // The last breakpoint reached and the next one (a ramp ends at next; a restart jumps there).
    double prevT_ = 0, prevV_ = 0, nextT_ = 0, nextV_ = 0;
    bool nextRamp_ = false, hasNext_ = false;
    // The breakpoint generator: item k of a cycle (0 = restart at point 0's level, else a ramp
    // to point k) and the breakpoints still to come.
    int item_ = 1;
    int wrap_ = 0;
    long long left_ = 0;
    double x_ = 0; // time of the last generated breakpoint
};

// The level of the MSEG started at `start`, at time t (control side: what a release starts from).
double msegValueAt(const MsegShape& s, double start, double t);

// The source: 0 before the note's start, then the MSEG; release() at a note-off.
class MsegSourceNode final : public ScheduledSourceNode {
  public:
    MsegSourceNode(Context& ctx, const Mseg& m, double noteStart);
    const char* typeName() const override { return "MsegSource"; }
    // Runs the stages after the sustain point from t (only when there are any); once.
    void release(double t);
    const MsegShape& shape() const { return shape_; }

  protected:
    void process(RenderState& rs) override;
    Garbage* applyCommand(int op, double a, double b, Garbage* ptr) override;

  private:
    enum { OP_RELEASE = 2000 };
    const MsegShape shape_;
    const double noteStart_;
    bool releaseSent_ = false; // control side
    // Render side.
    MsegCursor cursor_;
    double releaseAt_ = -1; // pending release time, -1 when none
    double releaseFrom_ = 0;
};

// msegStart: the MSEG of a note started at noteStart, sounding from `from` on (a source wired
// later in the note is where it would have been). msegRelease: its release at t.
std::shared_ptr<MsegSourceNode> msegStart(Context& ctx, const Mseg& m, double noteStart, double from);
void msegRelease(MsegSourceNode& src, double t);

} // namespace sv
