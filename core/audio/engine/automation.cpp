// Automation events to segments and their evaluation.
#include "core/audio/engine/automation.hpp"
#include "core/audio/engine/vector_clones.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

// Ramp events carry their end time rather than their start, so segments() and cancelAndHold treat
// them separately.
bool isRamp(AutomationType t) {
    return t == AutomationType::LinearRamp || t == AutomationType::ExponentialRamp;
}

// Interpolates linearly between n samples spread evenly over [t0, t0 + dur]. For example, the
// curve {0, 1, 4} over 2 s at t0 + 1.5 gives pos 1.5, k 1, f 0.5 and the value 2.5. Before the
// start it gives the first sample, from the end on the last sample, and an empty curve gives 0.
double curveValue(const std::vector<float>& c, double t0, double dur, double t) {
    const size_t n = c.size();
    if (n == 0) return 0;
    if (t >= t0 + dur) return c[n - 1];
    if (t <= t0) return c[0];
    const double pos = (t - t0) * static_cast<double>(n - 1) / dur;
    const size_t k = static_cast<size_t>(pos);
    // Covers rounding that puts pos at n - 1 just before the end.
    if (k + 1 >= n) return c[n - 1];
    const double f = pos - static_cast<double>(k);
    return c[k] + (c[k + 1] - c[k]) * f;
}

// out[k] = base + d * mul^k, in four interleaved chains so the multiplications overlap, held in
// one vector (cloned for wider units; the lanes compute exactly what four scalars would).
using Double4 = double __attribute__((vector_size(32)));
using Float4 = float __attribute__((vector_size(16)));

// Each lane of chain holds d·mul^k for the k that falls in that lane modulo 4, and steps by mul^4.
// Lane 0 therefore ends at the first leftover k, and the scalar tail continues from there. For
// example, with n = 6 the vector loop writes k 0 to 3, chain[0] becomes d·mul^4, and the tail
// writes k 4 and 5.
SV_VECTOR_CLONES void geometric(float* out, int n, double base, double d, double mul) {
    const double m2 = mul * mul, m4 = m2 * m2;
    Double4 chain = {d, d * mul, d * m2, d * m2 * mul};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        // The sum is done in double and narrowed to float once per lane, exactly as in the scalar
        // tail.
        const Float4 v = __builtin_convertvector(base + chain, Float4);
        __builtin_memcpy(out + k, &v, sizeof v);
        chain *= m4;
    }
    double a = chain[0];
    for (; k < n; ++k) {
        out[k] = static_cast<float>(base + a);
        a *= mul;
    }
}

} // namespace

// Closed form of one segment at time t. t is not checked against the segment's bounds, so callers
// choose the segment first.
double segmentValue(const AutomationSegment& s, double t) {
    switch (s.kind) {
    case SegmentKind::Const:
        return s.v0;
    case SegmentKind::Linear:
        // A ramp with no length gives its end value.
        if (s.t1 <= s.t0) return s.v1;
        return s.v0 + (s.v1 - s.v0) * (t - s.t0) / (s.t1 - s.t0);
    case SegmentKind::Exponential:
        // Zero or a sign change cannot be reached exponentially: hold, then jump at the end.
        if (s.v0 * s.v1 <= 0 || s.t1 <= s.t0) return s.v0;
        return s.v0 * std::pow(s.v1 / s.v0, (t - s.t0) / (s.t1 - s.t0));
    case SegmentKind::Target:
        // A time constant of zero or less jumps straight to the target.
        if (s.tau <= 0) return s.v1;
        return s.v1 + (s.v0 - s.v1) * std::exp(-(t - s.t0) / s.tau);
    case SegmentKind::Curve:
        // The time is capped at holdTime, so a curve cut by cancelAndHold stays at the value it
        // had reached.
        return curveValue(*s.curve, s.t0, s.t1 - s.t0, std::min(t, s.holdTime));
    }
    return s.v0;
}

namespace {
// Per-frame factor (v1/v0)^(1/frames in the ramp). For example, a ramp from 1 to 2 over 1 s at
// 48000 Hz gives 2^(1/48000) per frame.
double exponentialMul(const AutomationSegment& s, double rate) {
    return std::pow(s.v1 / s.v0, 1.0 / ((s.t1 - s.t0) * rate));
}
// e^(-1/(tau·rate)) is the factor by which the distance to the target shrinks each frame.
double targetMul(const AutomationSegment& s, double rate) { return std::exp(-1.0 / (s.tau * rate)); }
} // namespace

