// Post gain and flush gate.
#include "core/audio/level/synth_level.hpp"

#include "core/util/number.hpp"

#include <cmath>

namespace sv {

// Drives the two gain nodes after a synth: the post gain follows trim times normG, and the gate
// closes for a flush and opens again with a ramp. Both setters clamp or replace their input and
// then call postSet; the gate methods schedule on the context's clock.
double dbToGain(double db) {
    return std::pow(10.0, db / 20);
}

SynthLevel::SynthLevel(Context& ctx, double trimDb, double normG)
    : ctx_(ctx), trim_(clamp(trimDb, TRIM_MIN, TRIM_MAX)),
      normG_(normG > 0 && std::isfinite(normG) ? normG : 1) {
    // The post gain starts at the wanted value, so building the level schedules no glide; trim 6
    // dB with normG 1 starts near 2.
    post_ = ctx.make<GainNode>(GainOptions{static_cast<float>(wanted())});
    gate_ = ctx.make<GainNode>(GainOptions{1});
    post_->connect(*gate_);
}

void SynthLevel::setTrim(double db, bool smooth) {
    trim_ = clamp(db, TRIM_MIN, TRIM_MAX);
    postSet(smooth);
}

void SynthLevel::setNormG(double g, bool smooth) {
    normG_ = g > 0 && std::isfinite(g) ? g : 1;
    postSet(smooth);
}

void SynthLevel::postSet(bool smooth) {
    AudioParam& p = post_->gain;
    const double now = ctx_.currentTime();
    const float g = static_cast<float>(wanted());
    const float current = p.value();
    if (!smooth) {
        p.cancelScheduledValues(now);
        p.setValueAtTime(g, now);
        return;
    }
    // Holding first keeps a rise from jumping to where an earlier glide was heading.
    p.cancelAndHoldAtTime(now);
    // Example: current 0.5, target 0.6 is above 0.56, so tau 0.35; target 0.55 uses 0.05, and any
    // drop uses 0.05.
    p.setTargetAtTime(g, now, g > POST_RISE_RATIO * current ? POST_RISE_TAU : POST_TAU);
}

void SynthLevel::gateClose() {
    AudioParam& p = gate_->gain;
    const double now = ctx_.currentTime();
    // Holding pins the gate at its present value, so the ramp to 0 starts from wherever the gate
    // is, even mid fade-in.
    p.cancelAndHoldAtTime(now);
    p.linearRampToValueAtTime(0, now + FLUSH_TIME);
}

void SynthLevel::gateOpen(double delay) {
    AudioParam& p = gate_->gain;
    const double now = ctx_.currentTime();
    p.cancelScheduledValues(now);
    // The gate jumps to 0 at now + delay even if it was open.
    p.setValueAtTime(0, now + delay);
    p.linearRampToValueAtTime(1, now + delay + FADE_TIME);
}

} // namespace sv
