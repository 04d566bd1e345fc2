// The Sequencer's scale brain: the pitch classes of the key and scale, membership, and moving a
// note by scale steps.
#pragma once

#include <array>
#include <string>

namespace sv {

struct SqScale {
    int root = 0;               // pitch class of the key
    std::array<bool, 12> pcs{}; // scale membership by pitch class
};

// sqScaleSet: the key ("C".."B", sharps) and a SCALES name; an unknown scale is the natural minor.
SqScale sqScaleSet(const std::string& key, const std::string& scale);
bool sqInKey(const SqScale& sc, int note);
// Moves by `steps` scale notes, one semitone at a time, never further than 48 semitones.
int sqScaleStep(const SqScale& sc, int note, int steps);
// The lowest root at or above `lo`.
int sqRootAtOrAbove(const SqScale& sc, int lo);
// The pitch class of a sharp key name, or 0.
int sqKeyPc(const std::string& key);

} // namespace sv