// Factors are set only under the conditions in which fillAutomation calls geometric(). frameRate
// records the rate each factor was made for; every other segment is skipped and keeps its fields.
void prepareSegments(std::vector<AutomationSegment>& segs, double rate) {
    for (auto& s : segs) {
        if (s.kind == SegmentKind::Exponential && s.v0 * s.v1 > 0 && s.t1 > s.t0)
            s.frameMul = exponentialMul(s, rate);
        else if (s.kind == SegmentKind::Target && s.tau > 0)
            s.frameMul = targetMul(s, rate);
        else
            continue;
        s.frameRate = rate;
    }
}

// A curve owns the span [time, time + duration). No event may start inside an existing curve, and
// a new curve may not cover the start of an existing event.
bool AutomationTimeline::insert(const AutomationEvent& e) {
    // A curve may not overlap any other event, in either direction.
    for (const auto& o : events_) {
        if (o.type == AutomationType::SetValueCurve && e.time >= o.time &&
            e.time < o.time + o.duration)
            return false;
        if (e.type == AutomationType::SetValueCurve && o.time >= e.time &&
            o.time < e.time + e.duration)
            return false;
    }
    // upper_bound places the event after all events with the same time, so equal-time events keep
    // their insertion order.
    auto it = std::upper_bound(events_.begin(), events_.end(), e.time,
                               [](double t, const AutomationEvent& o) { return t < o.time; });
    events_.insert(it, e);
    return true;
}

void AutomationTimeline::cancelScheduledValues(double t) {
    // Removes every event at or after t, and also any curve that started before t but is still
    // running at t.
    std::erase_if(events_, [t](const AutomationEvent& e) {
        if (e.time >= t) return true;
        return e.type == AutomationType::SetValueCurve && e.time + e.duration > t;
    });
}

void AutomationTimeline::cancelAndHold(double t, double now) {
    (void)now;
    // v is taken from the timeline before any edit, because the edits below change what valueAt
    // would return.
    const double v = valueAt(t);
    // E2, the first event after t: a ramp is cut short so that it ends at t with the value it
    // had reached there.
    auto e2 = std::find_if(events_.begin(), events_.end(),
                           [t](const AutomationEvent& e) { return e.time > t; });
    // When the first event after t is a ramp, it is re-timed to end at t with value v, and it and
    // everything after it are replaced. The shape up to t stays the same. For example, a linear
    // ramp from 0 at 0 s to 10 at 2 s, held at 1 s, becomes a ramp to 5 at 1 s.
    if (e2 != events_.end() && isRamp(e2->type)) {
        AutomationEvent r = *e2;
        r.time = t;
        r.value = static_cast<float>(v);
        events_.erase(e2, events_.end());
        events_.push_back(r);
        return;
    }
    // Otherwise every event after t is removed; events exactly at t stay.
    std::erase_if(events_, [t](const AutomationEvent& e) { return e.time > t; });
    // E1, the last event at or before t: a target is frozen by a value at t, a curve is cut.
    AutomationEvent* e1 = nullptr;
    for (auto& e : events_)
        if (e.time <= t) e1 = &e;
    if (!e1) return;
    // A running SetTarget is frozen by a SetValue of v at t. It is appended last, which keeps the
    // list sorted, since every remaining event is at or before t.
    if (e1->type == AutomationType::SetTarget) {
        AutomationEvent s;
        s.type = AutomationType::SetValue;
        s.time = t;
        s.value = static_cast<float>(v);
        events_.push_back(s);
    } else if (e1->type == AutomationType::SetValueCurve && t < e1->time + e1->duration) {
        e1->holdTime = t;
    }
}

