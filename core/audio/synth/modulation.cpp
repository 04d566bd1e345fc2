// Matrix wiring: one gain per destination group, fed by the source directly or through a curve.
#include "core/audio/synth/modulation.hpp"

#include "core/audio/patch/patch_tables.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace sv {
namespace {

// A slot is active only with a source other than "none" and a finite, nonzero amount. wireMods and
// modsLiveUpdate both use this test, so they agree on which slots should have routes.
bool active(const ModSlot& m) {
    return m.src != "none" && m.amt != 0 && std::isfinite(m.amt);
}

// "o1".."o8" map to indices 0..7, so "o3" gives 2. Any other length or digit, such as "o9" or
// "o10", gives -1.
int levelDest(std::string_view dst) {
    if (dst.size() == 2 && dst[0] == 'o' && dst[1] >= '1' && dst[1] <= '8') return dst[1] - '1';
    return -1;
}

// Destinations that reach processor parameters by their own names.
const char* processorParam(std::string_view dst) {
    // A linear scan over eleven pairs. The left side is the matrix destination key; the right side
    // is the name looked up with parameter() on each processor node.
    static const std::pair<std::string_view, const char*> MAP[] = {
        {"pw", "pw"},         {"sync", "sync"},    {"fold", "fold"},   {"pbright", "bright"},
        {"pexc", "exc"},      {"atilt", "tilt"},   {"fmwarp", "warp"}, {"gsize", "size"},
        {"gdens", "density"}, {"gspray", "spray"}, {"wtpos", "pos"},
    };
    for (const auto& [k, v] : MAP)
        if (k == dst) return v;
    return nullptr;
}

// The source starts no earlier than the context's current time, so a source made late in a note
// starts now. If the voice is already released, it stops at the voice's end like the voice's other
// sources.
std::shared_ptr<ConstantSourceNode> constant(SynthVoice& v, Context& ctx, double value, double t) {
    auto c = ctx.make<ConstantSourceNode>(static_cast<float>(value));
    c->start(std::max(t, ctx.currentTime()));
    if (v.released) c->stop(v.end);
    v.sources.push_back(c);
    return c;
}

// Per-voice sources are made on first use and cached in the voice's slots, so several matrix slots
// reading "vel" share one node. Unknown keys give null, and wireMods then skips the slot.
AudioNode* voiceSource(SynthVoice& v, Context& ctx, std::string_view key, double t, bool atStart) {
    auto made = [&](std::shared_ptr<ConstantSourceNode>& slot, double value) {
        if (!slot) slot = constant(v, ctx, value, t);
        return slot.get();
    };
    if (key == "vel") return made(v.velSrc, v.velE);
    // Key tracking is centred on note 60. For example, 84 gives 1, 36 gives -1, and 96 gives 36/24
    // = 1.5, which is clamped to 1.
    if (key == "key") return made(v.keySrc, clamp((v.midi - 60) / 24.0, -1, 1));
    if (key == "rand") return made(v.randSrc, v.rand);
    if (key == "press") return made(v.pressSrc, v.press);
    if (key == "slide") return made(v.slideSrc, v.slide);
    if (key == "menv") {
        if (!v.menvSrc) {
            const Env& e = v.menv;
            // A route wired mid-note (atStart false) holds the sustain level with nothing
            // scheduled. At a note start, adsShape gets a start of 0, a peak of 1, the attack plus
            // 2 ms, the sustain level, and a quarter of the decay plus 1 ms.
            v.menvSrc = constant(v, ctx, atStart ? 0 : e.s, t);
            if (atStart) adsShape(v.menvSrc->offset, t, 0, 1, e.a + 0.002, e.s, e.d / 4 + 0.001);
        }
        return v.menvSrc.get();
    }
    if (key == "mseg") {
        if (!v.msegSrc) {
            // The MSEG is timed from the note's own start v.start, not from t, so a source wired
            // later sits where the shape would already be.
            v.msegSrc = msegStart(ctx, v.mseg, v.start, t);
            if (v.released) v.msegSrc->stop(v.end);
            v.sources.push_back(v.msegSrc);
        }
        return v.msegSrc.get();
    }
    return nullptr;
}

} // namespace

