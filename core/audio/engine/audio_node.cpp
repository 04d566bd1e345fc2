// Connections, channel rules and the per-quantum pull of a node.
#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/audio_param.hpp"
#include "core/audio/engine/context.hpp"

#include <algorithm>

namespace sv {

// Every input's mix and every output get the same capacity, at least 1. bus starts out pointing at
// the port's own mix.
AudioNode::AudioNode(Context& ctx, int inputs, int outputs, ChannelConfig cfg, int capacity)
    : renderCfg_(cfg), ctx_(&ctx), cfg_(cfg), inputs_(static_cast<size_t>(inputs)),
      outputs_(static_cast<size_t>(outputs)) {
    const int cap = std::max(capacity, 1);
    for (auto& p : inputs_) {
        p.mix.allocate(cap);
        p.bus = &p.mix;
    }
    for (auto& o : outputs_) o.allocate(cap);
}

AudioNode::~AudioNode() = default;

namespace {
// This op is negative, while AudioBufferSourceNode numbers its own ops from 1.
enum ChannelOps { OP_CHANNEL_CONFIG = -1 };
}

// The limit is the first input's mix capacity, or 2 for a node without inputs. Mode and
// interpretation travel packed as mode * 2 + interpretation. Example: ClampedMax (1) and Discrete
// (1) give 3, which decodes to 3 / 2 = 1 and 3 % 2 = 1.
bool AudioNode::setChannelCount(int n) {
    if (n < 1 || n > (inputs_.empty() ? 2 : inputs_[0].mix.capacity())) return false;
    cfg_.channelCount = n;
    sendCommand(OP_CHANNEL_CONFIG, n, static_cast<int>(cfg_.mode) * 2 + static_cast<int>(cfg_.interpretation));
    return true;
}

bool AudioNode::setChannelCountMode(ChannelCountMode m) {
    cfg_.mode = m;
    sendCommand(OP_CHANNEL_CONFIG, cfg_.channelCount, static_cast<int>(cfg_.mode) * 2 + static_cast<int>(cfg_.interpretation));
    return true;
}

bool AudioNode::setChannelInterpretation(ChannelInterpretation i) {
    cfg_.interpretation = i;
    sendCommand(OP_CHANNEL_CONFIG, cfg_.channelCount, static_cast<int>(cfg_.mode) * 2 + static_cast<int>(cfg_.interpretation));
    return true;
}

// With no context nothing could give the payload back, so it is deleted at once.
void AudioNode::sendCommand(int op, double a, double b, Garbage* ptr) {
    if (!ctx_) {
        delete ptr;
        return;
    }
    ctx_->post(msg::Command{this, op, a, b, ptr});
}

// The base class handles only the channel config and returns ptr unchanged for the caller to
// dispose of.
Garbage* AudioNode::applyCommand(int op, double a, double b, Garbage* ptr) {
    if (op == OP_CHANNEL_CONFIG) {
        renderCfg_.channelCount = static_cast<int>(a);
        const int packed = static_cast<int>(b);
        renderCfg_.mode = static_cast<ChannelCountMode>(packed / 2);
        renderCfg_.interpretation = static_cast<ChannelInterpretation>(packed % 2);
    }
    return ptr;
}

// Both nodes must share a context and both port indices must be in range. The new Connection is
// listed on both control sides and posted so the render thread links it.
bool AudioNode::connect(AudioNode& dest, int output, int input) {
    if (!ctx_ || dest.ctx_ != ctx_) return false;
    if (output < 0 || output >= numberOfOutputs() || input < 0 || input >= dest.numberOfInputs())
        return false;
    // Connecting twice is one edge.
    for (auto* c : outgoing_)
        if (c->destNode == &dest && c->output == output && c->input == input) return true;
    auto* c = new Connection;
    c->source = this;
    c->output = output;
    c->destNode = &dest;
    c->input = input;
    outgoing_.push_back(c);
    dest.incoming_.push_back(c);
    ctx_->post(msg::Connect{c});
    return true;
}

// The parameter's input bus is allocated lazily, with one channel, on its first connection. The
// edge is listed as incoming on the parameter's owner.
bool AudioNode::connect(AudioParam& dest, int output) {
    if (!ctx_ || dest.owner_->ctx_ != ctx_) return false;
    if (output < 0 || output >= numberOfOutputs()) return false;
    for (auto* c : outgoing_)
        if (c->destParam == &dest && c->output == output) return true;
    if (dest.inputBus_.capacity() == 0) dest.inputBus_.allocate(1);
    auto* c = new Connection;
    c->source = this;
    c->output = output;
    c->destParam = &dest;
    outgoing_.push_back(c);
    dest.owner_->incoming_.push_back(c);
    ctx_->post(msg::Connect{c});
    return true;
}

// This gives the anonymous-namespace dropEdges access to the private edge lists.
struct RenderAccess {
    static std::vector<Connection*>& incoming(AudioNode& n) { return n.incoming_; }
    static std::vector<Connection*>& outgoing(AudioNode& n) { return n.outgoing_; }
};

namespace {

// Each edge matching pred leaves the source's outgoing list and the destination owner's incoming
// list, and a Disconnect is posted so the render side unlinks it. The index does not advance after
// an erase. The result tells whether anything matched.
template <class Pred>
bool dropEdges(Context* ctx, std::vector<Connection*>& out, Pred pred) {
    bool any = false;
    for (size_t i = 0; i < out.size();) {
        Connection* c = out[i];
        if (!pred(c)) {
            ++i;
            continue;
        }
        any = true;
        AudioNode* owner = c->destNode;
        if (!owner) owner = &c->destParam->owner();
        auto& in = RenderAccess::incoming(*owner);
        std::erase(in, c);
        out.erase(out.begin() + static_cast<long>(i));
        ctx->post(msg::Disconnect{c});
    }
    return any;
}

} // namespace

void AudioNode::disconnect() {
    if (!ctx_) return;
    dropEdges(ctx_, outgoing_, [](Connection*) { return true; });
}

// Returns false when no edge to dest existed.
bool AudioNode::disconnect(AudioNode& dest) {
    if (!ctx_) return false;
    return dropEdges(ctx_, outgoing_, [&](Connection* c) { return c->destNode == &dest; });
}

bool AudioNode::disconnect(AudioNode& dest, int output, int input) {
    if (!ctx_) return false;
    return dropEdges(ctx_, outgoing_, [&](Connection* c) {
        return c->destNode == &dest && c->output == output && c->input == input;
    });
}

bool AudioNode::disconnect(AudioParam& dest, int output) {
    if (!ctx_) return false;
    return dropEdges(ctx_, outgoing_,
                     [&](Connection* c) { return c->destParam == &dest && c->output == output; });
}

// autoPull_ makes repeated requests register the node with the context only once.
void AudioNode::requestAutoPull() {
    if (ctx_ && !autoPull_) {
        autoPull_ = true;
        ctx_->addAutoPull(this);
    }
}

// A node without inputs counts as silent.
bool AudioNode::inputsSilent() const {
    for (const auto& p : inputs_)
        if (!p.bus->silent()) return false;
    return true;
}

// A node renders at most once per stamp, and later pulls in the same quantum reuse its outputs. It
// stays asleep while its wake info is from the current epoch and the quantum ends by wakeFrame_.
// Example: frame 1024 and wakeFrame_ 2048 give 1152 <= 2048, so it stays asleep.
const AudioBus* AudioNode::pullOutput(int o, RenderState& rs) {
    if (stamp_ != rs.stamp) {
        if (wakeEpoch_ == rs.epoch && rs.frame + RENDER_QUANTUM <= wakeFrame_) {
            // Asleep: the outputs are still the silent ones of the last render.
            stamp_ = rs.stamp;
            return &outputs_[static_cast<size_t>(o)];
        }
        if (inProgress_) return reenter(o, rs);
        if (rs.depth >= RenderState::MAX_DEPTH) return &rs.silent;
        renderQuantum(rs);
    }
    return &outputs_[static_cast<size_t>(o)];
}

// The walk runs down the render stack from the top to this node. With no delay on the path, every
// node on the cycle gets mutedStamp_, and renderQuantum silences its outputs after process.
const AudioBus* AudioNode::reenter(int, RenderState& rs) {
    // A cycle: if a delay is on it, that delay becomes the cycle's break from now on;
    // otherwise every node of the cycle is muted for this quantum.
    bool hasDelay = false;
    for (int i = rs.depth - 1; i >= 0; --i) {
        if (rs.stack[i]->isDelay()) {
            hasDelay = true;
            rs.stack[i]->reenter(-1, rs);
        }
        if (rs.stack[i] == this) break;
    }
    if (!hasDelay) {
        for (int i = rs.depth - 1; i >= 0; --i) {
            rs.stack[i]->mutedStamp_ = rs.stamp;
            if (rs.stack[i] == this) break;
        }
    }
    return &rs.silent;
}

// Sleepers are parked edges. A new epoch (an edit) wakes them all. Otherwise only those whose
// sleepUntil falls before this quantum's end move back to head, and the minimum and channel count
// are recomputed from the rest. Parked edges still feed maxCh, so the mix layout holds while they
// sleep.
void AudioNode::gatherInputs(RenderState& rs) {
    const int64_t qEnd = rs.frame + RENDER_QUANTUM;
    for (auto& port : inputs_) {
        int maxCh = 0;
        int audible = 0;
        const AudioBus* single = nullptr;
        if (port.sleepers) {
            const bool wakeAll = port.sleepEpoch != rs.epoch;
            if (wakeAll || qEnd > port.sleepMin) {
                int64_t minWake = INT64_MAX;
                int ch = 1;
                for (Connection** pc = &port.sleepers; *pc;) {
                    Connection* c = *pc;
                    if (wakeAll || qEnd > c->sleepUntil) {
                        *pc = c->next;
                        c->next = port.head;
                        port.head = c;
                        continue;
                    }
                    minWake = std::min(minWake, c->sleepUntil);
                    ch = std::max(ch, c->channels);
                    pc = &c->next;
                }
                port.sleepMin = minWake;
                port.sleepChannels = ch;
            }
            if (port.sleepers) maxCh = port.sleepChannels;
        }
        for (Connection** pc = &port.head; *pc;) {
            Connection* c = *pc;
            // The next source is far away in memory: ask for it while this one renders.
            if (c->next) __builtin_prefetch(c->next->source);
            // The source is exhausted and was not rendered this quantum, so it is unlinked on the
            // render side only.
            if (c->source->exhausted() && c->source->stamp_ != rs.stamp) {
                // It can never sound again: drop the edge on this side (the control side
                // still owns the record).
                *pc = c->next;
                c->next = nullptr;
                c->linked = false;
                continue;
            }
            AudioNode* src = c->source;
            const AudioBus* b = src->pullOutput(c->output, rs);
            maxCh = std::max(maxCh, b->channels());
            if (!b->silent()) {
                ++audible;
                single = b;
            } else if (src->wakeEpoch_ == rs.epoch && src->wakeFrame_ >= qEnd + RENDER_QUANTUM &&
                       !src->exhausted()) {
                // Park the edge until its source wakes.
                c->sleepUntil = src->wakeFrame_;
                // The edge is parked only when its silent source sleeps in this epoch until at
                // least a full quantum after this one ends.
                c->channels = b->channels();
                *pc = c->next;
                // The aggregates are reset when the sleeper list is empty or from an older epoch.
                if (!port.sleepers || port.sleepEpoch != rs.epoch) {
                    port.sleepMin = INT64_MAX;
                    port.sleepChannels = 1;
                }
                c->next = port.sleepers;
                port.sleepers = c;
                port.sleepEpoch = rs.epoch;
                port.sleepMin = std::min(port.sleepMin, c->sleepUntil);
                port.sleepChannels = std::max(port.sleepChannels, c->channels);
                continue;
            }
            pc = &c->next;
        }
        int ch;
        // Example: inputs of 1 and 2 channels give 2 in Max mode, and min(2, channelCount) in
        // ClampedMax mode. Explicit mode always uses channelCount. All results are capped at the
        // mix capacity.
        switch (renderCfg_.mode) {
        case ChannelCountMode::Max:
            ch = std::max(maxCh, 1);
            break;
        case ChannelCountMode::ClampedMax:
            ch = std::min(std::max(maxCh, 1), renderCfg_.channelCount);
            break;
        default:
            ch = renderCfg_.channelCount;
            break;
        }
        ch = std::min(ch, port.mix.capacity());
        if (audible == 0) {
            port.mix.setChannels(ch);
            port.mix.setSilent();
            port.bus = &port.mix;
            continue;
        }
        // A single audible input whose layout already matches is read in place with no copy.
        if (audible == 1 && single->channels() == ch) {
            port.bus = single;
            continue;
        }
        port.mix.setChannels(ch);
        port.mix.setSilent();
        // Repeat pulls return what was already rendered this quantum. The first audible bus is
        // copied and later ones are summed.
        for (Connection* c = port.head; c; c = c->next) {
            const AudioBus* b = c->source->pullOutput(c->output, rs);
            if (b->silent()) continue;
            if (port.mix.silent())
                port.mix.copyFrom(*b, renderCfg_.interpretation);
            else
                port.mix.sumFrom(*b, renderCfg_.interpretation);
        }
        port.bus = &port.mix;
    }
}

// paramInputs_ counts linked edges into this node's parameters.
void AudioNode::pullParamInputs(RenderState& rs) {
    // Most nodes have no modulated parameter: skip touching each of them.
    if (paramInputs_ > 0)
        for (AudioParam* p : params_) p->pullInputs(rs);
}

// A cycle-breaking node, while deferred slots remain, only pulls its params and renders from
// stored state. It is stamped so pulls this quantum see that output, and its input is taken later
// in finishDeferred. Other nodes go on the stack with inProgress_ set so a cycle back to them
// reaches reenter.
void AudioNode::renderQuantum(RenderState& rs) {
    if (breaksCycle() && rs.numDeferred < RenderState::MAX_DEFERRED) {
        pullParamInputs(rs);
        renderEarly(rs);
        stamp_ = rs.stamp;
        rs.deferred[rs.numDeferred++] = this;
        return;
    }
    inProgress_ = true;
    rs.stack[rs.depth++] = this;
    gatherInputs(rs);
    pullParamInputs(rs);
    process(rs);
    if (mutedStamp_ == rs.stamp)
        for (auto& o : outputs_) o.setSilent();
    --rs.depth;
    inProgress_ = false;
    stamp_ = rs.stamp;
    checkEnd();
    computeWake(rs);
}

// wakeEpoch_ is cleared first, so the node stays awake unless a wake frame is set below.
// Auto-pulled, muted and audible nodes never sleep. A non-source takes the earliest wake among its
// input and param sources and its parked sleepers. Any source that is awake or exhausted forces 0.
void AudioNode::computeWake(RenderState& rs) {
    wakeEpoch_ = 0;
    if (autoPull_ || mutedStamp_ == rs.stamp) return;
    for (const auto& out : outputs_)
        if (!out.silent()) return;
    int64_t wake;
    if (isSource()) {
        wake = wakeFrame(rs);
    } else {
        if (hasTail()) return;
        wake = INT64_MAX;
        auto consider = [&](const Connection* c) {
            const AudioNode* s = c->source;
            // An exhausted input must be dropped (and this node perhaps ended) next quantum.
            if (s->wakeEpoch_ != rs.epoch || s->exhausted()) wake = 0;
            else wake = std::min(wake, s->wakeFrame_);
        };
        for (const auto& p : inputs_) {
            for (const Connection* c = p.head; c; c = c->next) consider(c);
            if (p.sleepers) {
                // Sleepers from an older epoch keep this node awake.
                if (p.sleepEpoch != rs.epoch) return;
                wake = std::min(wake, p.sleepMin);
            }
        }
        if (paramInputs_ > 0)
            for (const AudioParam* p : params_)
                for (const Connection* c = p->inputs_; c; c = c->next) consider(c);
    }
    // The node sleeps only when the wake is more than two quanta ahead. Example: at frame 0, a
    // wake of 256 keeps it awake, while 384 lets it sleep.
    if (wake <= rs.frame + 2 * RENDER_QUANTUM) return;
    wakeFrame_ = wake;
    wakeEpoch_ = rs.epoch;
}

// This is the second half of a deferred node: inputs are gathered after the rest of the quantum
// rendered and handed to consumeLate. The stamp and the wake info are not touched.
void AudioNode::finishDeferred(RenderState& rs) {
    inProgress_ = true;
    rs.stack[rs.depth++] = this;
    gatherInputs(rs);
    consumeLate(rs);
    --rs.depth;
    inProgress_ = false;
    checkEnd();
}

// Sources decide their own end. Any other node is marked exhausted only once it is released, has
// no active or parked edges and no param inputs, all its outputs are silent, and it has no tail.
void AudioNode::checkEnd() {
    if (isSource() || !released_ || exhausted()) return;
    for (const auto& p : inputs_)
        if (p.head || p.sleepers) return;
    if (paramInputs_ > 0) return;
    for (const auto& o : outputs_)
        if (!o.silent()) return;
    if (hasTail()) return;
    markExhausted();
}

} // namespace sv
