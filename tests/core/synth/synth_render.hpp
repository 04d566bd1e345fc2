// Offline renders of a Synth and the measurements the synth tests make on them.
#pragma once

#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/synth/synth.hpp"
#include "core/util/json.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace sv::test {

inline constexpr double RATE = 48000;

// One sine at full level through a wide-open low-pass without envelope: the voice's level is
// its amplitude envelope. `over` is merged on top (mkPatch rules).
inline Patch sinePatch(const Json& over = Json::object()) {
    Json j = {{"osc", Json::array({{{"on", true}, {"wave", "sine"}, {"level", 1}, {"detune", 0}}})},
              {"filter", {{"type", "lowpass"}, {"cutoff", 18000}, {"res", 0.7071}, {"env", 0}, {"track", 0}}},
              {"aenv", {{"a", 0.005}, {"d", 0.1}, {"s", 1}, {"r", 0.1}}},
              {"trim", 0}}; // unity gain, whatever trim the Init patch carries
    for (auto& [k, v] : over.items()) {
        if (k == "osc") {
            for (size_t i = 0; i < v.size(); ++i) {
                if (i >= j["osc"].size()) j["osc"].push_back(Json::object());
                for (auto& [kk, vv] : v[i].items())
                    j["osc"][i][kk] = vv;
            }
        } else if (j.contains(k) && j[k].is_object() && v.is_object()) {
            for (auto& [kk, vv] : v.items())
                j[k][kk] = vv;
        } else {
            j[k] = v;
        }
    }
    return mkPatch(j);
}

// The left channel of a render, from second `from` for `len` seconds.
inline std::vector<float> slice(const AudioBuffer& b, double from, double len, int ch = 0) {
    const auto a = static_cast<size_t>(from * b.sampleRate());
    const auto n = static_cast<size_t>(len * b.sampleRate());
    const float* d = b.channel(ch);
    return std::vector<float>(d + a, d + std::min<size_t>(a + n, static_cast<size_t>(b.length())));
}

inline double rms(const std::vector<float>& x) {
    double s = 0;
    for (float v : x)
        s += double(v) * v;
    return x.empty() ? 0 : std::sqrt(s / double(x.size()));
}

inline double peak(const std::vector<float>& x) {
    double p = 0;
    for (float v : x)
        p = std::max(p, std::abs(double(v)));
    return p;
}

// Amplitude of the component at freq (Hz), Hann-windowed.
inline double toneAmp(const std::vector<float>& x, double freq, double rate = RATE) {
    double re = 0, im = 0, w = 0;
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i) {
        const double h = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
        const double ph = 2 * std::numbers::pi * freq * double(i) / rate;
        re += h * x[i] * std::cos(ph);
        im += h * x[i] * std::sin(ph);
        w += h;
    }
    return 2 * std::hypot(re, im) / w;
}

// Frequency from the spacing of the first and last rising zero crossings (interpolated).
inline double pitchOf(const std::vector<float>& x, double rate = RATE) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = at;
            last = at;
            ++count;
        }
    return count > 1 ? (count - 1) * rate / (last - first) : 0;
}

// An offline context with a synth on it.
struct Rig {
    OfflineContext ctx;
    Synth synth;
    Rig(const Patch& p, double seconds, uint64_t seed = 7)
        : ctx(2, static_cast<int64_t>(seconds * RATE), RATE), synth(p, 0.5, {}, Rng(seed)) {
        synth.init(ctx);
    }
    // Renders up to second t (whole quanta).
    void until(double t) { ctx.renderUntil(static_cast<int64_t>(t * RATE)); }
    AudioBuffer render() { return ctx.render(); }
};

// Output amplitude of a full-level sine voice per unit of amplitude envelope: part gain 0.32,
// synth level 0.5, and the panner's centre gain for a mono voice.
inline const double SINE_UNIT = 0.32 * 0.5 * std::cos(std::numbers::pi / 4);

} // namespace sv::test
