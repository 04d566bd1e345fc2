// Every factory patch and built-in patch played raw (no auto level) at C4, velocity 0.8: its
// loudness near one target, an 8-note chord below full scale, in tune, without DC, and bells
// with inharmonic partials.
#include "core/audio/level/norm_measure.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/instruments/presets.hpp"
#include "tests/core/instruments/preset_measure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

namespace sv {
namespace preset_levels_test {

using namespace test;

constexpr double TARGET_LUFS = -24; // momentary maximum of one note at the synth's output
constexpr double TOLERANCE_LU = 3;
constexpr int NOTE = 60;
const std::vector<int> CHORD = {48, 52, 55, 59, 60, 64, 67, 71};

// Patches whose sound has no single pitch at the played note, each with the reason.
const std::map<std::string_view, std::string_view> UNPITCHED = {
    {"Glass bell", "inharmonic bell partials"},
    {"Rage bells", "inharmonic bell partials"},
    {"FM bell", "inharmonic bell partials (FM ratio 3.5)"},
    {"FM4 tubular bell", "inharmonic bell partials"},
    {"Horror bell", "inharmonic bell partials (FM ratio 2.76) and a detuned semitone layer"},
    {"Noise sweep", "filtered noise"},
    {"Phonk cowbell lead", "two squares a detuned minor sixth apart: a cowbell"},
    {"Step glitch", "a step sequence moves its pitch"},
    {"Laser zap", "a fast falling pitch sweep is the sound"},
    {"Riser", "noise over a wide unison swell; its rise is tested on its own"},
    {"FM4 metal lead", "an operator at ratio 1.41: metallic by design"},
    {"Sync growl bass",
     "a swept sync ratio through a resonant ladder: the period estimate wanders (-22 cents)"},
    {"Church bell", "bell modes: hum, prime, tierce, quint, nominal"},
    {"Singing bowl", "wine-glass modes at 1, 2.32, 4.25..."},
    {"Tom (modal)", "membrane modes at 1, 1.59, 2.14..."},
    {"Gong plate", "dense plate modes"},
    {"Stretched bell (additive)", "partials stretched away from whole multiples"},
    {"FMX Feedback screech", "dense self-feedback: a screech by design"},
    {"FMX Through-zero growl", "through-zero FM from a modulator at ratio 0.251: a growl without a steady period"},
    {"FMX Linear FM wobble", "linear FM from a 3 Hz fixed-frequency operator: the pitch wobbles"},
    {"FMX Chaos noise", "cross-feedback between three operators: chaos by design"},
    {"FMX PEG tom drop", "a pitch envelope falls 14 semitones into the note: a tom"},
    {"FMX Laser (PEG)", "a pitch envelope sweep is the sound"},
    {"West-coast metal", "through-zero FM at ratio 1.41: metallic by design"},
    {"West-coast gong", "through-zero FM at ratio 2.76: gong partials"},
    {"Chip noise snare", "shift-register noise over a falling triangle"},
    {"Chip metallic zap", "a fast falling sweep of short-loop noise"},
    {"Ring bell", "ring modulation by a detuned twelfth: sum and difference tones only"},
    {"Pink noise wash", "filtered pink noise"},
    {"CZ glass bell", "a resonant window nine cycles deep: its ninth partial leads"},
};

// Bells must ring with partials that are not whole multiples of the note.
const std::set<std::string_view> BELLS = {"Glass bell",    "Rage bells",  "FM bell",
                                          "FM4 tubular bell", "Horror bell", "Church bell",
                                          "Stretched bell (additive)"};

struct Named {
    std::string name;
    const Patch* patch;
};

std::vector<Named> everyPatch() {
    std::vector<Named> out;
    for (const auto& p : PRESETS().all())
        out.push_back({p.name, &p.patch});
    out.push_back({"Keys (built-in)", &KEYS_PATCH});
    out.push_back({"Bass (built-in)", &BASS_PATCH});
    return out;
}

// The note as the level rules hear it: held as long as the patch needs to speak.
const AudioBuffer& noteRender(const Named& n) {
    static std::map<std::string, AudioBuffer> cache;
    auto it = cache.find(n.name);
    if (it == cache.end())
        it = cache.emplace(n.name, renderHeld(*n.patch, NOTE, noteDuration(*n.patch), 0.3)).first;
    return it->second;
}

TEST(FactoryLevels, EveryPatchNearOneLoudnessAndAChordBelowFullScale) {
    double lo = 1e9, hi = -1e9;
    std::string loName, hiName;
    for (const Named& n : everyPatch()) {
        const double l = momentaryMax(noteRender(n));
        EXPECT_NEAR(l, TARGET_LUFS, TOLERANCE_LU) << n.name << " trim " << n.patch->trim;
        if (l < lo) lo = l, loName = n.name;
        if (l > hi) hi = l, hiName = n.name;
        const double chordPeak = samplePeak(renderChord(*n.patch, CHORD, 1.0, 0.3));
        EXPECT_LT(chordPeak, 1.0) << n.name << ": an 8-note chord peaks at " << chordPeak;
    }
    RecordProperty("spread_lu", std::to_string(hi - lo));
    std::printf("loudness spread %.1f LU: %s %.1f LUFS .. %s %.1f LUFS\n", hi - lo, loName.c_str(), lo,
                hiName.c_str(), hi);
}

// Where a patch's pitch has settled: after a pitch envelope's attack and decay.
double steadyFrom(const Patch& p) {
    double t = std::max(0.12, p.aenv.a + 0.1);
    for (const ModSlot& m : p.mods)
        if (m.src == "menv" && m.dst == "pitch" && m.amt != 0) t = std::max(t, p.menv.a + p.menv.d + 0.15);
    return t;
}

TEST(FactoryPitch, EveryPitchedPatchSoundsAtThePlayedNote) {
    constexpr double WINDOW = 0.375;       // seconds: one cycle of a 3 Hz filter sweep, plus the longest lag
    constexpr double TOLERANCE_CENTS = 20; // folded to the nearest octave: octave layers are by design
    for (const Named& n : everyPatch()) {
        if (UNPITCHED.contains(n.name)) continue;
        const double from = steadyFrom(*n.patch);
        AudioBuffer longer;
        const bool own = from + WINDOW > noteDuration(*n.patch);
        if (own) longer = renderHeld(*n.patch, NOTE, from + WINDOW + 0.05, 0);
        const AudioBuffer& b = own ? longer : noteRender(n);
        const double hz = fundamentalHz(monoSection(b, from, WINDOW), b.sampleRate());
        EXPECT_GT(hz, 0) << n.name << " has no clear pitch";
        if (hz > 0) {
            EXPECT_NEAR(centsFromNoteClass(hz, NOTE), 0, TOLERANCE_CENTS)
                << n.name << " sounds at " << hz << " Hz";
        }
    }
}

// The lowest spectral line within 12 dB of the strongest between 80 and 600 Hz: the riser's
// saw fundamental stands out of its noise there.
double lowestLine(const std::vector<float>& x, double rate) {
    double best = 0;
    for (const Peak& p : spectralPeaks(x, rate, -12))
        if (p.hz > 80 && p.hz < 600 && (best == 0 || p.hz < best)) best = p.hz;
    return best;
}

TEST(FactoryPitch, RiserRisesIntoTheNote) {
    const Patch* p = PRESETS().find("Riser");
    ASSERT_NE(p, nullptr);
    const AudioBuffer b = renderHeld(*p, NOTE, 5.5, 0);
    const double early = lowestLine(monoSection(b, 1.2, 0.7), b.sampleRate());
    const double late = lowestLine(monoSection(b, 4.8, 0.7), b.sampleRate());
    EXPECT_GT(late, early * 1.1) << "from " << early << " Hz to " << late << " Hz";
    EXPECT_NEAR(centsFromNoteClass(late, NOTE), 0, 30) << late << " Hz";
}

TEST(FactoryPitch, BellsRingWithInharmonicPartials) {
    const double f0 = 440 * std::exp2((NOTE - 69) / 12.0);
    for (const Named& n : everyPatch()) {
        if (!BELLS.contains(n.name)) continue;
        const AudioBuffer& b = noteRender(n);
        // A partial within 20 dB of the strongest that lies at least 40 cents from every whole
        // multiple of the note.
        bool inharmonic = false;
        for (const Peak& pk : spectralPeaks(monoSection(b, 0.02, 0.7), b.sampleRate(), -20)) {
            const double ratio = pk.hz / f0;
            const double nearest = std::max(1.0, std::round(ratio));
            if (std::abs(1200 * std::log2(ratio / nearest)) > 40) inharmonic = true;
        }
        EXPECT_TRUE(inharmonic) << n.name << " rings with harmonic partials only";
    }
}

// Measured from 0.15 s, six time constants of the voices' AC coupling: the offset a note starts
// with dies away there like an analogue output's, and what stays would be a standing offset.
TEST(FactoryDc, NoPatchCarriesDcWhileSounding) {
    for (const Named& n : everyPatch()) {
        const AudioBuffer& b = noteRender(n);
        const auto held = monoSection(b, 0.15, noteDuration(*n.patch) - 0.15);
        const double r = rms(held);
        EXPECT_LT(std::abs(mean(held)), std::max(1e-4, 0.01 * r)) << n.name << " (RMS " << r << ")";
    }
}

// After the note and every tail have died away the output is back at zero (the tube curve once
// left an offset in silence).
TEST(FactoryDc, SilenceAfterANoteIsZero) {
    for (const char* name : {"Tube bass", "FM bass", "FM4 bass", "PWM lead", "Acid line", "808 distorted"}) {
        const Patch* p = PRESETS().find(name);
        ASSERT_NE(p, nullptr) << name;
        const AudioBuffer b = renderHeld(*p, NOTE, 0.5, 3);
        EXPECT_LT(std::abs(mean(monoSection(b, 3.2, 0.3))), 1e-5) << name;
    }
}

// RMS per 50 ms of a mono section, in dB.
std::vector<double> envelopeDb(const AudioBuffer& b) {
    const auto x = monoSection(b, 0, b.duration());
    const size_t block = static_cast<size_t>(b.sampleRate() * 0.05);
    std::vector<double> out;
    for (size_t i = 0; i + block <= x.size(); i += block) {
        double e = 0;
        for (size_t j = i; j < i + block; ++j) e += double(x[j]) * x[j];
        out.push_back(10 * std::log10(e / double(block) + 1e-20));
    }
    return out;
}

// A plucked nylon string dies away like a pluck but rings on for seconds, also after a short
// press of the key. At a playing rate: the string loop loses more per period at low rates.
TEST(FactorySound, NylonStringRingsForACoupleOfSeconds) {
    constexpr double RATE = 44100;
    const Patch* p = PRESETS().find("Nylon string");
    ASSERT_NE(p, nullptr);
    const auto held = envelopeDb(renderHeld(*p, NOTE, 3.0, 0, RATE));
    const double peak = *std::max_element(held.begin(), held.begin() + 4); // the pluck is the loudest
    EXPECT_EQ(peak, *std::max_element(held.begin(), held.end()));
    const double at2s = held[40];
    EXPECT_GT(at2s, peak - 40) << "silent within two seconds";
    EXPECT_LT(at2s, peak - 12) << "does not decay like a pluck";
    // Half a second's press, then the key goes up: the string rings out instead of stopping dead.
    const auto tapped = envelopeDb(renderHeld(*p, NOTE, 0.5, 2, RATE));
    EXPECT_GT(tapped[20], peak - 45) << "one second after the pluck";
    EXPECT_LT(tapped.back(), peak - 60) << "still sounding 2 s after the release";
}

} // namespace preset_levels_test
} // namespace sv
