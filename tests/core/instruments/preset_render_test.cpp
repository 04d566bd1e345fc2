// Every factory patch rendered offline through the synth at C2, C4 and C6, velocity 0.8: audible,
// finite, below clipping, within a loudness band after the level rules (trim and auto level), and
// no two alike.
#include "core/audio/level/auto_level.hpp"
#include "core/audio/level/norm_config.hpp"
#include "core/audio/level/note_render.hpp"
#include "core/audio/synth/render_notes.hpp"
#include "core/instruments/presets.hpp"
#include "core/util/number.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace sv {
namespace preset_render_test {

constexpr double RATE = 24000; // enough for level and likeness, and keeps the table quick
constexpr int NOTES[] = {36, 60, 84};
constexpr double BAND_LU = 8;

struct Measure {
    double peak = 0;
    bool finite = true;
    double loudness = -std::numeric_limits<double>::infinity(); // LUFS: the mean over the three notes of the momentary maximum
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
        for (int c = 0; c < b.numberOfChannels(); ++c) {
            const float* x = b.channel(c);
            for (size_t i = 0; i < frames; ++i) {
                if (!std::isfinite(x[i])) m.finite = false;
                m.peak = std::max(m.peak, static_cast<double>(std::abs(x[i])));
                if (note == 60) env[i / block] += static_cast<double>(x[i]) * x[i];
            }
        }
        // The level rules measure the loudest 400 ms of a note (the momentary maximum) of a note
        // as long as the patch needs to speak (a riser takes longer than a pluck).
        Rng rng;
        const double mom = renderNormNote(p, note, rng).momMax;
        if (!std::isfinite(mom)) m.finite = false;
        sumMom += m.finite ? mom : 0;
        if (note == 60) {
            for (auto& e : env) e = std::sqrt(e / block);
            m.envelope = env;
        }
    }
    m.loudness = sumMom / std::size(NOTES);
    return m;
}

// The gain auto level gives a patch: measured the way the program measures it, at its
// default target and limits.
double autoLevelDb(const Patch& p) {
    Rng rng;
    const RenderResult r = renderNormNote(p, NORM_NOTE_SYNTH, rng);
    const NormCfg cfg;
    return std::isfinite(r.momMax) ? clamp(cfg.target - r.momMax, -cfg.down, cfg.up) : 0.0;
}

TEST(PresetRender, EveryPatchIsAudibleCleanInBandAndDistinct) {
    std::map<std::string, Measure> all;
    for (const auto& preset : PRESETS().all()) {
        Measure m = measure(preset.patch); // the synth applies the patch's own trim
        EXPECT_TRUE(m.finite) << preset.name;
        EXPECT_LT(m.peak, 1.0) << preset.name << " clips";
        EXPECT_GT(m.loudness, -45) << preset.name << " is barely audible";
        m.loudness += autoLevelDb(preset.patch);
        all[preset.name] = m;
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

} // namespace preset_render_test
} // namespace sv
