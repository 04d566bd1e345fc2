// Generated reverb impulses.
#include "core/audio/fx/impulse.hpp"

#include "core/audio/engine/convolver_node.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// Seconds are clamped to 0 to 60 (0 if non-finite), and at least one frame is always made. Each
// sample low-passes a fresh noise value (rng.next() * 2 - 1) with coefficient a. With damping 1, a
// falls from 0.97 at the start to 0.03 near the end, so the tail darkens. The noise is then shaped
// by the (1 - t)^2.2 · e^(-3t) decay.
std::shared_ptr<AudioBuffer> makeImpulse(double seconds, double damping, double sampleRate, Rng& rng) {
    const double s = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 60.0) : 0;
    const double d = std::isfinite(damping) ? damping : 0;
    const int64_t len = std::max<int64_t>(1, static_cast<int64_t>(std::floor(sampleRate * s)));
    auto b = std::make_shared<AudioBuffer>(2, len, sampleRate);
    for (int c = 0; c < 2; ++c) {
        float* x = b->channel(c);
        double y = 0;
        for (int64_t i = 0; i < len; ++i) {
            const double t = static_cast<double>(i) / len;
            const double a = 1 - std::min(0.97, 0.95 * d * t + 0.03);
            y += a * ((rng.next() * 2 - 1) - y);
            x[i] = static_cast<float>(y * std::pow(1 - t, 2.2) * std::exp(-3 * t));
        }
    }
    return b;
}

// Cancelling the pending rebuild keeps its callback, which captures this, from running after
// destruction.
ImpulseKeeper::~ImpulseKeeper() {
    if (loop_ && timer_) loop_->cancel(timer_);
}

void ImpulseKeeper::build() {
    impulse_ = makeImpulse(seconds_ / 100.0, damping_ / 100.0, rate_, rng_);
    ++builds_;
    if (target_) (void)target_->setBuffer(impulse_);
}

void ImpulseKeeper::setTarget(ConvolverNode* target) {
    target_ = target;
    if (target_ && impulse_) (void)target_->setBuffer(impulse_);
}

// Requests are quantised to hundredths, so 2.004 and 2.0 both become 200 and cause no rebuild. The
// first impulse, or any impulse when there is no loop, is built at once. Otherwise each change
// restarts the 150 ms timer, so only the last setting of a knob sweep gets built.
void ImpulseKeeper::want(double seconds, double damping) {
    const auto sec = static_cast<long long>(roundHalfUp(seconds * 100));
    const auto damp = static_cast<long long>(roundHalfUp(damping * 100));
    if (sec == seconds_ && damp == damping_) return;
    const bool first = !impulse_;
    seconds_ = sec;
    damping_ = damp;
    if (first || !loop_) {
        build();
        return;
    }
    if (timer_) loop_->cancel(timer_);
    timer_ = loop_->after(DEBOUNCE_MS, [this] {
        timer_ = 0;
        build();
    });
}

} // namespace sv
