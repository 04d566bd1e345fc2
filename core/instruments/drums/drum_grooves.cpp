// Built-in test grooves and their step characters.
#include "core/instruments/drums/drum_grooves.hpp"

#include "core/util/number.hpp"

namespace sv {

// The static is built on the first call and shared afterwards. Each groove has res 16, beats 4,
// bars 1, swing 0 and bpm 0, and each row holds one character for each of the 16 steps.
const std::vector<DrumGroove>& dsBuiltinGrooves() {
    static const std::vector<DrumGroove> g = {
        {"Four on the floor",
         16,
         4,
         1,
         0,
         0,
         {{"kick", "X...X...X...X..."}, {"clap", "....X.......X..."}, {"hat", "..x...x...x...x."}}},
        {"House",
         16,
         4,
         1,
         0,
         0,
         {{"kick", "X...X...X...X..."},
          {"clap", "....X.......X..."},
          {"hat", "xxxxxxxxxxxxxxxx"},
          {"ohat", "..x...x...x...x."}}},
        {"Boom bap",
         16,
         4,
         1,
         0,
         0,
         {{"kick", "X......x..X....."}, {"snare", "....X.......X..."}, {"hat", "x.x.x.x.x.x.x.x."}}},
        {"Trap",
         16,
         4,
         1,
         0,
         0,
         {{"kick", "X.........X....."},
          {"clap", "........X......."},
          {"hat", "x.x.x.x.x.xxx.x."},
          {"ohat", "..............x."}}},
        {"Breakbeat",
         16,
         4,
         1,
         0,
         0,
         {{"kick", "X.........X....."}, {"snare", "....X..x.x..X..."}, {"hat", "x.x.x.x.x.x.x.x."}}},
        {"Rock",
         16,
         4,
         1,
         0,
         0,
         {{"kick", "X.....x.X......."},
          {"snare", "....X.......X..."},
          {"hat", "x.x.x.x.x.x.x.x."},
          {"crash", "X..............."}}},
        {"Latin perc",
         16,
         4,
         1,
         0,
         0,
         {{"kick", "X.......X......."},
          {"rim", "x..x...x..x.x..."},
          {"perc", "..x..x.x..x..x.x"},
          {"cowbell", "x.x.xx.x.x.xx.x."},
          {"shaker", "xxxxxxxxxxxxxxxx"}}},
    };
    return g;
}

// Exact name match. The pointer points into the static vector, so it stays valid for the program's
// lifetime. The result is null when no groove matches.
const DrumGroove* dsFindGroove(const std::string& name) {
    for (const auto& g : dsBuiltinGrooves())
        if (g.name == name) return &g;
    return nullptr;
}

// The step is reduced by mod(step, steps()), so a running counter keeps cycling through the
// pattern. A row shorter than the reduced step adds no hits. Example: a 't' gives hits at offsets
// 0, 1/3 and 2/3 with velocities 0.55, 0.4675 and 0.4675.
std::vector<GrooveHit> dsGrooveStep(const DrumGroove& g, int step) {
    std::vector<GrooveHit> hits;
    // A groove with no steps plays nothing, and returning early here also keeps mod from being
    // given a zero divisor.
    if (g.steps() <= 0) return hits;
    const int s = mod(step, g.steps());
    for (const auto& [key, row] : g.rows) {
        if (static_cast<size_t>(s) >= row.size()) continue;
        const char c = row[static_cast<size_t>(s)];
        if (c == '.') continue;
        int n = 1;
        double v = 0.75;
        switch (c) {
        case 'X':
            v = 1;
            break;
        case 'x':
            v = 0.75;
            break;
        case 'g':
            v = 0.4;
            break;
        case 'r':
            n = 2, v = 0.6;
            break;
        case 't':
            n = 3, v = 0.55;
            break;
        case 'q':
            n = 4, v = 0.55;
            break;
        default:
            break;
        }
        // The offsets are i/n of a step, so the first hit of a roll always lands on the step
        // itself.
        for (int i = 0; i < n; ++i)
            hits.push_back({key, static_cast<double>(i) / n, i == 0 ? v : v * 0.85});
    }
    return hits;
}

// Example: at 92 bpm with res 16 and beats 4 there are 4 steps per beat, so a step lasts 60 / 92 /
// 4, about 0.163 s. The tempo is clamped to 1..1000 first.
double dsGrooveStepDur(const DrumGroove& g, double bpm) {
    return 60 / clamp(bpm, 1, 1000) / (static_cast<double>(g.res) / g.beats);
}

} // namespace sv
