// Voice benchmark: V synth voices (two detuned saws, swept lowpass, enveloped gain, panner)
// through the master chain, 30 s at 48 kHz scheduled up front, rendered on one worker.
// Prints the real-time factor (seconds of audio per second of wall time) for V = 64 and 16,
// and the cost of 10,000 scheduled but idle nodes against an empty graph. Each voice figure is the
// best of --runs N renders (3 by default); --voices-only skips the convolver and idle cases.
// --graph FILE writes the same V = 64 render as a JSON graph (the master bus's gain, compressor,
// limiter and analyser included) for `sonorvale-cli graph FILE -o OUT --bench` and for
// bench/voice_graph_node.mjs, which renders it with node-web-audio-api.
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/convolver_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/audio/master_bus.hpp"
#include "core/util/json.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

using namespace sv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double RATE = 48000;
constexpr double SECONDS = 30;

void note(Context& ctx, AudioNode& out, double t, double f, float pan) {
    auto lp = ctx.make<BiquadFilterNode>(BiquadFilterOptions{BiquadType::Lowpass, 300, 0, 4, 0});
    auto g = ctx.make<GainNode>(GainOptions{0});
    auto p = ctx.make<StereoPannerNode>(StereoPannerOptions{pan});
    for (float det : {-7.0f, 7.0f}) {
        auto o = ctx.make<OscillatorNode>(OscillatorOptions{.type = OscillatorType::Sawtooth, .frequency = float(f), .detune = det});
        o->connect(*lp);
        o->start(t);
        o->stop(t + 0.5 + 0.4);
    }
    lp->frequency.setValueAtTime(300, t);
    lp->frequency.linearRampToValueAtTime(4000, t + 0.02);
    lp->frequency.setTargetAtTime(1200, t + 0.02, 0.1);
    g->gain.setValueAtTime(0, t);
    g->gain.linearRampToValueAtTime(0.2f, t + 0.01);
    g->gain.setTargetAtTime(0.12f, t + 0.01, 0.05);
    g->gain.setTargetAtTime(0, t + 0.5, 0.05);
    lp->connect(*g);
    g->connect(*p);
    p->connect(out);
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// One render of V voices; answers the wall and CPU seconds of the render alone.
void renderVoices(int V, double& wall, double& cpu, double& peak) {
    OfflineContext ctx(2, static_cast<int64_t>(SECONDS * RATE), RATE);
    Rng rng(1);
    MasterBus bus = buildMasterBus(ctx, 0.7, rng);
    for (int v = 0; v < V; ++v) {
        const double f = 110 * std::exp2(((7 * v) % 24) / 12.0);
        const float pan = static_cast<float>((v % 9) / 4.0 - 1) * 0.8f;
        for (int k = 0; k < static_cast<int>(SECONDS); ++k) note(ctx, *bus.master, (v % 16) * 0.01 + k, f, pan);
    }
    const auto t1 = Clock::now();
    const std::clock_t c1 = std::clock();
    AudioBuffer out = ctx.startRendering().get();
    cpu = double(std::clock() - c1) / CLOCKS_PER_SEC;
    wall = seconds(t1, Clock::now());
    peak = 0;
    for (int c = 0; c < out.numberOfChannels(); ++c)
        for (int64_t i = 0; i < out.length(); ++i) peak = std::max(peak, double(std::abs(out.channel(c)[i])));
}

// The best of a few renders: on a shared machine the slower ones measure the neighbours.
double runVoices(int V, int runs) {
    double bestWall = 1e30, bestCpu = 1e30, peak = 0;
    for (int r = 0; r < runs; ++r) {
        double wall, cpu;
        renderVoices(V, wall, cpu, peak);
        bestWall = std::min(bestWall, wall);
        bestCpu = std::min(bestCpu, cpu);
    }
    // The wall time includes waiting for a core when the machine is busy; the CPU time does not.
    std::printf("V=%d: %zu nodes; best of %d renders: %.3f s wall, %.3f s CPU; "
                "real-time factor %.1f (%.1f by CPU time) (peak %.3f)\n",
                V, static_cast<size_t>(V) * static_cast<size_t>(SECONDS) * 5, runs, bestWall, bestCpu,
                SECONDS / bestWall, SECONDS / bestCpu, peak);
    return SECONDS / bestWall;
}

double runIdle(int idleNodes) {
    OfflineContext ctx(2, static_cast<int64_t>(SECONDS * RATE), RATE);
    std::vector<std::shared_ptr<AudioNode>> keep;
    for (int i = 0; i < idleNodes / 2; ++i) {
        auto o = ctx.make<OscillatorNode>(OscillatorOptions{.type = OscillatorType::Sawtooth, .frequency = 220});
        auto g = ctx.make<GainNode>(GainOptions{0.1f});
        o->connect(*g);
        g->connect(ctx.destination());
        o->start(SECONDS + 1); // scheduled, never reached
    }
    const auto t1 = Clock::now();
    ctx.startRendering().get();
    const double render = seconds(t1, Clock::now());
    std::printf("%d idle scheduled nodes: render %.3f s; real-time factor %.0f\n", idleNodes, render,
                SECONDS / render);
    return render;
}

// A 10 s stereo impulse response on a stereo signal, 20 s long.
void runConvolver() {
    const double len = 20;
    OfflineContext ctx(2, static_cast<int64_t>(len * RATE), RATE);
    auto ir = std::make_shared<AudioBuffer>(2, static_cast<int64_t>(10 * RATE), RATE);
    Rng rng(3);
    for (int c = 0; c < 2; ++c)
        for (int64_t i = 0; i < ir->length(); ++i)
            ir->channel(c)[i] = static_cast<float>((rng.next() * 2 - 1) * std::exp(-3.0 * i / ir->length()));
    auto conv = ctx.make<ConvolverNode>(ConvolverOptions{ir});
    auto o = ctx.make<OscillatorNode>(OscillatorOptions{.type = OscillatorType::Sawtooth, .frequency = 110});
    auto p = ctx.make<StereoPannerNode>(StereoPannerOptions{0.5f});
    o->connect(*p);
    p->connect(*conv);
    conv->connect(ctx.destination());
    o->start(0);
    const std::clock_t c1 = std::clock();
    const auto t1 = Clock::now();
    ctx.startRendering().get();
    const double render = seconds(t1, Clock::now());
    const double cpu = double(std::clock() - c1) / CLOCKS_PER_SEC;
    std::printf("convolver, 10 s stereo impulse: render %.3f s wall, %.3f s CPU; real-time factor %.1f (%.1f by CPU time)\n",
                render, cpu, len / render, len / cpu);
}

// The V-voice render as a graph document with the Web Audio API's names.
Json voiceGraph(int V) {
    Json nodes = Json::array(), conns = Json::array(), autos = Json::array();
    auto node = [&](const std::string& id, const char* type, Json options) {
        nodes.push_back({{"id", id}, {"type", type}, {"options", std::move(options)}});
    };
    auto connect = [&](const std::string& from, const std::string& to) { conns.push_back({{"from", from}, {"to", to}}); };
    auto automate = [&](const std::string& id, const char* param, const char* method, Json args) {
        autos.push_back({{"node", id}, {"param", param}, {"method", method}, {"args", std::move(args)}});
    };
    node("master", "Gain", {{"gain", 0.7}});
    node("comp", "DynamicsCompressor", {{"threshold", -14}, {"knee", 30}, {"ratio", 4}, {"attack", 0.004}, {"release", 0.2}});
    node("limiter", "DynamicsCompressor", {{"threshold", -1.5}, {"knee", 0}, {"ratio", 20}, {"attack", 0.001}, {"release", 0.08}});
    node("analyser", "Analyser", {{"fftSize", 4096}, {"minDecibels", -100}, {"maxDecibels", -30}, {"smoothingTimeConstant", 0.75}});
    connect("master", "comp");
    connect("comp", "limiter");
    connect("limiter", "analyser");
    connect("analyser", "destination");
    int n = 0;
    for (int v = 0; v < V; ++v) {
        const double f = 110 * std::exp2(((7 * v) % 24) / 12.0);
        const double pan = static_cast<float>((v % 9) / 4.0 - 1) * 0.8f;
        for (int k = 0; k < static_cast<int>(SECONDS); ++k) {
            const double t = (v % 16) * 0.01 + k;
            const std::string id = "n" + std::to_string(n++);
            node(id + "lp", "BiquadFilter", {{"type", "lowpass"}, {"frequency", 300}, {"Q", 4}});
            node(id + "g", "Gain", {{"gain", 0}});
            node(id + "p", "StereoPanner", {{"pan", pan}});
            for (int d : {-7, 7}) {
                const std::string o = id + "o" + (d < 0 ? "a" : "b");
                nodes.push_back({{"id", o},
                                 {"type", "Oscillator"},
                                 {"options", {{"type", "sawtooth"}, {"frequency", f}, {"detune", d}}},
                                 {"start", t},
                                 {"stop", t + 0.9}});
                connect(o, id + "lp");
            }
            automate(id + "lp", "frequency", "setValueAtTime", {300, t});
            automate(id + "lp", "frequency", "linearRampToValueAtTime", {4000, t + 0.02});
            automate(id + "lp", "frequency", "setTargetAtTime", {1200, t + 0.02, 0.1});
            automate(id + "g", "gain", "setValueAtTime", {0, t});
            automate(id + "g", "gain", "linearRampToValueAtTime", {0.2, t + 0.01});
            automate(id + "g", "gain", "setTargetAtTime", {0.12, t + 0.01, 0.05});
            automate(id + "g", "gain", "setTargetAtTime", {0, t + 0.5, 0.05});
            connect(id + "lp", id + "g");
            connect(id + "g", id + "p");
            connect(id + "p", "master");
        }
    }
    return {{"sampleRate", RATE}, {"channels", 2}, {"duration", SECONDS},
            {"nodes", nodes}, {"connections", conns}, {"automation", autos}};
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--graph") == 0) {
            std::ofstream(argv[i + 1]) << voiceGraph(64).dump() << "\n";
            return 0;
        }
    bool others = true;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--voices-only") == 0) others = false;
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    runVoices(64, runs);
    runVoices(16, runs);
    if (others) {
        runConvolver();
        runIdle(0);
        runIdle(10000);
    }
    return 0;
}
