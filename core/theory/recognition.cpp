// From notes back to names: which chords a set of notes forms and which scales contain it.
#include "core/theory/recognition.hpp"

#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <array>

namespace sv {
namespace {

// Bounds for scaleMidis: clamping the requested range to these keeps its loop short, and the loop
// counter can never pass the int limit even when high is given as the largest int.
constexpr int kLowestScaleNote = -128;
constexpr int kHighestScaleNote = 255;

// Marks each scale or chord tone moved onto root, with the inner mod folding negative or
// octave-plus semitones first; for example semis {0, 4, 7} on root 9 set pitch classes 9, 1 and 4.
std::array<bool, 12> pcMask(const std::vector<int>& semis, int root) {
    std::array<bool, 12> mask{};
    for (int s : semis)
        mask[static_cast<size_t>(mod(mod(s, 12) + root, 12))] = true;
    return mask;
}

} // namespace

// Distinct pitch classes are kept in first-seen order, each is tried as root, and the notes are
// compared with every chord as comma keys of semitones above that root. For example 57, 60, 64
// give pcs 9, 0, 4; root 9 gives "0,3,7", the "m" entry, so "Am". A formula tone above the octave
// folds too, so a 9 counts as 2.
std::vector<ChordMatch> identifyChords(const std::vector<int>& notes, std::optional<int> bass) {
    std::vector<int> pcs;
    for (int n : notes) {
        int pc = mod(n, 12);
        if (std::find(pcs.begin(), pcs.end(), pc) == pcs.end()) pcs.push_back(pc);
    }
    std::optional<int> bassPc;
    if (bass) bassPc = mod(*bass, 12);

    std::vector<ChordMatch> found;
    for (int root : pcs) {
        std::vector<int> rel;
        rel.reserve(pcs.size());
        for (int pc : pcs)
            rel.push_back(mod(pc - root, 12));
        const std::string key = setKey(rel);
        for (const auto& def : chordDefs()) {
            if (setKey(def.semis) != key) continue;
            ChordMatch m;
            m.name = pn(DEFAULT_NAMES[static_cast<size_t>(root)]) + psym(def.sym);
            // A bass equal to the root adds no slash; any other bass pitch class is appended, even
            // one that is not a chord tone.
            if (bassPc && *bassPc != root) {
                m.name += "/" + pn(DEFAULT_NAMES[static_cast<size_t>(*bassPc)]);
                m.inversion = true;
            }
            m.rootPc = root;
            m.sym = std::string(def.sym);
            m.fullName = std::string(def.name);
            found.push_back(std::move(m));
        }
    }
    // Stable, so equal readings keep root order (first-seen) and then CHORDS order.
    std::stable_sort(found.begin(), found.end(), [](const ChordMatch& a, const ChordMatch& b) {
        if (a.inversion != b.inversion) return !a.inversion;
        return a.sym.size() < b.sym.size();
    });
    return found;
}

// With no pitch classes given, nothing can fail the check, so every scale on every root (14 × 12
// entries) is returned, none of them marked tonic.
std::vector<ScaleMatch> scalesContaining(const std::vector<int>& pcs) {
    std::array<bool, 12> given{};
    for (int p : pcs)
        given[static_cast<size_t>(mod(p, 12))] = true;

    std::vector<ScaleMatch> found;
    for (std::string_view name : SCALE_SEARCH_ORDER) {
        const auto semis = scaleSemis(name);
        for (int root = 0; root < 12; ++root) {
            const auto inScale = pcMask(semis, root);
            bool all = true;
            for (int pc = 0; pc < 12 && all; ++pc)
                if (given[static_cast<size_t>(pc)] && !inScale[static_cast<size_t>(pc)]) all = false;
            if (!all) continue;
            found.push_back({std::string(ROOTS12[static_cast<size_t>(root)]), root, std::string(name),
                             given[static_cast<size_t>(root)]});
        }
    }
    // Found in search-rank then root order already, so a stable sort on the tonic flag is enough.
    std::stable_sort(found.begin(), found.end(),
                     [](const ScaleMatch& a, const ScaleMatch& b) { return a.tonic && !b.tonic; });
    return found;
}

// Example: root "A", "Minor pentatonic", 57..64 marks pitch classes 9, 0, 2, 4, 7 and gives 57,
// 60, 62, 64. A low above high gives an empty list.
std::vector<int> scaleMidis(std::string_view root, std::string_view scale, int low, int high) {
    auto rootPc = pcOf(root);
    const auto semis = scaleSemis(scale);
    if (!rootPc || semis.empty()) return {};
    low = std::max(low, kLowestScaleNote);
    high = std::min(high, kHighestScaleNote);
    const auto inScale = pcMask(semis, *rootPc);
    std::vector<int> notes;
    for (int m = low; m <= high; ++m)
        if (inScale[static_cast<size_t>(mod(m, 12))]) notes.push_back(m);
    return notes;
}

} // namespace sv
