// Long-tail benchmark: a one-second note into the OTT-style squash and the reverb, rendered for
// two minutes. Prints the CPU cost per second of audio early in the tail and 60-120 s after the
// note, where the signal has decayed into the range that costs most without denormal flushing.
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/fx/fx_types.hpp"
#include "core/audio/fx/synth_fx.hpp"

#include <cstdio>
#include <ctime>
#include <vector>

using namespace sv;

namespace {

constexpr double RATE = 48000;
constexpr double SECONDS = 120;

// CPU seconds spent rendering [from, to) seconds of ctx on this thread.
double cpuFor(OfflineContext& ctx, double to) {
    const std::clock_t c0 = std::clock();
    ctx.renderUntil(static_cast<int64_t>(to * RATE));
    return double(std::clock() - c0) / CLOCKS_PER_SEC;
}

void tail(const char* name, const std::vector<Json>& rack, double reverbMix) {
    OfflineContext ctx(2, static_cast<int64_t>(SECONDS * RATE), RATE);
    Rng rng(3);
    Patch p;
    p.rack = rack;
    p.fx.rmix = reverbMix;
    SynthFx fx(ctx, rng);
    fx.apply(p);
    auto osc = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sawtooth, 110});
    auto level = ctx.make<GainNode>(GainOptions{0.3f});
    osc->connect(*level);
    level->connect(fx.input());
    fx.output().connect(ctx.destination());
    osc->start(0);
    osc->stop(1);
    const double early = cpuFor(ctx, 11) / 10; // 1-11 s: the tail just after the note
    (void)cpuFor(ctx, 60);
    const double late = cpuFor(ctx, SECONDS) / (SECONDS - 60); // 60-120 s
    std::printf("%s: %.2f ms CPU per audio second early in the tail, %.2f ms at 60-120 s (%+.0f %%)\n", name,
                early * 1000, late * 1000, early > 0 ? (late / early - 1) * 100 : 0.0);
}

} // namespace

int main() {
    tail("reverb tail", {}, 0.5);
    tail("OTT-style squash tail", {fxDefaults("ott")}, 0);
    return 0;
}
