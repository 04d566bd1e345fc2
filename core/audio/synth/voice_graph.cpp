// A voice's chain: parts -> mixer -> filter -> DC block -> amplitude -> tremolo -> panner -> the
// synth's bus.
#include "core/audio/synth/voice_graph.hpp"

#include "core/audio/engine/hold_param.hpp"
#include "core/audio/fx/dc_block.hpp"
#include "core/audio/patch/patch_tables.hpp"
#include "core/audio/synth/filters.hpp"
#include "core/audio/synth/modulation.hpp"
#include "core/audio/synth/oscillators.hpp"
#include "core/audio/synth/ring_mod.hpp"
#include "core/util/number.hpp"

#include <cmath>

namespace sv {

void setFreq(AudioParam& param, double mult, double f, double t, std::optional<double> from, double glide) {
    if (!from) {
        param.setValueAtTime(static_cast<float>(f * mult), t);
        return;
    }
    param.setValueAtTime(static_cast<float>(*from * mult), t);
    param.exponentialRampToValueAtTime(static_cast<float>(f * mult), t + std::max(0.005, glide));
}

void adsShape(AudioParam& param, double t, double from, double peak, double attack, double sustain,
              double tau) {
    param.setValueAtTime(static_cast<float>(from), t);
    param.linearRampToValueAtTime(static_cast<float>(peak), t + attack);
    param.setTargetAtTime(static_cast<float>(sustain), t + attack, tau);
}

namespace {

// Sources stop at a voice's end time, where a release is still about -56 dB below its peak: the
// amplitude falls linearly to 0 over END_FADE first and stays there for END_SILENCE, so the
// voice ends without a step.
constexpr double END_FADE = 0.005;    // s
constexpr double END_SILENCE = 0.001; // s

// The amplitude ramps to 0 over the END_FADE before v.end - END_SILENCE but never starts before
// `from`. E.g. end 2.0 holds at 1.994 and reaches 0 at 1.999; if `from` is later than 1.999, the
// hold and the ramp end both fall at `from`.
void fadeBeforeEnd(SynthVoice& v, double from) {
    const double silent = v.end - END_SILENCE;
    const double fadeAt = std::max(from, silent - END_FADE);
    holdParam(v.amp->gain, fadeAt);
    v.amp->gain.linearRampToValueAtTime(0, std::max(fadeAt, silent));
}

// Visits the sources of every part first, then the voice-level sources.
template <class F> void eachSource(SynthVoice& v, F&& fn) {
    for (OscPart& part : v.parts)
        for (auto& s : part.sources)
            fn(*s);
    for (auto& s : v.sources)
        fn(*s);
}

void stopSources(SynthVoice& v, double at) {
    eachSource(v, [at](ScheduledSourceNode& s) { s.stop(at); });
}

// Oscillator 2's first copy feeds oscillator 1's unit-multiplier frequencies through a gain of xfm
// x oscillator 1's frequency x 3, e.g. xfm 0.5 at 220 Hz gives 330 Hz per unit of signal. If
// either part is missing, nothing is wired.
void crossFm(VoiceBuild& b, SynthVoice& v) {
    OscPart* p1 = nullptr;
    OscPart* p2 = nullptr;
    for (OscPart& part : v.parts) {
        // Slot 0 qualifies unless it is noise or empty; slot 1 needs a first unison copy that has
        // an output node.
        if (part.index == 0 && part.kind != OscKind::Noise && part.kind != OscKind::None) p1 = &part;
        if (part.index == 1 && !part.copies.empty() && part.copies[0].out) p2 = &part;
    }
    if (!p1 || !p2) return;
    auto g = b.ctx.make<GainNode>(GainOptions{static_cast<float>(b.p.xfm * p1->target * 3)});
    p2->copies[0].out->connect(*g);
    for (const FreqParam& fp : p1->freqs)
        if (fp.mult == 1) g->connect(*fp.param);
    // The gain is kept in v.nodes so that it lives, and is cut, with the voice.
    v.nodes.push_back(g);
}

} // namespace

std::shared_ptr<SynthVoice> buildVoice(VoiceBuild& b, int midi, double vel, SynthSources& sources,
                                       AudioNode& bus) {
    const Patch& p = b.p;
    Context& ctx = b.ctx;
    auto v = std::make_shared<SynthVoice>();
    v->midi = midi;
    v->velE = velCurve(clamp(vel, 0, 1), p.voice.velCurve);
    // The build then carries the curved velocity, not the raw one, into the part and filter
    // builders below.
    b.velE = v->velE;
    // velAmp blends a fixed peak of 1 with the curved velocity, e.g. velAmp 0.5 and velE 0.6 give
    // 0.5 + 0.3 = 0.8.
    v->vel = 1 - p.voice.velAmp + p.voice.velAmp * v->velE;
    v->start = b.t;
    v->freq = b.f;
    v->aenv = p.aenv;
    v->fenv = p.fenv;
    v->menv = p.menv;
    v->mseg = p.mseg;
    v->rand = b.rng.range(-1, 1);

    int on = 0;
    for (const Osc& o : p.osc)
        on += o.on ? 1 : 0;
    v->mixer = ctx.make<GainNode>(GainOptions{static_cast<float>(on > 3 ? std::sqrt(3.0 / on) : 1.0)});
    for (int i = 0; i < NOSC; ++i) {
        const Osc& o = p.osc[static_cast<size_t>(i)];
        // Oscillator 2 exists silently when it only serves as the cross-FM modulator.
        if (!o.on && !(i == 1 && p.xfm > 0)) continue;
        OscPart part = makeOsc(b, i);
        // Mod-only parts stay out of the mixer but remain in parts, for cross-FM and for cleanup.
        if (!o.modOnly) part.gain->connect(*v->mixer);
        v->parts.push_back(std::move(part));
    }
    // This runs after the loop because it looks up both oscillator parts.
    if (p.xfm > 0) crossFm(b, *v);

    v->filter = makeFilter(b, midi);
    v->mixer->connect(*v->filter.in);
    v->amp = ctx.make<GainNode>(GainOptions{0});
    const Env& a = v->aenv;
    // The 2 ms added to the attack makes a zero attack still ramp. The decay time constant of d/4
    // brings the level within about 2% of sustain after d. envAt repeats these constants, so
    // change both together.
    adsShape(v->amp->gain, b.t, 0, v->vel, a.a + 0.002, v->vel * a.s, a.d / 4 + 0.001);
    v->trem = ctx.make<GainNode>(GainOptions{1});
    v->pan = ctx.make<StereoPannerNode>();
    // Pulse widths, FM feedback and drive leave an offset that the amplitude envelope would turn
    // into thumps at note on and off; the voice is AC-coupled like an analogue output stage.
    auto dc = makeDcBlock(ctx);
    v->filter.out->connect(*dc);
    dc->connect(*v->amp);
    v->nodes.push_back(std::move(dc));
    v->amp->connect(*v->trem);
    v->trem->connect(*v->pan);
    v->pan->connect(bus);

    // Each detune follows the synth's shared bend source. The edges are recorded in external
    // because the bend node is not the voice's, so disconnectVoice must remove them one by one.
    for (OscPart& part : v->parts)
        for (AudioParam* d : part.detunes) {
            sources.bend().connect(*d);
            v->external.push_back({&sources.bend(), d});
        }

    v->cost = 1 + v->filter.cost;
    for (const OscPart& part : v->parts)
        v->cost += part.cost;
    // Ring and modulation wiring come last, once every node they may connect to exists.
    wireRing(b, *v);
    wireMods(*v, p, ctx, sources, b.t, true);
    return v;
}

// Computes the curve that buildVoice schedules instead of reading the parameter, and ignores
// release. E.g. vel 1, s 0.5, d 0.4: 1 at the end of the attack, and about 0.684 one time constant
// (0.101 s) later.
double envAt(const SynthVoice& v, double t) {
    const Env& e = v.aenv;
    const double el = t - v.start;
    const double attack = e.a + 0.002;
    if (el < attack) return v.vel * std::max(0.0, el) / attack;
    return v.vel * e.s + (v.vel - v.vel * e.s) * std::exp(-(el - attack) / (e.d / 4 + 0.001));
}

void releaseVoice(SynthVoice& v, const Patch& p, double t) {
    v.released = true;
    holdParam(v.amp->gain, t);
    v.amp->gain.setTargetAtTime(0, t, v.aenv.r / 4 + 0.001);
    filterNoteOff(v.filter, v.fenv, t);
    if (v.menvSrc) {
        holdParam(v.menvSrc->offset, t);
        v.menvSrc->offset.setTargetAtTime(0, t, v.menv.r / 4 + 0.001);
    }
    if (v.msegSrc) msegRelease(*v.msegSrc, t);
    for (OscPart& part : v.parts)
        oscNoteOff(part, p.osc[static_cast<size_t>(part.index)], v.start, t);
    // The end is 1.6 r + 0.06, about 6.4 release time constants plus 60 ms, e.g. r 0.5 ends at t +
    // 0.86.
    v.end = t + 1.6 * v.aenv.r + 0.06;
    fadeBeforeEnd(v, t);
    stopSources(v, v.end);
    // Processors that expose a "live" parameter get it set to 0 just after their sources stop; the
    // others are left alone.
    for (OscPart& part : v.parts)
        for (auto& proc : part.procs)
            if (AudioParam* live = proc->parameter("live")) live->setValueAtTime(0, v.end + 0.02);
    v.disconnectAt = v.end + 0.15;
}

// Unlike stealVoice, there is no fade before the end: 20 ms linear to 0, sources stop 10 ms later,
// and disconnection is due 80 ms from now.
void killVoice(SynthVoice& v, double now) {
    v.released = v.stolen = true;
    holdParam(v.amp->gain, now);
    v.amp->gain.linearRampToValueAtTime(0, now + 0.02);
    v.end = now + 0.03;
    stopSources(v, v.end);
    v.disconnectAt = now + 0.08;
}

void stealVoice(SynthVoice& v, double t, double now) {
    // Starting at the later of t and now means nothing is scheduled before now. By the final ramp
    // at from + 0.054, the 8 ms fade has run about 6.75 time constants.
    const double from = std::max(t, now);
    v.released = v.stolen = true;
    holdParam(v.amp->gain, from);
    v.amp->gain.setTargetAtTime(0, from, 0.008);
    v.end = from + 0.06;
    fadeBeforeEnd(v, from);
    stopSources(v, v.end);
    v.disconnectAt = v.end + 0.06;
}

// Edges from shared sources are removed first. Then every owned node's outputs are cut, and
// processors are told to stop.
void disconnectVoice(SynthVoice& v, AudioNode& bus) {
    unwireMods(v);
    for (const ExternalEdge& e : v.external)
        e.src->disconnect(*e.param);
    v.external.clear();
    v.pan->disconnect(bus);
    auto cut = [](const std::shared_ptr<AudioNode>& n) { n->disconnect(); };
    for (OscPart& part : v.parts) {
        for (auto& n : part.nodes)
            cut(n);
        for (auto& proc : part.procs)
            proc->postMessage("stop");
    }
    for (auto& n : v.filter.nodes)
        cut(n);
    for (auto& pn : v.filter.procs)
        pn->postMessage("stop");
    for (auto& n : v.nodes)
        cut(n);
    for (auto& s : v.sources)
        s->disconnect();
    for (AudioNode* n : {static_cast<AudioNode*>(v.mixer.get()), static_cast<AudioNode*>(v.amp.get()),
                         static_cast<AudioNode*>(v.trem.get()), static_cast<AudioNode*>(v.pan.get())})
        n->disconnect();
}

// Each part keeps its ratio to the note, e.g. a part at 880 Hz on a 440 Hz note moves to 1000 Hz
// for a 500 Hz note. v.freq changes only after the loop because the loop divides by the old value.
void retuneVoice(SynthVoice& v, int midi, double t, double tau) {
    const double f = mtof(midi);
    for (OscPart& part : v.parts) {
        part.target = part.target / v.freq * f;
        for (const FreqParam& fp : part.freqs)
            fp.param->setTargetAtTime(static_cast<float>(part.target * fp.mult), t, tau);
    }
    v.freq = f;
    v.midi = midi;
}

} // namespace sv
