// Cost of the DX7 bridge: reading and converting a 32-voice bank, the export's fit search and a
// whole export; and of baking an FM Lab patch into a 16-frame wavetable.
#include "core/instruments/fmlab/dx7_convert.hpp"
#include "core/instruments/fmlab/dx7_sysex.hpp"
#include "core/instruments/fmlab/fml_bake.hpp"
#include "core/instruments/fmlab/fml_presets.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace sv;

// The bank holds 32 init voices, made to differ from one another. Byte 134 takes the voice index
// and byte 135 cycles 0 to 7. Byte 16 of each of the six 21-byte blocks gets 60 to 90 in steps of
// 6.
std::string bank() {
    std::vector<Dx7Unpacked> voices;
    for (int v = 0; v < 32; ++v) {
        Dx7Unpacked u = dx7InitVoice();
        u[134] = static_cast<uint8_t>(v);
        u[135] = static_cast<uint8_t>(v % 8);
        for (int b = 0; b < 6; ++b)
            u[size_t(21 * b + 16)] = static_cast<uint8_t>(60 + 6 * b);
        voices.push_back(u);
    }
    // The bank bytes are built once per benchmark, outside any timed loop.
    return dx7BankSyx(voices);
}

// Each iteration parses the whole bank and converts every voice, so the figure covers both steps.
void ParseAndConvertBank(benchmark::State& s) {
    const std::string bytes = bank();
    for (auto _ : s)
        for (const Dx7Voice& v : dx7Parse(bytes))
            benchmark::DoNotOptimize(dx7ToFML(v.u));
}

void FitSearch(benchmark::State& s) {
    // Voice 7 is parsed and converted before the loop, so only the fit search is timed.
    const Json p = dx7ToFML(dx7Parse(bank())[7].u);
    for (auto _ : s)
        benchmark::DoNotOptimize(dx7BestFit(p));
}

void ExportVoice(benchmark::State& s) {
    // The preset is looked up once, so each iteration times only the export of that patch under
    // the name "BELL".
    const Json p = findFmlPreset("Bell cascade")->patch;
    for (auto _ : s)
        benchmark::DoNotOptimize(fmlToDX7(p, "BELL"));
}

void BakeSixteenFrames(benchmark::State& s) {
    const Json p = findFmlPreset("DX-ish e-piano")->patch;
    // Each iteration bakes the same preset patch with "idx2" as the second argument.
    for (auto _ : s)
        benchmark::DoNotOptimize(fmlBake(p, "idx2"));
}

} // namespace

// All four benchmarks report in milliseconds.
BENCHMARK(ParseAndConvertBank)->Unit(benchmark::kMillisecond);
BENCHMARK(FitSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BakeSixteenFrames)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
