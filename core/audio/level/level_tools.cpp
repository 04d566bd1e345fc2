// The two tools' auto level.
#include "core/audio/level/level_tools.hpp"

namespace sv {

// Both tools measure through measurer_, which is declared before them and so is built before the
// references that measureWith captures.
LevelTools::LevelTools(Loop& loop, PatchRenderer render)
    : measurer_(std::move(render)), synth_(loop, "synth", measureWith(measurer_)),
      fmlab_(loop, "fmlab", measureWith(measurer_)) {}

// The same wiring with an asynchronous renderer.
LevelTools::LevelTools(Loop& loop, AsyncPatchRenderer render)
    : measurer_(std::move(render)), synth_(loop, "synth", measureWith(measurer_)),
      fmlab_(loop, "fmlab", measureWith(measurer_)) {}

void LevelTools::setConfig(const NormConfig& c) {
    // Each setCfg notifies that tool's listeners; nothing is re-measured here.
    synth_.setCfg(c.synth);
    fmlab_.setCfg(c.fmlab);
}

} // namespace sv
