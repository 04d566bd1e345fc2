// Clips of the harmony page's examples: the scale, the chord, the progression and the arpeggio.
#include "core/theory/harmony_clips.hpp"

#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/theory/voicing.hpp"

#include <algorithm>

namespace sv {

std::string clipSound(const std::string& headerInst, const std::function<bool(const std::string&)>& exists) {
    // rfind at position 0 tests the prefix only, so only names starting with "f:" or "u:" count as
    // presets.
    const bool preset = headerInst.rfind("f:", 0) == 0 || headerInst.rfind("u:", 0) == 0;
    if (preset && exists && exists(headerInst)) return headerInst;
    // With no exists callback, every name counts as present, so Keys is returned.
    if (!exists || exists("f:Keys")) return "f:Keys";
    return "f:Juno chords";
}

Clip scaleClip(const std::string& root, const std::string& scaleName, const std::string& src) {
    const ScaleEntry* scale = findScale(scaleName);
    std::vector<std::vector<int>> seq;
    // An unknown scale name leaves the sequence empty, but a named clip is still returned.
    if (scale) {
        const auto up = scaleMidisUp(root, scale->formula, 60);
        for (int m : up)
            seq.push_back({m});
        // Back down without repeating the top.
        for (auto it = up.rbegin() + (up.empty() ? 0 : 1); it != up.rend(); ++it)
            seq.push_back({*it});
    }
    SeqOptions o;
    o.bpm = 100;
    o.spb = 2;
    o.src = src;
    o.key = root;
    o.mode = scaleIsMinor(scaleName) ? "minor" : "major";
    return clipFromSeq(pn(root) + " " + scaleName, seq, o);
}

Clip chordClip(const ChordFacts& chord, const std::string& src) {
    SeqOptions o;
    o.bpm = 90;
    o.spb = 1;
    o.dur = 4;
    o.role = "chords";
    o.src = src;
    return clipFromSeq(chord.name, {chord.voicing}, o);
}

Clip progressionClip(const Progression& prog, const std::string& root, bool minor, double tempo,
                     const std::string& src) {
    const auto chords = progChords(prog.numerals, root, minor);
    SeqOptions o;
    o.bpm = tempo;
    o.spb = 1;
    o.dur = 4;
    o.role = "chords";
    o.src = src;
    o.key = root;
    o.mode = minor ? "minor" : "major";
    // Bass note i lines up with chord i because both come from the same chords vector.
    Clip c = clipFromSeq(std::string(prog.name), voiceProgression(chords), o);
    ClipPart bass;
    bass.name = "Bass";
    bass.role = "bass";
    bass.src = "f:Fat bass";
    for (size_t i = 0; i < chords.size(); ++i)
        bass.notes.push_back({4.0 * double(i), 3.9, rootMidi(chords[i].rootPc, 36), 0.8});
    c.parts.push_back(std::move(bass));
    return c;
}

Clip arpeggioClip(const ArpSource& source, const ArpSettings& s, int bars, Rng& rng, const std::string& src) {
    Clip c;
    c.name = "Arpeggio (" + std::string(arpPatternLabel(s.pattern)) + ")";
    c.bpm = s.tempo;
    c.beats = 4;
    // The std::max guards make a rate or bar count of zero or less still give one step per beat
    // and one bar.
    c.spb = std::max(1, s.rate);
    c.bars = std::max(1, bars);
    ClipPart part;
    part.name = c.name;
    part.role = "melody";
    part.src = src;
    // For example, two bars at rate 4 give 32 steps; each starts at step/spb beats, and the gate
    // is scaled to that step length.
    const int steps = c.bars * 4 * c.spb;
    for (int step = 0; step < steps; ++step)
        if (auto n = arpStep(step, source, s, rng))
            part.notes.push_back({double(step) / c.spb, s.gate / c.spb, n->midi, n->vel});
    c.parts.push_back(std::move(part));
    return c;
}

} // namespace sv
