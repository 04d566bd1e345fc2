// Granular delay "cb-gdly".
#include "core/audio/processors/granular_delay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {

Gdly::Options Gdly::Options::fromJson(const Json& j) {
    Options o;
    if (!j.is_object()) return o;
    // Only an unsigned integer is taken; a negative or fractional seed leaves the default.
    if (auto it = j.find("seed"); it != j.end() && it->is_number_unsigned()) o.seed = it->get<uint64_t>();
    return o;
}

void Gdly::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    seed_ = options.seed;
    // The delay buffer holds 4 s per channel, e.g. 192000 frames at 48000 Hz, which leaves room
    // above the 3.5 s maximum time.
    len_ = static_cast<int>(std::ceil(4 * sr_));
    for (auto& b : buf_)
        b.assign(static_cast<size_t>(len_), 0.0f);
    for (int i = 0; i < WINDOW_POINTS; ++i)
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (WINDOW_POINTS - 1)));
    reset();
}

void Gdly::prepare(double sampleRate) {
    prepare(sampleRate, Options{});
}

void Gdly::reset() {
    rng_.reseed(seed_);
    for (auto& b : buf_)
        std::fill(b.begin(), b.end(), 0.0f);
    first_ = count_ = 0;
    write_ = 0;
    countdown_ = 0;
    // The read bounds start inverted, at len_ and -1, so the first read sets both.
    lowestRead_ = len_;
    highestRead_ = -1;
}

double Gdly::read(const std::vector<float>& ch, double pos) {
    const int i0 = static_cast<int>(pos);
    // The interpolation partner of the last frame is frame 0, as the buffer is a ring.
    const int i1 = i0 + 1 < len_ ? i0 + 1 : 0;
    lowestRead_ = std::min(lowestRead_, i0);
    highestRead_ = std::max(highestRead_, std::max(i0, i1));
    const double frac = pos - i0;
    return ch[i0] * (1 - frac) + ch[i1] * frac;
}

void Gdly::startGrain(int frame, double back, int glen, double ratio, double norm) {
    if (count_ == MAX_GRAINS) { // the oldest makes room
        first_ = (first_ + 1) % MAX_GRAINS;
        --count_;
    }
    Grain& g = grains_[(first_ + count_) % MAX_GRAINS];
    ++count_;
    // The start position is the write head minus back, wrapped into 0..len_; the last check
    // catches a wrapped value that rounds up to len_.
    double pos = std::fmod(write_ - back, static_cast<double>(len_));
    if (pos < 0) pos += len_;
    if (pos >= len_) pos = 0;
    const double pan = rng_.range(-0.6, 0.6);
    // A constant-power pan: pan -0.6..0.6 gives angles 0.1π..0.4π; at pan 0 both gains are about
    // 0.707 × 1.41, roughly 1.
    const double a = (pan + 1) * std::numbers::pi / 4;
    g = {pos, ratio, 0, glen, frame, static_cast<float>(std::cos(a) * 1.41 * norm),
         static_cast<float>(std::sin(a) * 1.41 * norm)};
}

bool Gdly::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    const AudioIn in = b.inputs.empty() ? AudioIn{} : b.inputs[0];
    const double time = clampNum(b.params[TIME].first(), 0.01, 3.5);
    const double size = clampNum(b.params[SIZE].first(), 0.01, 0.8);
    const double density = clampNum(b.params[DENSITY].first(), 1, 120);
    const double pitch = clampNum(b.params[PITCH].first(), -24, 24);
    const double spray = clampNum(b.params[SPRAY].first(), 0, 1);
    const double feedback = clampNum(b.params[FEEDBACK].first(), 0, 0.95);
    const bool frozen = b.params[FREEZE].first() > 0.5;

    // The grain length in frames, at least 32: size 0.1 at 48000 Hz gives 4800.
    const int glen = std::max(32, static_cast<int>(std::lround(size * sr_)));
    // Scales by 1/sqrt of the overlap: density 20 and size 0.1 overlap about 2 grains, so norm is
    // about 0.707.
    const double norm = 1 / std::sqrt(std::max(1.0, density * size));
    const double interval = sr_ / density;
    const double ratio = std::exp2(pitch / 12);
    // A grain must neither overtake the write head (reading what is not yet written: the input
    // lands at the end of the block) nor fall behind it by more than the buffer holds by the time
    // it ends (reading what has been overwritten). Time and spray are held inside that span.
    const double minBack = glen * std::max(0.0, ratio - 1) + 2 * QUANTUM + 2;
    const double maxBack = std::max(minBack, len_ - 2.0 * QUANTUM - glen * std::max(0.0, 1 - ratio) - 2);

    for (int c = 0; c < 2; ++c)
        std::fill(wet_[c].begin(), wet_[c].end(), 0.0f);
    for (int i = 0; i < n; ++i) {
        countdown_ -= 1;
        if (countdown_ <= 0) {
            // The countdown carries over between blocks, and each interval is jittered by ±20%.
            countdown_ += interval * (0.8 + 0.4 * rng_.next());
            // Spray pushes a grain back by up to twice the time, and grains pitched up start
            // further back by the distance they gain over the write head.
            const double back = (time + spray * rng_.next() * time) * sr_ + glen * std::max(0.0, ratio - 1);
            startGrain(i, std::clamp(back, minBack, maxBack), glen, ratio, norm);
        }
    }
    for (int k = 0; k < count_; ++k) {
        Grain& g = grains_[(first_ + k) % MAX_GRAINS];
        for (int i = g.startAt; i < n && g.age < g.length; ++i) {
            // Since age is less than length, the window index stays below WINDOW_POINTS - 1.
            const float w = window_[static_cast<size_t>(g.age) * (WINDOW_POINTS - 1) / g.length];
            wet_[0][i] += static_cast<float>(read(buf_[0], g.pos) * w * g.gl);
            wet_[1][i] += static_cast<float>(read(buf_[1], g.pos) * w * g.gr);
            g.pos += g.inc;
            if (g.pos >= len_) g.pos -= len_;
            ++g.age;
        }
        // Only a new grain starts mid-block; from the next block on it renders from frame 0.
        g.startAt = 0;
    }
    // Drop finished grains, keeping the ring in start order.
    int kept = 0;
    for (int k = 0; k < count_; ++k) {
        const Grain g = grains_[(first_ + k) % MAX_GRAINS];
        if (g.age < g.length) grains_[(first_ + kept++) % MAX_GRAINS] = g;
    }
    count_ = kept;

    const int chans = std::min(out.channels, 2);
    for (int c = 0; c < chans; ++c)
        std::copy_n(wet_[c].begin(), n, out.data[c]);
    // While frozen, the write head stands still and grains keep replaying the held content;
    // otherwise the wet signal is fed back into the buffer.
    if (!frozen) {
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < 2; ++c) {
                const double x = in.connected() ? in.channel(c)[i] : 0.0;
                buf_[c][static_cast<size_t>(write_)] = static_cast<float>(x + feedback * wet_[c][i]);
            }
            if (++write_ == len_) write_ = 0;
        }
    }
    return true;
}

} // namespace sv
