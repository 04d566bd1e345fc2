// The clip and the builder that lays a sequence of notes or chords out on a grid.
#include "core/compose/clip.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

bool clipHasNotes(const Clip& c) {
    // A clip with drum hits counts as having notes even when every part is empty.
    if (!c.drums.empty()) return true;
    return std::any_of(c.parts.begin(), c.parts.end(), [](const ClipPart& p) { return !p.notes.empty(); });
}

Json clipToJson(const Clip& c) {
    Json j = {{"name", c.name}, {"bpm", c.bpm},   {"beats", c.beats},
              {"spb", c.spb},   {"bars", c.bars}, {"swing", c.swing}};
    // key, mode and a part's inst are written only when non-empty, so readers must treat their
    // absence as empty.
    if (!c.key.empty()) j["key"] = c.key;
    if (!c.mode.empty()) j["mode"] = c.mode;
    Json drums = Json::array();
    for (const auto& h : c.drums)
        drums.push_back({{"t", h.t}, {"k", h.k}, {"v", h.v}});
    j["drums"] = std::move(drums);
    Json parts = Json::array();
    for (const auto& p : c.parts) {
        Json notes = Json::array();
        for (const auto& n : p.notes)
            notes.push_back({{"t", n.t}, {"d", n.d}, {"m", n.m}, {"v", n.v}});
        Json part = {{"name", p.name}, {"role", p.role}, {"src", p.src}, {"notes", std::move(notes)}};
        if (!p.inst.empty()) part["inst"] = p.inst;
        parts.push_back(std::move(part));
    }
    j["parts"] = std::move(parts);
    return j;
}

Clip clipFromSeq(const std::string& name, const std::vector<std::vector<int>>& seq, const SeqOptions& o) {
    Clip c;
    c.name = name;
    c.bpm = o.bpm;
    c.beats = std::max(1, o.beats);
    // beats and spb are at least 1, so the divisions below are never by zero; bpm is taken as
    // given.
    c.spb = std::max(1, o.spb);
    c.key = o.key;
    c.mode = o.mode;
    // A step is dur / spb beats: dur 1 with spb 2 gives 0.5 beat.
    const double step = o.dur / c.spb;
    ClipPart part;
    part.name = name;
    part.role = o.role;
    part.src = o.src;
    // An empty element (a rest) adds no note, but later elements still start at their own index.
    for (size_t i = 0; i < seq.size(); ++i)
        for (int m : seq[i])
            part.notes.push_back({double(i) * step, 0.95 * step, m, 0.75});
    const double total = double(seq.size()) * step;
    // The 1e-9 slack keeps an exact bar count from rounding up: 16 steps of 0.5 make 8 beats, and
    // 8 / 4 gives 2 bars. An empty sequence gives 0, raised to 1.
    c.bars = std::max(1, static_cast<int>(std::ceil(total / c.beats - 1e-9)));
    c.parts.push_back(std::move(part));
    return c;
}

} // namespace sv
