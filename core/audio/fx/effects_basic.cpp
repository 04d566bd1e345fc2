// Distortion, EQ, compressor, multiband squash and tremolo: cores built from engine nodes.
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/delay_node.hpp"
#include "core/audio/engine/dynamics_compressor_node.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"
#include "core/audio/fx/dc_blocker.hpp"
#include "core/audio/fx/effect_cores.hpp"
#include "core/audio/fx/fx_types.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv::fxcore {

// Finds the entry's effect type, then that type's definition for the key, and lets fxValue read
// and clamp the value. The result is 0 when either lookup fails.
double param(const Json& entry, std::string_view key) {
    const FxType* t = fxType(fxTypeKey(entry));
    const FxParam* p = t ? fxParam(*t, key) : nullptr;
    return p ? fxValue(entry, *p) : 0;
}

std::string choiceText(const Json& entry, std::string_view key) {
    // A non-object entry, a missing key or a non-string value all give "".
    auto it = entry.is_object() ? entry.find(key) : entry.end();
    if (!entry.is_object() || it == entry.end()) return "";
    return it->is_string() ? it->get<std::string>() : "";
}

double choiceNumber(const Json& entry, std::string_view key, double fallback) {
    auto it = entry.is_object() ? entry.find(key) : entry.end();
    if (!entry.is_object() || it == entry.end()) return fallback;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) { // a toggle row may store the option as text
        char* end = nullptr;
        const std::string& s = it->get_ref<const std::string&>();
        // Text counts only when strtod consumes all of it and it is not empty: "6" gives 6, while
        // "6x" or "" give the fallback.
        const double v = std::strtod(s.c_str(), &end);
        if (end && *end == '\0' && !s.empty()) return v;
    }
    return fallback;
}

namespace {

// Time aligning a dry path with a compressor's look-ahead, in whole frames like the compressor.
double lookahead(const Context& ctx) {
    // The look-ahead is rounded to the nearest whole number of frames and turned back into
    // seconds, so the dry delay matches the frames the compressor actually holds back.
    return std::lround(DynamicsCompressorNode::LOOKAHEAD * ctx.sampleRate()) / ctx.sampleRate();
}

// Builds N points over x from -1 to 1, where point 1024 is x = 0. The slope factor k runs from 1
// at drive 0 to 31 at drive 1.
std::vector<float> distortionCurve(const std::string& mode, double drive) {
    constexpr int N = 2049; // odd, so silence lands on a point of the curve and stays silence
    std::vector<float> c(N);
    const double k = 1 + 30 * drive;
    for (int i = 0; i < N; ++i) {
        const double x = i * 2.0 / (N - 1) - 1;
        double y;
        if (mode == "hard")
            y = std::clamp(0.5 * k * x, -1.0, 1.0);
        else if (mode == "fold")
            y = std::sin(x * (1 + 6 * drive) * std::numbers::pi / 2);
        else if (mode == "tube")
            y = x >= 0 ? std::tanh(k * x) / std::tanh(k) : 0.85 * std::tanh(0.6 * k * x) / std::tanh(0.6 * k);
        else
            y = std::tanh(k * x) / std::tanh(k);
        c[i] = static_cast<float>(y);
    }
    return c;
}

class Distortion final : public RackEffect {
public:
    Distortion(Context& c, Rng& r, const FxServices& s) : RackEffect(c, r, s) {
        // Starts with an empty curve, so the shaper passes audio through until the first set(). It
        // runs at 4x oversampling.
        shaper_ = make<WaveShaperNode>(WaveShaperOptions{{}, OverSampleType::X4});
        dcBlock_ = make<BiquadFilterNode>(dcBlockerOptions());
        tone_ = make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Lowpass, 9000, 0, 0.5f});
        level_ = make<GainNode>();
        shaper_->connect(*dcBlock_);
        dcBlock_->connect(*tone_);
        tone_->connect(*level_);
        // The wet path is shaper → DC blocker → tone low-pass → level.
        wrap(*shaper_, *level_);
    }
    void set(const Json& e, double time) override {
        std::string mode = choiceText(e, "mode");
        if (mode.empty()) mode = "soft";
        const double drive = param(e, "drive");
        // Drive is compared in thousandths: 0.2504 and 0.2496 both give key 250, so changes that
        // small do not rebuild the curve.
        const auto key = static_cast<long long>(roundHalfUp(drive * 1000));
        if (mode != mode_ || key != driveKey_) { // curves only on a change of mode or drive
            mode_ = mode;
            driveKey_ = key;
            shaper_->setCurve(distortionCurve(mode, drive));
        }
        glide(tone_->frequency, param(e, "tone"), time);
        // Converts the "out" value from dB to linear, then divides by 1 + 0.8·drive to offset the
        // loudness drive adds. At out 0 and drive 1 the gain is 1/1.8 ≈ 0.556.
        glide(level_->gain, std::pow(10, param(e, "out") / 20) / (1 + 0.8 * drive), time);
        setMix(e, time);
        settle();
    }

