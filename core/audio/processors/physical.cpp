// Physical-model oscillator "cb-phys".
#include "core/audio/processors/physical.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

namespace {

// Generates one voice of a physical model from gate, pitch, brightness and excitation parameters,
// writing one signal and copying it to every output channel. A rising gate calls noteOn, which
// fills an excitation buffer that process then plays into the model sample by sample; bowing adds
// continuous noise instead. The string runs a fractional delay line with a loop low-pass and
// optional stiffness all-passes. The reed drives the same line from a smoothed breath pressure.
// The other models sum two-pole resonators whose coefficients are rebuilt only when pitch,
// brightness or ring time change. Each output passes a DC blocker and tanh, and process returns
// false once a released note has rung out.
constexpr double BAR[] = {1, 3.99, 10.1, 18.6, 29.4, 42.2};
constexpr double BELL[] = {0.5, 1, 1.2, 1.5, 2, 2.51, 3, 4.2, 5.4, 6.1};
constexpr double GLASS[] = {1, 2.32, 4.25, 6.63, 9.38, 12.6};
constexpr double MEMBRANE[] = {1, 1.594, 2.136, 2.296, 2.653, 2.918, 3.156, 3.501, 3.6, 4.06};
constexpr double PLATE[] = {1, 1.33, 1.83, 2.13, 2.61, 3.12, 3.56, 4.27, 4.71, 5.47, 6.1, 6.97};

// Pitch, brightness and bow pressure are read every CONTROL samples: often enough for vibrato
// and sweeps, rare enough that the modal coefficients are not rebuilt every sample.
constexpr int CONTROL = 8;

} // namespace

std::span<const double> physModes(int model) {
    switch (model) {
    case PhysOsc::BELL:
        return BELL;
    case PhysOsc::GLASS:
        return GLASS;
    case PhysOsc::DRUM:
        return MEMBRANE;
    case PhysOsc::PLATE:
        return PLATE;
    default:
        return BAR;
    }
}

PhysOsc::Options PhysOsc::Options::fromJson(const Json& j) {
    Options o;
    const double model = jsonNum(j, "model", 0), exc = jsonNum(j, "exc", 0);
    // Out-of-range model numbers fall back to the string, and fractions truncate, so 2.7 becomes 2
    // (bar).
    o.model = model >= 0 && model <= 6 ? static_cast<int>(model) : STRING;
    o.exc = exc >= 0 && exc <= 2 ? static_cast<int>(exc) : PLUCK;
    o.decay = std::max(0.03, jsonNum(j, "decay", 1.5));
    o.pos = clampNum(jsonNum(j, "pos", 0.13), 0.02, 0.5);
    o.stiff = clampNum(jsonNum(j, "stiff", 0), 0, 1);
    o.hard = clampNum(jsonNum(j, "hard", 0.5), 0, 1);
    o.press = clampNum(jsonNum(j, "press", 0.6), 0, 1);
    o.vel = clampNum(jsonNum(j, "vel", 0.8), 0, 1);
    o.relT = std::max(0.08, jsonNum(j, "relT", 0.3));
    // A seed is taken only from an unsigned integer; anything else keeps the default.
    if (j.is_object())
        if (auto it = j.find("seed"); it != j.end() && it->is_number_unsigned()) o.seed = it->get<uint64_t>();
    return o;
}

void PhysOsc::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    o_ = options;
    // One period of the lowest pitch at this rate, whatever the rate (9600 samples at 192 kHz).
    const int need = static_cast<int>(std::ceil(sr_ / MIN_FREQ)) + 4;
    // The line is rounded up to a power of two so mask_ can wrap indices. At 48 kHz need is 2404,
    // so 8192 stands; at 192 kHz it grows to 16384.
    int size = 8192;
    while (size < need)
        size *= 2;
    line_.assign(static_cast<size_t>(size), 0.0f);
    mask_ = size - 1;
    exc_.assign(static_cast<size_t>(need + 64), 0.0f);
    ratios_ = physModes(o_.model);
    reset();
}

