// Phaser, flanger and granular delay: cores that run one sample-level processor each.
#include "core/audio/fx/effect_cores.hpp"

namespace sv::fxcore {

namespace {

// A core of one processor; without the processor the effect passes its input through.
class ProcessorEffect : public RackEffect {
public:
    ProcessorEffect(Context& c, Rng& r, const FxServices& s, std::string_view name, bool wrapped)
        : RackEffect(c, r, s) {
        proc_ = makeProcessor(name);
        if (!proc_)
            in_->connect(*out_);
        else if (wrapped)
            wrap(*proc_, *proc_);
        else
            in_->connect(*proc_), proc_->connect(*out_);
    }

protected:
    // Moves the processor's parameter `name` to v: gliding, or at once for values read per block
    // that must not pass through the ones between (a grain size, a stage count).
    void follow(const char* name, double v, double time, bool atOnce = false) {
        AudioParam* p = proc_ ? proc_->parameter(name) : nullptr;
        if (!p) return;
        if (atOnce) {
            auto [it, added] = atOnce_.try_emplace(p, v);
            if (!added && it->second == v) return;
            it->second = v;
            p->setValueAtTime(static_cast<float>(v), time);
        } else {
            glide(*p, v, time);
        }
    }
    std::shared_ptr<ProcessorNode> proc_;

private:
    std::map<const AudioParam*, double> atOnce_; // what each at-once parameter was last set to
};

class Phaser final : public ProcessorEffect {
public:
    Phaser(Context& c, Rng& r, const FxServices& s) : ProcessorEffect(c, r, s, "cb-phaser", true) {}
    void set(const Json& e, double time) override {
        const double stages = choiceNumber(e, "stages", 6);
        follow("stages", stages == 4 || stages == 8 ? stages : 6, time, true);
        for (const char* k : {"rate", "depth", "center", "feedback"})
            follow(k, param(e, k), time);
        setMix(e, time);
        settle();
    }
};

class Flanger final : public ProcessorEffect {
public:
    Flanger(Context& c, Rng& r, const FxServices& s) : ProcessorEffect(c, r, s, "cb-flanger", true) {}
    void set(const Json& e, double time) override {
        for (const char* k : {"rate", "depth", "delay", "feedback"})
            follow(k, param(e, k), time);
        setMix(e, time);
        settle();
    }
};

class Granular final : public ProcessorEffect {
public:
    Granular(Context& c, Rng& r, const FxServices& s) : ProcessorEffect(c, r, s, "cb-gdly", true) {}
    void set(const Json& e, double time) override {
        // The processor reads these once per block: they take the entry's values at once.
        for (const char* k : {"time", "size", "density", "pitch", "spray", "feedback"})
            follow(k, param(e, k), time, true);
        follow("freeze", choiceNumber(e, "freeze", 0) >= 0.5 ? 1 : 0, time, true);
        if (proc_) setMix(e, time);
        settle();
    }
};

} // namespace

std::unique_ptr<RackEffect> phaser(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Phaser>(c, r, s);
}
std::unique_ptr<RackEffect> flanger(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Flanger>(c, r, s);
}
std::unique_ptr<RackEffect> granular(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Granular>(c, r, s);
}

} // namespace sv::fxcore
