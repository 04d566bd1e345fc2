// Drum hit graph pieces: choke register, engine target, envelope, noise source, output stage.
#include "core/instruments/drums/drum_graph.hpp"

#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"
#include "core/audio/master_bus.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// Removes each registered hit of the group that started at least SAME_TIME before t and fades it
// out. Example: a hit at 1.0 s and a cut at 1.0003 s gives 1.0 >= 0.9998, so the hit is kept and
// both ring; a cut at 1.01 s fades the earlier hit.
void ChokeRegister::cut(int group, double t) {
    std::erase_if(entries_, [&](const Entry& e) {
        if (e.group != group || e.start >= t - SAME_TIME) return false;
        // Dropping later automation and pinning the gain at 1 at t gives setTargetAtTime a known
        // start. With FADE 0.006 the gain is near silence after about 30 ms, five time constants.
        e.gain->gain.cancelScheduledValues(t);
        e.gain->gain.setValueAtTime(1, t);
        e.gain->gain.setTargetAtTime(0, t, FADE);
        // Returning true erases the entry, so a hit that has been cut once is never cut again.
        return true;
    });
}

// Entries stay in the order they were added, so erasing the front drops the oldest one.
void ChokeRegister::add(int group, double t, std::shared_ptr<GainNode> g) {
    entries_.push_back({group, t, std::move(g)});
    // Adding a 65th entry drops the first, so the register never holds more than MAX_ENTRIES.
    if (entries_.size() > MAX_ENTRIES) entries_.erase(entries_.begin());
}

// Example: with now = 10 s, every entry that started before 2 s is removed.
void ChokeRegister::forgetOld(double now) {
    std::erase_if(entries_, [&](const Entry& e) { return e.start < now - MAX_AGE; });
}

// The buffer is 2 * sampleRate frames long, for example 96000 frames at 48 kHz. rng.next() * 2 - 1
// maps each draw from [0, 1) onto [-1, 1).
std::shared_ptr<const AudioBuffer> makeDrumNoise(double sampleRate, Rng& rng) {
    auto b = std::make_shared<AudioBuffer>(1, static_cast<int64_t>(2 * sampleRate), sampleRate);
    float* d = b->channel(0);
    for (int64_t i = 0; i < b->length(); ++i)
        d[i] = static_cast<float>(rng.next() * 2 - 1);
    return b;
}

// The chip tables and the choke register start empty and trace starts null. Only the bus, the
// noise and the identity are set here.
DrumEngine makeDrumEngine(Context& ctx, uint64_t id, Rng& rng, float busGain, AudioNode* out) {
    DrumEngine e;
    e.ctx = &ctx;
    e.id = id;
    auto bus = ctx.make<GainNode>(GainOptions{busGain});
    // The cast gives both branches the same reference type, so the conditional can pick between
    // out and the context's destination.
    bus->connect(out ? *out : static_cast<AudioNode&>(ctx.destination()));
    e.bus = bus;
    e.noise = makeDrumNoise(ctx.sampleRate(), rng);
    return e;
}

// The gain starts at 0, so nothing sounds until dsEnv schedules the envelope.
std::shared_ptr<GainNode> HitBuilder::envGain() {
    return make<GainNode>(GainOptions{0});
}

std::shared_ptr<OscillatorNode> HitBuilder::osc(OscillatorType type, double f) {
    OscillatorOptions o;
    o.type = type;
    o.frequency = static_cast<float>(f);
    return make<OscillatorNode>(o);
}

std::shared_ptr<BiquadFilterNode> HitBuilder::filter(BiquadType type, double f, double q) {
    BiquadFilterOptions o;
    o.type = type;
    o.frequency = static_cast<float>(f);
    o.Q = static_cast<float>(q);
    return make<BiquadFilterNode>(o);
}

// The start offset is rng * min(within, length). With the defaults and a 2 s buffer it falls in
// [0, 1.5). Looping keeps a long dur from running past the buffer's end. Without a buffer the
// offset is 0.
std::shared_ptr<AudioBufferSourceNode> HitBuilder::noise(double t, double dur, double tailStop,
                                                         double within) {
    AudioBufferSourceOptions o;
    o.buffer = e.noise;
    o.loop = true;
    auto s = make<AudioBufferSourceNode>(o);
    const double len = e.noise ? e.noise->duration() : 0;
    s->start(t, rng.next() * std::min(within, len));
    // A negative dur counts as 0, so the source still stops tailStop after t.
    s->stop(t + std::max(0.0, dur) + tailStop);
    return s;
}

// Exponential ramps cannot reach 0, so the envelope starts and ends at 0.0001. Example: peak 0,
// decay 0, attack 0.001 gives pk 0.0002, decay 0.001, and a jump to the peak at t because the
// attack is not above 1.5 ms.
void dsEnv(GainNode& g, double t, double peak, double decay, double attack) {
    // A peak of 0 (or a broken one) must not feed an exponential ramp.
    const double pk = std::isfinite(peak) ? std::max(0.0002, peak) : 0.0002;
    if (!std::isfinite(attack) || attack < 0) attack = 0;
    if (!std::isfinite(decay) || decay < 0.001) decay = 0.001;
    g.gain.setValueAtTime(0.0001f, t);
    if (attack > 0.0015)
        g.gain.exponentialRampToValueAtTime(static_cast<float>(pk), t + attack);
    else
        g.gain.setValueAtTime(static_cast<float>(pk), t);
    // After a jump the previous event is at t, so the fall runs over the whole span from t to t +
    // attack + decay.
    g.gain.exponentialRampToValueAtTime(0.0001f, t + attack + decay);
}

// The chain is in, then an optional shaper with its make-up gain, then an optional low-pass, then
// hit, then dest. With no params, in connects straight to hit. Example: drive 0.5 gives a curve
// amount of 0.4 and a gain of 1 / 1.75, about 0.571.
HitOut dsOut(HitBuilder& b, const DrumParams* own) {
    HitOut o;
    o.in = b.make<GainNode>(GainOptions{1});
    AudioNode* last = o.in.get();
    if (own) {
        auto d = own->find("drive");
        if (d != own->end() && d->second > 0.01) {
            WaveShaperOptions wo;
            wo.curve = driveCurve(0.8 * d->second);
            wo.oversample = OverSampleType::X2;
            auto sh = b.make<WaveShaperNode>(wo);
            auto comp = b.make<GainNode>(GainOptions{static_cast<float>(1 / (1 + 1.5 * d->second))});
            last->connect(*sh);
            sh->connect(*comp);
            last = comp.get();
        }
        auto lp = own->find("lp");
        // An lp value of 15900 Hz or more builds no filter. The kick and snare specs reach 16000
        // Hz, so the top of those sliders means no low-pass at all.
        if (lp != own->end() && lp->second < 15900) {
            BiquadFilterOptions fo;
            fo.type = BiquadType::Lowpass;
            fo.frequency = static_cast<float>(lp->second);
            fo.Q = 0.5f;
            auto f = b.make<BiquadFilterNode>(fo);
            last->connect(*f);
            last = f.get();
        }
    }
    // The hit gain is the last stage, and its gain is the one a choke register entry fades.
    o.hit = b.make<GainNode>(GainOptions{1});
    last->connect(*o.hit);
    o.hit->connect(b.dest);
    return o;
}

} // namespace sv
