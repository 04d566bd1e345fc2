// Sequencer mixer graph and automation playback.
#include "core/compose/sequencer/seq_mix_env.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// Master gain feeds the output and a 512-point analyser. The reverb bus runs rin → convolver →
// return → master, with the impulse supplied through impulse_. The delay bus runs din → delay →
// low-pass tone → feedback gain → back into the delay, while the tone also feeds the return to
// master.
SqMixEnv::SqMixEnv(Context& ctx, AudioNode& out, Rng& rng, FxServices services)
    : ctx_(ctx), rng_(rng), services_(std::move(services)), impulse_(rng, ctx.sampleRate()) {
    master_ = ctx.make<GainNode>(GainOptions{static_cast<float>(sqGain(0.8))});
    master_->connect(out);
    AnalyserOptions ao;
    ao.fftSize = 512;
    masterAnalyser_ = ctx.make<AnalyserNode>(ao);
    master_->connect(*masterAnalyser_);

    rin_ = ctx.make<GainNode>(GainOptions{1});
    conv_ = ctx.make<ConvolverNode>();
    rret_ = ctx.make<GainNode>(GainOptions{0.8f});
    rin_->connect(*conv_);
    conv_->connect(*rret_);
    rret_->connect(*master_);
    impulse_.setLoop(services_.loop);
    impulse_.setTarget(conv_.get());

    din_ = ctx.make<GainNode>(GainOptions{1});
    DelayOptions dopt;
    // 4 s covers sqDelaySec's longest time: a half note at the 30 bpm floor.
    dopt.maxDelayTime = 4;
    delay_ = ctx.make<DelayNode>(dopt);
    dtone_ = ctx.make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Lowpass, 3500, 0, 0.7071f, 0});
    dfb_ = ctx.make<GainNode>(GainOptions{0.35f});
    dret_ = ctx.make<GainNode>(GainOptions{0.7f});
    din_->connect(*delay_);
    delay_->connect(*dtone_);
    dtone_->connect(*dfb_);
    dfb_->connect(*delay_);
    dtone_->connect(*dret_);
    dret_->connect(*master_);
}

SqMixEnv::~SqMixEnv() = default;

// Buses are built on first use, and out-of-range indices are clamped onto track 0 or the last
// track. The chain is input → inserts → post → EQ rack → vol → pan. Pan then feeds the meter,
// master and both send gains, so sends are post-fader and post-pan. The sends start at 0.
SqBus& SqMixEnv::bus(int ti) {
    auto& slot = buses_[size_t(std::clamp(ti, 0, SQ_TRACKS - 1))];
    if (slot) return *slot;
    auto b = std::make_unique<SqBus>();
    b->input = ctx_.make<GainNode>(GainOptions{1});
    b->post = ctx_.make<GainNode>(GainOptions{1});
    b->inserts = std::make_unique<Rack>(ctx_, rng_, services_);
    b->eq = std::make_unique<Rack>(ctx_, rng_, services_);
    b->vol = ctx_.make<GainNode>(GainOptions{static_cast<float>(sqGain(0.8))});
    b->pan = ctx_.make<StereoPannerNode>();
    AnalyserOptions ao;
    ao.fftSize = 512;
    b->analyser = ctx_.make<AnalyserNode>(ao);
    b->sr = ctx_.make<GainNode>(GainOptions{0});
    b->sd = ctx_.make<GainNode>(GainOptions{0});
    b->input->connect(b->inserts->input());
    b->inserts->output().connect(*b->post);
    b->post->connect(b->eq->input());
    b->eq->output().connect(*b->vol);
    b->vol->connect(*b->pan);
    b->pan->connect(*b->analyser);
    b->pan->connect(*master_);
    b->pan->connect(*b->sr);
    b->pan->connect(*b->sd);
    b->sr->connect(*rin_);
    b->sd->connect(*din_);
    slot = std::move(b);
    return *slot;
}

