// `drums`: the one way every tab plays a drum hit. Keys map to the working kit's voices (or the
// classic sounds); the per-call settings (drum bus, parameter locks, kit override) are an
// explicit scope restored by a guard on every path.
#pragma once

#include "core/instruments/drums/drum_kits.hpp"
#include "core/instruments/drums/drum_models.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace sv {

// The settings a caller may set around its calls.
struct DrumScope {
    AudioNode* bus = nullptr; // drumBus: where hits connect; null = the engine's drum bus
    DrumParams plock;         // DS_PLOCK: parameter overrides merged over the voice's own
    std::string kit;          // the kit override of dsWith; empty = the working kit
};

class Drums {
  public:
    explicit Drums(uint64_t seed = 0xD5D5);

    // The live target: answers the engine of the running audio context (null when none).
    void setLive(std::function<DrumEngine*()> live) { live_ = std::move(live); }
    DrumEngine* live() const { return live_ ? live_() : nullptr; }

    // The kits hits are played with.
    void setWorkingKit(const DrumKit& kit) { working_ = kit; }
    const DrumKit& workingKit() const { return working_; }
    void setUserKits(std::map<std::string, DrumKit> kits) { user_ = std::move(kits); }
    const std::map<std::string, DrumKit>& userKits() const { return user_; }
    // A built-in or user kit by name.
    std::optional<DrumKit> findKit(const std::string& name) const;
    // The kit dsTrigger plays: the override when it names a known kit, else the working kit.
    DrumKit currentKit() const;

    // drums[key](time, velocity): one hit on the live engine (nothing without one).
    void play(const std::string& key, double time, double velocity = 1);
    // dsTrigger on an explicit engine.
    void trigger(DrumEngine& e, const std::string& key, double time, double velocity = 1);
    // drums.noise, drums.tone, drums.click on the live engine (or an explicit one).
    void noise(double time, const DrumNoiseOpts& o = {}, DrumEngine* e = nullptr);
    void tone(double time, double freq, double level = 0.4, double decay = 0.12,
              OscillatorType wave = OscillatorType::Sine, DrumEngine* e = nullptr);
    void click(double time, int accent, DrumEngine* e = nullptr);

    DrumScope& scope() { return scope_; }
    const DrumScope& scope() const { return scope_; }
    Rng& rng() { return rng_; }

    // dsWith(kitName, fn): fn runs with the named kit in place of the working kit.
    template <class F> decltype(auto) with(const std::string& kitName, F&& fn);

  private:
    HitBuilder builder(DrumEngine& e);
    Rng rng_;
    std::function<DrumEngine*()> live_;
    DrumKit working_;
    std::map<std::string, DrumKit> user_;
    DrumScope scope_;
};

// Sets scope fields for its lifetime and restores the previous scope when it ends, also when
// the guarded code throws.
class DrumScopeGuard {
  public:
    explicit DrumScopeGuard(Drums& d) : d_(d), saved_(d.scope()) {}
    ~DrumScopeGuard() { d_.scope() = std::move(saved_); }
    DrumScopeGuard(const DrumScopeGuard&) = delete;
    DrumScopeGuard& operator=(const DrumScopeGuard&) = delete;
    DrumScopeGuard& bus(AudioNode* n) {
        d_.scope().bus = n;
        return *this;
    }
    DrumScopeGuard& plock(DrumParams p) {
        d_.scope().plock = std::move(p);
        return *this;
    }
    DrumScopeGuard& kit(std::string name) {
        d_.scope().kit = std::move(name);
        return *this;
    }

  private:
    Drums& d_;
    DrumScope saved_;
};

template <class F> decltype(auto) Drums::with(const std::string& kitName, F&& fn) {
    DrumScopeGuard g(*this);
    g.kit(kitName);
    return std::forward<F>(fn)();
}

} // namespace sv
