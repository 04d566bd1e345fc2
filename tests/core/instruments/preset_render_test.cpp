// Every factory patch rendered offline through the synth at C2, C4 and C6, velocity 0.8: audible,
// finite, below clipping, within a loudness band after the patch's own trim, and no two alike.
#include "core/audio/processors/loudness.hpp"
#include "core/audio/synth/render_notes.hpp"
#include "core/instruments/presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <span>

namespace sv {
namespace {

constexpr double RATE = 24000; // enough for level and likeness, and keeps the table quick
constexpr int NOTES[] = {36, 60, 84};
constexpr double BAND_LU = 8;

struct Measure {
    double peak = 0;
    bool finite = true;
    double loudness = NEG_INF; // LUFS: the mean over the three notes of the momentary maximum
    std::vector<double> envelope; // RMS per 50 ms of the C4 render, for telling patches apart
};

Measure measure(const Patch& p) {
    Measure m;
    double sumMom = 0;
    for (int note : NOTES) {
        NoteRenderOptions o;
        o.rate = RATE;
        o.tail = 0.5;
        auto r = renderNotes(p, {{note, 0, 1.0, 0.8}}, o);
        if (!r) {
            ADD_FAILURE() << r.error();
            m.finite = false;
            return m;
        }
        const AudioBuffer& b = r.value();
        const size_t frames = static_cast<size_t>(b.length());
        const size_t block = static_cast<size_t>(RATE * 0.05);
        std::vector<double> env((frames + block - 1) / block, 0);
        std::vector<std::span<const float>> chans;
        for (int c = 0; c < b.numberOfChannels(); ++c) {
            const float* x = b.channel(c);
            chans.emplace_back(x, frames);
            for (size_t i = 0; i < frames; ++i) {
                if (!std::isfinite(x[i])) m.finite = false;
                m.peak = std::max(m.peak, static_cast<double>(std::abs(x[i])));
                if (note == 60) env[i / block] += static_cast<double>(x[i]) * x[i];
            }
        }
        // The level rules measure the loudest 400 ms of a note (the momentary maximum).
        sumMom += m.finite ? lufsMomMax(chans, RATE) : 0;
        if (note == 60) {
            for (auto& e : env) e = std::sqrt(e / block);
            m.envelope = env;
        }
    }
    m.loudness = sumMom / std::size(NOTES);
    return m;
}

TEST(PresetRender, EveryPatchIsAudibleCleanInBandAndDistinct) {
    std::map<std::string, Measure> all;
    for (const auto& preset : PRESETS().all()) {
        const Measure m = measure(preset.patch);
        EXPECT_TRUE(m.finite) << preset.name;
        EXPECT_LT(m.peak, 1.0) << preset.name << " clips";
        // Loudness after the patch's own output trim.
        const double loud = m.loudness + preset.patch.trim;
        EXPECT_GT(loud, -45) << preset.name << " is barely audible";
        all[preset.name] = m;
        all[preset.name].loudness = loud;
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [n, m] : all) sorted.push_back({m.loudness, n});
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LE(sorted.back().first - sorted.front().first, BAND_LU)
        << "quietest " << sorted.front().second << " at " << sorted.front().first << " LUFS, loudest "
        << sorted.back().second << " at " << sorted.back().first << " LUFS";

    // No two renders alike: the loudness and the C4 level contour together tell them apart.
    for (auto a = all.begin(); a != all.end(); ++a)
        for (auto b = std::next(a); b != all.end(); ++b) {
            const auto& ea = a->second.envelope;
            const auto& eb = b->second.envelope;
            double diff = 0, norm = 1e-12;
            for (size_t i = 0; i < std::min(ea.size(), eb.size()); ++i) diff += std::abs(ea[i] - eb[i]), norm += ea[i] + eb[i];
            const bool same = diff / norm < 0.01 && std::abs(a->second.loudness - b->second.loudness) < 0.05;
            EXPECT_FALSE(same) << a->first << " renders like " << b->first;
        }
}

} // namespace
} // namespace sv
