// One measured note through the live synth's code on an offline context.
#include "core/audio/level/note_render.hpp"

#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/audio/synth/synth.hpp"

#include <cmath>

namespace sv {

RenderResult renderNormNote(const Patch& patch, int note, Rng& rng) {
    const double dur = noteDuration(patch);
    OfflineContext ctx(2, static_cast<int64_t>(std::ceil((dur + NORM_TAIL) * NORM_RENDER_RATE)), NORM_RENDER_RATE);
    auto bus = ctx.make<GainNode>(GainOptions{1});
    bus->connect(ctx.destination());
    AudioBuffer out;
    {
        Synth synth(patch, NORM_SYNTH_LEVEL, [&bus](Context&) -> AudioNode& { return *bus; }, Rng(rng.nextU64()));
        synth.init(ctx);
        const NoteHandle h = synth.noteOn(note, NORM_NOTE_ON, NORM_VELOCITY);
        synth.noteOff(h, dur);
        out = ctx.render();
    }
    return renderResultOf(std::move(out));
}

} // namespace sv
