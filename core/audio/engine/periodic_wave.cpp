// Building band-limited tables by inverse FFT.
#include "core/audio/engine/periodic_wave.hpp"
#include "core/audio/engine/fft.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace sv {

std::shared_ptr<const PeriodicWave> PeriodicWave::create(double sampleRate,
                                                         std::span<const float> real,
                                                         std::span<const float> imag,
                                                         bool disableNormalization) {
    const int N = TABLE_SIZE;
    const size_t len = std::max(real.size(), imag.size());
    std::shared_ptr<PeriodicWave> w(new PeriodicWave);
    w->rate_ = sampleRate;
    // The highest partial is capped at N / 2 - 1 = 2047, the last bin below the table's own
    // Nyquist. It is also capped at len - 1, because index 0 holds no partial.
    int maxP = static_cast<int>(std::min<size_t>(len > 0 ? len - 1 : 0, N / 2 - 1));
    // Trailing zero partials need no table of their own.
    while (maxP > 1) {
        const size_t k = static_cast<size_t>(maxP);
        const float a = k < real.size() ? real[k] : 0.0f;
        const float b = k < imag.size() ? imag[k] : 0.0f;
        if (a != 0 || b != 0) break;
        --maxP;
    }
    maxP = std::max(maxP, 1);
    w->maxPartials_ = maxP;
    // Each table keeps floor(maxP * 2^(-k/3)) partials, one table per third of an octave, down to
    // 1. For maxP 2047 this gives 2047, 1624, 1289, 1023 and so on. When a small maxP floors to
    // the same count twice, the repeat is skipped.
    for (int k = 0;; ++k) {
        int p = static_cast<int>(std::floor(maxP * std::pow(2.0, -k / 3.0)));
        p = std::max(p, 1);
        if (!w->partials_.empty() && p == w->partials_.back()) {
            if (p == 1) break;
            continue;
        }
        w->partials_.push_back(p);
        if (p == 1) break;
    }
    RealFft fft(N);
    auto spec = alignedFloats(N + 2);
    auto out = alignedFloats(N);
    float scale = 1;
    for (size_t t = 0; t < w->partials_.size(); ++t) {
        std::fill(spec.get(), spec.get() + N + 2, 0.0f);
        // Bin k takes a/2 at index 2k and -b/2 at index 2k+1. Bin 0 is left at zero, so the
        // waveform has no DC offset.
        for (int k = 1; k <= w->partials_[t]; ++k) {
            const size_t ks = static_cast<size_t>(k);
            const float a = ks < real.size() ? real[ks] : 0.0f;
            const float b = ks < imag.size() ? imag[ks] : 0.0f;
            spec[2 * ks] = a * 0.5f;
            spec[2 * ks + 1] = -b * 0.5f;
        }
        fft.inverse(spec.get(), out.get());
        // The scale comes from the first table, which holds the most partials. That same scale is
        // used for every table, so switching tables does not change the level.
        if (t == 0 && !disableNormalization) {
            float peak = 0;
            for (int i = 0; i < N; ++i) peak = std::max(peak, std::abs(out[i]));
            scale = peak > 0 ? 1.0f / peak : 1.0f;
        }
        std::vector<float> table(N + 1);
        for (int i = 0; i < N; ++i) table[static_cast<size_t>(i)] = out[i] * scale;
        // The extra sample repeats the first, so interpolation at index 4095 reads no further than
        // the table.
        table[N] = table[0];
        w->tables_.push_back(std::move(table));
    }
    return w;
}

// The cache is keyed by type and sample rate. The lock is held while a wave is built, so each key
// is built once and later calls share the same wave.
std::shared_ptr<const PeriodicWave> PeriodicWave::standard(OscillatorType type, double sampleRate) {
    static std::mutex m;
    static std::map<std::pair<int, double>, std::shared_ptr<const PeriodicWave>> cache;
    std::lock_guard lock(m);
    auto key = std::make_pair(static_cast<int>(type), sampleRate);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // A sine needs only partial 1. The other shapes fill 2048 coefficients, so their partials run
    // up to 2047.
    const int L = type == OscillatorType::Sine ? 2 : TABLE_SIZE / 2;
    std::vector<float> real(static_cast<size_t>(L), 0.0f), imag(static_cast<size_t>(L), 0.0f);
    const double pi = std::numbers::pi;
    for (int n = 1; n < L; ++n) {
        double b = 0;
        switch (type) {
        case OscillatorType::Sine:
            b = n == 1 ? 1 : 0;
            break;
        case OscillatorType::Square:
            b = 2.0 / (n * pi) * (1 - ((n % 2) ? -1 : 1));
            break;
        case OscillatorType::Sawtooth:
            b = ((n % 2) ? 2.0 : -2.0) / (n * pi);
            break;
        case OscillatorType::Triangle:
            b = 8 * std::sin(n * pi / 2) / ((pi * n) * (pi * n));
            break;
        default:
            break;
        }
        imag[static_cast<size_t>(n)] = static_cast<float>(b);
    }
    auto w = create(sampleRate, real, imag, false);
    cache[key] = w;
    return w;
}

// For example, with maxPartials_ 2047 at 48000 Hz and 440 Hz, allowed = 54.5. The estimate is
// ceil(3 * log2(37.56)) - 1 = 15, whose 63 partials are too many. The first loop then moves to
// index 16 with 50 partials, and the second loop keeps it.
const float* PeriodicWave::tableFor(float freq) const {
    const double f = std::abs(freq);
    if (f <= 0) return tables_[0].data();
    const double allowed = rate_ * 0.5 / f; // partials that fit below Nyquist
    if (allowed >= maxPartials_) return tables_[0].data();
    // Tables are ordered by decreasing partial count: take the first that fits.
    size_t k = static_cast<size_t>(std::max(0.0, std::ceil(3.0 * std::log2(maxPartials_ / allowed)) - 1));
    k = std::min(k, tables_.size() - 1);
    while (k + 1 < tables_.size() && partials_[k] > allowed) ++k;
    while (k > 0 && partials_[k - 1] <= allowed) --k;
    return tables_[k].data();
}

} // namespace sv
