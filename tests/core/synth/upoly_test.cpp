// The unified voice processor on its own: event timing, kill fade, release end, retune, pan law,
// mix gain, the 24 dB low-pass, unison fixed at note start, and JSON messages through a node.
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/audio/processors/upoly.hpp"
#include "core/audio/synth/unified.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace sv {
namespace upoly_test {

constexpr double SR = 48000;

// A full-level sine through a wide-open low-pass, no filter envelope, sustain 1.
Json sineJson() {
    return {{"osc", Json::array({{{"on", true}, {"wave", "sine"}, {"level", 1}}})},
            {"filter", {{"type", "lowpass"}, {"cutoff", 18000}, {"res", 0}, {"env", 0}, {"track", 0}}},
            {"aenv", {{"a", 0}, {"d", 0.1}, {"s", 1}, {"r", 0.1}}}};
}

Json merged(Json base, const Json& over) {
    for (auto& [k, v] : over.items())
        base[k] = v;
    return base;
}

struct Harness {
    UPoly up{SR, 11};
    double time = 0;
    std::vector<float> L, R;
    const float* in[UPoly::INPUTS] = {};

    void patch(const Json& j) {
        auto* p = new UPatchPayload;
        p->patch = compactPatch(mkPatch(j));
        delete up.takePayload(p);
    }
    void event(const UEvent& e) {
        auto* p = new UEventPayload;
        p->event = e;
        delete up.takePayload(p);
    }
    void on(int id, double t, double f = 440, double velE = 1) {
        UEvent e;
        e.type = UEvent::On;
        e.id = id;
        e.midi = 69;
        e.f = f;
        e.t = t;
        e.peak = 1;
        e.velE = velE;
        event(e);
    }
    void simple(UEvent::Type type, int id, double t) {
        UEvent e;
        e.type = type;
        e.id = id;
        e.t = t;
        event(e);
    }
    // Renders up to frame `until` in runs of at most one quantum.
    void run(int64_t until) {
        while (static_cast<int64_t>(L.size()) < until) {
            const int n =
                static_cast<int>(std::min<int64_t>(QUANTUM, until - static_cast<int64_t>(L.size())));
            float l[QUANTUM] = {}, r[QUANTUM] = {};
            up.render(in, l, r, n, time);
            L.insert(L.end(), l, l + n);
            R.insert(R.end(), r, r + n);
            time += n / SR;
        }
    }
    int64_t firstNonZero() const {
        for (size_t i = 0; i < L.size(); ++i)
            if (L[i] != 0) return static_cast<int64_t>(i);
        return -1;
    }
    int64_t lastNonZero() const {
        for (size_t i = L.size(); i-- > 0;)
            if (L[i] != 0) return static_cast<int64_t>(i);
        return -1;
    }
};

double rmsOf(const std::vector<float>& x, size_t a, size_t b) {
    double s = 0;
    for (size_t i = a; i < b; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(b - a));
}

TEST(UPoly, EventsTakeEffectWithinHalfAFrame) {
    // The voice starts at 0 amplitude, so its first sound is one frame after its start frame.
    struct Case {
        double offset; // frames past frame 200 (in the second block)
        int64_t firstSound;
    };
    for (const Case c :
         {Case{0.49, 201}, Case{0.51, 202}, Case{-0.49, 201}, Case{-0.51, 200}, Case{0, 201}}) {
        Harness h;
        h.patch(sineJson());
        h.on(1, (200 + c.offset) / SR);
        h.run(512);
        EXPECT_EQ(h.firstNonZero(), c.firstSound) << c.offset;
    }
}

TEST(UPoly, EventsQueuedOutOfOrderPlayInTimeOrder) {
    Harness h;
    h.patch(sineJson());
    h.simple(UEvent::Off, 1, 300 / SR); // queued before its note
    h.on(1, 100 / SR);
    EXPECT_EQ(h.up.queuedEvents(), 2);
    h.run(400);
    EXPECT_EQ(h.firstNonZero(), 101);
    EXPECT_EQ(h.up.voiceCount(), 1); // released, still sounding its tail
}

TEST(UPoly, KillFadesLinearlyOverTwentyMilliseconds) {
    Harness h;
    h.patch(sineJson());
    h.on(1, 0);
    h.run(4800);
    const double before = rmsOf(h.L, 3840, 4800);
    h.simple(UEvent::Kill, 1, 4800 / SR);
    h.run(4800 + 960 + 256);
    const int64_t last = h.lastNonZero();
    EXPECT_GE(last, 4800 + 960 - 3);
    EXPECT_LE(last, 4800 + 960);
    EXPECT_EQ(h.up.voiceCount(), 0);
    // Half way through the fade the level is about half (a 10 ms window around it).
    const double mid = rmsOf(h.L, 4800 + 480 - 240, 4800 + 480 + 240);
    EXPECT_NEAR(mid / before, 0.5, 0.05);
}

TEST(UPoly, ReleasedVoiceEndsAtItsEndAge) {
    Harness h;
    h.patch(sineJson()); // release 0.1 s: the voice lasts (1.6 x 0.1 + 0.06) s after its off
    h.on(1, 0);
    h.simple(UEvent::Off, 1, 4800 / SR);
    const int64_t end = 4800 + 10560;
    h.run(end);
    // A full-level sine plays at 0.32, centred with equal power, while it sustains.
    double top = 0;
    for (size_t i = 2400; i < 4800; ++i)
        top = std::max(top, double(std::abs(h.L[i])));
    EXPECT_NEAR(top, 0.32 * std::cos(std::numbers::pi / 4), 0.003);
    EXPECT_EQ(h.up.voiceCount(), 1);
    h.run(end + 1);
    EXPECT_EQ(h.up.voiceCount(), 0);
    // The last milliseconds fade to silence, so the voice ends without a step.
    EXPECT_LT(h.lastNonZero(), end - 40);
    // The release follows its time constant r/4 + 0.001.
    const double tau = 0.1 / 4 + 0.001;
    const auto shift = static_cast<size_t>(tau * SR);
    const double at = rmsOf(h.L, 4800 + 480, 4800 + 480 + 2400);
    const double later = rmsOf(h.L, 4800 + 480 + shift, 4800 + 480 + 2400 + shift);
    EXPECT_NEAR(later / at, std::exp(-1.0), 0.02);
}

TEST(UPoly, RetuneMovesWithItsTimeConstant) {
    Harness h;
    h.patch(sineJson());
    h.on(7, 0, 440);
    h.run(1280);
    UEvent r;
    r.type = UEvent::Retune;
    r.id = 7;
    r.midi = 81;
    r.f = 880;
    r.t = 1280 / SR;
    r.tau = 0.01;
    h.event(r);
    h.run(1280 + 480);
    EXPECT_NEAR(h.up.frequencyOf(7), 880 - 440 * std::exp(-1.0), 0.01);
    h.run(1280 + 480 * 12);
    EXPECT_NEAR(h.up.frequencyOf(7), 880, 0.01);
    EXPECT_EQ(h.up.frequencyOf(8), 0);
}

TEST(UPoly, PanFollowsTheStereoPannerLawForAStereoInput) {
    Harness ref;
    ref.patch(sineJson());
    ref.on(1, 0);
    ref.run(2048);
    for (double pan : {-1.0, -0.5, -0.2, 0.3, 1.0}) {
        Harness h;
        // Velocity 1 through the pan destination: the pan is the amount.
        h.patch(
            merged(sineJson(), {{"mods", Json::array({{{"src", "vel"}, {"dst", "pan"}, {"amt", pan}}})}}));
        h.on(1, 0);
        h.run(2048);
        const double x = pan <= 0 ? pan + 1 : pan;
        const double gl = std::cos(x * std::numbers::pi / 2), gr = std::sin(x * std::numbers::pi / 2);
        for (size_t i = 0; i < 2048; i += 7) {
            const double y = ref.L[i]; // a mono voice: left and right are equal
            const double l = pan <= 0 ? y + y * gl : y * gl;
            const double r = pan <= 0 ? y * gr : y + y * gr;
            ASSERT_NEAR(h.L[i], l, 1e-5) << pan << " at " << i;
            ASSERT_NEAR(h.R[i], r, 1e-5) << pan << " at " << i;
        }
    }
}

TEST(UPoly, FiveOscillatorsShareTheMixGain) {
    Harness one, five;
    one.patch(sineJson());
    Json oscs = Json::array();
    for (int i = 0; i < 5; ++i)
        oscs.push_back(
            {{"on", true}, {"wave", "sine"}, {"level", 1}, {"oct", 0}, {"semi", 0}, {"detune", 0}});
    five.patch(merged(sineJson(), {{"osc", oscs}}));
    one.on(1, 0);
    five.on(1, 0);
    one.run(4096);
    five.run(4096);
    EXPECT_NEAR(rmsOf(five.L, 1024, 4096) / rmsOf(one.L, 1024, 4096), 5 * std::sqrt(3.0 / 5), 1e-3);
}

TEST(UPoly, TwentyFourDecibelLowPassIsTwoSections) {
    // A 4 kHz sine two octaves above a 1 kHz cutoff.
    auto level = [](double cutoff, int slope) {
        Harness h;
        Json j = sineJson();
        j["osc"][0]["oct"] = 0;
        j["filter"] = {{"type", "lowpass"}, {"cutoff", cutoff}, {"res", 0},
                       {"env", 0},          {"track", 0},       {"slope", slope}};
        h.patch(j);
        h.on(1, 0, 4000);
        h.run(9600);
        return 20 * std::log10(rmsOf(h.L, 4800, 9600));
    };
    const double open = level(18000, 12);
    const double twelve = level(1000, 12) - open;
    const double twentyFour = level(1000, 24) - open;
    EXPECT_NEAR(twelve, -24, 1.5);
    EXPECT_NEAR(twentyFour, 2 * twelve, 1.0);
}

TEST(UPoly, UnisonChangesOnlyTheNextNotes) {
    Harness h;
    Json j = sineJson();
    j["osc"][0]["wave"] = "sawtooth";
    h.patch(j);
    h.on(1, 0);
    h.run(1024);
    j["osc"][0]["uni"] = 5;
    j["osc"][0]["spread"] = 20;
    h.patch(j);
    h.run(2048);
    for (size_t i = 1024; i < 2048; ++i)
        ASSERT_EQ(h.L[i], h.R[i]) << "the held note stays a single centred copy";
    h.on(2, 2048 / SR, 330);
    h.run(4096);
    double diff = 0;
    for (size_t i = 2048; i < 4096; ++i)
        diff += std::abs(h.L[i] - h.R[i]);
    EXPECT_GT(diff, 1);
}

TEST(UPoly, WithoutAPatchNotesAreIgnored) {
    Harness h;
    h.on(1, 0);
    h.run(512);
    EXPECT_EQ(h.up.voiceCount(), 0);
    EXPECT_EQ(h.lastNonZero(), -1);
}

TEST(UPoly, JsonMessagesThroughTheNode) {
    registerDspProcessors();
    OfflineContext ctx(2, static_cast<int64_t>(0.6 * SR), SR);
    auto node = ProcessorNode::create(ctx, UPoly::NAME, upolyOptions()).value();
    node->connect(ctx.destination());
    auto p = std::make_unique<UPatchPayload>();
    p->patch = compactPatch(mkPatch(sineJson()));
    node->postPayload(std::move(p));
    node->postMessage(Json{{"type", "on"}, {"id", 3}, {"midi", 69}, {"f", 440}, {"t", 0.01}, {"peak", 1}});
    node->postMessage(Json{{"type", "off"}, {"id", 3}, {"t", 0.2}});
    node->postMessage(Json{{"type", "on"}, {"f", 440}, {"t", 0.3}}); // no id: not a note
    node->postMessage(Json{{"type", "bogus"}, {"id", 4}});
    const AudioBuffer out = ctx.render();
    const float* l = out.channel(0);
    auto loudest = [&](double a, double b) {
        double m = 0;
        for (auto i = static_cast<int64_t>(a * SR); i < static_cast<int64_t>(b * SR); ++i)
            m = std::max(m, double(std::abs(l[i])));
        return m;
    };
    EXPECT_EQ(loudest(0, 0.0095), 0);
    EXPECT_GT(loudest(0.02, 0.2), 0.2);             // level 1 plays at 0.32 x cos(pi/4)
    EXPECT_EQ(loudest(0.2 + 0.22 + 0.003, 0.6), 0); // ended, and the id-less note never started
}

} // namespace upoly_test
} // namespace sv
