// Built-in kits: the render layout and trimming, every voice of every kit healthy, matched
// loudness, the sound each name promises, and the genre table.
#include "drum_test_util.hpp"

#include "core/audio/processors/loudness.hpp"
#include "core/instruments/drums/drum_genre.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace drum_kits_test {

using namespace drumtest;

TEST(DrumKits, EighteenKitsInOrderWithAbout) {
    const auto& k = dsKits();
    ASSERT_EQ(k.size(), 19u); // "Classic" and the 18 synthesized kits
    EXPECT_EQ(k.front().name, "Classic");
    EXPECT_FALSE(k.front().voices.has_value());
    EXPECT_EQ(k[1].name, "808-style");
    EXPECT_EQ(k.back().name, "8-bit");
    for (const auto& kit : k) {
        EXPECT_FALSE(kit.about.empty()) << kit.name;
        if (!kit.voices) continue;
        for (const auto& v : DS_VOICES)
            EXPECT_TRUE(kit.voices->count(v.key)) << kit.name << " " << v.key;
    }
    for (const auto& [key, v] : *dsBuiltinKit("8-bit")->voices)
        EXPECT_EQ(v.m, "chip") << key;
    // Overrides keep the voice's model and replace single parameters.
    const auto& latin = *dsBuiltinKit("Latin percussion")->voices;
    EXPECT_EQ(latin.at("rim").m, "tone");
    EXPECT_EQ(latin.at("rim").p.at("tune"), 2500);
    EXPECT_EQ(latin.at("rim").p.at("wave"), 0);
    EXPECT_EQ(dsKitBase().at("_chip").m, "chip");
    // Kit values beyond a range sit at its end: the log drum's 65 Hz and the triangle's 4200 Hz.
    EXPECT_EQ(dsBuiltinKit("Amapiano")->voices->at("perc").p.at("tune"), 80);
    EXPECT_EQ(dsBuiltinKit("Orchestral")->voices->at("cowbell").p.at("tune"), 4000);
}

TEST(DrumRender, WholeKitSlicesInPadOrder) {
    Drums d;
    d.setWorkingKit(*dsBuiltinKit("909-style"));
    const DrumRender r = dsRenderKit(d);
    ASSERT_EQ(r.starts.size(), 14u);
    EXPECT_EQ(r.sr, 44100);
    EXPECT_EQ(r.starts[0], 0);
    double t = 0.01;
    for (size_t i = 0; i < 14; ++i) {
        if (i > 0) {
            EXPECT_EQ(r.starts[i], static_cast<int64_t>(std::round(t * SR)) - 20) << i;
        }
        const double slot = dsKitSlot(d.currentKit(), DS_VOICES[i].key);
        EXPECT_GE(slot, 0.5);
        EXPECT_LE(slot, 1.2);
        t += slot;
    }
    EXPECT_EQ(r.L.size(), static_cast<size_t>(std::ceil((t + 0.5) * SR)));
    EXPECT_EQ(r.R.size(), r.L.size());
    // Each slice starts quiet and its voice sounds just after.
    for (size_t i = 1; i < 14; ++i) {
        const auto s = static_cast<size_t>(r.starts[i]);
        EXPECT_GT(peak(r.L, (s + 20) / SR, (s + 20) / SR + 0.05), 1e-3) << DS_VOICES[i].key;
    }
}

TEST(DrumRender, OneHitTrimsItsQuietTail) {
    DrumKit kit = testKit({{"perc", sineTone(300, 1, 0.2)}});
    Drums a(11), b(11);
    a.setWorkingKit(kit);
    b.setWorkingKit(kit);
    const DrumRender hit = dsRenderHit(a, "perc");
    const DrumRender full = dsRender(b, {"perc"}, 0.3); // max(0.3, 0.2 + 0.1)
    ASSERT_EQ(hit.starts, (std::vector<int64_t>{441}));
    ASSERT_LT(hit.L.size(), full.L.size());
    EXPECT_GE(hit.L.size(), 1000u);
    for (size_t i = 0; i < hit.L.size(); ++i)
        ASSERT_EQ(hit.L[i], full.L[i]);
    EXPECT_GE(std::max(std::abs(hit.L.back()), std::abs(hit.R.back())), 0.0005f);
    for (size_t i = hit.L.size(); i < full.L.size(); ++i)
        ASSERT_LT(std::abs(full.L[i]), 0.0005f);
    // A silent hit keeps 1000 samples.
    DrumKit quiet = testKit({{"perc", sineTone(300, 0, 0.2)}});
    a.setWorkingKit(quiet);
    EXPECT_EQ(dsRenderHit(a, "perc").L.size(), 1000u);
}

