// The two tools' auto level.
#include "core/audio/level/level_tools.hpp"

namespace sv {

LevelTools::LevelTools(Loop& loop, PatchRenderer render)
    : measurer_(std::move(render)), synth_(loop, "synth", measureNow(measurer_)),
      fmlab_(loop, "fmlab", measureNow(measurer_)) {}

void LevelTools::setConfig(const NormConfig& c) {
    synth_.setCfg(c.synth);
    fmlab_.setCfg(c.fmlab);
}

} // namespace sv
