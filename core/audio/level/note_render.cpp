// One measured note through the live synth's code on an offline context.
#include "core/audio/level/note_render.hpp"

#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/synth/synth.hpp"

#include <cmath>
#include <cstdio>
#include <exception>

namespace sv {

// Builds one note's render on an offline context with the live Synth, then renders it on the
// calling thread or hands it to a render queue. prepareNormNote schedules the note on and off
// before anything is rendered, and the job it returns keeps the synth alive next to the context.
// The queued renderer turns a build exception or a failed render into a default RenderResult,
// whose not-a-number fields make the measurer answer not-a-number without caching it.
NormNoteJob prepareNormNote(const Patch& patch, int note, Rng& rng) {
    const double dur = noteDuration(patch);
    auto ctx = std::make_shared<OfflineContext>(
        2, static_cast<int64_t>(std::ceil((dur + NORM_TAIL) * NORM_RENDER_RATE)), NORM_RENDER_RATE);
    auto bus = ctx->make<GainNode>(GainOptions{1});
    bus->connect(ctx->destination());
    auto synth = std::make_shared<Synth>(
        patch, NORM_SYNTH_LEVEL, [bus](Context&) -> AudioNode& { return *bus; }, Rng(rng.nextU64()));
    synth->init(*ctx);
    const NoteHandle h = synth->noteOn(note, NORM_NOTE_ON, NORM_VELOCITY);
    synth->noteOff(h, dur);
    return {ctx, synth};
}

RenderResult renderNormNote(const Patch& patch, int note, Rng& rng) {
    NormNoteJob job = prepareNormNote(patch, note, rng);
    return renderResultOf(job.ctx->render());
}

AsyncPatchRenderer queuedNormRenderer(RenderQueue& queue) {
    return [&queue](const Patch& p, int note, Rng& rng, std::function<void(RenderResult)> done) {
        NormNoteJob job;
        try {
            job = prepareNormNote(p, note, rng);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[norm] %s\n", e.what());
            done(RenderResult{});
            return;
        }
        // job is captured by value, so the context and synth live until the queue calls back.
        queue.render(job.ctx, [job, done](Result<AudioBuffer> r) {
            if (!r.ok()) std::fprintf(stderr, "[norm] %s\n", r.error().c_str());
            done(r.ok() ? renderResultOf(std::move(r.value())) : RenderResult{});
        });
    };
}

} // namespace sv
