// Store speed: set of a 2 KB value, and a library of 1,000 items saved and listed.
#include "core/store/library.hpp"
#include "core/store/store.hpp"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <unistd.h>

namespace {

// The directory name carries the process id, so parallel runs do not share a directory. The
// constructor first removes anything left over, then creates the directory. The destructor deletes
// it when the benchmark function returns.
struct BenchDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("sv-store-bench-" + std::to_string(::getpid()));
    BenchDir() {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~BenchDir() { std::filesystem::remove_all(path); }
};

// The padding is 2048 minus the current text size minus 12, so the total lands near 2 KB. The 64
// numbers must stay under 2036 characters of text, or the size_t subtraction wraps.
sv::Json value2k(int64_t i) {
    // An object of about 2 KB, like a patch.
    sv::Json v = sv::Json::object();
    for (int k = 0; k < 64; ++k)
        v["param" + std::to_string(k)] = 0.123456 * static_cast<double>(k + i);
    v["name"] = std::string(2048 - sv::jsonText(v).size() - 12, 'n');
    return v;
}

void BM_Set2KB(benchmark::State& state) {
    BenchDir dir;
    auto store = sv::Store::open(dir.path).value();
    int64_t i = 0;
    // Two different values alternate through i & 1, so each set writes something other than what
    // is stored. For example, iterations 0, 1 and 2 store value2k(1), value2k(2), value2k(1).
    std::vector<sv::Json> values = {value2k(1), value2k(2)};
    // The counter reports the actual text size of the value rather than assuming 2048.
    state.counters["bytes"] = static_cast<double>(sv::jsonText(values[0]).size());
    for (auto _ : state)
        benchmark::DoNotOptimize(store->set("patch", values[static_cast<size_t>(i++ & 1)]));
}
BENCHMARK(BM_Set2KB)->Unit(benchmark::kMicrosecond);

// This is the same set against the in-memory store, which separates the disk cost from the rest.
void BM_Set2KBInMemory(benchmark::State& state) {
    auto store = sv::Store::inMemory();
    auto v = value2k(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(store->set("patch", v));
}
BENCHMARK(BM_Set2KBInMemory)->Unit(benchmark::kMicrosecond);

void BM_Get2KB(benchmark::State& state) {
    BenchDir dir;
    auto store = sv::Store::open(dir.path).value();
    // The key is written once before the loop, so every timed get finds an existing value.
    store->set("patch", value2k(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(store->get("patch", nullptr));
}
BENCHMARK(BM_Get2KB)->Unit(benchmark::kMicrosecond);

// Items differ only in cutoff, so each of the 1,000 entries is distinct.
sv::Json item(int i) {
    return sv::Json{{"osc", "saw"}, {"cutoff", 1000 + i}, {"res", 0.3}, {"env", {0.01, 0.2, 0.7, 0.4}}};
}

// 1,000 items saved one by one: every save writes the whole library in one transaction.
void BM_LibSave1000(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh directory, store and library are created with timing paused, so every iteration
        // starts from an empty library.
        state.PauseTiming();
        BenchDir dir;
        auto store = sv::Store::open(dir.path).value();
        sv::Library lib(*store);
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i)
            lib.save("synth", "Patch " + std::to_string(i), item(i));
        state.PauseTiming();
        // The library text size is read with timing paused, so the counter adds nothing to the
        // measured time.
        state.counters["libBytes"] = static_cast<double>(store->text("lib")->size());
        state.ResumeTiming();
    }
}
// Only two iterations run, since each one performs 1,000 saves.
BENCHMARK(BM_LibSave1000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LibList1000(benchmark::State& state) {
    BenchDir dir;
    auto store = sv::Store::open(dir.path).value();
    sv::Library lib(*store);
    sv::Json all = sv::Json::object();
    for (int i = 0; i < 1000; ++i)
        all["Patch " + std::to_string(i)] = {{"ts", 1}, {"data", item(i)}};
    store->set("lib", sv::Json{{"synth", all}});
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.list("synth"));
}
BENCHMARK(BM_LibList1000)->Unit(benchmark::kMicrosecond);

// Opening the store and loading a library of 1,000 items, as at program start.
void BM_LibOpen1000(benchmark::State& state) {
    BenchDir dir;
    {
        auto store = sv::Store::open(dir.path).value();
        sv::Json all = sv::Json::object();
        for (int i = 0; i < 1000; ++i)
            all["Patch " + std::to_string(i)] = {{"ts", 1}, {"data", item(i)}};
        store->set("lib", sv::Json{{"synth", all}});
    }
    for (auto _ : state) {
        // The timed part includes opening the store, constructing the library and listing it.
        auto store = sv::Store::open(dir.path).value();
        sv::Library lib(*store);
        benchmark::DoNotOptimize(lib.list("synth").size());
    }
}
BENCHMARK(BM_LibOpen1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
