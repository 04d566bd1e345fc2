// Rendering one note of a patch for measuring, with the same Synth the program plays live.
#pragma once

#include "core/audio/engine/offline_context.hpp"
#include "core/audio/level/norm_measure.hpp"
#include "core/audio/render_queue.hpp"

#include <memory>

namespace sv {

// A note render built and not yet rendered: the context, and what must live until it is done.
struct NormNoteJob {
    std::shared_ptr<OfflineContext> ctx;
    std::shared_ptr<void> keep;
};

// An offline context of 2 channels at 44100 Hz lasting noteDuration + NORM_TAIL; a bus into the
// output; a synth of the patch at level NORM_SYNTH_LEVEL into that bus; the note on at
// NORM_NOTE_ON with velocity NORM_VELOCITY and off at noteDuration.
NormNoteJob prepareNormNote(const Patch& patch, int note, Rng& rng);

// Builds and renders on the calling thread.
RenderResult renderNormNote(const Patch& patch, int note, Rng& rng);

// Renders through the queue (at most two at a time, on a worker) and answers on the loop's
// thread; a render that cannot be built or fails answers a result that is not a number.
AsyncPatchRenderer queuedNormRenderer(RenderQueue& queue);

} // namespace sv
