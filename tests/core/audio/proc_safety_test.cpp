// Hearing safety by offline render: the output cap and the limiter against hostile input
// (full-scale noise, DC, invalid samples, sudden +40 dB jumps), and the invalid-audio cleaner.
#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/processors/safety_cap.hpp"
#include "core/audio/processors/invalid_cleaner.hpp"
#include "core/audio/processors/brickwall_limiter.hpp"
#include "core/audio/processors/loudness.hpp"
#include "core/audio/processors/output_cap.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/util/manual_loop.hpp"
#include "core/util/random.hpp"
#include "tests/core/audio/proc_render.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace sv {
namespace proc_safety_test {

using test::Chans;
using test::ParamValues;

constexpr double SR = 48000;
// 24000 frames is 0.5 s at SR. The held-level check starts 0.6 s after this point.
constexpr int ONSET = 24000; // 0.5 s of silence or quiet before the hostile part

// Each entry builds a 3 s stereo input. `sustained` decides whether the 400 ms held-level check
// applies, in addition to the 10 ms allowance.
struct Hostile {
    const char* name;
    std::function<Chans()> make;
    bool sustained; // loud from the onset to the end
};

// Each sample is drawn independently in [-amp, amp] on both channels from a seeded Rng, so every
// run sees the same samples. For example, seconds = 3 gives 144000 frames per channel.
Chans noise(double seconds, double amp, uint64_t seed) {
    Rng rng(seed);
    Chans x(2, std::vector<float>(static_cast<size_t>(seconds * SR)));
    for (auto& ch : x)
        for (auto& v : ch)
            v = static_cast<float>(amp * rng.range(-1, 1));
    return x;
}

std::vector<Hostile> hostileInputs() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"full-scale noise",
         [] {
             Chans x = noise(3, 1, 1);
             for (auto& ch : x)
                 std::fill(ch.begin(), ch.begin() + ONSET, 0.0f);
             return x;
         },
         true},
        {"DC step",
         [] {
             // A constant 1.0 from the onset is marked not sustained. K-weighting's high-pass
             // stage lets a constant level fade from the loudness measure, so only the
             // short-window limit is checked.
             Chans x(2, std::vector<float>(3 * 48000, 1.0f));
             for (auto& ch : x)
                 std::fill(ch.begin(), ch.begin() + ONSET, 0.0f);
             return x;
         },
         false},
        {"invalid bursts in noise",
         [nan, inf] {
             // From the onset, every 12000 frames (250 ms), a 64-frame burst of NaN goes on the
             // left and alternating +inf/-inf on the right. Bursts start at 24000, 36000, …,
             // 132000; the loop stops once a burst would not fit before frame 144000.
             Chans x = noise(3, 0.5, 2);
             for (int at = ONSET; at + 64 < 3 * 48000; at += 12000)
                 for (int i = 0; i < 64; ++i)
                     x[0][at + i] = float(nan), x[1][at + i] = float(i % 2 ? inf : -inf);
             return x;
         },
         true},
        {"+40 dB jump",
         [] {
             // The first 0.5 s is scaled by 0.01 (-40 dB), so full-scale noise arrives abruptly at
             // the onset.
             Chans x = noise(3, 1, 3);
             for (auto& ch : x)
                 for (int i = 0; i < ONSET; ++i)
                     ch[i] *= 0.01f;
             return x;
         },
         true},
        {"full-scale 8 kHz tone",
         [] {
             auto t = test::sine(8000, 1, SR, 3 * 48000);
             std::fill(t.begin(), t.begin() + ONSET, 0.0f);
             return Chans{t, t};
         },
         true},
    };
}

