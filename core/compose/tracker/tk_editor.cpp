// The tracker editor: grids, cursors, keys, navigation and undo.
#include "core/compose/tracker/tk_editor.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sv {
namespace {

// These are the first columns of the field groups that Tab jumps between, on the phrase and table
// grids. They must be in ascending order for jump to work.
constexpr int PHRASE_GROUPS[] = {0, 1, 2, 3, 5, 7};
constexpr int TABLE_GROUPS[] = {0, 1, 2, 4, 6};
} // namespace

TkEditor::TkEditor(TkSong song, TkEditorHooks h) : doc(std::move(song)), hooks(std::move(h)) {}

// The block the screen shows is the current chain, phrase, table or groove number. Other screens
// use 0.
TkGridRef TkEditor::grid() const {
    switch (screen) {
    case TkScreen::Chain:
        return {screen, chain};
    case TkScreen::Phrase:
        return {screen, phrase};
    case TkScreen::Table:
        return {screen, table};
    case TkScreen::Groove:
        return {screen, groove};
    default:
        return {screen, 0};
    }
}

// Inst has one row per field of the current instrument type. Mixer has a fixed 3 rows. Grid
// screens ask the song.
int TkEditor::rows() const {
    if (screen == TkScreen::Inst) return int(instFields().size());
    if (screen == TkScreen::Mixer) return 3;
    return tkGridRows(doc, grid());
}

int TkEditor::cols() const {
    if (screen == TkScreen::Inst) return 1;
    // The mixer has one column per song channel.
    if (screen == TkScreen::Mixer) return doc.ch;
    return tkGridCols(doc, grid());
}

// Spans from the selection anchor to the live cursor. It is only given when the selection was
// started on this screen.
std::optional<TkRect> TkEditor::rect() const {
    if (!sel || sel->screen != screen) return std::nullopt;
    return tkRect(sel->row, sel->col, here().row, here().col);
}

// Every type gets NAME and TYPE first and VOL, TSP, TABLE and SPD last, with type-specific fields
// between. A drum has 8 rows, and an unknown type has 6. The Inst cursor row indexes this list, so
// it changes size when TYPE changes.
std::vector<std::string> TkEditor::instFields() const {
    const TkInst& in = tkInstAt(doc, inst);
    std::vector<std::string> f = {"NAME", "TYPE"};
    if (in.type == "synth") f.push_back("PATCH");
    if (in.type == "midi") f.push_back("CHAN");
    if (in.type == "drum") {
        f.push_back("BANK");
        f.push_back("KIT");
    }
    if (in.type == "sample") {
        f.push_back("SAMPLE");
        f.push_back("MODE");
    }
    for (const char* x : {"VOL", "TSP", "TABLE", "SPD"})
        f.push_back(x);
    return f;
}

void TkEditor::edited() {
    if (hooks.changed) hooks.changed();
}

// here(), rows() and cols() all read screen, so each of the 7 screens is made current in turn and
// its cursor is clamped to its own size. The screen is then restored. Screens must be numbered
// 0..6 for this loop to reach them all.
void TkEditor::clampCursors() {
    for (int s = 0; s < 7; ++s) {
        const TkScreen keep = screen;
        screen = TkScreen(s);
        auto& c = here();
        c.row = std::clamp(c.row, 0, std::max(0, rows() - 1));
        c.col = std::clamp(c.col, 0, std::max(0, cols() - 1));
        screen = keep;
    }
}

// Nothing sounds while playback is running. The channel is the cursor column on Song or Mixer, and
// otherwise the column last used on the Song screen.
void TkEditor::audition(int note, double vel) {
    if (!hooks.audition || (hooks.playing && hooks.playing())) return;
    hooks.audition(screen == TkScreen::Song || screen == TkScreen::Mixer ? here().col
                                                                         : cur[size_t(TkScreen::Song)].col,
                   note, vel);
}

// ---- undo ----

TkSnapshot TkEditor::snapshot(bool whole) const {
    // A partial snapshot leaves out bpm, channel count and tracks. Undoing a pattern edit
    // therefore never reverts those song-wide settings.
    Json j = tkToJson(doc);
    if (!whole) {
        j.erase("bpm");
        j.erase("ch");
        j.erase("tracks");
    }
    return {j.dump(), whole};
}

void TkEditor::restore(const TkSnapshot& s) {
    Json j = parseJson(s.text);
    // The current bpm, ch and tracks are spliced into a partial snapshot, so restoring it keeps
    // them as they are now.
    if (!s.whole && j.is_object()) {
        j["bpm"] = doc.bpm;
        j["ch"] = doc.ch;
        Json tracks = tkToJson(doc)["tracks"];
        j["tracks"] = tracks;
    }
    // Missing tables come back as none and missing grooves as groove 00 = 6 6 (tkFix).
    doc = tkFix(j);
    // The restored document may have fewer rows or fields than before, so the cursors must be
    // pulled back in range.
    clampCursors();
    edited();
}

