// Mixer settings and graph.
#include "core/compose/mixer.hpp"

#include "core/util/number.hpp"

#include <cmath>

namespace sv {

// Linear search over the seven part keys.
int mixIndex(const std::string& part) {
    for (size_t i = 0; i < MIX_PARTS.size(); ++i)
        if (part == MIX_PARTS[i].key) return static_cast<int>(i);
    return -1;
}

MixSettings defaultMix() {
    MixSettings m;
    // The names used here all appear in MIX_PARTS, so mixIndex never returns -1 at these calls.
    m.ch[size_t(mixIndex("chords"))].vol = -4;
    m.ch[size_t(mixIndex("chords"))].duck = 0.5;
    m.ch[size_t(mixIndex("bass"))].vol = -2;
    m.ch[size_t(mixIndex("bass"))].duck = 0.6;
    m.ch[size_t(mixIndex("melody"))].vol = -3;
    m.ch[size_t(mixIndex("counter"))].vol = -7;
    m.ch[size_t(mixIndex("counter"))].pan = 0.25;
    return m;
}

MixSettings normalizeMix(const Json& j) {
    // Only a non-object gets defaultMix. In an object, a missing or non-object channel starts from
    // MixChannel's zero values, not from defaultMix's.
    if (!j.is_object()) return defaultMix();
    MixSettings m;
    // A field keeps its prior value when it is missing, not a number, or non-finite. Otherwise it
    // is clamped, so a vol of 20 becomes 12.
    const auto num = [](const Json& o, const char* k, double& to, double lo, double hi) {
        if (auto it = o.find(k); it != o.end() && it->is_number() && std::isfinite(it->get<double>()))
            to = clamp(it->get<double>(), lo, hi);
    };
    const auto flag = [](const Json& o, const char* k, bool& to) {
        if (auto it = o.find(k); it != o.end() && it->is_boolean()) to = it->get<bool>();
    };
    for (size_t i = 0; i < MIX_PARTS.size(); ++i) {
        auto it = j.find(MIX_PARTS[i].key);
        if (it == j.end() || !it->is_object()) continue;
        MixChannel& c = m.ch[i];
        num(*it, "vol", c.vol, -60, 12);
        num(*it, "pan", c.pan, -1, 1);
        num(*it, "lo", c.lo, -24, 24);
        num(*it, "mid", c.mid, -24, 24);
        num(*it, "hi", c.hi, -24, 24);
        num(*it, "duck", c.duck, 0, 0.9);
        flag(*it, "mute", c.mute);
        flag(*it, "solo", c.solo);
    }
    num(j, "rel", m.rel, 0.01, 2);
    return m;
}

Json mixToJson(const MixSettings& m) {
    Json o = Json::object();
    for (size_t i = 0; i < MIX_PARTS.size(); ++i) {
        const MixChannel& c = m.ch[i];
        o[MIX_PARTS[i].key] = {{"vol", jsNum(c.vol)}, {"pan", jsNum(c.pan)}, {"lo", jsNum(c.lo)},
                               {"mid", jsNum(c.mid)}, {"hi", jsNum(c.hi)},   {"duck", jsNum(c.duck)},
                               {"mute", c.mute},      {"solo", c.solo}};
    }
    o["rel"] = jsNum(m.rel);
    return o;
}

// Solo overrides unmuted channels but not mute. If bass alone is soloed, only bass sounds. A
// channel both muted and soloed stays silent.
bool mixSounds(const MixSettings& m, size_t i) {
    bool anySolo = false;
    for (const MixChannel& c : m.ch)
        anySolo = anySolo || c.solo;
    return !m.ch[i].mute && (!anySolo || m.ch[i].solo);
}

Mixer buildMixer(Context& ctx, AudioNode& output) {
    Mixer mx;
    mx.ctx = &ctx;
    for (MixChannelNodes& c : mx.ch) {
        // Detects the drums channel by address, because the range-for loop has no index.
        const bool drums = &c == &mx.ch[size_t(mixIndex("drums"))];
        // -6 dB gives a linear gain of about 0.501 on the drums input only.
        c.input = ctx.make<GainNode>(GainOptions{drums ? static_cast<float>(std::pow(10.0, DRUM_INPUT_DB / 20)) : 1.0f});
        // The filters start at 0 dB gain, so a channel stays flat until applyMix sets its EQ.
        c.lo = ctx.make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Lowshelf, 140, 0, 1, 0});
        c.mid = ctx.make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Peaking, 1200, 0, 0.8f, 0});
        c.hi = ctx.make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Highshelf, 6000, 0, 1, 0});
        c.pump = ctx.make<GainNode>(GainOptions{1});
        c.vol = ctx.make<GainNode>(GainOptions{1});
        c.pan = ctx.make<StereoPannerNode>(StereoPannerOptions{0});
        AnalyserOptions ao;
        ao.fftSize = 1024;
        c.analyser = ctx.make<AnalyserNode>(ao);
        c.input->connect(*c.lo);
        c.lo->connect(*c.mid);
        c.mid->connect(*c.hi);
        c.hi->connect(*c.pump);
        c.pump->connect(*c.vol);
        c.vol->connect(*c.pan);
        c.pan->connect(output);
        // The analyser taps the panner in parallel with the output, so metering sees post-fader,
        // post-pan signal.
        c.pan->connect(*c.analyser);
    }
    return mx;
}

