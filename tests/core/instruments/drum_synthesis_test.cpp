// Drum synthesis measured on offline renders: chokes, the output stage, chip tables and steps,
// clap bursts, the scope guard, parameter locks and hits that must never break.
#include "drum_test_util.hpp"

#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"
#include "core/instruments/drums/drum_chip.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sv {
namespace drum_synthesis_test {

using namespace drumtest;

// Amplitude of the open hat's 1 kHz sine (the hat is nearly silent) around time t.
double toneAt(const std::vector<float>& x, double t) {
    // Reading a 2 ms window keeps at least one peak of the 1 kHz tone inside it.
    return peak(x, t, t + 0.002);
}

// With no kit name, the open hat is a 1 kHz sine at full level and the closed hat is a silent 3
// kHz sine. Only the open hat's tone can then be measured. The open hat hits at 10 ms, and the
// closed hat comes hatDelay after it.
std::vector<float> chokeRender(const std::string& kitName, double hatDelay, bool withHat = true) {
    Drums d;
    if (kitName.empty())
        d.setWorkingKit(testKit({{"ohat", sineTone(1000, 1)}, {"hat", sineTone(3000, 0)}}));
    else
        d.setWorkingKit(*dsBuiltinKit(kitName));
    return renderWith(d, 0.4, [&](DrumEngine& e) {
        d.trigger(e, "ohat", 0.01, 1);
        if (withHat) d.trigger(e, "hat", 0.01 + hatDelay, 1);
    });
}

TEST(DrumChoke, ClosedHatCutsOpenHatWithSixMsFade) {
    const auto free = chokeRender("", 0, false);
    // The closed hat lands at 0.01 + 0.1 = 0.11 s, which is the cut time t below.
    const auto cut = chokeRender("", 0.1);
    const double t = 0.11;
    // Before the cut both renders agree.
    EXPECT_NEAR(toneAt(cut, 0.1), toneAt(free, 0.1), 1e-3);
    // One time constant after the cut the level is e^-1 of the free-ringing one, five later
    // nearly nothing (tolerance: 2 ms read window on a decaying tone).
    const double ratio6 = toneAt(cut, t + 0.006) / toneAt(free, t + 0.006);
    EXPECT_NEAR(ratio6, std::exp(-1.0), 0.08);
    // Thirty ms is five 6 ms time constants: e^-5 ≈ 0.0067, under the 0.012 bound.
    EXPECT_LT(toneAt(cut, t + 0.03) / toneAt(free, t + 0.03), 0.012);
    EXPECT_LT(peak(cut, 0.2, 0.4), 5e-4); // only the near-silent closed hat remains
}

TEST(DrumChoke, HitsWithinHalfAMillisecondBothRing) {
    const auto free = chokeRender("", 0, false);
    // A closed hat 0.4 ms after the open one leaves the open hat ringing, while one 0.7 ms after
    // chokes it.
    const auto same = chokeRender("", 0.0004);
    EXPECT_NEAR(toneAt(same, 0.2), toneAt(free, 0.2), 1e-4);
    const auto later = chokeRender("", 0.0007);
    EXPECT_LT(toneAt(later, 0.2), 5e-4);
}

TEST(DrumChoke, ClassicNeverChokesButOtherKitsDo) {
    // The classic open hat is noise: compare its energy after the closed hat has died away.
    const double alone = rms(chokeRender("Classic", 0.1, false), 0.18, 0.26);
    const double classic = rms(chokeRender("Classic", 0.1), 0.18, 0.26);
    ASSERT_GT(alone, 1e-3);
    // With the closed hat, Classic's open-hat energy stays within 35% of the energy it has alone.
    // The 808-style open hat drops below 1% of it.
    EXPECT_NEAR(classic / alone, 1, 0.35);
    const double synth = rms(chokeRender("808-style", 0.1), 0.18, 0.26);
    EXPECT_LT(synth, alone * 0.01);
}

TEST(DrumChoke, ChokeGroupsFromTheKitMap) {
    Drums d;
    DrumKit k = testKit({{"ohat", sineTone(1000, 1)}, {"hat", sineTone(3000, 0)}});
    // An empty choke map (not an absent one) turns choking off, so the open hat keeps ringing past
    // the closed hat.
    k.choke = std::map<std::string, int>{}; // an empty map: nothing chokes
    d.setWorkingKit(k);
    const auto out = renderWith(d, 0.3, [&](DrumEngine& e) {
        d.trigger(e, "ohat", 0.01, 1);
        d.trigger(e, "hat", 0.11, 1);
    });
    EXPECT_GT(toneAt(out, 0.2), 0.1);
}

struct NodeCount {
    int shapers = 0, lowpasses = 0;
};
// Takes the base kick with drive and low-pass set, then counts the wave shapers and low-pass
// filters the engine records in its trace for one hit.
NodeCount kickNodes(double drive, double lp) {
    Drums d;
    DrumVoice kick = dsKitBase().at("kick");
    kick.p["drive"] = drive;
    kick.p["lp"] = lp;
    d.setWorkingKit(testKit({{"kick", kick}}));
    std::vector<AudioNode*> trace;
    NodeCount n;
    renderWith(d, 0.05, [&](DrumEngine& e) {
        e.trace = &trace;
        d.trigger(e, "kick", 0, 1);
        for (AudioNode* a : trace) {
            if (dynamic_cast<WaveShaperNode*>(a)) ++n.shapers;
            if (auto* f = dynamic_cast<BiquadFilterNode*>(a); f && f->type() == BiquadType::Lowpass)
                ++n.lowpasses;
        }
    });
    return n;
}

TEST(DrumOut, DriveAndToneBuildOnlyWhenUsed) {
    const NodeCount plain = kickNodes(0, 16000);
    EXPECT_EQ(plain.shapers, 0);
    EXPECT_EQ(plain.lowpasses, 0);
    const NodeCount both = kickNodes(0.5, 2000);
    EXPECT_EQ(both.shapers, 1);
    EXPECT_EQ(both.lowpasses, 1);
    // Drive 0.01 and cutoff 15900 still build no node. A shaper needs drive above the first, and a
    // low-pass needs a cutoff below the second.
    const NodeCount edge = kickNodes(0.01, 15900); // the thresholds themselves stay plain
    EXPECT_EQ(edge.shapers, 0);
    EXPECT_EQ(edge.lowpasses, 0);
}

// Returns the smallest shift p at which the whole sequence repeats itself, or -1 when none is
// found. The search goes up to half the length, so at least two periods must fit.
int period(const std::vector<float>& s) {
    for (int p = 1; p < static_cast<int>(s.size()) / 2; ++p) {
        bool same = true;
        for (size_t i = 0; i + static_cast<size_t>(p) < s.size() && same; ++i)
            same = s[i] == s[i + static_cast<size_t>(p)];
        if (same) return p;
    }
    return -1;
}

TEST(DrumChip, ShiftRegisterPeriods) {
    // The long register mode repeats every 32767 samples, so it gets 2 × 32767 + 10 samples to
    // show two periods. The short mode repeats every 93. The output only ever takes ±0.8.
    EXPECT_EQ(period(chipLfsr(false, 2 * 32767 + 10)), 32767);
    EXPECT_EQ(period(chipLfsr(true, 2000)), 93);
    const auto s = chipLfsr(false, 4);
    for (float x : s)
        EXPECT_TRUE(x == 0.8f || x == -0.8f);
}

TEST(DrumChip, VolumeStepsReachZeroInFiniteSteps) {
    const auto v = chipVolumeSteps(1, 0.12);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v.back(), 0);
    EXPECT_GT(v[7], 0);
    // The first level after one 1/60 s step: 15 × 2^(-(1/60)/0.03) ≈ 10.2, rounded on a 0..15
    // scale to 10/15. The list always ends at exactly 0, and even very long decays stop within 200
    // steps.
    EXPECT_NEAR(v[0], std::round(15 * std::pow(2.0, -(1 / 60.0) / 0.03)) / 15, 1e-12);
    EXPECT_LE(chipVolumeSteps(1, 1000).size(), 200u);
    EXPECT_LE(chipVolumeSteps(1, 1.5).size(), 200u);
    EXPECT_EQ(chipVolumeSteps(1, 1.5).back(), 0);
}

