// WAV bytes and the Kaiser-window decimator.
#include "core/compose/wav_writer.hpp"

#include "core/util/number.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <soxr.h>

namespace sv {
namespace {

// Low byte first, as WAV's little-endian fields need.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Shifts 0, 8, 16 and 24 write the four bytes low to high.
void put32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}
// Copies exactly four characters, without the string's terminator.
void tag(Bytes& b, const char* t) {
    b.insert(b.end(), t, t + 4);
}

// Modified Bessel function of the first kind, order zero, as a power series.
double besselI0(double x) {
    // Sums the series term by term: each step multiplies by (x/2k)², giving (x/2)^2k/(k!)². It
    // stops once a term falls below 1e-12 of the sum, or after 39 terms.
    double s = 1, t = 1;
    for (int k = 1; k <= 39; ++k) {
        const double q = x / (2.0 * k);
        t *= q * q;
        s += t;
        if (t < 1e-12 * s) break;
    }
    return s;
}

// Kaiser-window low-pass at the oversampled rate: the passband ends at 20500 Hz, the stopband
// starts at 22050 Hz, and attenuation is 96 dB, which makes beta 0.1102 × 87.3 ≈ 9.62. For M = 2,
// df = 1550/88200 and N = ceil(88/0.2523) = 349. For M = 4, N comes to 698, which is bumped to
// 699.
std::vector<double> designTaps(int M) {
    const double fs = EXPORT_RATE * M;
    const double fc = 20500 / fs;
    const double df = (22050.0 - 20500) / fs;
    constexpr double A = 96;
    const double beta = 0.1102 * (A - 8.7);
    int N = static_cast<int>(std::ceil((A - 8) / (2.285 * 2 * std::numbers::pi * df)));
    // An odd length puts the centre c on a whole tap, so the filter is symmetric about it.
    if (N % 2 == 0) ++N;
    const double c = (N - 1) / 2.0;
    const double i0b = besselI0(beta);
    std::vector<double> h(static_cast<size_t>(N));
    double sum = 0;
    for (int n = 0; n < N; ++n) {
        const double x = n - c;
        // At x = 0 the sinc takes its limit, 2fc.
        const double sinc =
            x == 0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
        const double r = 1 - (x / c) * (x / c);
        // The max(0, r) keeps sqrt from seeing a tiny negative value that rounding could leave at
        // the ends.
        const double w = besselI0(beta * std::sqrt(std::max(0.0, r))) / i0b;
        h[static_cast<size_t>(n)] = sinc * w;
        sum += sinc * w;
    }
    // Dividing by the sum gives a DC gain of exactly 1.
    for (double& v : h)
        v /= sum;
    return h;
}

} // namespace

// Each stereo 16-bit frame takes 4 bytes of the data chunk.
bool wavFits(uint64_t frames) {
    return frames <= WAV_MAX_DATA / 4;
}

// Makes two passes over the samples: the first finds the finite peak and counts non-finite
// samples, and the second writes them scaled by the gain the first pass chose. A buffer with no
// channels gives a 44-byte header with an empty data chunk.
WavResult encodeWav(const AudioBuffer& buffer) {
    WavResult r;
    const int chs = buffer.numberOfChannels();
    const auto n = static_cast<uint64_t>(chs > 0 ? buffer.length() : 0);
    if (!wavFits(n)) {
        r.ok = false;
        r.code = "too_large";
        return r;
    }
    const float* L = chs > 0 ? buffer.channel(0) : nullptr;
    const float* R = chs > 1 ? buffer.channel(1) : L;
    for (uint64_t i = 0; i < n; ++i)
        for (const float* c : {L, R}) {
            const float v = c[i];
            if (!std::isfinite(v)) {
                ++r.nonFinite;
                continue;
            }
            r.peak = std::max(r.peak, static_cast<double>(std::fabs(v)));
        }
    // A mono buffer reads the same pointer twice per frame, so each bad sample was counted twice.
    if (L == R) r.nonFinite /= 2; // a mono sample counts once
    // A peak of 1.2 gives a gain of 0.98/1.2 ≈ 0.817; a peak at or below 0.98 is left alone.
    r.gain = r.peak > 0.98 ? 0.98 / r.peak : 1;
    const auto rate = static_cast<uint32_t>(buffer.sampleRate() > 0 ? buffer.sampleRate() : EXPORT_RATE);
    Bytes& b = r.data;
    b.reserve(44 + 4 * n);
    tag(b, "RIFF");
    put32(b, static_cast<uint32_t>(36 + 4 * n));
    tag(b, "WAVE");
    tag(b, "fmt ");
    // The "fmt " chunk holds 16 bytes: format 1 (PCM), 2 channels, the rate, a byte rate of rate ×
    // 4, a block align of 4, and 16 bits per sample.
    put32(b, 16);
    put16(b, 1);
    put16(b, 2);
    put32(b, rate);
    put32(b, rate * 4);
    put16(b, 4);
    put16(b, 16);
    tag(b, "data");
    put32(b, static_cast<uint32_t>(4 * n));
    for (uint64_t i = 0; i < n; ++i)
        for (const float* c : {L, R}) {
            const double v = std::isfinite(c[i]) ? clamp(c[i] * r.gain, -1, 1) : 0;
            // Truncation toward zero maps 0.5 to 16383 and -1 to -32767; the value -32768 never
            // occurs.
            put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::trunc(v * 32767))));
        }
    return r;
}

