// Every oscillator and filter kind sounds, stays finite, and random patches never blow up.
#include "synth_render.hpp"

#include "core/audio/patch/patch_tables.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/synth/invalid_audio.hpp"
#include "core/audio/synth/oscillators.hpp"
#include "core/audio/synth/synth_tables.hpp"

#include <gtest/gtest.h>

namespace sv::test {
namespace synth_kinds_test {

// rms is taken over part of the note. finite is cleared by any NaN or infinite sample in either
// channel, and peak is the largest magnitude among finite samples only.
struct Measured {
    double rms = 0;
    bool finite = true;
    double peak = 0;
};

// Renders one note from the voice bus (before the cleaner), so nothing masks bad samples.
Measured voiceBusNote(const Patch& p, double seconds = 0.5, int midi = 57, uint64_t seed = 7) {
    OfflineContext ctx(2, static_cast<int64_t>(seconds * RATE), RATE);
    // The sink handed to the synth as its output is never connected to the destination here, so
    // only the voice bus is rendered.
    auto sink = ctx.make<GainNode>();
    Synth s(
        p, 0.5, [&](Context&) -> AudioNode& { return *sink; }, Rng(seed));
    s.init(ctx);
    s.voiceBus()->connect(ctx.destination());
    // Two notes overlap. The first starts at 0.01 s and lasts 0.6×seconds; the second, a fifth
    // higher, starts at 0.05 s, lasts 0.4×seconds and passes 1.0 as its fourth argument. With the
    // default 0.5 s, they span 0.01–0.31 s and 0.05–0.25 s.
    s.playNote(midi, 0.01, seconds * 0.6);
    s.playNote(midi + 7, 0.05, seconds * 0.4, 1.0);
    const AudioBuffer b = ctx.render();
    Measured m;
    for (int c = 0; c < 2; ++c)
        for (int64_t i = 0; i < b.length(); ++i) {
            const float x = b.channel(c)[i];
            // Non-finite samples are kept out of peak, since std::max with a NaN would give an
            // order-dependent result.
            if (!std::isfinite(x))
                m.finite = false;
            else
                m.peak = std::max(m.peak, double(std::abs(x)));
        }
    // The RMS window starts at 0.1 s and spans 0.4×seconds, so it falls inside the first note.
    m.rms = rms(slice(b, 0.1, seconds * 0.4));
    return m;
}

// Every entry in WAVES is played with three unison copies and must stay finite. "smp" has no
// sample loaded, so it must be exactly silent and resolve to kind "none"; every other wave must
// exceed an RMS of 1e-3.
TEST(SynthKinds, EveryOscillatorTypeSoundsExceptASampleWithoutSample) {
    for (const Choice& w : WAVES) {
        const Patch p = sinePatch({{"osc", Json::array({{{"wave", w.key}, {"uni", 3}}})}});
        const Measured m = voiceBusNote(p);
        EXPECT_TRUE(m.finite) << w.key;
        if (w.key == "smp") {
            EXPECT_EQ(m.rms, 0) << w.key;
            EXPECT_STREQ(oscKindName(oscKind(p.osc[0])), "none");
        } else {
            EXPECT_GT(m.rms, 1e-3) << w.key;
        }
    }
}

// The kind mapping is not one-to-one: "sawtooth" maps to "basic", both "wt" and "pd" map to "wtw",
// and "smp" maps to "none".
TEST(SynthKinds, KindsFollowTheLoadedProcessors) {
    registerDspProcessors();
    struct Case {
        const char* wave;
        const char* kind;
    } cases[] = {{"sawtooth", "basic"}, {"noise", "noise"}, {"va", "va"},     {"wt", "wtw"},
                 {"pd", "wtw"},         {"fm", "fm"},       {"fm4", "fm4"},   {"smp", "none"},
                 {"phys", "phys"},      {"add", "add"},     {"fmx", "fmx"},   {"wc", "wc"},
                 {"chip", "chip"}};
    for (const Case& c : cases) {
        Osc o;
        o.wave = c.wave;
        EXPECT_STREQ(oscKindName(oscKind(o)), c.kind) << c.wave;
    }
}

// This covers 8 algorithms × 2 feedback amounts, 16 patches in all. Each has four operators with
// ratios 1 to 4 at level 0.6.
TEST(SynthKinds, EveryFmAlgorithmAndFeedbackSounds) {
    for (int alg = 1; alg <= 8; ++alg)
        for (double fb : {0.0, 0.8}) {
            Json ops = Json::array();
            for (int k = 0; k < 4; ++k)
                ops.push_back({{"r", k + 1}, {"l", 0.6}});
            const Patch p = sinePatch(
                {{"osc", Json::array({{{"wave", "fm4"}, {"alg", alg}, {"ofb", fb}, {"ops", ops}}})}});
            const Measured m = voiceBusNote(p);
            EXPECT_TRUE(m.finite) << fm4Alg(alg).name;
            EXPECT_GT(m.rms, 1e-3) << fm4Alg(alg).name << " fb " << fb;
        }
}

// This covers ten filter types × two routes, 20 patches. The second filter uses the same type at a
// 2000 Hz cutoff, and the audible threshold of 1e-4 is lower than in the oscillator tests.
TEST(SynthKinds, EveryFilterTypeSoundsSerialAndParallel) {
    const char* types[] = {"lowpass", "highpass", "bandpass", "notch", "ladder",
                           "svf",     "ms20",     "acid",     "comb",  "formant"};
    for (const char* t : types)
        for (const char* route : {"serial", "parallel"}) {
            const Patch p =
                sinePatch({{"osc", Json::array({{{"wave", "sawtooth"}}})},
                           {"filter", {{"type", t}, {"cutoff", 900}, {"res", 4}, {"env", 0.4}}},
                           {"filter2", {{"on", true}, {"type", t}, {"route", route}, {"cutoff", 2000}}}});
            const Measured m = voiceBusNote(p);
            EXPECT_TRUE(m.finite) << t << " " << route;
            EXPECT_GT(m.rms, 1e-4) << t << " " << route;
        }
}

// Random values for the fields a voice reads; mkPatch normalises whatever comes out.
Json randomPatch(Rng& rng) {
    // pick indexes a table with rng.below of its size and returns a copy of that entry's key as a
    // string.
    auto pick = [&](auto& list) {
        return std::string(list[static_cast<size_t>(rng.below(int(list.size())))].key);
    };
    auto num = [&](double lo, double hi) { return rng.range(lo, hi); };
    const char* filters[] = {"lowpass", "highpass", "bandpass", "notch", "ladder",
                             "svf",     "ms20",     "acid",     "comb",  "formant"};
    // Four oscillators, each with its own four operators. Every numeric field is drawn from a
    // range that reaches its extremes, for example ratio up to 16, index up to 20 and filter
    // resonance up to 30.
    Json oscs = Json::array();
    for (int i = 0; i < 4; ++i) {
        Json ops = Json::array();
        for (int k = 0; k < 4; ++k)
            ops.push_back({{"r", num(0.25, 12)},
                           {"f", num(-50, 50)},
                           {"l", num(0, 1)},
                           {"a", num(0, 0.5)},
                           {"d", num(0, 2)},
                           {"s", num(0, 1)},
                           {"rl", num(0, 2)},
                           {"v", num(0, 1)}});
        oscs.push_back({{"on", rng.next() < 0.7},
                        {"wave", pick(WAVES)},
                        {"oct", rng.below(5) - 2},
                        {"semi", rng.below(25) - 12},
                        {"detune", num(-100, 100)},
                        {"level", num(0, 1)},
                        {"uni", 1 + rng.below(7)},
                        {"spread", num(0, 100)},
                        {"modOnly", rng.next() < 0.2},
                        {"pos", num(0, 1)},
                        {"ratio", num(0.1, 16)},
                        {"index", num(0, 20)},
                        {"idecay", num(0, 3)},
                        {"vshape", rng.next() < 0.5 ? "saw" : "pulse"},
                        {"pw", num(0, 1)},
                        {"sync", num(1, 8)},
                        {"fold", num(0, 1)},
                        {"drift", num(0, 1)},
                        {"sub", num(0, 1)},
                        {"alg", 1 + rng.below(8)},
                        {"ofb", num(0, 1)},
                        {"ops", ops}});
    }
    // Six modulation routings, each with a random source, destination and curve from the tables
    // and an amount between −1 and 1.
    Json mods = Json::array();
    for (int i = 0; i < 6; ++i)
        mods.push_back(
            {{"src", pick(MOD_SRC)}, {"dst", pick(MOD_DST)}, {"amt", num(-1, 1)}, {"cv", pick(MOD_CURVES)}});
    auto env = [&] {
        return Json{{"a", num(0, 0.3)}, {"d", num(0, 2)}, {"s", num(0, 1)}, {"r", num(0, 0.5)}};
    };
    auto filter = [&] {
        return Json{{"type", filters[rng.below(10)]},
                    {"cutoff", num(20, 20000)},
                    {"res", num(0, 30)},
                    {"env", num(-1, 1)},
                    {"track", num(0, 1)},
                    {"slope", rng.next() < 0.5 ? 12 : 24},
                    {"drive", num(0, 1)},
                    {"vowel", num(0, 1)},
                    {"morph", num(0, 1)},
                    {"lmode", rng.next() < 0.5 ? "lp24" : "hp"}};
    };
    // The second filter is the same random filter, switched on and set to serial or parallel on
    // separate coin flips.
    Json f2 = filter();
    f2["on"] = rng.next() < 0.5;
    f2["route"] = rng.next() < 0.5 ? "serial" : "parallel";
    return {{"osc", oscs},
            {"filter", filter()},
            {"filter2", f2},
            {"aenv", env()},
            {"fenv", env()},
            {"menv", env()},
            {"lfo1", {{"wave", rng.next() < 0.5 ? "custom" : "square"}, {"rate", num(0, 40)}}},
            {"lfo2", {{"wave", "sawtooth"}, {"rate", num(0, 40)}}},
            {"lfo3", {{"len", 1 + rng.below(16)}, {"rate", num(0, 20)}, {"smooth", num(0, 1)}}},
            {"sh", {{"rate", num(0, 40)}, {"smooth", num(0, 1)}}},
            {"mods", mods},
            {"xfm", rng.next() < 0.5 ? num(0, 1) : 0},
            {"glide", rng.next() < 0.5 ? num(0, 0.3) : 0},
            {"voice", {{"mode", rng.next() < 0.7 ? "poly" : "legato"}, {"velCurve", "hard"}}}};
}

// The suite runs with five seeds; each seed builds three random patches, so 15 patches are played
// in all.
class SynthFuzz : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SynthFuzz, RandomPatchesStayFiniteAndWithinSixteen) {
    Rng rng(GetParam());
    for (int i = 0; i < 3; ++i) {
        const Json j = randomPatch(rng);
        // Both the note (36 plus rng.below(60)) and the synth's seed come from the same rng. A
        // given seed therefore replays the same patches, notes and voice randomness.
        const Measured m = voiceBusNote(mkPatch(j), 0.4, 36 + rng.below(60), rng.nextU64());
        EXPECT_TRUE(m.finite) << j.dump();
        // The voice-bus peak may reach 16, and the full patch JSON is printed on failure so it can
        // be reproduced.
        EXPECT_LE(m.peak, 16.0) << j.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SynthFuzz, ::testing::Values(1u, 2u, 3u, 4u, 5u));

// The first flag selects the opening text, "Synthesis patch:" or "a synth:", and the place selects
// the part named. A non-empty patch name is appended after a middle dot, while an empty one adds
// nothing.
TEST(SynthReports, InvalidAudioTextsAndThrottle) {
    EXPECT_EQ(
        invalidAudioLog(true, PLACE_VOICES, 12, "Warm Pad"),
        "Synthesis patch: the synth voices produced invalid audio (12 samples removed) \u00b7 Warm Pad");
    EXPECT_EQ(invalidAudioLog(false, PLACE_RACK, 3, ""),
              "a synth: the effects rack produced invalid audio (3 samples removed)");
    EXPECT_EQ(invalidAudioBanner(),
              "A sound produced invalid audio for a moment; it was silenced so playback could continue. "
              "If it keeps happening, save Options \u2192 Diagnostics and send it.");
    // A function passed to invalidAudioBanner is applied to the banner text; here it wraps the
    // text in brackets.
    EXPECT_EQ(invalidAudioBanner([](std::string_view s) { return "[" + std::string(s) + "]"; }).front(), '[');
    InvalidAudioBanner banner;
    // Once a call at 1000 is allowed, the call at 8999 is refused and the call at 9000 is allowed,
    // so the next banner needs a gap of 8000 from the last allowed one.
    EXPECT_TRUE(banner.allow(1000));
    EXPECT_FALSE(banner.allow(8999));
    EXPECT_TRUE(banner.allow(9000));
}

// A live Synth adds its address to the end of SYNTHS and is removed when it is destroyed, so the
// size returns to its earlier value.
TEST(SynthReports, SynthRegistersItselfWhileAlive) {
    const size_t before = SYNTHS.size();
    {
        Synth s;
        EXPECT_EQ(SYNTHS.size(), before + 1);
        EXPECT_EQ(SYNTHS.back(), &s);
    }
    EXPECT_EQ(SYNTHS.size(), before);
}

} // namespace synth_kinds_test
} // namespace sv::test