TEST(DrumChip, TriangleAndDuty) {
    // The 32-step triangle table falls from 1 at index 0 to -1 at index 15, then climbs back to 1
    // at index 31.
    EXPECT_EQ(chipTriangleStep(0), 1);
    EXPECT_EQ(chipTriangleStep(15), 0 / 7.5 - 1);
    EXPECT_EQ(chipTriangleStep(31), 15 / 7.5 - 1);
    // Duty fractions map to table indexes: 0.125 to 0, 0.2 to 1 and 0.5 to 3.
    EXPECT_EQ(chipDutyIndex(0.5), 3);
    EXPECT_EQ(chipDutyIndex(0.2), 1);
    EXPECT_EQ(chipDutyIndex(0.125), 0);
}

TEST(DrumChip, StepsAtSixtyHertz) {
    // A triangle kick of the 8-bit kit: its level holds between 1/60 s steps.
    Drums d;
    d.setWorkingKit(*dsBuiltinKit("8-bit"));
    const auto out = renderWith(d, 0.4, [&](DrumEngine& e) { d.trigger(e, "kick", 0, 1); });
    EXPECT_GT(peak(out, 0, 0.05), 0.2);
    EXPECT_LT(peak(out, 0.3, 0.4), 1e-6); // decay 0.18: zero after 13 steps (0.217 s) + 20 ms
    // The pitch drops from 260 Hz towards 260 / 2^(30/12).
    EXPECT_GT(zeroCrossHz(out, 0.0, 0.03), 150);
    EXPECT_LT(zeroCrossHz(out, 0.12, 0.2), 80);
}

