// The non-linear paths of the factory patches (wavefolder, hard sync, FM, the shimmer's pitch
// shifter) played high at 48 kHz: nothing folds back below 10 kHz within 50 dB of the strongest line.
#include "core/instruments/presets.hpp"
#include "tests/core/instruments/preset_measure.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace preset_alias_test {

using namespace test;

constexpr double RATE = 48000;

// The strongest spectral line below 10 kHz that is not a multiple of `spacing` (within `slack` Hz),
// relative to the strongest line of all (dB).
double worstAliasDb(const std::vector<float>& x, double spacing, double slack, double* at = nullptr) {
    double worst = -200;
    for (const Peak& p : spectralPeaks(x, RATE, -120)) {
        if (p.hz < 60 || p.hz > 10000) continue;
        if (std::abs(p.hz - std::round(p.hz / spacing) * spacing) <= slack) continue;
        if (p.db > worst && at) *at = p.hz;
        worst = std::max(worst, p.db);
    }
    return worst;
}

TEST(FactoryAliasing, NonLinearPathsStayFiftyDbClean) {
    struct Case {
        const char* preset;
        int note;
        double spacingOfF0; // the lines the sound is made of: multiples of f0 times this
        double slack;       // Hz either side of a line that still belongs to it
    };
    const Case cases[] = {
        {"Wavefold lead", 96, 1, 30},
        {"Sync lead", 96, 1, 30},
        {"FM bell", 96, 0.5, 30}, // ratio 3.5: every line lies on a multiple of half the note
        // The shifter's two read taps cross-fade 20 times a second: sidebands of that close to
        // each line are its sound, not folding.
        {"Shimmer keys", 84, 1, 100},
    };
    for (const Case& c : cases) {
        const Patch* p = PRESETS().find(c.preset);
        ASSERT_NE(p, nullptr) << c.preset;
        const double f0 = 440 * std::exp2((c.note - 69) / 12.0);
        const AudioBuffer b = renderHeld(*p, c.note, 0.9, 0, RATE);
        double at = 0;
        const double worst = worstAliasDb(monoSection(b, 0.2, 0.68), f0 * c.spacingOfF0, c.slack, &at);
        EXPECT_LT(worst, -50) << c.preset << " at note " << c.note << ": " << at << " Hz";
        std::printf("%s at note %d: worst alias %.1f dBc at %.0f Hz\n", c.preset, c.note, worst, at);
    }
}

} // namespace preset_alias_test
} // namespace sv
