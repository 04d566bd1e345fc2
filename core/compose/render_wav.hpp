// The offline render of a loop or a song to a WAV file: the same voices, drums and mixer as live
// playback on an offline target, scheduled one second at a time.
#pragma once

#include "core/audio/master_bus.hpp"
#include "core/compose/mixer.hpp"
#include "core/compose/part_players.hpp"
#include "core/compose/wav_writer.hpp"
#include "core/instruments/drums/drum_graph.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace sv {

class OfflineContext;

inline constexpr double RENDER_MAX_SECONDS = 480;
inline constexpr double RENDER_TAIL = 3;
inline constexpr double RENDER_LATE = 0.05; // every step sounds this much after its time

struct ExportTarget;

struct RenderRequest {
    // Each step's time from the start (before RENDER_LATE); a tempo that changes is already in
    // these times, so the render follows it the way live playback does.
    std::vector<double> times;
    std::vector<double> durs; // each step's duration
    double musicSeconds = 0;  // the length before the tail
    // Plays step k at `time` for `dur` through the emitter.
    std::function<void(int64_t k, double time, double dur, SceneEmitter& out)> playStep;
    int oversample = 1; // 1, 2 or 4
    MixSettings mix = defaultMix();
    Drums* drums = nullptr;
    InstPatchFn patchFor;
    std::function<void(double)> progress; // fraction done, on every fourth chunk
    const std::atomic<bool>* cancel = nullptr;
    uint64_t seed = 1;
    // Players that sound through the render target rather than the emitter (the Tracker's) are
    // built on it before the first chunk and let go of by `finish`, which runs before the target
    // goes away, whatever happens.
    std::function<void(ExportTarget&, Drums&)> prepare;
    std::function<void()> finish;
};

struct RenderWavResult {
    bool ok = false;
    std::string code;    // "too_long", "too_large", "cancelled", "failed"
    std::string message; // "Longer than 8 minutes", ...
    Bytes data;
    double peak = 0, gain = 1;
    int64_t nonFinite = 0;
    AudioBuffer buf; // at 44.1 kHz
    double renderRate = EXPORT_RATE;
    int chunks = 0;
};

// What a render plays into: the live master chain at the default volume (an export sounds as
// playback does, whatever the listening volume), the mixer into its master, the drum input
// (gain 0.9) into the drums channel, and empty part players.
struct ExportTarget {
    MasterBus bus;
    Mixer mixer;
    DrumEngine drums;
    std::unique_ptr<PartPlayers> parts;
};
ExportTarget buildExportTarget(Context& ctx, const MixSettings& mix, const InstPatchFn& patchFor, Rng& rng);

RenderWavResult renderWav(const RenderRequest& req);

// The end every offline export shares: renders what is left, takes it to 44.1 kHz and encodes
// it into `r` (or says why not), and reports progress 1.
void finishRenderWav(OfflineContext& ctx, RenderWavResult& r, const std::function<void(double)>& progress);

} // namespace sv
