// Start/stop scheduling shared by every source node (oscillator, buffer, constant, processors
// that generate), with the ended event delivered on the control thread.
#pragma once

#include "core/audio/engine/audio_node.hpp"

#include <cstdint>
#include <functional>
#include <limits>

namespace sv {

class ScheduledSourceNode : public AudioNode {
public:
    using AudioNode::AudioNode;
    // Each answers false for a second start, a stop before start, or a negative/non-finite time.
    bool start(double when = 0);
    bool stop(double when = 0);
    bool started() const { return started_; }
    // Runs on the control thread (from Context::pump) once the source has finished.
    std::function<void()> onended;
    void deliver(const RenderEvent& e) override;

protected:
    static constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();
    enum SourceOps { OP_START = 1000, OP_STOP = 1001 };
    bool isSource() const override { return true; }
    int64_t wakeFrame(const RenderState& rs) const override {
        (void)rs;
        return finished_ ? std::numeric_limits<int64_t>::max() : startFrame_;
    }
    Garbage* applyCommand(int op, double a, double b, Garbage* ptr) override;
    // The frames [begin, end) of this quantum in which the source plays; false when none.
    // Marks the source finished once its stop frame is reached.
    bool activeRange(const RenderState& rs, int& begin, int& end);
    // Ends the source now (buffer ran out, processor stopped).
    void finish(RenderState& rs);
    // Frames in [0, 1) from the exact start time to the first frame played: a source begins
    // that far into its signal, so a start between two samples sounds where it was asked.
    double startLead(double rate) const {
        const double lead = static_cast<double>(startFrame_) - startTime_ * rate;
        return lead > 0 ? (lead < 1 ? lead : 1) : 0;
    }
    // Extra start arguments for subclasses (buffer offset and duration).
    virtual void onStart(double offset, double duration) {
        (void)offset;
        (void)duration;
    }
    double startTime_ = 0; // render side, seconds
    int64_t startFrame_ = NEVER;
    int64_t stopFrame_ = NEVER;
    bool finished_ = false;

private:
    bool started_ = false; // control side
    bool stopped_ = false;
    double controlStart_ = 0;
};

} // namespace sv
