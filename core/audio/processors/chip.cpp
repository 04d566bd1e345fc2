// 8-bit console voice "cb-chip".
#include "core/audio/processors/chip.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sv {
namespace {

// Builds the 32 wave steps from a per-index formula, clamping each value into the 4-bit range
// 0..15.
std::array<int, 32> steps(int (*fn)(int)) {
    std::array<int, 32> a{};
    for (int i = 0; i < 32; ++i)
        a[static_cast<size_t>(i)] = std::clamp(fn(i), 0, 15);
    return a;
}

// Rounds halves upward, so the formulas below land on integer levels. For example, 7.5 becomes 8.
int r(double x) {
    return static_cast<int>(roundHalfUp(x));
}

constexpr double TAU = 2 * std::numbers::pi;

// The step correction for a step of height J at phase distance d.
double bl(double d, double J, double dt) {
    // Wraps the distance into [-0.5, 0.5) so an edge near phase 0 is also seen from just below
    // phase 1.
    d -= std::floor(d + 0.5);
    // Just after an edge, within one increment dt, a polynomial correction is added. With dt 0.01
    // and d 0.005, t is 0.5 and the correction is J times -0.125. It reaches -J/2 exactly at the
    // edge and 0 at t = 1.
    if (d >= 0 && d < dt) {
        const double t = d / dt;
        return J * 0.5 * (2 * t - t * t - 1);
    }
    // Just before an edge the mirrored polynomial applies. It rises from 0 at t = -1 to J/2 at the
    // edge, so the two sides together make up the jump J.
    if (d < 0 && d > -dt) {
        const double t = d / dt;
        return J * 0.5 * (t * t + 2 * t + 1);
    }
    return 0;
}

} // namespace

// The table is a function-local static, so it is built on first use and then shared.
const std::array<ChipWave, 8>& CHIP_WAVES() {
    static const std::array<ChipWave, 8> w = {{
        {"Saw", steps([](int i) { return i / 2; })},
        {"Sine", steps([](int i) { return r(7.5 + 7.5 * std::sin(TAU * i / 32)); })},
        {"Organ",
         steps([](int i) { return r(7.5 + 5 * std::sin(TAU * i / 32) + 2.5 * std::sin(2 * TAU * i / 32)); })},
        {"Bass buzz", steps([](int i) { return i < 4    ? 15
                                               : i < 16 ? 10
                                               : i < 20 ? 4
                                                        : 0; })},
        {"Hollow", steps([](int i) {
             return r(7.5 + 7.5 * std::sin(TAU * i / 32) * std::abs(std::sin(TAU * i / 16)));
         })},
        {"Pulse pair", steps([](int i) { return i % 16 < 3   ? 15
                                                : i % 16 < 6 ? 9
                                                             : 2; })},
        {"Steps", steps([](int i) {
             static constexpr int S[8] = {0, 3, 6, 9, 12, 15, 12, 9};
             return S[i / 4];
         })},
        {"Growl",
         steps([](int i) { return r(7.5 + 7.5 * std::sin(TAU * i / 32) + 5 * std::sin(3 * TAU * i / 32)); })},
    }};
    return w;
}

// Unknown names fall back to the first preset, "Saw".
const std::array<int, 32>& chipWave(std::string_view name) {
    for (const ChipWave& w : CHIP_WAVES())
        if (w.name == name) return w.steps;
    return CHIP_WAVES()[0].steps;
}

// Unknown keys give 0, the pulse mode.
int chipModeIndex(std::string_view key) {
    for (size_t i = 0; i < CHIP_MODES.size(); ++i)
        if (CHIP_MODES[i].key == key) return static_cast<int>(i);
    return 0;
}

double nesPitch(double f, int divider) {
    // Zero, negative and NaN frequencies are returned unchanged.
    if (!(f > 0)) return f;
    // The console timer counts whole periods of at least one. For 440 Hz with divider 16, 1789773
    // / 7040 rounds to 254, giving 1789773 / 4064, about 440.40 Hz.
    const double period = std::max(1.0, roundHalfUp(NES_CLOCK / (divider * f)));
    return NES_CLOCK / (divider * period);
}

ChipOsc::Options ChipOsc::Options::fromJson(const Json& j) {
    Options o;
    if (!j.is_object()) return o;
    // A flag is set by true or by any nonzero number; a missing key or any other type gives false.
    auto truthy = [&](const char* k) {
        auto it = j.find(k);
        if (it == j.end()) return false;
        if (it->is_boolean()) return it->get<bool>();
        return it->is_number() && it->get<double>() != 0;
    };
    // The mode is truncated and clamped to 0..3.
    if (auto it = j.find("mode"); it != j.end() && it->is_number())
        o.mode = std::clamp(static_cast<int>(it->get<double>()), 0, 3);
    o.shortNoise = truthy("short");
    o.quant = truthy("quant");
    // A wave is taken only with exactly 32 entries. Non-numbers and non-finite values become 0,
    // and every entry is rounded and clamped to 0..15.
    if (auto it = j.find("wave"); it != j.end() && it->is_array() && it->size() == 32) {
        o.hasWave = true;
        for (size_t i = 0; i < 32; ++i) {
            const Json& v = (*it)[i];
            const double x = v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : 0;
            o.wave[i] = std::clamp(static_cast<int>(roundHalfUp(x)), 0, 15);
        }
    }
    return o;
}