// Walks the sorted events with cur as the segment in progress, closing it at each event's time.
// The result covers -inf to +inf and always ends with an open segment, so it is never empty.
std::vector<AutomationSegment> AutomationTimeline::segments() const {
    std::vector<AutomationSegment> out;
    out.reserve(events_.size() * 2 + 1);
    constexpr double NEG_INF = -std::numeric_limits<double>::infinity();
    AutomationSegment cur; // the segment in progress (starts at -inf with the initial value)
    cur.kind = SegmentKind::Const;
    cur.v0 = initial_;
    // The ramp start point when no event precedes a ramp: the call time and the initial value.
    for (size_t i = 0; i < events_.size(); ++i) {
        const AutomationEvent& e = events_[i];
        if (isRamp(e.type)) {
            // The ramp replaces the running segment from its start point.
            double t0, v0;
            // The ramp's start point depends on the event before it. As the first event, it starts
            // at the insert time with the initial value. After a SetTarget, it starts at the later
            // of the target's time and the insert time. After a curve, it starts where the curve
            // ends or was cut; otherwise at the previous event's time. The start value is cur
            // evaluated at that point.
            if (i == 0) {
                t0 = e.insertTime;
                v0 = initial_;
            } else if (events_[i - 1].type == AutomationType::SetTarget) {
                t0 = std::max(events_[i - 1].time, e.insertTime);
                v0 = segmentValue(cur, t0);
            } else {
                t0 = events_[i - 1].type == AutomationType::SetValueCurve
                         ? std::min(events_[i - 1].time + events_[i - 1].duration,
                                    events_[i - 1].holdTime)
                         : events_[i - 1].time;
                v0 = segmentValue(cur, t0);
            }
            // A start later than the ramp's end leaves a ramp with no length. It is not emitted,
            // and the value jumps to the end value at the ramp's time.
            t0 = std::min(t0, e.time);
            if (t0 > cur.start) {
                cur.end = t0;
                out.push_back(cur);
            }
            AutomationSegment r;
            // r.start is kept no earlier than cur.start, so segments never overlap.
            r.start = t0 > cur.start ? t0 : cur.start;
            r.kind = e.type == AutomationType::LinearRamp ? SegmentKind::Linear
                                                          : SegmentKind::Exponential;
            r.t0 = t0;
            r.t1 = e.time;
            r.v0 = v0;
            r.v1 = e.value;
            if (e.time > r.start) {
                r.end = e.time;
                out.push_back(r);
            }
            // After a ramp, its end value holds from its end time until the next event.
            cur = AutomationSegment{};
            cur.start = e.time;
            cur.kind = SegmentKind::Const;
            cur.v0 = e.value;
            continue;
        }
        // v0 is the running value at the event time, so a SetTarget continues from whatever the
        // previous segment reached.
        const double v0 = segmentValue(cur, e.time);
        // Segments of zero length, from events at equal times, are dropped, so the later event
        // decides the value.
        if (e.time > cur.start || cur.start == NEG_INF) {
            cur.end = e.time;
            if (e.time > cur.start) out.push_back(cur);
        }
        AutomationSegment n;
        n.start = e.time;
        switch (e.type) {
        case AutomationType::SetValue:
            n.kind = SegmentKind::Const;
            n.v0 = e.value;
            break;
        case AutomationType::SetTarget:
            n.kind = SegmentKind::Target;
            n.v0 = v0;
            n.v1 = e.value;
            n.t0 = e.time;
            n.tau = e.timeConstant;
            break;
        // A curve adds two segments: the curve itself up to its end or cut time, then a constant
        // at the value reached there, which the next event closes.
        case AutomationType::SetValueCurve: {
            n.kind = SegmentKind::Curve;
            n.curve = e.curve.get();
            n.t0 = e.time;
            n.t1 = e.time + e.duration;
            n.holdTime = e.holdTime;
            // After the curve: its last value (or the value where it was cut) holds.
            const double endT = std::min(n.t1, e.holdTime);
            n.end = endT;
            out.push_back(n);
            n = AutomationSegment{};
            n.start = endT;
            n.kind = SegmentKind::Const;
            n.v0 = curveValue(*e.curve, e.time, e.duration, endT);
            break;
        }
        // Ramps never reach this switch; they were handled above.
        default:
            break;
        }
        cur = n;
    }
    // The last segment stays open to +inf.
    cur.end = std::numeric_limits<double>::infinity();
    out.push_back(cur);
    return out;
}

// Rebuilds all segments on every call and returns the value from the first segment whose end lies
// after t.
double AutomationTimeline::valueAt(double t) const {
    const auto segs = segments();
    for (const auto& s : segs)
        if (t < s.end) return segmentValue(s, t);
    // Reached only for a t that no end exceeds, such as +inf or NaN.
    return segs.back().v0;
}

