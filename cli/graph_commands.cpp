// sonorvale-cli graph FILE.json -o OUT.wav [--bench]: renders a JSON-described graph offline
// into a 32-bit float WAV.
#include "cli/command_registry.hpp"
#include "core/audio/engine/graph_file.hpp"
#include "core/audio/processors/registry.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace sv::cli {
namespace {

// Holds the positional graph file, the required output path and the bench flag; CLI11 fills it
// before the callback runs.
struct GraphArgs {
    std::string file;
    std::string out;
    bool bench = false;
};

// Returns 2 when the input cannot be read or is not JSON, 1 when the graph will not load or the
// WAV will not write, and 0 otherwise.
int runGraph(const GraphArgs& a) {
    std::ifstream in(a.file, std::ios::binary);
    if (!in) {
        std::cerr << "error: cannot read " << a.file << "\n";
        return 2;
    }
    // Reads the whole file through its stream buffer before parsing.
    std::ostringstream ss;
    ss << in.rdbuf();
    const Json doc = parseJson(ss.str());
    // parseJson reports bad input as a discarded value, not as an exception.
    if (doc.is_discarded()) {
        std::cerr << "error: " << a.file << " is not valid JSON\n";
        return 2;
    }
    // The absolute folder of the graph file goes to loadGraph with the document, so a relative
    // FILE still gives a full path.
    const auto base = std::filesystem::absolute(a.file).parent_path().string();
    // "Processor" nodes may name the program's own processors ("cb-va", "cb-ladder", ...).
    registerDspProcessors();
    auto graph = loadGraph(doc, base);
    if (!graph) {
        std::cerr << "error: " << graph.error() << "\n";
        return 1;
    }
    OfflineContext& ctx = *graph.value()->context;
    // The timer covers only ctx.render(): loading the graph and writing the WAV are not counted.
    const auto t0 = std::chrono::steady_clock::now();
    AudioBuffer out = ctx.render();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    auto w = writeWavFloat(a.out, out);
    if (!w) {
        std::cerr << "error: " << w.error() << "\n";
        return 1;
    }
    if (a.bench) {
        Json j = Json::object();
        j["renderMs"] = jsNum(ms);
        // Seconds of audio per second of wall time: 2 s rendered in 500 ms gives 2 * 1000 / 500 =
        // 4. A zero time prints 0 rather than dividing by zero.
        j["realtimeFactor"] = jsNum(ms > 0 ? out.duration() * 1000 / ms : 0);
        std::cout << j.dump() << "\n";
    }
    return 0;
}

const RegisterGroup graphGroup{
    {"graph", [](CLI::App& app, const CommonOptions&, int& exitCode) {
         // Shared so the arguments outlive this registration lambda and remain in place when the
         // callback runs after parsing.
         auto args = std::make_shared<GraphArgs>();
         auto* sub = app.add_subcommand("graph", "render an audio graph described in JSON to a WAV file");
         sub->add_option("file", args->file, "graph description (JSON)")->required();
         sub->add_option("-o,--output", args->out, "WAV file to write (32-bit float)")->required();
         sub->add_flag("--bench", args->bench, "print the render's wall time and real-time factor");
         // exitCode is main's variable, captured by reference.
         sub->callback([args, &exitCode] { exitCode = runGraph(*args); });
     }}};

} // namespace
} // namespace sv::cli
