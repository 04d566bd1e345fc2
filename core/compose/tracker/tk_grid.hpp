// The grid model the editor's selection, copy, cut, paste and clone work on: per screen its rows
// and columns of integer cells, their empty values, and the clipboard operations with their texts.
#pragma once

#include "core/compose/tracker/tk_song.hpp"

#include <string>
#include <vector>

namespace sv {

enum class TkScreen { Song, Chain, Phrase, Inst, Table, Groove, Mixer };
// "song", "chain", "phrase", "inst", "table", "groove", "mixer".
const char* tkScreenKey(TkScreen s);
// What the user calls the screen's data: "song", "chain", "pattern", "instrument", "table",
// "groove", "mixer".
const char* tkScreenNoun(TkScreen s);

// One grid: the screen and which chain, phrase, table or groove it shows.
struct TkGridRef {
    TkScreen screen = TkScreen::Song;
    int id = 0;
};

bool tkHasGrid(TkScreen s);
int tkGridRows(const TkSong& s, const TkGridRef& g);
int tkGridCols(const TkSong& s, const TkGridRef& g);
// The cell's value; its column's empty value when empty (see tkGridEmpty).
int tkGridGet(const TkSong& s, const TkGridRef& g, int row, int col);
// Writes a cell (creating the chain, phrase or table). Clearing an effect code also zeroes its
// value; writing a groove value past its end fills the gap with 6s, clearing one cuts it there.
void tkGridSet(TkSong& s, const TkGridRef& g, int row, int col, int value);
void tkGridClear(TkSong& s, const TkGridRef& g, int row, int col);
int tkGridEmpty(const TkGridRef& g, int col);
bool tkGridIsEmpty(const TkGridRef& g, int col, int value);

struct TkClip {
    TkScreen screen = TkScreen::Song;
    std::vector<std::vector<int>> cells;
    bool wholeRow = false;
    bool empty() const { return cells.empty(); }
};

// A rectangle of cells, inclusive.
struct TkRect {
    int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
};
TkRect tkRect(int ar, int ac, int br, int bc);

// Each returns the message line's text.
std::string tkCopy(const TkSong& s, const TkGridRef& g, const TkRect* sel, int row, int col, TkClip& clip);
std::string tkCut(TkSong& s, const TkGridRef& g, const TkRect& sel, TkClip& clip);
// Writes the clip at the cursor and moves the cursor below the block; refuses another screen's data.
std::string tkPaste(TkSong& s, const TkGridRef& g, int& row, int col, const TkClip& clip,
                    bool* changed = nullptr);
// Clones chain ids in the song or phrase ids in a chain's first column; `changed` tells whether
// anything was written.
std::string tkClone(TkSong& s, const TkGridRef& g, const TkRect& sel, bool* changed = nullptr);

} // namespace sv
