// Baking an FM Lab patch into a 16-frame wavetable: one offline note per frame while the index or
// the ratio warp sweeps, each averaged down to one cycle and read as harmonics.
#pragma once

#include "core/audio/wavetable/wt_tables.hpp"
#include "core/util/json.hpp"
#include "core/util/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace sv {

class Library;

struct FmlBakeSweep {
    const char* key;
    const char* label;
};
inline constexpr FmlBakeSweep FML_BAKE_SWEEPS[] = {
    {"idx2", "Index 0 \u2192 2\u00D7 current"},
    {"idx1", "Index 0 \u2192 current"},
    {"warp", "Ratio warp 0.5 \u2192 2"},
};

inline constexpr double FML_BAKE_RATE = 48000;
inline constexpr int FML_BAKE_PERIOD = 256; // samples: the note sounds at 187.5 Hz
inline constexpr int FML_BAKE_CYCLES = 16;  // averaged into each frame
inline constexpr double FML_BAKE_INHARMONIC = 0.08;

// Time for the operators' envelopes to settle before the cycles are read: the slowest heard
// operator's attack + 0.7 × decay, within 0.15…1.5 s.
double fmlBakeSettle(const Json& fml);
// The index the index sweeps end at ("warp" keeps the patch's index).
double fmlBakeMaxIndex(const Json& fml, std::string_view sweep);
// The patch of frame k of n: index max × u^1.5, or warp 0.5 × 4^u (u = k/(n−1)).
Json fmlBakeFramePatch(const Json& fml, std::string_view sweep, int k, int frames = WT_FRAMES);

struct FmlBaked {
    std::vector<WtFrame> frames;
    double maxIndex = 0;
    double inharmonic = 0; // the largest share over frames, 0..1
    double peak = 0;       // the loudest sample read
    std::string sweep;
};
// Renders and analyses the frames; safe on a worker thread. Fails with the render's reason or
// for an unknown sweep.
Result<FmlBaked> fmlBake(const Json& fml, std::string_view sweep, int frames = WT_FRAMES);

// One cycle averaged from `cycles` consecutive periods of x starting at `from`, and the share of
// the energy that does not repeat: 1 − cycles·E(average)/E(all).
struct FmlCycle {
    std::vector<float> cycle;
    double inharmonic = 0;
    double peak = 0;
};
FmlCycle fmlAverageCycle(const float* x, size_t from, int period, int cycles);

// "FM · " + the patch name ("FM · Lab sound" without one).
std::string fmlBakeDefaultName(std::string_view patchName);

struct FmlBakeSaved {
    bool ok = false;
    std::string name; // the final table name, without the star
    std::string message;
};
// Stores the baked table under the typed name (the default when empty) and says so; silence and
// failures store nothing.
FmlBakeSaved fmlBakeSave(Library& lib, const FmlBaked& b, std::string_view typedName,
                         std::string_view patchName);
// What "Use in synth OSC 1" says.
std::string fmlBakeUseMessage(std::string_view tableName);

} // namespace sv
