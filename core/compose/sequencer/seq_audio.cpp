// Sequencer sink on an audio context.
#include "core/compose/sequencer/seq_audio.hpp"

#include "core/store/instruments.hpp"
#include "core/util/number.hpp"

namespace sv {

// These are the lockable synth parameters, and each min and max is the range a lock value is
// clamped to.
const std::vector<SqLockParam> SQ_SYNTH_LOCKS = {
    {"cutoff", "Cutoff", 30, 18000, "Hz", true}, {"res", "Resonance", 0.1, 24, "", false},
    {"fenv", "Filter env", -1, 1, "", false},    {"decay", "Decay", 0.005, 4, "s", true},
    {"release", "Release", 0.005, 6, "s", true}, {"detune", "Fine pitch", -100, 100, "ct", false}};

// Works on a copy with each lock applied. A key found in the table is clamped to its range. Detune
// is added to every oscillator's existing detune instead of replacing it, and keys not in the
// table change nothing.
Patch sqLockedPatch(const Patch& p0, const SqLocks& locks) {
    Patch p = p0;
    for (const auto& [k, v0] : locks) {
        double v = v0;
        for (const auto& l : SQ_SYNTH_LOCKS)
            if (k == l.key) v = clamp(v0, l.min, l.max);
        if (k == "cutoff")
            p.filter.cutoff = v;
        else if (k == "res")
            p.filter.res = v;
        else if (k == "fenv")
            p.filter.env = v;
        else if (k == "decay")
            p.aenv.d = v;
        else if (k == "release")
            p.aenv.r = v;
        else if (k == "detune")
            for (auto& o : p.osc)
                o.detune += v;
    }
    return p;
}

// detune and unknown keys give 0, which fits detune being applied as an offset.
double sqLockBase(const Patch& p, const std::string& key) {
    if (key == "cutoff") return p.filter.cutoff;
    if (key == "res") return p.filter.res;
    if (key == "fenv") return p.filter.env;
    if (key == "decay") return p.aenv.d;
    if (key == "release") return p.aenv.r;
    return 0;
}

SqAudioSink::SqAudioSink(SqMixEnv& env, Drums& drums, DrumEngine& engine, SqPatchFn patchFor, uint64_t seed)
    : env_(env), drums_(drums), engine_(engine), patchFor_(std::move(patchFor)), rng_(seed) {}

SqAudioSink::~SqAudioSink() = default;

// Synths are cached by track index and source, for example "2|lead", so a track that switches
// source gets a new synth and the old one stays cached. A missing source, a missing patch function
// or a failed lookup returns null and caches nothing, so the next call tries again.
Synth* SqAudioSink::synth(int ti, const SqTrack& t) {
    const std::string key = std::to_string(ti) + "|" + t.src;
    if (auto it = synths_.find(key); it != synths_.end()) return it->second.get();
    if (t.src.empty() || !patchFor_) return nullptr;
    const auto patch = patchFor_(t.src);
    if (!patch) return nullptr;
    AudioNode* dest = env_.bus(ti).input.get();
    auto s = std::make_unique<Synth>(
        *patch, INST_OUTPUT_LEVEL, [dest](Context&) -> AudioNode& { return *dest; }, Rng(rng_.nextU64()));
    s->init(env_.context());
    return synths_.emplace(key, std::move(s)).first->second.get();
}

// Routes the hit to the track's bus, and applies its kit and any locks through the scoped guard,
// before triggering.
void SqAudioSink::drum(int ti, const SqTrack& t, const std::string& voice, double time, double vel,
                       const SqLocks& locks) {
    DrumScopeGuard g(drums_);
    g.bus(env_.bus(ti).input.get());
    if (!t.kit.empty()) g.kit(t.kit);
    if (!locks.empty()) g.plock(DrumParams(locks.begin(), locks.end()));
    drums_.trigger(engine_, voice, time, vel);
    ++drums;
}

// Locks apply to this one note only: the patch is swapped, the note starts, and the patch is
// restored. A missing synth or a failed note returns 0. Otherwise the note gets a fresh id from
// next_, which held_ maps to its synth and handle for noteOff and glide.
int SqAudioSink::noteOn(int ti, const SqTrack& t, int midi, double time, double vel, const SqLocks& locks) {
    Synth* s = synth(ti, t);
    if (!s) return 0;
    NoteHandle h;
    if (locks.empty()) {
        h = s->noteOn(midi, time, vel);
    } else {
        const Patch own = s->patch();
        s->setPatch(sqLockedPatch(own, locks));
        h = s->noteOn(midi, time, vel);
        s->setPatch(own);
    }
    if (!h) return 0;
    ++notes;
    const int id = next_++;
    held_[id] = {s, h};
    return id;
}

void SqAudioSink::noteOff(int, int handle, double time) {
    auto it = held_.find(handle);
    if (it == held_.end()) return;
    // The release is never scheduled before the context's current time, and erasing the entry
    // makes a repeat noteOff do nothing.
    it->second.synth->noteOff(it->second.h, std::max(time, env_.context().currentTime()));
    held_.erase(it);
}

void SqAudioSink::glide(int, int handle, int midi, double time, double dur) {
    auto it = held_.find(handle);
    // A note without a voice cannot glide. The stored MIDI key follows the retune.
    if (it == held_.end() || !it->second.h.voice) return;
    it->second.synth->retune(*it->second.h.voice, midi, time, dur);
    it->second.h.midi = midi;
}

void SqAudioSink::midi(int ch, int status, int d1, int d2, double time) {
    if (onMidi) onMidi(ch, status, d1, d2, time);
}

void SqAudioSink::autoStep(int ti, const SqTrack& t, const SqPattern& p, int step, double time,
                           double stepDur) {
    env_.autoStep(ti, t, p, step, time, stepDur);
}

// Every synth cached for `src` is updated, whatever its track. The patch is fetched once, on the
// first match, and a failed lookup stops there, leaving every synth as it was. Only a synth with a
// context gets a live update.
void SqAudioSink::dropPlayers() {
    // Held notes point into the players about to go.
    allOff();
    synths_.clear();
}

void SqAudioSink::refreshSound(const std::string& src) {
    if (!patchFor_) return;
    const std::string suffix = "|" + src;
    std::optional<Patch> patch;
    for (auto& [k, s] : synths_) {
        if (!k.ends_with(suffix)) continue;
        if (!patch) patch = patchFor_(src);
        if (!patch) return;
        s->setPatch(*patch);
        if (s->context()) s->liveUpdate();
    }
}

void SqAudioSink::collect() {
    for (auto& [k, s] : synths_)
        s->collect();
}

// Clearing held_ makes later noteOff or glide calls with old ids do nothing.
void SqAudioSink::allOff() {
    for (auto& [k, s] : synths_)
        s->allOff();
    held_.clear();
}

} // namespace sv
