// Wavetable spectra, mip tables, harmonic analysis, WAV import and export.
#include "core/audio/wavetable/pd_tables.hpp"
#include "core/audio/wavetable/wt_import.hpp"
#include "core/audio/wavetable/wt_mip.hpp"
#include "core/audio/wavetable/wt_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace sv {
namespace wavetable_test {

constexpr double PI = std::numbers::pi;

// The triangle series has only odd harmonics of size 8/(π²n²) with alternating sign (n=1 gives
// +0.811, n=3 gives −0.090). The saw has 2/(πn), positive for odd n and negative for even n. At
// position 0.5 the frame must be their equal mix, held entirely in the sine (im) parts, with no
// cosine parts and nothing at index 0.
TEST(Wavetable, BasicShapesHalfwayIsHalfTriangleHalfSaw) {
    const WtFrame f = wtCoeffs("Basic shapes", 0.5);
    for (int n = 1; n <= 8; ++n) {
        const double tri = n % 2 ? 8 / (PI * PI * n * n) * ((n / 2) % 2 ? -1 : 1) : 0;
        const double saw = 2 / (PI * n) * (n % 2 ? 1 : -1);
        EXPECT_NEAR(f.im[static_cast<size_t>(n)], 0.5 * tri + 0.5 * saw, 1e-12) << n;
        EXPECT_EQ(f.re[static_cast<size_t>(n)], 0);
    }
    EXPECT_EQ(f.im[0], 0);
}

TEST(Wavetable, NamesListBuiltInsThenUserTablesAndUnknownNamesPlayBasicShapes) {
    setUserWavetables({{"Mine", {WtFrame{}}}});
    const auto names = wtNames();
    // One user table gives 16 names, so 15 are built in: the plain tables run up to "Sync sweep",
    // the PD waves start at index 7, and the user table comes last with a star prefix.
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names[0], "Basic shapes");
    EXPECT_EQ(names[6], "Sync sweep");
    EXPECT_EQ(names[7], "PD \u00b7 Saw");
    EXPECT_EQ(names[15], "\u2605 Mine");
    // A user table that no longer exists, and a name never known, play "Basic shapes".
    setUserWavetables({});
    // Once the user list is cleared, the starred name is as unknown as "Nonsense", and both give
    // the "Basic shapes" frame for the same position.
    EXPECT_EQ(wtCoeffs("\u2605 Mine", 0.3), wtCoeffs("Basic shapes", 0.3));
    EXPECT_EQ(wtCoeffs("Nonsense", 0.3), wtCoeffs("Basic shapes", 0.3));
}

TEST(Wavetable, UserTablesInterpolateTheirFrames) {
    WtFrame a, b;
    a.im[1] = 1;
    b.im[2] = 1;
    b.re[3] = 0.5;
    setUserWavetables({{"Two", {a, b}}});
    // Two frames at position 0.25 mix as 0.75·a + 0.25·b: im[1] = 0.75, im[2] = 0.25, re[3] = 0.5
    // × 0.25 = 0.125.
    const WtFrame mid = wtCoeffs("\u2605 Two", 0.25);
    EXPECT_NEAR(mid.im[1], 0.75, 1e-12);
    EXPECT_NEAR(mid.im[2], 0.25, 1e-12);
    EXPECT_NEAR(mid.re[3], 0.125, 1e-12);
    // The user list is shared state, so each test that sets it clears it again before later tests
    // read names or coefficients.
    setUserWavetables({});
}

// Every built-in table is checked across all WT_FRAMES frames of mip level 0, and the largest
// absolute sample must be 0.9.
TEST(Wavetable, LoudestFrameOfLevelZeroPeaksAtNinetyPercent) {
    for (const std::string& name : builtinWtNames()) {
        const WtMip m = buildWtMip(name);
        double peak = 0;
        for (int k = 0; k < WT_FRAMES; ++k)
            for (int n = 0; n < WT_SIZE; ++n)
                peak = std::max(peak, std::abs(double(m.frame(0, k)[n])));
        EXPECT_NEAR(peak, 0.9, 1e-6) << name;
    }
}