// Copies the base entry and replaces every override whose key starts with the prefix with the key
// minus that prefix. For example, prefix "fx.1." with "fx.1.mix" = 0.4 sets "mix" to 0.4. The
// result is then normalised.
Json SqMixEnv::effEntry(const Json& base, const std::string& prefix,
                        const std::map<std::string, double>& ov) const {
    Json e = base;
    for (const auto& [k, v] : ov)
        if (k.rfind(prefix, 0) == 0) e[k.substr(prefix.size())] = v;
    return fxNorm(e);
}

// An override replaces the knob value. Each value approaches its target exponentially with time
// constant tc, from time at.
void SqMixEnv::strip(SqBus& b, const SqTrack& t, double at, double tc,
                     const std::map<std::string, double>& ov) {
    const auto val = [&](const char* k, double knob) {
        auto it = ov.find(k);
        return it == ov.end() ? knob : it->second;
    };
    b.vol->gain.setTargetAtTime(static_cast<float>(sqGain(val("vol", t.vol))), at, tc);
    b.pan->pan.setTargetAtTime(static_cast<float>(clamp(val("pan", t.pan), -1, 1)), at, tc);
    b.sr->gain.setTargetAtTime(static_cast<float>(val("sr", t.sr)), at, tc);
    b.sd->gain.setTargetAtTime(static_cast<float>(val("sd", t.sd)), at, tc);
}

void SqMixEnv::setTrack(int ti, const SqTrack& t) {
    SqBus& b = bus(ti);
    const double at = ctx_.currentTime();
    // The bus's current automation overrides are reapplied, so editing a knob while lanes play
    // does not undo them.
    strip(b, t, at, TRACK_GLIDE, b.overrides);
    std::vector<Json> fx;
    for (size_t i = 0; i < t.fx.size(); ++i)
        fx.push_back(effEntry(t.fx[i], "fx." + std::to_string(i) + ".", b.overrides));
    b.inserts->apply(fx);
    b.eq->apply({effEntry(t.eq, "eq.", b.overrides)});
}

void SqMixEnv::setMix(const SqDoc& d) {
    const double at = ctx_.currentTime();
    master_->gain.setTargetAtTime(static_cast<float>(sqGain(d.mix.vol)), at, MASTER_GLIDE);
    rret_->gain.setTargetAtTime(static_cast<float>(d.mix.rret), at, MASTER_GLIDE);
    // Feedback is capped at 0.9, so the delay loop always decays.
    dfb_->gain.setTargetAtTime(static_cast<float>(clamp(d.mix.dfb, 0, 0.9)), at, MASTER_GLIDE);
    dtone_->frequency.setTargetAtTime(static_cast<float>(d.mix.dtone), at, MASTER_GLIDE);
    dret_->gain.setTargetAtTime(static_cast<float>(d.mix.dret), at, MASTER_GLIDE);
    followTempo(d);
    impulse_.want(d.mix.rsize, d.mix.rdamp);
}

// Returns whether the delay time changed by more than 1 ms. While delaySec_ is negative the time
// is set at once; after that it glides with DELAY_GLIDE.
bool SqMixEnv::followTempo(const SqDoc& d) {
    const double sec = sqDelaySec(d);
    if (std::abs(sec - delaySec_) <= 0.001) return false;
    const double at = ctx_.currentTime();
    if (delaySec_ < 0)
        delay_->delayTime.setValueAtTime(static_cast<float>(sec), at);
    else
        delay_->delayTime.setTargetAtTime(static_cast<float>(sec), at, DELAY_GLIDE);
    delaySec_ = sec;
    return true;
}

