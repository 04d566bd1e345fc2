// LFOs, step LFO, sample and hold and the performance controls every voice can read.
#include "core/audio/synth/synth_sources.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

namespace sv {
namespace {

// Rate and smoothing changes follow this time constant, reaching about 63% of the new value after
// 0.02 s.
constexpr double RATE_TAU = 0.02;

// Any name not listed, "sine" included, gives a sine; the custom wave is handled by applyLfo().
OscillatorType lfoType(std::string_view w) {
    if (w == "triangle") return OscillatorType::Triangle;
    if (w == "square") return OscillatorType::Square;
    if (w == "sawtooth") return OscillatorType::Sawtooth;
    return OscillatorType::Sine;
}

// The rate argument is the sample rate the callers pass. A custom wave is rebuilt only when the
// LFO turns custom or the drawn shape changed. shape and custom record what the oscillator holds.
void applyLfo(OscillatorNode& osc, const Lfo& l, std::array<double, LFO_SHAPE_POINTS>& shape, bool& custom,
              double rate, double now) {
    if (l.wave == "custom") {
        if (!custom || shape != l.shape) osc.setPeriodicWave(customLfoWave(l.shape, rate));
        shape = l.shape;
        custom = true;
    } else {
        custom = false;
        if (osc.type() != lfoType(l.wave)) osc.setType(lfoType(l.wave));
    }
    // Frequency glides to the LFO rate for built-in and custom waves alike.
    osc.frequency.setTargetAtTime(static_cast<float>(l.rate), now, RATE_TAU);
}

} // namespace

std::shared_ptr<const PeriodicWave> customLfoWave(const std::array<double, LFO_SHAPE_POINTS>& shape,
                                                  double sampleRate) {
    constexpr int N = 256, H = 64;
    // Entries are added and never removed, so each shape and sample-rate pair is computed once per
    // run.
    static std::map<std::pair<double, std::array<double, LFO_SHAPE_POINTS>>,
                    std::shared_ptr<const PeriodicWave>>
        cache;
    const auto key = std::make_pair(sampleRate, shape);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    std::array<double, N> x{};
    constexpr int STEP = N / LFO_SHAPE_POINTS;
    // Each point covers STEP samples and is interpolated linearly toward the next point, the last
    // wrapping to the first. A non-finite neighbour gives 0.
    for (int n = 0; n < N; ++n) {
        const int i = n / STEP;
        const double f = static_cast<double>(n % STEP) / STEP;
        const double a = shape[static_cast<size_t>(i)];
        const double b = shape[static_cast<size_t>((i + 1) % LFO_SHAPE_POINTS)];
        x[static_cast<size_t>(n)] = std::isfinite(a) && std::isfinite(b) ? a + (b - a) * f : 0;
    }
    std::vector<float> re(H + 1, 0.f), im(H + 1, 0.f);
    for (int k = 1; k <= H; ++k) {
        double c = 0, s = 0;
        for (int n = 0; n < N; ++n) {
            const double ph = 2 * std::numbers::pi * k * n / N;
            c += x[static_cast<size_t>(n)] * std::cos(ph);
            s += x[static_cast<size_t>(n)] * std::sin(ph);
        }
        // The 2/N scaling maps a sine of amplitude 1 at harmonic k to im[k] = 1. Index 0 stays
        // zero, so any offset of the drawn shape is dropped.
        re[static_cast<size_t>(k)] = static_cast<float>(2.0 / N * c);
        im[static_cast<size_t>(k)] = static_cast<float>(2.0 / N * s);
    }
    auto w = PeriodicWave::create(sampleRate, re, im, true);
    cache.emplace(key, w);
    return w;
}

// The frame index is scaled into n runs: with len 4, frames 0 to 2047 hold step 0 and frames 2048
// to 4095 hold step 1. Values are clamped to -1..1.
std::shared_ptr<AudioBuffer> stepLfoBuffer(const StepLfo& s, double sampleRate) {
    auto buf = std::make_shared<AudioBuffer>(1, SynthSources::STEP_FRAMES, sampleRate);
    const int n = std::clamp(s.len, 1, STEP_LFO_STEPS);
    float* d = buf->channel(0);
    for (int i = 0; i < SynthSources::STEP_FRAMES; ++i) {
        const int k = std::min(n - 1, i * n / SynthSources::STEP_FRAMES);
        d[i] = static_cast<float>(clamp(s.steps[static_cast<size_t>(k)], -1, 1));
    }
    return buf;
}

// The mapping is squared: smooth 0 gives 3004 Hz, 0.5 gives 754 Hz, and 1 gives 4 Hz.
double SynthSources::smoothHz(double smooth) {
    const double u = 1 - clamp(smooth, 0, 1);
    return 4 + u * u * 3000;
}

// Both LFOs start as sines at the patch rates, and the apply() at the end sets their waves. The
// sample-and-hold buffer holds 64 random values of 512 frames each and loops.
void SynthSources::build(Context& ctx, const Patch& p, Rng& rng) {
    ctx_ = &ctx;
    const double now = ctx.currentTime();
    const double sr = ctx.sampleRate();
    lfo1_ =
        ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, static_cast<float>(p.lfo1.rate)});
    lfo2_ =
        ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, static_cast<float>(p.lfo2.rate)});
    lfo1_->start(now);
    lfo2_->start(now);
    stepLp_ = ctx.make<BiquadFilterNode>(
        BiquadFilterOptions{BiquadType::Lowpass, static_cast<float>(smoothHz(p.lfo3.smooth)), 0, 0.5f});
    startStep(p.lfo3, now);
    auto shBuf = std::make_shared<AudioBuffer>(1, SH_VALUES * SH_HOLD, sr);
    for (int v = 0; v < SH_VALUES; ++v) {
        const float x = static_cast<float>(rng.range(-1, 1));
        std::fill_n(shBuf->channel(0) + static_cast<ptrdiff_t>(v) * SH_HOLD, SH_HOLD, x);
    }
    shSrc_ = ctx.make<AudioBufferSourceNode>(
        AudioBufferSourceOptions{shBuf, true, 0, 0, static_cast<float>(p.sh.rate * SH_HOLD / sr)});
    shLp_ = ctx.make<BiquadFilterNode>(
        BiquadFilterOptions{BiquadType::Lowpass, static_cast<float>(smoothHz(p.sh.smooth)), 0, 0.5f});
    shSrc_->connect(*shLp_);
    shSrc_->start(now);
    mw_ = ctx.make<ConstantSourceNode>(0.f);
    at_ = ctx.make<ConstantSourceNode>(0.f);
    bend_ = ctx.make<ConstantSourceNode>(0.f);
    for (auto* c : {mw_.get(), at_.get(), bend_.get()})
        c->start(now);
    apply(p, now);
}

