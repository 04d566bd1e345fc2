// sonorvale-cli render-note: renders notes of a patch offline into a 32-bit float WAV, through
// the same Synth and level rules the Synthesis tab plays with.
#include "cli/command_registry.hpp"
#include "core/audio/fx/post_gain.hpp"
#include "core/audio/level/auto_level.hpp"
#include "core/audio/level/note_render.hpp"
#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/synth/render_notes.hpp"
#include "core/instruments/presets.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

namespace sv::cli {
namespace {

// Renders notes of one synth patch offline and writes them as a 32-bit float WAV. The patch comes
// from exactly one of --patch, --builtin or --preset. The notes are one note by default, or a
// --chord or a --seq. With --auto-level, a measured gain is passed in the render options before
// renderNotes runs. Argument, patch and render errors exit with 2, a failed WAV write exits with
// 1, and success exits with 0.
struct RenderNoteArgs {
    std::string patchFile;
    std::string builtin;
    std::string preset;
    // By default the command renders one note: MIDI note 60 at velocity 0.8, held for 1 s,
    // followed by a 1.5 s tail at 48 kHz.
    int note = 60;
    double vel = 0.8;
    double dur = 1.0;
    double tail = 1.5;
    double rate = 48000;
    std::string chord;
    std::string seq;
    bool master = false;
    bool autoLevel = false;
    std::string out;
};

// The auto-level factor the Synthesis tab would give the patch with its default settings; 1 for a
// patch that is silent at the measuring note (the tab leaves the level alone then too).
double autoLevelGain(const Patch& p) {
    // The patch is measured at NORM_NOTE_SYNTH. A non-finite loudness, as from a silent patch,
    // leaves the gain at 1. Otherwise the dB gain from autoLevelGainDb with default NormCfg
    // settings is converted to a linear factor.
    NormMeasurer measurer{PatchRenderer(renderNormNote)};
    const double loudness = measurer.normMeasure(p, NORM_NOTE_SYNTH);
    if (!std::isfinite(loudness)) return 1;
    return dbToGain(autoLevelGainDb(NormCfg{}, loudness));
}

Result<Patch> loadPatch(const RenderNoteArgs& a) {
    // Each non-empty source counts as 1. Giving none, two or three of them fails with the same
    // message.
    const int sources = !a.patchFile.empty() + !a.builtin.empty() + !a.preset.empty();
    if (sources != 1) return fail("give one of --patch FILE.json, --builtin init|keys|bass or --preset NAME");
    if (!a.preset.empty()) {
        // Factory presets are looked up by exact name in PRESETS().
        if (const Patch* p = PRESETS().find(a.preset)) return *p;
        return fail("unknown factory patch \"" + a.preset + "\" (sonorvale-cli presets lists them)");
    }
    if (!a.builtin.empty()) {
        if (a.builtin == "init") return INIT_PATCH;
        if (a.builtin == "keys") return KEYS_PATCH;
        if (a.builtin == "bass") return BASS_PATCH;
        return fail("unknown built-in patch \"" + a.builtin + "\" (init, keys or bass)");
    }
    std::ifstream in(a.patchFile, std::ios::binary);
    if (!in) return fail("cannot read " + a.patchFile);
    std::ostringstream ss;
    ss << in.rdbuf();
    // The file's whole text is parsed, and parse errors are shown with the file name in front.
    auto p = readPatchText(ss.str());
    if (!p) return fail(a.patchFile + ": " + p.error());
    return p.value();
}

int runRenderNote(const RenderNoteArgs& a) {
    auto patch = loadPatch(a);
    if (!patch) {
        std::cerr << "error: " << patch.error() << "\n";
        return 2;
    }
    // These two options are checked only after the patch loads, so a patch error is reported
    // first.
    if (!a.chord.empty() && !a.seq.empty()) {
        std::cerr << "error: give --chord or --seq, not both\n";
        return 2;
    }
    // The default single note starts at 0 with --dur and --vel. A --chord uses --dur and --vel for
    // every note. A --seq takes its starts and durations from its own items and only --vel from
    // the options. --note is ignored whenever either is given.
    Result<std::vector<NoteEvent>> notes = std::vector<NoteEvent>{{a.note, 0, a.dur, a.vel}};
    if (!a.chord.empty()) notes = parseChord(a.chord, a.dur, a.vel);
    if (!a.seq.empty()) notes = parseNoteSequence(a.seq, a.vel);
    if (!notes) {
        std::cerr << "error: " << notes.error() << "\n";
        return 2;
    }
    NoteRenderOptions o{a.rate, a.tail, a.master};
    // normGain is set only with --auto-level. Without it, the render options keep their own
    // default.
    if (a.autoLevel) o.normGain = autoLevelGain(patch.value());
    auto buf = renderNotes(patch.value(), notes.value(), o);
    if (!buf) {
        std::cerr << "error: " << buf.error() << "\n";
        return 2;
    }
    // A write failure returns 1, separate from the argument and render errors that return 2.
    auto w = writeWavFloat(a.out, buf.value());
    if (!w) {
        std::cerr << "error: " << w.error() << "\n";
        return 1;
    }
    return 0;
}

const RegisterGroup synthGroup{
    {"render-note", [](CLI::App& app, const CommonOptions&, int& exitCode) {
         // This command takes no stored data, so CommonOptions is not used.
         auto args = std::make_shared<RenderNoteArgs>();
         auto* sub = app.add_subcommand(
             "render-note",
             "render notes of a synth patch to a WAV file, at the level the Synthesis tab plays it: "
             "the patch's trim always, auto level with --auto-level");
         sub->add_option("--patch", args->patchFile, "patch file (JSON)");
         sub->add_option("--builtin", args->builtin, "built-in patch: init, keys or bass");
         sub->add_option("--preset", args->preset, "factory patch by name (see: sonorvale-cli presets)");
         sub->add_option("--note", args->note, "MIDI note (0-127)");
         sub->add_option("--vel", args->vel, "velocity (0-1)");
         sub->add_option("--dur", args->dur, "seconds until note-off");
         sub->add_option("--tail", args->tail, "seconds rendered after the last note-off");
         sub->add_option("--rate", args->rate, "sample rate in Hz");
         sub->add_option("--chord", args->chord, "notes played together, e.g. 60,64,67");
         sub->add_option("--seq", args->seq, "note:start:duration items, e.g. 60:0:0.5,64:0.5:0.5");
         sub->add_flag("--master", args->master, "render through the master bus");
         sub->add_flag("--auto-level", args->autoLevel,
                       "apply auto level as the Synthesis tab does with its default settings: the patch's "
                       "note 60 is measured and brought to -20 LUFS, by at most +18 or -24 dB");
         sub->add_option("-o,--output", args->out, "WAV file to write (32-bit float)")->required();
         sub->callback([args, &exitCode] { exitCode = runRenderNote(*args); });
     }}};

} // namespace
} // namespace sv::cli