void SqMixEnv::autoStep(int ti, const SqTrack& t, const SqPattern& p, int step, double time, double stepDur) {
    SqBus& b = bus(ti);
    // Tracks without lanes are skipped. A step that follows automated steps still runs once, so
    // the parameters return to the knobs.
    if (p.autos.empty() && !b.autoPlaying) return;
    const auto vals = sqAutoValues(t, p, step);
    // A late step is scheduled now instead of in the past.
    const double at = std::max(time, ctx_.currentTime());
    std::map<std::string, double> ov;
    std::map<std::string, bool> smooth;
    for (const auto& v : vals) {
        ov[v.key] = v.value;
        smooth[v.key] = v.smooth;
    }
    // Smooth lanes glide over 35% of a step, at least 10 ms (a 0.125 s step gives 0.044 s).
    // Stepped lanes and knob values settle within 4 ms.
    const double smoothTc = std::max(0.01, 0.35 * stepDur);
    // All four strip parameters are set on every step, from the lane when one has a value and
    // otherwise from the knob.
    for (const char* k : {"vol", "pan", "sr", "sd"}) {
        const bool lane = ov.count(k) > 0;
        const double tc = lane && smooth[k] ? smoothTc : 0.004;
        std::map<std::string, double> one;
        if (lane) one[k] = ov[k];
        const double v = lane ? ov[k]
                              : (std::string(k) == "vol"   ? t.vol
                                 : std::string(k) == "pan" ? t.pan
                                 : std::string(k) == "sr"  ? t.sr
                                                           : t.sd);
        AudioParam& prm = std::string(k) == "vol"   ? b.vol->gain
                          : std::string(k) == "pan" ? b.pan->pan
                          : std::string(k) == "sr"  ? b.sr->gain
                                                    : b.sd->gain;
        const double x = std::string(k) == "vol" ? sqGain(v) : std::string(k) == "pan" ? clamp(v, -1, 1) : v;
        prm.setTargetAtTime(static_cast<float>(x), at, tc);
    }
    const auto had = [&](const std::string& prefix, const std::map<std::string, double>& m) {
        return std::any_of(m.begin(), m.end(), [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
    };
    // Effects are reset only when this step or the previous one had overrides for them. This lets
    // a finished lane hand back the knob value without touching effects that are not automated.
    // The EQ is updated only while it is on.
    if (t.eq.value("on", false) && (had("eq.", ov) || had("eq.", b.overrides)))
        if (RackEffect* e = b.eq->effect(0)) e->set(effEntry(t.eq, "eq.", ov), at);
    for (size_t i = 0; i < t.fx.size(); ++i) {
        const std::string pre = "fx." + std::to_string(i) + ".";
        if (!had(pre, ov) && !had(pre, b.overrides)) continue;
        if (RackEffect* e = b.inserts->effect(i)) e->set(effEntry(t.fx[i], pre, ov), at);
    }
    // The overrides are kept for the next step's comparison and for setTrack.
    b.overrides = std::move(ov);
    b.autoPlaying = !vals.empty();
}

// Only buses that have been built are reset. setTrack then restores their knob values.
void SqMixEnv::dropOverrides(const SqDoc& d) {
    for (int ti = 0; ti < SQ_TRACKS; ++ti) {
        if (!buses_[size_t(ti)]) continue;
        buses_[size_t(ti)]->overrides.clear();
        buses_[size_t(ti)]->autoPlaying = false;
        setTrack(ti, d.tracks[size_t(ti)]);
    }
}

// Reads the peak of the last 512 samples. Above −1 dBFS counts as hot. The range −60..0 dB maps to
// 0..1, so a peak of 0.1 (−20 dB) gives 0.67 and silence (−90 dB) gives 0.
double sqMeterFraction(const AnalyserNode& a, bool* hot) {
    std::array<float, 512> buf{};
    a.getFloatTimeDomainData(buf);
    double peak = 0;
    for (float v : buf)
        peak = std::max(peak, double(std::fabs(v)));
    const double db = peak > 0 ? 20 * std::log10(peak) : -90;
    if (hot) *hot = db > -1;
    return clamp((db + 60) / 60, 0, 1);
}

} // namespace sv
