// Parameter automation as an event list, turned into contiguous segments that the render side
// evaluates with closed forms (W3C event semantics, ordering, cancel and hold).
#pragma once

#include <limits>
#include <memory>
#include <vector>

namespace sv {

enum class AutomationType { SetValue, LinearRamp, ExponentialRamp, SetTarget, SetValueCurve };

struct AutomationEvent {
    AutomationType type = AutomationType::SetValue;
    double time = 0;         // start time; for ramps, the end time
    float value = 0;         // value, ramp end value or target
    double timeConstant = 0; // SetTarget
    double duration = 0;     // SetValueCurve
    double insertTime = 0;   // context time when the event was added
    double holdTime = std::numeric_limits<double>::infinity(); // curve cut by cancelAndHold
    std::shared_ptr<const std::vector<float>> curve;
};

enum class SegmentKind { Const, Linear, Exponential, Target, Curve };

// One stretch of the timeline [start, end) with the closed form that holds there.
struct AutomationSegment {
    double start = -std::numeric_limits<double>::infinity();
    double end = std::numeric_limits<double>::infinity();
    SegmentKind kind = SegmentKind::Const;
    double v0 = 0, v1 = 0; // start and end (or target) values
    double t0 = 0, t1 = 0; // ramp or curve span
    double tau = 0;        // Target
    const std::vector<float>* curve = nullptr;
    double holdTime = std::numeric_limits<double>::infinity();
    // Exponential and Target: the factor from one frame to the next at frameRate (set by
    // prepareSegments, so the render side need not compute it every block).
    double frameRate = 0, frameMul = 0;
};

// The events of one parameter, kept sorted; the methods follow the W3C rules.
class AutomationTimeline {
public:
    explicit AutomationTimeline(float initial = 0) : initial_(initial) {}

    const std::vector<AutomationEvent>& events() const { return events_; }
    float initial() const { return initial_; }
    void setInitial(float v) { initial_ = v; }

    // Inserts after events of the same time; answers false (and changes nothing) for a
    // curve that would overlap another event.
    bool insert(const AutomationEvent& e);
    void cancelScheduledValues(double t);
    // now is the context time of the call (ramps following a running SetTarget start there).
    void cancelAndHold(double t, double now);

    // Contiguous segments covering all time, ready for the render side.
    std::vector<AutomationSegment> segments() const;
    // The automation value at time t (sample times are frame / rate).
    double valueAt(double t) const;

private:
    float initial_;
    std::vector<AutomationEvent> events_;
};

double segmentValue(const AutomationSegment& s, double t);
// Fills in the per-frame factors for a context running at rate.
void prepareSegments(std::vector<AutomationSegment>& segs, double rate);

// Fills out[0..n) with values at times (frame0 + i) / rate, walking segments from *cursor (kept
// between calls; time only moves forward). Answers true when all n values are equal; then only
// out[0] may have been written. *holdEnd (when given) is set to the time before which later
// blocks keep that same value (-inf when they may not).
bool fillAutomation(const std::vector<AutomationSegment>& segs, size_t& cursor, int64_t frame0,
                    double rate, int n, float* out, double* holdEnd = nullptr);

} // namespace sv