double integrated(const DrumRender& r) {
    LoudnessScan s(r.sr, 2);
    const float* ch[2] = {r.L.data(), r.R.data()};
    s.push(ch, static_cast<int>(r.L.size()));
    return s.finish().integrated;
}

TEST(DrumKits, EveryVoiceFiniteAudibleBelowClipping) {
    Drums d;
    for (const auto& kit : dsKits()) {
        d.setWorkingKit(kit);
        const DrumRender r = dsRenderKit(d);
        for (size_t i = 0; i < 14; ++i) {
            const size_t a = static_cast<size_t>(r.starts[i]);
            const size_t e = i + 1 < 14 ? static_cast<size_t>(r.starts[i + 1]) : r.L.size();
            double p = 0;
            for (size_t n = a; n < e; ++n) {
                ASSERT_TRUE(std::isfinite(r.L[n]) && std::isfinite(r.R[n])) << kit.name;
                p = std::max(p, double(std::abs(r.L[n])));
            }
            EXPECT_GT(p, 0.02) << kit.name << " " << DS_VOICES[i].key; // above -34 dBFS
            EXPECT_LT(p, 0.97) << kit.name << " " << DS_VOICES[i].key;
        }
    }
}

TEST(DrumKits, LoudnessMatchedWithinFourLu) {
    Drums d;
    double lo = 1e9, hi = -1e9;
    std::string loName, hiName;
    for (const auto& kit : dsKits()) {
        d.setWorkingKit(kit);
        const double l = integrated(dsRenderKit(d));
        if (l < lo) lo = l, loName = kit.name;
        if (l > hi) hi = l, hiName = kit.name;
    }
    EXPECT_LE(hi - lo, 4.0) << loName << " " << lo << " LUFS, " << hiName << " " << hi << " LUFS";
}

std::vector<float> hit(const std::string& kit, const std::string& key, double seconds = 1.5) {
    Drums d(5);
    d.setWorkingKit(*dsBuiltinKit(kit));
    return renderWith(d, seconds, [&](DrumEngine& e) { d.trigger(e, key, 0, 1); });
}

// The strongest partial between lo and hi Hz (1 Hz steps) in a window.
double dominantHz(const std::vector<float>& x, double from, double to, double lo, double hi) {
    const auto a = static_cast<size_t>(from * SR), e = std::min(x.size(), static_cast<size_t>(to * SR));
    double best = lo, bestMag = -1;
    for (double f = lo; f <= hi; f += 1) {
        std::complex<double> acc = 0;
        const double w = 2 * std::numbers::pi * f / SR;
        for (size_t i = a; i < e; ++i)
            acc += double(x[i]) * std::polar(1.0, -w * double(i - a));
        if (std::abs(acc) > bestMag) bestMag = std::abs(acc), best = f;
    }
    return best;
}

