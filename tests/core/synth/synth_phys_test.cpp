// Physical-model, additive and FM Lab oscillators in a synth voice: unison stacking of whole
// nodes, the parameters a voice sets, and notes that sound and end.
#include "synth_render.hpp"

#include "core/audio/processors/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace sv::test {
namespace synth_phys_test {

const Json FMX = {{"ops", Json::array({{{"l", 0.8}}, {{"l", 0}, {"r", 2}}})},
                  {"m", Json::array({Json::array({0, 1, 0, 0, 0, 0})})},
                  {"index", 1.5},
                  {"warp", 1},
                  {"hq", true}};

TEST(SynthPhys, PhysAndFmLabUnisonStacksWholeNodesPannedAndScaled) {
    registerDspProcessors();
    for (const char* wave : {"fmx", "phys"}) {
        OfflineContext ctx(2, 4800, RATE);
        Synth s(
            sinePatch({{"osc", Json::array({{{"wave", wave}, {"uni", 4}, {"spread", 12}, {"fmx", FMX}}})}}));
        s.init(ctx);
        s.noteOn(57, 0);
        ASSERT_EQ(s.voices().size(), 1u);
        const OscPart& part = s.voices()[0]->parts[0];
        ASSERT_EQ(part.procs.size(), 4u) << wave;
        ASSERT_EQ(part.copies.size(), 4u);
        // The middle pair first, then the outer pair.
        EXPECT_NEAR(std::abs(part.copies[0].offset), 4, 1e-9);
        EXPECT_NEAR(std::abs(part.copies[3].offset), 12, 1e-9);
        std::set<double> offsets;
        for (size_t i = 0; i < 4; ++i) {
            const UnisonCopy& c = part.copies[i];
            offsets.insert(std::round(c.offset * 1e6) / 1e6);
            ASSERT_TRUE(c.pan);
            EXPECT_NEAR(c.pan->pan.value(), c.offset / 12 * 0.6, 1e-6);
            EXPECT_NEAR(part.freqs[i].mult, std::exp2(c.offset / 1200), 1e-12);
        }
        EXPECT_EQ(offsets, (std::set<double>{-12, -4, 4, 12}));
        // One shared gain of 1/sqrt(4) after the panners.
        bool found = false;
        for (const auto& n : part.nodes)
            if (auto* g = dynamic_cast<GainNode*>(n.get()); g && g != part.gain.get())
                found = found || std::abs(g->gain.value() - 0.5) < 1e-6;
        EXPECT_TRUE(found) << wave;
        s.reset();
    }
}

TEST(SynthPhys, EachKindPlaysInTuneAndItsNodesEnd) {
    registerDspProcessors();
    struct Case {
        Json osc;
        int cents; // tolerance: the reed's nonlinear opening pulls it a little sharp
    } cases[] = {
        {{{"wave", "phys"}, {"pmodel", "string"}, {"pdecay", 3}}, 6},
        {{{"wave", "phys"}, {"pmodel", "reed"}}, 14},
        {{{"wave", "add"}}, 6},
        {{{"wave", "fmx"}, {"fmx", FMX}}, 6},
    };
    for (const Case& c : cases) {
        Rig r(sinePatch({{"osc", Json::array({c.osc})},
                         {"aenv", {{"a", 0.005}, {"d", 0.1}, {"s", 1}, {"r", 0.1}}}}),
              2.5);
        r.synth.playNote(57, 0.01, 0.6);
        const AudioBuffer b = r.render();
        // The fundamental's peak within half a semitone of A3, found in 2-cent steps.
        const auto x = slice(b, 0.2, 0.3);
        double best = 0, bestCents = 99;
        for (int ct = -50; ct <= 50; ct += 2)
            if (const double a = toneAmp(x, 220 * std::exp2(ct / 1200.0)); a > best) best = a, bestCents = ct;
        EXPECT_LE(std::abs(bestCents), c.cents) << c.osc.dump();
        EXPECT_GT(best, 0.003) << c.osc.dump();
        EXPECT_LT(rms(slice(b, 2.0, 0.4)), 1e-5) << c.osc.dump();
        r.synth.collect();
        EXPECT_TRUE(r.synth.voices().empty()) << c.osc.dump();
    }
}

} // namespace synth_phys_test
} // namespace sv::test
