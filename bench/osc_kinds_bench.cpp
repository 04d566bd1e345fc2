// Render cost of one voice of each physical, additive and FM-matrix oscillator kind per quantum
// (an FM voice with and without oversampling, and four unison copies as four whole nodes).
#include "core/audio/processors/additive.hpp"
#include "core/audio/processors/fm_matrix.hpp"
#include "core/audio/processors/physical.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace sv;

// Runs `copies` kernels of K with the gate open, at 220 Hz, one quantum per iteration.
template <class K> void voice(benchmark::State& state, const Json& opts, int copies = 1) {
    // Each copy is a separate kernel prepared from the same JSON options, so the unison case runs
    // four identical voices.
    std::vector<K> ks(static_cast<size_t>(copies));
    for (K& k : ks)
        k.prepare(48000, K::Options::fromJson(opts));
    float out[2][QUANTUM];
    float* outPtr[2] = {out[0], out[1]};
    std::vector<float> values;
    // The gate is held at 1 and the frequency at 220 Hz, while every other parameter takes its
    // default.
    for (const ParamDesc& d : K::PARAMS)
        values.push_back(d.name == "gate"        ? 1.0f
                         : d.name == "frequency" ? 220.0f
                                                 : static_cast<float>(d.def));
    std::vector<ParamIn> params;
    // values is fully built before any pointer is taken, and it is never resized afterwards, so
    // each ParamIn's pointer stays valid through the loop.
    for (float& v : values)
        params.push_back({&v, 1});
    AudioOut o{2, outPtr};
    // There are no inputs. Every copy writes the same stereo output, so later copies overwrite
    // earlier ones; only the cost is measured.
    const Block b{QUANTUM, {}, std::span(&o, 1), params};
    for (auto _ : state) {
        // The copies run one after another, so four copies cost about four times one voice.
        for (K& k : ks)
            k.process(b);
        benchmark::DoNotOptimize(out[0][QUANTUM - 1]);
    }
    state.SetItemsProcessed(state.iterations() * QUANTUM);
}

// Each of the n frames holds 64 partial amplitudes of 1/k, for example 0.25 for partial 4.
Json sawFrames(int n) {
    Json frames = Json::array();
    for (int f = 0; f < n; ++f) {
        Json a = Json::array();
        for (int k = 1; k <= 64; ++k)
            a.push_back(1.0 / k);
        frames.push_back(a);
    }
    return frames;
}

// There are six operators with ratios 1 to 6. Only the first two have a level of 0.4; the other
// four are at 0.
Json fmPatch(bool hq) {
    Json ops = Json::array();
    for (int k = 0; k < 6; ++k)
        ops.push_back({{"l", k < 2 ? 0.4 : 0.0}, {"r", k + 1}, {"d", 2}, {"s", 0.7}});
    Json m = Json::array();
    for (int r = 0; r < 6; ++r)
        m.push_back(Json::array({0, 0, 0, 0, 0, 0}));
    // Five matrix entries, including the diagonal entry m[5][5], are set to 0.8, and the rest stay
    // 0.
    m[0][2] = m[1][3] = m[2][4] = m[3][5] = m[5][5] = 0.8;
    // hq is the only difference between the FmxSixOps and FmxSixOpsHq patches.
    return {{"ops", ops}, {"m", m}, {"hq", hq}};
}

void PhysString(benchmark::State& s) {
    voice<PhysOsc>(s, {{"model", 0}});
}
void PhysReed(benchmark::State& s) {
    voice<PhysOsc>(s, {{"model", 1}});
}
void PhysBar(benchmark::State& s) {
    // The bar and plate models also get "exc" set to 1, while string and reed keep the default
    // excitation.
    voice<PhysOsc>(s, {{"model", 2}, {"exc", 1}});
}
void PhysPlate(benchmark::State& s) {
    voice<PhysOsc>(s, {{"model", 6}, {"exc", 1}});
}
void Add64Partials(benchmark::State& s) {
    voice<AddOsc>(s, {{"frames", sawFrames(8)}});
}
void FmxSixOps(benchmark::State& s) {
    voice<FmxOsc>(s, fmPatch(false));
}
void FmxSixOpsHq(benchmark::State& s) {
    voice<FmxOsc>(s, fmPatch(true));
}
void FmxSixOpsHqUnison4(benchmark::State& s) {
    voice<FmxOsc>(s, fmPatch(true), 4);
}

BENCHMARK(PhysString);
BENCHMARK(PhysReed);
BENCHMARK(PhysBar);
BENCHMARK(PhysPlate);
BENCHMARK(Add64Partials);
BENCHMARK(FmxSixOps);
BENCHMARK(FmxSixOpsHq);
BENCHMARK(FmxSixOpsHqUnison4);

} // namespace

// This supplies main for the registered benchmarks.
BENCHMARK_MAIN();
