// The auto level of the two tools that have one, the Synthesis tab's synth and the FM Lab's,
// sharing one measurer and its cache.
#pragma once

#include "core/audio/level/auto_level.hpp"
#include "core/audio/level/norm_config.hpp"
#include "core/audio/level/norm_measure.hpp"

namespace sv {

class LevelTools {
  public:
    // render: how one note of a patch is rendered for measuring.
    LevelTools(Loop& loop, PatchRenderer render);
    LevelTools(Loop& loop, AsyncPatchRenderer render);
    AutoLevel& synth() { return synth_; }
    AutoLevel& fmlab() { return fmlab_; }
    AutoLevel& tool(const std::string& name) { return name == "fmlab" ? fmlab_ : synth_; }
    NormMeasurer& measurer() { return measurer_; }
    NormConfig config() const { return {synth_.cfg(), fmlab_.cfg()}; }
    // Applies new settings to both tools (the caller stores them).
    void setConfig(const NormConfig& c);

  private:
    NormMeasurer measurer_;
    AutoLevel synth_;
    AutoLevel fmlab_;
};

} // namespace sv
