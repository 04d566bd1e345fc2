// Every processor ends at its next block after "stop", with silence, and parses its options.
#include "core/audio/processors/safety_cap.hpp"
#include "core/audio/processors/invalid_cleaner.hpp"
#include "core/audio/processors/comb.hpp"
#include "core/audio/processors/ladder.hpp"
#include "core/audio/processors/brickwall_limiter.hpp"
#include "core/audio/processors/loudness_meter.hpp"
#include "core/audio/processors/va_osc.hpp"
#include "core/audio/processors/vcf.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace {

template <class K> void stopsAtNextBlock() {
    SCOPED_TRACE(K::NAME);
    K k;
    k.prepare(48000, {});
    const auto tone = test::sine(300, 0.5, 48000, 4 * QUANTUM);
    std::vector<test::Chans> inputs(K::INPUTS, test::Chans{tone, tone});
    const auto p = test::ParamValues::defaults<K>();
    EXPECT_EQ(test::render(k, 2 * QUANTUM, p, inputs, K::OUTPUT_CHANNELS).endedAtBlock, -1);
    k.message("stop");
    const auto r = test::render(k, 2 * QUANTUM, p, inputs, K::OUTPUT_CHANNELS);
    EXPECT_EQ(r.endedAtBlock, 0);
    for (const auto& ch : r.out)
        for (float v : ch)
            ASSERT_EQ(v, 0.0f);
}

TEST(ProcLifecycle, StopEndsEveryProcessorAtItsNextBlock) {
    stopsAtNextBlock<VaOsc>();
    stopsAtNextBlock<Vcf>();
    stopsAtNextBlock<Ladder>();
    stopsAtNextBlock<Comb>();
    stopsAtNextBlock<Clean>();
    stopsAtNextBlock<Lim>();
    stopsAtNextBlock<Loud>();
    stopsAtNextBlock<Cap>();
}

TEST(ProcLifecycle, OptionsAreReadDefensively) {
    EXPECT_EQ(VaOsc::Options::fromJson(parseJson(R"({"uni": 12, "shape": 2})")).uni, 7);
    EXPECT_EQ(VaOsc::Options::fromJson(parseJson(R"({"uni": 0})")).uni, 1);
    EXPECT_EQ(VaOsc::Options::fromJson(parseJson(R"({"shape": 9})")).shape, VaOsc::SAW);
    EXPECT_EQ(VaOsc::Options::fromJson(parseJson(R"("junk")")).uni, 1);
    EXPECT_EQ(Vcf::Options::fromJson(parseJson(R"({"model": "acid"})")).model, Vcf::ACID);
    EXPECT_EQ(Vcf::Options::fromJson(parseJson(R"({"model": 3})")).model, Vcf::SVF);
    EXPECT_EQ(Ladder::Options::fromJson(parseJson(R"({"mode": 2})")).mode, Ladder::HP);
    EXPECT_EQ(Ladder::Options::fromJson(parseJson(R"({"mode": -1})")).mode, Ladder::LP24);

    const KwCoefs k = kwCoefs(44100);
    Json kw = {{"shelf", {{"b", k.shelf.b}, {"a", k.shelf.a}}},
               {"highpass", {{"b", k.highpass.b}, {"a", k.highpass.a}}}};
    const auto o = Cap::Options::fromJson(Json{{"kw", kw}});
    ASSERT_TRUE(o.kw.has_value());
    EXPECT_EQ(o.kw->shelf.b, k.shelf.b);
    kw["highpass"]["a"] = {2, 0, 0}; // not normalised: refused, the cap computes its own
    EXPECT_FALSE(Cap::Options::fromJson(Json{{"kw", kw}}).kw.has_value());
}

} // namespace
} // namespace sv
