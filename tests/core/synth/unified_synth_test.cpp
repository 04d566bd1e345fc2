// A Synth playing through its unified processor: stub voices and their times, exports on the
// classic graph, and chords that sound the same on both engines.
#include "core/audio/engine/fft.hpp"
#include "core/audio/synth/unified.hpp"
#include "synth_render.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace sv {
namespace unified_synth_test {

using test::RATE;

// A VA pulse at width 0.35 through a resonant low-pass, with a 3 Hz triangle LFO moving the width,
// and eight voices.
Json vaPwm() {
    return {
        {"osc",
         Json::array({{{"on", true}, {"wave", "va"}, {"vshape", "pulse"}, {"pw", 0.35}, {"level", 0.75}}})},
        {"filter", {{"type", "lowpass"}, {"cutoff", 3000}, {"res", 2}, {"env", 0.2}, {"track", 0.5}}},
        {"aenv", {{"a", 0.005}, {"d", 0.2}, {"s", 0.85}, {"r", 0.2}}},
        {"lfo1", {{"wave", "triangle"}, {"rate", 3}}},
        {"mods", Json::array({{{"src", "lfo1"}, {"dst", "pw"}, {"amt", 0.5}}})},
        {"voice", {{"count", 8}}},
        {"trim", 0}};
}

// A VA saw through a resonant, driven acid filter, with a filter envelope and velocity on cutoff.
Json acid() {
    return {{"osc", Json::array({{{"on", true}, {"wave", "va"}, {"vshape", "saw"}, {"level", 0.8}}})},
            {"filter",
             {{"type", "acid"}, {"cutoff", 500}, {"res", 14}, {"env", 0.6}, {"track", 0.3}, {"drive", 0.3}}},
            {"fenv", {{"a", 0.002}, {"d", 0.4}, {"s", 0.2}, {"r", 0.2}}},
            {"aenv", {{"a", 0.002}, {"d", 0.3}, {"s", 0.85}, {"r", 0.1}}},
            {"mods", Json::array({{{"src", "vel"}, {"dst", "cutoff"}, {"amt", 0.2}}})},
            {"voice", {{"count", 8}}},
            {"trim", 0}};
}

struct Engines {
    test::Rig rig;
    // Rig renders offline, so both the switch and the offline allowance come from the one flag;
    // with only the switch set, notes stay on the classic graph.
    Engines(const Json& patch, bool unified, double seconds) : rig(mkPatch(patch), seconds) {
        rig.synth.setUnifiedEngine(unified);
        rig.synth.allowUnifiedOffline(unified);
    }
};

TEST(UnifiedSynth, StubsCountAndLeaveOnTime) {
    Engines e(vaPwm(), true, 1);
    Synth& s = e.rig.synth;
    // A unified voice is a stub costing 0.6, and its note plays through the synth's unified node.
    NoteHandle h = s.noteOn(60, 0.1, 0.8);
    ASSERT_TRUE(h.voice);
    EXPECT_TRUE(h.voice->unified);
    EXPECT_DOUBLE_EQ(h.voice->cost, 0.6);
    EXPECT_NE(s.unifiedNode(), nullptr);
    NoteHandle h2 = s.noteOn(64, 0.1, 0.8);
    EXPECT_GT(h2.voice->uid, h.voice->uid);
    EXPECT_EQ(s.activeVoices(), 2);

    s.noteOff(h, 0.4);
    // 0.4 + 1.6 × 0.2 + 0.06 = 0.78 s, and disconnectAt comes 150 ms later, at 0.93 s.
    const double end = 0.4 + 1.6 * 0.2 + 0.06;
    EXPECT_DOUBLE_EQ(h.voice->end, end);
    EXPECT_DOUBLE_EQ(h.voice->disconnectAt, end + 0.15);
    // The release takes the voice out of the active count at once.
    EXPECT_EQ(s.activeVoices(), 1);
    e.rig.until(end + 0.1);
    // collect keeps the stub at 0.88 s and removes it at 0.94 s, once disconnectAt has passed.
    s.collect();
    EXPECT_EQ(s.voices().size(), 2u); // not yet: 150 ms after its end
    e.rig.until(end + 0.16);
    s.collect();
    EXPECT_EQ(s.voices().size(), 1u);

    s.killAll(); // a killed stub leaves at once
    EXPECT_TRUE(s.voices().empty());
}

TEST(UnifiedSynth, VoiceIdsComeFromOneCounterForEverySynth) {
    Engines a(vaPwm(), true, 0.5), b(vaPwm(), true, 0.5);
    const int first = a.rig.synth.noteOn(60, 0.1).voice->uid;
    const int second = b.rig.synth.noteOn(60, 0.1).voice->uid;
    const int third = a.rig.synth.noteOn(62, 0.1).voice->uid;
    // Ids run on across two Synths in the order their notes start, so the counter is shared
    // between them.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, second + 1);
}

TEST(UnifiedSynth, ExportsAndPlainPatchesPlayTheClassicGraph) {
    {
        // An offline render with only the switch on stays classic and builds no unified node.
        test::Rig rig(mkPatch(vaPwm()), 0.5); // an offline render with the switch on
        rig.synth.setUnifiedEngine(true);
        EXPECT_FALSE(rig.synth.noteOn(60, 0.1).voice->unified);
        EXPECT_EQ(rig.synth.unifiedNode(), nullptr);
    }
    Json plain = vaPwm();
    // A plain saw gains nothing from the unified engine, so it stays classic even with the switch
    // on.
    plain["osc"][0]["wave"] = "sawtooth";
    Engines e(plain, true, 0.5);
    EXPECT_FALSE(e.rig.synth.noteOn(60, 0.1).voice->unified);
    Engines off(vaPwm(), false, 0.5);
    EXPECT_FALSE(off.rig.synth.noteOn(60, 0.1).voice->unified);
}

TEST(UnifiedSynth, VoicesKeepTheEngineTheyStartedOn) {
    Engines e(vaPwm(), true, 1);
    Synth& s = e.rig.synth;
    NoteHandle u = s.noteOn(60, 0.05);
    // Turning the switch off affects only the notes started after it.
    s.setUnifiedEngine(false);
    NoteHandle c = s.noteOn(64, 0.05);
    EXPECT_TRUE(u.voice->unified);
    EXPECT_FALSE(c.voice->unified);
    s.noteOff(u, 0.3);
    s.noteOff(c, 0.3);
    const AudioBuffer out = e.rig.render();
    EXPECT_GT(test::rms(test::slice(out, 0.1, 0.2)), 0.01);
    // Both notes were released at 0.3 s with a 0.2 s release, so both end at 0.68 s, before the
    // 0.75 s window begins.
    EXPECT_LT(test::peak(test::slice(out, 0.75, 0.2)), 1e-4); // both have ended
}

// Power per octave band (62.5 Hz ... 16 kHz) of both channels, Hann-windowed 4096-point frames.
std::vector<double> octaveBands(const AudioBuffer& b, double from, double to) {
    // 4096 points at 48 kHz put the bins 11.72 Hz apart; frames overlap by half, with a hop of
    // 2048 samples.
    constexpr int N = 4096;
    RealFft fft(N);
    std::vector<float> in(N), out(N + 2);
    std::vector<double> bands(8, 0.0);
    for (int c = 0; c < 2; ++c)
        for (auto a = static_cast<int64_t>(from * RATE); a + N <= static_cast<int64_t>(to * RATE);
             a += N / 2) {
            for (int i = 0; i < N; ++i)
                in[i] = b.channel(c)[a + i] *
                        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / N));
            fft.forward(in.data(), out.data());
            for (int k = 1; k <= N / 2; ++k) {
                const double hz = k * RATE / N;
                // Band b spans 62.5 × 2^b Hz up to twice that; 1000 Hz gives log2(16) = 4. Bins
                // below 62.5 Hz and at or above 16 kHz are skipped.
                const int band = static_cast<int>(std::floor(std::log2(hz / 62.5)));
                if (band < 0 || band >= 8) continue;
                // The output is read as interleaved real and imaginary parts, one pair per bin,
                // and each bin adds its power.
                bands[band] += double(out[2 * k]) * out[2 * k] + double(out[2 * k + 1]) * out[2 * k + 1];
            }
        }
    return bands;
}