double hqRate(int M) {
    return (M == 2 || M == 4) ? EXPORT_RATE * M : EXPORT_RATE;
}

// Keeps one filter per M behind a mutex. std::map nodes do not move, so a reference already handed
// out stays valid when later M values are added.
const std::vector<double>& hqTaps(int M) {
    static std::mutex m;
    static std::map<int, std::vector<double>> cache;
    std::lock_guard lock(m);
    auto it = cache.find(M);
    if (it == cache.end()) it = cache.emplace(M, designTaps(M)).first;
    return it->second;
}

Result<AudioBuffer> hqDown(const AudioBuffer& in, const std::function<void()>& between) {
    const double rate = in.sampleRate();
    if (!(rate > 0)) return fail("the buffer has no sample rate");
    // Rates up to 44541 Hz are returned as a copy of the input.
    if (rate <= EXPORT_RATE * 1.01) return in;
    const int chs = in.numberOfChannels();
    // 88200 Hz gives M = 2 and takes the decimator. 96000 Hz also rounds to M = 2, but it is 7800
    // Hz off, so it takes the soxr path.
    const int M = static_cast<int>(roundHalfUp(rate / EXPORT_RATE));
    if (std::fabs(rate - EXPORT_RATE * M) > 1e-6 * rate) {
        // Not a whole multiple: a proper resampler instead of a decimator.
        const auto frames = static_cast<int64_t>(std::floor(in.length() * EXPORT_RATE / rate));
        AudioBuffer out(chs, frames, EXPORT_RATE);
        for (int c = 0; c < chs; ++c) {
            if (c > 0 && between) between();
            size_t done = 0;
            const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
            soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            // soxr_oneshot answers a non-null error on failure; each channel is resampled on its
            // own as one mono stream.
            if (soxr_oneshot(rate, EXPORT_RATE, 1, in.channel(c), static_cast<size_t>(in.length()), nullptr,
                             out.channel(c), static_cast<size_t>(frames), &done, &io, &q, nullptr))
                return fail("resampling to 44.1 kHz failed");
        }
        return out;
    }
    const std::vector<double>& h = hqTaps(M);
    const auto N = static_cast<int64_t>(h.size());
    const int64_t c = (N - 1) / 2;
    const int64_t len = in.length();
    // Trailing input frames that do not fill a whole group of M are dropped.
    const int64_t outLen = len / M;
    AudioBuffer out(chs, outLen, EXPORT_RATE);
    for (int ch = 0; ch < chs; ++ch) {
        if (ch > 0 && between) between();
        const float* x = in.channel(ch);
        float* y = out.channel(ch);
        for (int64_t i = 0; i < outLen; ++i) {
            // Output i is centred on input i·M shifted by the filter delay c, so the result lines
            // up with the input in time. Taps that would fall outside 0..len-1 are skipped. For
            // example, with M = 2, N = 349 and c = 174, output 0 uses only inputs 0..174.
            const int64_t centre = i * M + c;
            // Only the taps whose input index lies inside the signal.
            const int64_t kLo = std::max<int64_t>(0, centre - (len - 1));
            const int64_t kHi = std::min<int64_t>(N - 1, centre);
            double acc = 0;
            for (int64_t k = kLo; k <= kHi; ++k)
                acc += h[static_cast<size_t>(k)] * x[centre - k];
            y[i] = static_cast<float>(acc);
        }
    }
    return out;
}

// Sizes are in units of 1048576 bytes. A gain of 0.817 reads as 20·log10(0.817) ≈ -1.8 dB.
std::string wavSavedMessage(const std::string& name, size_t bytes, double seconds, double gain) {
    std::string m = "Saved " + name + " (" + fixedText(static_cast<double>(bytes) / 1048576, 1) +
                    " MB, 44.1 kHz 16-bit stereo, rendered in " + fixedText(seconds, 1) + " s";
    if (gain < 1) m += ", peak reduced " + fixedText(20 * std::log10(gain), 1) + " dB to avoid clipping";
    return m + ").";
}

} // namespace sv
