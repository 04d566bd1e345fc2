// Voice allocation: caps, stealing, release tails, kill and steal timing, the amplitude envelope.
#include "synth_render.hpp"

#include "core/audio/synth/voice_graph.hpp"
#include "core/util/number.hpp"

#include <gtest/gtest.h>

namespace sv::test {
namespace synth_voices_test {

TEST(SynthVoices, CapOfTwoKillsTheOldestWhenAThirdKeyStarts) {
    Rig r(sinePatch({{"voice", {{"count", 2}}}}), 1.0);
    // With offline render turned off, the two-voice cap is enforced as it is in live play.
    r.synth.setOfflineRender(false); // caps apply as in live play
    const int keys[3] = {60, 64, 67};
    for (int i = 0; i < 3; ++i) {
        // Moves the context to 0, 0.2 and 0.4 s and strikes each key at that time, so the three
        // voices have distinct start times.
        r.until(0.2 * i);
        r.synth.noteOn(keys[i], r.ctx.currentTime());
    }
    ASSERT_EQ(r.synth.activeVoices(), 2);
    // The third key killed the oldest voice, C; the voice list holds the survivors, oldest first.
    EXPECT_EQ(r.synth.voices()[0]->midi, 64);
    EXPECT_EQ(r.synth.voices()[1]->midi, 67);
    const AudioBuffer b = r.render();
    // C sounds before G starts and is silent 0.03 s after (killed within 0.02 s).
    EXPECT_GT(toneAmp(slice(b, 0.25, 0.1), mtof(60)), 0.2 * SINE_UNIT);
    EXPECT_LT(toneAmp(slice(b, 0.5, 0.2), mtof(60)), 1e-3 * SINE_UNIT);
    EXPECT_GT(toneAmp(slice(b, 0.5, 0.2), mtof(64)), 0.5 * SINE_UNIT);
}

TEST(SynthVoices, RepeatingAKeyKeepsAtMostOneTail) {
    Rig r(sinePatch({{"aenv", {{"r", 2.0}}}}), 2.0);
    for (int i = 0; i < 6; ++i) {
        const double t = 0.1 * i;
        r.synth.playNote(60, t, 0.05);
        int tails = 0, sounding = 0;
        for (auto& v : r.synth.voices()) {
            // A tail is a released, unstolen voice that started before the current note.
            tails += v->released && !v->stolen && v->start < t;
            sounding += !v->stolen;
        }
        EXPECT_LE(tails, 1) << "after note " << i;
        // At most the new note and one tail can sound; older tails of the same key were stolen.
        EXPECT_LE(sounding, 2) << "after note " << i;
    }
}

TEST(SynthVoices, ReleasingVoicesAreCappedAtFourOrTheVoiceCount) {
    // Ten 1 ms notes 10 ms apart, with a 3 s release that keeps every tail ringing; the voice
    // count is two, so the tail cap here is four.
    Rig r(sinePatch({{"aenv", {{"r", 3.0}}}, {"voice", {{"count", 2}}}}), 1.0);
    for (int k = 0; k < 10; ++k)
        r.synth.playNote(60 + k, 0.01 * k, 0.001);
    int tails = 0;
    for (auto& v : r.synth.voices())
        tails += v->released && !v->stolen;
    // The last note is still due for release, so it counts among the tails too.
    EXPECT_LE(tails, 5);
    EXPECT_GE(tails, 4);
}

TEST(SynthVoices, LivePlayHoldsAtMostSixteenActiveAndFortyInAll) {
    // Sixty keys, one every 10 ms from MIDI 30, with a 5 s release that outlasts the test.
    Rig r(sinePatch({{"aenv", {{"r", 5.0}}}, {"voice", {{"count", 16}}}}), 1.0);
    r.synth.setOfflineRender(false);
    for (int k = 0; k < 60; ++k) {
        r.until(0.01 * k);
        NoteHandle h = r.synth.noteOn(30 + k, r.ctx.currentTime());
        // Two of every three notes are released at once, so tails pile up alongside the held
        // notes.
        if (k % 3) r.synth.noteOff(h, r.ctx.currentTime());
        ASSERT_LE(r.synth.activeVoices(), 16);
        ASSERT_LE(r.synth.voices().size(), 40u);
        // The newest note is always at the back of the list.
        EXPECT_EQ(r.synth.voices().back()->midi, 30 + k);
    }
    for (size_t i = 1; i < r.synth.voices().size(); ++i) // oldest first, none lost out of order
        EXPECT_LT(r.synth.voices()[i - 1]->midi, r.synth.voices()[i]->midi);
}

TEST(SynthVoices, ReleaseEndsAtOnePointSixTimesTheReleasePlusSixtyMs) {
    const double r = 0.3, off = 0.4;
    Rig rig(sinePatch({{"aenv", {{"r", r}}}}), 1.5);
    NoteHandle h = rig.synth.noteOn(69, 0);
    rig.synth.noteOff(h, off);
    // 0.4 + 1.6 × 0.3 + 0.06 = 0.94 s.
    const double end = off + 1.6 * r + 0.06;
    EXPECT_DOUBLE_EQ(h.voice->end, end);
    const AudioBuffer b = rig.render();
    // Sound still remains in 0.92–0.935 s, just before the end, and from 0.95 s on the output is
    // exactly zero.
    EXPECT_GT(peak(slice(b, end - 0.02, 0.015)), 1e-5);
    EXPECT_EQ(peak(slice(b, end + 0.01, 0.3)), 0.0);
}

TEST(SynthVoices, AReleasedVoiceFadesOutInsteadOfSteppingToZeroAtItsEnd) {
    // At the end time the release is still about -56 dB below the peak; the sources stop there.
    // Low notes, so the sine itself moves little from one sample to the next at that level.
    for (double r : {0.05, 0.3, 1.0})
        for (int midi : {33, 36, 40}) {
            const double off = 0.3;
            // Nine cases, three release times by three low notes; each render runs 0.3 s past the
            // end time.
            Rig rig(sinePatch({{"aenv", {{"r", r}}}}), off + 1.6 * r + 0.3);
            NoteHandle h = rig.synth.noteOn(midi, 0);
            rig.synth.noteOff(h, off);
            const double end = h.voice->end;
            const AudioBuffer b = rig.render();
            // The sustained peak between 0.1 and 0.3 s is the reference for the step limit.
            const double top = peak(slice(b, 0.1, 0.2));
            ASSERT_GT(top, 0.05);
            for (int ch : {0, 1}) {
                // A 20 ms window centred on the end time, checked on both channels.
                const std::vector<float> x = slice(b, end - 0.01, 0.02, ch);
                double step = 0;
                for (size_t i = 1; i < x.size(); ++i)
                    step = std::max(step, std::abs(double(x[i]) - x[i - 1]));
                // -80 dB of the peak: far below the -56 dB step an abrupt end makes.
                EXPECT_LT(step, 1e-4 * top) << "release " << r << " s, note " << midi << ", channel " << ch;
            }
            EXPECT_EQ(peak(slice(b, end, 0.2)), 0.0);
        }
}

TEST(SynthVoices, KillFadesWithinTwentyMsAndStealWithEightMsTimeConstant) {
    // One voice only, with a 1 s release, in live mode so that the cap kills.
    Rig r(sinePatch({{"voice", {{"count", 1}}}, {"aenv", {{"r", 1.0}}}}), 2.0);
    r.synth.setOfflineRender(false);
    r.synth.noteOn(60, 0);
    r.until(0.3);
    auto first = r.synth.voices()[0];
    const double t0 = r.ctx.currentTime();
    r.synth.noteOn(64, t0); // the cap kills the first voice
    EXPECT_TRUE(first->stolen);
    // A killed voice ends 30 ms after the kill, and by 21 ms its amp gain is exactly zero.
    EXPECT_DOUBLE_EQ(first->end, t0 + 0.03);
    r.until(t0 + 0.021);
    EXPECT_EQ(first->amp->gain.value(), 0.f);

    // Stealing: a releasing voice of the retriggered key fades with a time constant of 8 ms.
    auto second = r.synth.voices()[0];
    // Releases the E voice through a handle built from the voice pointer and key 64.
    r.synth.noteOff({second, false, 64}, r.ctx.currentTime());
    r.until(0.6);
    const double t1 = r.ctx.currentTime();
    const double held = second->amp->gain.value();
    r.synth.noteOn(64, t1);
    EXPECT_TRUE(second->stolen);
    // A stolen voice ends 60 ms after the retrigger.
    EXPECT_DOUBLE_EQ(second->end, t1 + 0.06);
    // 1.0 / 128 × 128 / RATE is one sample past 8 ms; until renders whole quanta, so the context
    // stops at the next quantum boundary.
    r.until(t1 + 0.008 + 1.0 / 128 * 128 / RATE);
    // Exponential decay from the held gain over the time actually rendered; about 8 ms in, that is
    // roughly e^−1 ≈ 0.37 of it.
    const double expected = held * std::exp(-(r.ctx.currentTime() - t1) / 0.008);
    EXPECT_NEAR(second->amp->gain.value(), expected, 0.01 * held);
}

TEST(SynthVoices, AmplitudeFollowsEnvAtWithinOnePercent) {
    const Patch p = sinePatch({{"aenv", {{"a", 0.05}, {"d", 0.3}, {"s", 0.4}, {"r", 0.2}}}});
    Rig r(p, 0.8);
    // Struck at 10 ms and never released, so only the attack, decay and sustain are checked.
    NoteHandle h = r.synth.noteOn(69, 0.01, 0.8);
    const AudioBuffer b = r.render();
    const float* x = b.channel(0);
    const double vel = h.voice->vel;
    // 48000 / 440 ≈ 109.1, so a 110-sample window always holds a full cycle, and its largest
    // sample is the sine's peak.
    const int period = static_cast<int>(RATE / 440) + 1;
    int checked = 0;
    for (int start = static_cast<int>(0.012 * RATE); start + period < static_cast<int>(0.7 * RATE);
         start += period) {
        int at = start;
        for (int i = start; i < start + period; ++i)
            if (std::abs(x[i]) > std::abs(x[at])) at = i;
        const double want = r.synth.envAt(*h.voice, at / RATE) * SINE_UNIT;
        // The tolerance is 1% of the velocity-scaled full level.
        ASSERT_NEAR(std::abs(x[at]), want, 0.01 * vel * SINE_UNIT) << "at " << at / RATE << " s";
        ++checked;
    }
    // Windows from 0.012 s to 0.7 s give about 300 checks.
    EXPECT_GT(checked, 250);
}

TEST(SynthVoices, VoiceCostCountsCopiesProcessorsAndStages) {
    struct Case {
        const char* name;
        Json patch;
        double cost;
    } cases[] = {
        {"saw x3, 12 dB", {{"osc", {{{"wave", "sawtooth"}, {"uni", 3}}}}}, 1 + 3 + 0.4},
        {"saw, 24 dB", {{"osc", {{{"wave", "sawtooth"}}}}, {"filter", {{"slope", 24}}}}, 1 + 1 + 0.8},
        {"va x3", {{"osc", {{{"wave", "va"}, {"uni", 3}}}}}, 1 + 2 + 3 * 1.2 + 0.4},
        {"fm x2", {{"osc", {{{"wave", "fm"}, {"uni", 2}}}}}, 1 + 4 + 0.4},
        {"noise", {{"osc", {{{"wave", "noise"}, {"uni", 5}}}}}, 1 + 0.5 + 0.4},
        {"fm4 feedback", {{"osc", {{{"wave", "fm4"}, {"ofb", 0.3}}}}}, 1 + 7 + 0.4},
        {"ladder", {{"filter", {{"type", "ladder"}}}}, 1 + 1 + 3},
        {"formant", {{"filter", {{"type", "formant"}}}}, 1 + 1 + 2.5},
        {"sample", {{"osc", {{{"wave", "smp"}}}}}, 1 + 0 + 0.4},
    };
    // Expected costs add 1 per voice, an oscillator term (3 for three saw copies, 2 + 3 × 1.2 for
    // three VA copies, 4 for two FM copies, 0.5 for noise at any copy count, 7 for fm4 with
    // feedback, 0 for a sample) and a filter term (0.4 at 12 dB, 0.8 at 24 dB, 3 for ladder, 2.5
    // for formant).
    for (const Case& c : cases) {
        // Each case is merged over sinePatch, so an osc entry edits its first oscillator and a
        // filter entry edits the default low-pass.
        Rig r(sinePatch(c.patch), 0.1);
        NoteHandle h = r.synth.noteOn(60, 0);
        EXPECT_NEAR(h.voice->cost, c.cost, 1e-9) << c.name;
    }
}

} // namespace synth_voices_test
} // namespace sv::test
