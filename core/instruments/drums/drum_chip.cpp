// Console drum waves and stepped envelopes.
#include "core/instruments/drums/drum_chip.hpp"

#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/util/number.hpp"

#include <cmath>
#include <numbers>

namespace sv {

namespace {

constexpr double PI = std::numbers::pi;

// A missing key, or a non-finite value such as NaN or infinity, falls back to the default.
double param(const DrumParams& p, const char* k, double def) {
    auto it = p.find(k);
    return it != p.end() && std::isfinite(it->second) ? it->second : def;
}

// The register's steps, each held for rate/8000 samples.
std::shared_ptr<const AudioBuffer> lfsrBuffer(bool shortMode, double rate) {
    // The buffer holds the whole register sequence at the context rate: steps × rate / 8000
    // frames, rounded up. At 48000 Hz the long register's 32767 steps take 196602 frames.
    const int steps = shortMode ? CHIP_SHORT_STEPS : CHIP_LONG_STEPS;
    const std::vector<float> out = chipLfsr(shortMode, steps);
    const auto frames = static_cast<int64_t>(std::ceil(steps * rate / CHIP_CLOCK));
    auto b = std::make_shared<AudioBuffer>(1, frames, rate);
    float* d = b->channel(0);
    for (int64_t n = 0; n < frames; ++n) {
        // Each frame takes the step current at its time, n × 8000 / rate truncated, so at 48000 Hz
        // each step repeats for 6 frames. min keeps the last frame's index inside the sequence.
        auto s = static_cast<int64_t>(static_cast<double>(n) * CHIP_CLOCK / rate);
        d[n] = out[static_cast<size_t>(std::min<int64_t>(s, steps - 1))];
    }
    return b;
}

std::shared_ptr<const PeriodicWave> triangleWave(double rate) {
    // Fourier series of the stepped wave itself (each step a constant level).
    constexpr int N = 32, H = 64;
    std::vector<float> re(H + 1, 0), im(H + 1, 0);
    // Each step is a constant over [i/N, (i+1)/N) of the period, so its coefficients integrate
    // exactly as sine and cosine differences divided by πh. This keeps the staircase edges up to
    // harmonic 64 rather than a smooth triangle.
    for (int h = 1; h <= H; ++h) {
        double a = 0, b = 0;
        for (int i = 0; i < N; ++i) {
            const double x = chipTriangleStep(i);
            const double p0 = 2 * PI * h * i / N, p1 = 2 * PI * h * (i + 1) / N;
            a += x * (std::sin(p1) - std::sin(p0)) / (PI * h);
            b += x * (std::cos(p0) - std::cos(p1)) / (PI * h);
        }
        // Slot 0 is never written, so neither table has a DC term.
        re[static_cast<size_t>(h)] = static_cast<float>(a);
        im[static_cast<size_t>(h)] = static_cast<float>(b);
    }
    return PeriodicWave::create(rate, re, im);
}

std::shared_ptr<const PeriodicWave> pulseWave(double rate, double duty) {
    // These are the cosine coefficients 2/(hπ) · sin(hπ · duty) of a pulse of that duty, without a
    // DC term. At duty 0.5 every even harmonic comes out 0.
    constexpr int H = 64;
    std::vector<float> re(H + 1, 0), im(H + 1, 0);
    for (int h = 1; h <= H; ++h)
        re[static_cast<size_t>(h)] = static_cast<float>(2 / (h * PI) * std::sin(h * PI * duty));
    return PeriodicWave::create(rate, re, im);
}

} // namespace

std::vector<float> chipLfsr(bool shortMode, int steps) {
    // A negative step count gives an empty vector.
    std::vector<float> out(static_cast<size_t>(std::max(0, steps)));
    // The register starts from 1, so every call yields the same sequence. Bit 0 XOR the tapped bit
    // is shifted in at bit 14, which keeps r within 15 bits, and the output is read from the new
    // bit 0.
    unsigned r = 1;
    const int tap = shortMode ? 6 : 1;
    for (auto& o : out) {
        const unsigned bit = (r ^ (r >> tap)) & 1u;
        r = (r >> 1) | (bit << 14);
        o = (r & 1u) ? -0.8f : 0.8f;
    }
    return out;
}

std::vector<double> chipVolumeSteps(double peak, double decay) {
    std::vector<double> v;
    // A non-finite or non-positive decay is replaced by 0.01 s.
    if (!std::isfinite(decay) || decay <= 0) decay = 0.01;
    for (int k = 1; k <= CHIP_MAX_STEPS; ++k) {
        // The level is 15 × 2^-(t / (decay / 4)) with t = k/60, rounded to a whole step of 0..15,
        // so it halves every decay/4 seconds. For example, decay 0.12 at k = 2 gives round(15 ×
        // 2^-1.11) = round(6.94) = 7.
        const double q = roundHalfUp(15 * std::pow(2.0, -(k / 60.0) / (decay / 4)));
        v.push_back(peak * q / 15);
        // The zero step is pushed before the loop stops, so the last value is 0 unless 200 steps
        // run out first.
        if (q <= 0) break;
    }
    return v;
}

double chipTriangleStep(int i) {
    // Steps 0..15 fall from 15 to 0 and steps 16..31 rise from 0 to 15. Dividing by 7.5 and
    // subtracting 1 maps 0..15 onto -1..+1, so step 0 is +1 and step 15 is -1.
    return (i < 16 ? 15 - i : i - 16) / 7.5 - 1;
}

int chipDutyIndex(double d) {
    // The strict < keeps the lower duty on a tie: 0.3125 lies exactly between 0.25 and 0.375 and
    // picks index 1. A value outside the range picks the nearest end, so 0.9 gives 3.
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (std::abs(d - 0.125 * (i + 1)) < std::abs(d - 0.125 * (best + 1))) best = i;
    return best;
}

const ChipTables& chipTables(DrumEngine& e) {
    // The tables are built once per engine at its context's sample rate and then reused by every
    // chip hit.
    if (!e.chip) {
        const double rate = e.ctx->sampleRate();
        auto t = std::make_shared<ChipTables>();
        t->noiseLong = lfsrBuffer(false, rate);
        t->noiseShort = lfsrBuffer(true, rate);
        t->triangle = triangleWave(rate);
        for (int i = 0; i < 4; ++i)
            t->pulse[i] = pulseWave(rate, 0.125 * (i + 1));
        e.chip = t;
    }
    return *e.chip;
}

void chipHit(HitBuilder& b, AudioNode& in, const DrumParams& p, double t, double v) {
    const ChipTables& tabs = chipTables(b.e);
    // mode is rounded and held to 0..3, so any number picks one of the four voices.
    const int mode = static_cast<int>(clamp(roundHalfUp(param(p, "mode", 0)), 0, 3));
    const double tune = clamp(param(p, "tune", 8000), 40, 20000);
    const double drop = clamp(param(p, "drop", 0), 0, 36);
    const double sweep = clamp(param(p, "sweep", 0.05), 0.01, 0.5);
    const double decay = clamp(param(p, "decay", 0.12), 0.01, 1.5);
    const double level = clamp(param(p, "level", 0.8), 0, 1.5);

    auto env = b.envGain();
    // The peak is set at t, and the stepped values land at t + 1/60, t + 2/60 and so on. end falls
    // 20 ms after the last step.
    const double peak = 0.7 * clamp(v, 0, 4) * level;
    env->gain.setValueAtTime(static_cast<float>(peak), t);
    const std::vector<double> steps = chipVolumeSteps(peak, decay);
    for (size_t k = 0; k < steps.size(); ++k)
        env->gain.setValueAtTime(static_cast<float>(steps[k]), t + static_cast<double>(k + 1) / 60);
    const double end = t + static_cast<double>(steps.size()) / 60 + 0.02;
    env->connect(in);

    AudioParam* pitch = nullptr;
    double start = 0;
    if (mode <= 1) {
        AudioBufferSourceOptions o;
        o.buffer = mode == 0 ? tabs.noiseLong : tabs.noiseShort;
        o.loop = true;
        // A playback rate of tune / 8000 runs the register at `tune` steps per second, so the
        // default 8000 plays at rate 1.
        o.playbackRate = static_cast<float>(tune / CHIP_CLOCK);
        auto s = b.make<AudioBufferSourceNode>(o);
        s->connect(*env);
        // Each hit starts at a random offset of up to 0.5 s, or up to the buffer's length if that
        // is shorter, so repeated hits do not begin on the same noise.
        s->start(t, b.rng.next() * std::min(0.5, o.buffer->duration()));
        s->stop(end);
        pitch = &s->playbackRate;
        start = tune / CHIP_CLOCK;
        if (drop > 0) {
            pitch->setValueAtTime(static_cast<float>(start), t);
            // The pitch falls in 1/60 s steps, each by drop × min(1, (j/60) / sweep) semitones.
            // For example, drop 12 with sweep 0.04 gives two steps, at 1/60 s and 2/60 s, of 5 and
            // 10 semitones down, and the pitch then stays there.
            for (int j = 1; j / 60.0 <= sweep; ++j)
                pitch->setValueAtTime(
                    static_cast<float>(start * std::pow(2.0, -drop * std::min(1.0, (j / 60.0) / sweep) / 12)),
                    t + j / 60.0);
        }
        // Both noise modes end here; the oscillator path below handles triangle and pulse.
        return;
    }
    OscillatorOptions o;
    o.frequency = static_cast<float>(tune);
    // Only pulse mode reads "duty", which snaps to the nearest of the four prebuilt tables.
    o.periodicWave = mode == 2 ? tabs.triangle : tabs.pulse[chipDutyIndex(param(p, "duty", 0.5))];
    auto osc = b.make<OscillatorNode>(o);
    osc->connect(*env);
    if (drop > 0) {
        osc->frequency.setValueAtTime(static_cast<float>(tune), t);
        for (int j = 1; j / 60.0 <= sweep; ++j)
            osc->frequency.setValueAtTime(
                static_cast<float>(tune * std::pow(2.0, -drop * std::min(1.0, (j / 60.0) / sweep) / 12)),
                t + j / 60.0);
    }
    osc->start(t);
    osc->stop(end);
}

} // namespace sv
