// sonorvale-cli export midi|wav: the stored Producer Helper loop (or the Arrange Scenes song) as
// a Standard MIDI File or a rendered WAV, exactly as the Export panel writes them.
#include "cli/command_registry.hpp"
#include "core/compose/compose_store.hpp"
#include "core/compose/scene_export.hpp"
#include "core/instruments/drums/drum_kit_state.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "core/util/json.hpp"

#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>

namespace sv::cli {
namespace {

// Options of one export subcommand. midi and wav each own one, shared with their callback through
// a shared_ptr.
struct ExportArgs {
    int loops = 4;
    int quality = 0; // 0: the stored "Export quality"
    bool song = false;
    std::string out;
};

// Accepts only the values in LOOP_CHOICES. The error text is fixed and does not read that list.
bool validLoops(int loops) {
    for (int n : LOOP_CHOICES)
        if (loops == n) return true;
    std::cerr << "error: --loop must be 1, 4 or 8\n";
    return false;
}

// Only '/' counts as a separator, so "out/a.mid" gives "a.mid" and a path without one is returned
// whole.
std::string fileName(const std::string& path) {
    const auto at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Exit codes: 2 for a bad --loop, checked before the store is opened; 1 for no store, a rejected
// job or a failed write; 0 after the JSON summary is printed on stdout.
int runMidi(const CommonOptions& common, const ExportArgs& a) {
    if (!validLoops(a.loops)) return 2;
    auto store = openDataStore(common);
    if (!store) return 1;
    const StoredCompose c = readStoredCompose(*store);
    // --song picks the stored Arrange Scenes song and otherwise the stored loop; a.loops is passed
    // either way.
    auto job = exportJob(a.song ? "song" : "loop", c.hp, c.song, a.loops);
    if (!job) {
        std::cerr << "error: " << job.error() << "\n";
        return 1;
    }
    const MidiExport m = exportMidi(*job);
    if (!writeFile(a.out, m.data)) return 1;
    std::cout << Json{{"ok", true},
                      {"kind", job->kind},
                      {"file", a.out},
                      {"bytes", m.data.size()},
                      {"notes", m.events},
                      {"suggestedName", m.fileName},
                      {"message", midiSavedMessage(fileName(a.out), m.events)}}
                     .dump(2)
              << "\n";
    return 0;
}

int runWav(const CommonOptions& common, const ExportArgs& a) {
    if (!validLoops(a.loops)) return 2;
    // Quality 0 passes here and means "use the stored export quality" below.
    if (!validQuality(a.quality)) return 2;
    auto store = openDataStore(common);
    if (!store) return 1;
    const StoredCompose c = readStoredCompose(*store);
    auto job = exportJob(a.song ? "song" : "loop", c.hp, c.song, a.loops);
    if (!job) {
        std::cerr << "error: " << job.error() << "\n";
        return 1;
    }
    Library lib(*store);
    DrumKitState kits(store.get());
    Drums drums;
    drums.setUserKits(kits.userKits());
    drums.setWorkingKit(kits.working());
    // a.quality of 0 falls back to c.exportOS, the stored choice.
    RenderRequest req = wavRequest(*job, a.quality ? a.quality : c.exportOS, c.mix, drums,
                                   instPatchResolver(&lib, c.headerInst, c.current));
    // Progress is printed only when the whole percent changes: 0.421 and then 0.428 both floor to
    // 42, so the second is skipped.
    int lastPct = -1;
    req.progress = [&lastPct](double f) {
        const int pct = static_cast<int>(std::floor(f * 100));
        if (pct == lastPct) return;
        lastPct = pct;
        std::cerr << "Rendering audio\u2026 " << pct << "%\n";
    };
    std::cerr << "Rendering audio\u2026 longer songs take a while.\n";
    const auto t0 = std::chrono::steady_clock::now();
    const RenderWavResult r = renderWav(req);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string name = fileName(a.out);
    // On failure the JSON result goes to stdout and the same message to stderr, and no file is
    // written.
    if (!r.ok) {
        std::cout << Json{{"ok", false}, {"code", r.code}, {"message", wavResultMessage(r, name, secs)}}.dump(
                         2)
                  << "\n";
        std::cerr << "error: " << wavResultMessage(r, name, secs) << "\n";
        return 1;
    }
    if (!writeFile(a.out, r.data)) return 1;
    Json out = {{"ok", true},
                {"kind", job->kind},
                {"file", a.out},
                {"bytes", r.data.size()},
                {"frames", r.buf.length()},
                {"sampleRate", 44100},
                {"renderRate", jsNum(r.renderRate)},
                {"peak", jsNum(r.peak)},
                {"gain", jsNum(r.gain)},
                {"nonFinite", r.nonFinite},
                {"seconds", jsNum(std::round(secs * 1000) / 1000)},
                {"suggestedName", wavFileName(*job)},
                {"message", wavResultMessage(r, name, secs)}};
    // The reduction is 20·log10(gain), rounded to one decimal. For gain 0.5: 200·log10(0.5) =
    // −60.2, which rounds to −60, and −60/10 gives −6.0 dB.
    if (r.gain < 1) out["reductionDb"] = jsNum(std::round(200 * std::log10(r.gain)) / 10);
    std::cout << out.dump(2) << "\n";
    return 0;
}

void addCommon(CLI::App* c, ExportArgs& a) {
    c->add_option("--loop", a.loops, "loops of the Producer Helper loop: 1, 4 (default) or 8");
    c->add_flag("--song", a.song, "export the Arrange Scenes song instead of the loop");
    c->add_option("-o,--output", a.out, "file to write")->required();
}

// Registered during static initialisation. The lambda captures common and exitCode by reference,
// so the caller's objects must outlive parsing.
const RegisterGroup composeGroup{
    {"export", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         auto* ex = app.add_subcommand("export",
                                       "the Producer Helper loop or the Arrange Scenes song as MIDI or WAV");
         // Exactly one of midi or wav must follow "export".
         ex->require_subcommand(1);
         auto midi = std::make_shared<ExportArgs>();
         auto* m = ex->add_subcommand("midi", "write a Standard MIDI File (96 PPQ, one track per part)");
         addCommon(m, *midi);
         m->callback([&common, &exitCode, midi] { exitCode = runMidi(common, *midi); });
         auto wav = std::make_shared<ExportArgs>();
         auto* w = ex->add_subcommand("wav", "render offline to a 44.1 kHz 16-bit stereo WAV (progress on "
                                             "standard error)");
         addCommon(w, *wav);
         w->add_option("--quality", wav->quality,
                       "oversampling 1, 2 or 4 (default: the stored Export quality)");
         w->callback([&common, &exitCode, wav] { exitCode = runWav(common, *wav); });
     }}};

} // namespace
} // namespace sv::cli
