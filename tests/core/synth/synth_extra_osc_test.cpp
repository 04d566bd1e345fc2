// Wavetable, phase-distortion, west-coast, chip and coloured-noise oscillators in a synth voice,
// the DCW envelope, and ring modulation and AM between two oscillators.
#include "synth_render.hpp"

#include "core/audio/processors/registry.hpp"
#include "core/audio/synth/oscillators.hpp"
#include "core/audio/synth/ring_mod.hpp"

#include <gtest/gtest.h>

namespace sv::test {
namespace synth_extra_osc_test {

// Each case pairs an oscillator setting with the processor name that the voice's single oscillator
// part must build; the "wt" and "pd" waves both expect "cb-wt", and both chip modes expect
// "cb-chip". Each case must then play a tone at A3.
TEST(SynthExtraOsc, EachTypeBuildsItsProcessorAndPlaysInTune) {
    registerDspProcessors();
    struct Case {
        Json osc;
        const char* processor;
    } cases[] = {
        {{{"wave", "wt"}, {"wt", "Organ"}, {"pos", 0.3}}, "cb-wt"},
        {{{"wave", "pd"}, {"pdt", "PD \u00b7 Saw"}, {"pos", 0.3}}, "cb-wt"},
        {{{"wave", "wc"}, {"wcmode", "gate"}}, "cb-wc"},
        {{{"wave", "chip"}, {"chipm", "pulse"}}, "cb-chip"},
        {{{"wave", "chip"}, {"chipm", "wave"}, {"chipw", "Organ"}}, "cb-chip"},
    };
    // Each case plays MIDI note 57, which is 220 Hz, from 0.01 s for 0.6 s.
    for (const Case& c : cases) {
        Rig r(sinePatch({{"osc", Json::array({c.osc})}}), 1.0);
        r.synth.playNote(57, 0.01, 0.6);
        // Rendering to 0.05 s comes before the voice list is read, so the note has started and its
        // part can be inspected.
        r.until(0.05);
        ASSERT_EQ(r.synth.voices().size(), 1u);
        const OscPart& part = r.synth.voices()[0]->parts[0];
        ASSERT_EQ(part.procs.size(), 1u) << c.osc.dump();
        EXPECT_EQ(part.procs[0]->name(), c.processor);
        const AudioBuffer b = r.render();
        const auto x = slice(b, 0.2, 0.3);
        // bestCents starts at 99, outside the ±50 search, so a case where no probe gives a
        // positive toneAmp fails the 4-cent check.
        double best = 0, bestCents = 99;
        // This scans ±50 cents in 2-cent steps and keeps the offset with the largest toneAmp; for
        // example, ct = 4 probes 220·2^(4/1200) ≈ 220.51 Hz.
        for (int ct = -50; ct <= 50; ct += 2)
            if (const double a = toneAmp(x, 220 * std::exp2(ct / 1200.0)); a > best) best = a, bestCents = ct;
        EXPECT_LE(std::abs(bestCents), 4) << c.osc.dump();
        // The tuning check alone would accept a faint peak, so the best amplitude must also exceed
        // 0.003.
        EXPECT_GT(best, 0.003) << c.osc.dump();
    }
}

// At the start, pos is raised above its base of 0.2 by the DCW envelope, which is scaled by
// velocity. By 1.1 s it has come back to 0.2.
TEST(SynthExtraOsc, DcwEnvelopeBendsHarderNotesMoreAndFallsBackToTheDcw) {
    registerDspProcessors();
    // The expected starting values are 0.2 + 0.5·(0.4 + 0.6) = 0.7 at velocity 1, and 0.2 +
    // 0.5·(0.4 + 0.12) = 0.46 at velocity 0.2.
    for (double vel : {1.0, 0.2}) {
        Rig r(sinePatch(
                  {{"osc", Json::array({{{"wave", "pd"}, {"pos", 0.2}, {"dcwEnv", 0.5}, {"dcwDec", 0.4}}})}}),
              1.2);
        r.synth.noteOn(57, 0.01, vel);
        // This renders one 128-frame quantum past the note start, so pos is read just after onset.
        r.until(0.01 + 128 / RATE);
        // This reads the "pos" parameter of the first processor in part 0; the ASSERT stops the
        // case before a null pointer is used.
        AudioParam* pos = r.synth.voices()[0]->parts[0].procs[0]->parameter("pos");
        ASSERT_TRUE(pos);
        // env = 0.5 x (0.4 + 0.6 velocity) at the start.
        EXPECT_NEAR(pos->value(), 0.2 + 0.5 * (0.4 + 0.6 * vel), 0.02) << vel;
        r.until(1.1);
        EXPECT_NEAR(pos->value(), 0.2, 0.002) << vel;
    }
}

// Brown noise must be audible, with an RMS above 0.01 over 0.1–0.4 s. Its spectrum must also tilt
// downward: the 100 Hz component must be more than 8 times the 5 kHz component.
TEST(SynthExtraOsc, ColouredNoisePlaysItsBuffer) {
    registerDspProcessors();
    Rig r(sinePatch({{"osc", Json::array({{{"wave", "noise"}, {"ncolor", "brown"}}})}}), 1.0);
    r.synth.playNote(57, 0.01, 0.6);
    const AudioBuffer b = r.render();
    const auto x = slice(b, 0.1, 0.4);
    EXPECT_GT(rms(x), 0.01);
    // Brown: far more energy at 100 Hz than at 5 kHz.
    EXPECT_GT(toneAmp(x, 100), 8 * toneAmp(x, 5000));
}

// two() builds a patch from two oscillators: a sine at level 0.8 and a second sine 7 semitones up
// at levelB. The given ring block is attached unchanged.
Json two(const Json& ring, double levelB = 0.6) {
    return {{"osc", Json::array({{{"wave", "sine"}, {"level", 0.8}},
                                 {{"on", true}, {"wave", "sine"}, {"semi", 7}, {"level", levelB}}})},
            {"ring", ring}};
}

// For note 69, oscillator A is at 440 Hz and oscillator B at 440·2^(7/12) ≈ 659.26 Hz. Ring
// modulation should therefore put energy at about 1099.26 Hz (sum) and 219.26 Hz (difference).
TEST(SynthRing, RingKeepsSumAndDifferenceAndDropsBothOriginals) {
    registerDspProcessors();
    const double fa = 440, fb = 440 * std::exp2(7 / 12.0);
    Rig r(sinePatch(two({{"mode", "ring"}, {"a", 0}, {"b", 1}, {"mix", 1}})), 0.8);
    r.synth.playNote(69, 0.01, 0.7);
    const auto x = slice(r.render(), 0.2, 0.4);
    const double sum = toneAmp(x, fa + fb), diff = toneAmp(x, fb - fa);
    EXPECT_GT(sum, 0.005);
    // The sum and difference must be within 20% of each other, and each original tone must be
    // under 1% of the sum.
    EXPECT_NEAR(diff, sum, 0.2 * sum);
    EXPECT_LT(toneAmp(x, fa), 0.01 * sum);
    EXPECT_LT(toneAmp(x, fb), 0.01 * sum);
}

// In AM mode the 440 Hz carrier remains, and the sum sideband must reach at least 10% of the
// carrier. With keepB set, B's own 659 Hz tone must also be present.
TEST(SynthRing, AmKeepsTheCarrierAndKeepBLetsTheModulatorThrough) {
    registerDspProcessors();
    const double fa = 440, fb = 440 * std::exp2(7 / 12.0);
    Rig r(sinePatch(two({{"mode", "am"}, {"a", 0}, {"b", 1}, {"mix", 1}, {"keepB", 1}})), 0.8);
    r.synth.playNote(69, 0.01, 0.7);
    const auto x = slice(r.render(), 0.2, 0.4);
    EXPECT_GT(toneAmp(x, fa), 0.02);
    EXPECT_GT(toneAmp(x, fa + fb), 0.1 * toneAmp(x, fa));
    EXPECT_GT(toneAmp(x, fb), 0.02);
}

// ringActive is false when a and b name the same oscillator, when the mode is "off", or when
// oscillator B is switched off. AM between two distinct oscillators that are both on is active.
TEST(SynthRing, SameOscillatorOrAnOffOneDoesNothing) {
    registerDspProcessors();
    EXPECT_FALSE(ringActive(sinePatch(two({{"mode", "ring"}, {"a", 0}, {"b", 0}}))));
    EXPECT_FALSE(ringActive(sinePatch(two({{"mode", "off"}, {"a", 0}, {"b", 1}}))));
    Json off = two({{"mode", "ring"}, {"a", 0}, {"b", 1}});
    // Only the second oscillator is switched off; the mode and the a/b indices stay valid.
    off["osc"][1]["on"] = false;
    EXPECT_FALSE(ringActive(sinePatch(off)));
    EXPECT_TRUE(ringActive(sinePatch(two({{"mode", "am"}, {"a", 0}, {"b", 1}}))));
    // The same oscillator twice plays both oscillators as they are.
    Rig r(sinePatch(two({{"mode", "ring"}, {"a", 0}, {"b", 0}, {"mix", 1}})), 0.6);
    r.synth.playNote(69, 0.01, 0.5);
    r.until(0.05);
    EXPECT_FALSE(r.synth.voices()[0]->ringWet);
    const auto x = slice(r.render(), 0.2, 0.3);
    EXPECT_GT(toneAmp(x, 440), 0.02);
}

TEST(SynthRing, AmountMovesWetAndDryWhileANoteIsHeld) {
    registerDspProcessors();
    // These values fit one pattern: dry is 1 − amount in both modes (0.5, 0.75, and 0.6 further
    // down), while AM wet is 0.6 × amount (0.3 here, 0.6 at 1 and 0.24 at 0.4).
    const RingLevels am = ringLevels("am", 0.5), ring = ringLevels("ring", 0.25);
    EXPECT_DOUBLE_EQ(am.wet, 0.3);
    EXPECT_DOUBLE_EQ(am.dry, 0.5);
    EXPECT_DOUBLE_EQ(ring.wet, 0.25);
    EXPECT_DOUBLE_EQ(ring.dry, 0.75);
    Patch p = sinePatch(two({{"mode", "am"}, {"a", 0}, {"b", 1}, {"mix", 1}}));
    Rig r(p, 1.0);
    r.synth.noteOn(69, 0.01, 0.8);
    r.until(0.1);
    // A reference to the held voice is kept so its gain nodes can be read again after the patch
    // update.
    auto& v = *r.synth.voices()[0];
    ASSERT_TRUE(v.ringWet);
    EXPECT_NEAR(v.ringWet->gain.value(), 0.6, 1e-6);
    // Only mix changes, from 1 to 0.4; setPatch followed by liveUpdate must carry this into the
    // voice already playing.
    p.ring.mix = 0.4;
    r.synth.setPatch(p);
    r.synth.liveUpdate();
    r.until(0.5);
    // The gains are read at 0.5 s, 0.4 s after the update, with a looser 1e-3 tolerance.
    EXPECT_NEAR(v.ringWet->gain.value(), 0.6 * 0.4, 1e-3);
    EXPECT_NEAR(v.ringDry->gain.value(), 0.6, 1e-3);
}

} // namespace synth_extra_osc_test
} // namespace sv::test