TEST(Wavetable, SilentOrDcOnlyTableStaysAtZero) {
    // A frame with no harmonics has no peak to scale to, yet every sample of every level must come
    // out exactly 0 and not a non-finite value.
    setUserWavetables({{"Silent", {WtFrame{}}}});
    const WtMip m = buildWtMip("\u2605 Silent");
    for (float v : m.data)
        ASSERT_EQ(v, 0.0f);
    setUserWavetables({});
}

TEST(Wavetable, MipLevelsHoldOnlyTheirHarmonics) {
    const WtMip m = buildWtMip("Basic shapes");
    // Frame 10 (x = 2/3) is the saw: level 4 (limit 4) has harmonics 1..4 and nothing above.
    std::vector<float> x(m.frame(4, 10), m.frame(4, 10) + WT_SIZE);
    WtFrame f = dft64(x.data(), x.size());
    for (int h = 1; h <= 4; ++h)
        EXPECT_GT(std::abs(f.im[static_cast<size_t>(h)]), 0.05) << h;
    for (int h = 5; h <= WT_H; ++h)
        EXPECT_LT(std::abs(f.im[static_cast<size_t>(h)]) + std::abs(f.re[static_cast<size_t>(h)]), 2e-5) << h;
}

// Levels run from most harmonics to fewest. A maxH of exactly 64 still fits level 0, 63.9 drops to
// level 1, and a maxH as small as 0.5 still maps to the last level rather than past it.
TEST(Wavetable, LevelChoiceIsTheFirstWhoseLimitFits) {
    // 3 kHz at 44.1 kHz without spread: maxH = 22050 / (3000 x 1.06) = 6.93, so the 4-harmonic level.
    const double maxH = 0.5 * 44100 / (3000 * 1.06);
    EXPECT_NEAR(maxH, 6.93, 0.01);
    EXPECT_EQ(WT_LIMITS[static_cast<size_t>(wtLevelFor(maxH))], 4);
    EXPECT_EQ(wtLevelFor(64), 0);
    EXPECT_EQ(wtLevelFor(63.9), 1);
    EXPECT_EQ(wtLevelFor(0.5), WT_LEVELS - 1);
}

TEST(Wavetable, Dft64FindsEachHarmonicsCosineAndSinePartsAndStopsAtHalfTheCycle) {
    const size_t N = 512;
    std::vector<float> x(N);
    // The test signal has a DC offset of 0.3, a sine at 3, a cosine at 5 and a negative sine at
    // 64. Each must land in its own im or re slot, and the offset must not leak into harmonic 1.
    for (size_t i = 0; i < N; ++i) {
        const double p = 2 * PI * double(i) / N;
        x[i] =
            static_cast<float>(0.3 + 0.5 * std::sin(3 * p) + 0.25 * std::cos(5 * p) - 0.1 * std::sin(64 * p));
    }
    const WtFrame f = dft64(x.data(), N);
    EXPECT_NEAR(f.im[3], 0.5, 1e-5);
    EXPECT_NEAR(f.re[5], 0.25, 1e-5);
    EXPECT_NEAR(f.im[64], -0.1, 1e-5);
    EXPECT_NEAR(f.re[1], 0, 1e-5); // the mean is removed, not read as a harmonic
    // Rounded to 5 decimals.
    EXPECT_DOUBLE_EQ(f.im[3], std::round(f.im[3] * 1e5) / 1e5);
    // A 10-sample cycle has harmonics 1..4 only.
    std::vector<float> s(10);
    // Ten samples only resolve harmonics below 5, so a sine at harmonic 4 reads as 1 and every
    // slot from 5 to WT_H must be exactly 0.
    for (size_t i = 0; i < 10; ++i)
        s[i] = static_cast<float>(std::sin(2 * PI * 4 * double(i) / 10));
    const WtFrame g = dft64(s.data(), s.size());
    EXPECT_NEAR(g.im[4], 1, 1e-4);
    for (size_t k = 5; k <= WT_H; ++k)
        EXPECT_EQ(g.im[k], 0);
}

TEST(Wavetable, MoreThanSixteenCyclesAreThinnedEvenly) {
    std::vector<std::vector<float>> cycles;
    // Cycle c carries a first-harmonic sine of c/100, so the cycle each kept frame came from can
    // be read off im[1].
    for (int c = 0; c < 31; ++c) {
        std::vector<float> x(64);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(c * std::sin(2 * PI * double(i) / 64) / 100);
        cycles.push_back(x);
    }
    const auto t = tableFromCycles(cycles);
    ASSERT_EQ(t.size(), 16u);
    // Cycle round(i x 30 / 15) = 2i.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(t[static_cast<size_t>(i)].im[1], 2 * i / 100.0, 1e-5);
}

