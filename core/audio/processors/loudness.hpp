// Loudness after ITU-R BS.1770 / EBU R128: K-weighting at any rate, gated integrated loudness,
// momentary and short-term maxima and a 4x Catmull-Rom true-peak estimate, over whole buffers
// or streamed in pieces.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace sv {

inline constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

// Numerator b and denominator a (a[0] = 1) of one biquad.
struct BiquadCoefs {
    std::array<double, 3> b{1, 0, 0};
    std::array<double, 3> a{1, 0, 0};
};

// The high-shelf pre-filter and the RLB high-pass, in that order.
struct KwCoefs {
    BiquadCoefs shelf;
    BiquadCoefs highpass;
};

KwCoefs kwCoefs(double sampleRate);

// Loudness of a mean square summed over channels; -inf for 0.
inline double lufs(double meanSquare) {
    return meanSquare > 0 ? -0.691 + 10 * std::log10(meanSquare) : NEG_INF;
}

// Direct form I biquad.
struct Biquad {
    BiquadCoefs c;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double tick(double x) {
        const double y = c.b[0] * x + c.b[1] * x1 + c.b[2] * x2 - c.a[1] * y1 - c.a[2] * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
    void clear() { x1 = x2 = y1 = y2 = 0; }
};

// One channel's K-weighting: both biquads in series.
struct KWeighting {
    Biquad shelf, highpass;
    void setCoefs(const KwCoefs& k) { shelf.c = k.shelf, highpass.c = k.highpass; }
    double tick(double x) { return highpass.tick(shelf.tick(x)); }
    void clear() { shelf.clear(), highpass.clear(); }
};

// Integrated loudness of gating-block mean squares: absolute gate at -70 LUFS, then a relative
// gate 10 LU under the loudness of the blocks that passed.
double gatedLoudness(std::span<const double> blocks);

// Catmull-Rom value between y1 and y2 at t.
inline double catmullRom(double y0, double y1, double y2, double y3, double t) {
    return y1 + 0.5 * t * (y2 - y0 + t * (2 * y0 - 5 * y1 + 4 * y2 - y3 + t * (3 * (y1 - y2) + y3 - y0)));
}

// True peak in dB of a linear peak, floored at -180 dB.
inline double peakDb(double v) {
    return 20 * std::log10(std::max(1e-9, v));
}

struct LoudnessResult {
    double I = NEG_INF; // integrated, LUFS
    double tp = -180;   // true peak, dBFS
};

// True peak by 4x oversampling with a Kaiser-windowed sinc interpolator (32 taps a phase):
// slower than the Catmull-Rom estimate, but it reads the peaks of bright material faithfully.
class OversampledPeak {
  public:
    static constexpr int HALF = 16;
    explicit OversampledPeak(int channels);
    void push(int c, double x);
    // Runs the last samples out through the interpolator.
    void flush();
    double peak() const { return peak_; }

  private:
    std::array<std::array<double, 2 * HALF>, 3> kernel_{};
    std::vector<std::array<double, 2 * HALF>> ring_;
    std::vector<int> pos_;
    double peak_ = 0;
};

enum class TruePeakMethod { CatmullRom, Oversampled };

struct LoudnessReport {
    double momentaryMax = NEG_INF; // LUFS, 400 ms windows every 50 ms
    double shortTermMax = NEG_INF; // LUFS, 3 s windows every 100 ms
    double integrated = NEG_INF;   // LUFS, gated 400 ms blocks every 100 ms
    double truePeak = -180;        // dBTP
};

// Streams interleaved or planar audio through the meter; the first two channels are weighted,
// every channel counts for the true peak. Answers finish() once the stream has ended.
class LoudnessScan {
  public:
    LoudnessScan(double sampleRate, int channels, TruePeakMethod method = TruePeakMethod::CatmullRom);
    // frames of planar audio: channels pointers of frames samples each.
    void push(const float* const* planar, int frames);
    void pushInterleaved(const float* data, int frames);
    LoudnessReport finish();

    std::span<const double> gatingBlocks() const { return gating_; }

  private:
    // Mean square of the last `len` frames, emitted every `hop` frames once full.
    struct Window {
        int len = 0, hop = 0;
        double sum = 0;
        long long seen = 0;
        int sinceExact = 0;
    };
    void pushFrame(const float* frame);
    void truePeakFrame(int c, double x);
    void truePeakFlush(int c);
    double windowSum(const Window& w) const;

    double sr_;
    int channels_;
    std::array<KWeighting, 2> kw_;
    std::vector<double> energy_; // ring of the last 3 s of summed squares
    long long frames_ = 0;
    Window mom_, gate_, short_;
    double momMax_ = 0, shortMax_ = 0;
    bool anyMom_ = false, anyShort_ = false;
    std::vector<double> gating_;
    // True peak: per channel the last four samples and how many have arrived.
    std::vector<std::array<double, 4>> hist_;
    std::vector<long long> count_;
    double peak_ = 0;
    std::optional<OversampledPeak> oversampled_;
    bool nonFinite_ = false;
    std::vector<float> scratch_;
};

// Gated integrated loudness and true peak of a buffer (first two channels weighted).
LoudnessResult measureLoudness(std::span<const std::span<const float>> channels, double sampleRate);
LoudnessResult measureLoudness(const std::vector<std::vector<float>>& channels, double sampleRate);
// The largest momentary loudness (400 ms windows every 50 ms), -inf when all are silent.
double lufsMomMax(std::span<const std::span<const float>> channels, double sampleRate);
double lufsMomMax(const std::vector<std::vector<float>>& channels, double sampleRate);

} // namespace sv