private:
    std::shared_ptr<WaveShaperNode> shaper_;
    std::shared_ptr<BiquadFilterNode> dcBlock_, tone_; // the tube's asymmetry leaves an offset
    std::shared_ptr<GainNode> level_;
    std::string mode_;
    // mode_ starts empty and set() never passes an empty mode, so the first set() always builds a
    // curve.
    long long driveKey_ = -1;
};

class Eq final : public RackEffect {
public:
    Eq(Context& c, Rng& r, const FxServices& s) : RackEffect(c, r, s) {
        // A serial chain in → high-pass → low shelf → peak → high shelf → low-pass → out. There is
        // no wrap, so this core has no dry path or mix.
        const BiquadType types[5] = {BiquadType::Highpass, BiquadType::Lowshelf, BiquadType::Peaking,
                                     BiquadType::Highshelf, BiquadType::Lowpass};
        AudioNode* prev = in_.get();
        for (int i = 0; i < 5; ++i) {
            f_[i] = make<BiquadFilterNode>(BiquadFilterOptions{types[i]});
            prev->connect(*f_[i]);
            prev = f_[i].get();
        }
        prev->connect(*out_);
        f_[0]->Q.setValue(0.707f);
        f_[4]->Q.setValue(0.707f);
    }
    void set(const Json& e, double time) override {
        const double hp = param(e, "hp"), lp = param(e, "lp");
        // A high-pass at or below 20.5 Hz is parked at 10 Hz. A low-pass at or above 19,900 Hz is
        // opened to 22,000 Hz.
        glide(f_[0]->frequency, hp <= 20.5 ? 10 : hp, time);
        glide(f_[1]->frequency, param(e, "lowf"), time);
        glide(f_[1]->gain, param(e, "low"), time);
        glide(f_[2]->frequency, param(e, "midf"), time);
        glide(f_[2]->gain, param(e, "mid"), time);
        glide(f_[2]->Q, param(e, "midq"), time);
        glide(f_[3]->frequency, param(e, "highf"), time);
        glide(f_[3]->gain, param(e, "high"), time);
        glide(f_[4]->frequency, lp >= 19900 ? 22000 : lp, time);
        settle();
    }

private:
    std::shared_ptr<BiquadFilterNode> f_[5];
};

class Compressor final : public RackEffect {
public:
    Compressor(Context& c, Rng& r, const FxServices& s) : RackEffect(c, r, s) {
        comp_ = make<DynamicsCompressorNode>();
        makeup_ = make<GainNode>();
        comp_->connect(*makeup_);
        // The dry path waits for the compressor's look-ahead, or the blend would comb-filter.
        wrap(*comp_, *makeup_, lookahead(c));
    }
    void set(const Json& e, double time) override {
        glide(comp_->threshold, param(e, "thresh"), time);
        glide(comp_->ratio, param(e, "ratio"), time);
        glide(comp_->attack, param(e, "attack"), time);
        glide(comp_->release, param(e, "release"), time);
        glide(comp_->knee, param(e, "knee"), time);
        // Converts makeup from dB to linear, so 6 dB gives about ×2.
        glide(makeup_->gain, std::pow(10, param(e, "makeup") / 20), time);
        setMix(e, time);
        settle();
    }

private:
    std::shared_ptr<DynamicsCompressorNode> comp_;
    std::shared_ptr<GainNode> makeup_;
};

