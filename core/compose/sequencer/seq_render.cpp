// Sequencer offline render.
#include "core/compose/sequencer/seq_render.hpp"

#include "core/audio/engine/offline_context.hpp"
#include "core/compose/sequencer/seq_collect.hpp"
#include "core/instruments/fmlab/fml_synth.hpp"
#include "core/instruments/presets.hpp"

#include <cmath>
#include <exception>

namespace sv {

// The random generator is seeded with 1, so repeated calls on the same document draw the same
// numbers while collecting its length.
int sqRenderBars(const SqDoc& d) {
    Rng rng(1);
    return sqCollect(d, rng).bars;
}

// The returned resolver answers "fml" from the stored FM Lab JSON and screens out sources it
// cannot play. Everything else goes to `base`, built with "f:Keys" and the current patch.
SqPatchFn sqPatchResolver(const Library* lib, Patch current, Json fml) {
    InstPatchFn base = instPatchResolver(lib, "f:Keys", std::move(current));
    return [base, fml = std::move(fml)](const std::string& src) -> std::optional<Patch> {
        if (src == "fml") {
            // A missing or non-object FM Lab patch resolves to nothing rather than reaching
            // `fmlPatch`.
            if (!fml.is_object()) return std::nullopt;
            try {
                return fmlPatch(fml);
            } catch (const std::exception&) {
                return std::nullopt; // a damaged stored patch plays nothing rather than failing the track
            }
        }
        // Empty sources and samples ("smp:…") answer nothing, so those tracks stay silent.
        if (src.empty() || src.starts_with("smp:")) return std::nullopt;
        // A built-in name ("f:" plus a preset name) that PRESETS does not know answers nothing
        // here instead of going on to `base`.
        if (src.starts_with("f:") && !PRESETS().find(src.substr(2))) return std::nullopt;
        return base(src);
    };
}

RenderWavResult sqRenderWav(const SqRenderRequest& req) {
    RenderWavResult r;
    SqDoc doc = req.doc;
    // A request for 0 or fewer bars plays the document's own collected length.
    const int bars = req.bars > 0 ? req.bars : sqRenderBars(doc);
    // A step is a sixteenth note split into SQ_TICKS_PER_STEP ticks. At 120 bpm a step is 60 / 120
    // / 4 = 0.125 s.
    const double tickDur = 60.0 / std::clamp(doc.bpm, 30.0, 300.0) / 4 / SQ_TICKS_PER_STEP;
    const int64_t ticks = int64_t(bars) * SQ_BAR_TICKS;
    const double music = ticks * tickDur;
    const double total = music + RENDER_TAIL;
    // The negated test also rejects NaN and infinity, which would fail a plain `total >
    // RENDER_MAX_SECONDS`.
    if (!(std::isfinite(total) && total <= RENDER_MAX_SECONDS)) {
        r.code = "too_long";
        r.message = "Longer than 8 minutes";
        return r;
    }
    if (!req.drums) {
        r.code = "failed";
        r.message = "nothing to render";
        return r;
    }
    try {
        const double rate = hqRate(req.oversample);
        r.renderRate = rate;
        // The buffer holds the whole length plus the tail, rounded up to whole frames, and is
        // never shorter than one frame.
        OfflineContext ctx(2, std::max<int64_t>(1, static_cast<int64_t>(std::ceil(total * rate))), rate);
        Rng rng(req.seed);
        MasterBus bus = buildMasterBus(ctx, DEFAULT_MASTER_VOLUME, rng);
        SqMixEnv env(ctx, *bus.master, rng);
        env.setMix(doc);
        for (int ti = 0; ti < SQ_TRACKS; ++ti)
            env.setTrack(ti, doc.tracks[size_t(ti)]);
        if (req.onBuilt) req.onBuilt(env);
        // The counter is static and atomic, so each render's drum engine gets its own id, even
        // across concurrent renders.
        static std::atomic<uint64_t> renderIds{(1ull << 61) + (1ull << 40)};
        DrumEngine engine = makeDrumEngine(ctx, renderIds++, rng, 0.9f, bus.master.get());
        SqAudioSink sink(env, *req.drums, engine, req.patchFor, req.seed + 1);
        SqPlayer player(doc, sink, rng);
        player.start();
        // Scheduling goes one second at a time. A total of 9.2 s gives 10 chunks.
        const int chunks = static_cast<int>(std::ceil(total));
        r.chunks = chunks;
        int64_t next = 0;
        bool ended = false;
        for (int k = 0; k < chunks; ++k) {
            // Audio is rendered up to second k before ticks falling in second k + 1 are scheduled.
            // Each tick is placed RENDER_LATE after its musical time.
            if (k > 0) ctx.renderUntil(static_cast<int64_t>(std::llround(k * rate)));
            while (!ended && next < ticks && RENDER_LATE + next * tickDur < k + 1.0) {
                // The song ended itself, so no further ticks are sent and no stop is issued.
                if (!player.tick(next, RENDER_LATE + next * tickDur, tickDur)) ended = true;
                ++next;
            }
            // Every tick was sent without the song ending, so stop() releases held notes at the
            // music's end.
            if (!ended && next >= ticks) {
                player.stop(RENDER_LATE + music);
                ended = true;
            }
            sink.collect();
            // Progress is reported every fourth second.
            if (req.progress && k % 4 == 0) req.progress(double(k) / chunks);
        }
        finishRenderWav(ctx, r, req.progress);
        return r;
    } catch (const std::exception& e) {
        r.code = "failed";
        r.message = e.what();
        return r;
    }
}

} // namespace sv
