// Unified voice processor against the classic voice graph: a 16-voice chord of the heaviest VA
// factory patch (by the load estimate, among the patches the unified engine plays and gains on),
// and of "PWM lead" and "Acid 303 (ladder)", 6 s at 48 kHz, voices only (effects off). Prints
// each engine's real-time factor and the unified engine's share of the classic engine's time, by
// wall and by CPU time.
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/engine_load.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/patch/patch_normalize.hpp"
#include "core/audio/synth/synth.hpp"
#include "core/audio/synth/unified.hpp"
#include "core/instruments/presets.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace sv;

namespace {

constexpr double RATE = 48000, SECONDS = 6;
constexpr int VOICES = 16;

// Poly with room for the chord, and no effects, so the figures are the voices' own.
Patch chordPatch(const Patch& factory) {
    Json j = toJson(factory);
    j["voice"]["mode"] = "poly";
    j["voice"]["count"] = VOICES;
    j["fx"] = Json::object();
    j["rack"] = Json::array();
    return normalizePatch(j);
}

struct Cost {
    double wall = 1e30, cpu = 1e30; // seconds
};

// The render's wall time, and its CPU time (which leaves out waiting for a core on a busy machine).
Cost renderCost(const Patch& p, bool unified) {
    OfflineContext ctx(2, static_cast<int64_t>(SECONDS * RATE), RATE);
    Synth synth(p, 0.3, {}, Rng(5));
    synth.setUnifiedEngine(unified);
    synth.allowUnifiedOffline(unified);
    synth.init(ctx);
    for (int v = 0; v < VOICES; ++v)
        synth.playNote(36 + 3 * v, 0.005 * v, SECONDS - 1, 0.8);
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    ctx.render();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
            double(std::clock() - c0) / CLOCKS_PER_SEC};
}

void compare(const std::string& name, const Patch& factory, int runs) {
    const Patch p = chordPatch(factory);
    Cost classic, unified;
    for (int r = 0; r < runs; ++r) {
        const Cost c = renderCost(p, false), u = renderCost(p, true);
        classic = {std::min(classic.wall, c.wall), std::min(classic.cpu, c.cpu)};
        unified = {std::min(unified.wall, u.wall), std::min(unified.cpu, u.cpu)};
    }
    std::printf("%-28s classic %6.1fx real time, unified %6.1fx real time; unified costs %.0f%% of classic "
                "(by CPU time: %.1fx, %.1fx, %.0f%%)\n",
                name.c_str(), SECONDS / classic.wall, SECONDS / unified.wall,
                100 * unified.wall / classic.wall, SECONDS / classic.cpu, SECONDS / unified.cpu,
                100 * unified.cpu / classic.cpu);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    const FactoryPreset* heaviest = nullptr;
    double most = -1;
    const UnifiedState live{true, false, true, false, false};
    for (const FactoryPreset& f : PRESETS().all()) {
        if (!uUse(f.patch, live)) continue;
        bool va = false;
        for (const Osc& o : f.patch.osc)
            va = va || (o.on && !o.modOnly && o.wave == "va");
        const double cost = dspPatchCost(f.patch);
        if (va && cost > most) most = cost, heaviest = &f;
    }
    std::printf("%d voices, %.0f s at 48 kHz, best of %d renders\n", VOICES, SECONDS, runs);
    if (heaviest) compare(heaviest->name + " (heaviest)", heaviest->patch, runs);
    for (const char* name : {"PWM lead", "Acid 303 (ladder)"})
        if (const Patch* p = PRESETS().find(name)) compare(name, *p, runs);
    return 0;
}
