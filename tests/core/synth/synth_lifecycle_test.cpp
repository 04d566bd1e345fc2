// A synth across contexts, shadows, one-shot mono notes, per-voice controls and cleaner reports.
#include "synth_render.hpp"

#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"
#include "core/util/number.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace sv::test {
namespace synth_lifecycle_test {

// Context a has 4800 frames and context b has 24000. Calling init on b drops the voice made in a,
// and a later note renders in b.
TEST(SynthLifecycle, ANewContextDropsTheOldVoicesAndRebuilds) {
    OfflineContext a(2, 4800, RATE), b(2, 24000, RATE);
    Synth s(sinePatch());
    s.init(a);
    s.noteOn(60, 0);
    ASSERT_EQ(s.voices().size(), 1u);
    s.init(b); // an engine reset
    EXPECT_TRUE(s.voices().empty());
    EXPECT_EQ(s.context(), &b);
    s.noteOn(69, 0);
    // The window from 0.2 to 0.4 s must pitch to MIDI 69's 440 Hz within 2 Hz.
    EXPECT_NEAR(pitchOf(slice(b.render(), 0.2, 0.2)), 440, 2);
    s.reset();
}

// Before init, noteOn returns false and the other calls leave no voices behind.
TEST(SynthLifecycle, NotesBeforeInitAreIgnored) {
    Synth s;
    EXPECT_FALSE(s.noteOn(60, 0));
    s.noteOff({}, 0);
    s.allOff();
    s.liveUpdate();
    EXPECT_TRUE(s.voices().empty());
}

// The follower's own patch would play note 57 at 220 Hz. The leader's patch raises it one octave,
// so 440 Hz shows that follow() took effect.
TEST(SynthLifecycle, AShadowPlaysTheOtherSynthsPatch) {
    Synth leader(sinePatch({{"osc", Json::array({{{"oct", 1}}})}}));
    Rig r(sinePatch(), 0.5);
    r.synth.follow(&leader);
    r.synth.noteOn(57, 0);
    EXPECT_EQ(r.synth.patch(), leader.patch());
    EXPECT_NEAR(pitchOf(slice(r.render(), 0.2, 0.2)), 440, 2);
}

TEST(SynthLifecycle, MonoOneShotsReleaseThePreviousOneAtTheNextStart) {
    Rig r(sinePatch({{"voice", {{"mode", "mono"}}}, {"aenv", {{"r", 0.05}}}}), 1.0);
    NoteHandle a = r.synth.playNote(60, 0, 0.8);
    NoteHandle b = r.synth.playNote(64, 0.3, 0.2);
    // When note b starts at 0.3 s, mono mode cuts note a short of its 0.8 s length. Its end
    // becomes 0.3 + 1.6 × the 0.05 release + 0.06 = 0.44 s.
    const double end = 0.3 + 1.6 * 0.05 + 0.06;
    EXPECT_DOUBLE_EQ(a.voice->end, end);
    const AudioBuffer out = r.render();
    // By 0.5 s, after that end, note 60 must be silent while note 64 is still sounding.
    EXPECT_LT(toneAmp(slice(out, 0.5, 0.2), mtof(60)), 1e-4);
    EXPECT_GT(toneAmp(slice(out, 0.35, 0.15), mtof(64)), 0.5 * SINE_UNIT);
    (void)b;
}

// Pressure is routed to amplitude at −0.5. Full pressure on voice b should halve it, and a
// 7-semitone bend on voice a moves it from 57 to 64.
TEST(SynthLifecycle, PerVoiceBendAndPressureReachOnlyThatVoice) {
    const Patch p = sinePatch({{"mods", Json::array({{{"src", "press"}, {"dst", "amp"}, {"amt", -0.5}}})}});
    Rig r(p, 0.6);
    NoteHandle a = r.synth.noteOn(57, 0);
    NoteHandle b = r.synth.noteOn(69, 0);
    r.synth.setVoiceBend(*a.voice, 7);
    r.synth.setVoiceSrc(*b.voice, "press", 1);
    const auto out = slice(r.render(), 0.3, 0.25);
    // Both notes use the same default velocity, so voice a's velocity sets the expected level for
    // both.
    const double level = a.voice->vel * SINE_UNIT;            // both notes at the same velocity
    EXPECT_NEAR(toneAmp(out, mtof(64)), level, 0.02 * level); // a, a fifth up
    // Note 57 must be gone, showing the bend moved voice a rather than adding a second tone.
    EXPECT_LT(toneAmp(out, mtof(57)), 0.01 * level);
    EXPECT_NEAR(toneAmp(out, 440), 0.5 * level, 0.02 * level); // b, pressed down to half
}

TEST(SynthLifecycle, InvalidAudioIsCleanedAndReportedWithThePatchName) {
    Patch p = sinePatch();
    p.extra = {{"name", "Broken"}};
    OfflineContext ctx(2, 24000, RATE);
    Synth s(p);
    s.init(ctx);
    std::vector<InvalidAudioReport> reports;
    s.onInvalidAudio = [&](const InvalidAudioReport& r) { reports.push_back(r); };
    // A constant 1 passed through a wave shaper whose two-point curve is all NaN feeds NaN
    // straight into the voice bus.
    auto src = ctx.make<ConstantSourceNode>(1.f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto bad = ctx.make<WaveShaperNode>(WaveShaperOptions{{nan, nan}});
    src->connect(*bad);
    bad->connect(*s.voiceBus());
    src->start(0);
    const AudioBuffer out = ctx.render();
    // pump() runs after rendering and before the reports are read.
    ctx.pump();
    // Every output frame must be zero where NaN went in.
    for (int64_t i = 0; i < out.length(); ++i)
        ASSERT_EQ(out.channel(0)[i], 0.f);
    ASSERT_FALSE(reports.empty());
    EXPECT_GT(reports[0].count, 0);
    // The log text is built from the reported count, so it matches however many samples were
    // removed, and it ends with the patch name "Broken".
    EXPECT_EQ(reports[0].log, "a synth: the synth voices produced invalid audio (" +
                                  numText(static_cast<double>(reports[0].count)) +
                                  " samples removed) \u00b7 Broken");
}

} // namespace synth_lifecycle_test
} // namespace sv::test
