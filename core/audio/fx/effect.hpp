// One rack effect instance: connection points, the wet/dry wrapper, parameter updates with
// glides, and teardown. The cores of the effect types derive from it.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/engine/scheduled_source.hpp"
#include "core/util/json.hpp"
#include "core/util/loop.hpp"
#include "core/util/random.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// What effects need from outside the engine. Every member may be empty.
struct FxServices {
    // Debounces impulse rebuilds; without it they happen at once.
    Loop* loop = nullptr;
    // A Sampler sample by name, for the vocoder's looped modulator (null when there is none).
    std::function<std::shared_ptr<const AudioBuffer>(const std::string& name)> sample;
    // The name of the sample open in the Sampler ("" when none).
    std::function<std::string()> openSample;
};

// The microphone stream every vocoder of a context shares. Whoever opens the microphone sets
// it; vocoders connect to it on their next update. Control thread only.
void setSharedMicrophone(Context& ctx, std::shared_ptr<AudioNode> stream);
std::shared_ptr<AudioNode> sharedMicrophone(Context& ctx);

class RackEffect {
public:
    static constexpr double GLIDE = 0.02; // seconds, time constant of parameter changes

    RackEffect(Context& ctx, Rng& rng, const FxServices& services);
    virtual ~RackEffect();
    RackEffect(const RackEffect&) = delete;
    RackEffect& operator=(const RackEffect&) = delete;

    AudioNode& in() { return *in_; }
    AudioNode& out() { return *out_; }
    // Applies a normalised entry (fxNorm) at audio time `time`.
    virtual void set(const Json& entry, double time) = 0;
    // Stops its sources and processors and disconnects every node it made.
    virtual void kill();
    const std::vector<std::shared_ptr<AudioNode>>& nodes() const { return nodes_; }

protected:
    template <class T, class... A> std::shared_ptr<T> make(A&&... args) {
        auto n = ctx_.make<T>(std::forward<A>(args)...);
        nodes_.push_back(n);
        if constexpr (std::is_base_of_v<ScheduledSourceNode, T>) sources_.push_back(n);
        return n;
    }
    // A registered processor (one input, stereo out), or null when it cannot be made.
    std::shared_ptr<ProcessorNode> makeProcessor(std::string_view name, const Json& options = Json::object());
    // Moves p to v: at once on the first update, else with time constant tc. Unchanged values
    // schedule nothing.
    void glide(AudioParam& p, double v, double time, double tc = GLIDE);
    // in -> [dry delay] -> dry -> out and in -> coreIn ... coreOut -> wet -> out.
    void wrap(AudioNode& coreIn, AudioNode& coreOut, double dryDelay = 0);
    // Equal-power mix: dry cos(m pi/2), wet sin(m pi/2).
    void setMix(const Json& entry, double time);
    // Called after each set(): later updates glide.
    void settle() { first_ = false; }
    bool first() const { return first_; }

    Context& ctx_;
    Rng& rng_;
    const FxServices& services_;
    std::shared_ptr<GainNode> in_, out_, dry_, wet_;

private:
    std::vector<std::shared_ptr<AudioNode>> nodes_;
    std::vector<std::shared_ptr<ScheduledSourceNode>> sources_;
    std::map<const AudioParam*, double> last_; // the value each parameter was last sent to
    bool first_ = true;
    bool killed_ = false;
};

// A fresh effect of a known type key, or null.
std::unique_ptr<RackEffect> makeRackEffect(std::string_view type, Context& ctx, Rng& rng,
                                           const FxServices& services);

// Equal-power mix gains of m in 0..1.
double mixDry(double m);
double mixWet(double m);

} // namespace sv
