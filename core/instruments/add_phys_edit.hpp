// What the Phys and Add oscillator panels compute: the model explanations and read-outs, drawing
// on the spectrum, frame editing, and putting a resynthesised note into a patch.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/instruments/resynth.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sv {

struct PhysHelp {
    std::string_view model; // a PHYS_MODELS key
    std::string_view text;
};

// One explanation per physical model, in model order.
extern const std::array<PhysHelp, 7> PHYS_HELP;

// The Phys panel's note: the model's explanation (the string's for an unknown model), the ring
// time advice, and the fallback sentence while the processor is not there.
std::string physNote(std::string_view model, bool engineLoaded);

// Read-outs.
std::string fmtPhysDecay(double s);              // "250 ms", "1.50 s", "12.0 s"
std::string fmtFramePos(double pos, int frames); // "frame 2.5", or "single frame"
std::string fmtTilt(double db);                  // "+3.0 dB/oct", "0.0 dB/oct", "-1.5 dB/oct"
std::string fmtOddEven(double b);                // "both", "odd only 40%", "even only 25%"
std::string fmtStretch(double s);                // "harmonic", "+4.5%"

// Top margin of the spectrum view in pixels: a level of 1 reaches it.
inline constexpr double SPECTRUM_TOP = 12;

// Paints the partial under (x, y) of a w × h spectrum view: partial clamp(floor(x/w × 64), 0, 63),
// level v² with v = clamp(1 − (y − 12)/(h − 12), 0, 1) to 4 decimals. With a previous partial, the
// ones between take a straight line of levels from it. Answers the partial painted.
int paintPartial(SpecFrame& f, double x, double y, double w, double h, std::optional<int> last);

// The edited frame held to the frames that exist.
int clampFrame(const Osc& o, int frame);
// Frame position of a frame: index / (frames − 1) to 3 decimals (0 for a single frame).
double framePos(int frame, int frames);
// "+": a copy of the edited frame after it, which becomes the edited one. False at 8 frames.
bool insertFrame(Osc& o, int& frame);
// "−": the edited frame goes, the one before it is edited. False with one frame.
bool removeFrame(Osc& o, int& frame);

// "A#3" for 58: sharps and the octave.
std::string sharpNoteName(int midi);

// The MSEG destination the frame sweep uses.
inline constexpr std::string_view SWEEP_DST = "wtpos";

// A successful analysis into oscillator `osc`: its frames become the measured ones, position,
// stretch, tilt and odd/even go to 0. With `sweep` and more than one frame the MSEG is set to
// rise over the note's length and routed to the frame position, unless it already drives another
// destination. Answers the message the panel shows. `r` must be ok.
std::string applyResynth(Patch& p, int osc, const ResynthResult& r, bool sweep, const std::string& name);

} // namespace sv