bool fillAutomation(const std::vector<AutomationSegment>& segs, size_t& cursor, int64_t frame0,
                    double rate, int n, float* out, double* holdEnd) {
    if (holdEnd) *holdEnd = -std::numeric_limits<double>::infinity();
    // An empty list gives 0, although segments() never returns one.
    if (segs.empty()) {
        out[0] = 0.0f;
        return true;
    }
    // A cursor past the end, as after a shorter new timeline arrives, restarts from 0.
    if (cursor >= segs.size()) cursor = 0;
    const double t0 = static_cast<double>(frame0) / rate;
    // Time never goes back, except when a new timeline arrives (cursor reset to 0).
    while (cursor + 1 < segs.size() && segs[cursor].end <= t0) ++cursor;
    const AutomationSegment* s = &segs[cursor];
    const double tLast = static_cast<double>(frame0 + n - 1) / rate;
    // When the whole block lies in one constant segment, only out[0] is written, and holdEnd tells
    // the caller how long that value stays valid.
    if (s->kind == SegmentKind::Const && tLast < s->end) {
        out[0] = static_cast<float>(s->v0);
        if (holdEnd) *holdEnd = s->end;
        return true;
    }
    int i = 0;
    size_t c = cursor;
    while (i < n) {
        // The time of frame i (the first one is known already: a division less per block).
        const double ti = i == 0 ? t0 : static_cast<double>(frame0 + i) / rate;
        while (c + 1 < segs.size() && segs[c].end <= ti)
            ++c;
        const AutomationSegment& seg = segs[c];
        // Frames of this block that fall inside seg.
        int j = n;
        // j is the first frame past seg.end, found as ceil(end·rate − frame0). For example, with
        // end 0.5 s, rate 48000 and frame0 23990, endFrame is 24000 and j is 10, so frames 0 to 9
        // use this segment.
        const double endFrame = seg.end * rate;
        if (endFrame < static_cast<double>(frame0 + n)) {
            j = static_cast<int>(std::ceil(endFrame - static_cast<double>(frame0)));
            j = std::clamp(j, i + 1, n); // at least one frame, whatever the rounding
        }
        switch (seg.kind) {
        case SegmentKind::Const:
            std::fill(out + i, out + j, static_cast<float>(seg.v0));
            break;
        case SegmentKind::Linear: {
            if (seg.t1 <= seg.t0) {
                std::fill(out + i, out + j, static_cast<float>(seg.v1));
                break;
            }
            const double slope = (seg.v1 - seg.v0) / (seg.t1 - seg.t0);
            // Each frame is computed from base plus step times its offset, not accumulated, so
            // rounding does not build up along the run.
            const double base = seg.v0 + slope * (ti - seg.t0);
            const double step = slope / rate;
            for (int k = i; k < j; ++k) out[k] = static_cast<float>(base + step * (k - i));
            break;
        }
        case SegmentKind::Exponential: {
            // The same hold rule as segmentValue applies for zero, a sign change or no length.
            if (seg.v0 * seg.v1 <= 0 || seg.t1 <= seg.t0) {
                std::fill(out + i, out + j, static_cast<float>(seg.v0));
                break;
            }
            const double ratio = seg.v1 / seg.v0;
            const double span = seg.t1 - seg.t0;
            const double v = seg.v0 * std::pow(ratio, (ti - seg.t0) / span);
            // Starts at the exact value at ti and uses the prepared factor when it was made for
            // this rate; otherwise it computes the factor.
            geometric(out + i, j - i, 0, v, seg.frameRate == rate ? seg.frameMul : exponentialMul(seg, rate));
            break;
        }
        case SegmentKind::Target: {
            if (seg.tau <= 0) {
                std::fill(out + i, out + j, static_cast<float>(seg.v1));
                break;
            }
            // d is the distance to the target at ti; geometric shrinks it per frame and adds v1.
            const double d = (seg.v0 - seg.v1) * std::exp(-(ti - seg.t0) / seg.tau);
            geometric(out + i, j - i, seg.v1, d, seg.frameRate == rate ? seg.frameMul : targetMul(seg, rate));
            break;
        }
        case SegmentKind::Curve:
            // Curves have no per-frame factor, so each frame uses the closed form.
            for (int k = i; k < j; ++k)
                out[k] = static_cast<float>(
                    segmentValue(seg, static_cast<double>(frame0 + k) / rate));
            break;
        }
        i = j;
    }
    // A block that had to be walked is reported as not constant even if its values happen to be
    // equal, and holdEnd stays -inf.
    return false;
}

} // namespace sv