// Times (s) where the signal rises from silence: 1 ms blocks whose peak passes thr after at
// least 3 ms of blocks under thr / 3.
std::vector<double> onsets(const std::vector<float>& x, double thr) {
    std::vector<double> o;
    const size_t block = 44;
    int quiet = 100;
    for (size_t b = 0; b + block <= x.size(); b += block) {
        double p = 0;
        for (size_t i = b; i < b + block; ++i)
            p = std::max(p, double(std::abs(x[i])));
        if (p > thr) {
            if (quiet >= 3) {
                size_t i = b;
                while (std::abs(x[i]) <= thr)
                    ++i;
                o.push_back(double(i) / SR);
            }
            quiet = 0;
        } else if (p < thr / 3) {
            ++quiet;
        }
    }
    return o;
}

TEST(DrumClap, BurstsAtTheirSpacingAndTailWithTheLast) {
    Drums d;
    DrumVoice c{"clap",
                {{"freq", 1200}, {"q", 1}, {"bursts", 3}, {"spread", 25}, {"tail", 0.2}, {"level", 1}}};
    d.setWorkingKit(testKit({{"clap", c}}));
    DrumVoice quietTail = c;
    // A short 0.03 s tail is used so the tail does not fill the gaps and hide the later bursts'
    // onsets.
    quietTail.p["tail"] = 0.03;
    d.setWorkingKit(testKit({{"clap", quietTail}}));
    auto out = renderWith(d, 0.2, [&](DrumEngine& e) { d.trigger(e, "clap", 0.01, 1); });
    auto o = onsets(out, 0.02);
    ASSERT_EQ(o.size(), 3u);
    // The bursts are 25 ms apart from the 10 ms hit: 0.010, 0.035 and 0.060 s.
    EXPECT_NEAR(o[0], 0.010, 0.001);
    EXPECT_NEAR(o[1], 0.035, 0.001);
    EXPECT_NEAR(o[2], 0.060, 0.001);
    // A long tail rings from the last burst: sound well past a burst's 12 ms.
    d.setWorkingKit(testKit({{"clap", c}}));
    out = renderWith(d, 0.2, [&](DrumEngine& e) { d.trigger(e, "clap", 0.01, 1); });
    EXPECT_GT(peak(out, 0.085, 0.09), 1e-3);

    // With a single burst, the tail starts with that burst. Sound at 35–40 ms, where a second
    // burst would have been, comes from the tail alone.
    c.p["bursts"] = 1;
    d.setWorkingKit(testKit({{"clap", c}}));
    out = renderWith(d, 0.2, [&](DrumEngine& e) { d.trigger(e, "clap", 0.01, 1); });
    o = onsets(out, 0.02);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_NEAR(o[0], 0.010, 0.001);
    EXPECT_GT(peak(out, 0.035, 0.04), 1e-3); // the tail started with the burst
}

TEST(DrumTone, BandPassOffAtFortyHertzAndClickBypassesIt) {
    auto render = [](double bp, double noise) {
        Drums d(3);
        DrumVoice v = sineTone(400, 1, 0.3);
        v.p["bp"] = bp;
        v.p["noise"] = noise;
        d.setWorkingKit(testKit({{"perc", v}}));
        std::vector<AudioNode*> trace;
        int bands = 0;
        auto out = renderWith(d, 0.3, [&](DrumEngine& e) {
            e.trace = &trace;
            d.trigger(e, "perc", 0, 1);
            for (AudioNode* a : trace)
                if (auto* f = dynamic_cast<BiquadFilterNode*>(a); f && f->type() == BiquadType::Bandpass)
                    ++bands;
        });
        return std::make_pair(bands, out);
    };
    // A band-pass setting of 40 builds no band-pass filter, while 50 builds one.
    EXPECT_EQ(render(40, 0).first, 0);
    EXPECT_EQ(render(50, 0).first, 1);
    // A band-pass far from the tone leaves the noise click at full strength.
    const auto low = render(7000, 1).second;
    const auto none = render(0, 1).second;
    EXPECT_GT(peak(low, 0, 0.005), 0.3 * peak(none, 0, 0.005));
}