double stereoRms(const AudioBuffer& b, double from, double len) {
    const double l = test::rms(test::slice(b, from, len, 0)), r = test::rms(test::slice(b, from, len, 1));
    // The average of the two channels' powers.
    return std::sqrt((l * l + r * r) / 2);
}

AudioBuffer chord(const Json& patch, bool unified) {
    Engines e(patch, unified, 1.6);
    // No two notes an octave apart: their harmonics would add with the random start phases.
    for (int n : {48, 52, 55, 59, 62, 66, 69, 73})
        e.rig.synth.playNote(n, 0.05, 1.0, 0.8);
    return e.rig.render();
}

// Unified and classic agree within half a decibel, band by band within 1.5 dB wherever the
// band holds at least a thousandth of the loudest band's power.
TEST(UnifiedSynth, ChordsSoundTheSameOnBothEngines) {
    for (const auto& [name, patch] : {std::pair{"VA-PWM", vaPwm()}, std::pair{"acid", acid()}}) {
        const AudioBuffer classic = chord(patch, false);
        const AudioBuffer unified = chord(patch, true);
        const double dB = 20 * std::log10(stereoRms(unified, 0.1, 1.3) / stereoRms(classic, 0.1, 1.3));
        // A 0.5 dB limit on RMS allows about a 6% difference in amplitude.
        EXPECT_LT(std::abs(dB), 0.5) << name;
        const auto bc = octaveBands(classic, 0.1, 1.4), bu = octaveBands(unified, 0.1, 1.4);
        const double loudest = *std::max_element(bc.begin(), bc.end());
        double worst = 0;
        int worstBand = -1;
        for (size_t k = 0; k < bc.size(); ++k) {
            // Bands below a thousandth, or −30 dB, of the loudest classic band are left out.
            if (bc[k] < loudest * 1e-3) continue;
            // These are powers, so the difference is 10 log10 of their ratio.
            const double d = 10 * std::log10(bu[k] / bc[k]);
            if (std::abs(d) > std::abs(worst)) worst = d, worstBand = static_cast<int>(k);
        }
        // Prints both differences and the band of the largest one whether or not the checks pass.
        std::printf("%s chord: unified - classic RMS %+.2f dB; largest band difference %+.2f dB "
                    "(octave band from %g Hz)\n",
                    name, dB, worst, 62.5 * std::exp2(worstBand));
        EXPECT_LT(std::abs(worst), 1.5) << name;
    }
}

} // namespace unified_synth_test
} // namespace sv