class Squash final : public RackEffect {
public:
    Squash(Context& c, Rng& r, const FxServices& s) : RackEffect(c, r, s) {
        split_ = make<GainNode>();
        sum_ = make<GainNode>();
        using BT = BiquadType;
        // Splits into three bands at 120 Hz and 2500 Hz, each edge made of two cascaded biquads at
        // Q 0.707. The mid band needs a high-pass pair and a low-pass pair.
        const std::vector<std::pair<BT, float>> chains[3] = {
            {{BT::Lowpass, 120}, {BT::Lowpass, 120}},
            {{BT::Highpass, 120}, {BT::Highpass, 120}, {BT::Lowpass, 2500}, {BT::Lowpass, 2500}},
            {{BT::Highpass, 2500}, {BT::Highpass, 2500}},
        };
        for (int b = 0; b < 3; ++b) {
            AudioNode* prev = split_.get();
            for (const auto& [type, f] : chains[b]) {
                auto n = make<BiquadFilterNode>(BiquadFilterOptions{type, f, 0, 0.707f});
                prev->connect(*n);
                prev = n.get();
            }
            comp_[b] = make<DynamicsCompressorNode>();
            comp_[b]->knee.setValue(4);
            gain_[b] = make<GainNode>();
            prev->connect(*comp_[b]);
            comp_[b]->connect(*gain_[b]);
            gain_[b]->connect(*sum_);
        }
        // Parallel like the compressor: the dry path waits for the look-ahead.
        wrap(*split_, *sum_, lookahead(c));
    }
    void set(const Json& e, double time) override {
        // Per-band attack and release times are scaled by the "time" parameter. The low band
        // reacts slowest.
        static constexpr double ATTACK[3] = {0.012, 0.004, 0.002}, RELEASE[3] = {0.25, 0.12, 0.08};
        static constexpr const char* GAIN[3] = {"low", "mid", "high"};
        const double depth = param(e, "depth"), t = param(e, "time");
        for (int b = 0; b < 3; ++b) {
            // Depth 0 gives a -8 dB threshold, a ratio of 2 and no added gain. Depth 1 gives -48
            // dB, a ratio of 16 and +16 dB, to which each band's own offset in dB is added.
            glide(comp_[b]->threshold, -8 - 40 * depth, time);
            glide(comp_[b]->ratio, 2 + 14 * depth, time);
            glide(comp_[b]->attack, ATTACK[b] * t, time);
            glide(comp_[b]->release, RELEASE[b] * t, time);
            glide(gain_[b]->gain, std::pow(10, (16 * depth + param(e, GAIN[b])) / 20), time);
        }
        setMix(e, time);
        settle();
    }

private:
    std::shared_ptr<GainNode> split_, sum_;
    std::shared_ptr<DynamicsCompressorNode> comp_[3];
    std::shared_ptr<GainNode> gain_[3];
};

class Tremolo final : public RackEffect {
public:
    Tremolo(Context& c, Rng& r, const FxServices& s) : RackEffect(c, r, s) {
        amp_ = make<GainNode>();
        pan_ = make<StereoPannerNode>();
        // A 4 Hz sine LFO feeds two depth gains, which start at 0 so the LFO has no effect before
        // the first set().
        osc_ = make<OscillatorNode>(OscillatorOptions{OscillatorType::Sine, 4});
        ampDepth_ = make<GainNode>(GainOptions{0});
        panDepth_ = make<GainNode>(GainOptions{0});
        amp_->connect(*pan_);
        osc_->connect(*ampDepth_);
        osc_->connect(*panDepth_);
        // The depth gains feed the LFO into the amplitude gain and the pan parameters. In
        // amplitude mode at depth 1, a base of 0.5 plus a swing of ±0.5 moves the gain between 0
        // and 1.
        ampDepth_->connect(amp_->gain);
        panDepth_->connect(pan_->pan);
        // The LFO starts at construction. Because make() recorded it as a source, kill() stops it.
        osc_->start(c.currentTime());
        wrap(*amp_, *pan_);
    }
    void set(const Json& e, double time) override {
        const std::string shape = choiceText(e, "shape");
        // Any shape other than "triangle" or "square" gives a sine. In pan mode the amplitude
        // stays at 1 and the pan swings by ±depth.
        osc_->setType(shape == "triangle" ? OscillatorType::Triangle
                      : shape == "square" ? OscillatorType::Square
                                          : OscillatorType::Sine);
        const bool pan = choiceText(e, "mode") == "pan";
        const double depth = param(e, "depth");
        glide(osc_->frequency, param(e, "rate"), time);
        glide(amp_->gain, pan ? 1 : 1 - depth / 2, time);
        glide(ampDepth_->gain, pan ? 0 : depth / 2, time);
        glide(panDepth_->gain, pan ? depth : 0, time);
        setMix(e, time);
        settle();
    }

private:
    std::shared_ptr<GainNode> amp_, ampDepth_, panDepth_;
    std::shared_ptr<StereoPannerNode> pan_;
    std::shared_ptr<OscillatorNode> osc_;
};

} // namespace

std::unique_ptr<RackEffect> distortion(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Distortion>(c, r, s);
}
std::unique_ptr<RackEffect> eq(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Eq>(c, r, s);
}
std::unique_ptr<RackEffect> compressor(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Compressor>(c, r, s);
}
std::unique_ptr<RackEffect> squash(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Squash>(c, r, s);
}
std::unique_ptr<RackEffect> tremolo(Context& c, Rng& r, const FxServices& s) {
    return std::make_unique<Tremolo>(c, r, s);
}

} // namespace sv::fxcore
