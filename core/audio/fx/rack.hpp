// The FX rack: up to eight insert effects in order between an input and an output, rebuilt only
// when the list of (type, on) changes and otherwise updated in place.
#pragma once

#include "core/audio/fx/effect.hpp"
#include "core/audio/patch/patch.hpp"

#include <string>
#include <utility>
#include <vector>

namespace sv {

class Rack {
public:
    Rack(Context& ctx, Rng& rng, FxServices services = {});
    ~Rack();
    Rack(const Rack&) = delete;
    Rack& operator=(const Rack&) = delete;

    AudioNode& input() { return *in_; }
    AudioNode& output() { return *out_; }
    void setServices(FxServices services) { services_ = std::move(services); }

    // rackApply: when the (type, on) key of the entries of known type differs from the one last
    // built, tears the chain down and builds input -> each switched-on effect -> output (cutting
    // tails); then every built effect gets its normalised entry. Moving a knob only updates.
    void apply(const std::vector<Json>& entries);
    // Back to an empty rack (a replaced patch); the next apply builds afresh.
    void clear();
    // The engine-load cost of the entries last applied.
    double cost() const { return cost_; }
    // How many times the chain has been built; the effect of the i-th entry of known type (null
    // when switched off).
    int builds() const { return builds_; }
    RackEffect* effect(size_t i) const;
    size_t effectCount() const;

private:
    using Key = std::vector<std::pair<std::string, bool>>;
    void rebuild(const std::vector<const Json*>& entries, Key key);
    void teardown();

    Context& ctx_;
    Rng& rng_;
    FxServices services_;
    std::shared_ptr<GainNode> in_, out_;
    Key key_;
    bool built_ = false;
    int builds_ = 0;
    double cost_ = 0;
    std::vector<std::unique_ptr<RackEffect>> effects_; // one per entry of known type; null when off
};

// rackCost of a patch: the sum of the costs of its switched-on entries.
double rackCost(const Patch& patch);

} // namespace sv
