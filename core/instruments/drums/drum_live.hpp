// The live drum target: the running context's drum bus and noise, rebuilt after an engine reset.
#pragma once

#include "core/instruments/drums/drum_graph.hpp"

#include <optional>

namespace sv {

class Sound;

class LiveDrumEngine {
  public:
    explicit LiveDrumEngine(Sound& sound) : sound_(sound) {}
    // Starts audio when needed; answers the engine of the current context.
    DrumEngine* get();

  private:
    Sound& sound_;
    std::optional<DrumEngine> engine_;
    uint64_t generation_ = 0;
};

} // namespace sv
