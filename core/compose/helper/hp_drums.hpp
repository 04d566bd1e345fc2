// The rhythm recommender: the style list (the nine templates and any folded grooves), matching a
// grid against the styles to complete it, the variations, the fill and the lane folding.
#pragma once

#include "core/compose/helper/hp_state.hpp"
#include "core/util/random.hpp"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sv {

struct NamedGrid {
    std::string name;
    DrumGrid grid;
};

// The nine templates, in order.
std::vector<NamedGrid> builtinStyles();

// A drum groove of another source (a catalogue genre): its grid shape and lanes as strings.
struct GrooveSource {
    std::string name;
    int res = 16;  // steps per bar
    int beats = 4; // beats per bar
    int bars = 1;  // bars of the drum pattern
    std::map<std::string, std::string> lanes;
};
// Source lanes folded into the six: kick/kickx -> kick; snare; clap; hat/ride/shaker -> hat; ohat;
// perc/rim/tom/cowbell -> perc. Any character but "." is a hit, and "g" (a ghost) only counts on
// the hat and shaker lanes; several lanes folding into one are combined.
DrumGrid foldLanes(const std::map<std::string, std::string>& lanes);
// The styles followed by every one-bar, four-beat, 16-step groove whose name is not yet a style.
std::vector<NamedGrid> withGrooves(std::vector<NamedGrid> styles, const std::vector<GrooveSource>& grooves);
// The grid of a style by name, or null.
const DrumGrid* findStyle(const std::vector<NamedGrid>& styles, const std::string& name);

bool gridEmpty(const DrumGrid& g);
int laneHits(const DrumGrid& g, const std::string& lane);
// The lane's shown name: "Kick", "Snare", "Clap", "Closed hat", "Open hat", "Perc".
std::string laneName(const std::string& lane);

using DrumCell = std::pair<std::string, int>; // lane, step
struct DrumAction {
    DrumGrid grid;
    std::set<DrumCell> added; // hits this action set, shown as new until the next edit
    std::string status;
    std::string genre; // the matched style after a completion, else empty
};

// Fills empty lanes from the best-matching style and repeats half-bar ideas; an empty grid takes
// the chosen style whole.
DrumAction dmComplete(const DrumGrid& g, const std::vector<NamedGrid>& styles, const std::string& chosen);
// Two different moves of five, drawn at random.
DrumAction dmVary(const DrumGrid& g, Rng& rng);
// A 16th-note snare run on beat 4.
DrumAction dmFill(const DrumGrid& g);
DrumAction dmLoadStyle(const std::vector<NamedGrid>& styles, const std::string& name);
DrumAction dmClear();

} // namespace sv
