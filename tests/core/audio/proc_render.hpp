// Offline rendering and measuring helpers for the processor tests.
#pragma once

#include "core/audio/processors/kernel_io.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <vector>

namespace sv::test {

using Chans = std::vector<std::vector<float>>;

// Parameter values for a render: one value for the whole render, or one per frame.
struct ParamValues {
    std::vector<std::vector<float>> v;
    template <class K> static ParamValues defaults() {
        ParamValues p;
        for (const ParamDesc& d : K::PARAMS)
            p.v.push_back({static_cast<float>(d.def)});
        return p;
    }
    ParamValues& set(int i, double x) { return v[i] = {static_cast<float>(x)}, *this; }
    ParamValues& curve(int i, std::vector<float> xs) { return v[i] = std::move(xs), *this; }
};

struct RenderResult {
    Chans out;
    int endedAtBlock = -1; // the block whose process() answered false
};

// Renders `frames` frames through kernel k in 128-frame blocks. `inputs` holds each input's
// channels (an empty channel list is an unconnected input). Stops at the first block that ends.
template <class K>
RenderResult render(K& k, int frames, const ParamValues& params, const std::vector<Chans>& inputs = {},
                    int outChannels = 2) {
    RenderResult r;
    r.out.assign(outChannels, std::vector<float>(frames, 0.0f));
    std::vector<AudioIn> ins(inputs.size());
    std::vector<std::vector<const float*>> inPtrs(inputs.size());
    std::vector<float*> outPtrs(outChannels);
    std::vector<ParamIn> ps(params.v.size());
    for (int at = 0, block = 0; at < frames; at += QUANTUM, ++block) {
        const int n = std::min(QUANTUM, frames - at);
        for (size_t i = 0; i < inputs.size(); ++i) {
            inPtrs[i].clear();
            for (auto& ch : inputs[i])
                inPtrs[i].push_back(ch.data() + at);
            ins[i] = {static_cast<int>(inPtrs[i].size()), inPtrs[i].data()};
        }
        for (int c = 0; c < outChannels; ++c)
            outPtrs[c] = r.out[c].data() + at;
        for (size_t p = 0; p < ps.size(); ++p) {
            const auto& v = params.v[p];
            ps[p] = v.size() == 1 ? ParamIn{v.data(), 1} : ParamIn{v.data() + at, n};
        }
        AudioOut out{outChannels, outPtrs.data()};
        Block b{n, ins, std::span(&out, outChannels > 0 ? 1 : 0), ps};
        if (!k.process(b)) {
            r.endedAtBlock = block;
            break;
        }
    }
    return r;
}

inline std::vector<float> sine(double freq, double amp, double sr, int frames, double phase = 0) {
    std::vector<float> x(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * i / sr + phase));
    return x;
}

// 4-term Blackman-Harris window (sidelobes under -92 dB).
inline double blackmanHarris(int i, int n) {
    const double t = 2 * std::numbers::pi * i / (n - 1);
    return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}

// Amplitude of the component at freq in x[from, from + len), by a windowed single-bin transform.
inline double amplitudeAt(std::span<const float> x, double freq, double sr, int from, int len) {
    std::complex<double> acc = 0;
    double wsum = 0;
    for (int i = 0; i < len; ++i) {
        const double w = blackmanHarris(i, len);
        acc += w * double(x[from + i]) * std::polar(1.0, -2 * std::numbers::pi * freq * (from + i) / sr);
        wsum += w;
    }
    return 2 * std::abs(acc) / wsum;
}

// Magnitude spectrum (first n/2 bins) of a Blackman-Harris windowed block; n a power of two.
inline std::vector<double> spectrum(std::span<const float> x, int from, int n) {
    std::vector<std::complex<double>> a(n);
    for (int i = 0; i < n; ++i)
        a[i] = x[from + i] * blackmanHarris(i, n);
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const auto w = std::polar(1.0, -2 * std::numbers::pi / len);
        for (int i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (int k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> mag(n / 2);
    for (int i = 0; i < n / 2; ++i)
        mag[i] = std::abs(a[i]);
    return mag;
}

inline double db(double x) {
    return 20 * std::log10(x);
}

} // namespace sv::test