// K-weighted loudness of the output over sliding windows of `len` frames (LUFS), one per frame.
std::vector<double> slidingLoudness(const Chans& y, int len) {
    // Squared K-weighted samples from both channels add into one energy per frame. Each channel
    // gets its own fresh filter, so no state leaks between channels.
    std::vector<double> e(y[0].size());
    for (const auto& ch : y) {
        KWeighting w;
        w.setCoefs(kwCoefs(SR));
        for (size_t i = 0; i < ch.size(); ++i) {
            const double k = w.tick(ch[i]);
            e[i] += k * k;
        }
    }
    // Frames before the first full window stay NEG_INF. The running sum adds the newest frame and
    // drops the one `len` back; with len = 480, out[479] is the first value. Clamping to zero
    // keeps rounding drift from producing a negative mean.
    std::vector<double> out(e.size(), NEG_INF);
    double sum = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        sum += e[i];
        if (i >= size_t(len)) sum -= e[i - len];
        if (i + 1 >= size_t(len)) out[i] = lufs(std::max(0.0, sum) / len);
    }
    return out;
}

TEST(ProcCap, NothingGetsPastTheCeilingBeyondItsAllowance) {
    for (const Hostile& h : hostileInputs()) {
        const Chans x = h.make();
        for (double ceiling : {-16.0, -12.0, -8.0}) {
            SCOPED_TRACE(testing::Message() << h.name << ", ceiling " << ceiling);
            Cap cap;
            cap.prepare(SR);
            const Chans y = test::render(cap, static_cast<int>(x[0].size()),
                                         ParamValues::defaults<Cap>().set(Cap::CEILING, ceiling), {x})
                                .out;
            for (const auto& ch : y)
                for (float v : ch)
                    ASSERT_TRUE(std::isfinite(v));
            // The 10 ms window equals the look-ahead (480 frames at 48 kHz) and bounds momentary
            // excess. The 400 ms window measures what is held.
            const auto l10 = slidingLoudness(y, Cap::lookahead(SR));
            const auto l400 = slidingLoudness(y, static_cast<int>(0.4 * SR));
            double worst10 = NEG_INF, worstHeld = NEG_INF;
            for (size_t i = 0; i < l10.size(); ++i) {
                worst10 = std::max(worst10, l10[i]);
                // Held loudness is judged only from ONSET + 0.6 s (frame 52800). By then the 400
                // ms window lies fully inside the hostile part, and the cap has had 200 ms more to
                // settle.
                if (h.sustained && i >= size_t(ONSET + 0.6 * SR)) worstHeld = std::max(worstHeld, l400[i]);
            }
            // A moment may pass at up to 8 LU over the ceiling; anything that stays is held at it.
            EXPECT_LE(worst10, ceiling + 8 + 0.1);
            if (h.sustained) {
                EXPECT_LE(worstHeld, ceiling + 0.1);
            }
        }
    }
}

// The same guarantee for the whole live chain: master gain, compressor and limiter, then the cap
// as the live context attaches it, fed 12 dB hotter than full scale.
TEST(ProcCap, OnTheMasterBusNothingGetsPastTheCeilingBeyondItsAllowance) {
    registerDspProcessors();
    for (const Hostile& h : hostileInputs()) {
        const Chans x = h.make();
        const int64_t frames = static_cast<int64_t>(x[0].size());
        auto buffer = std::make_shared<AudioBuffer>(2, frames, SR);
        for (int c = 0; c < 2; ++c)
            for (int64_t i = 0; i < frames; ++i)
                buffer->channel(c)[i] = 4 * x[c][size_t(i)];
        for (int lufs : {-16, -12, -8}) {
            SCOPED_TRACE(testing::Message() << h.name << ", ceiling " << lufs);
            ManualLoop loop;
            OfflineContext ctx(2, frames, SR);
            Rng rng(7);
            MasterBus bus = buildMasterBus(ctx, 1.0, rng);
            OutputCap cap(loop);
            cap.attach(ctx, bus, OcapSettings{true, lufs});
            // With `on` set, the route must be the cap immediately after attach, before any
            // render.
            ASSERT_EQ(cap.diagnostics()["route"], "cap");
            auto src = ctx.make<AudioBufferSourceNode>(AudioBufferSourceOptions{buffer});
            src->connect(*bus.master);
            src->start(0);
            const AudioBuffer out = ctx.render();
            const Chans y{out.channelData(0), out.channelData(1)};
            for (const auto& ch : y)
                for (float v : ch)
                    ASSERT_TRUE(std::isfinite(v));
            const auto l10 = slidingLoudness(y, Cap::lookahead(SR));
            double worst = NEG_INF;
            for (double l : l10)
                worst = std::max(worst, l);
            // The gain glides over the look-ahead (98% of the way), so the bus's own attack
            // can leave a sliver over the allowance at an onset: 0.25 LU at most.
            EXPECT_LE(worst, lufs + 8 + 0.25);
        }
    }
}

