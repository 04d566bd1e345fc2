// Synth benchmark: 16 held voices of a patch with three sawtooth oscillators at unison 3, a
// 24 dB low-pass and all three envelopes at work, 10 s at 48 kHz rendered offline through the
// Synth. Prints the real-time factor (seconds of audio per second of wall time).
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/synth/synth.hpp"

#include <chrono>
#include <cstdio>

using namespace sv;

int main() {
    constexpr double RATE = 48000, SECONDS = 10;
    constexpr int VOICES = 16;
    Json saw = {{"on", true}, {"wave", "sawtooth"}, {"uni", 3}, {"spread", 20}, {"level", 0.6}};
    const Patch p =
        mkPatch({{"osc", Json::array({saw, saw, saw})},
                 {"filter", {{"type", "lowpass"}, {"slope", 24}, {"cutoff", 1200}, {"res", 3}, {"env", 0.5}}},
                 {"aenv", {{"a", 0.02}, {"d", 0.4}, {"s", 0.6}, {"r", 0.5}}},
                 {"fenv", {{"a", 0.05}, {"d", 0.8}, {"s", 0.3}, {"r", 0.5}}},
                 {"menv", {{"a", 0.1}, {"d", 1.0}, {"s", 0.2}, {"r", 0.5}}},
                 {"mods", Json::array({{{"src", "menv"}, {"dst", "cutoff"}, {"amt", 0.3}}})},
                 {"voice", {{"count", VOICES}}}});
    OfflineContext ctx(2, static_cast<int64_t>(SECONDS * RATE), RATE);
    double seconds = 0;
    {
        Synth synth(p, 0.3);
        synth.init(ctx);
        for (int v = 0; v < VOICES; ++v)
            synth.playNote(40 + 2 * v, 0.01 * v, SECONDS - 1);
        const auto t0 = std::chrono::steady_clock::now();
        ctx.render();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::printf(
        "synth: %d voices, 3 saws x unison 3, 24 dB low-pass: real-time factor %.2f (%.2f s for %.0f s)\n",
        VOICES, SECONDS / seconds, seconds, SECONDS);
    return 0;
}
