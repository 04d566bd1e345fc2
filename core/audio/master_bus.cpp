// Master chain settings.
#include "core/audio/master_bus.hpp"
#include "core/audio/engine/destination_node.hpp"

#include <cmath>

namespace sv {

// Builds the master chain master, compressor, limiter, capIn, analyser, destination, fills a noise
// buffer from the given Rng, and connects a drum bus at 0.9 into the master gain. driveCurve makes
// a 1024-point table for saturation.
MasterBus buildMasterBus(Context& ctx, double masterVolume, Rng& rng) {
    MasterBus m;
    m.master = ctx.make<GainNode>(GainOptions{static_cast<float>(masterVolume)});
    // Knee stays at the compressor's default (30 dB).
    m.comp = ctx.make<DynamicsCompressorNode>(DynamicsCompressorOptions{-14, 30, 4, 0.004f, 0.2f});
    m.limiter = ctx.make<DynamicsCompressorNode>(DynamicsCompressorOptions{-1.5f, 0, 20, 0.001f, 0.08f});
    m.capIn = ctx.make<GainNode>(GainOptions{1});
    m.analyser = ctx.make<AnalyserNode>(AnalyserOptions{4096, -100, -30, 0.75});
    m.master->connect(*m.comp);
    m.comp->connect(*m.limiter);
    m.limiter->connect(*m.capIn);
    m.capIn->connect(*m.analyser);
    m.analyser->connect(ctx.destination());
    auto noise = std::make_shared<AudioBuffer>(1, static_cast<int64_t>(2 * ctx.sampleRate()),
                                               ctx.sampleRate());
    float* d = noise->channel(0);
    // The buffer is two seconds at the context's rate, 88200 samples at 44100 Hz, and rng advances
    // once per sample, which shifts what it yields afterwards.
    for (int64_t i = 0; i < noise->length(); ++i) d[i] = static_cast<float>(rng.next() * 2 - 1);
    m.noiseBuf = noise;
    m.drumBus = ctx.make<GainNode>(GainOptions{0.9f});
    m.drumBus->connect(*m.master);
    return m;
}

std::vector<float> driveCurve(double amount) {
    constexpr int N = 1024;
    std::vector<float> c(N);
    // The added 0.0001 keeps k above 0 so tanh(k) is never zero; dividing by it makes both ends
    // reach ±1. Example: amount 0.5 gives k about 20, and x = 0.1 maps to tanh(2)/tanh(20), about
    // 0.964.
    const double k = 40 * amount + 0.0001;
    for (int i = 0; i < N; ++i) {
        // i = 0 gives -1 and i = 1023 gives 1, so both ends are in the table.
        const double x = -1 + 2.0 * i / (N - 1);
        c[static_cast<size_t>(i)] =
            static_cast<float>(amount < 0.01 ? x : std::tanh(k * x) / std::tanh(k));
    }
    return c;
}

} // namespace sv
