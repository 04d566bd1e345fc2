// Parameter automation calls on the control side and value computation on the render side.
#include "core/audio/engine/audio_param.hpp"
#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/context.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// The render copy is built here directly instead of being posted, and every entry of values_
// starts as the default clamped into [min, max]. For example, a default of 2 with the range [0, 1]
// starts every value at 1.
AudioParam::AudioParam(AudioNode& owner, std::string name, float defaultValue, float minValue,
                       float maxValue, AutomationRate rate)
    : owner_(&owner), min_(minValue), max_(maxValue), renderRate_(rate), name_(std::move(name)),
      default_(defaultValue), rate_(rate), timeline_(defaultValue) {
    render_ = new RenderTimeline;
    render_->segments = timeline_.segments();
    // Segments get per-frame factors only when the owner has a context. Otherwise frameRate stays
    // 0, and fillAutomation then works the factor out on each block.
    if (owner.context()) prepareSegments(render_->segments, owner.context()->sampleRate());
    std::fill(std::begin(values_), std::end(values_), std::clamp(defaultValue, min_, max_));
    owner.registerParam(this);
}

AudioParam::~AudioParam() { delete render_; }

bool AudioParam::setAutomationRate(AutomationRate r) {
    // Once fixRate() has been called, only a request for the current rate succeeds. rate_ is the
    // control-side copy; renderRate_ is the copy that compute() reads on the render thread.
    if (rateFixed_ && r != rate_) return false;
    rate_ = r;
    renderRate_.store(r, std::memory_order_relaxed);
    return true;
}

// Rebuilds the segments and evaluates them at the context's current time, or at time 0 when there
// is no context.
float AudioParam::value() const {
    const Context* ctx = owner_->context();
    const double t = ctx ? ctx->currentTime() : 0;
    return static_cast<float>(std::clamp(timeline_.valueAt(t), double(min_), double(max_)));
}

void AudioParam::setValue(float v) {
    if (!std::isfinite(v)) return;
    // With no events scheduled, the value replaces the timeline's initial value, so it also covers
    // times before now. Once any event exists, it becomes a SetValue event at the current time
    // instead.
    if (timeline_.events().empty()) {
        timeline_.setInitial(v);
        publish();
        return;
    }
    setValueAtTime(v, owner_->context() ? owner_->context()->currentTime() : 0);
}

// Builds a fresh render copy from the control-side events and posts it to the render thread as a
// message. The curves' shared pointers travel with it, so the raw curve pointers inside the
// segments stay valid while that copy is in use.
void AudioParam::publish() {
    Context* ctx = owner_->context();
    auto* t = new RenderTimeline;
    t->segments = timeline_.segments();
    if (ctx) prepareSegments(t->segments, ctx->sampleRate());
    for (const auto& e : timeline_.events())
        if (e.curve) t->curves.push_back(e.curve);
    // Without a context no render side can receive the copy, so it is deleted.
    if (!ctx) {
        delete t;
        return;
    }
    ctx->post(msg::Timeline{this, t});
}

bool AudioParam::add(const AutomationEvent& e) {
    if (!owner_->context()) return false;
    AutomationEvent ev = e;
    // segments() uses insertTime as the start of a ramp that has no event before it.
    ev.insertTime = owner_->context()->currentTime();
    // A rejected curve overlap leaves both the timeline and the render copy unchanged.
    if (!timeline_.insert(ev)) return false;
    publish();
    return true;
}

bool AudioParam::setValueAtTime(float v, double t) {
    // Each schedule method checks time and value here and leaves the context and overlap checks to
    // add().
    if (!validTime(t) || !std::isfinite(v)) return false;
    AutomationEvent e;
    e.type = AutomationType::SetValue;
    e.time = t;
    e.value = v;
    return add(e);
}

bool AudioParam::linearRampToValueAtTime(float v, double t) {
    if (!validTime(t) || !std::isfinite(v)) return false;
    AutomationEvent e;
    e.type = AutomationType::LinearRamp;
    e.time = t;
    e.value = v;
    return add(e);
}

bool AudioParam::exponentialRampToValueAtTime(float v, double t) {
    if (!validTime(t) || !std::isfinite(v)) return false;
    AutomationEvent e;
    e.type = AutomationType::ExponentialRamp;
    e.time = t;
    e.value = v;
    return add(e);
}

bool AudioParam::setTargetAtTime(float target, double t, double timeConstant) {
    // A time constant of 0 is accepted; its segment then jumps straight to the target.
    if (!validTime(t) || !std::isfinite(target) || !std::isfinite(timeConstant) ||
        timeConstant < 0)
        return false;
    AutomationEvent e;
    e.type = AutomationType::SetTarget;
    e.time = t;
    e.value = target;
    e.timeConstant = timeConstant;
    return add(e);
}