// The old source stops 10 ms after the new one starts, and both feed the same smoothing filter
// meanwhile. A playback rate of rate x 8192 / sr plays one full cycle every 1/rate s.
void SynthSources::startStep(const StepLfo& s, double now) {
    if (stepSrc_) stepSrc_->stop(now + 0.01);
    const double sr = ctx_->sampleRate();
    stepSrc_ = ctx_->make<AudioBufferSourceNode>(AudioBufferSourceOptions{
        stepLfoBuffer(s, sr), true, 0, 0, static_cast<float>(s.rate * STEP_FRAMES / sr)});
    stepSrc_->connect(*stepLp_);
    stepSrc_->start(now);
    step_ = s;
}

// Does nothing before build(). The step buffer is rebuilt only when its steps or length differ
// from what it holds; rates and smoothing glide over RATE_TAU.
void SynthSources::apply(const Patch& p, double now) {
    if (!ctx_) return;
    const double sr = ctx_->sampleRate();
    applyLfo(*lfo1_, p.lfo1, shape1_, custom1_, sr, now);
    applyLfo(*lfo2_, p.lfo2, shape2_, custom2_, sr, now);
    shSrc_->playbackRate.setTargetAtTime(static_cast<float>(p.sh.rate * SH_HOLD / sr), now, RATE_TAU);
    shLp_->frequency.setTargetAtTime(static_cast<float>(smoothHz(p.sh.smooth)), now, RATE_TAU);
    if (p.lfo3.steps != step_.steps || p.lfo3.len != step_.len) startStep(p.lfo3, now);
    stepSrc_->playbackRate.setTargetAtTime(static_cast<float>(p.lfo3.rate * STEP_FRAMES / sr), now, RATE_TAU);
    stepLp_->frequency.setTargetAtTime(static_cast<float>(smoothHz(p.lfo3.smooth)), now, RATE_TAU);
}

// Stops all seven sources now and resets every member, so built() turns false and apply() does
// nothing until the next build().
void SynthSources::stop() {
    if (!ctx_) return;
    const double now = ctx_->currentTime();
    for (ScheduledSourceNode* s :
         {static_cast<ScheduledSourceNode*>(lfo1_.get()), static_cast<ScheduledSourceNode*>(lfo2_.get()),
          static_cast<ScheduledSourceNode*>(stepSrc_.get()), static_cast<ScheduledSourceNode*>(shSrc_.get()),
          static_cast<ScheduledSourceNode*>(mw_.get()), static_cast<ScheduledSourceNode*>(at_.get()),
          static_cast<ScheduledSourceNode*>(bend_.get())})
        s->stop(now);
    *this = SynthSources{};
}

// "lfo3" and "sh" return the smoothing filters rather than the raw sources. Bend is reached only
// through bend().
AudioNode* SynthSources::node(std::string_view key) const {
    if (key == "lfo1") return lfo1_.get();
    if (key == "lfo2") return lfo2_.get();
    if (key == "lfo3") return stepLp_.get();
    if (key == "sh") return shLp_.get();
    if (key == "mw") return mw_.get();
    if (key == "at") return at_.get();
    return nullptr;
}

} // namespace sv
