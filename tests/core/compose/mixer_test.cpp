// Mixer settings, the solo rule, and the pump's time constants measured in a render.
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/compose/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sv {
namespace mixer_test {

// With nothing stored, normalizeMix returns per-part first-run levels, pans and duck depths, with
// flat EQ and no mute or solo. The table is indexed through mixIndex, so the check does not depend
// on slot order.
TEST(Mixer, DefaultsWhenNothingStored) {
    const MixSettings m = normalizeMix(nullptr);
    struct Want {
        const char* part;
        double vol, pan, duck;
    } want[] = {{"drums", 0, 0, 0},       {"chords", -4, 0, 0.5}, {"bass", -2, 0, 0.6}, {"melody", -3, 0, 0},
                {"counter", -7, 0.25, 0}, {"vocal", 0, 0, 0},     {"tracker", 0, 0, 0}};
    for (const auto& w : want) {
        const MixChannel& c = m.ch[size_t(mixIndex(w.part))];
        EXPECT_EQ(c.vol, w.vol) << w.part;
        EXPECT_EQ(c.pan, w.pan) << w.part;
        EXPECT_EQ(c.duck, w.duck) << w.part;
        // Adding the three band gains checks all of them in one assertion.
        EXPECT_EQ(c.lo + c.mid + c.hi, 0) << w.part;
        EXPECT_FALSE(c.mute || c.solo) << w.part;
    }
    EXPECT_EQ(m.rel, 0.18);
    EXPECT_EQ(MIX_PARTS.size(), 7u);
    EXPECT_STREQ(MIX_PARTS[4].name, "Counter");
}

// A malformed record is read field by field. Chords is a string rather than an object, so it falls
// back to the per-channel defaults. The out-of-range duck of 5 is capped at 0.9.
TEST(Mixer, StoredRecordsTakeChannelDefaultsForMissingFields) {
    const MixSettings m =
        normalizeMix(parseJson(R"({"bass":{"pan":-0.5,"duck":5},"chords":"junk","rel":0.3})"));
    const MixChannel& bass = m.ch[2];
    EXPECT_EQ(bass.vol, 0); // the channel default, not the first-run -2
    EXPECT_EQ(bass.pan, -0.5);
    EXPECT_EQ(bass.duck, 0.9);
    EXPECT_EQ(m.ch[1].vol, 0);
    EXPECT_EQ(m.rel, 0.3);
    // Writing the first-run defaults out with mixToJson and reading them back keeps the non-zero
    // pan and duck values, so stored records do not lose them.
    const MixSettings back = normalizeMix(mixToJson(defaultMix()));
    EXPECT_EQ(back.ch[4].pan, 0.25);
    EXPECT_EQ(back.ch[1].duck, 0.5);
}

// A muted channel never sounds. Once any channel is soloed, only soloed channels that are not
// muted sound, so a channel that is both muted and soloed leaves all three silent.
TEST(Mixer, SoloAndMuteDecideWhoSounds) {
    struct Case {
        std::vector<int> mutes, solos;
        std::vector<bool> sounds; // first three channels
    } cases[] = {{{}, {}, {true, true, true}},
                 {{1}, {}, {true, false, true}},
                 {{}, {2}, {false, false, true}},
                 {{}, {0, 2}, {true, false, true}},
                 {{2}, {2}, {false, false, false}}};
    for (const auto& c : cases) {
        MixSettings m;
        for (int i : c.mutes)
            m.ch[size_t(i)].mute = true;
        for (int i : c.solos)
            m.ch[size_t(i)].solo = true;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(mixSounds(m, i), c.sounds[i]) << i;
    }
    // The same rule is applied to the built node graph. Soloing channel 3 sets channel 0's volume
    // gain to 0, while channel 3 keeps its -3 dB level, about 0.708 linear.
    OfflineContext ctx(2, 128, 44100);
    Mixer mx = buildMixer(ctx, ctx.destination());
    MixSettings m = defaultMix();
    m.ch[3].solo = true;
    applyMix(mx, m);
    EXPECT_EQ(mx.ch[0].vol->gain.value(), 0);
    EXPECT_NEAR(mx.ch[3].vol->gain.value(), std::pow(10, -3.0 / 20), 1e-6);
    EXPECT_NEAR(mx.ch[4].pan->pan.value(), 0.25, 1e-6);
}

// A constant 1 into the chords channel, a kick at 0.1 s: the level at chosen times.
TEST(Mixer, PumpPullsAndReleasesWithItsTimeConstants) {
    const double rate = 44100;
    // The render is 0.6 s long, 26460 frames at 44100 Hz, which covers the pull at 0.1 s and 0.12
    // s of release after 0.13 s.
    OfflineContext ctx(2, int64_t(rate * 0.6), rate);
    Mixer mx = buildMixer(ctx, ctx.destination());
    MixSettings m;
    m.ch[1].duck = 0.5;
    m.rel = 0.18;
    applyMix(mx, m);
    auto src = ctx.make<ConstantSourceNode>(1.f);
    src->connect(mx.input(1));
    src->start(0);
    auto drums = ctx.make<ConstantSourceNode>(1.f);
    drums->connect(mx.input(0));
    drums->start(0);
    // The pump starts at 0.1 s and releases at 0.13 s. With rel = 0.18 the release constant is
    // 0.06 s, a third of rel. At dt = 0.004 the chords gain is 1 - 0.5(1 - e^-1), about 0.684.
    mixDuck(mx, m, 0.1);
    const AudioBuffer out = ctx.render();
    const double centre = std::cos(std::numbers::pi / 4); // centred mono into the panner, per side
    const auto at = [&](double t) { return out.channel(0)[int64_t(t * rate)] / centre; };
    const double drumsIn = std::pow(10.0, DRUM_INPUT_DB / 20); // the drums channel's input trim
    EXPECT_NEAR(at(0.09), 1 + drumsIn, 1e-3);                // drums + chords, no pump yet
    // Chords: 1 - 0.5 (1 - e^(-dt/0.004)); drums are never pumped.
    for (double dt : {0.002, 0.004, 0.01, 0.02})
        EXPECT_NEAR(at(0.1 + dt) - drumsIn, 1 - 0.5 * (1 - std::exp(-dt / 0.004)), 2e-3) << dt;
    // Release from 0.13 s towards 1 with a time constant of 0.06 s.
    const double g0 = 0.5 + 0.5 * std::exp(-0.03 / 0.004);
    // g0 is about 0.50028. After 0.06 s of release the chords sit at about 1 - 0.4997 e^-1,
    // roughly 0.816.
    for (double dt : {0.03, 0.06, 0.12})
        EXPECT_NEAR(at(0.13 + dt) - drumsIn, 1 - (1 - g0) * std::exp(-dt / 0.06), 2e-3) << dt;
}

// The meter shows a level of 0.1 as -20 dB and maps it to 40/60 of a 60 dB scale. A level of 0
// maps to 0, and a level of 2 (about +6 dB) is clamped to 1.
TEST(Mixer, MeterReadingAndText) {
    EXPECT_EQ(meterText({0.000005, 0}), "\u2212\u221e");
    EXPECT_EQ(meterText({0.1, 0.2}), "-20 dB");
    EXPECT_EQ(meterText({1, 1}), "0 dB");
    EXPECT_NEAR(meterFraction({0.1, 0}), 40.0 / 60, 1e-12);
    EXPECT_EQ(meterFraction({0, 0}), 0);
    EXPECT_EQ(meterFraction({2, 2}), 1);
    OfflineContext ctx(2, 4096, 44100);
    Mixer mx = buildMixer(ctx, ctx.destination());
    auto src = ctx.make<ConstantSourceNode>(0.5f);
    src->connect(mx.input(2));
    src->start(0);
    ctx.render();
    // A constant 0.5 into the bass channel reads as an RMS of about 0.354. The idle melody channel
    // reads 0.
    const MeterReading r = readMeter(*mx.ch[2].analyser);
    EXPECT_NEAR(r.rms, 0.5 * std::cos(std::numbers::pi / 4), 1e-3); // the analyser's mono down-mix
    EXPECT_NEAR(readMeter(*mx.ch[3].analyser).rms, 0, 1e-9);
}

} // namespace mixer_test
} // namespace sv