unsigned ChipOsc::lfsrStep(unsigned reg, bool shortMode) {
    // The feedback bit is bit 0 XOR bit 1, or bit 6 in short mode. It enters at bit 14, keeping
    // the register to 15 bits. From 1, the next state is 16384.
    const unsigned bit = (reg ^ (reg >> (shortMode ? 6 : 1))) & 1u;
    return (reg >> 1) | (bit << 14);
}

void ChipOsc::prepare(double sampleRate, const Options& options) {
    sr_ = sampleRate;
    o_ = options;
    level_.fill(0);
    edgeCount_ = 0;
    // Only the stepped modes need level and edge tables; pulse and noise compute their output
    // directly.
    if (o_.mode == TRI || o_.mode == WAVE) {
        for (int i = 0; i < 32; ++i) {
            double v;
            if (o_.mode == TRI) {
                // The triangle steps run 15 down to 0, then 0 up to 15, mapped to +1 .. -1 .. +1.
                const int x = i < 16 ? 15 - i : i - 16;
                v = x / 7.5 - 1;
            } else {
                v = (o_.hasWave ? o_.wave[static_cast<size_t>(i)] : i / 2) / 7.5 - 1;
            }
            level_[static_cast<size_t>(i)] = v;
        }
        for (int i = 0; i < 32; ++i) {
            // Each step change becomes an edge at i/32 with its signed jump. Index 0 compares
            // against step 31, so the wrap is included too. At most 32 edges can occur, which fits
            // edges_.
            const double jump = level_[static_cast<size_t>(i)] - level_[static_cast<size_t>((i + 31) % 32)];
            if (jump != 0) edges_[static_cast<size_t>(edgeCount_++)] = {i / 32.0, jump};
        }
        // The mean is removed from the levels after the jumps are taken, so the edges are
        // unaffected and the wave carries no DC.
        double mean = 0;
        for (double v : level_)
            mean += v;
        mean /= 32;
        for (double& v : level_)
            v -= mean;
    }
    reset();
}

void ChipOsc::reset() {
    phase_ = 0;
    acc_ = 0;
    // The noise register starts at 1, because an all-zero register would stay zero under lfsrStep.
    reg_ = 1;
    prevY_ = prevOut_ = 0;
}

bool ChipOsc::process(const Block& b) {
    const int n = b.frames;
    const AudioOut& out = b.outputs[0];
    float* left = out.channels > 0 ? out.data[0] : nullptr;
    for (int i = 0; i < n; ++i) {
        // The frequency is clamped to 1..12000 Hz, and detune in cents scales it by
        // 2^(cents/1200); for example, +1200 doubles it.
        double f = clampNum(b.params[FREQUENCY][i], 1, 12000) *
                   std::exp2(clampNum(b.params[DETUNE][i], -24000, 24000) / 1200);
        if (o_.quant && (o_.mode == PULSE || o_.mode == TRI)) f = nesPitch(f, o_.mode == PULSE ? 16 : 32);
        double y;
        if (o_.mode == NOISE) {
            // The register is clocked at 32 or 93 times f, capped at 8 steps per output sample.
            const double clock = std::min(8 * sr_, f * (o_.shortNoise ? 93 : 32));
            acc_ += clock / sr_;
            int shifts = 0;
            // At most 64 shifts run per sample. Any whole steps still left are dropped on the next
            // line, so only the fraction carries on.
            while (acc_ >= 1 && shifts < 64) {
                acc_ -= 1;
                reg_ = lfsrStep(reg_, o_.shortNoise);
                ++shifts;
            }
            if (acc_ >= 1) acc_ -= std::floor(acc_);
            y = (reg_ & 1u) ? -0.8 : 0.8;
        } else {
            // The phase increment is capped at half a cycle, which keeps the edge corrections
            // within one period.
            const double dt = std::min(0.5, f / sr_);
            phase_ += dt;
            phase_ -= std::floor(phase_);
            if (o_.mode == PULSE) {
                const double pw = clampNum(b.params[PW][i], 0.02, 0.98);
                // The rising edge at phase 0 jumps by +2 and the falling edge at pw jumps by -2,
                // and each gets its own correction.
                double v = (phase_ < pw ? 1 : -1) + bl(phase_, 2, dt) + bl(phase_ - pw, -2, dt);
                // A pulse of duty pw averages 2pw - 1, which is subtracted to centre it. For pw
                // 0.25 that is -0.5.
                y = 0.8 * (v - (2 * pw - 1));
            } else {
                // The min keeps index 31 when rounding puts 32 * phase at 32.
                double v = level_[static_cast<size_t>(std::min(31, static_cast<int>(32 * phase_)))];
                for (int e = 0; e < edgeCount_; ++e)
                    v += bl(phase_ - edges_[static_cast<size_t>(e)].pos, edges_[static_cast<size_t>(e)].jump,
                            dt);
                y = 0.8 * v;
            }
        }
        // A one-pole high-pass with pole 0.997 removes any remaining DC, such as the noise
        // output's offset.
        const double o = y - prevY_ + 0.997 * prevOut_;
        prevY_ = y;
        prevOut_ = o;
        if (left) left[i] = static_cast<float>(o);
    }
    // The other channels copy the left one. If there are no channels, left is null and this loop
    // does not run.
    for (int c = 1; c < out.channels; ++c)
        std::copy_n(left, n, out.data[c]);
    return true;
}

} // namespace sv
