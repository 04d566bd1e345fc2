// Message hand-over, the quantum loop and node reclamation shared by every context.
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/audio_param.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/processor_node.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sv {

namespace {

// Keeps a node alive until the render side has let go of it.
struct NodeHolder : Garbage {
    // The node is destroyed only when this holder is freed from the garbage stack on the control
    // side.
    std::shared_ptr<AudioNode> node;
};

// Render-side snapshot of the auto-pulled nodes; each update posts a fresh list and the old one
// goes to garbage.
struct AutoPullList : Garbage {
    std::vector<AudioNode*> nodes;
};

} // namespace

struct RenderAccess {
    static std::vector<Connection*>& incoming(AudioNode& n) { return n.incoming_; }
    static std::vector<Connection*>& outgoing(AudioNode& n) { return n.outgoing_; }
};

// The destination is registered first, and collect() never removes it.
Context::Context(double sampleRate, int channels)
    : rate_(sampleRate), channels_(std::clamp(channels, 1, MAX_BUS_CHANNELS)) {
    rs_.context = this;
    rs_.rate = rate_;
    destination_ = std::make_shared<AudioDestinationNode>(*this, channels_);
    nodes_.push_back(destination_);
    sweep_.reserve(64);
}

Context::~Context() { closeAll(); }

void Context::closeAll() {
    // No render runs any more: free every edge and let nodes go.
    endRender();
    // Each Connection is deleted from its source's outgoing list only, so incoming lists and port
    // heads are just cleared, never deleted a second time.
    for (auto& n : nodes_) {
        for (Connection* c : n->outgoing_) delete c;
        n->outgoing_.clear();
        n->incoming_.clear();
        for (auto& p : n->inputs_) p.head = p.sleepers = nullptr;
        for (auto* p : n->params_) p->inputs_ = nullptr;
        n->paramInputs_ = 0;
        n->ctx_ = nullptr;
    }
    nodes_.clear();
    destination_.reset();
    delete autoPullRender_;
    autoPullRender_ = nullptr;
    garbage_.freeAll();
    // Pending events are discarded without delivery, since their nodes are gone.
    RenderEvent e;
    while (events_.pop(e)) {
    }
}

void Context::beginRender() {
    renderFinished_.store(false, std::memory_order_relaxed);
    renderActive_.store(true, std::memory_order_release);
}

// Clearing renderActive_ first makes later posts apply at once; the ring is drained before the
// backlog because backlog entries were posted after everything in the ring.
void Context::endRender() {
    renderActive_.store(false, std::memory_order_release);
    renderFinished_.store(false, std::memory_order_relaxed);
    applyPending();
    // The backlog was posted after everything in the ring.
    for (const RenderMessage& m : backlog_) apply(m);
    backlog_.clear();
}

void Context::reclaimFinishedRender() {
    if (rendering() && renderFinished_.load(std::memory_order_acquire)) endRender();
}

// Moves backlog entries into the ring front first, stopping at the first one the ring refuses, so
// order is kept.
void Context::flushBacklog() {
    while (!backlog_.empty() && queue_.push(backlog_.front())) backlog_.pop_front();
}

void Context::adopt(std::shared_ptr<AudioNode> n) {
    nodes_.push_back(std::move(n));
    // Every 256th node adopted triggers a pump, so unheld nodes are reclaimed even if the caller
    // rarely pumps.
    if (nodes_.size() % 256 == 0) pump();
}

void Context::post(const RenderMessage& m) {
    reclaimFinishedRender();
    if (!rendering()) {
        apply(m);
        return;
    }
    flushBacklog();
    // While anything waits in the backlog, a new message goes behind it even when the ring has
    // room, so the render side sees edits in posting order.
    if (!backlog_.empty() || !queue_.push(m)) backlog_.push_back(m);
}

void Context::applyPending() {
    RenderMessage m;
    while (queue_.pop(m)) apply(m);
}

void Context::apply(const RenderMessage& m) {
    std::visit(
        [this](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Connect>) {
                ++rs_.epoch;
                Connection* c = v.c;
                c->linked = true;
                if (c->destNode) {
                    // The new edge is pushed at the head of the port's singly linked list.
                    auto& port = c->destNode->inputs_[static_cast<size_t>(c->input)];
                    c->next = port.head;
                    port.head = c;
                } else {
                    c->next = c->destParam->inputs_;
                    c->destParam->inputs_ = c;
                    // paramInputs_ counts the edges into all of the owning node's parameters.
                    ++c->destParam->owner_->paramInputs_;
                }
            } else if constexpr (std::is_same_v<T, msg::Disconnect>) {
                Connection* c = v.c;
                if (c->linked) {
                    // Walks the list through pointer-to-pointer links, so removing the head and
                    // removing a middle entry take the same step.
                    auto unlink = [c](Connection** pc) {
                        for (; *pc; pc = &(*pc)->next) {
                            if (*pc == c) {
                                *pc = c->next;
                                return true;
                            }
                        }
                        return false;
                    };
                    if (c->destNode) {
                        auto& port = c->destNode->inputs_[static_cast<size_t>(c->input)];
                        // An edge into a node input may sit on either the head list or the
                        // sleepers list.
                        if (!unlink(&port.head)) unlink(&port.sleepers);
                    } else if (unlink(&c->destParam->inputs_)) {
                        --c->destParam->owner_->paramInputs_;
                        // pullInputs no longer runs once no input is left.
                        if (!c->destParam->inputs_) c->destParam->inputAudible_ = false;
                    }
                    c->linked = false;
                }
                // The Connection goes to garbage whether or not it was linked; the control side
                // frees it later.
                garbage_.push(c);
            } else if constexpr (std::is_same_v<T, msg::Timeline>) {
                // The old timeline is returned as garbage; cursor_ and holdEnd_ restart so the new
                // timeline is read from its start.
                RenderTimeline* old = v.param->render_;
                v.param->render_ = v.timeline;
                v.param->cursor_ = 0;
                v.param->holdEnd_ = -std::numeric_limits<double>::infinity();
                garbage_.push(old);
            } else if constexpr (std::is_same_v<T, msg::Command>) {
                ++rs_.epoch;
                garbage_.push(v.node->applyCommand(v.op, v.a, v.b, v.ptr));
            } else if constexpr (std::is_same_v<T, msg::Release>) {
                ++rs_.epoch; // a never-started source may end now
                v.node->released_ = true;
            } else if constexpr (std::is_same_v<T, msg::Remove>) {
                garbage_.push(v.holder);
            } else if constexpr (std::is_same_v<T, msg::AutoPull>) {
                Garbage* old = autoPullRender_;
                autoPullRender_ = v.list;
                garbage_.push(old);
            } else if constexpr (std::is_same_v<T, msg::ToProcessor>) {
                ++rs_.epoch; // a stopped processor's consumers may drop it now
                v.node->applyMessage(v.command);
            }
        },
        m);
}

