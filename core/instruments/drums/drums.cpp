// dsTrigger: kit lookup, chokes, parameter locks and the classic fallback.
#include "core/instruments/drums/drums.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace sv {

// The working kit starts as a copy of the classic built-in kit.
Drums::Drums(uint64_t seed) : rng_(seed), working_(*dsBuiltinKit(DS_CLASSIC)) {}

// Built-in names are looked up first, so a user kit that reuses a built-in name is never found.
// The working kit is found only by its own name.
std::optional<DrumKit> Drums::findKit(const std::string& name) const {
    if (const DrumKit* k = dsBuiltinKit(name)) return *k;
    auto it = user_.find(name);
    if (it != user_.end()) return it->second;
    if (name == working_.name) return working_;
    return std::nullopt;
}

DrumKit Drums::currentKit() const {
    // An override naming no known kit falls back to the working kit without a word.
    if (!scope_.kit.empty())
        if (auto k = findKit(scope_.kit)) return *k;
    return working_;
}

HitBuilder Drums::builder(DrumEngine& e) {
    // A bus in the scope overrides the engine's own drum bus.
    AudioNode* dest = scope_.bus ? scope_.bus : e.bus.get();
    return HitBuilder{e, *dest, rng_};
}

void Drums::play(const std::string& key, double time, double velocity) {
    if (DrumEngine* e = live()) trigger(*e, key, time, velocity);
}

void Drums::trigger(DrumEngine& e, const std::string& key, double time, double velocity) {
    // Without a context, without any destination or with a non-finite time, the hit is dropped
    // silently.
    if (!e.ctx || (!scope_.bus && !e.bus) || !std::isfinite(time)) return;
    // A hit asked for a moment already rendered sounds now: its envelope would otherwise have
    // run out before its source starts, and the hit would be lost without a word.
    time = std::max(time, e.ctx->currentTime());
    // A non-finite velocity plays at 0 instead of poisoning the gains.
    if (!std::isfinite(velocity)) velocity = 0;
    HitBuilder b = builder(e);
    const DrumKit kit = currentKit();
    const DrumVoice* voice = nullptr;
    if (kit.voices) {
        auto it = kit.voices->find(key);
        // A key is played by its voice only when the kit has it and its model is known; otherwise
        // the classic sound for the key is used.
        if (it != kit.voices->end() && dsModel(it->second.m)) voice = &it->second;
    }
    if (!voice) {
        dsClassic(b, key, time, velocity);
        return;
    }
    const int group = dsChokeGroup(kit, key);
    // Choke groups above 0 cut earlier hits of the group at this time; this hit then joins the
    // group so the next one can cut it.
    e.chokes.forgetOld(time);
    if (group > 0) e.chokes.cut(group, time);
    DrumParams p = voice->p;
    for (const auto& [k, x] : scope_.plock)
        if (dsParamSpec(voice->m, k)) p[k] = x;
    try {
        auto hit = dsPlayModel(b, voice->m, p, time, velocity);
        if (group > 0 && hit) e.chokes.add(group, time, hit);
    } catch (const std::exception&) {
        dsClassic(b, key, time, velocity);
    }
}

void Drums::noise(double time, const DrumNoiseOpts& o, DrumEngine* e) {
    // Without an explicit engine the live one is used; with neither, or without a context, nothing
    // sounds.
    if (!e) e = live();
    if (!e || !e->ctx) return;
    HitBuilder b = builder(*e);
    dsNoiseHit(b, time, o);
}

void Drums::tone(double time, double freq, double level, double decay, OscillatorType wave, DrumEngine* e) {
    if (!e) e = live();
    if (!e || !e->ctx) return;
    HitBuilder b = builder(*e);
    dsToneHit(b, time, freq, level, decay, wave);
}

void Drums::click(double time, int accent, DrumEngine* e) {
    if (!e) e = live();
    if (!e || !e->ctx) return;
    HitBuilder b = builder(*e);
    dsClickHit(b, time, accent);
}

} // namespace sv
