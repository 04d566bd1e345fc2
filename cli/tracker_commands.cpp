// sonorvale-cli tracker: load the demo song or import the Producer Helper loop into the stored
// tracker song, and export the stored song as MIDI or WAV exactly as the Tracker tab does.
#include "cli/command_registry.hpp"
#include "core/compose/compose_store.hpp"
#include "core/compose/tracker/tk_ops.hpp"
#include "core/instruments/drums/drum_kit_state.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "core/util/json.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>

namespace sv::cli {
namespace {

// Options for one export subcommand; bars starts at 16, one of the accepted counts, and out is
// filled from the required -o/--output option.
struct TrackerArgs {
    int bars = 16;
    std::string out;
};

// When nothing is stored under TK_KEY, tkFix gets a null Json, so a missing song and a stored one
// both pass through the same tkFix step before use.
TkSong storedSong(const Store& store) {
    const auto t = store.text(TK_KEY);
    return tkFix(t ? parseJson(*t) : Json(nullptr));
}

// The file is truncated first. The stream is tested again after close(), so a failure while
// flushing counts as a failure. If the open failed, the write is skipped and close() leaves the
// stream failed, so the error is printed and false is returned.
bool writeBytes(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    f.close();
    if (f) return true;
    std::cerr << "error: Could not save (write_failed).\n";
    return false;
}

// Only values listed in TK_BAR_CHOICES pass. Callers check this before opening the store, so a bad
// --bars exits with 2 and never touches the store.
bool validBars(int bars) {
    for (int b : TK_BAR_CHOICES)
        if (b == bars) return true;
    std::cerr << "error: --bars must be 8, 16, 32 or 64\n";
    return false;
}

// The demo path keeps only cur.ch from the current song, while import-helper passes the whole
// current song along with the stored Producer Helper loop. Either result overwrites TK_KEY.
int replaceSong(const CommonOptions& common, bool demo) {
    auto store = openDataStore(common);
    if (!store) return 1;
    const TkSong cur = storedSong(*store);
    const TkDocResult r = demo ? tkDemo(cur.ch) : tkImportHelper(readStoredCompose(*store).hp, cur);
    if (!store->set(TK_KEY, tkToJson(r.song))) {
        std::cerr << "error: the tracker song could not be saved\n";
        return 1;
    }
    // Counts the non-negative entries in the first element of song.song. For example, {0, -1, 2,
    // -1} gives 2 tracks; with an empty song.song the count stays 0.
    int tracks = 0;
    if (!r.song.song.empty())
        for (int c : r.song.song.begin()->second)
            tracks += c >= 0;
    // The summary goes to stdout as indented JSON, and errors go to stderr.
    std::cout << Json{{"ok", true},
                      {"bpm", r.song.bpm},
                      {"tracks", tracks},
                      {"bars", tkSongBars(r.song)},
                      {"message", r.message}}
                     .dump(2)
              << "\n";
    return 0;
}

int exportMidi(const CommonOptions& common, const TrackerArgs& a) {
    // Exit codes: 2 for an invalid --bars, 1 when the store cannot be opened or the file cannot be
    // written, 0 on success.
    if (!validBars(a.bars)) return 2;
    auto store = openDataStore(common);
    if (!store) return 1;
    // The song is read fresh from the store and passed through tkFix, so the export matches what
    // is saved.
    const TkMidiExport m = tkExportMidi(storedSong(*store), a.bars);
    if (!writeBytes(a.out, m.data)) return 1;
    std::cout << Json{{"ok", true},
                      {"file", a.out},
                      {"bytes", m.data.size()},
                      {"tracks", m.tracks},
                      {"message", tkMidiSavedMessage(m.tracks, a.bars)}}
                     .dump(2)
              << "\n";
    return 0;
}

int exportWav(const CommonOptions& common, const TrackerArgs& a) {
    if (!validBars(a.bars)) return 2;
    auto store = openDataStore(common);
    if (!store) return 1;
    // Stored compose settings supply the oversampling, mix and instrument choice. The user kits
    // and working kit are loaded into drums, so the render uses the saved kits.
    const StoredCompose c = readStoredCompose(*store);
    Library lib(*store);
    DrumKitState kits(store.get());
    Drums drums;
    drums.setUserKits(kits.userKits());
    drums.setWorkingKit(kits.working());
    // The patch resolver is given &lib, and lib lives until this function returns, after
    // renderWav.
    RenderRequest req = tkWavRequest(storedSong(*store), a.bars, c.exportOS, c.mix, drums,
                                     instPatchResolver(&lib, c.headerInst, c.current));
    // Prints a line only when the whole percent changes. For example, f = 0.123 and f = 0.129 both
    // floor to 12, so only one line appears. All progress goes to stderr, which keeps stdout for
    // the JSON.
    int lastPct = -1;
    req.progress = [&lastPct](double f) {
        const int pct = static_cast<int>(std::floor(f * 100));
        if (pct == lastPct) return;
        lastPct = pct;
        std::cerr << "Rendering\u2026 " << pct << "%\n";
    };
    std::cerr << "Rendering\u2026\n";
    const RenderWavResult r = renderWav(req);
    // On failure, a JSON result with ok false and the render's code is still written to stdout, so
    // scripts reading stdout see the failure too.
    if (!r.ok) {
        const std::string msg = "Render failed: " + r.message;
        std::cout << Json{{"ok", false}, {"code", r.code}, {"message", msg}}.dump(2) << "\n";
        std::cerr << "error: " << msg << "\n";
        return 1;
    }
    if (!writeBytes(a.out, r.data)) return 1;
    // frames is the rendered buffer's length. peak and gain go through jsNum before being written
    // into the JSON.
    std::cout << Json{{"ok", true},
                      {"file", a.out},
                      {"bytes", r.data.size()},
                      {"frames", r.buf.length()},
                      {"peak", jsNum(r.peak)},
                      {"gain", jsNum(r.gain)},
                      {"message", tkWavSavedMessage(a.bars)}}
                     .dump(2)
              << "\n";
    return 0;
}

const RegisterGroup trackerGroup{
    {"tracker", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         auto* tk =
             app.add_subcommand("tracker", "the stored tracker song: demo, Producer Helper import, export");
         // CLI11 then needs exactly one of demo, import-helper or export.
         tk->require_subcommand(1);
         tk->add_subcommand("demo", "replace the stored tracker song by the demo song")
             ->callback([&common, &exitCode] { exitCode = replaceSong(common, true); });
         tk->add_subcommand("import-helper",
                            "replace the stored tracker song by the stored Producer Helper loop")
             ->callback([&common, &exitCode] { exitCode = replaceSong(common, false); });
         auto* ex = tk->add_subcommand("export", "the stored tracker song as MIDI or WAV");
         ex->require_subcommand(1);
         for (const char* kind : {"midi", "wav"}) {
             // Each kind gets its own TrackerArgs. The shared_ptr copied into the callback keeps
             // it alive after this loop iteration ends.
             auto args = std::make_shared<TrackerArgs>();
             auto* c =
                 ex->add_subcommand(kind, std::string(kind) == "midi"
                                              ? "a Standard MIDI File (96 PPQ, one track per tracker track)"
                                              : "rendered offline to 44.1 kHz 16-bit stereo");
             c->add_option("--bars", args->bars, "bars to export: 8, 16 (default), 32 or 64");
             c->add_option("-o,--output", args->out, "file to write")->required();
             // Worked out once per kind and captured by value, so the callback does not compare
             // strings.
             const bool midi = std::string(kind) == "midi";
             c->callback([&common, &exitCode, args, midi] {
                 exitCode = midi ? exportMidi(common, *args) : exportWav(common, *args);
             });
         }
     }}};

} // namespace
} // namespace sv::cli