TEST(Wavetable, StoredTablesAreNormalised) {
    // An item is rejected when it has no frames, when the frames array is empty, or when the
    // entries are not frame objects.
    EXPECT_FALSE(normalizeWtItem(Json::object()));
    EXPECT_FALSE(normalizeWtItem(Json{{"frames", Json::array()}}));
    EXPECT_FALSE(normalizeWtItem(Json{{"frames", Json::array({1, "x"})}}));
    Json frames = Json::array();
    // Twenty frames come back as 16. Within a frame, 0.123456789 rounds to 0.12346, the string and
    // null entries become 0, and 1e308 × 10 overflows to infinity, which is stored as 0.
    for (int k = 0; k < 20; ++k)
        frames.push_back(
            {{"re", Json::array({0.123456789, "bad", nullptr})}, {"im", Json::array({1e308 * 10})}});
    const auto t = normalizeWtItem({{"frames", frames}});
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 16u);
    EXPECT_DOUBLE_EQ((*t)[0].re[1], 0.12346);
    EXPECT_EQ((*t)[0].re[2], 0);
    EXPECT_EQ((*t)[0].im[1], 0); // not finite
    // Round trip through the stored form.
    EXPECT_EQ(normalizeWtItem(wtItemJson(*t)), t);
}

TEST(WavetableImport, FrameSizeGuessFollowsTheOrderedRules) {
    struct Case {
        size_t L, size;
    } cases[] = {
        {0, 0},
        {5, 0},
        {8, 8},
        {600, 600},
        {2048, 2048},
        {4096, 2048},
        {8192, 2048},
        {5000, 2048},
        {3000, 3000},
        {5120, 1024},
        {4352, 256},
        {256 * 257, 2048},
        {2048 * 40, 2048},
    };
    // Lengths under 8 give 0, meaning no usable frame size. Beyond that, the cases show that 5120
    // = 5 × 1024 is split into 1024s and 4352 = 17 × 256 into 256s, while 3000 and 600 stay one
    // frame, and long lengths such as 5000 or 256 × 257 still give 2048.
    for (const Case& c : cases)
        EXPECT_EQ(wtFrameSize(c.L), c.size) << c.L;
}

// Builds L samples of a sine that repeats every period samples. When L is not a multiple of
// period, the last cycle is cut short.
std::vector<float> sineCycles(size_t L, size_t period) {
    std::vector<float> x(L);
    for (size_t i = 0; i < L; ++i)
        x[i] = static_cast<float>(std::sin(2 * PI * double(i % period) / double(period)));
    return x;
}

TEST(WavetableImport, TextsTellFramesSizesThinningAndGuesses) {
    struct Case {
        size_t L;
        const char* text;
    } cases[] = {
        {4096, "Imported \u201cw\u201d: 2 frames of 2048 samples, 64 harmonics each."},
        {8192, "Imported \u201cw\u201d: 4 frames of 2048 samples, 64 harmonics each."},
        {5000, "Imported \u201cw\u201d: 2 frames of 2048 samples, 64 harmonics each."},
        {3000, "Imported \u201cw\u201d: 1 frame of 3000 samples, 64 harmonics each."},
        {5120, "Imported \u201cw\u201d: 5 frames of 1024 samples, 64 harmonics each. Frame size guessed; "
               "tables made for Serum/Vital use 2048."},
        {2048 * 20, "Imported \u201cw\u201d: 20 frames of 2048 samples (thinned to 16), 64 harmonics each."},
    };
    for (const Case& c : cases) {
        // The frame count is the length divided by the guessed size, with any remainder dropped
        // (5000 gives 2 frames of 2048). A single frame reads "1 frame", a size other than 2048
        // adds the guess note, and 20 frames add "(thinned to 16)".
        const WtImport r = importWtSamples(sineCycles(c.L, 256), "w");
        EXPECT_TRUE(r.ok) << c.L;
        EXPECT_EQ(r.message, c.text);
    }
    // Empty and 3-sample inputs both fail with the same too-short text.
    for (size_t L : {size_t(0), size_t(3)}) {
        const WtImport r = importWtSamples(std::vector<float>(L, 0.5f), "w");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message,
                  "Could not import: File is too short. Use a WAV with one cycle, or 2048-sample frames.");
    }
}