// Any new push empties redo. A merge push within TK_MERGE_MS of the last snapshot adds nothing, so
// a burst of edits undoes as one step. lastPush_ moves only when a snapshot is taken, so the
// window is timed from the start of the burst. Beyond TK_UNDO_MAX, the oldest entry is dropped.
void TkEditor::undoPush(bool merge, bool whole) {
    const double now = hooks.nowMs ? hooks.nowMs() : 0;
    redo_.clear();
    if (merge && !undo_.empty() && now - lastPush_ < TK_MERGE_MS) return;
    lastPush_ = now;
    undo_.push_back(snapshot(whole));
    if (undo_.size() > TK_UNDO_MAX) undo_.erase(undo_.begin());
}

void TkEditor::undo() {
    // Moving lastPush_ far into the past makes the next merge push after an undo or redo always
    // take a fresh snapshot.
    lastPush_ = -1e18;
    if (undo_.empty()) {
        message = "Nothing to undo.";
        return;
    }
    const TkSnapshot s = undo_.back();
    undo_.pop_back();
    // The current state is saved with the same whole flag as the entry being restored, so redo
    // later brings back the same scope.
    redo_.push_back(snapshot(s.whole));
    restore(s);
    message = "Undone.";
}

void TkEditor::redo() {
    lastPush_ = -1e18;
    if (redo_.empty()) {
        message = "Nothing to redo.";
        return;
    }
    const TkSnapshot s = redo_.back();
    redo_.pop_back();
    undo_.push_back(snapshot(s.whole));
    restore(s);
    message = "Redone.";
}

// ---- keys ----

bool TkEditor::key(const TkKey& k) {
    // tkKeyAction turns the key into an action using the screen and cursor column. The result
    // tells the caller whether the key was used.
    return apply(tkKeyAction(k, {screen, here().col}));
}

// Returns false only for None. Every other action reports true even when it changed nothing.
bool TkEditor::apply(const TkAction& a) {
    switch (a.act) {
    case TkAct::None:
        return false;
    case TkAct::Move:
        // A plain move drops any selection, while Select moves with the anchor kept.
        sel.reset();
        nav(a.dr, a.dc);
        return true;
    case TkAct::Select:
        select(a.dr, a.dc);
        return true;
    case TkAct::Tab:
        tab(a.amount);
        return true;
    case TkAct::Open:
        open();
        return true;
    case TkAct::Back:
        back();
        return true;
    case TkAct::Vert:
        vert(a.amount);
        return true;
    case TkAct::Insert:
        insert();
        return true;
    case TkAct::NewBlock:
        newBlock();
        return true;
    case TkAct::Delete:
        del();
        return true;
    case TkAct::Backspace:
        backspace();
        return true;
    case TkAct::Escape:
        escape();
        return true;
    case TkAct::Copy:
        copy();
        return true;
    case TkAct::Cut:
        cut();
        return true;
    case TkAct::Paste:
        paste();
        return true;
    case TkAct::Clone:
        clone();
        return true;
    case TkAct::SelectAll:
        selectAll();
        return true;
    case TkAct::Interpolate:
        interpolate();
        return true;
    case TkAct::Transpose:
        transpose(a.amount);
        return true;
    case TkAct::Undo:
        undo();
        return true;
    case TkAct::Redo:
        redo();
        return true;
    case TkAct::PlayScreen:
        if (hooks.play) hooks.play("screen");
        return true;
    case TkAct::PlaySong:
        if (hooks.play) hooks.play("song");
        return true;
    case TkAct::Change:
        change(a.amount, a.coarse);
        return true;
    case TkAct::Octave:
        setOctave(octave + a.amount);
        return true;
    case TkAct::NoteOff:
        enterOff();
        return true;
    case TkAct::Note:
        noteKey(a.value);
        return true;
    case TkAct::CmdLetter:
        cmdLetter(a.letter);
        return true;
    case TkAct::HexDigit:
        hexDigit(a.value);
        return true;
    }
    return false;
}

// ---- navigation ----

void TkEditor::nav(int dr, int dc) {
    // With no rows or columns, the upper bound becomes 0 through the max, so the cursor sits at 0
    // rather than going negative.
    auto& c = here();
    c.row = std::clamp(c.row + dr, 0, std::max(0, rows() - 1));
    c.col = std::clamp(c.col + dc, 0, std::max(0, cols() - 1));
}

void TkEditor::select(int dr, int dc) {
    // The anchor is set at the cursor before moving, and only on grid screens that do not already
    // have one. Elsewhere this just moves.
    if (tkHasGrid(screen) && (!sel || sel->screen != screen))
        sel = TkSelection{screen, here().row, here().col};
    nav(dr, dc);
}

void TkEditor::toggleSelect() {
    if (sel && sel->screen == screen) {
        sel.reset();
        message = "Selection cancelled.";
        return;
    }
    if (!tkHasGrid(screen)) return;
    sel = TkSelection{screen, here().row, here().col};
    message = "Selecting: move to extend, then Copy, Cut, Clone or Fill.";
}

// Changing screens drops the selection and the message. Re-selecting the same screen keeps both
// and only re-clamps cursors.
void TkEditor::view(TkScreen s) {
    if (s != screen) {
        sel.reset();
        message.clear();
    }
    screen = s;
    clampCursors();
}

