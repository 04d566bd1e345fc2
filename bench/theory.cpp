// Cost of the theory calls made while notes are played: chord recognition, scale search, voicing.
#include "core/theory/theory.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_IdentifyChords(benchmark::State& state) {
    // Five notes are identified, with 57 passed as the second argument.
    const std::vector<int> notes = {57, 60, 64, 67, 74};
    for (auto _ : state)
        benchmark::DoNotOptimize(sv::identifyChords(notes, 57));
}
BENCHMARK(BM_IdentifyChords);

void BM_ScalesContaining(benchmark::State& state) {
    // The search looks for scales containing pitch classes 0, 4 and 7.
    const std::vector<int> pcs = {0, 4, 7};
    for (auto _ : state)
        benchmark::DoNotOptimize(sv::scalesContaining(pcs));
}
BENCHMARK(BM_ScalesContaining);

void BM_VoiceProgression(benchmark::State& state) {
    std::vector<sv::Chord> chords;
    for (const char* n : {"Imaj7", "vi7", "ii7", "V7", "iii7", "vi7", "ii9", "V7b9"})
        chords.push_back(*sv::romanChord(n, "Eb", "1 2 3 4 5 6 7"));
    for (auto _ : state)
        benchmark::DoNotOptimize(sv::voiceProgression(chords));
}
BENCHMARK(BM_VoiceProgression);

void BM_RomanChord(benchmark::State& state) {
    // The whole parse, from numeral, key and scale formula, runs inside the loop each time.
    for (auto _ : state)
        benchmark::DoNotOptimize(sv::romanChord("bVII7", "F#", "1 2 b3 4 5 b6 b7"));
}
BENCHMARK(BM_RomanChord);

} // namespace

// This supplies main for the four registered benchmarks.
BENCHMARK_MAIN();
