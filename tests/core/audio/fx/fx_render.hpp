// Offline rendering helpers for the effect tests: a mono signal through a chain into a buffer.
#pragma once

#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace sv::test {

// Default sample rate, in Hz, for the signal helpers below.
inline constexpr double RATE = 48000;

// Plays `x` (mono) from time 0.
inline std::shared_ptr<AudioBufferSourceNode> play(Context& ctx, const std::vector<float>& x) {
    // The buffer is exactly as long as x and uses the context's rate, so one sample is one frame.
    auto b = std::make_shared<AudioBuffer>(1, static_cast<int64_t>(x.size()), ctx.sampleRate());
    b->channelData(0) = x;
    auto src = ctx.make<AudioBufferSourceNode>(AudioBufferSourceOptions{b});
    // Playback starts at time 0. The caller connects the returned node.
    src->start(0);
    return src;
}

inline std::vector<float> tone(double freq, double amp, double seconds, double rate = RATE) {
    // The length is seconds × rate, rounded down.
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    return x;
}

inline std::vector<float> click(double seconds, double rate = RATE) {
    std::vector<float> x(static_cast<size_t>(seconds * rate), 0.0f);
    // A single impulse of 1 at frame 0. seconds × rate must be at least 1, so that x has a first
    // sample.
    x[0] = 1;
    return x;
}

inline double peak(const std::vector<float>& x, double from, double to, double rate = RATE) {
    double m = 0;
    // The window [from, to) in seconds becomes sample indices rounded down and is cut at the end
    // of x. At 48000 Hz, 0.1–0.2 s covers indices 4800 to 9599.
    for (auto i = static_cast<size_t>(from * rate); i < static_cast<size_t>(to * rate) && i < x.size(); ++i)
        m = std::max(m, static_cast<double>(std::abs(x[i])));
    return m;
}

inline double rms(const std::vector<float>& x, double from, double to, double rate = RATE) {
    double s = 0;
    size_t n = 0;
    for (auto i = static_cast<size_t>(from * rate); i < static_cast<size_t>(to * rate) && i < x.size(); ++i, ++n)
        s += static_cast<double>(x[i]) * x[i];
    // An empty window gives 0 instead of dividing by zero.
    return n ? std::sqrt(s / static_cast<double>(n)) : 0;
}

// Returns false as soon as any sample in any channel is NaN or infinite.
inline bool finite(const AudioBuffer& b) {
    for (int c = 0; c < b.numberOfChannels(); ++c)
        for (float v : b.channelData(c))
            if (!std::isfinite(v)) return false;
    return true;
}

} // namespace sv::test