TEST(DrumEnv, ZeroPeakAndBrokenValuesStayFinite) {
    Drums d;
    for (const auto& kit : dsKits()) {
        d.setWorkingKit(kit);
        // Every voice of every kit is hit at velocity 0, NaN, negative and huge. Every output
        // sample must stay finite.
        for (double v : {0.0, std::nan(""), -1.0, 1e9}) {
            const auto out = renderWith(d, 0.1, [&](DrumEngine& e) {
                for (const auto& k : DS_VOICES)
                    d.trigger(e, k.key, 0.001, v);
            });
            for (float x : out)
                ASSERT_TRUE(std::isfinite(x)) << kit.name << " v=" << v;
        }
    }
    // Every model at the ends of its ranges.
    for (const auto& m : DS_MODELS)
        for (int end = 0; end < 2; ++end) {
            // Each model is played as the kick with every parameter at its minimum, then at its
            // maximum.
            DrumVoice v{m.key, {}};
            for (const auto& s : m.params)
                v.p[s.key] = end ? s.max : s.min;
            d.setWorkingKit(testKit({{"kick", v}}));
            const auto out = renderWith(d, 0.2, [&](DrumEngine& e) { d.trigger(e, "kick", 0, 1); });
            for (float x : out)
                ASSERT_TRUE(std::isfinite(x)) << m.key << " end " << end;
        }
}

TEST(DrumScope, GuardRestoresOnEveryPath) {
    Drums d;
    d.scope().kit = "Rock";
    d.scope().plock = {{"decay", 0.1}};
    // Inside with, the current kit is Trap. The guard changes the lock and the bus, and then the
    // callback throws. Afterwards the kit and the lock must be back to their old values.
    EXPECT_THROW(d.with("Trap",
                        [&] {
                            EXPECT_EQ(d.currentKit().name, "Trap");
                            DrumScopeGuard g(d);
                            g.plock({{"tune", 40}}).bus(nullptr);
                            throw std::runtime_error("caller failed");
                        }),
                 std::runtime_error);
    EXPECT_EQ(d.scope().kit, "Rock");
    EXPECT_EQ(d.scope().plock.at("decay"), 0.1);
    // with returns the callback's result, and the scoped kit "Rock" is current again after it.
    EXPECT_EQ(d.with("909-style", [&] { return d.currentKit().name; }), "909-style");
    EXPECT_EQ(d.currentKit().name, "Rock");
    // An unknown kit name plays the working kit.
    EXPECT_EQ(d.with("No such kit", [&] { return d.currentKit().name; }), "Classic");
}

TEST(DrumScope, ParameterLocksOverlayOneCall) {
    Drums d;
    d.setWorkingKit(*dsBuiltinKit("808-style"));
    auto tail = [&](bool lock) {
        return rms(renderWith(d, 1.0,
                              [&](DrumEngine& e) {
                                  DrumScopeGuard g(d);
                                  // The decay lock of 0.1 s cuts the 808 kick's tail, and the
                                  // unknown "bogus" key is ignored. When the guard ends, the lock
                                  // map is empty again.
                                  if (lock) g.plock({{"decay", 0.1}, {"bogus", 3}});
                                  d.trigger(e, "kick", 0, 1);
                              }),
                   0.2, 0.3);
    };
    EXPECT_GT(tail(false), 0.02);
    EXPECT_LT(tail(true), 1e-3);
    EXPECT_TRUE(d.scope().plock.empty());
}

TEST(DrumScope, HitsGoToTheScopedBus) {
    Drums d;
    d.setWorkingKit(*dsBuiltinKit("909-style"));
    OfflineContext ctx(2, 4410, SR);
    DrumEngine e = makeDrumEngine(ctx, 1, d.rng(), 1.0f);
    // A track bus at zero gain. A hit routed to it must leave the rendered output fully silent,
    // which shows nothing reached the destination another way.
    auto track = ctx.make<GainNode>(GainOptions{0}); // a muted track bus
    track->connect(ctx.destination());
    {
        DrumScopeGuard g(d);
        g.bus(track.get());
        d.trigger(e, "snare", 0, 1);
    }
    const AudioBuffer b = ctx.render();
    double p = 0;
    for (int64_t i = 0; i < b.length(); ++i)
        p = std::max(p, double(std::abs(b.channel(0)[i])));
    EXPECT_EQ(p, 0);
}

TEST(DrumFallback, UnknownModelOrMissingVoicePlaysClassic) {
    Drums d;
    DrumKit k = testKit({});
    (*k.voices)["snare"] = DrumVoice{"nonsense", {}};
    k.voices->erase("tom");
    d.setWorkingKit(k);
    for (const char* key : {"snare", "tom"}) {
        const auto out = renderWith(d, 0.4, [&](DrumEngine& e) { d.trigger(e, key, 0, 1); });
        EXPECT_GT(peak(out), 0.05) << key;
    }
}

} // namespace drum_synthesis_test
} // namespace sv
