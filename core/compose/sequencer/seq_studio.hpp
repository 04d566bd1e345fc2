// What of a Sequencer track's mixer travels to a Studio track: its volume, pan and insert list,
// the channel EQ as an extra insert, and its automation as Studio lanes (send lanes stay behind).
#pragma once

#include "core/compose/sequencer/seq_collect.hpp"

#include <vector>

namespace sv {

struct SqMixOut {
    double vol = 0.8, pan = 0;
    std::vector<Json> fx;
};
// sqMixOut: the settings a Studio track takes over.
SqMixOut sqMixOut(const SqTrack& t);

struct SqStudioExtra {
    std::vector<Json> inserts;  // the copied inserts, then the EQ when it goes along
    Json lanes = Json::array(); // [{p, pts: [{b, v}]}]
    int sendLanes = 0;          // send automation that cannot be carried
};
// sqStudioExtra: the EQ and the automation of a collected track for its Studio track.
SqStudioExtra sqStudioExtra(const SqTrack& t, const SqCollectedTrack& c);

} // namespace sv
