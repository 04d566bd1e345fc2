// sonorvale-cli sequencer collect|render: the stored Sequencer song as timed notes (JSON) or as a
// WAV rendered offline the way playback sounds, mixer, racks and automation included.
#include "cli/command_registry.hpp"
#include "core/compose/compose_store.hpp"
#include "core/compose/sequencer/seq_collect.hpp"
#include "core/compose/sequencer/seq_render.hpp"
#include "core/instruments/drums/drum_kit_state.hpp"
#include "core/instruments/fmlab/fml_lab.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "core/util/json.hpp"

#include <cmath>
#include <iostream>
#include <memory>

namespace sv::cli {
namespace {

// Registers the "sequencer" command with two subcommands, collect and render, and each has its own
// SeqArgs that the option parser fills before the callback runs. Both read the same normalized
// song document from the store under SEQ_KEY. collect turns it into timed notes with a seeded Rng
// and prints them as JSON. render also loads the drum kits, the library and the stored patches,
// fills an SqRenderRequest, writes the WAV and prints a JSON summary. Argument errors exit with 2,
// store and render failures with 1, and success with 0.
struct SeqArgs {
    // 0 asks for the default length, which sqRenderBars reports afterwards in the summary.
    int bars = 0;
    // Goes to the Rng in collect and to req.seed in render, so both subcommands take the same
    // --seed.
    uint64_t seed = 1;
    // 0 means "not given": the render then uses the stored export oversampling.
    int quality = 0;
    std::string out;
};

// Both subcommands read the song through this one helper, so collect and render start from the
// same normalized document.
SqDoc storedSeq(const Store& store) {
    return normalizeSeq(store.get(SEQ_KEY));
}

int runCollect(const CommonOptions& common, const SeqArgs& a) {
    auto store = openDataStore(common);
    if (!store) return 1;
    const SqDoc d = storedSeq(*store);
    Rng rng(a.seed);
    const SqCollection c = sqCollect(d, rng);
    Json out = sqCollectionJson(d, c);
    // "empty" is always written, so a caller can test one field instead of counting notes.
    out["empty"] = c.empty();
    // The report is added only when nothing was collected.
    if (c.empty()) out["message"] = sqSendReport(d, c);
    std::cout << out.dump(2) << "\n";
    return 0;
}

int runRender(const CommonOptions& common, const SeqArgs& a) {
    // 0 passes this check and means "use the default length". Both limits are checked before the
    // store is opened.
    if (a.bars < 0 || a.bars > 999) {
        std::cerr << "error: --bars must be 1 to 999\n";
        return 2;
    }
    // Like the bars check, this runs before any stored data is read, and it uses the same exit
    // code.
    if (!validQuality(a.quality)) return 2;
    auto store = openDataStore(common);
    if (!store) return 1;
    const StoredCompose c = readStoredCompose(*store);
    Library lib(*store);
    // The drum kit state reads the open store. drums stays a local object, and req.drums points at
    // it, so the pointer is valid only for the sqRenderWav call below.
    DrumKitState kits(store.get());
    Drums drums;
    drums.setUserKits(kits.userKits());
    drums.setWorkingKit(kits.working());
    SqRenderRequest req;
    req.doc = storedSeq(*store);
    req.bars = a.bars;
    req.seed = a.seed;
    req.drums = &drums;
    // Patches are looked up in the library, in the current compose state and in the stored FM lab
    // patch.
    req.patchFor = sqPatchResolver(&lib, c.current, fmlStoredPatch(*store));
    // Example: --quality 2 gives oversample 2. When the option is omitted, a.quality is 0 and the
    // stored c.exportOS is used.
    req.oversample = a.quality ? a.quality : c.exportOS;
    std::cerr << "Rendering audio\u2026 longer songs take a while.\n";
    const RenderWavResult r = sqRenderWav(req);
    if (!r.ok) {
        // The "too_long" code gets a fixed message. Every other code puts "Rendering failed: " in
        // front of the render's own message.
        const std::string msg =
            r.code == "too_long" ? "Audio export is limited to 8 minutes." : "Rendering failed: " + r.message;
        std::cout << Json{{"ok", false}, {"code", r.code}, {"message", msg}}.dump(2) << "\n";
        std::cerr << "error: " << msg << "\n";
        return 1;
    }
    // If the write fails, the command returns 1 and prints no JSON summary.
    if (!writeFile(a.out, r.data)) return 1;
    std::cout << Json{{"ok", true},
                      {"file", a.out},
                      {"mode", req.doc.mode},
                      {"bars", a.bars > 0 ? a.bars : sqRenderBars(req.doc)},
                      {"bytes", r.data.size()},
                      {"frames", r.buf.length()},
                      {"sampleRate", 44100},
                      {"peak", jsNum(r.peak)},
                      {"gain", jsNum(r.gain)},
                      {"nonFinite", r.nonFinite}}
                     .dump(2)
              << "\n";
    return 0;
}

const RegisterGroup sequencerGroup{
    {"sequencer", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         auto* sq =
             app.add_subcommand("sequencer", "the stored Sequencer song: collected notes or a WAV render");
         // A bare "sequencer" with no subcommand is a usage error.
         sq->require_subcommand(1);
         // Each subcommand gets its own args object. The shared_ptr keeps it alive after this
         // registration lambda returns, because the callback copies the pointer. common and
         // exitCode are captured by reference, so they must outlive parsing.
         auto col = std::make_shared<SeqArgs>();
         auto* c = sq->add_subcommand("collect", "print every timed note and automation point as JSON");
         c->add_option("--seed", col->seed, "seed of the random pitches (default 1)");
         c->callback([&common, &exitCode, col] { exitCode = runCollect(common, *col); });
         auto ren = std::make_shared<SeqArgs>();
         auto* r = sq->add_subcommand("render", "render offline to a 44.1 kHz 16-bit stereo WAV");
         r->add_option("--bars", ren->bars,
                       "bars to render (default: the song once, or the patterns' length)");
         r->add_option("--seed", ren->seed, "seed of chance and random pitch (default 1)");
         r->add_option("--quality", ren->quality,
                       "oversampling 1, 2 or 4 (default: the stored Export quality)");
         r->add_option("-o,--output", ren->out, "file to write")->required();
         r->callback([&common, &exitCode, ren] { exitCode = runRender(common, *ren); });
     }}};

} // namespace
} // namespace sv::cli