TEST(ProcCap, ABurstPassesItsFirstMomentThenIsHeldAtTheCeiling) {
    // 200 ms of noise at -2 LUFS inside silence, through the cap at -12 LUFS.
    Chans burst = noise(1, 1, 9); // measured over a second, then cut to 200 ms
    // The gain is chosen so the full second measures -2 LUFS integrated. Only then is the burst
    // cut to 0.2 s (9600 frames) and placed at frame 12000.
    const double gain = std::pow(10.0, (-2 - measureLoudness(burst, SR).I) / 20);
    for (auto& ch : burst)
        ch.resize(static_cast<size_t>(0.2 * SR));
    Chans x(2, std::vector<float>(48000, 0.0f));
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < burst[c].size(); ++i)
            x[c][ONSET / 2 + i] = static_cast<float>(burst[c][i] * gain);
    Cap cap;
    cap.prepare(SR);
    const Chans y = test::render(cap, 48000, ParamValues::defaults<Cap>().set(Cap::CEILING, -12), {x}).out;
    const int D = Cap::lookahead(SR);
    const auto l10 = slidingLoudness(y, D);
    // 12000 + 480 = 12480: the output is delayed by the look-ahead.
    const int start = ONSET / 2 + D; // the burst's first sample at the output
    double first = NEG_INF, late = NEG_INF;
    for (int i = start; i < start + int(0.2 * SR); ++i) {
        // Two maxima are kept: one over the burst's first 100 ms, and one over its last 30 ms
        // (from 170 ms). This shows the burst passes briefly and is then held.
        if (i < start + int(0.1 * SR)) first = std::max(first, l10[i]);
        if (i >= start + int(0.17 * SR)) late = std::max(late, l10[i]);
    }
    EXPECT_GT(first, -12 + 4);  // it is a burst, not silence
    // -4 is the -12 ceiling plus the 8 LU momentary allowance.
    EXPECT_LE(first, -4 + 0.1); // ceiling + 8 over 10 ms
    EXPECT_LE(late, -12 + 0.5); // held at the ceiling soon after 150 ms

    // The gain reports show the burst being turned down.
    cap.reset();
    const ParamValues p = ParamValues::defaults<Cap>().set(Cap::CEILING, -12);
    std::vector<ParamIn> ps;
    for (auto& v : p.v)
        ps.push_back({v.data(), 1});
    std::vector<AudioIn> ins(1);
    float outL[QUANTUM], outR[QUANTUM];
    float* outs[2] = {outL, outR};
    AudioOut out{2, outs};
    Cap::Report rep;
    bool any = false;
    double lowest = 1;
    for (int at = 0; at + QUANTUM <= int(x[0].size()); at += QUANTUM) {
        const float* in[2] = {x[0].data() + at, x[1].data() + at};
        ins[0] = {2, in};
        cap.process(Block{QUANTUM, ins, std::span(&out, 1), ps});
        // take returns true only when a report is pending. The lowest reported gain g across all
        // blocks is kept.
        if (cap.reports.take(rep)) any = true, lowest = std::min(lowest, rep.g);
    }
    EXPECT_TRUE(any);
    EXPECT_LT(test::db(lowest), -3); // the burst was turned down
}

