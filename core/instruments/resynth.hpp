// Resynthesis: the pitch of one recorded note (a YIN-style difference function) and the levels
// of its 64 harmonics frame by frame (Goertzel), as additive frames.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/util/json.hpp"

#include <span>
#include <string>
#include <vector>

namespace sv {

struct ResynthResult {
    bool ok = false;
    std::string why;               // the reason, when not ok
    double f0 = 0;                 // Hz
    int midi = 0;                  // nearest note
    std::vector<SpecFrame> frames; // normalised together to a largest level of 1, 4 decimals
    double harm = 0;               // share of the energy on harmonics, 0..1
    double dur = 0;                // seconds between the first and last loud sample
};

// `right` may be empty (the left channel then counts alone). frameCount 1..8.
ResynthResult resynth(std::span<const float> left, std::span<const float> right, double rate, int frameCount);

// {ok:false, why} or {ok:true, f0, midi, frames, harm, dur}.
Json resynthJson(const ResynthResult& r);

} // namespace sv
