// Ring modulation and AM wiring.
#include "core/audio/synth/ring_mod.hpp"

#include "core/util/number.hpp"

#include <algorithm>

namespace sv {
namespace {

// Returns the first part of slot index that was built as some kind, or null when that slot
// produced none.
OscPart* findPart(SynthVoice& v, int index) {
    for (OscPart& part : v.parts)
        if (part.index == index && part.kind != OscKind::None) return &part;
    return nullptr;
}

} // namespace

// True only for mode "ring" or "am" with two different in-range slots that are both switched on.
bool ringActive(const Patch& p) {
    const Ring& r = p.ring;
    if (r.mode != "ring" && r.mode != "am") return false;
    if (r.a == r.b || r.a < 0 || r.b < 0 || r.a >= NOSC || r.b >= NOSC) return false;
    return p.osc[static_cast<size_t>(r.a)].on && p.osc[static_cast<size_t>(r.b)].on;
}

RingLevels ringLevels(const std::string& mode, double mix) {
    mix = clamp(mix, 0, 1);
    return {mix * (mode == "am" ? 0.6 : 1), 1 - mix};
}

// A passes through gain node R, whose gain B's normalised signal drives. In ring mode R's base
// gain is 0, so the output is A times B. In AM it is 1, so B rides on a steady level. A also
// reaches the mixer in parallel through ringDry.
void wireRing(VoiceBuild& b, SynthVoice& v) {
    const Patch& p = b.p;
    if (!ringActive(p)) return;
    const Ring& r = p.ring;
    OscPart* A = findPart(v, r.a);
    OscPart* B = findPart(v, r.b);
    if (!A || !B) return;
    const bool am = r.mode == "am";
    Context& ctx = b.ctx;
    // Direct paths to the mixer are cut so A is heard only through wet and dry, and B only if
    // keepB is set; modOnly oscillators are left untouched.
    if (!p.osc[static_cast<size_t>(r.a)].modOnly) A->gain->disconnect(*v.mixer);
    if (!r.keepB && !p.osc[static_cast<size_t>(r.b)].modOnly) B->gain->disconnect(*v.mixer);
    auto R = ctx.make<GainNode>(GainOptions{am ? 1.0f : 0.0f});
    // The modulator arrives at about unit amplitude whatever its level.
    const double levelB = p.osc[static_cast<size_t>(r.b)].level;
    auto norm = ctx.make<GainNode>(
        GainOptions{static_cast<float>((am ? 0.9 : 1) / std::max(0.02, PART_GAIN * levelB))});
    B->gain->connect(*norm);
    norm->connect(R->gain);
    const RingLevels lv = ringLevels(r.mode, r.mix);
    v.ringWet = ctx.make<GainNode>(GainOptions{static_cast<float>(lv.wet)});
    v.ringDry = ctx.make<GainNode>(GainOptions{static_cast<float>(lv.dry)});
    A->gain->connect(*R);
    R->connect(*v.ringWet);
    v.ringWet->connect(*v.mixer);
    A->gain->connect(*v.ringDry);
    v.ringDry->connect(*v.mixer);
    for (auto n :
         {std::static_pointer_cast<AudioNode>(R), std::static_pointer_cast<AudioNode>(norm),
          std::static_pointer_cast<AudioNode>(v.ringWet), std::static_pointer_cast<AudioNode>(v.ringDry)})
        v.nodes.push_back(std::move(n));
    v.cost += 0.3;
}

// Does nothing for voices built without ring. Otherwise both gains glide towards the new mix with
// LIVE_TAU; R and norm are not rebuilt, so a switch between ring and AM only rescales wet.
void ringLiveUpdate(SynthVoice& v, const Patch& p, double now) {
    if (!v.ringWet || !v.ringDry) return;
    const RingLevels lv = ringLevels(p.ring.mode, p.ring.mix);
    v.ringWet->gain.setTargetAtTime(static_cast<float>(lv.wet), now, LIVE_TAU);
    v.ringDry->gain.setTargetAtTime(static_cast<float>(lv.dry), now, LIVE_TAU);
}

} // namespace sv