// "osc1".."osc8" give 0..7; "osc9", "osc" or "oscillator1" give -1.
int modSourceOsc(std::string_view src) {
    if (src.size() == 4 && src.substr(0, 3) == "osc" && src[3] >= '1' && src[3] <= '8') return src[3] - '1';
    return -1;
}

std::vector<ModTarget> modTargets(SynthVoice& v, const Patch& p, std::string_view dst, int srcOsc) {
    std::vector<ModTarget> out;
    const ModDest* d = findModDest(dst);
    if (!d) return out;
    // Returns the group with exactly this scale, appending a new one if none exists, so parameters
    // that share a scale share one gain in wireMods.
    auto group = [&](double scale) -> ModTarget& {
        for (ModTarget& g : out)
            if (g.scale == scale) return g;
        out.push_back({scale, {}});
        return out.back();
    };
    // Visits every oscillator part except the source oscillator, so an oscillator never modulates
    // its own parameters.
    auto parts = [&](auto&& fn) {
        for (OscPart& part : v.parts)
            if (part.index != srcOsc) fn(part);
    };
    if (dst == "pitch") {
        parts([&](OscPart& part) {
            for (AudioParam* a : part.detunes)
                group(d->scale).params.push_back(a);
        });
    } else if (dst == "cutoff" || dst == "cut2") {
        // "cutoff" reaches only Filter 1 stages and "cut2" only Filter 2 stages; in both cases
        // only stages that have a detune parameter.
        const bool second = dst == "cut2";
        for (FilterStage& st : v.filter.stages)
            if (st.second == second && st.detune) group(d->scale).params.push_back(st.detune);
    } else if (dst == "morph") {
        for (FilterStage& st : v.filter.stages)
            if (st.svf && st.morph) group(d->scale).params.push_back(st.morph);
    } else if (dst == "reso") {
        // The resonance scale is multiplied by each stage's qScale, so stages with different
        // qScale values end up in separate groups and get separate gains.
        for (FilterStage& st : v.filter.stages)
            if (st.q) group(d->scale * st.qScale).params.push_back(st.q);
    } else if (dst == "amp") {
        group(d->scale).params.push_back(&v.trem->gain);
    } else if (dst == "pan") {
        group(d->scale).params.push_back(&v.pan->pan);
    } else if (const int o = levelDest(dst); o >= 0) {
        parts([&](OscPart& part) {
            // A level destination reaches only the named oscillator's gain, and nothing when that
            // oscillator is itself the source.
            if (part.index == o) group(d->scale).params.push_back(&part.gain->gain);
        });
    } else if (dst == "fm") {
        parts([&](OscPart& part) {
            const Osc& osc = p.osc[static_cast<size_t>(part.index)];
            for (UnisonCopy& c : part.copies)
                if (c.fmDev) group(5 * part.target * osc.ratio).params.push_back(&c.fmDev->gain);
            for (Fm4Operator& op : part.ops)
                if (!op.carrier) group(3 * op.freq).params.push_back(&op.gain->gain);
            for (auto& proc : part.procs)
                if (AudioParam* a = proc->parameter("index")) group(2).params.push_back(a);
        });
    } else if (const char* name = processorParam(dst)) {
        parts([&](OscPart& part) {
            for (auto& proc : part.procs)
                if (AudioParam* a = proc->parameter(name)) group(d->scale).params.push_back(a);
        });
    }
    // Empty groups are dropped, so a destination that reaches nothing gives an empty list, and
    // wireMods skips that slot.
    std::erase_if(out, [](const ModTarget& g) { return g.params.empty(); });
    return out;
}