TEST(WavetableImport, ExportedTableImportsAsTheSameTable) {
    WtFrame a, b;
    for (size_t h = 1; h <= WT_H; ++h) {
        // The coefficients are rounded to 5 decimals up front, the precision dft64 gives back, so
        // the frames can be compared exactly after the WAV round trip. In b, the cosine part is
        // zero for every multiple of 3.
        a.im[h] = std::round(0.7 / double(h) * 1e5) / 1e5;
        b.re[h] = h % 3 ? std::round(-0.31 / double(h * h) * 1e5) / 1e5 : 0;
        b.im[h] = std::round(0.02 * std::sin(double(h)) * 1e5) / 1e5;
    }
    setUserWavetables({{"Round trip", {a, b, a}}});
    const auto dir = std::filesystem::temp_directory_path() / "sv_wt_roundtrip";
    std::filesystem::create_directories(dir);
    const auto path = (dir / "table.wav").string();
    ASSERT_TRUE(exportWtFile("\u2605 Round trip", path));
    const WtImport r = importWtFile(path);
    ASSERT_TRUE(r.ok) << r.message;
    // The imported table is named after the file name without its extension.
    EXPECT_EQ(r.name, "table");
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(r.frames[0], a);
    EXPECT_EQ(r.frames[1], b);
    EXPECT_EQ(r.frames[2], a);
    setUserWavetables({});
    std::filesystem::remove_all(dir);
}

TEST(WavetableImport, UnreadableFileFailsWithTheImportText) {
    const auto path = std::filesystem::temp_directory_path() / "sv_wt_not_audio.wav";
    {
        std::FILE* f = std::fopen(path.string().c_str(), "wb");
        std::fputs("not a wave file", f);
        std::fclose(f);
    }
    const WtImport r = importWtFile(path.string());
    EXPECT_FALSE(r.ok);
    // rfind with start position 0 returns 0 only when the message begins with the prefix, which
    // makes this a starts-with check.
    EXPECT_EQ(r.message.rfind("Could not import: ", 0), 0u);
    std::filesystem::remove(path);
}

TEST(PhaseDistortion, AtDcwZeroTheBentWavesArePureSinesAndResoWavesKeepTheirWindow) {
    for (int w = 0; w < 8; ++w) {
        const PdSpectrum s = pdCoeffs(w, 0);
        double h1 = std::hypot(s.re[1], s.im[1]), rest = 0;
        for (size_t h = 2; h <= 64; ++h)
            rest += s.re[h] * s.re[h] + s.im[h] * s.im[h];
        // At DCW 0, tables 0 to 4 must be a unit first harmonic with under 1e-6 of other content,
        // while tables 5 to 7 must keep at least 0.05 of higher-harmonic content.
        if (w < 5) {
            EXPECT_NEAR(h1, 1, 1e-6) << PD_TABLES[static_cast<size_t>(w)];
            EXPECT_LT(std::sqrt(rest), 1e-6) << PD_TABLES[static_cast<size_t>(w)];
        } else {
            EXPECT_GT(std::sqrt(rest), 0.05) << PD_TABLES[static_cast<size_t>(w)];
        }
    }
    // More DCW is brighter.
    auto brightness = [](int w, double d) {
        // Brightness is the summed energy of harmonics 2 to 64, which leaves the fundamental out.
        const PdSpectrum s = pdCoeffs(w, d);
        double e = 0;
        for (size_t h = 2; h <= 64; ++h)
            e += s.re[h] * s.re[h] + s.im[h] * s.im[h];
        return e;
    };
    EXPECT_GT(brightness(0, 0.8), brightness(0, 0.3));
    // A PD name as a wavetable is the PD wave at DCW = position.
    const WtFrame f = wtCoeffs("PD \u00b7 Square", 0.4);
    const PdSpectrum s = pdCoeffs(1, 0.4);
    EXPECT_EQ(f.re, s.re);
    EXPECT_EQ(f.im, s.im);
}

} // namespace wavetable_test
} // namespace sv