// Entering a screen by button carries context. The chain comes from the song cell, the phrase from
// the chain row, and the table from the instrument. An empty song cell or chain row keeps the
// previous number.
void TkEditor::screenButton(TkScreen s) {
    if (s == TkScreen::Chain && screen == TkScreen::Song) {
        const int c = tkSongCell(doc, here().row, here().col);
        if (c >= 0) chain = c;
    } else if (s == TkScreen::Phrase && screen == TkScreen::Chain) {
        const int p = tkChainAt(doc, chain).rows[size_t(here().row)].p;
        if (p >= 0) phrase = p;
    } else if (s == TkScreen::Table && screen == TkScreen::Inst) {
        table = tkInstTable(doc, inst);
    }
    view(s);
}

// On Song, up and down switch to Groove or Mixer, and on Mixer, up returns to Song. Elsewhere the
// shown block number steps, clamped to 0..255, to the groove count, or to the last instrument
// number.
void TkEditor::vert(int dir) {
    switch (screen) {
    case TkScreen::Song:
        view(dir > 0 ? TkScreen::Mixer : TkScreen::Groove);
        return;
    case TkScreen::Mixer:
        if (dir < 0) view(TkScreen::Song);
        return;
    case TkScreen::Chain:
        chain = std::clamp(chain + dir, 0, 255);
        break;
    case TkScreen::Phrase:
        phrase = std::clamp(phrase + dir, 0, 255);
        break;
    case TkScreen::Inst:
        inst = std::clamp(inst + dir, 0, lastInstNumber());
        break;
    case TkScreen::Table:
        table = std::clamp(table + dir, 0, 255);
        break;
    case TkScreen::Groove:
        groove = std::clamp(groove + dir, 0, TK_GROOVES - 1);
        break;
    }
    sel.reset();
    clampCursors();
}

// Each screen drills into the block under the cursor. An empty song cell or chain row leaves the
// screen unchanged and shows a hint instead.
void TkEditor::open() {
    const auto& c = here();
    switch (screen) {
    case TkScreen::Song: {
        const int ch = tkSongCell(doc, c.row, c.col);
        if (ch < 0) {
            message = "Empty song cell: type a chain number, press Insert for the last one, or Ctrl+Enter "
                      "for a new "
                      "one.";
            return;
        }
        chain = ch;
        view(TkScreen::Chain);
        return;
    }
    case TkScreen::Chain: {
        const int p = tkChainAt(doc, chain).rows[size_t(c.row)].p;
        if (p < 0) {
            message =
                "Empty chain row: type a pattern number, press Insert for the last one, or Ctrl+Enter for a "
                "new one.";
            return;
        }
        phrase = p;
        view(TkScreen::Phrase);
        return;
    }
    case TkScreen::Phrase: {
        const int i = tkPhraseAt(doc, phrase).rows[size_t(c.row)].i;
        // A phrase row with no instrument opens the last instrument used.
        inst = std::clamp(i >= 0 ? i : lastInst, 0, lastInstNumber());
        view(TkScreen::Inst);
        return;
    }
    case TkScreen::Inst:
        table = tkInstTable(doc, inst);
        view(TkScreen::Table);
        return;
    default:
        return;
    }
}

// Climbs one level back toward Song. Groove returns to Phrase, and Song itself has nowhere to go.
void TkEditor::back() {
    switch (screen) {
    case TkScreen::Table:
        view(TkScreen::Inst);
        return;
    case TkScreen::Inst:
        view(TkScreen::Phrase);
        return;
    case TkScreen::Phrase:
        view(TkScreen::Chain);
        return;
    case TkScreen::Chain:
        view(TkScreen::Song);
        return;
    case TkScreen::Groove:
        view(TkScreen::Phrase);
        return;
    case TkScreen::Mixer:
        view(TkScreen::Song);
        return;
    default:
        return;
    }
}

void TkEditor::tab(int dir) {
    auto& c = here();
    // The current group is the last one whose first column is at or below the cursor. It then
    // steps by dir and wraps. On a phrase at column 4 the group starts at 3, and +1 moves to
    // column 5; from column 7, +1 wraps to 0.
    auto jump = [&](const int* groups, int n) {
        int g = 0;
        for (int i = 0; i < n; ++i)
            if (groups[i] <= c.col) g = i;
        g = mod(g + dir, n);
        c.col = groups[g];
    };
    switch (screen) {
    case TkScreen::Song:
    case TkScreen::Mixer:
        // On Song and Mixer, Tab moves one channel and stops at the edges without wrapping.
        c.col = std::clamp(c.col + dir, 0, doc.ch - 1);
        return;
    case TkScreen::Phrase:
        jump(PHRASE_GROUPS, 6);
        return;
    case TkScreen::Table:
        jump(TABLE_GROUPS, 5);
        return;
    case TkScreen::Chain:
        // The chain grid is treated as two columns, so Tab flips between 0 and 1.
        c.col = 1 - c.col;
        return;
    default:
        return;
    }
}

} // namespace sv
