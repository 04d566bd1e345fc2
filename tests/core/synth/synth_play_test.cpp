// What a note sounds like: mixer scaling, modulation routes, cross-FM, Filter 2, legato and glide.
#include "synth_render.hpp"

#include "core/audio/synth/modulation.hpp"
#include "core/util/number.hpp"

#include <gtest/gtest.h>

namespace sv::test {
namespace synth_play_test {

// Builds n identical full-level sines at octave 0 with no detune; sinePatch merges them index by
// index over its single oscillator, so they all start together and add in phase.
Json sines(int n) {
    Json oscs = Json::array();
    for (int i = 0; i < n; ++i)
        oscs.push_back({{"on", true}, {"wave", "sine"}, {"level", 1}, {"oct", 0}, {"detune", 0}});
    return oscs;
}

// Renders half a second of one key struck at time 0, MIDI 57 unless another key is given.
AudioBuffer noteRender(const Patch& p, int midi = 57) {
    Rig r(p, 0.5);
    r.synth.noteOn(midi, 0);
    return r.render();
}

// RMS over 0.2–0.45 s, well after sinePatch's 5 ms attack and 0.1 s decay to a sustain of 1, so
// only the steady level is measured.
double sustainedRms(const Patch& p) {
    return rms(slice(noteRender(p), 0.2, 0.25));
}

TEST(SynthPlay, FiveOscillatorsMixAtRootThreeFifths) {
    Rig r(sinePatch({{"osc", sines(5)}}), 0.1);
    NoteHandle h = r.synth.noteOn(60, 0);
    // With five oscillators the mixer gain is sqrt(3/5) ≈ 0.7746.
    EXPECT_NEAR(h.voice->mixer->gain.value(), std::sqrt(3.0 / 5), 1e-6);
    // Identical oscillators add in phase: five at sqrt(3/5) against three at 1.
    const double five = sustainedRms(sinePatch({{"osc", sines(5)}}));
    const double three = sustainedRms(sinePatch({{"osc", sines(3)}}));
    // Expected ratio 5 × 0.7746 / 3 ≈ 1.291, with a 1% tolerance relative to the measured ratio.
    EXPECT_NEAR(five / three, 5 * std::sqrt(3.0 / 5) / 3, 0.01 * five / three);
}

TEST(SynthPlay, LfoToPitchAtHalfAmountMovesSixHundredCents) {
    // A slow sine LFO, measured around its peaks where it stays above 0.99.
    const Patch p = sinePatch({{"lfo1", {{"wave", "sine"}, {"rate", 0.5}}},
                               {"mods", Json::array({{{"src", "lfo1"}, {"dst", "pitch"}, {"amt", 0.5}}})}});
    // Two seconds hold one full cycle of the 0.5 Hz LFO: its positive peak falls in the 0.45–0.55
    // s window and its negative peak in 1.45–1.55 s.
    Rig r(p, 2.0);
    r.synth.noteOn(69, 0);
    const AudioBuffer b = r.render();
    // Amount 0.5 at the LFO's peak raises A440 by half an octave, to 440 × 2^0.5 ≈ 622 Hz; at the
    // trough it falls to about 311 Hz. Each tolerance is 0.5%.
    EXPECT_NEAR(pitchOf(slice(b, 0.45, 0.1)), 440 * std::pow(2.0, 0.5), 0.005 * 622);
    EXPECT_NEAR(pitchOf(slice(b, 1.45, 0.1)), 440 * std::pow(2.0, -0.5), 0.005 * 311);
}

TEST(SynthPlay, RouteFromAnOscillatorToItsOwnLevelIsIgnored) {
    const Patch p = sinePatch({{"osc", sines(2)},
                               {"mods", Json::array({{{"src", "osc1"}, {"dst", "o1"}, {"amt", 1}},
                                                     {{"src", "osc1"}, {"dst", "o2"}, {"amt", 1}},
                                                     {{"src", "osc2"}, {"dst", "pitch"}, {"amt", 0.1}}})}});
    Rig r(p, 0.1);
    NoteHandle h = r.synth.noteOn(60, 0);
    // The osc1 → o1 route is dropped, so only two of the three routes are wired.
    ASSERT_EQ(h.voice->mods.size(), 2u);
    // A wired route keeps its position in the patch list as its slot, so the dropped route leaves
    // slot 0 unused; this level route scales by 0.32 × 3 = 0.96.
    EXPECT_EQ(h.voice->mods[0].slot, 1);
    EXPECT_DOUBLE_EQ(h.voice->mods[0].scale, 0.32 * 3);
    EXPECT_EQ(h.voice->mods[1].slot, 2);
    // The pitch route scales by 1200 × 8 = 9600 cents.
    EXPECT_DOUBLE_EQ(h.voice->mods[1].scale, 1200 * 8);
    // osc2 -> pitch reaches only oscillator 1's detune.
    EXPECT_EQ(modTargets(*h.voice, p, "pitch", 1)[0].params.size(), 1u);
}

TEST(SynthPlay, CrossFmWithOscillatorTwoOffBuildsItSilentAsModulator) {
    const Json two = Json::array({{{"on", true}, {"wave", "sine"}, {"level", 1}},
                                  {{"on", false}, {"wave", "sine"}, {"level", 1}, {"semi", 7}}});
    const Patch xfm = sinePatch({{"osc", two}, {"xfm", 0.5}});
    Rig r(xfm, 0.5);
    NoteHandle h = r.synth.noteOn(57, 0);
    // Oscillator 2 is switched off, yet the voice still builds a part for it with gain 0, so it
    // can drive the carrier without being heard.
    ASSERT_EQ(h.voice->parts.size(), 2u);
    EXPECT_EQ(h.voice->parts[1].index, 1);
    EXPECT_EQ(h.voice->parts[1].gain->gain.value(), 0.f);
    const auto modulated = slice(r.render(), 0.2, 0.25);
    const auto plain = slice(noteRender(sinePatch({{"osc", two}})), 0.2, 0.25);
    // Deviation xfm x f x 3 = 1.5 f by a modulator a fifth up (fm = 1.498 f): index 1.001, so the
    // carrier keeps J0 = 0.765 of its amplitude, and the first sidebands appear as a pair.
    const double f = mtof(57), fm = mtof(64), unmodulated = toneAmp(plain, f);
    EXPECT_NEAR(toneAmp(modulated, f) / unmodulated, 0.765, 0.02);
    // The modulator lies above the carrier, so the lower first sideband sits at fm − f ≈ 329.6 −
    // 220 = 109.6 Hz and the upper one at about 549.6 Hz.
    const double upper = toneAmp(modulated, f + fm), lower = toneAmp(modulated, fm - f);
    // At index 1.001 the first-order Bessel factor J1 is about 0.44, which is above the 0.35
    // threshold.
    EXPECT_GT(upper, 0.35 * unmodulated);
    EXPECT_NEAR(upper, lower, 0.01 * unmodulated);
    EXPECT_LT(toneAmp(modulated, fm), 1e-3 * unmodulated); // oscillator 2 itself stays silent
}

TEST(SynthPlay, ParallelFilterTwoIdenticalToFilterOneGivesPointSevenTimesTwice) {
    const Json filter = {{"type", "lowpass"}, {"cutoff", 800}, {"res", 2}, {"env", 0}, {"track", 0}};
    // Filter 2 copies Filter 1's settings and runs beside it rather than after it.
    Json f2 = filter;
    f2["on"] = true;
    f2["route"] = "parallel";
    const Json saw = Json::array({{{"on", true}, {"wave", "sawtooth"}, {"level", 1}}});
    Rig both(sinePatch({{"osc", saw}, {"filter", filter}, {"filter2", f2}}), 0.5);
    both.synth.noteOn(57, 0);
    // The saws of the two renders start in phase, so the outputs match sample for sample.
    Rig one(sinePatch({{"osc", saw}, {"filter", filter}}), 0.5);
    one.synth.noteOn(57, 0);
    const auto a = slice(one.render(), 0.2, 0.25);
    const auto b = slice(both.render(), 0.2, 0.25);
    ASSERT_EQ(a.size(), b.size());
    // The largest per-sample gap between the two-filter output and 1.4 times the one-filter
    // output.
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(b[i] - 1.4 * a[i]));
    EXPECT_LT(worst, 1e-3 * peak(a));
    // This stops the comparison from passing on a silent render.
    EXPECT_GT(peak(a), 0.01);
}

TEST(SynthPlay, LegatoGlidesToTheNewKeyAndBackWithoutANewAttack) {
    const Patch p = sinePatch({{"voice", {{"mode", "legato"}}}, {"glide", 0.05}});
    Rig r(p, 2.0);
    NoteHandle c = r.synth.noteOn(60, 0);
    // E is pressed at 0.5 s while C is held, and it is released at 1.0 s.
    NoteHandle e = r.synth.noteOn(64, 0.5);
    r.synth.noteOff(e, 1.0);
    // Both keys share one voice; releasing E while C is held leaves that voice sounding, and it
    // glides back to C.
    ASSERT_EQ(r.synth.voices().size(), 1u);
    EXPECT_FALSE(r.synth.voices()[0]->released);
    r.synth.noteOff(c, 1.5);
    EXPECT_TRUE(r.synth.voices()[0]->released);
    const AudioBuffer b = r.render();
    // Each window starts 0.2 s after a key change, well past the 50 ms glide: C in 0.2–0.45 s, E
    // in 0.7–0.95 s, then C again in 1.2–1.45 s.
    EXPECT_NEAR(pitchOf(slice(b, 0.2, 0.25)), mtof(60), 0.005 * mtof(60));
    EXPECT_NEAR(pitchOf(slice(b, 0.7, 0.25)), mtof(64), 0.005 * mtof(64));
    EXPECT_NEAR(pitchOf(slice(b, 1.2, 0.25)), mtof(60), 0.005 * mtof(60));
    // No new attack: the level holds through both key changes.
    EXPECT_NEAR(peak(slice(b, 0.45, 0.1)), peak(slice(b, 0.2, 0.1)), 0.02 * peak(slice(b, 0.2, 0.1)));
    EXPECT_NEAR(peak(slice(b, 0.95, 0.1)), peak(slice(b, 0.2, 0.1)), 0.02 * peak(slice(b, 0.2, 0.1)));
}

TEST(SynthPlay, MonoStartsANewVoiceAtTheRemainingKey) {
    Rig r(sinePatch({{"voice", {{"mode", "mono"}}}}), 1.0);
    NoteHandle c = r.synth.noteOn(60, 0);
    NoteHandle e = r.synth.noteOn(64, 0.2);
    r.synth.noteOff(e, 0.4);
    // Releasing E while C is still held leaves one active voice, newly started on C.
    ASSERT_EQ(r.synth.activeVoices(), 1);
    EXPECT_EQ(r.synth.voices().back()->midi, 60);
    // The first C was stolen by the new C; E releases.
    ASSERT_EQ(r.synth.voices().size(), 2u);
    EXPECT_EQ(r.synth.voices()[0]->midi, 64);
    EXPECT_TRUE(r.synth.voices()[0]->released);
    // The handle from C's first noteOn still releases the new C voice.
    r.synth.noteOff(c, 0.6);
    EXPECT_EQ(r.synth.activeVoices(), 0);
}

TEST(SynthPlay, GlideStartsFromTheLastFrequency) {
    Rig r(sinePatch({{"glide", 0.3}}), 1.0);
    // A 0.1 s A3 starts at time 0 and is released before A4 starts at 0.2 s with a 0.3 s glide.
    r.synth.playNote(57, 0, 0.1);
    r.synth.playNote(69, 0.2, 0.6);
    const AudioBuffer b = r.render();
    // 10–60 ms into A4 the pitch must lie between 224.4 and 352 Hz, so the glide rises from 220 Hz
    // even though the first note was already released.
    const double early = pitchOf(slice(b, 0.21, 0.05));
    EXPECT_GT(early, 220 * 1.02);
    EXPECT_LT(early, 440 * 0.8);
    // The glide has finished by 0.5 s; the 0.55–0.75 s window must read 440 Hz within 1%.
    EXPECT_NEAR(pitchOf(slice(b, 0.55, 0.2)), 440, 4.4);
}

TEST(SynthPlay, BendMovesEveryOscillatorByTheBendRange) {
    Rig r(sinePatch({{"voice", {{"pbRange", 2}}}}), 0.6);
    r.synth.noteOn(69, 0);
    r.synth.setBend(1);
    const AudioBuffer b = r.render();
    // A full bend up with a 2-semitone range gives 440 × 2^(2/12) ≈ 493.9 Hz.
    EXPECT_NEAR(pitchOf(slice(b, 0.3, 0.25)), 440 * std::pow(2.0, 2.0 / 12), 0.005 * 494);
}

TEST(SynthPlay, AHeldBendFollowsANewBendRange) {
    Patch p = sinePatch({{"voice", {{"pbRange", 2}}}});
    Rig r(p, 1.2);
    r.synth.noteOn(69, 0);
    r.synth.setBend(-1);
    r.until(0.5);
    p.voice.pbRange = 12;
    r.synth.setPatch(p);
    // liveUpdate applies the new 12-semitone range to the bend already held, so the same −1 now
    // drops a whole octave, from about 392 Hz to 220 Hz.
    r.synth.liveUpdate();
    const AudioBuffer b = r.render();
    EXPECT_NEAR(pitchOf(slice(b, 0.2, 0.25)), 440 * std::pow(2.0, -2.0 / 12), 0.005 * 392);
    EXPECT_NEAR(pitchOf(slice(b, 0.8, 0.3)), 220, 0.005 * 220);
}

TEST(SynthPlay, CustomLfoWaveFollowsTheDrawnShape) {
    std::array<double, LFO_SHAPE_POINTS> shape{};
    for (int i = 0; i < LFO_SHAPE_POINTS; ++i)
        shape[static_cast<size_t>(i)] = i < 16 ? -1 + i / 8.0 : 3 - i / 8.0;
    const auto wave = customLfoWave(shape, RATE);
    const float* table = wave->tableFor(1);
    double worst = 0;
    for (int n = 0; n < PeriodicWave::TABLE_SIZE; n += 16) {
        // Maps every 16th table sample to a fractional shape position; the expected value
        // interpolates linearly between point i and the next point, wrapping the last point to the
        // first.
        const double pos = double(n) / PeriodicWave::TABLE_SIZE * LFO_SHAPE_POINTS;
        const int i = static_cast<int>(pos);
        const double want =
            shape[static_cast<size_t>(i)] +
            (shape[static_cast<size_t>((i + 1) % LFO_SHAPE_POINTS)] - shape[static_cast<size_t>(i)]) *
                (pos - i);
        worst = std::max(worst, std::abs(table[n] - want));
    }
    EXPECT_LT(worst, 0.03);                      // 64 harmonics of a triangle-like cycle
    EXPECT_EQ(customLfoWave(shape, RATE), wave); // cached by shape
}

TEST(SynthPlay, StepBufferHoldsEachStepForItsRun) {
    StepLfo s;
    s.len = 4;
    const auto buf = stepLfoBuffer(s, RATE);
    // The buffer has 16 × 512 = 8192 samples, so each of the 4 steps runs for 2048 samples; the
    // test checks the first and last sample of each run.
    ASSERT_EQ(buf->length(), 16 * 512);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(buf->channel(0)[k * 2048], static_cast<float>(s.steps[static_cast<size_t>(k)]));
        EXPECT_FLOAT_EQ(buf->channel(0)[k * 2048 + 2047],
                        static_cast<float>(s.steps[static_cast<size_t>(k)]));
    }
}

TEST(SynthPlay, LiveUpdateMovesLevelAndModAmountOfSoundingVoices) {
    Patch p = sinePatch({{"mods", Json::array({{{"src", "mw"}, {"dst", "amp"}, {"amt", 0.2}}})}});
    Rig r(p, 0.5);
    NoteHandle h = r.synth.noteOn(69, 0);
    // After the note has started, the level and the amp route's amount are changed, and slot 1 of
    // the copy gets a velocity-to-pan route.
    p.osc[0].level = 0.5;
    p.mods[0].amt = -0.5;
    p.mods[1] = {"vel", "pan", 0.3, "lin", {}};
    r.synth.setPatch(p);
    r.synth.liveUpdate();
    // Renders to 0.3 s so that the updated values have taken effect before they are read.
    r.until(0.3);
    // Part gain = level × 0.32 = 0.5 × 0.32 = 0.16.
    EXPECT_NEAR(h.voice->parts[0].gain->gain.value(), 0.5 * 0.32, 1e-4);
    ASSERT_EQ(h.voice->mods.size(), 2u); // the new slot was wired
    EXPECT_NEAR(h.voice->mods[0].gain->gain.value(), -0.5, 1e-4);
}

} // namespace synth_play_test
} // namespace sv::test
