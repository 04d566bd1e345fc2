// The tracker's keyboard layer: a key press (with its modifiers) and the editor's situation in,
// the one action it means out, examined in a fixed order of precedence.
#pragma once

#include "core/compose/tracker/tk_grid.hpp"

#include <string>

namespace sv {

// `key` uses the names "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown",
// "Home", "End", "Tab", "Enter", "Escape", "Backspace", "Delete", "Insert", " ", or the character
// typed (letters lower-case).
struct TkKey {
    std::string key;
    bool ctrl = false, alt = false, shift = false;
};

enum class TkAct {
    None,
    Move,   // dr, dc
    Select, // dr, dc with Shift
    Tab,    // amount +1 / -1
    Open,
    Back,
    Vert, // amount -1 (up) / +1 (down)
    Insert,
    NewBlock,
    Delete,
    Backspace,
    Escape,
    Copy,
    Cut,
    Paste,
    Clone,
    SelectAll,
    Interpolate,
    Transpose, // amount
    Undo,
    Redo,
    PlayScreen,
    PlaySong,
    Change, // amount +1/-1, coarse
    Octave, // amount +1/-1
    NoteOff,
    Note,      // value: semitone offset from C of the octave
    CmdLetter, // letter
    HexDigit,  // value 0-15
};

struct TkAction {
    TkAct act = TkAct::None;
    int dr = 0, dc = 0;
    int amount = 0;
    bool coarse = false;
    int value = 0;
    char letter = 0;
    bool operator==(const TkAction&) const = default;
};

// Where the cursor is, as far as the keys care.
struct TkKeyView {
    TkScreen screen = TkScreen::Song;
    int col = 0;
};

// Whether the column takes effect command letters; whether it holds an effect's value.
bool tkIsCmdCol(TkScreen s, int col);
bool tkIsFxValCol(TkScreen s, int col);
// The note-key offset of a typed character (a s d f g h j k, w e t y u, o l p ;), or -1.
int tkNoteKeyOffset(char c);

TkAction tkKeyAction(const TkKey& k, const TkKeyView& v);

} // namespace sv
