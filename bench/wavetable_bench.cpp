// Cost of building a wavetable's mip tables, and of one render quantum of the wavetable,
// west-coast and chip oscillators.
#include "core/audio/processors/chip.hpp"
#include "core/audio/processors/wavetable_osc.hpp"
#include "core/audio/processors/west_coast.hpp"
#include "core/audio/wavetable/wt_mip.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace sv;

// Builds a K at 48 kHz and times one QUANTUM-frame render into a two-channel output. Every
// parameter gets one constant value: "frequency" takes freq, "gate" is held at 1, and each other
// parameter takes its declared default.
template <class K> void quantum(benchmark::State& state, const typename K::Options& opts, double freq) {
    K k;
    k.prepare(48000, opts);
    float out[2][QUANTUM];
    float* outPtr[2] = {out[0], out[1]};
    std::vector<std::vector<float>> values;
    std::vector<ParamIn> params;
    for (const ParamDesc& d : K::PARAMS)
        values.push_back({static_cast<float>(d.name == "frequency" ? freq : d.name == "gate" ? 1 : d.def)});
    // Each inner vector holds that parameter's single value, and its ParamIn points at it.
    for (auto& v : values)
        params.push_back({v.data(), 1});
    AudioOut o{2, outPtr};
    const Block b{QUANTUM, {}, std::span(&o, 1), params};
    // The same Block is processed on every iteration, so the parameters never change while timing
    // runs.
    for (auto _ : state) {
        k.process(b);
        // Reading the last sample of channel 0 keeps the compiler from dropping the render as
        // unused.
        benchmark::DoNotOptimize(out[0][QUANTUM - 1]);
    }
    // Items are frames, so 1000 iterations count 1000 * QUANTUM items and the report shows frames
    // per second.
    state.SetItemsProcessed(state.iterations() * QUANTUM);
}

void BuildMip(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(buildWtMip("Vowels").data.data());
}
void BuildMipPd(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(buildWtMip("PD \u00b7 Reso saw").data.data());
}
void Wt1(benchmark::State& s) {
    quantum<WtOsc>(s, WtOsc::Options::fromJson(Json{{"name", "Digital"}, {"uni", 1}}), 220);
}
// Differs from Wt1 only in "uni" (7 against 1), so the gap between them is what that option costs.
void Wt7(benchmark::State& s) {
    quantum<WtOsc>(s, WtOsc::Options::fromJson(Json{{"name", "Digital"}, {"uni", 7}}), 220);
}
void WestCoast(benchmark::State& s) {
    quantum<WcOsc>(s, WcOsc::Options::fromJson(Json{{"mode", 1}}), 220);
}
void ChipWave(benchmark::State& s) {
    quantum<ChipOsc>(s, ChipOsc::Options::fromJson(Json{{"mode", 3}}), 220);
}

// Table builds report in milliseconds; the render benchmarks keep the library's default unit.
BENCHMARK(BuildMip)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildMipPd)->Unit(benchmark::kMillisecond);
BENCHMARK(Wt1);
BENCHMARK(Wt7);
BENCHMARK(WestCoast);
BENCHMARK(ChipWave);

} // namespace

// Supplies main(), which runs every benchmark registered above.
BENCHMARK_MAIN();
