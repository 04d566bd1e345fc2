// Speed of the loop exports: the offline WAV render (per factor of oversampling), the decimator
// alone, and the MIDI collection.
#include "core/compose/scene_export.hpp"

#include <benchmark/benchmark.h>

namespace {

sv::HpState loop() {
    sv::HpState hp = sv::normalizeHp(sv::Json::object());
    hp.bassline = {{0, 4, 45}, {8, 4, 45}, {16, 4, 41}, {32, 4, 48}, {48, 4, 43}};
    hp.melody = {{0, 2, 69}, {4, 2, 72}, {8, 4, 76}, {20, 2, 74}, {36, 2, 72}, {52, 4, 71}};
    return hp;
}

// One loop (4 bars at 122 BPM, about 7.9 s plus 3 s of tail); the counter shows seconds of
// audio rendered per second of work.
void BM_RenderLoopWav(benchmark::State& state) {
    const int M = static_cast<int>(state.range(0));
    const auto job = sv::exportJob("loop", loop(), sv::Song{}, 1);
    double audio = 0;
    for (auto _ : state) {
        sv::Drums drums(1);
        sv::RenderRequest req = sv::wavRequest(*job, M, sv::defaultMix(), drums,
                                               sv::instPatchResolver(nullptr, "f:Keys", sv::Patch{}));
        const sv::RenderWavResult r = sv::renderWav(req);
        benchmark::DoNotOptimize(r.data.data());
        audio += r.buf.duration();
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderLoopWav)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HqDown(benchmark::State& state) {
    const int M = static_cast<int>(state.range(0));
    sv::AudioBuffer in(2, 44100 * M * 10, 44100.0 * M);
    for (int c = 0; c < 2; ++c)
        for (int64_t i = 0; i < in.length(); ++i)
            in.channel(c)[i] = float((i * 7919 % 2001) - 1000) / 1000;
    for (auto _ : state)
        benchmark::DoNotOptimize(sv::hqDown(in));
    state.counters["audio_s_per_s"] =
        benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HqDown)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ExportMidi(benchmark::State& state) {
    const auto job = sv::exportJob("loop", loop(), sv::Song{}, 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(sv::exportMidi(*job).data);
}
BENCHMARK(BM_ExportMidi)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
