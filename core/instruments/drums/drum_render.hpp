// Offline renders of drum hits and whole kits, built on their own offline context with the same
// code that plays live.
#pragma once

#include "core/instruments/drums/drums.hpp"

#include <string>
#include <vector>

namespace sv {

struct DrumRender {
    double sr = 44100;
    std::vector<float> L, R;
    std::vector<int64_t> starts; // the first sample of each hit (or slice)
};

inline constexpr double DS_RENDER_RATE = 44100;
inline constexpr int DS_SLICE_LEAD = 20; // samples a kit slice starts before its voice

// dsRender(keys, gap, velocity): hit i at 0.01 + i gap s on a fresh offline context (stereo,
// 44.1 kHz, keys x gap + 0.5 s) whose bus is a gain of 0.9 to its output.
DrumRender dsRender(Drums& d, const std::vector<std::string>& keys, double gap = 0.6, double velocity = 0.9);
// One hit: gap max(0.3, the voice's length (or 0.4) + 0.1 s), trailing samples under 0.0005
// trimmed (at least 1000 kept).
DrumRender dsRenderHit(Drums& d, const std::string& key, double velocity = 0.9);
// The whole current kit in pad order, each voice in a slot of its own length, and slices
// starting 20 samples before each voice (the first at 0).
DrumRender dsRenderKit(Drums& d, double velocity = 0.9);
// The slot a voice takes in the whole-kit render: its length + 0.08 s (0.5 s without one),
// kept between 0.5 and 1.2 s.
double dsKitSlot(const DrumKit& kit, const std::string& key);

} // namespace sv
