// Block-level I/O shared by the sample-level processors: parameter arrays, audio ports and the
// small shaping functions several of them use. Mirrors a worklet's process(inputs, outputs, params).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sv {

// Frames in one render quantum; process() never sees more.
inline constexpr int QUANTUM = 128;

// How a processor parameter is declared to the engine.
struct ParamDesc {
    std::string_view name;
    double def;
    double min;
    double max;
    bool aRate; // false: read once per block
};

// One parameter's values for a block: either one value for every frame (n == 1) or one per frame.
struct ParamIn {
    const float* v = nullptr;
    int n = 0;
    bool constant() const { return n <= 1; }
    double operator[](int i) const { return n <= 1 ? v[0] : v[i]; }
    double first() const { return v[0]; }
};

// An audio input; channels == 0 means nothing is connected.
struct AudioIn {
    int channels = 0;
    const float* const* data = nullptr;
    bool connected() const { return channels > 0; }
    // Channel c, or the last one when the input has fewer (a mono input feeds every channel).
    const float* channel(int c) const { return data[c < channels ? c : channels - 1]; }
};

struct AudioOut {
    int channels = 0;
    float* const* data = nullptr;
};

struct Block {
    int frames = QUANTUM;
    std::span<const AudioIn> inputs;
    std::span<const AudioOut> outputs;
    std::span<const ParamIn> params; // in the order of the processor's PARAMS table
};

// A message a kernel takes, by its "type", and the command number it becomes.
struct MessageName {
    std::string_view type;
    int op;
};

// Clamps like std::clamp, but a NaN (a modulation input gone bad) lands on lo.
inline double clampNum(double x, double lo, double hi) {
    return x > hi ? hi : (x >= lo ? x : lo);
}

// The one report a kernel has ready for the engine to collect; a newer one replaces it.
template <class R>
class PendingReport {
public:
    void post(const R& r) {
        report_ = r;
        ready_ = true;
    }
    bool take(R& out) {
        if (!ready_) return false;
        out = report_;
        ready_ = false;
        return true;
    }
    void clear() { ready_ = false; }

private:
    R report_{};
    bool ready_ = false;
};

// Writes zeros to every channel of an output.
inline void silence(const AudioOut& out, int frames) {
    for (int c = 0; c < out.channels; ++c)
        for (int i = 0; i < frames; ++i)
            out.data[c][i] = 0.0f;
}

// Two-sample polynomial band-limited step residual for phase t and phase step dt.
inline double blep(double t, double dt) {
    if (t < dt) {
        const double u = t / dt;
        return 2 * u - u * u - 1;
    }
    if (t > 1 - dt) {
        const double u = (t - 1) / dt;
        return u * u + 2 * u + 1;
    }
    return 0;
}

// Rational tanh: the [7/6] Pade approximant, saturated at +-1 beyond 4.97.
inline double fth(double x) {
    if (x > 4.97) return 1;
    if (x < -4.97) return -1;
    const double q = x * x;
    return x * (135135 + q * (17325 + q * (378 + q))) / (135135 + q * (62370 + q * (3150 + 28 * q)));
}

} // namespace sv
