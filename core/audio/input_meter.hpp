// The input meter's arithmetic: a held peak in dB, the bar's fill and the text beside it.
#pragma once

#include <cstddef>
#include <string>

namespace sv {

// Peak of the newest samples, held with decay 0.92 per frame, in dB.
struct InputMeter {
    double held = 0;
    int quietFrames = 0;
    // Feeds one display frame's samples; answers the level in dB (-120 at or below 1e-6).
    double update(const float* samples, size_t n);
    double levelDb() const;
    // Fill fraction of the bar: (dB + 60) / 60 clamped to [0, 1].
    double fill() const;
    // "no signal · " after more than 90 quiet frames, then "−∞" or the rounded dB, " dB · ", label.
    std::string text(const std::string& deviceLabel) const;
};

} // namespace sv
