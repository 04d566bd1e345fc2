// A node parameter: intrinsic value, automation events and audio inputs, computed per quantum
// (a-rate: per sample; k-rate: once) and clamped to its nominal range.
#pragma once

#include "core/audio/engine/audio_bus.hpp"
#include "core/audio/engine/automation.hpp"
#include "core/audio/engine/lockfree.hpp"
#include "core/audio/engine/render_state.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <span>
#include <string>

namespace sv {

class AudioNode;
struct Connection;

enum class AutomationRate { ARate, KRate };

// The render side's copy of a timeline; the curves stay alive with it.
struct RenderTimeline : Garbage {
    std::vector<AutomationSegment> segments;
    std::vector<std::shared_ptr<const std::vector<float>>> curves;
};

class AudioParam {
public:
    AudioParam(AudioNode& owner, std::string name, float defaultValue, float minValue,
               float maxValue, AutomationRate rate = AutomationRate::ARate);
    ~AudioParam();
    AudioParam(const AudioParam&) = delete;
    AudioParam& operator=(const AudioParam&) = delete;

    const std::string& name() const { return name_; }
    float defaultValue() const { return default_; }
    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    AutomationRate automationRate() const { return rate_; }
    // Some parameters cannot change rate (W3C: the buffer source's); answers false then.
    bool setAutomationRate(AutomationRate r);
    void fixRate() { rateFixed_ = true; }

    // The automation value at the context's current time (clamped).
    float value() const;
    // Same as setValueAtTime(v, currentTime); before any event it also becomes the initial value.
    void setValue(float v);

    // Each answers false and changes nothing for values the W3C methods would reject
    // (negative or non-finite time, non-finite value, curve shorter than 2 or duration <= 0,
    // a curve overlapping other events).
    bool setValueAtTime(float v, double t);
    bool linearRampToValueAtTime(float v, double t);
    bool exponentialRampToValueAtTime(float v, double t);
    bool setTargetAtTime(float target, double t, double timeConstant);
    bool setValueCurveAtTime(std::span<const float> curve, double t, double duration);
    bool cancelScheduledValues(double t);
    bool cancelAndHoldAtTime(double t);

    const AutomationTimeline& timeline() const { return timeline_; }
    AudioNode& owner() const { return *owner_; }

    // --- render thread ---
    // Pulls the audio inputs (always, so modulators keep running); cheap without inputs.
    void pullInputs(RenderState& rs);
    // Computes this quantum's values (once per quantum); then values()/constant() are valid.
    void compute(RenderState& rs);
    // True when every value of the quantum equals values()[0].
    bool constant() const { return constant_; }
    const float* values() const { return values_; }
    float first() const { return values_[0]; }
    bool hasInputs() const { return inputs_ != nullptr; }

private:
    friend class Context;
    friend class AudioNode;
    void publish();
    bool add(const AutomationEvent& e);
    bool validTime(double t) const { return std::isfinite(t) && t >= 0; }

    AudioNode* owner_;
    // Render side, read every quantum: kept together so one cache line serves compute().
    RenderTimeline* render_ = nullptr;
    size_t cursor_ = 0;
    Connection* inputs_ = nullptr; // list of the audio inputs
    uint64_t computedStamp_ = 0;
    // values_[0] holds the clamped automation value, unchanged while the time is before holdEnd_
    // (seconds); -inf when that is not known.
    double holdEnd_ = -std::numeric_limits<double>::infinity();
    float min_, max_;
    std::atomic<AutomationRate> renderRate_;
    bool inputAudible_ = false;
    bool constant_ = true;

    std::string name_;
    float default_;
    AutomationRate rate_;
    bool rateFixed_ = false;
    AutomationTimeline timeline_; // control side
    // Mono sum of the inputs; allocated by the first connect (control thread), before the
    // render side can see any input.
    AudioBus inputBus_;
    alignas(32) float values_[RENDER_QUANTUM] = {};
};

} // namespace sv
