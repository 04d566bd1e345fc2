// Part players and the sounding emitter.
#include "core/compose/part_players.hpp"

#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/presets.hpp"
#include "core/store/instruments.hpp"

namespace sv {

InstPatchFn instPatchResolver(const Library* lib, std::string headerInst, Patch current) {
    // The header instrument and the current patch are captured as copies, so the resolver stays
    // usable after its arguments go away.
    return [lib, headerInst = std::move(headerInst), current = std::move(current)](const std::string& id0) {
        std::string id = id0;
        // An empty header instrument falls back to "f:Keys". If the header itself is "global" or
        // "current", the next line returns the live patch.
        if (id.empty() || id == "global") id = headerInst.empty() ? "f:Keys" : headerInst;
        if (id == "current" || id == "global") return current;
        // Bass is matched before the preset lookup, so it never depends on a preset named "Bass".
        if (id == "f:Bass") return BASS_PATCH;
        if (id.starts_with("f:")) {
            if (const Patch* p = PRESETS().find(id.substr(2))) return *p;
            return KEYS_PATCH;
        }
        // A null library, or an id that does not resolve to a user patch, falls through to the
        // Keys patch.
        if (id.starts_with("u:") && lib) {
            const InstSpec spec = resolveInst(id, *lib, nullptr);
            if (spec.source == InstSource::User) return fromJson(spec.patch);
        }
        return KEYS_PATCH;
    };
}

PartPlayers::PartPlayers(Context& ctx, Mixer& mixer, InstPatchFn patchFor, uint64_t seed)
    : ctx_(ctx), mixer_(mixer), patchFor_(std::move(patchFor)), rng_(seed) {}

PartPlayers::~PartPlayers() = default;

// Players are cached by "part|id". A part with no mixer channel gets no destination function.
Synth& PartPlayers::get(const std::string& part, const std::string& id) {
    const std::string key = part + "|" + id;
    auto it = players_.find(key);
    if (it != players_.end()) return *it->second;
    const int ch = mixIndex(part);
    AudioNode* dest = ch >= 0 ? &mixer_.input(size_t(ch)) : nullptr;
    Synth::DestFn destFn;
    if (dest) destFn = [dest](Context&) -> AudioNode& { return *dest; };
    // Each new player draws its seed from rng_, so the order of creation decides which seed each
    // player gets.
    auto s = std::make_unique<Synth>(patchFor_(id), INST_OUTPUT_LEVEL, destFn, Rng(rng_.nextU64()));
    s->init(ctx_);
    return *players_.emplace(key, std::move(s)).first->second;
}

// Unlike get, this never creates a player.
Synth* PartPlayers::find(const std::string& part, const std::string& id) const {
    auto it = players_.find(part + "|" + id);
    return it == players_.end() ? nullptr : it->second.get();
}

void PartPlayers::collect() {
    for (auto& [k, s] : players_)
        s->collect();
}

void PartPlayers::allOff() {
    for (auto& [k, s] : players_)
        s->allOff();
}

// Matches "|u:" anywhere in the key, which catches every part's library-patch players.
void PartPlayers::dropUser() {
    std::erase_if(players_, [](const auto& e) { return e.first.find("|u:") != std::string::npos; });
}

void PartPlayers::dropPart(const std::string& part) {
    // The trailing "|" keeps dropPart("bass") from also removing keys such as "bassline|…".
    const std::string prefix = part + "|";
    std::erase_if(players_, [&](const auto& e) { return e.first.starts_with(prefix); });
}

void PlayEmitter::drum(const std::string& lane, double time, double vel, double) {
    drums_.trigger(engine_, lane, time, vel);
    // The duck is scheduled at the kick's own time, so the pump lines up with the hit.
    if (lane == "kick") mixDuck(mixer_, mix_, time);
    ++drums;
}

void PlayEmitter::note(const std::string& part, const std::string& inst, int midi, double time, double dur,
                       double vel) {
    // The first note on a part and instrument pair builds its player.
    parts_.get(part, inst).playNote(midi, time, dur, vel);
    ++notes;
}

} // namespace sv
