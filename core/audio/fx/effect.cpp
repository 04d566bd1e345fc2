// The shared part of every rack effect.
#include "core/audio/fx/effect.hpp"

#include "core/audio/engine/delay_node.hpp"
#include "core/audio/fx/fx_types.hpp"
#include "core/audio/processors/registry.hpp"

#include <cmath>
#include <numbers>

namespace sv {

namespace {
// A function-local static map keyed by context address. It holds weak pointers, so registering a
// stream does not keep it alive, and lookups return null once the stream is gone.
std::map<const Context*, std::weak_ptr<AudioNode>>& microphones() {
    static std::map<const Context*, std::weak_ptr<AudioNode>> m;
    return m;
}
} // namespace

void setSharedMicrophone(Context& ctx, std::shared_ptr<AudioNode> stream) {
    // Passing a null stream removes the context's entry instead of storing an empty one.
    if (stream)
        microphones()[&ctx] = stream;
    else
        microphones().erase(&ctx);
}

std::shared_ptr<AudioNode> sharedMicrophone(Context& ctx) {
    auto it = microphones().find(&ctx);
    return it == microphones().end() ? nullptr : it->second.lock();
}

// At m = 0.5 both gains are cos(π/4) ≈ 0.707, so their squares still sum to 1.
double mixDry(double m) {
    return std::cos(m * std::numbers::pi / 2);
}
double mixWet(double m) {
    return std::sin(m * std::numbers::pi / 2);
}

RackEffect::RackEffect(Context& ctx, Rng& rng, const FxServices& services)
    : ctx_(ctx), rng_(rng), services_(services) {
    in_ = make<GainNode>();
    out_ = make<GainNode>();
}

RackEffect::~RackEffect() {
    kill();
}

std::shared_ptr<ProcessorNode> RackEffect::makeProcessor(std::string_view name, const Json& options) {
    // Registration runs before every creation. If creation fails, null is returned and nothing is
    // recorded. A node that is created is kept in nodes_, so kill() stops and disconnects it.
    registerDspProcessors();
    auto r = ProcessorNode::create(ctx_, std::string(name), dspProcessorOptions(name, options));
    if (!r) return nullptr;
    nodes_.push_back(r.value());
    return r.value();
}

void RackEffect::glide(AudioParam& p, double v, double time, double tc) {
    auto it = last_.find(&p);
    // A value equal to the last one sent returns early, so repeated updates add no automation
    // events.
    if (it != last_.end() && it->second == v) return;
    last_[&p] = v;
    // On the effect's first update, or for a parameter not seen before, the value is set outright.
    // After that it approaches the target exponentially with time constant tc.
    if (first_ || it == last_.end())
        p.setValueAtTime(static_cast<float>(v), time);
    else
        p.setTargetAtTime(static_cast<float>(v), time, tc);
}

void RackEffect::wrap(AudioNode& coreIn, AudioNode& coreOut, double dryDelay) {
    dry_ = make<GainNode>();
    wet_ = make<GainNode>();
    if (dryDelay > 0) {
        // The delay line gets 10 ms of headroom above the dry delay it is set to.
        auto d = make<DelayNode>(DelayOptions{dryDelay + 0.01, static_cast<float>(dryDelay)});
        in_->connect(*d);
        d->connect(*dry_);
    } else {
        in_->connect(*dry_);
    }
    dry_->connect(*out_);
    in_->connect(coreIn);
    coreOut.connect(*wet_);
    wet_->connect(*out_);
}

void RackEffect::setMix(const Json& entry, double time) {
    // Does nothing until wrap() has made the dry and wet gains. An unknown type, or one with no
    // "mix" parameter, gives m = 1: fully wet, with dry gain 0.
    if (!dry_) return;
    const FxType* t = fxType(fxTypeKey(entry));
    const FxParam* p = t ? fxParam(*t, "mix") : nullptr;
    const double m = p ? fxValue(entry, *p) : 1;
    glide(dry_->gain, mixDry(m), time);
    glide(wet_->gain, mixWet(m), time);
}

void RackEffect::kill() {
    // The guard makes any later call a no-op, including the one from the destructor.
    if (killed_) return;
    killed_ = true;
    for (auto& s : sources_)
        if (s->started()) s->stop(0);
    for (auto& n : nodes_) {
        // Processors are told to stop before they are disconnected.
        if (auto* p = dynamic_cast<ProcessorNode*>(n.get())) p->postMessage("stop");
        n->disconnect();
    }
}

} // namespace sv