void applyMix(Mixer& mx, const MixSettings& m) {
    // With no context, buildMixer never ran and there are no nodes to set.
    if (!mx.ctx) return;
    for (size_t i = 0; i < mx.ch.size(); ++i) {
        MixChannelNodes& n = mx.ch[i];
        const MixChannel& c = m.ch[i];
        // -6 dB gives a gain of about 0.501. A channel silenced by mute or solo gets 0 but keeps
        // its other settings.
        n.vol->gain.setValue(mixSounds(m, i) ? static_cast<float>(std::pow(10.0, c.vol / 20)) : 0.f);
        n.pan->pan.setValue(static_cast<float>(c.pan));
        n.lo->gain.setValue(static_cast<float>(c.lo));
        n.mid->gain.setValue(static_cast<float>(c.mid));
        n.hi->gain.setValue(static_cast<float>(c.hi));
    }
}

void mixDuck(Mixer& mx, const MixSettings& m, double time) {
    if (!mx.ctx || !std::isfinite(time) || time < 0) return;
    for (size_t i = 0; i < mx.ch.size(); ++i) {
        // Drums are excluded so that the kick never ducks itself.
        if (MIX_PARTS[i].key == std::string("drums")) continue;
        const double a = m.ch[i].duck;
        // Written as !(a > 0) so that a NaN amount is skipped as well as 0.
        if (!(a > 0)) continue;
        AudioParam& g = mx.ch[i].pump->gain;
        // Clearing from `time` keeps a new kick from stacking on the ramps of a previous one. With
        // duck 0.5 and rel 0.18, gain falls toward 0.5 in about 4 ms, then recovers from 30 ms on
        // with a 60 ms time constant.
        g.cancelScheduledValues(time);
        g.setTargetAtTime(static_cast<float>(1 - a), time, 0.004);
        g.setTargetAtTime(1.f, time + 0.03, m.rel / 3);
    }
}

MeterReading readMeter(const AnalyserNode& a) {
    // 1024 samples matches the analyser's fftSize set in buildMixer.
    std::array<float, 1024> buf{};
    a.getFloatTimeDomainData(buf);
    MeterReading r;
    double s = 0;
    for (float v : buf) {
        s += double(v) * v;
        r.peak = std::max(r.peak, double(std::fabs(v)));
    }
    r.rms = std::sqrt(s / buf.size());
    return r;
}

double meterFraction(const MeterReading& r) {
    // The 1e-12 floor avoids log10(0). An RMS of 0.1 is -20 dB, which gives (−20 + 60) / 60 ≈
    // 0.667. Anything at -60 dB or below reads 0.
    const double db = 20 * std::log10(std::max(r.rms, 1e-12));
    return clamp((db + 60) / 60, 0, 1);
}

std::string meterText(const MeterReading& r) {
    // 0.00001 is -100 dB. An RMS of 0.5 (about -6.02 dB) is rounded half up to -6.
    if (r.rms < 0.00001) return "\u2212\u221e";
    return numText(roundHalfUp(20 * std::log10(r.rms))) + " dB";
}

} // namespace sv
