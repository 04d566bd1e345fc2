// The FX rack.
#include "core/audio/fx/rack.hpp"

#include "core/audio/fx/fx_types.hpp"

#include <exception>

namespace sv {

double rackCost(const Patch& patch) {
    return rackCost(patch.rack);
}

// Input is wired straight to output, so an empty or cleared rack passes the signal unchanged.
Rack::Rack(Context& ctx, Rng& rng, FxServices services)
    : ctx_(ctx), rng_(rng), services_(std::move(services)) {
    in_ = ctx.make<GainNode>();
    out_ = ctx.make<GainNode>();
    in_->connect(*out_);
}

Rack::~Rack() {
    teardown();
    in_->disconnect();
    out_->disconnect();
}

RackEffect* Rack::effect(size_t entry) const {
    return entry < effects_.size() ? effects_[entry].get() : nullptr;
}

size_t Rack::effectCount() const {
    size_t n = 0;
    for (const auto& e : effects_)
        n += e != nullptr;
    return n;
}

// Leaves the input unconnected. clear and rebuild each reconnect it to the output or to the new
// chain.
void Rack::teardown() {
    in_->disconnect();
    for (auto& e : effects_)
        if (e) e->kill();
    effects_.clear();
}

void Rack::clear() {
    teardown();
    in_->connect(*out_);
    key_.clear();
    built_ = false;
    cost_ = 0;
}

// prev walks along the chain as it grows. Switched-off entries and failed builds keep a null slot,
// so effects_[i] lines up with entry i of the list, which apply relies on.
void Rack::rebuild(const std::vector<const Json*>& entries, Key key) {
    teardown();
    key_ = std::move(key);
    built_ = true;
    ++builds_;
    AudioNode* prev = in_.get();
    for (const Json* entry : entries) {
        std::unique_ptr<RackEffect> fx;
        const std::string type = fxTypeKey(*entry);
        if (fxOn(*entry)) {
            try {
                fx = makeRackEffect(type, ctx_, rng_, services_);
            } catch (const std::exception&) {
                fx.reset(); // left out; the rest of the chain keeps working
            }
        }
        if (fx) {
            prev->connect(fx->in());
            prev = &fx->out();
        }
        effects_.push_back(std::move(fx)); // a switched-off entry keeps its place, empty
    }
    prev->connect(*out_);
}

// Only the first FXR_MAX entries of known type are used. Rebuilding happens only when their (type,
// on) sequence changes, so a knob move just sends new values. The cost, however, is taken from
// every entry passed in.
void Rack::apply(const std::vector<Json>& entries) {
    std::vector<const Json*> known; // entries of unknown type are ignored
    Key key;
    for (const Json& e : entries)
        if (fxType(fxTypeKey(e)) && known.size() < FXR_MAX) {
            known.push_back(&e);
            key.emplace_back(fxTypeKey(e), fxOn(e));
        }
    if (!built_ || key != key_) rebuild(known, std::move(key));
    const double now = ctx_.currentTime();
    for (size_t i = 0; i < effects_.size(); ++i) {
        if (!effects_[i]) continue;
        try {
            // known[i] matches effects_[i] because rebuild pushed one slot per known entry, in
            // order.
            effects_[i]->set(fxNorm(*known[i]), now);
        } catch (const std::exception&) {
            // left as it was
        }
    }
    cost_ = rackCost(entries);
}

} // namespace sv