bool AudioParam::setValueCurveAtTime(std::span<const float> curve, double t, double duration) {
    // The curve is copied into a shared vector, so the caller's span need not outlive the call.
    // Every sample must be finite.
    if (!validTime(t) || curve.size() < 2 || !std::isfinite(duration) || duration <= 0)
        return false;
    for (float v : curve)
        if (!std::isfinite(v)) return false;
    AutomationEvent e;
    e.type = AutomationType::SetValueCurve;
    e.time = t;
    e.duration = duration;
    e.curve = std::make_shared<const std::vector<float>>(curve.begin(), curve.end());
    return add(e);
}

bool AudioParam::cancelScheduledValues(double t) {
    // Both cancel methods require a context and publish the edited timeline.
    if (!validTime(t) || !owner_->context()) return false;
    timeline_.cancelScheduledValues(t);
    publish();
    return true;
}

bool AudioParam::cancelAndHoldAtTime(double t) {
    if (!validTime(t) || !owner_->context()) return false;
    timeline_.cancelAndHold(t, owner_->context()->currentTime());
    publish();
    return true;
}

void AudioParam::pullInputs(RenderState& rs) {
    inputAudible_ = false;
    if (!inputs_) return;
    inputBus_.setChannels(1);
    inputBus_.setSilent();
    // Walks the linked list through a pointer to the previous link. An exhausted source that did
    // not render this quantum is unlinked in place, and the owner's param input count drops by
    // one.
    for (Connection** pc = &inputs_; *pc;) {
        Connection* c = *pc;
        if (c->source->exhausted() && !c->source->renderedIn(rs)) {
            *pc = c->next;
            c->next = nullptr;
            c->linked = false;
            --owner_->paramInputs_;
            continue;
        }
        const AudioBus* b = c->source->pullOutput(c->output, rs);
        // The first audible input is copied and later ones are summed, so setSilent is all the
        // clearing the bus needs. inputAudible_ tells compute() whether to add the bus.
        if (!b->silent()) {
            if (inputBus_.silent())
                inputBus_.copyFrom(*b, ChannelInterpretation::Speakers);
            else
                inputBus_.sumFrom(*b, ChannelInterpretation::Speakers);
            inputAudible_ = true;
        }
        pc = &c->next;
    }
}

void AudioParam::compute(RenderState& rs) {
    // A second call with the same rs.stamp returns at once and keeps the values already computed.
    if (computedStamp_ == rs.stamp) return;
    computedStamp_ = rs.stamp;
    const bool kRate = renderRate_.load(std::memory_order_relaxed) == AutomationRate::KRate;
    const int n = kRate ? 1 : RENDER_QUANTUM;
    // Fast path: with no audible input, values_[0] from an earlier quantum is still right while
    // the quantum's last frame lies before holdEnd_. For example, with holdEnd_ at 1 s and a rate
    // of 48000, a quantum starting at frame 47800 ends at 47927/48000 ≈ 0.9985 s and is skipped.
    if (!inputAudible_ && static_cast<double>(rs.frame + n - 1) / rs.rate < holdEnd_) {
        constant_ = true;
        return;
    }
    // same is true when all n values are equal; in that case fillAutomation has written only
    // values_[0].
    bool same = fillAutomation(render_->segments, cursor_, rs.frame, rs.rate, n, values_, &holdEnd_);
    if (inputAudible_) {
        // Audio input makes the value unpredictable, so the hold is cleared and the next quantum
        // is recomputed.
        holdEnd_ = -std::numeric_limits<double>::infinity();
        const float* in = inputBus_.channel(0);
        if (kRate) {
            values_[0] += in[0];
        } else {
            // A constant automation wrote only values_[0], so it is spread over the quantum before
            // the per-sample input is added.
            if (same) std::fill(values_ + 1, values_ + RENDER_QUANTUM, values_[0]);
            for (int i = 0; i < RENDER_QUANTUM; ++i) values_[i] += in[i];
            same = false;
        }
    }
    if (kRate || same) {
        float v = values_[0];
        // NaN maps to the minimum, because std::clamp alone would return NaN unchanged.
        v = std::isnan(v) ? min_ : std::clamp(v, min_, max_);
        values_[0] = v;
        constant_ = true;
        return;
    }
    if (inputAudible_) {
        // Audio inputs can carry anything, NaN included.
        for (int i = 0; i < RENDER_QUANTUM; ++i) {
            const float v = values_[i];
            values_[i] = std::isnan(v) ? min_ : std::clamp(v, min_, max_);
        }
    } else if (min_ > -3.4e38f || max_ < 3.4e38f) {
        // Selects on values (not std::clamp's references) so the loop vectorises.
        const float lo = min_, hi = max_;
        // This loop is skipped when the range spans about the whole float range, since clamping
        // would then have nothing to do.
        for (int i = 0; i < RENDER_QUANTUM; ++i) {
            float v = values_[i];
            v = v < lo ? lo : v;
            v = v > hi ? hi : v;
            values_[i] = v;
        }
    }
    // constant_ false tells readers to use every entry of values().
    constant_ = false;
}

} // namespace sv