TEST(ProcCap, LeavesQuietAudioAloneApartFromItsDelay) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        // Noise around -30 LUFS: far under every ceiling.
        const Chans x = noise(1, 0.04, 4);
        Cap cap;
        cap.prepare(SR);
        const Chans y =
            test::render(cap, 48000, ParamValues::defaults<Cap>().set(Cap::ON, on ? 1 : 0), {x}).out;
        const int D = Cap::lookahead(SR);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i + D < 48000; ++i)
                ASSERT_EQ(y[c][i + D], x[c][i]) << i;
    }
    // Loud noise with the cap off passes untouched too.
    const Chans loud = noise(1, 1, 5);
    Cap cap;
    cap.prepare(SR);
    const Chans y = test::render(cap, 48000, ParamValues::defaults<Cap>().set(Cap::ON, 0), {loud}).out;
    // With the cap off, even full-scale noise comes out unchanged, only delayed; one sample at
    // frame 30000 is compared.
    EXPECT_EQ(y[0][30000 + Cap::lookahead(SR)], loud[0][30000]);
}

TEST(ProcCap, LooksAheadTenMillisecondsInWholeControlBlocks) {
    EXPECT_EQ(Cap::lookahead(48000), 480);
    // 441 frames rounds up to the next multiple of 16: 28 × 16 = 448. Latency is reported from
    // these rounded frames.
    EXPECT_EQ(Cap::lookahead(44100), 448); // 441 rounded up to 16s
    EXPECT_EQ(Cap::lookahead(96000), 960);
    EXPECT_DOUBLE_EQ(Cap::latency(44100), 448 / 44100.0);
}

TEST(ProcLim, NeverExceedsTheCeiling) {
    for (const Hostile& h : hostileInputs()) {
        const Chans x = h.make();
        for (double ceiling : {-1.0, -6.0, -24.0}) {
            SCOPED_TRACE(testing::Message() << h.name << ", ceiling " << ceiling);
            Lim lim;
            lim.prepare(SR);
            auto p = ParamValues::defaults<Lim>().set(Lim::CEILING, ceiling);
            const Chans y = test::render(lim, static_cast<int>(x[0].size()), p, {x}).out;
            // The dB ceiling converts to a linear peak: -6 dB is about 0.501, and -24 dB about
            // 0.063.
            const float c = static_cast<float>(std::pow(10.0, ceiling / 20));
            float peak = 0;
            for (const auto& ch : y)
                for (float v : ch) {
                    ASSERT_TRUE(std::isfinite(v));
                    peak = std::max(peak, std::abs(v));
                }
            EXPECT_LE(peak, c);
            // The peak must reach at least half the ceiling, so a limiter that silenced the signal
            // would fail.
            EXPECT_GT(peak, 0.5f * c); // limited, not muted
        }
    }
}

TEST(ProcLim, PassesAudioUnderTheCeilingUnchangedAfterItsLookAhead) {
    const auto t = test::sine(440, 0.5, SR, 48000);
    Lim lim;
    lim.prepare(SR);
    // 240 frames is 5 ms at 48 kHz. The sine's 0.5 peak stays below the default ceiling, so it
    // passes unchanged.
    ASSERT_EQ(lim.lookahead(), 240);
    const Chans y = test::render(lim, 48000, ParamValues::defaults<Lim>(), {{t, t}}).out;
    for (int i = 0; i + 240 < 48000; ++i)
        ASSERT_FLOAT_EQ(y[0][i + 240], t[i]) << i;
}

