// The base of every context: sample rate, audio clock, destination, node factories, and the
// closed set of messages that carries graph edits to the render side at quantum boundaries.
#pragma once

#include "core/audio/engine/audio_bus.hpp"
#include "core/audio/engine/lockfree.hpp"
#include "core/audio/engine/processor_command.hpp"
#include "core/audio/engine/render_state.hpp"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace sv {

class AudioNode;
class AudioParam;
class AudioDestinationNode;
class ProcessorNode;
struct Connection;
struct RenderTimeline;

namespace msg {
struct Connect { Connection* c; };
struct Disconnect { Connection* c; };
struct Timeline { AudioParam* param; RenderTimeline* timeline; };
struct Command { AudioNode* node; int op; double a; double b; Garbage* ptr; };
struct Release { AudioNode* node; };
struct Remove { AudioNode* node; Garbage* holder; };
struct AutoPull { Garbage* list; };
struct ToProcessor { ProcessorNode* node; ProcessorCommand command; };
} // namespace msg
using RenderMessage = std::variant<msg::Connect, msg::Disconnect, msg::Timeline, msg::Command,
                                   msg::Release, msg::Remove, msg::AutoPull, msg::ToProcessor>;

// What the render side tells the control side (delivered by pump()).
struct RenderEvent {
    enum Kind { Ended, PortMessage } kind = Ended;
    AudioNode* node = nullptr;
    int slot = 0; // PortMessage: the slot in the node's outgoing ring
};

class Context {
public:
    Context(double sampleRate, int channels);
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    double sampleRate() const { return rate_; }
    int64_t currentFrame() const { return frames_.load(std::memory_order_acquire); }
    // Seconds rendered so far (frames rendered / rate).
    double currentTime() const { return static_cast<double>(currentFrame()) / rate_; }
    AudioDestinationNode& destination() { return *destination_; }
    int channels() const { return channels_; }

    // Creates a node of type T (constructor T(Context&, args...)); the context keeps it alive
    // while it can still sound; the handle lets the caller reach it.
    template <class T, class... A>
    std::shared_ptr<T> make(A&&... args) {
        auto n = std::make_shared<T>(*this, std::forward<A>(args)...);
        adopt(n);
        return n;
    }

    // Control thread: frees what the render side gave back, delivers ended events and
    // processor messages, and reclaims finished nodes nobody holds. Call it regularly.
    void pump();
    size_t liveNodes() const { return nodes_.size(); }

    // --- engine internals ---
    // Control thread. Never blocks: what the ring cannot take waits, in order, on the control
    // side until the render side has room (a suspended or finished render never hangs it).
    void post(const RenderMessage& m);
    GarbageStack& garbage() { return garbage_; }
    void postEvent(const RenderEvent& e) { events_.push(e); }
    void addAutoPull(AudioNode* n) {
        autoPullControl_.push_back(n);
        updateAutoPull();
    }
    // Whether edits go through the queue; only the control thread ever clears it.
    bool rendering() const { return renderActive_.load(std::memory_order_acquire); }
    // Renders one quantum into the destination; out holds `channels` pointers of 128 frames.
    void renderQuantum(float* const* out, int channels);

protected:
    // Control thread, before a render starts: edits from now on are queued.
    void beginRender();
    // Render thread (a worker), after its last quantum: it touches the graph no more. The
    // control thread takes the graph back at its next post() or pump().
    void markRenderFinished() { renderFinished_.store(true, std::memory_order_release); }
    // Control thread, once no render runs: applies what was queued, in order, and from then on
    // applies edits at once.
    void endRender();
    // Control thread: ends the render state if the worker has finished.
    void reclaimFinishedRender();
    void applyPending(); // render side: drains the ring
    void closeAll();     // drops every node (no render may be running)

private:
    void adopt(std::shared_ptr<AudioNode> n);
    void apply(const RenderMessage& m);
    void collect();
    void updateAutoPull();
    void flushBacklog();

    double rate_;
    int channels_;
    std::atomic<int64_t> frames_{0};
    std::shared_ptr<AudioDestinationNode> destination_;
    std::vector<std::shared_ptr<AudioNode>> nodes_; // control side registry
    std::vector<AudioNode*> autoPullControl_;
    Garbage* autoPullRender_ = nullptr;
    SpscRing<RenderMessage> queue_{1u << 16};
    std::deque<RenderMessage> backlog_; // control side: posted while the ring was full
    std::atomic<bool> renderFinished_{false};
    SpscRing<RenderEvent> events_{1u << 14};
    GarbageStack garbage_;
    std::atomic<bool> renderActive_{false};
    RenderState rs_;
    std::vector<std::shared_ptr<AudioNode>> sweep_; // pump's scratch
};

} // namespace sv
