// Effects benchmark: the render-thread cost of a synth's full effect chain (all ten rack effects,
// drive, crush, chorus, ping-pong delay and reverb) on a sawtooth, and a reverb convolving a
// stereo signal with a 10 s stereo impulse. Prints real-time factors (seconds of audio per
// second of wall and CPU time) for 20 s at 48 kHz rendered on one worker.
#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/convolver_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/fx/fx_types.hpp"
#include "core/audio/fx/impulse.hpp"
#include "core/audio/fx/synth_fx.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

using namespace sv;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr double RATE = 48000;
constexpr double SECONDS = 20;

// Renders ctx on a worker and prints the real-time factors under `name`.
void report(const char* name, OfflineContext& ctx) {
    const auto t0 = WallClock::now();
    const std::clock_t c0 = std::clock();
    const AudioBuffer out = ctx.startRendering().get();
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(WallClock::now() - t0).count();
    bool finite = true;
    double peak = 0;
    for (int c = 0; c < out.numberOfChannels(); ++c)
        for (float v : out.channelData(c)) {
            finite = finite && std::isfinite(v);
            peak = std::max(peak, double(std::abs(v)));
        }
    // On a shared machine the wall time includes waiting for a core; the CPU time does not.
    std::printf("%s: render %.2f s wall, %.2f s CPU; real-time factor %.1f (%.1f by CPU time); peak %.3f%s\n",
                name, wall, cpu, SECONDS / wall, SECONDS / cpu, peak, finite ? "" : " (NOT FINITE)");
}

void fullChain() {
    OfflineContext ctx(2, static_cast<int64_t>(SECONDS * RATE), RATE);
    Rng rng(1);
    Patch p;
    std::vector<Json> front; // a rack holds eight: the other two run in a rack before the chain
    for (const FxType& t : FXR())
        (p.rack.size() < FXR_MAX ? p.rack : front).push_back(fxDefaults(t.key));
    p.fx.drive = 0.4;
    p.fx.crush = 0.1;
    p.fx.chorus = 0.5;
    p.fx.dmix = 0.3;
    p.fx.ping = 1;
    p.fx.rmix = 0.3;
    FxServices services;
    auto voice = std::make_shared<AudioBuffer>(1, static_cast<int64_t>(RATE), RATE);
    for (int64_t i = 0; i < voice->length(); ++i)
        voice->channel(0)[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 500 * double(i) / RATE) * std::sin(M_PI * double(i) / RATE));
    services.sample = [voice](const std::string&) { return voice; };
    front.back()["src"] = "smp";
    front.back()["smp"] = "voice";
    Rack extra(ctx, rng, services);
    extra.apply(front);
    SynthFx fx(ctx, rng, services);
    fx.apply(p);
    auto osc = ctx.make<OscillatorNode>(OscillatorOptions{OscillatorType::Sawtooth, 110});
    auto level = ctx.make<GainNode>(GainOptions{0.3f});
    osc->connect(*level);
    level->connect(extra.input());
    extra.output().connect(fx.input());
    fx.output().connect(ctx.destination());
    osc->start(0);
    report("full chain (10 rack effects + drive, crush, chorus, delay, reverb)", ctx);
}

void longReverb() {
    OfflineContext ctx(2, static_cast<int64_t>(SECONDS * RATE), RATE);
    Rng rng(2);
    auto noise = std::make_shared<AudioBuffer>(2, static_cast<int64_t>(RATE), RATE);
    for (int c = 0; c < 2; ++c)
        for (float& v : noise->channelData(c))
            v = static_cast<float>(rng.range(-0.3, 0.3));
    auto src = ctx.make<AudioBufferSourceNode>(AudioBufferSourceOptions{noise, true});
    auto conv = ctx.make<ConvolverNode>();
    (void)conv->setBuffer(makeImpulse(10, 0.5, RATE, rng));
    src->connect(*conv);
    conv->connect(ctx.destination());
    src->start(0);
    report("reverb, 10 s stereo impulse", ctx);
}

} // namespace

int main() {
    fullChain();
    longReverb();
    return 0;
}
