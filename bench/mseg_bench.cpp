// MSEG benchmark: an 8-note chord of the factory "MSEG gated pad" (a looping MSEG on the
// amplitude), 20 s held plus a 2 s tail at 48 kHz, rendered offline through the Synth.
// Prints the real-time factor and the process's peak resident memory.
// --automation adds, for comparison, each voice's MSEG written the way voices once did: the
// whole minute of breakpoints as parameter automation at the note-on (into a silent gain).
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/synth/mseg_source.hpp"
#include "core/audio/synth/synth.hpp"
#include "core/instruments/presets.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace sv;

namespace {

// Every breakpoint of the looping MSEG (no sustain point) as one automation event.
void scheduleAsAutomation(AudioParam& a, const Mseg& m, double t) {
    const int last = static_cast<int>(m.pts.size()) - 1;
    auto stage = [&](int i) { return std::max(MSEG_MIN_STAGE, m.pts[static_cast<size_t>(i)].d); };
    auto level = [&](int i) { return static_cast<float>(m.pts[static_cast<size_t>(i)].v); };
    double per = 0;
    for (int i = 1; i <= last; ++i)
        per += stage(i);
    const int reps =
        std::min(MSEG_MAX_REPS, static_cast<int>(std::ceil(MSEG_LOOP_SPAN / std::max(0.01, per))));
    a.setValueAtTime(level(0), t);
    double x = t;
    for (int r = 0; r < reps; ++r) {
        for (int i = 1; i <= last; ++i) {
            x += stage(i);
            a.linearRampToValueAtTime(level(i), x);
        }
        x += MSEG_LOOP_GAP;
        a.setValueAtTime(level(0), x);
    }
}

} // namespace

int main(int argc, char** argv) {
    constexpr double RATE = 48000, HELD = 20, TAIL = 2;
    const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
    const Patch* p = PRESETS().find("MSEG gated pad");
    if (!p) {
        std::fprintf(stderr, "no factory patch \"MSEG gated pad\"\n");
        return 1;
    }
    const int notes[] = {48, 55, 60, 64, 67, 71, 74, 79};
    OfflineContext ctx(2, static_cast<int64_t>((HELD + TAIL) * RATE), RATE);
    double seconds = 0;
    {
        Synth synth(*p, 0.5);
        synth.init(ctx);
        auto silent = ctx.make<GainNode>(GainOptions{0});
        silent->connect(ctx.destination());
        const auto t0 = std::chrono::steady_clock::now();
        for (int n : notes) {
            synth.playNote(n, 0, HELD, 0.8);
            if (automation) {
                auto c = ctx.make<ConstantSourceNode>(0.0f);
                scheduleAsAutomation(c->offset, p->mseg, 0);
                c->connect(*silent);
                c->start(0);
            }
        }
        ctx.render();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("mseg chord%s: 8 voices of \"MSEG gated pad\", %.0f s: real-time factor %.2f (%.2f s), "
                "peak memory %.0f MB\n",
                automation ? " (with the schedules as automation)" : "", HELD + TAIL, (HELD + TAIL) / seconds,
                seconds, static_cast<double>(ru.ru_maxrss) / 1024);
    return 0;
}
