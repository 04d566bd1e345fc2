// The Classic kit's fixed sounds and the noise, tone and click hits of metronomes.
#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"
#include "core/audio/master_bus.hpp"
#include "core/instruments/drums/drum_models.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

namespace {

// The exponential fall never starts at 0.
float level(double x) {
    return static_cast<float>(std::isfinite(x) ? std::max(0.0002, x) : 0.0002);
}

// An oscillator sweeping exponentially from `from` to `to` in `sweep` s, gain from lvl to 0.001
// at `dec`.
void sweptTone(HitBuilder& b, OscillatorType type, double t, double from, double to, double sweep, double lvl,
               double dec) {
    // Frequency and gain both ramp exponentially. The gain reaches 0.001 at dec, and the
    // oscillator stops 20 ms after that.
    auto o = b.osc(type, from);
    o->frequency.setValueAtTime(static_cast<float>(from), t);
    o->frequency.exponentialRampToValueAtTime(static_cast<float>(to), t + sweep);
    auto g = b.make<GainNode>(GainOptions{0});
    g->gain.setValueAtTime(level(lvl), t);
    g->gain.exponentialRampToValueAtTime(0.001f, t + dec);
    o->connect(*g);
    g->connect(b.dest);
    o->start(t);
    o->stop(t + dec + 0.02);
}

void noise(HitBuilder& b, double t, BiquadType type, double f, double q, double dec, double v) {
    dsNoiseHit(b, t, DrumNoiseOpts{type, f, q, dec, v});
}

} // namespace

void dsNoiseHit(HitBuilder& b, double t, const DrumNoiseOpts& o) {
    // A decay that is non-finite or at most 1 ms becomes 1 ms. The chain runs from the noise
    // through the biquad and the gain to b.dest.
    const double dec = std::isfinite(o.dec) && o.dec > 0.001 ? o.dec : 0.001;
    auto s = b.noise(t, dec, 0.02);
    BiquadFilterOptions fo;
    fo.type = o.type;
    fo.frequency = static_cast<float>(o.f);
    fo.Q = static_cast<float>(o.q);
    auto f = b.make<BiquadFilterNode>(fo);
    auto g = b.make<GainNode>(GainOptions{0});
    g->gain.setValueAtTime(level(o.v), t);
    g->gain.exponentialRampToValueAtTime(0.001f, t + dec);
    s->connect(*f);
    f->connect(*g);
    g->connect(b.dest);
}

void dsToneHit(HitBuilder& b, double t, double freq, double lvl, double decay, OscillatorType wave) {
    // The same 1 ms floor as dsNoiseHit applies. Since from and to are equal the tone holds its
    // pitch, and its gain falls over the whole decay.
    if (!std::isfinite(decay) || decay < 0.001) decay = 0.001;
    sweptTone(b, wave, t, freq, freq, decay, lvl, decay);
}

void dsClickHit(HitBuilder& b, double t, int accent) {
    // Accents 2, 1 and 0 give rising pitch and level. Any other value, such as -1, keeps the quiet
    // 660 Hz default.
    double f = 660, v = 0.06;
    if (accent == 2)
        f = 1760, v = 0.35;
    else if (accent == 1)
        f = 1180, v = 0.22;
    else if (accent == 0)
        f = 880, v = 0.14;
    dsToneHit(b, t, f, v, 0.035, OscillatorType::Square);
}