void PhysOsc::reset() {
    rng_.reseed(o_.seed);
    std::fill(line_.begin(), line_.end(), 0.0f);
    write_ = 0;
    excLen_ = excRead_ = 0;
    gate_ = released_ = started_ = false;
    sinceOff_ = 0;
    lp_ = bowNoise_ = boreLp_ = breath_ = dcX_ = dcY_ = 0;
    apX_.fill(0);
    apY_.fill(0);
    y1_.fill(0);
    y2_.fill(0);
    // -1 matches no real pitch, brightness or ring time, so the first sample always rebuilds both
    // caches.
    coefF_ = coefBr_ = coefT60_ = -1;
    sF_ = sBr_ = sT60_ = -1;
}

void PhysOsc::noteOn(double f0) {
    excRead_ = excLen_ = 0;
    // Bowing and the reed are driven continuously from process, so they get no excitation buffer.
    if (o_.exc == BOW || o_.model == REED) return;
    f0 = clampNum(f0, MIN_FREQ, 0.45 * sr_);
    // n is one period in samples: 220 Hz at 48 kHz gives 218.
    const int n = std::max(2, static_cast<int>(std::lround(sr_ / f0)));
    const int len = std::min(static_cast<int>(exc_.size()), std::max(n, 64));
    std::fill_n(exc_.begin(), len, 0.0f);
    excLen_ = len;
    const bool modal = o_.model != STRING;
    if (o_.exc == PLUCK && modal) {
        // The modal pluck is a noise burst from 0.6 ms (hard) to 3.6 ms (soft), fading linearly
        // and scaled by 1/sqrt(w). At 48 kHz with hard 0.5, w is 101.
        const int w =
            std::min(static_cast<int>(exc_.size()),
                     std::max(8, static_cast<int>(std::lround(sr_ * (0.0006 + 0.003 * (1 - o_.hard))))));
        const double scale = 0.7 / std::sqrt(static_cast<double>(w));
        for (int i = 0; i < w; ++i)
            exc_[i] = static_cast<float>(white() * scale * (1 - static_cast<double>(i) / w));
        excLen_ = w;
    } else if (o_.exc == PLUCK) {
        // The string pluck is one period of noise through a one-pole low-pass whose coefficient
        // runs from 0.15 (soft) to 0.95 (hard).
        const double c = 0.15 + 0.8 * o_.hard;
        double s = 0;
        for (int i = 0; i < n; ++i) {
            s += c * (white() - s);
            exc_[i] = static_cast<float>(s);
        }
        // The pick position cancels the harmonics with a node there.
        const int p = std::max(1, static_cast<int>(std::lround(o_.pos * n)));
        // Running backwards means each sample subtracts the still-unmodified value p earlier. With
        // pos 0.13 and n 218, p is 28.
        for (int i = n - 1; i >= p; --i)
            exc_[i] -= 0.9f * exc_[i - p];
    } else {
        // A strike is a raised-cosine pulse w samples wide (0.4 ms hard to 6.4 ms soft), cut to
        // len. The modal models scale it by 2/w.
        const int w = std::max(2, static_cast<int>(std::lround(sr_ * (0.0004 + 0.006 * (1 - o_.hard)))));
        const int m = std::min(w, len);
        const double scale = modal ? 2.0 / w : 1.0;
        for (int i = 0; i < m; ++i)
            exc_[i] = static_cast<float>((0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / w)) * scale);
    }
}

double PhysOsc::readLine(double delay) const {
    // A fractional read: a delay of 10.25 takes 75% of the sample 10 back and 25% of the one 11
    // back.
    double rp = write_ - delay;
    if (rp < 0) rp += line_.size();
    const int i0 = static_cast<int>(rp);
    const double frac = rp - i0;
    return line_[i0 & mask_] * (1 - frac) + line_[(i0 + 1) & mask_] * frac;
}

