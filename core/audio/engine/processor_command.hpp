// A message for a custom processor as the render side receives it: parsed on the control thread
// into a fixed-size record, so it travels through the engine's queue without allocation and the
// render thread never reads JSON.
#pragma once

namespace sv {

struct ProcessorCommand {
    static constexpr int STOP = -1; // ends the processor at its next quantum; handled by the node
    static constexpr int MAX_VALUES = 4;
    int op = 0; // the processor's own numbering; STOP is reserved
    int count = 0;
    double values[MAX_VALUES] = {};
};

} // namespace sv
