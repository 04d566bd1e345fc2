// The Sequencer's pattern tools (Euclid, random melody and beat, mutate, humanise, shifts,
// reverse, double, copy, clear) and their undo of thirty steps.
#pragma once

#include "core/compose/sequencer/seq_model.hpp"
#include "core/util/random.hpp"

#include <deque>
#include <string>

namespace sv {

// What one tool changed: the pattern before it, so Undo always restores the pattern it changed.
struct SqUndoEntry {
    int track = 0, pattern = 0;
    SqPattern before; // notes, lanes, length and speed
};

class SqUndo {
  public:
    void push(const SqDoc& d, int track, int pattern);
    // "Undone." or "Nothing to undo."
    std::string undo(SqDoc& d);
    size_t size() const { return stack_.size(); }
    void clear() { stack_.clear(); }

  private:
    std::deque<SqUndoEntry> stack_;
};

// Every tool works on the track's pattern `pat`, pushes the undo first and returns its message
// ("" when it has none). A tool that does not apply leaves the pattern alone and returns "".
struct SqTools {
    SqDoc& doc;
    SqUndo& undo;
    Rng& rng;

    std::string euclid(int track, int pat, int hits, int rotate, const std::string& drumRow = "kick");
    std::string randomMelody(int track, int pat, double density = 0.55);
    std::string randomBeat(int track, int pat);
    std::string mutate(int track, int pat);
    std::string humanise(int track, int pat);
    std::string shift(int track, int pat, int dir); // -1 earlier, +1 later
    std::string transpose(int track, int pat, int dir);
    std::string reverse(int track, int pat);
    std::string doubled(int track, int pat);
    std::string copyTo(int track, int pat, int dest);
    std::string clear(int track, int pat);
};

// The lowest note of the editor view (`view.lo`).
int sqViewLo(const SqDoc& d);

} // namespace sv
