// The MSEG's breakpoints generated in render order: ramps through the points, restarts of a loop,
// the rest after the last repetition, and the release from wherever the level was.
#include "core/audio/synth/mseg_source.hpp"

#include "core/audio/engine/context.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

MsegShape msegShape(const Mseg& m) {
    MsegShape s;
    // Points beyond MSEG_MAX_POINTS are dropped, and stage times below MSEG_MIN_STAGE are raised
    // to it.
    s.count = static_cast<int>(std::min<size_t>(m.pts.size(), MSEG_MAX_POINTS));
    for (int i = 0; i < s.count; ++i) {
        const MsegPoint& p = m.pts[static_cast<size_t>(i)];
        s.stage[static_cast<size_t>(i)] = std::max(MSEG_MIN_STAGE, p.d);
        // Levels travel as single precision, as automation values do.
        s.level[static_cast<size_t>(i)] = static_cast<float>(p.v);
    }
    if (s.count == 0) return s;
    // A sustain index outside 0..count-1 counts as no sustain.
    s.sus = m.sus >= 0 && m.sus < s.count ? m.sus : -1;
    s.loop = m.loop != 0;
    const int last = s.count - 1;
    s.wrap = s.sus >= 0 ? s.sus : last;
    double per = 0;
    // Stage 0 is not part of the cycle, because point 0 is reached at the start and at each
    // restart, not by a ramp.
    for (int i = 1; i <= s.wrap; ++i)
        per += s.stage[static_cast<size_t>(i)];
    // Worked examples: a 0.5 s cycle gives ceil(60 / 0.5) = 120 repetitions; a 0.1 s cycle gives
    // 600, capped at 400. The 0.01 floor keeps the division finite when the cycle is empty.
    const long long reps =
        std::min(MSEG_MAX_REPS, static_cast<int>(std::ceil(MSEG_LOOP_SPAN / std::max(0.01, per))));
    if (s.wrap == 0)
        s.items = 0; // nothing moves until release
    else if (s.loop && s.sus < 0)
        s.items = reps * (s.wrap + 1); // ramps, then a restart, each time
    else if (s.loop)
        s.items = s.wrap + reps * (s.wrap + 1); // ramps, then restart and ramps again
    else
        s.items = s.wrap;
    return s;
}

MsegCursor::MsegCursor(const MsegShape& s, double t)
    : shape_(&s), start_(t), prevT_(t), prevV_(s.count > 0 ? s.level[0] : 0), item_(1), wrap_(s.wrap),
      left_(s.items), x_(t) {
    // advance() copies the empty next values into prev, so prev is reset afterwards to the start
    // time and point 0's level.
    advance();
    prevT_ = t;
    prevV_ = s.count > 0 ? s.level[0] : 0;
}

MsegCursor MsegCursor::release(const MsegShape& s, double t, double v) {
    MsegCursor c;
    c.shape_ = &s;
    c.start_ = t;
    // Release ramps run from the point after sustain to the last point. left_ equals exactly that
    // many ramps, so the generator stops before it would wrap to a restart. For example, count 5
    // and sus 1 give ramps to points 2, 3 and 4.
    c.item_ = s.sus + 1;
    c.wrap_ = s.count - 1;
    c.left_ = s.releases() ? s.count - 1 - s.sus : 0;
    c.x_ = t;
    c.advance();
    c.prevT_ = t;
    c.prevV_ = v;
    return c;
}

void MsegCursor::advance() {
    prevT_ = nextT_;
    prevV_ = nextV_;
    if (left_ <= 0) {
        hasNext_ = false;
        return;
    }
    --left_;
    const int k = item_;
    // Item 0 is a restart: a jump (not a ramp) to point 0's level, MSEG_LOOP_GAP after the
    // previous breakpoint.
    if (k == 0) {
        x_ += MSEG_LOOP_GAP;
        nextV_ = shape_->level[0];
        nextRamp_ = false;
    } else {
        x_ += shape_->stage[static_cast<size_t>(k)];
        nextV_ = shape_->level[static_cast<size_t>(k)];
        nextRamp_ = true;
    }
    nextT_ = x_;
    hasNext_ = true;
    // After the wrap point, the next item is a restart.
    item_ = k == wrap_ ? 0 : k + 1;
}

