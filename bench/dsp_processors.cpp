// Cost of one render quantum of each DSP kernel, as a voice or the master chain runs it.
#include "core/audio/processors/safety_cap.hpp"
#include "core/audio/processors/comb.hpp"
#include "core/audio/processors/ladder.hpp"
#include "core/audio/processors/brickwall_limiter.hpp"
#include "core/audio/processors/loudness_meter.hpp"
#include "core/audio/processors/va_osc.hpp"
#include "core/audio/processors/vcf.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace sv;

// Drives one kernel with a stereo tone and its default parameters (a moving first parameter
// when `moving` is set, as an automated frequency or cutoff would be).
template <class K> void quantum(benchmark::State& state, typename K::Options opts, bool moving) {
    // Each run builds and prepares its own kernel at 48 kHz with the variant's options. All
    // buffers and parameters below are then set up once, so the timed loop holds only the process
    // calls.
    K k;
    k.prepare(48000, opts);
    float in[2][QUANTUM], out[2][QUANTUM];
    // Both channels get the same 0.5-amplitude sine that advances 0.05 rad per sample, so one
    // cycle spans about 126 samples.
    for (int i = 0; i < QUANTUM; ++i)
        in[0][i] = in[1][i] = static_cast<float>(0.5 * std::sin(i * 0.05));
    const float* inPtr[2] = {in[0], in[1]};
    float* outPtr[2] = {out[0], out[1]};
    std::vector<std::vector<float>> values;
    std::vector<ParamIn> params;
    // There is one QUANTUM-long buffer per declared parameter, in PARAMS order, each filled with
    // that parameter's default.
    for (const ParamDesc& d : K::PARAMS)
        values.push_back(std::vector<float>(QUANTUM, static_cast<float>(d.def)));
    // Only the first parameter moves. It rises by 0.1% of its default per sample, so sample 100
    // reads 1.1 times the default. A kernel with no parameters never moves.
    if (moving && !values.empty())
        for (int i = 0; i < QUANTUM; ++i)
            values[0][i] *= 1 + 0.001f * i;
    for (size_t p = 0; p < values.size(); ++p)
        params.push_back({values[p].data(), moving && p == 0 ? QUANTUM : 1});
    // Both input entries point at the same stereo buffers. The span at the next use takes
    // K::INPUTS of them, so a kernel may declare at most two inputs.
    AudioIn ins[2] = {{2, inPtr}, {2, inPtr}};
    AudioOut o{2, outPtr};
    // The output span holds the one stereo output when the kernel declares output channels, and is
    // empty otherwise.
    const Block b{QUANTUM, std::span(ins, K::INPUTS), std::span(&o, K::OUTPUT_CHANNELS ? 1 : 0), params};
    for (auto _ : state) {
        k.process(b);
        // Reading the last output sample keeps the compiler from discarding the process call.
        benchmark::DoNotOptimize(out[0][QUANTUM - 1]);
    }
    // Items are samples per channel, so the reported rate is samples per second.
    state.SetItemsProcessed(state.iterations() * QUANTUM);
}

void VaSaw(benchmark::State& s) {
    quantum<VaOsc>(s, {.uni = 1}, false);
}
// This is the same oscillator as VaSaw with seven unison voices instead of one, so the difference
// is the unison cost.
void VaSaw7Unison(benchmark::State& s) {
    quantum<VaOsc>(s, {.uni = 7}, false);
}
void VaSawGliding(benchmark::State& s) {
    // The moving first parameter gives the per-sample path that a glide takes.
    quantum<VaOsc>(s, {.uni = 1}, true);
}
void VcfSvf(benchmark::State& s) {
    // The Vcf variants differ only in the model chosen through their options.
    quantum<Vcf>(s, {Vcf::SVF}, false);
}
void VcfSvfSweeping(benchmark::State& s) {
    quantum<Vcf>(s, {Vcf::SVF}, true);
}
void VcfMs20(benchmark::State& s) {
    quantum<Vcf>(s, {Vcf::MS20}, false);
}
void VcfAcid(benchmark::State& s) {
    quantum<Vcf>(s, {Vcf::ACID}, false);
}
void LadderLp24(benchmark::State& s) {
    quantum<Ladder>(s, {}, false);
}
void LadderSweeping(benchmark::State& s) {
    quantum<Ladder>(s, {}, true);
}
void CombFilter(benchmark::State& s) {
    quantum<Comb>(s, {}, false);
}
void Limiter(benchmark::State& s) {
    quantum<Lim>(s, {}, false);
}
void LoudnessMeter(benchmark::State& s) {
    quantum<Loud>(s, {}, false);
}
void OutputCap(benchmark::State& s) {
    quantum<Cap>(s, {}, false);
}

// Every kernel function above is registered once, in this order.
BENCHMARK(VaSaw);
BENCHMARK(VaSaw7Unison);
BENCHMARK(VaSawGliding);
BENCHMARK(VcfSvf);
BENCHMARK(VcfSvfSweeping);
BENCHMARK(VcfMs20);
BENCHMARK(VcfAcid);
BENCHMARK(LadderLp24);
BENCHMARK(LadderSweeping);
BENCHMARK(CombFilter);
BENCHMARK(Limiter);
BENCHMARK(LoudnessMeter);
BENCHMARK(OutputCap);

} // namespace

// This supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
