// Wavetable oscillator "cb-wt".
#include "core/audio/processors/wavetable_osc.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

// The table is looked up even when the JSON is not an object. uni is truncated before clamping, so
// 2.9 becomes 2 and 0 becomes 1.
WtOsc::Options WtOsc::Options::fromJson(const Json& j) {
    Options o;
    if (j.is_object()) {
        if (auto it = j.find("name"); it != j.end() && it->is_string()) o.name = it->get<std::string>();
        if (auto it = j.find("uni"); it != j.end() && it->is_number())
            o.uni = std::clamp(static_cast<int>(it->get<double>()), 1, MAX_UNI);
    }
    o.table = wtMip(o.name);
    return o;
}

void WtOsc::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    n_ = std::clamp(options.uni, 1, MAX_UNI);
    table_ = options.table;
    for (int j = 0; j < n_; ++j) {
        // u runs evenly from -1 to 1 across the copies. With three copies, the outer ones sit at
        // angles 0.15 and 0.85 of pi/2, so the left copy gets gains of about 0.97 left and 0.23
        // right.
        const double u = n_ > 1 ? 2.0 * j / (n_ - 1) - 1 : 0;
        // Equal-power pan at u x 0.7.
        const double x = (u * 0.7 + 1) / 2 * std::numbers::pi / 2;
        panL_[static_cast<size_t>(j)] = std::cos(x);
        panR_[static_cast<size_t>(j)] = std::sin(x);
    }
    reset();
}

void WtOsc::reset() {
    phase_.fill(0);
    ratio_.fill(1);
    level_.fill(0);
}

bool WtOsc::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    if (!table_ || out.channels == 0) {
        silence(out, n);
        return true;
    }
    const ParamIn& freq = b.params[FREQUENCY];
    const ParamIn& det = b.params[DETUNE];
    const ParamIn& pos = b.params[POS];
    const double spread = clampNum(b.params[SPREAD].first(), 0, 100);
    // Only the first and last frames are checked, so a peak in frequency or detune mid-block does
    // not affect the mip choice.
    const double top =
        std::max(freq[0], freq[n - 1]) *
        std::exp2(std::max(clampNum(det[0], -24000, 24000), clampNum(det[n - 1], -24000, 24000)) / 1200);
    for (int j = 0; j < n_; ++j) {
        const double u = n_ > 1 ? 2.0 * j / (n_ - 1) - 1 : 0;
        const double r = std::exp2(u * spread / 1200);
        ratio_[static_cast<size_t>(j)] = r;
        // maxH is the number of harmonics that fit below Nyquist with a 6% margin. At 48000 Hz
        // with top 440 and r 1, that is 24000 / 466.4, about 51.5. The level is then fixed for the
        // whole block.
        const double maxH = top > 0 ? 0.5 * sr_ / (top * r * 1.06) : WT_H;
        level_[static_cast<size_t>(j)] = wtLevelFor(maxH);
    }
    const double norm = 1 / std::sqrt(static_cast<double>(n_));
    float* left = out.data[0];
    float* right = out.channels > 1 ? out.data[1] : nullptr;
    const bool constF = freq.constant() && det.constant();
    double f0 =
        constF ? clampNum(freq[0], 0.1, 22000) * std::exp2(clampNum(det[0], -24000, 24000) / 1200) : 0;
    for (int i = 0; i < n; ++i) {
        if (!constF) f0 = clampNum(freq[i], 0.1, 22000) * std::exp2(clampNum(det[i], -24000, 24000) / 1200);
        const double fp = clampNum(pos[i], 0, 1) * (WT_FRAMES - 1);
        // Capping i0 keeps i0 + 1 inside the frames; pos 1 gives i0 = WT_FRAMES - 2 and w = 1,
        // which is exactly the last frame.
        const int i0 = std::min(WT_FRAMES - 2, static_cast<int>(fp));
        const double w = fp - i0;
        double l = 0, r = 0;
        for (int j = 0; j < n_; ++j) {
            const size_t js = static_cast<size_t>(j);
            double ph = phase_[js] + f0 * ratio_[js] / sr_;
            ph -= std::floor(ph);
            phase_[js] = ph;
            const double q = ph * WT_SIZE;
            const int k = std::min(WT_SIZE - 1, static_cast<int>(q));
            // The mask wraps the next index to 0 and relies on WT_SIZE being a power of two.
            const int k1 = (k + 1) & (WT_SIZE - 1);
            const double t = q - k;
            const float* a = table_->frame(level_[js], i0);
            const float* c = table_->frame(level_[js], i0 + 1);
            const double sa = a[k] + (a[k1] - a[k]) * t;
            const double sc = c[k] + (c[k1] - c[k]) * t;
            // Bilinear interpolation: along the cycle within each of two adjacent frames, then
            // between those frames by position.
            const double s = sa + (sc - sa) * w;
            l += s * panL_[js];
            r += s * panR_[js];
        }
        // Scaling by 1/sqrt(n_) keeps the summed level of uncorrelated copies roughly steady; with
        // 4 copies each is halved.
        left[i] = static_cast<float>(l * norm);
        if (right) right[i] = static_cast<float>(r * norm);
    }
    return true;
}

} // namespace sv