void Context::renderQuantum(float* const* out, int channels) {
    applyPending();
    // A node whose stamp_ equals rs_.stamp has already rendered in this quantum.
    rs_.stamp += 1;
    rs_.frame = frames_.load(std::memory_order_relaxed);
    rs_.depth = 0;
    rs_.numDeferred = 0;
    const AudioBus* bus = destination_->pullOutput(0, rs_);
    // Auto-pulled nodes not reached from the destination render here; those already rendered or
    // still mid-render are skipped.
    if (autoPullRender_) {
        for (AudioNode* n : static_cast<AutoPullList*>(autoPullRender_)->nodes) {
            if (n->stamp_ != rs_.stamp && !n->inProgress_) n->renderQuantum(rs_);
        }
    }
    // Deferred nodes finish only after every pull of the quantum is done.
    for (int i = 0; i < rs_.numDeferred; ++i) rs_.deferred[i]->finishDeferred(rs_);
    // A mono bus is copied to every device channel; other buses leave extra channels zeroed. A
    // 2-channel bus feeding 4 outputs gives channels 2 and 3 as silence.
    for (int c = 0; c < channels; ++c) {
        if (bus->silent()) {
            std::memset(out[c], 0, sizeof(float) * RENDER_QUANTUM);
        } else if (c < bus->channels()) {
            std::memcpy(out[c], bus->channel(c), sizeof(float) * RENDER_QUANTUM);
        } else if (bus->channels() == 1) {
            std::memcpy(out[c], bus->channel(0), sizeof(float) * RENDER_QUANTUM);
        } else {
            std::memset(out[c], 0, sizeof(float) * RENDER_QUANTUM);
        }
    }
    // The release store publishes the new frame count only after the output is written;
    // currentFrame() reads it with acquire.
    frames_.store(rs_.frame + RENDER_QUANTUM, std::memory_order_release);
}

void Context::updateAutoPull() {
    auto* l = new AutoPullList;
    l->nodes = autoPullControl_;
    post(msg::AutoPull{l});
}

// The garbage taken here is freed only after events are delivered, so any node it holds is still
// alive when its event is handled.
void Context::pump() {
    reclaimFinishedRender();
    if (rendering()) flushBacklog();
    Garbage* g = garbage_.take();
    RenderEvent e;
    while (events_.pop(e)) e.node->deliver(e);
    GarbageStack::freeList(g);
    collect();
}

void Context::collect() {
    // Unheld nodes are marked released (through the queue, so it lands after earlier edits);
    // released nodes that are exhausted, or that feed nothing, are removed. Removing one can
    // free its sources, so a few passes run.
    for (int pass = 0; pass < 4; ++pass) {
        bool removedAny = false;
        for (size_t i = 0; i < nodes_.size();) {
            AudioNode* n = nodes_[i].get();
            // use_count() > 1 means a handle outside the registry still refers to the node.
            if (n == destination_.get() || nodes_[i].use_count() > 1) {
                ++i;
                continue;
            }
            // controlReleased_ makes the Release message go out once per node.
            if (!n->controlReleased_) {
                n->controlReleased_ = true;
                post(msg::Release{n});
            }
            const bool feedsNothing = n->outgoing_.empty() && !n->autoPull_;
            if (!(n->exhausted() || feedsNothing)) {
                ++i;
                continue;
            }
            // Both the node's edges and the matching entries on the far ends are dropped on the
            // control side now; the render side unlinks each one when its Disconnect arrives.
            for (Connection* c : std::vector<Connection*>(n->outgoing_)) {
                AudioNode* owner = c->destNode ? c->destNode : &c->destParam->owner();
                std::erase(owner->incoming_, c);
                post(msg::Disconnect{c});
            }
            n->outgoing_.clear();
            for (Connection* c : std::vector<Connection*>(n->incoming_)) {
                std::erase(c->source->outgoing_, c);
                post(msg::Disconnect{c});
            }
            n->incoming_.clear();
            if (n->autoPull_) {
                std::erase(autoPullControl_, n);
                updateAutoPull();
            }
            // Swap-remove: i is not advanced, so the node moved into slot i is examined next.
            auto* h = new NodeHolder;
            h->node = std::move(nodes_[i]);
            nodes_[i] = std::move(nodes_.back());
            nodes_.pop_back();
            post(msg::Remove{n, h});
            removedAny = true;
        }
        // At most four passes run, ending early once a pass removes nothing.
        if (!removedAny) break;
    }
    // With no render running, every message above was applied at once, so the garbage can be freed
    // immediately.
    if (!rendering()) garbage_.freeAll();
}

} // namespace sv
