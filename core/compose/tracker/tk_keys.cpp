// Key presses to tracker actions.
#include "core/compose/tracker/tk_keys.hpp"

namespace sv {

// Effect command columns are the first of each code/value pair: phrase columns 3, 5 and 7, and
// table columns 2, 4 and 6. This matches tkGridGet's layout.
bool tkIsCmdCol(TkScreen s, int col) {
    if (s == TkScreen::Phrase) return col >= 3 && (col - 3) % 2 == 0;
    if (s == TkScreen::Table) return col >= 2 && (col - 2) % 2 == 0;
    return false;
}

// Effect value columns are the second of each pair: phrase columns 4, 6 and 8, and table columns
// 3, 5 and 7.
bool tkIsFxValCol(TkScreen s, int col) {
    if (s == TkScreen::Phrase) return col >= 4 && (col - 4) % 2 == 0;
    if (s == TkScreen::Table) return col >= 3 && (col - 3) % 2 == 0;
    return false;
}

// A piano layout on the keyboard: the home row gives the white keys and the row above gives the
// sharps. 'k' is 12, one octave above 'a', and the run continues to ';' at 16.
int tkNoteKeyOffset(char c) {
    switch (c) {
    case 'a':
        return 0;
    case 'w':
        return 1;
    case 's':
        return 2;
    case 'e':
        return 3;
    case 'd':
        return 4;
    case 'f':
        return 5;
    case 't':
        return 6;
    case 'g':
        return 7;
    case 'y':
        return 8;
    case 'h':
        return 9;
    case 'u':
        return 10;
    case 'j':
        return 11;
    case 'k':
        return 12;
    case 'o':
        return 13;
    case 'l':
        return 14;
    case 'p':
        return 15;
    case ';':
        return 16;
    default:
        return -1;
    }
}

namespace {

bool arrow(const std::string& k) {
    return k == "ArrowUp" || k == "ArrowDown" || k == "ArrowLeft" || k == "ArrowRight";
}
// Exactly one of dr or dc ends up non-zero for an arrow key.
void arrowDelta(const std::string& k, int& dr, int& dc) {
    dr = k == "ArrowUp" ? -1 : k == "ArrowDown" ? 1 : 0;
    dc = k == "ArrowLeft" ? -1 : k == "ArrowRight" ? 1 : 0;
}
TkAction act(TkAct a, int amount = 0) {
    TkAction r;
    r.act = a;
    r.amount = amount;
    return r;
}
// Only single-character keys yield a character, folded to lower case. Named keys such as "Enter"
// give 0, which later means "no typed character".
char lower(const std::string& k) {
    if (k.size() != 1) return 0;
    char c = k[0];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return c;
}
// Only lower-case hex letters are accepted, because lower() has already folded the key.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

// The checks run in a fixed order and the first match wins. Ctrl combos come first, then Space,
// Alt arrows, Shift arrows, plain movement and named keys, then typed characters by cursor column.
TkAction tkKeyAction(const TkKey& k, const TkKeyView& v) {
    const std::string& key = k.key;
    const char c = lower(key);
    if (k.ctrl && !k.alt) {
        // Shift+Ctrl arrows must be tested before plain Ctrl arrows, or Ctrl+Shift+Up would become
        // a Vert move instead of a transpose.
        if (k.shift && (key == "ArrowUp" || key == "ArrowDown"))
            return act(TkAct::Transpose, key == "ArrowUp" ? 1 : -1);
        if (k.shift && (key == "PageUp" || key == "PageDown"))
            return act(TkAct::Transpose, key == "PageUp" ? 12 : -12);
        if (key == "ArrowLeft") return act(TkAct::Back);
        if (key == "ArrowRight") return act(TkAct::Open);
        if (key == "ArrowUp") return act(TkAct::Vert, -1);
        if (key == "ArrowDown") return act(TkAct::Vert, 1);
        if (key == "Enter") return act(TkAct::NewBlock);
        switch (c) {
        case 'c':
            return act(TkAct::Copy);
        case 'x':
            return act(TkAct::Cut);
        case 'v':
            return act(TkAct::Paste);
        case 'd':
            return act(TkAct::Clone);
        case 'a':
            return act(TkAct::SelectAll);
        case 'i':
            return act(TkAct::Interpolate);
        case 'z':
            return act(k.shift ? TkAct::Redo : TkAct::Undo);
        case 'y':
            return act(TkAct::Redo);
        default:
            return {};
        }
    }
    // Ctrl together with Alt maps to nothing.
    if (k.ctrl) return {};
    if (key == " ") return act(k.shift ? TkAct::PlaySong : TkAct::PlayScreen);
    if (k.alt && arrow(key)) {
        // Up and Right raise the value and Down and Left lower it. The vertical arrows mark the
        // change as coarse.
        TkAction a = act(TkAct::Change, key == "ArrowUp" || key == "ArrowRight" ? 1 : -1);
        a.coarse = key == "ArrowUp" || key == "ArrowDown";
        return a;
    }
    if (k.shift && arrow(key)) {
        TkAction a = act(TkAct::Select);
        arrowDelta(key, a.dr, a.dc);
        return a;
    }
    if (arrow(key)) {
        TkAction a = act(TkAct::Move);
        arrowDelta(key, a.dr, a.dc);
        return a;
    }
    if (key == "PageUp" || key == "PageDown") {
        TkAction a = act(TkAct::Move);
        // A page is 16 rows in the song and 4 rows elsewhere.
        const int page = v.screen == TkScreen::Song ? 16 : 4;
        a.dr = key == "PageUp" ? -page : page;
        return a;
    }
    if (key == "Home" || key == "End") {
        TkAction a = act(TkAct::Move);
        // Home and End ask for a jump of 999 rows up or down.
        a.dr = key == "Home" ? -999 : 999;
        return a;
    }
    if (key == "Tab") return act(TkAct::Tab, k.shift ? -1 : 1);
    if (key == "Enter") return act(TkAct::Open);
    if (key == "Escape") return act(TkAct::Escape);
    if (key == "Backspace") return act(TkAct::Backspace);
    if (key == "Delete") return act(TkAct::Delete);
    if (key == "Insert") return act(TkAct::Insert);
    // Past the named keys, any Alt combination or multi-character key name is ignored.
    if (k.alt || !c) return {};
    // The octave keys are checked before the column-specific keys, so they work in every column.
    if (c == '[' || c == ']') return act(TkAct::Octave, c == '[' ? -1 : 1);
    // In the note column, '1' or '`' enters a note-off and the piano keys enter a semitone offset.
    // Any other key does nothing there, even a hex digit.
    if (v.screen == TkScreen::Phrase && v.col == 0) {
        if (c == '1' || c == '`') return act(TkAct::NoteOff);
        const int off = tkNoteKeyOffset(c);
        if (off < 0) return {};
        TkAction a = act(TkAct::Note);
        a.value = off;
        return a;
    }
    if (tkIsCmdCol(v.screen, v.col)) {
        if (c < 'a' || c > 'z') return {};
        TkAction a = act(TkAct::CmdLetter);
        // Command letters are passed up in upper case.
        a.letter = char(c - 'a' + 'A');
        return a;
    }
    // Anything else must be a hex digit. For example, 'B' folds to 'b' and gives 11.
    const int h = hexValue(c);
    if (h < 0) return {};
    TkAction a = act(TkAct::HexDigit);
    a.value = h;
    return a;
}

} // namespace sv