double PhysOsc::stringSample(double f, double br, double t60, double x) {
    if (f != sF_ || br != sBr_ || t60 != sT60_) {
        sF_ = f, sBr_ = br, sT60_ = t60;
        const double p = sr_ / f;
        // The loop gain per pass, so that f passes per second reach -60 dB after t60 seconds:
        // gain^(t60·f) = 10^-3.
        sGain_ = std::pow(10.0, -3 / (t60 * f));
        // Brightness sets the loop low-pass, but short periods force it more open: at p = 20 it is
        // at least 0.3, never forced past 0.95.
        sA_ = std::max(0.05 + 0.93 * br, std::min(0.95, 6 / p));
        // The stiffness all-pass coefficient is negative and scaled down for periods shorter than
        // 80 samples.
        sC_ = -0.7 * o_.stiff * std::min(1.0, p / 80);
        const double dap = sC_ != 0 ? 2 * (1 - sC_) / (1 + sC_) : 0;
        // The loop's low-pass and all-passes add their own delay; the line is shorter by as much.
        sL_ = std::max(2.0, p - (1 - sA_) / sA_ - dap);
    }
    const double d = readLine(sL_);
    lp_ += sA_ * (d - lp_);
    double s = lp_;
    if (sC_ != 0)
        for (int k = 0; k < 2; ++k) {
            const double y = sC_ * s + apX_[k] - sC_ * apY_[k];
            apX_[k] = s;
            apY_[k] = y;
            s = y;
        }
    // The loop writes the filtered, decayed sample plus the excitation, and returns the raw tap
    // read before filtering.
    line_[write_] = static_cast<float>(s * sGain_ + x);
    write_ = (write_ + 1) & mask_;
    return d;
}

double PhysOsc::reedSample(double f, double br, double e) {
    // The bore is read half a period less one sample back, and at least 2 samples back.
    const double d = readLine(std::max(2.0, sr_ / (2 * f) - 1));
    boreLp_ += (0.3 + 0.65 * br) * (d - boreLp_);
    const double reflection = -0.95 * boreLp_;
    // The breath target while gated: press 0.6, vel 0.8 and e 0.5 give 0.77 × 0.92 × 1.0 ≈ 0.71.
    // After gate off the target is 0.
    const double target =
        gate_ ? (0.5 + 0.45 * o_.press) * (0.6 + 0.4 * o_.vel) * std::min(1.4, 1.4 * e + 0.3) : 0.0;
    // The one-pole smoothing at 0.004 per sample takes about 250 samples to cover 63% of a step,
    // for both attack and release.
    breath_ += (target - breath_) * 0.004;
    const double b = breath_ * (1 + white() * 0.06 * (0.3 + e));
    const double delta = reflection - b;
    // The reed's opening shrinks as the pressure difference grows, and is clamped to ±1.
    const double rho = clampNum(0.7 - 0.3 * delta, -1, 1);
    const double in = b + delta * rho;
    line_[write_] = static_cast<float>(in);
    write_ = (write_ + 1) & mask_;
    return 1.6 * in;
}

void PhysOsc::modalCoefficients(double f, double br, double t60) {
    coefF_ = f, coefBr_ = br, coefT60_ = t60;
    const double nyq = 0.45 * sr_;
    const int modes = std::min<int>(MAX_MODES, static_cast<int>(ratios_.size()));
    for (int k = 0; k < modes; ++k) {
        const double fk = f * ratios_[k] * (1 + 0.08 * o_.stiff * k);
        // Modes at or above 0.45 of the rate get zero gain and coefficients, so modalSample skips
        // them once they have rung out.
        if (fk >= nyq) {
            a_[k] = b_[k] = g_[k] = 0;
            continue;
        }
        // Higher modes ring shorter, and less so when bright: at br 0, mode 2 rings t60 / 2.8.
        const double tk = t60 / (1 + 0.9 * k * (1 - br));
        // The per-sample pole radius that drops 60 dB in tk seconds.
        const double rho = std::pow(10.0, -3 / (tk * sr_));
        const double w = 2 * std::numbers::pi * fk / sr_;
        a_[k] = 2 * rho * std::cos(w);
        b_[k] = rho * rho;
        // The gain follows a sine of strike position over mode number, rises with brightness,
        // falls with mode index and is multiplied by w.
        g_[k] = std::abs(std::sin(std::numbers::pi * (k + 1) * o_.pos * 1.7 + 0.4)) *
                (0.35 + 0.65 * std::sqrt(br)) / (1 + 0.35 * k) * w;
    }
}

