// Delay: a ring per channel, read with linear interpolation at a per-sample delay.
#include "core/audio/engine/delay_node.hpp"
#include "core/audio/engine/context.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sv {

DelayNode::DelayNode(Context& ctx, const DelayOptions& o)
    : AudioNode(ctx, 1, 1, o.channels),
      delayTime(*this, "delayTime", 0, 0,
                static_cast<float>(std::clamp(o.maxDelayTime, 1e-6, 180.0))),
      maxDelay_(std::clamp(o.maxDelayTime, 1e-6, 180.0)) {
    // The ring holds the longest delay in frames plus 2*RENDER_QUANTUM + 2 more. This leaves room
    // for the quantum being written and for the interpolation neighbour beyond the farthest read.
    length_ = static_cast<int>(std::ceil(maxDelay_ * ctx.sampleRate())) + 2 * RENDER_QUANTUM + 2;
    ring_ = std::make_unique<float[]>(static_cast<size_t>(length_) * 2);
    // Starting at length_ marks the ring as all zeros. Until audible input arrives, write returns
    // at once and read emits silence.
    quietFrames_ = length_;
    delayTime.setValue(o.delayTime);
}

void DelayNode::write(const AudioBus& in) {
    if (in.silent()) {
        if (quietFrames_ >= length_) return; // the ring already holds only zeros
        // Silent quanta are still written as zeros until length_ frames have passed, so every slot
        // has been overwritten before the ring counts as quiet.
        quietFrames_ += RENDER_QUANTUM;
    } else {
        quietFrames_ = 0;
        // The channel count changes only on audible input, so a decaying tail keeps the layout of
        // the last sound.
        channels_ = std::min(in.channels(), 2);
    }
    for (int c = 0; c < 2; ++c) {
        float* r = ring_.get() + static_cast<size_t>(c) * length_;
        const bool has = !in.silent() && c < in.channels();
        // A mono input is written into both ring channels. Silent input, or a missing second
        // channel of a wider bus, writes zeros.
        const float* s = has ? in.channel(c) : (!in.silent() && in.channels() == 1 ? in.channel(0) : nullptr);
        int p = writePos_;
        for (int i = 0; i < RENDER_QUANTUM; ++i) {
            r[p] = s ? s[i] : 0.0f;
            if (++p == length_) p = 0;
        }
    }
}

// minFrames is the smallest delay allowed: 0 in normal processing, one quantum when the node
// breaks a cycle.
void DelayNode::read(RenderState& rs, double minFrames) {
    AudioBus& out = output(0);
    out.setChannels(channels_);
    if (quietFrames_ >= length_) {
        out.setSilent();
        return;
    }
    delayTime.compute(rs);
    const double maxFrames = maxDelay_ * rs.rate;
    const bool k = delayTime.constant();
    const float* dv = delayTime.values();
    for (int c = 0; c < channels_; ++c) {
        const float* r = ring_.get() + static_cast<size_t>(c) * length_;
        float* d = out.channel(c);
        for (int i = 0; i < RENDER_QUANTUM; ++i) {
            double df = (k ? dv[0] : dv[i]) * rs.rate;
            df = std::clamp(df, minFrames, maxFrames);
            // Example: writePos_ 0, i 0, delay 10.5 frames gives pos -10.5, wrapped to
            // length_-10.5. That makes i0 = length_-11 and fr = 0.5.
            double pos = writePos_ + i - df;
            while (pos < 0) pos += length_;
            const int i0 = static_cast<int>(pos);
            const double fr = pos - i0;
            const int i1 = i0 + 1 == length_ ? 0 : i0 + 1;
            d[i] = static_cast<float>(r[i0] + (r[i1] - r[i0]) * fr);
        }
    }
    out.setAudible();
}

void DelayNode::process(RenderState& rs) {
    write(input(0));
    read(rs, 0);
    // The write position moves only after both write and read. A zero delay therefore reads the
    // frames just written.
    writePos_ = (writePos_ + RENDER_QUANTUM) % length_;
}

const AudioBus* DelayNode::reenter(int, RenderState& rs) {
    // Reached again through a cycle: from the next quantum on this delay breaks the cycle.
    inCycle_ = true;
    // Inside a cycle, the node's own input is taken as silence for this quantum.
    return &rs.silent;
}

// Reading before the input is rendered needs a delay of at least one quantum, so no frame is read
// before it is written.
void DelayNode::renderEarly(RenderState& rs) { read(rs, RENDER_QUANTUM); }

void DelayNode::consumeLate(RenderState&) {
    write(input(0));
    writePos_ = (writePos_ + RENDER_QUANTUM) % length_;
}

} // namespace sv
