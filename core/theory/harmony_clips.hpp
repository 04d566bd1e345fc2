// Clips of the harmony page's examples: the scale, the chord, the progression and the arpeggio.
#pragma once

#include "core/compose/clip.hpp"
#include "core/theory/arpeggio.hpp"
#include "core/theory/harmony.hpp"

#include <functional>
#include <string>

namespace sv {

// The sound a sent part plays with: the header instrument when it is a factory preset or a saved
// patch that exists, else Keys (Juno chords when Keys is missing).
std::string clipSound(const std::string& headerInst, const std::function<bool(const std::string&)>& exists);

// The scale up from the root at or above MIDI 60 and back down, 2 notes per beat at 100 BPM.
Clip scaleClip(const std::string& root, const std::string& scaleName, const std::string& src);
// The chord builder's voicing as one 4-beat chord at 90 BPM.
Clip chordClip(const ChordFacts& chord, const std::string& src);
// A progression voice-led, one chord per 4 beats, with a "Bass" part on each chord's root.
Clip progressionClip(const Progression& prog, const std::string& root, bool minor, double tempo,
                     const std::string& src);
// The arpeggiator's output written out over `bars` bars at its tempo.
Clip arpeggioClip(const ArpSource& source, const ArpSettings& s, int bars, Rng& rng, const std::string& src);

} // namespace sv
