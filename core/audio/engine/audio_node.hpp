// The base of every node: inputs, outputs, channel rules, connections and the pull that renders
// it once per quantum.
#pragma once

#include "core/audio/engine/audio_bus.hpp"
#include "core/audio/engine/lockfree.hpp"
#include "core/audio/engine/render_state.hpp"

#include <atomic>
#include <string>
#include <vector>

namespace sv {

class AudioNode;
class AudioParam;
class Context;
struct RenderEvent;

// One edge of the graph. Created by the control thread, linked into the destination's list by
// the render thread, and freed by the control thread once the render side gave it back.
struct Connection : Garbage {
    AudioNode* source = nullptr;
    int output = 0;
    AudioNode* destNode = nullptr; // either a node input...
    int input = 0;
    AudioParam* destParam = nullptr; // ...or a parameter
    Connection* next = nullptr;      // render-side list of the destination
    bool linked = false;             // render side only
    // Render side, while parked among the destination's sleepers: when the source wakes.
    int64_t sleepUntil = 0;
    int channels = 1;
};

struct ChannelConfig {
    int channelCount = 2;
    ChannelCountMode mode = ChannelCountMode::Max;
    ChannelInterpretation interpretation = ChannelInterpretation::Speakers;
};

struct InputPort {
    Connection* head = nullptr;     // render side
    // Edges whose sources sleep are parked here and skipped in one step until the earliest
    // of them wakes (or any edit wakes them all).
    Connection* sleepers = nullptr;
    int64_t sleepMin = 0;
    uint64_t sleepEpoch = 0;
    int sleepChannels = 1;
    AudioBus mix;                   // summing buffer
    const AudioBus* bus = nullptr;  // what process() reads: mix or a single upstream output
};

class AudioNode {
    // Render side, read on every pull: first, so it shares a cache line with the vtable pointer.
    uint64_t stamp_ = 0;
    // A silent node whose whole upstream sleeps until wakeFrame_ is skipped until then, as
    // long as no edit happened since (wakeEpoch_).
    int64_t wakeFrame_ = 0;
    uint64_t wakeEpoch_ = 0;
    int paramInputs_ = 0; // linked edges into this node's parameters
    bool inProgress_ = false;
    std::atomic<bool> exhausted_{false};

public:
    AudioNode(Context& ctx, int inputs, int outputs, ChannelConfig cfg, int capacity = 2);
    virtual ~AudioNode();
    AudioNode(const AudioNode&) = delete;
    AudioNode& operator=(const AudioNode&) = delete;

    // --- control thread ---
    Context* context() const { return ctx_; }
    int numberOfInputs() const { return static_cast<int>(inputs_.size()); }
    int numberOfOutputs() const { return static_cast<int>(outputs_.size()); }
    const ChannelConfig& channelConfig() const { return cfg_; }
    // Answers false (and changes nothing) for values the node does not accept.
    bool setChannelCount(int n);
    bool setChannelCountMode(ChannelCountMode m);
    bool setChannelInterpretation(ChannelInterpretation i);

    bool connect(AudioNode& dest, int output = 0, int input = 0);
    bool connect(AudioParam& dest, int output = 0);
    void disconnect();                                  // every outgoing edge
    bool disconnect(AudioNode& dest);                   // every edge to dest
    bool disconnect(AudioNode& dest, int output, int input);
    bool disconnect(AudioParam& dest, int output = 0);
    virtual const char* typeName() const = 0;
    // Control thread: an event the render side posted for this node (ended, messages).
    virtual void deliver(const RenderEvent&) {}

    // --- render thread ---
    const AudioBus* pullOutput(int output, RenderState& rs);
    // The output can never be audible again: consumers drop their edges from it.
    bool exhausted() const { return exhausted_.load(std::memory_order_relaxed); }
    bool renderedIn(const RenderState& rs) const { return stamp_ == rs.stamp; }

protected:
    friend class Context;
    friend class AudioParam;

    // Renders one quantum: inputs are in input(i), params are pulled; fill the outputs.
    virtual void process(RenderState& rs) = 0;
    // Called when a cycle leads back here while this node renders.
    virtual const AudioBus* reenter(int output, RenderState& rs);
    // A node-specific change sent from the control thread; answers what to give back.
    virtual Garbage* applyCommand(int op, double a, double b, Garbage* ptr);
    // Whether the node keeps sounding without input (tails): true while it may.
    virtual bool hasTail() const { return false; }
    // Sources decide their own end; other nodes end when released, unfed and quiet.
    virtual bool isSource() const { return false; }
    virtual bool isDelay() const { return false; }
    // A delay inside a cycle renders its output before its input is known (from what it
    // stored earlier) and takes its input after the rest of the quantum.
    virtual bool breaksCycle() const { return false; }
    // Sources: the first frame at which they may sound (INT64_MAX when never); 0 when active.
    virtual int64_t wakeFrame(const RenderState&) const { return 0; }
    virtual void renderEarly(RenderState&) {}
    virtual void consumeLate(RenderState&) {}

    const AudioBus& input(int i) const { return *inputs_[static_cast<size_t>(i)].bus; }
    AudioBus& output(int i) { return outputs_[static_cast<size_t>(i)]; }
    bool inputsSilent() const;
    void registerParam(AudioParam* p) { params_.push_back(p); }
    void markExhausted() { exhausted_.store(true, std::memory_order_relaxed); }
    bool released() const { return released_; }
    // Control thread: render this node every quantum even when nothing pulls it.
    void requestAutoPull();
    // Sends a node-specific change to the render side (applied at once when nothing renders).
    void sendCommand(int op, double a = 0, double b = 0, Garbage* ptr = nullptr);
    // Render-side channel config (may lag the control copy by a quantum).
    ChannelConfig renderCfg_;

    Context* ctx_;
    ChannelConfig cfg_;
    std::vector<InputPort> inputs_;
    std::vector<AudioBus> outputs_;
    std::vector<AudioParam*> params_;

private:
    friend struct RenderAccess;
    void renderQuantum(RenderState& rs);
    void pullParamInputs(RenderState& rs);
    void finishDeferred(RenderState& rs);
    void gatherInputs(RenderState& rs);
    void checkEnd();
    void computeWake(RenderState& rs);

    // control side: this node's edges, both ways
    std::vector<Connection*> outgoing_;
    std::vector<Connection*> incoming_;
    // render side
    uint64_t mutedStamp_ = 0;
    bool released_ = false; // no handle left on the control side (render copy)
    bool autoPull_ = false;
    bool controlReleased_ = false; // control copy of released_
    bool removed_ = false;         // control: removal sent
};

} // namespace sv
