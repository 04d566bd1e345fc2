// The drum models (kick, snare, metal, clap, tone, noise, chip) built from nodes per hit.
#include "core/instruments/drums/drum_models.hpp"

#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/instruments/drums/drum_chip.hpp"
#include "core/util/number.hpp"

#include <cmath>
#include <stdexcept>

namespace sv {

namespace {

// The six square oscillators of the 808 cymbal and hat, as ratios of the metal pitch.
constexpr double METAL_RATIOS[6] = {1, 1.483, 1.8, 2.546, 2.63, 3.897};

// Reads one parameter for the model: a missing or non-finite value falls back to the model
// template, or to 0 when the template lacks the key, and the result is clamped into the spec range
// only when the model declares that key. With several specs of the same key, the last one wins
// because the loop never breaks.
struct Params {
    const DrumParams& p;
    const DrumModel& m;
    double operator()(const char* k) const {
        auto it = p.find(k);
        const DrumParamSpec* s = nullptr;
        for (const auto& x : m.params)
            if (std::string_view(x.key) == k) s = &x;
        double def = m.templ.count(k) ? m.templ.at(k) : 0;
        double x = it != p.end() && std::isfinite(it->second) ? it->second : def;
        return s ? clamp(x, s->min, s->max) : x;
    }
};

// A short noise click: noise (0.02 s) -> high-pass -> envelope.
void noiseClick(HitBuilder& b, AudioNode& to, double t, double hp, double peak, double decay) {
    // The noise burst is fixed at 0.02 s however long the envelope decay is.
    auto n = b.noise(t, 0.02);
    auto f = b.filter(BiquadType::Highpass, hp, 1);
    auto g = b.envGain();
    n->connect(*f);
    f->connect(*g);
    dsEnv(*g, t, peak, decay);
    g->connect(to);
}

// Pins the value at `from` at time t so the exponential ramp starts there and reaches `to` exactly
// `time` seconds later.
void exponentialSweep(AudioParam& f, double t, double from, double to, double time) {
    f.setValueAtTime(static_cast<float>(from), t);
    f.exponentialRampToValueAtTime(static_cast<float>(to), t + time);
}

// A sine whose pitch falls from tune·sweep to tune over pdecay, under a decay envelope at v·level,
// plus an optional noise click. The clamped own parameters go to dsOut, unlike the metal, clap,
// tone and noise models, which pass none.
std::shared_ptr<GainNode> kick(HitBuilder& b, const Params& P, const DrumParams& own, double t, double v) {
    HitOut out = dsOut(b, &own);
    const double tune = P("tune"), decay = P("decay");
    auto o = b.osc(OscillatorType::Sine, tune);
    // The start pitch is capped at 8000 Hz: tune 50 and sweep 4 start at 200 Hz, while tune 200
    // and sweep 50 would give 10000 Hz and start at 8000 Hz instead.
    exponentialSweep(o->frequency, t, std::min(8000.0, tune * P("sweep")), tune, P("pdecay"));
    auto g = b.envGain();
    o->connect(*g);
    dsEnv(*g, t, v * P("level"), decay);
    g->connect(*out.in);
    o->start(t);
    // Each oscillator stops 0.05 s after its decay time, so a tail left by the envelope is cut off
    // there.
    o->stop(t + decay + 0.05);
    if (P("click") > 0.01) noiseClick(b, *out.in, t, 2500, 0.5 * v * P("click"), 0.008);
    return out.hit;
}

std::shared_ptr<GainNode> snare(HitBuilder& b, const Params& P, const DrumParams& own, double t, double v) {
    HitOut out = dsOut(b, &own);
    // Snappy trades body for noise: at snappy 1 the two tone layers get 0.45 of their level and
    // the noise gets 0.25 + 0.8 = 1.05; at snappy 0 it is 1 and 0.25.
    const double body = 1 - 0.55 * P("snappy");
    const double tdecay = P("tdecay"), ndecay = P("ndecay");
    const double ratios[2] = {1, P("ratio")}, levels[2] = {0.6, 0.4};
    for (int i = 0; i < 2; ++i) {
        const double f = P("tune") * ratios[i];
        auto o = b.osc(OscillatorType::Triangle, f);
        exponentialSweep(o->frequency, t, f * 1.35, f, 0.03);
        auto g = b.envGain();
        o->connect(*g);
        dsEnv(*g, t, v * P("level") * body * levels[i], tdecay);
        g->connect(*out.in);
        o->start(t);
        o->stop(t + tdecay + 0.05);
    }
    auto n = b.noise(t, ndecay);
    // The high-pass sits at half the noise colour but never above 3000 Hz: ncolor 4000 gives 2000
    // Hz, and ncolor 8000 gives 3000 Hz.
    auto hp = b.filter(BiquadType::Highpass, std::min(0.5 * P("ncolor"), 3000.0), 1);
    auto bp = b.filter(BiquadType::Bandpass, P("ncolor"), 0.6);
    auto g = b.envGain();
    n->connect(*hp);
    hp->connect(*bp);
    bp->connect(*g);
    dsEnv(*g, t, v * P("level") * (0.25 + 0.8 * P("snappy")), ndecay);
    g->connect(*out.in);
    return out.hit;
}

std::shared_ptr<GainNode> metal(HitBuilder& b, const Params& P, double t, double v) {
    HitOut out = dsOut(b, nullptr);
    const double decay = P("decay"), noise = P("noise");
    auto sum = b.make<GainNode>(GainOptions{1});
    // The square bank is scaled down as noise rises, so noise 1 leaves the squares at 0.16·0.4 =
    // 0.064 while the noise comes in at 0.9.
    auto sq = b.make<GainNode>(GainOptions{static_cast<float>(0.16 * (1 - 0.6 * noise))});
    sq->connect(*sum);
    for (double r : METAL_RATIOS) {
        auto o = b.osc(OscillatorType::Square, P("tune") * r);
        o->connect(*sq);
        o->start(t);
        o->stop(t + decay + 0.05);
    }
    // With noise at 0 no noise source is built at all.
    if (noise > 0) {
        auto n = b.noise(t, decay);
        auto ng = b.make<GainNode>(GainOptions{static_cast<float>(0.9 * noise)});
        n->connect(*ng);
        ng->connect(*sum);
    }
    auto bp = b.filter(BiquadType::Bandpass, P("color"), 0.9);
    auto hp = b.filter(BiquadType::Highpass, P("hp"), 1);
    auto g = b.envGain();
    sum->connect(*bp);
    bp->connect(*hp);
    hp->connect(*g);
    dsEnv(*g, t, 1.6 * v * P("level"), decay);
    g->connect(*out.in);
    return out.hit;
}

std::shared_ptr<GainNode> clap(HitBuilder& b, const Params& P, double t, double v) {
    HitOut out = dsOut(b, nullptr);
    auto bp = b.filter(BiquadType::Bandpass, P("freq"), P("q"));
    bp->connect(*out.in);
    // Bursts are rounded half up, and each burst starts `spread` milliseconds after the previous
    // one: bursts 3 and spread 10 give hits at t, t+0.01 and t+0.02.
    const int n = static_cast<int>(roundHalfUp(P("bursts")));
    const double spread = P("spread") / 1000;
    for (int i = 0; i < n; ++i) {
        const double at = t + i * spread;
        auto s = b.noise(at, 0.02);
        auto g = b.envGain();
        s->connect(*g);
        dsEnv(*g, at, 0.9 * v * P("level"), 0.012);
        g->connect(*bp);
    }
    // The long tail starts together with the last burst, so with the example above it starts at
    // t+0.02 and lasts `tail` seconds.
    const double at = t + (n - 1) * spread, tail = P("tail");
    auto s = b.noise(at, tail);
    auto g = b.envGain();
    s->connect(*g);
    dsEnv(*g, at, 0.7 * v * P("level"), tail);
    g->connect(*bp);
    return out.hit;
}

std::shared_ptr<GainNode> tone(HitBuilder& b, const Params& P, double t, double v) {
    HitOut out = dsOut(b, nullptr);
    AudioNode* into = out.in.get();
    std::shared_ptr<BiquadFilterNode> bp;
    // The band-pass is added only above 40 Hz; otherwise the envelope feeds the output directly.
    if (P("bp") > 40) {
        bp = b.filter(BiquadType::Bandpass, P("bp"), 1.6);
        bp->connect(*out.in);
        into = bp.get();
    }
    static constexpr OscillatorType WAVES[4] = {OscillatorType::Sine, OscillatorType::Triangle,
                                                OscillatorType::Square, OscillatorType::Sawtooth};
    // The wave index is rounded and clamped to 0..3 before indexing WAVES, so any in-range or
    // out-of-range value picks one of the four shapes.
    const OscillatorType wave = WAVES[static_cast<int>(clamp(roundHalfUp(P("wave")), 0, 3))];
    // Bend is in semitones: bend 12 gives s = 2, so each oscillator glides down from twice its
    // pitch over 35 ms.
    const double s = std::pow(2.0, P("bend") / 12), decay = P("decay");
    auto env = b.envGain();
    dsEnv(*env, t, 0.7 * v * P("level"), decay);
    env->connect(*into);
    const double ratios[2] = {1, P("ratio")}, levels[2] = {1, P("mix2")};
    for (int i = 0; i < 2; ++i) {
        // The second oscillator is skipped entirely when its mix is below 0.01.
        if (i == 1 && levels[1] < 0.01) break;
        const double f = P("tune") * ratios[i];
        auto o = b.osc(wave, f);
        exponentialSweep(o->frequency, t, f * s, f, 0.035);
        auto lg = b.make<GainNode>(GainOptions{static_cast<float>(levels[i])});
        o->connect(*lg);
        lg->connect(*env);
        o->start(t);
        o->stop(t + decay + 0.05);
    }
    if (P("noise") > 0.01) noiseClick(b, *out.in, t, 3000, 0.5 * v * P("noise"), 0.01);
    return out.hit;
}

std::shared_ptr<GainNode> noiseModel(HitBuilder& b, const Params& P, double t, double v) {
    HitOut out = dsOut(b, nullptr);
    const double attack = P("attack"), decay = P("decay");
    // The noise buffer covers the attack and the decay, matching the envelope, which here also
    // receives the attack time.
    auto n = b.noise(t, attack + decay);
    auto hp = b.filter(BiquadType::Highpass, P("color"), 1);
    auto g = b.envGain();
    n->connect(*hp);
    hp->connect(*g);
    dsEnv(*g, t, 0.6 * v * P("level"), decay, attack);
    g->connect(*out.in);
    return out.hit;
}

} // namespace

// Builds one hit and answers its output gain. An unknown model throws std::invalid_argument. The
// velocity is forced finite and into 0..4 before any model sees it.
std::shared_ptr<GainNode> dsPlayModel(HitBuilder& b, const std::string& model, const DrumParams& p, double t,
                                      double v) {
    const DrumModel* m = dsModel(model);
    if (!m) throw std::invalid_argument("unknown drum model");
    if (!std::isfinite(v)) v = 0;
    v = clamp(v, 0, 4);
    const Params P{p, *m};
    if (model == "kick") return kick(b, P, dsClampParams(model, p), t, v);
    if (model == "snare") return snare(b, P, dsClampParams(model, p), t, v);
    if (model == "metal") return metal(b, P, t, v);
    if (model == "clap") return clap(b, P, t, v);
    if (model == "tone") return tone(b, P, t, v);
    if (model == "noise") return noiseModel(b, P, t, v);
    // Any known model other than the six named above reaches the chip path, which reads its
    // clamped parameters directly.
    const DrumParams own = dsClampParams(model, p);
    HitOut out = dsOut(b, &own);
    chipHit(b, *out.in, own, t, v);
    return out.hit;
}

} // namespace sv
