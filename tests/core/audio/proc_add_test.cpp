// Offline renders of the additive oscillator: level, silence, stretch, band edge, morphing and
// frame changes.
#include "core/audio/processors/additive.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace proc_add_test {

using test::ParamValues;
constexpr double SR = 48000;

Json sawFrame() {
    Json f = Json::array();
    for (int k = 1; k <= 64; ++k)
        f.push_back(1.0 / k);
    return f;
}

Json onlyPartials(std::initializer_list<int> ks) {
    Json f = Json::array();
    for (int k = 1; k <= 64; ++k)
        f.push_back(0);
    for (int k : ks)
        f[k - 1] = 1;
    return f;
}

AddOsc make(const Json& frames) {
    AddOsc a;
    a.prepare(SR, AddOsc::Options::fromJson({{"frames", frames}, {"seed", 3}}));
    return a;
}

double rmsOf(const std::vector<float>& x, int from, int len) {
    double s = 0;
    for (int i = from; i < from + len; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / len);
}

TEST(ProcAdd, SawAt220HzHasAnRmsOf035) {
    AddOsc a = make(Json::array({sawFrame()}));
    const auto out = test::render(a, 24000, ParamValues::defaults<AddOsc>().set(AddOsc::FREQUENCY, 220)).out;
    // Table interpolation error is far below the tolerance.
    EXPECT_NEAR(rmsOf(out[0], 4800, 19200), 0.35, 0.003);
    EXPECT_EQ(out[0], out[1]);
}

TEST(ProcAdd, ZeroFrameIsExactSilence) {
    AddOsc a = make(Json::array({onlyPartials({})}));
    const auto out = test::render(a, 4096, ParamValues::defaults<AddOsc>()).out;
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
}

TEST(ProcAdd, StretchMovesPartialsToTheStretchedPositions) {
    // Partial 64 of a 50 Hz note at stretch 0.1 sounds at 50 x 64^1.1, not at 3200 Hz.
    AddOsc a = make(Json::array({onlyPartials({64})}));
    const auto p = ParamValues::defaults<AddOsc>().set(AddOsc::FREQUENCY, 50).set(AddOsc::STRETCH, 0.1);
    const auto out = test::render(a, 24000, p).out;
    const double stretched = 50 * std::pow(64.0, 1.1);
    const double amp = test::amplitudeAt(out[0], stretched, SR, 4096, 16384);
    EXPECT_NEAR(amp, 0.35 * std::sqrt(2.0), 0.01);
    EXPECT_LT(test::amplitudeAt(out[0], 3200, SR, 4096, 16384), 1e-3);
}

TEST(ProcAdd, PartialsFadeFrom04AndStopAt045OfTheRate) {
    AddOsc a = make(Json::array({sawFrame()}));
    const double f = 440;
    test::render(a, 256, ParamValues::defaults<AddOsc>().set(AddOsc::FREQUENCY, f));
    const auto& t = a.targets();
    // Partial 1 keeps 1/1, so t[k] / t[0] is partial k+1's share after the band edge.
    for (int k = 0; k < 64; ++k) {
        const double fn = f * (k + 1);
        double expect = 1.0 / (k + 1);
        if (fn >= 0.45 * SR)
            expect = 0;
        else if (fn > 0.4 * SR)
            expect *= (0.45 * SR - fn) / (0.05 * SR);
        EXPECT_NEAR(t[k] / t[0], expect, 1e-6) << "partial " << k + 1;
    }
}

TEST(ProcAdd, PositionMorphsBetweenFramesAndASingleFrameIgnoresIt) {
    struct Case {
        Json frames;
        double pos;
        double a1, a3; // expected share of partials 1 and 3
    } cases[] = {
        {Json::array({onlyPartials({1}), onlyPartials({3})}), 0, 1, 0},
        {Json::array({onlyPartials({1}), onlyPartials({3})}), 0.5, 1, 1},
        {Json::array({onlyPartials({1}), onlyPartials({3})}), 1, 0, 1},
        {Json::array({onlyPartials({1})}), 1, 1, 0},
    };
    for (const Case& c : cases) {
        AddOsc a = make(c.frames);
        test::render(a, 256, ParamValues::defaults<AddOsc>().set(AddOsc::POS, c.pos));
        const double top = std::max(a.targets()[0], a.targets()[2]);
        EXPECT_NEAR(a.targets()[0] / top, c.a1, 1e-9) << c.pos;
        EXPECT_NEAR(a.targets()[2] / top, c.a3, 1e-9) << c.pos;
    }
}

TEST(ProcAdd, NewFramesArriveWithoutAStep) {
    AddOsc a = make(Json::array({onlyPartials({3})}));
    const auto p = ParamValues::defaults<AddOsc>().set(AddOsc::FREQUENCY, 110);
    auto before = test::render(a, 4800, p).out[0];
    auto msg = AddOsc::parsePayload({{"frames", Json::array({onlyPartials({1})})}});
    ASSERT_TRUE(msg);
    delete a.takePayload(msg.release());
    auto after = test::render(a, 9600, p).out[0];
    // The change is spread over one block: no jump bigger than the 330 Hz sine's own steepest
    // slope (0.5 x 2 pi x 330 / 48000 = 0.022 per sample).
    double jump = std::abs(after[0] - before.back());
    for (size_t i = 1; i < 256; ++i)
        jump = std::max(jump, double(std::abs(after[i] - after[i - 1])));
    EXPECT_LT(jump, 0.025);
    // Afterwards the tone is a pure sine at the same level.
    EXPECT_NEAR(test::amplitudeAt(after, 110, SR, 1024, 8192), 0.35 * std::sqrt(2.0), 0.01);
    EXPECT_LT(test::amplitudeAt(after, 220, SR, 1024, 8192), 1e-3);
}

TEST(ProcAdd, MessagesWithoutFramesAreNotPayloads) {
    EXPECT_FALSE(AddOsc::parsePayload(Json("stop")));
    EXPECT_FALSE(AddOsc::parsePayload({{"pos", 1}}));
    // Malformed frames fall back to something playable.
    auto p = AddOsc::parsePayload({{"frames", "x"}});
    ASSERT_TRUE(p);
    EXPECT_EQ(static_cast<AddOsc::FramesPayload*>(p.get())->frames.count, 1);
}

} // namespace proc_add_test
} // namespace sv
