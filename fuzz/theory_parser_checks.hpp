// Runs one text through every theory parser and checks what must hold for any input; shared by the
// fuzz target and the test that replays nasty inputs.
#pragma once

#include "core/theory/theory.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Empty when every property held, else a description of the first one that failed.
inline std::string checkTheoryParsers(std::string_view text) {
    // Up to three fields separated by new lines, so one input can pair a root, a formula and a numeral.
    std::vector<std::string_view> fields;
    // Splits off at most two lines, so fields holds one to three entries and the last keeps any
    // further new lines: "a\nb\nc\nd" gives "a", "b" and "c\nd".
    std::string_view rest = text;
    while (fields.size() < 2) {
        size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) break;
        fields.push_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    fields.push_back(rest);
    const std::string_view a = fields[0];
    // A missing field falls back to the whole text, so one-line input exercises the root, formula
    // and numeral checks on the same string.
    const std::string_view b = fields.size() > 1 ? fields[1] : text;
    const std::string_view c = fields.size() > 2 ? fields[2] : text;

    for (std::string_view f : {text, a, b, c}) {
        auto note = parseNote(f);
        if (note) {
            if (note->pc < 0 || note->pc > 11 || note->letter < 0 || note->letter > 6)
                return "parseNote out of range";
            if (pcOf(f) != note->pc) return "pcOf disagrees with parseNote";
            for (int change : {-2, -1, 1, 2}) {
                auto altered = alter(f, change);
                // The expected pitch class wraps with a floored remainder: pc 0 altered by -1
                // gives ((0 - 1) % 12 + 12) % 12 = 11.
                if (altered && pcOf(*altered) != ((note->pc + change) % 12 + 12) % 12)
                    return "alter moved the pitch wrongly";
            }
        } else if (pcOf(f) || alter(f, 1)) {
            // When parseNote rejects a text, pcOf and alter must reject it too.
            return "a name that is no note gave a pitch";
        }
        if (pn(f).empty() != f.empty()) return "pn lost a name";
        if (psym(f).size() < f.size()) return "psym lost characters";

        auto steps = parseFormula(f);
        for (const auto& s : steps)
            if (s.degree < 1 || s.token.empty()) return "parseFormula gave a bad step";

        if (const ChordDef* def = chordBy(f)) {
            if (def->sym != f || !mkChord("C", f)) return "chordBy and mkChord disagree";
        } else if (mkChord("C", f)) {
            return "mkChord accepted an unknown symbol";
        }

        // The numeral is read with the first two fields as its context; any chord it yields must
        // be a table chord with a degree from 0 to 6 and a root that pcOf reads.
        if (auto chord = romanChord(f, a, b)) {
            if (!chordBy(chord->sym) || !chord->deg || *chord->deg < 0 || *chord->deg > 6 ||
                !pcOf(chord->root))
                return "romanChord made a bad chord";
            auto v = voiceLead(*chord);
            if (v.size() != chord->semis.size()) return "voiceLead lost notes";
        }
    }

    auto root = pcOf(a);
    auto steps = parseFormula(b);
    auto spelled = spell(a, b);
    // An empty spelling means spell declined; otherwise it gives one note per formula step, each
    // at the root plus that step's semitones.
    if (!spelled.empty()) {
        if (!root || spelled.size() != steps.size()) return "spell and parseFormula disagree";
        for (size_t i = 0; i < steps.size(); ++i) {
            auto pc = pcOf(spelled[i]);
            if (!pc || *pc != ((*root + steps[i].semis) % 12 + 12) % 12) return "spell gave a wrong pitch";
        }
    }
    for (bool sevenths : {false, true}) {
        auto chords = diatonic(a, b, sevenths);
        // diatonic either declines with an empty list or gives exactly one chord per degree, seven
        // in all.
        if (!chords.empty() && chords.size() != 7) return "diatonic gave other than seven chords";
    }
    if (auto chord = mkChord(a, b)) {
        if (chord->spelled.size() != chord->semis.size()) return "mkChord spelled a wrong number of notes";
        if (!matchChord(chord->semis)) return "a table chord does not match itself";
    }

    std::vector<int> notes;
    // Each of the first 16 bytes of field c becomes a note number offset by 64, so byte 60 gives
    // -4 and byte 0 gives -64.
    for (unsigned char ch : c.substr(0, 16))
        notes.push_back(static_cast<int>(ch) - 64);
    // The optional second argument is the first note, or nullopt when the field is empty.
    for (const auto& m : identifyChords(notes, notes.empty() ? std::nullopt : std::optional<int>(notes[0])))
        if (m.rootPc < 0 || m.rootPc > 11 || !chordBy(m.sym)) return "identifyChords gave a bad match";
    for (const auto& m : scalesContaining(notes))
        if (!findScale(m.scale)) return "scalesContaining named an unknown scale";
    return {};
}

} // namespace sv