void dsClassic(HitBuilder& b, const std::string& key, double t, double v) {
    // A NaN velocity becomes silent, and the velocity is held to 0..4 before every sound below is
    // scaled by it.
    if (!std::isfinite(v)) v = 0;
    v = clamp(v, 0, 4);
    using B = BiquadType;
    if (key == "kick") {
        // The kick is a sine falling from 160 to 42 Hz in 110 ms under a 0.5 s decay, plus an 8 ms
        // 1800 Hz square click at 12% of the level.
        sweptTone(b, OscillatorType::Sine, t, 160, 42, 0.11, v, 0.5);
        dsToneHit(b, t, 1800, 0.12 * v, 0.008, OscillatorType::Square);
    } else if (key == "kickx") {
        auto o = b.osc(OscillatorType::Sine, 220);
        o->frequency.setValueAtTime(220, t);
        o->frequency.exponentialRampToValueAtTime(48, t + 0.09);
        WaveShaperOptions wo;
        wo.curve = driveCurve(0.55);
        auto sh = b.make<WaveShaperNode>(wo);
        auto g = b.make<GainNode>(GainOptions{0});
        // Full gain is held for 120 ms, then setTargetAtTime decays it toward 0 with a 0.12 s time
        // constant. The oscillator stops at 0.6 s, four time constants after the hold ends.
        g->gain.setValueAtTime(level(0.9 * v), t);
        g->gain.setValueAtTime(level(0.9 * v), t + 0.12);
        g->gain.setTargetAtTime(0, t + 0.12, 0.12);
        // The shaped body is scaled by 0.55 before it reaches the destination.
        auto outG = b.make<GainNode>(GainOptions{0.55f});
        o->connect(*sh);
        sh->connect(*g);
        g->connect(*outG);
        outG->connect(b.dest);
        o->start(t);
        o->stop(t + 0.6);
        noise(b, t, B::Highpass, 3000, 0.7, 0.01, 0.3 * v);
    } else if (key == "snare") {
        noise(b, t, B::Bandpass, 2200, 0.6, 0.2, 0.75 * v);
        sweptTone(b, OscillatorType::Triangle, t, 220, 160, 0.08, 0.5 * v, 0.12);
    } else if (key == "clap") {
        // The clap is three short bursts 11 ms apart, followed by a longer tail starting at 30 ms.
        for (double d : {0.0, 0.011, 0.022})
            noise(b, t + d, B::Bandpass, 1400, 0.9, 0.03, 0.6 * v);
        noise(b, t + 0.03, B::Bandpass, 1300, 0.8, 0.22, 0.5 * v);
    } else if (key == "rim") {
        noise(b, t, B::Bandpass, 3200, 3, 0.035, 0.55 * v);
        dsToneHit(b, t, 1700, 0.25 * v, 0.03, OscillatorType::Triangle);
    } else if (key == "snap") {
        noise(b, t, B::Bandpass, 2600, 2.2, 0.04, 0.7 * v);
        noise(b, t + 0.004, B::Highpass, 5000, 0.7, 0.02, 0.25 * v);
    } else if (key == "hat") {
        noise(b, t, B::Highpass, 8000, 0.7, 0.045, 0.32 * v);
    } else if (key == "ohat") {
        noise(b, t, B::Highpass, 7000, 0.7, 0.32, 0.26 * v);
    } else if (key == "ride") {
        noise(b, t, B::Bandpass, 6500, 0.6, 0.55, 0.16 * v);
        // A quiet 3150 Hz square adds a ringing tone under the ride's noise.
        dsToneHit(b, t, 3150, 0.035 * v, 0.4, OscillatorType::Square);
    } else if (key == "crash") {
        // The crash stacks a long high-pass wash with a shorter, brighter band-pass layer.
        noise(b, t, B::Highpass, 4200, 0.5, 1.4, 0.22 * v);
        noise(b, t, B::Bandpass, 9000, 0.8, 0.6, 0.12 * v);
    } else if (key == "tom") {
        sweptTone(b, OscillatorType::Sine, t, 150, 90, 0.25, 0.55 * v, 0.35);
    } else if (key == "perc") {
        sweptTone(b, OscillatorType::Sine, t, 620, 380, 0.09, 0.45 * v, 0.16);
    } else if (key == "cowbell") {
        BiquadFilterOptions fo;
        fo.type = B::Bandpass;
        fo.frequency = 800;
        fo.Q = 1.5f;
        auto bp = b.make<BiquadFilterNode>(fo);
        auto g = b.make<GainNode>(GainOptions{0});
        g->gain.setValueAtTime(level(0.35 * v), t);
        g->gain.exponentialRampToValueAtTime(0.001f, t + 0.28);
        bp->connect(*g);
        g->connect(b.dest);
        // Both squares share one band-pass and one gain, so they fade together.
        for (double f : {540.0, 800.0}) {
            auto o = b.osc(OscillatorType::Square, f);
            o->connect(*bp);
            o->start(t);
            o->stop(t + 0.3);
        }
    } else if (key == "shaker") {
        // A key not listed here falls through every branch and plays nothing.
        noise(b, t, B::Highpass, 6500, 0.7, 0.055, 0.2 * v);
    }
}

} // namespace sv
