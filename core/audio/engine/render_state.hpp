// What one render quantum shares between the nodes it pulls: its stamp, time and the stack of
// nodes in progress (for finding cycles).
#pragma once

#include "core/audio/engine/audio_bus.hpp"

#include <cstdint>

namespace sv {

class AudioNode;
class Context;

struct RenderState {
    static constexpr int MAX_DEPTH = 2048;

    Context* context = nullptr;
    uint64_t stamp = 0;  // quantum number + 1; a node rendered in this quantum carries it
    int64_t frame = 0;   // first frame of the quantum
    double rate = 48000; // frames per second
    uint64_t epoch = 1;  // bumped by every edit that can wake a silent part of the graph
    AudioBus silent{1};  // handed out for edges that cannot be rendered (cycles)
    AudioNode* stack[MAX_DEPTH] = {};
    int depth = 0;
    // Delays that break a cycle: their output came first, their input is taken at the end.
    static constexpr int MAX_DEFERRED = 1024;
    AudioNode* deferred[MAX_DEFERRED] = {};
    int numDeferred = 0;

    double time() const { return static_cast<double>(frame) / rate; }
};

} // namespace sv
