// Chords as MIDI notes: close voicings, inversions and smooth voice leading.
#pragma once

#include "core/theory/chords.hpp"

#include <optional>
#include <vector>

namespace sv {

// The lowest note at or above `lowest` with pitch class pc.
int rootMidi(int pc, int lowest = 48);

// Close position from the root at rootMidi(root, lowest), the first `inversion` chord tones (in
// formula order, at most all of them) raised an octave; ascending.
std::vector<int> chordVoicing(const Chord& chord, int inversion = 0, int lowest = 48);

// The inversion and octave that moves least from `previous` (or sits nearest `centre` when there
// is none), kept between MIDI 50 and 79; ascending.
std::vector<int> voiceLead(const Chord& chord, const std::optional<std::vector<int>>& previous = std::nullopt,
                           double centre = 62);

// Each chord voiced against the one before it; with smooth off, root position from note 52.
std::vector<std::vector<int>> voiceProgression(const std::vector<Chord>& chords, bool smooth = true);

} // namespace sv
