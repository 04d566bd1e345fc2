// The user's wavetables in the library: keeping the audio side in step, saving, deleting, drawn
// tables and tables resampled from the current patch.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/patch/patch.hpp"
#include "core/audio/wavetable/wt_tables.hpp"
#include "core/store/library.hpp"
#include "core/util/result.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Reads every stored table (normalised; tables without frames are left out) into the audio side,
// which forgets the audio of tables that changed or went away.
void syncUserWavetables(const Library& lib);
// Syncs now and after every later library change of the `wt` kind (or of many kinds at once).
Library::ListenerId followUserWavetables(Library& lib);

// The name a table is saved under: trimmed and cut to 30, "Table " + (count + 1) when empty, a
// taken name numbered " 2", " 3"... after its first 26 characters.
std::string wtSaveName(const Library& lib, std::string_view name);

struct WtSaved {
    bool ok = false;
    std::string name; // the final name
    std::string message;
};
// saveWT: stores the table and refreshes the audio side.
WtSaved saveWT(Library& lib, std::string_view name, const std::vector<WtFrame>& frames);
// Deletes a user table; answers "Deleted “name”." or why not.
WtSaved deleteWT(Library& lib, std::string_view name);

inline constexpr int WT_DRAW_POINTS = 256;
using WtDrawing = std::array<float, WT_DRAW_POINTS>;
// The drawing box's first shapes: "Start" one sine cycle, "End" a falling ramp.
WtDrawing drawStartShape();
WtDrawing drawEndShape();
// The shape buttons: "Sine", "Saw", "Square", "Tri", and "Smooth" (five-point circular average).
WtDrawing drawShape(std::string_view shape, const WtDrawing& current);
// 16 frames morphing linearly from start to end.
std::vector<WtFrame> drawnTable(const WtDrawing& start, const WtDrawing& end);

// The 16 cycle numbers a resample reads at note frequency f.
std::array<int, WT_FRAMES> resampleCycles(double f);
// The 16 frames of 2048 samples read from a render (first channel) at note frequency f.
std::vector<std::vector<float>> resampleFrames(const AudioBuffer& render, double f);

// The render and analysis of a resample, without saving: safe on a worker thread. Fails with the
// render's reason.
Result<std::vector<WtFrame>> resampleTable(const Patch& patch);
// Saves resampled frames as "Resampled " + the first 18 characters of patchName ("patch" when empty).
struct WtResampled;
WtResampled saveResampled(Library& lib, const std::vector<WtFrame>& frames, std::string_view patchName);

struct WtResampled {
    bool ok = false;
    std::string name;
    std::string message;
};
// resampleWT: renders `patch` (FX removed, poly) playing C2 and saves 16 of its cycles as
// "Resampled " + the first 18 characters of patchName ("patch" when empty).
WtResampled resampleWT(Library& lib, const Patch& patch, std::string_view patchName);

} // namespace sv