double PhysOsc::modalSample(double x) {
    const int modes = std::min<int>(MAX_MODES, static_cast<int>(ratios_.size()));
    double sum = 0;
    for (int k = 0; k < modes; ++k) {
        // A mode with no gain and no ringing state costs nothing, which covers modes above the
        // Nyquist limit.
        if (g_[k] == 0 && y1_[k] == 0 && y2_[k] == 0) continue;
        double y = a_[k] * y1_[k] - b_[k] * y2_[k] + x * g_[k];
        if (std::abs(y) < 1e-20) y = 0; // a rung-out mode stops costing time and never goes denormal
        y2_[k] = y1_[k];
        y1_[k] = y;
        sum += y;
    }
    return 2.5 * sum;
}

bool PhysOsc::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    const ParamIn& freq = b.params[FREQUENCY];
    const ParamIn& det = b.params[DETUNE];
    const bool gate = b.params[GATE].first() > 0.5;
    // A rising gate starts the note at the block's first pitch, with detune in cents (1200 per
    // octave).
    if (gate && !gate_) {
        gate_ = true;
        released_ = false;
        started_ = true;
        sinceOff_ = 0;
        noteOn(freq.first() * std::exp2(clampNum(det.first(), -24000, 24000) / 1200));
    } else if (!gate && gate_) {
        gate_ = false;
        released_ = true;
        sinceOff_ = 0;
    }
    float* left = out.channels > 0 ? out.data[0] : nullptr;
    // Before the first note, or with no output channel, the block is silence.
    if (!started_ || !left) {
        if (left) std::fill_n(left, n, 0.0f);
        for (int c = 1; c < out.channels; ++c)
            std::fill_n(out.data[c], n, 0.0f);
        return true;
    }
    // After release the ring time drops to relT when that is shorter than decay.
    const double t60 = released_ ? std::min(o_.decay, o_.relT) : o_.decay;
    const double v = o_.vel;
    const bool bowing = o_.exc == BOW && o_.model != REED && gate_;
    const double bowScale = (0.5 + v) * std::sqrt(27.6 / (o_.decay * sr_)) * (o_.model == STRING ? 22 : 1.2);
    double f = 0, br = 0, e = 0;
    for (int i = 0; i < n; ++i) {
        if (i % CONTROL == 0) {
            f = clampNum(freq[i] * std::exp2(clampNum(det[i], -24000, 24000) / 1200), MIN_FREQ, 0.45 * sr_);
            br = clampNum(b.params[BRIGHT][i], 0, 1);
            e = clampNum(b.params[EXC][i], 0, 2);
            // Only the modal models (bar and above) use the bank, and it is rebuilt only on a
            // change.
            if (o_.model >= BAR && (f != coefF_ || br != coefBr_ || t60 != coefT60_))
                modalCoefficients(f, br, t60);
        }
        double x = excRead_ < excLen_ ? exc_[excRead_++] * v : 0.0;
        if (bowing) {
            bowNoise_ += (0.3 + 0.6 * br) * (white() - bowNoise_);
            x += bowNoise_ * e * bowScale;
        }
        double y;
        if (o_.model == STRING)
            y = stringSample(f, br, t60, x);
        else if (o_.model == REED)
            y = reedSample(f, br, e);
        else
            y = modalSample(x);
        // The DC blocker is a one-pole high-pass with its pole at 0.995; tiny outputs are flushed
        // to 0.
        const double yo = y - dcX_ + 0.995 * dcY_;
        dcX_ = y;
        dcY_ = std::abs(yo) < 1e-20 ? 0.0 : yo;
        left[i] = static_cast<float>(std::tanh(1.4 * yo));
    }
    for (int c = 1; c < out.channels; ++c)
        std::copy_n(left, n, out.data[c]);
    if (released_) {
        sinceOff_ += n;
        // The voice ends after 1.2 × min(decay, relT) plus 0.3 s of release. With decay 1.5 and
        // relT 0.3 at 48 kHz, that is 31680 samples.
        if (sinceOff_ > sr_ * std::min(o_.decay, o_.relT) * 1.2 + 0.3 * sr_) return false;
    }
    return true;
}

} // namespace sv
