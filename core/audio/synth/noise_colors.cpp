// Coloured noise buffers.
#include "core/audio/synth/noise_colors.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace sv {
namespace {

// The refined pink filter over white samples.
struct Pink {
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    double next(double w) {
        b0 = 0.99886 * b0 + 0.0555179 * w;
        b1 = 0.99332 * b1 + 0.0750759 * w;
        b2 = 0.969 * b2 + 0.153852 * w;
        b3 = 0.8665 * b3 + 0.3104856 * w;
        b4 = 0.55 * b4 + 0.5329522 * w;
        b5 = -0.7616 * b5 - 0.016898 * w;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * w;
        b6 = 0.115926 * w;
        return pink;
    }
};

} // namespace

std::vector<float> makeNoise(std::string_view colour, double sampleRate, size_t length, Rng& rng) {
    // F samples more than asked: their tail fades into the start, so the loop end runs on into
    // the start as the noise itself would.
    const size_t F = std::min<size_t>(2048, length / 8);
    const size_t total = length + F;
    std::vector<double> x(total, 0.0);
    auto white = [&] { return rng.range(-1, 1); };
    if (colour == "pink") {
        Pink p;
        for (double& v : x)
            v = p.next(white());
    } else if (colour == "blue") {
        Pink p;
        double prev = 0;
        for (double& v : x) {
            const double pk = p.next(white());
            v = pk - prev;
            prev = pk;
        }
    } else if (colour == "brown") {
        double b = 0;
        for (double& v : x) {
            b = (b + 0.02 * white()) / 1.02;
            v = b;
        }
    } else if (colour == "crackle") {
        for (double& v : x)
            v = 0.02 * white();
        const double p = 40 / sampleRate;
        for (size_t i = 0; i < total; ++i) {
            if (rng.next() >= p) continue;
            const double amp = (0.2 + 0.8 * rng.next()) * (rng.next() < 0.5 ? -1 : 1);
            const size_t len = 2 + static_cast<size_t>(std::floor(30 * rng.next()));
            // A click near the end is cut at the buffer's end rather than written past it.
            for (size_t k = 0; k < len && i + k < total; ++k)
                x[i + k] += amp * std::exp(-static_cast<double>(k) / (0.3 * static_cast<double>(len))) *
                            (k % 2 ? -0.6 : 1);
        }
    } else {
        for (double& v : x)
            v = white();
    }
    // Loop seam: the extra tail crossfades into the start, so the sample after the last one is
    // the tail's continuation and no step at the seam is larger than the noise's own steps.
    for (size_t k = 0; k < F; ++k) {
        const double w = static_cast<double>(k) / static_cast<double>(F);
        x[k] = x[k] * w + x[length + k] * (1 - w);
    }
    x.resize(length);
    double scale = 1;
    if (colour == "crackle") {
        double peak = 0;
        for (double v : x)
            peak = std::max(peak, std::abs(v));
        scale = peak > 0 ? 0.9 / peak : 1;
    } else {
        double sum = 0;
        for (double v : x)
            sum += v * v;
        const double rms = length ? std::sqrt(sum / static_cast<double>(length)) : 0;
        scale = rms > 0 ? 0.577 / rms : 1;
    }
    std::vector<float> out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<float>(std::clamp(x[i] * scale, -1.0, 1.0));
    return out;
}

std::shared_ptr<const AudioBuffer> colouredNoise(std::string_view colour, double sampleRate) {
    static std::mutex m;
    static std::map<std::pair<std::string, double>, std::shared_ptr<const AudioBuffer>> cache;
    const auto key = std::make_pair(std::string(colour), sampleRate);
    std::lock_guard lock(m);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    Rng rng(0xC010 + std::hash<std::string>{}(key.first));
    const auto len = static_cast<size_t>(NOISE_COLOUR_SECONDS * sampleRate);
    const std::vector<float> data = makeNoise(colour, sampleRate, len, rng);
    auto b = std::make_shared<AudioBuffer>(1, static_cast<int64_t>(len), sampleRate);
    std::copy(data.begin(), data.end(), b->channel(0));
    return cache.emplace(key, std::move(b)).first->second;
}

} // namespace sv
