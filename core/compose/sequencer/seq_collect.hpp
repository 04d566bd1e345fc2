// `sqCollect`: the whole pattern set or song as timed notes per track, with the mixer's
// automation alongside, for sending the Sequencer's music elsewhere.
#pragma once

#include "core/compose/sequencer/seq_model.hpp"
#include "core/util/random.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sv {

struct SqCollectedNote {
    double beat = 0, dur = 0, vel = 0;
    int pitch = 0;
    std::optional<double> prob;
    SqLocks pl;
};

struct SqAutoPoint {
    double b = 0, v = 0;
};

struct SqCollectedTrack {
    std::vector<SqCollectedNote> notes;
    // Parameter key -> points in the parameter's own units.
    std::map<std::string, std::vector<SqAutoPoint>> autos;
};

struct SqCollection {
    std::array<SqCollectedTrack, SQ_TRACKS> tracks;
    int bars = 0;
    int cycles = 1; // pattern mode: how many times the patterns repeat
    bool song = false;
    // The tick at which each row starts (one row in pattern mode).
    std::vector<int64_t> rowTicks;
    bool empty() const;
};

// The cycle count of pattern mode: raised to a multiple of every condition's period, at most 4.
int sqCollectCycles(const SqDoc& d);
SqCollection sqCollect(const SqDoc& d, Rng& rng);
Json sqCollectionJson(const SqDoc& d, const SqCollection& c);

// The report of sending: "Nothing to send: all patterns are empty (or muted)." when nothing was
// collected; else the count of tracks and bars with what travels and what is written out.
std::string sqSendReport(const SqDoc& d, const SqCollection& c, int sendLanesLeft = 0);

} // namespace sv