TEST(ProcLim, ReportsTheLowestGainEveryThirtyBlocks) {
    struct Case {
        double amp;
        double lowestDb; // expected lowest gain in dB, or 0 for none
    };
    // The expected lowest gain is the default ceiling minus the sine's peak, in dB. Amplitude 0.5
    // needs none (0), 1.0 gives -1, and 4.0 gives -1 - 12.04 = -13.04 dB.
    for (Case c : {Case{0.5, 0}, Case{1.0, -1}, Case{4.0, -1 - test::db(4)}}) {
        SCOPED_TRACE(c.amp);
        const auto t = test::sine(100, c.amp, SR, 30 * QUANTUM);
        Lim lim;
        lim.prepare(SR);
        std::vector<AudioIn> ins(1);
        float l[QUANTUM], r[QUANTUM];
        float* outs[2] = {l, r};
        AudioOut out{2, outs};
        auto p = ParamValues::defaults<Lim>();
        std::vector<ParamIn> ps;
        for (auto& v : p.v)
            ps.push_back({v.data(), 1});
        int reports = 0;
        Lim::Report rep;
        for (int b = 0; b < 30; ++b) {
            const float* in[1] = {t.data() + b * QUANTUM};
            ins[0] = {1, in};
            lim.process(Block{QUANTUM, ins, std::span(&out, 1), ps});
            // take returns a bool that is summed here. Exactly one report must appear across the
            // 30 blocks.
            reports += lim.reports.take(rep);
        }
        ASSERT_EQ(reports, 1);
        EXPECT_NEAR(test::db(rep.gr), c.lowestDb, 0.3);
    }
}

TEST(ProcClean, InvalidSamplesBecomeSilenceAndAreCounted) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
        int bad;
    };
    // Finite values pass through with magnitude clamped to 16 (40 → 16, -1e30 → -16). NaN and ±inf
    // become 0, and each is counted as bad.
    const Case cases[] = {{0.5f, 0.5f, 0}, {-3.0f, -3.0f, 0}, {40.0f, 16.0f, 0}, {-1e30f, -16.0f, 0},
                          {nan, 0.0f, 1},  {inf, 0.0f, 1},    {-inf, 0.0f, 1}};
    Clean clean;
    clean.prepare(SR);
    // 40 blocks of 0.25 are used, with the seven cases at frames 0, 100, …, 600, all inside the
    // first five blocks.
    std::vector<float> x(40 * QUANTUM, 0.25f);
    int wantBad = 0;
    for (size_t k = 0; k < std::size(cases); ++k)
        x[k * 100] = cases[k].in, wantBad += cases[k].bad;
    std::vector<AudioIn> ins(1);
    std::vector<float> l(x.size()), r(x.size());
    Clean::Report rep;
    int reports = 0;
    for (int at = 0; at < int(x.size()); at += QUANTUM) {
        const float* in[1] = {x.data() + at};
        float* outs[2] = {l.data() + at, r.data() + at};
        AudioOut out{2, outs};
        ins[0] = {1, in};
        clean.process(Block{QUANTUM, ins, std::span(&out, 1), {}});
        reports += clean.reports.take(rep);
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(l[k * 100], cases[k].out) << k;
        EXPECT_EQ(r[k * 100], cases[k].out) << k; // a mono input feeds both sides
    }
    ASSERT_EQ(reports, 1);
    // Each invalid input sample is counted once per output channel: 3 invalid samples × 2 channels
    // = 6.
    EXPECT_EQ(rep.bad, 2 * wantBad); // removed from each of the two output channels

    // Forty clean blocks report nothing.
    std::fill(x.begin(), x.end(), 0.1f);
    for (int at = 0; at < int(x.size()); at += QUANTUM) {
        const float* in[1] = {x.data() + at};
        float* outs[2] = {l.data() + at, r.data() + at};
        AudioOut out{2, outs};
        ins[0] = {1, in};
        clean.process(Block{QUANTUM, ins, std::span(&out, 1), {}});
        // A second run of forty blocks with nothing invalid must produce no report at all.
        EXPECT_FALSE(clean.reports.take(rep));
    }
}

} // namespace proc_safety_test
} // namespace sv
