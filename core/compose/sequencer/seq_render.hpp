// Offline render of the Sequencer's song or patterns as playback sounds: the same player, mixer,
// racks and automation on an offline target, scheduled one second at a time.
#pragma once

#include "core/compose/render_wav.hpp"
#include "core/compose/sequencer/seq_audio.hpp"

#include <functional>

namespace sv {

struct SqRenderRequest {
    SqDoc doc;
    int bars = 0; // 0: the song once through, or the patterns' collected length
    uint64_t seed = 1;
    Drums* drums = nullptr;
    SqPatchFn patchFor;
    int oversample = 1;
    std::function<void(double)> progress;
    // Called after the graph is built, before scheduling (tests read the environment).
    std::function<void(SqMixEnv&)> onBuilt;
};

// The bars a render plays when none are asked for.
int sqRenderBars(const SqDoc& d);
RenderWavResult sqRenderWav(const SqRenderRequest& req);

// The program's sound resolver for track sounds: built-in and library patches, "current" for
// the live patch, "fml" for the FM Lab's patch `fml`; samples and other sounds this build cannot
// play answer nothing.
SqPatchFn sqPatchResolver(const Library* lib, Patch current, Json fml = nullptr);

} // namespace sv