TEST(DrumKits, SoundLikeTheirNames) {
    // 808: a pitched boom settling at 48 Hz that rings far longer than the 909's short kick.
    const auto k808 = hit("808-style", "kick"), k909 = hit("909-style", "kick");
    EXPECT_NEAR(dominantHz(k808, 0.1, 0.4, 30, 120), 48, 2);
    EXPECT_GT(dominantHz(k808, 0.0, 0.03, 30, 400), 70); // the sweep starts high
    EXPECT_GT(rms(k808, 0.38, 0.44), 10 * rms(k909, 0.38, 0.44));
    // Trap's boom rings longest of all.
    EXPECT_GT(rms(hit("Trap", "kick", 2.5), 1.2, 1.4), 0.01);
    // 909 snare: snappy, brighter than the 808's; brushes are darker and softer than both.
    const auto s909 = hit("909-style", "snare"), s808 = hit("808-style", "snare");
    const auto brush = hit("Jazz brushes", "snare");
    EXPECT_GT(centroid(s909, 0.01, 0.1), centroid(s808, 0.01, 0.1));
    EXPECT_LT(centroid(brush, 0.01, 0.1), centroid(s909, 0.01, 0.1));
    EXPECT_LT(peak(brush), peak(s909));
    // Brushed snare: wires, hardly any drum body (little energy near the 200 Hz body pitch).
    EXPECT_GT(dominantHz(brush, 0.0, 0.1, 100, 8000), 1000);
    // Hats are high and metallic, rides long.
    EXPECT_GT(centroid(hit("808-style", "hat"), 0, 0.03), 6000);
    EXPECT_GT(rms(hit("Jazz brushes", "ride", 2.0), 0.6, 0.8), 1e-3);
    // Lo-fi is muffled: its snare darker than the 909's.
    EXPECT_LT(centroid(hit("Lo-fi", "snare"), 0.01, 0.1), 0.8 * centroid(s909, 0.01, 0.1));
    // Amapiano's log drum glides down to the Pitch range's floor (80 Hz); Orchestral timpani rings
    // near 98 Hz.
    const auto logDrum = hit("Amapiano", "perc");
    EXPECT_NEAR(dominantHz(logDrum, 0.1, 0.5, 40, 200), 80, 2);
    EXPECT_GT(dominantHz(logDrum, 0.0, 0.03, 40, 400), 100);
    EXPECT_NEAR(dominantHz(hit("Orchestral", "tom", 2.0), 0.3, 1.0, 50, 200), 98, 2);
    // 8-bit snare is stepped register noise: most samples sit on the step's two levels.
    const auto chip = hit("8-bit", "snare", 0.1);
    const double top = peak(chip, 0, 600 / SR);
    int onLevel = 0;
    for (size_t i = 0; i < 600; ++i)
        if (std::abs(std::abs(chip[i]) - top) < 0.01 * top) ++onLevel;
    EXPECT_GT(onLevel, 400);
}

TEST(DrumGenre, KitForCatalogueEntries) {
    struct Case {
        const char* id;
        const char* family;
        const char* kit;
    } cases[] = {
        {"dnb", "Breaks", "Drum & bass"},
        {"neuro", "Techno & electro", "Drum & bass"},
        {"rock", "Rock & pop", "Rock"},
        {"bossa", "Latin & Caribbean", "Jazz brushes"},
        {"salsa", "", "Latin percussion"},
        {"gqom", "House & disco", "Amapiano"},
        {"boogie", "", "Disco"},
        {"ska", "", "Dub & reggae"},
        {"microhouse", "", "Minimal"},
        {"chiptune", "", "8-bit"},
        {"baroque", "Classical", "Orchestral"},
        {"phonk", "", "Trap"},
        {"anything", "Producer styles", "Trap"},
        {"drunkswing", "Producer styles", "Boom bap"},
        {"subaqua", "Producer styles", "Lo-fi"},
        {"chipmunk", "Producer styles", "Boom bap"},
        {"triphop", "", "Lo-fi"},
        {"gfunk", "", "808-style"},
        {"dubstep", "", "Techno"},
        {"acid", "Techno & electro", "Techno"},
        {"hardstyle", "Trance & hard dance", "Techno"},
        {"deephouse", "House & disco", "909-style"},
        {"grime", "", "909-style"},
        {"funk", "Soul & funk", "Acoustic-ish"},
        {"bigbeat", "", "Acoustic-ish"},
        {"waltz", "Other meters", "Acoustic-ish"},
        {"polka", "Folk", "808-style"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dsGenreKit(c.id, c.family).value_or("none"), c.kit) << c.id;
    EXPECT_FALSE(dsGenreKit("", "Rock & pop").has_value());
}

} // namespace drum_kits_test
} // namespace sv
