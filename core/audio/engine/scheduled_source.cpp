// Start/stop frames of a source and its ended event.
#include "core/audio/engine/scheduled_source.hpp"
#include "core/audio/engine/context.hpp"

#include <cmath>

namespace sv {

bool ScheduledSourceNode::start(double when) {
    // Start is accepted once, at a finite, non-negative time. started_ changes now on the control
    // side, and the render side learns the time through the command.
    if (started_ || !std::isfinite(when) || when < 0 || !ctx_) return false;
    started_ = true;
    controlStart_ = when;
    sendCommand(OP_START, when, 0);
    return true;
}

bool ScheduledSourceNode::stop(double when) {
    // Stop may be sent again after a start. Each call queues a new command, and the last one
    // applied sets stopFrame_.
    if (!started_ || !std::isfinite(when) || when < 0 || !ctx_) return false;
    stopped_ = true;
    sendCommand(OP_STOP, when, 0);
    return true;
}

void ScheduledSourceNode::deliver(const RenderEvent& e) {
    if (e.kind == RenderEvent::Ended && onended) onended();
}

Garbage* ScheduledSourceNode::applyCommand(int op, double a, double b, Garbage* ptr) {
    if (op == OP_START) {
        startTime_ = a;
        // The 1e-9 slack keeps products that land just above an integer on that integer. For
        // example, a product of 22050.0000000001 becomes frame 22050, not 22051.
        startFrame_ = static_cast<int64_t>(std::ceil(a * ctx_->sampleRate() - 1e-9));
        return ptr;
    }
    if (op == OP_STOP) {
        stopFrame_ = static_cast<int64_t>(std::ceil(a * ctx_->sampleRate() - 1e-9));
        return ptr;
    }
    (void)b;
    return AudioNode::applyCommand(op, a, b, ptr);
}

bool ScheduledSourceNode::activeRange(const RenderState& rs, int& begin, int& end) {
    if (finished_) return false;
    const int64_t q0 = rs.frame;
    const int64_t q1 = q0 + RENDER_QUANTUM;
    if (startFrame_ == NEVER) {
        // Never to be started and nobody can start it: done.
        if (released()) {
            finished_ = true;
            markExhausted();
        }
        return false;
    }
    if (startFrame_ >= q1) return false;
    // A stop before the start is moved onto the start, which makes the range empty and finishes
    // the source in the quantum containing that frame.
    const int64_t stopAt = stopFrame_ < startFrame_ ? startFrame_ : stopFrame_;
    const int64_t b = startFrame_ > q0 ? startFrame_ : q0;
    const int64_t e = stopAt < q1 ? stopAt : q1;
    // Ended is posted in the quantum where the stop frame falls, even though the frames before it
    // are still played.
    if (stopAt <= q1 && stopAt != NEVER) finish(const_cast<RenderState&>(rs));
    if (e <= b) return false;
    begin = static_cast<int>(b - q0);
    end = static_cast<int>(e - q0);
    return true;
}

void ScheduledSourceNode::finish(RenderState& rs) {
    if (finished_) return;
    finished_ = true;
    markExhausted();
    rs.context->postEvent(RenderEvent{RenderEvent::Ended, this, 0});
}

} // namespace sv
