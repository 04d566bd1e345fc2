// Chunked offline render.
#include "core/compose/render_wav.hpp"

#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/instruments/drums/drum_graph.hpp"

#include <cmath>
#include <exception>

namespace sv {
namespace {

// A process-wide atomic counter starting at 2^61, so each export target gets a distinct id, even
// across threads.
uint64_t nextRenderId() {
    static std::atomic<uint64_t> n{1ull << 61};
    return n++;
}

} // namespace

// Order matters: the mixer needs the master bus to feed, and the drum engine feeds mixer input 0,
// which is the "drums" channel in MIX_PARTS. The same rng seeds the bus, the drums and then the
// part players.
ExportTarget buildExportTarget(Context& ctx, const MixSettings& mix, const InstPatchFn& patchFor, Rng& rng) {
    ExportTarget t;
    t.bus = buildMasterBus(ctx, DEFAULT_MASTER_VOLUME, rng);
    t.mixer = buildMixer(ctx, *t.bus.master);
    applyMix(t.mixer, mix);
    t.drums = makeDrumEngine(ctx, nextRenderId(), rng, 0.9f, &t.mixer.input(0));
    t.parts = std::make_unique<PartPlayers>(
        ctx, t.mixer, patchFor ? patchFor : instPatchResolver(nullptr, "", Patch{}), rng.nextU64());
    return t;
}

// Renders whatever remains after the last chunk. Progress reaches 1 only on success.
void finishRenderWav(OfflineContext& ctx, RenderWavResult& r, const std::function<void(double)>& progress) {
    ctx.renderUntil(ctx.length());
    AudioBuffer rendered = ctx.result();
    auto down = hqDown(rendered);
    if (!down) {
        r.code = "failed";
        r.message = down.error();
        return;
    }
    WavResult w = encodeWav(*down);
    if (!w.ok) {
        r.code = w.code;
        r.message = "The file is too large";
        return;
    }
    r.ok = true;
    r.data = std::move(w.data);
    r.peak = w.peak;
    r.gain = w.gain;
    r.nonFinite = w.nonFinite;
    r.buf = std::move(down.value());
    if (progress) progress(1);
}

RenderWavResult renderWav(const RenderRequest& req) {
    RenderWavResult r;
    const double total = req.musicSeconds + RENDER_TAIL;
    // Written as a negated test so that NaN or infinite durations are rejected as too long.
    if (!(std::isfinite(total) && total <= RENDER_MAX_SECONDS)) {
        r.code = "too_long";
        r.message = "Longer than 8 minutes";
        return r;
    }
    if (!req.drums || !req.playStep || req.times.size() != req.durs.size()) {
        r.code = "failed";
        r.message = "nothing to render";
        return r;
    }
    try {
        const double rate = hqRate(req.oversample);
        r.renderRate = rate;
        // Rounded up and never below one frame.
        const auto frames = static_cast<int64_t>(std::ceil(total * rate));
        OfflineContext ctx(2, std::max<int64_t>(1, frames), rate);
        Rng rng(req.seed);
        ExportTarget target = buildExportTarget(ctx, req.mix, req.patchFor, rng);
        DrumEngine& drums = target.drums;
        PartPlayers& parts = *target.parts;
        // Each chunk's hits meet in a bus of their own in front of the drum input.
        PlayEmitter out(*req.drums, drums, target.mixer, req.mix, parts);
        // The destructor runs req.finish on every exit path, including cancellation and exceptions
        // caught below.
        struct Finish {
            const std::function<void()>& fn;
            ~Finish() {
                if (fn) fn();
            }
        } finish{req.finish};
        if (req.prepare) req.prepare(target, *req.drums);

        struct ChunkBus {
            std::shared_ptr<GainNode> gain;
            double end;
        };
        std::vector<ChunkBus> buses;
        // Chunks are one second each, so a total of 10.2 s gives 11 chunks.
        const int chunks = static_cast<int>(std::ceil(total));
        r.chunks = chunks;
        size_t next = 0;
        for (int k = 0; k < chunks; ++k) {
            if (req.cancel && req.cancel->load()) {
                r.code = "cancelled";
                r.message = "Rendering cancelled";
                return r;
            }
            // Audio is rendered only up to chunk k's start before its events are scheduled, so
            // every event lands ahead of the render position.
            if (k > 0) ctx.renderUntil(static_cast<int64_t>(std::llround(k * rate)));
            const double chunkEnd = k + 1.0;
            std::erase_if(buses, [&](ChunkBus& b) {
                // A bus is kept while its end + 0.8 is greater than k. The bus ending at 3 s
                // survives chunk 3 and is disconnected at chunk 4, leaving room for drum tails.
                if (b.end + 0.8 > k) return false;
                b.gain->disconnect();
                return true;
            });
            auto bus = ctx.make<GainNode>(GainOptions{1});
            bus->connect(*drums.bus);
            buses.push_back({bus, chunkEnd});
            {
                DrumScopeGuard g(*req.drums);
                g.bus(bus.get());
                // Events shifted by RENDER_LATE are taken in order while their shifted time falls
                // before this chunk's end. `next` carries over, so each step plays once.
                while (next < req.times.size() && req.times[next] + RENDER_LATE < chunkEnd) {
                    req.playStep(static_cast<int64_t>(next), req.times[next] + RENDER_LATE, req.durs[next],
                                 out);
                    ++next;
                }
            }
            // Finished voices are released after every chunk instead of piling up until the end.
            parts.collect();
            // Progress is reported every fourth chunk to limit callbacks.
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
