// MSEG benchmark: an 8-note chord of the factory "MSEG gated pad" (a looping MSEG on the
// amplitude), 20 s held plus a 2 s tail at 48 kHz, rendered offline through the Synth.
// Prints the real-time factor and the process's peak resident memory.
#include "core/audio/synth/render_notes.hpp"
#include "core/instruments/presets.hpp"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

using namespace sv;

int main() {
    constexpr double HELD = 20, TAIL = 2;
    const Patch* p = PRESETS().find("MSEG gated pad");
    if (!p) {
        std::fprintf(stderr, "no factory patch \"MSEG gated pad\"\n");
        return 1;
    }
    auto notes = parseChord("48,55,60,64,67,71,74,79", HELD, 0.8);
    const auto t0 = std::chrono::steady_clock::now();
    auto out = renderNotes(*p, notes.value(), {48000, TAIL});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!out) {
        std::fprintf(stderr, "%s\n", out.error().c_str());
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("mseg chord: 8 voices of \"MSEG gated pad\", %.0f s: real-time factor %.2f (%.2f s), "
                "peak memory %.0f MB\n",
                HELD + TAIL, (HELD + TAIL) / seconds, seconds, static_cast<double>(ru.ru_maxrss) / 1024);
    return 0;
}