double MsegCursor::valueAt(double x) {
    if (!shape_ || x < start_) return 0;
    // The cursor only moves forward, so a smaller x than in an earlier call still reads the later
    // segment. Past the last breakpoint, the last level holds.
    while (hasNext_ && x >= nextT_)
        advance();
    // For example, prev (1.0 s, 0.2) and next (1.5 s, 0.8) at x = 1.25 give 0.5. Before a restart,
    // the level holds prev until the jump.
    if (hasNext_ && nextRamp_) return prevV_ + (nextV_ - prevV_) * (x - prevT_) / (nextT_ - prevT_);
    return prevV_;
}

double msegValueAt(const MsegShape& s, double start, double t) {
    // Replays the schedule from the start on every call, so the cost grows with the number of
    // breakpoints up to t.
    MsegCursor c(s, start);
    return c.valueAt(t);
}

MsegSourceNode::MsegSourceNode(Context& ctx, const Mseg& m, double noteStart)
    : ScheduledSourceNode(ctx, 0, 1, {2, ChannelCountMode::Max, ChannelInterpretation::Speakers}, 1),
      shape_(msegShape(m)), noteStart_(noteStart), cursor_(shape_, noteStart) {}

void MsegSourceNode::release(double t) {
    // A release is sent at most once, only for a shape with stages after sustain and only for a
    // finite t.
    if (releaseSent_ || !shape_.releases() || !std::isfinite(t)) return;
    releaseSent_ = true;
    // The starting level is computed here by replaying from the note start and is sent with the
    // command, so the render side never needs the control side to read its cursor.
    const auto v = static_cast<float>(msegValueAt(shape_, noteStart_, t));
    sendCommand(OP_RELEASE, t, v);
}

Garbage* MsegSourceNode::applyCommand(int op, double a, double b, Garbage* ptr) {
    if (op == OP_RELEASE) {
        // The release is kept pending; process() switches to the release cursor when a sample's
        // time reaches it. Other ops go to the base class.
        releaseAt_ = a;
        releaseFrom_ = b;
        return ptr;
    }
    return ScheduledSourceNode::applyCommand(op, a, b, ptr);
}

std::shared_ptr<MsegSourceNode> msegStart(Context& ctx, const Mseg& m, double noteStart, double from) {
    auto src = ctx.make<MsegSourceNode>(m, noteStart);
    // A start requested in the past starts at the current time instead.
    src->start(std::max(from, ctx.currentTime()));
    return src;
}

void msegRelease(MsegSourceNode& src, double t) {
    src.release(t);
}

void MsegSourceNode::process(RenderState& rs) {
    AudioBus& out = output(0);
    out.setChannels(1);
    int b = 0, e = 0;
    if (!activeRange(rs, b, e)) {
        out.setSilent();
        return;
    }
    float* d = out.channel(0);
    // Frames outside the active range are zeroed, so a source that starts or stops mid-quantum is
    // silent on both sides.
    std::fill(d, d + b, 0.0f);
    for (int k = b; k < e; ++k) {
        // Each sample's time in seconds is the absolute frame divided by the rate, the same clock
        // the breakpoints use.
        const double x = static_cast<double>(rs.frame + k) / rs.rate;
        if (releaseAt_ >= 0 && x >= releaseAt_) {
            cursor_ = MsegCursor::release(shape_, releaseAt_, releaseFrom_);
            // Resetting the time to -1 makes the switch to the release cursor happen once.
            releaseAt_ = -1;
        }
        d[k] = static_cast<float>(cursor_.valueAt(x));
    }
    std::fill(d + e, d + RENDER_QUANTUM, 0.0f);
    out.setAudible();
}

} // namespace sv