void unwireMods(SynthVoice& v) {
    // Each step is tried on its own so one failed edge never leaves the rest attached.
    for (ModRoute& r : v.mods) {
        if (r.shaper) {
            r.src->disconnect(*r.shaper);
            r.shaper->disconnect();
        } else {
            r.src->disconnect(*r.gain);
        }
        r.gain->disconnect();
    }
    // The routes are cleared only after every edge has been disconnected, which drops the route's
    // references to the shaper and gain nodes.
    v.mods.clear();
}

void wireMods(SynthVoice& v, const Patch& p, Context& ctx, SynthSources& sources, double t, bool atStart) {
    // A rewire always starts from no routes, so calling wireMods again never doubles a connection.
    unwireMods(v);
    for (int i = 0; i < NSLOTS; ++i) {
        const ModSlot& m = p.mods[static_cast<size_t>(i)];
        if (!active(m)) continue;
        const int srcOsc = modSourceOsc(m.src);
        AudioNode* src = nullptr;
        if (srcOsc >= 0) {
            // An oscillator source is that part's gain node, its audio after level. If the voice
            // has no part with that index, src stays null and the slot is skipped.
            for (OscPart& part : v.parts)
                if (part.index == srcOsc) src = part.gain.get();
        } else {
            // A synth-wide source of that key is preferred; the per-voice sources are tried only
            // when sources.node finds none.
            src = sources.node(m.src);
            if (!src) src = voiceSource(v, ctx, m.src, t, atStart);
        }
        if (!src) continue;
        const std::vector<ModTarget> targets = modTargets(v, p, m.dst, srcOsc);
        if (targets.empty()) continue;
        double factor = 1;
        if (srcOsc >= 0) {
            // Audio-rate oscillator sources get a factor of 3 on amp, pan, reso and levels, and 8
            // elsewhere. For example, an amount of 0.5 on "pitch" with a scale s gives a gain of
            // 0.5 × s × 8.
            const bool near = m.dst == "amp" || m.dst == "pan" || m.dst == "reso" || levelDest(m.dst) >= 0;
            factor = near ? 3 : 8;
        }
        std::shared_ptr<WaveShaperNode> shaper;
        // Any curve other than "lin" sends the source through one wave shaper built from
        // modCurve's table, shared by all target groups of the slot.
        if (m.cv != "lin") {
            const auto& c = modCurve(m.cv);
            shaper = ctx.make<WaveShaperNode>(WaveShaperOptions{std::vector<float>(c.begin(), c.end())});
            src->connect(*shaper);
        }
        for (const ModTarget& g : targets) {
            const double scale = g.scale * factor;
            auto gain = ctx.make<GainNode>(GainOptions{static_cast<float>(m.amt * scale)});
            (shaper ? static_cast<AudioNode&>(*shaper) : *src).connect(*gain);
            for (AudioParam* a : g.params)
                gain->connect(*a);
            // Each route keeps its slot index and its scale (factor included), so modsLiveUpdate
            // can retarget the gain without rewiring.
            v.mods.push_back({i, scale, src, shaper, gain});
        }
    }
}

bool modsLiveUpdate(SynthVoice& v, const Patch& p, double now) {
    // Any wired slot that has become inactive answers false at once. The second loop answers false
    // when an active slot has no route. Otherwise each gain moves towards amount × scale with time
    // constant LIVE_TAU.
    for (ModRoute& r : v.mods) {
        const ModSlot& m = p.mods[static_cast<size_t>(r.slot)];
        if (!active(m)) return false;
        r.gain->gain.setTargetAtTime(static_cast<float>(m.amt * r.scale), now, LIVE_TAU);
    }
    for (int i = 0; i < NSLOTS; ++i)
        if (active(p.mods[static_cast<size_t>(i)]) &&
            std::none_of(v.mods.begin(), v.mods.end(), [i](const ModRoute& r) { return r.slot == i; }))
            return false;
    return true;
}

} // namespace sv
