// The tracker editor's block operations (clipboard, clone, select all, interpolate, transpose)
// and its whole-document operations (track count, tempo, rename, grooves, new, clear, demo,
// import, saved songs).
#include "core/compose/tracker/tk_editor.hpp"

#include "core/util/number.hpp"
#include "core/util/text.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// ---- clipboard ----

void TkEditor::copy() {
    // Copy works only on screens with a grid. When there is no selection, tkCopy gets a null
    // rectangle and uses the cursor's cell and column. The selection is dropped afterwards, so the
    // next cursor move starts fresh instead of stretching the old rectangle.
    if (!tkHasGrid(screen)) return;
    const auto r = rect();
    message = tkCopy(doc, grid(), r ? &*r : nullptr, here().row, here().col, clip);
    sel.reset();
}

void TkEditor::cut() {
    if (!tkHasGrid(screen)) return;
    auto r = rect();
    // The snapshot is taken before anything changes and is never merged, so each cut is its own
    // undo step.
    undoPush();
    if (!r) {
        // Without a selection: copy the cell (or row), then clear the cell.
        tkCopy(doc, grid(), nullptr, here().row, here().col, clip);
        tkGridClear(doc, grid(), here().row, here().col);
        message = "Deleted the selection (it is also on the clipboard).";
    } else {
        // tkCut writes the message in this case; the branch above has to set its own because its
        // tkCopy result is thrown away.
        message = tkCut(doc, grid(), *r, clip);
    }
    sel.reset();
    edited();
}

void TkEditor::paste() {
    if (!tkHasGrid(screen)) return;
    // A snapshot is taken only when the clipboard holds something from this same screen. That is
    // the only case in which tkPaste can change the document. tkPaste still sets the message in
    // the other cases.
    if (!clip.empty() && clip.screen == screen) undoPush();
    bool changed = false;
    message = tkPaste(doc, grid(), here().row, here().col, clip, &changed);
    // The `changed` flag from tkPaste decides whether the document is reported as edited. A paste
    // that wrote nothing does not count as a change.
    if (changed) edited();
}

void TkEditor::clone() {
    const auto r = rect();
    if (!r) {
        message = "Select chains in the song (or patterns in a chain) first, then Ctrl+D clones them to new "
                  "numbers.";
        return;
    }
    // The clone runs on a copy of the song. If nothing could be cloned, the live document and the
    // undo stack stay as they were, and only the message shows why.
    TkSong trial = doc;
    bool changed = false;
    const std::string msg = tkClone(trial, grid(), *r, &changed);
    message = msg;
    if (!changed) return;
    // The snapshot is pushed before the trial replaces the document, so undo brings back the song
    // as it was before the clone.
    undoPush();
    doc = std::move(trial);
    edited();
}

void TkEditor::selectAll() {
    if (!tkHasGrid(screen)) return;
    int last = rows() - 1;
    // On the song screen, the last row is the highest row key in doc.song, or 0 when the song is
    // empty, rather than the grid's full height. This keeps the selection from covering unused
    // rows.
    if (screen == TkScreen::Song) last = doc.song.empty() ? 0 : doc.song.rbegin()->first;
    // The anchor goes to the top-left corner and the cursor to the bottom-right corner, so the
    // rectangle covers the whole range.
    sel = TkSelection{screen, 0, 0};
    here().row = last;
    here().col = cols() - 1;
    message = "Selected everything on this screen.";
}

void TkEditor::interpolate() {
    const auto r = rect();
    // `r1 - r0 < 2` rejects selections shorter than three rows. Two rows have no rows between them
    // to fill.
    if (!r || r->r1 - r->r0 < 2 || r->c0 != r->c1) {
        message = "Select at least 3 rows in one value column, then Ctrl+I fills the rows between the first "
                  "and last "
                  "value.";
        return;
    }
    const TkGridRef g = grid();
    const int col = r->c0;
    const int a = tkGridGet(doc, g, r->r0, col), b = tkGridGet(doc, g, r->r1, col);
    // An effect value counts as a number when its command is there; a chain transpose always does.
    auto numeric = [&](int row, int v) {
        // An effect value column sits just right of its command column, so `col - 1` is where its
        // command lives.
        if (tkIsFxValCol(screen, col)) return tkGridGet(doc, g, row, col - 1) >= 0;
        if (screen == TkScreen::Chain && col == 1) return true;
        return !tkGridIsEmpty(g, col, v) && v != TK_OFF;
    };
    // The pattern's note column (column 0) and the command columns are never interpolated.
    const bool bad = (screen == TkScreen::Phrase && col == 0) || tkIsCmdCol(screen, col) ||
                     !numeric(r->r0, a) || !numeric(r->r1, b);
    if (bad) {
        message =
            "Interpolate needs a number at both ends of the selection (volume, effect value, transpose or "
            "groove).";
        return;
    }
    undoPush();
    // The first row's command is copied into in-between rows that have none, so the filled values
    // sit under a command.
    const int firstCmd = tkIsFxValCol(screen, col) ? tkGridGet(doc, g, r->r0, col - 1) : -1;
    for (int row = r->r0 + 1; row < r->r1; ++row) {
        // Values are spread linearly between the end values and rounded half up. Example: rows 0
        // to 4 holding 0x10 and 0x30 give 0x18, 0x20 and 0x28 for rows 1 to 3.
        const double v = roundHalfUp(a + (b - a) * double(row - r->r0) / (r->r1 - r->r0));
        if (firstCmd >= 0 && tkGridGet(doc, g, row, col - 1) < 0) tkGridSet(doc, g, row, col - 1, firstCmd);
        tkGridSet(doc, g, row, col, int(v));
    }
    // Chain transpose and table N hold signed numbers, so the message prints them with
    // tkHexSigned.
    const bool signedCol = (screen == TkScreen::Chain && col == 1) || (screen == TkScreen::Table && col == 0);
    auto hx = [&](int v) { return signedCol ? tkHexSigned(v) : tkHex(v); };
    message = "Filled " + std::to_string(r->r1 - r->r0 - 1) + " rows from " + hx(a) + " to " + hx(b) + ".";
    edited();
}

void TkEditor::transpose(int amount) {
    const auto r = rect();
    // Without a selection, only the cursor's row is transposed.
    const int r0 = r ? r->r0 : here().row, r1 = r ? r->r1 : here().row;
    int count = 0;
    // The work is done on a copy, so when no row qualifies the document and the undo stack are
    // left alone.
    TkSong trial = doc;
    // On the pattern screen, a selection must start in the note column to transpose anything.
    if (screen == TkScreen::Phrase && (!r || r->c0 == 0)) {
        auto& p = tkPhrase(trial, phrase);
        for (int i = r0; i <= r1; ++i)
            if (p.rows[size_t(i)].n >= 0) {
                p.rows[size_t(i)].n = std::clamp(p.rows[size_t(i)].n + amount, 0, 127);
                ++count;
            }
    } else if (screen == TkScreen::Chain) {
        auto& c = tkChain(trial, chain);
        for (int i = r0; i <= r1; ++i)
            if (c.rows[size_t(i)].p >= 0) {
                // Chain transposes are clamped to ±48 semitones, table N to -128..127, and notes
                // to 0..127.
                c.rows[size_t(i)].t = std::clamp(c.rows[size_t(i)].t + amount, -48, 48);
                ++count;
            }
    } else if (screen == TkScreen::Table) {
        auto& t = tkTable(trial, table);
        for (int i = r0; i <= r1; ++i)
            if (t.rows[size_t(i)].n != TK_NIL) {
                t.rows[size_t(i)].n = std::clamp(t.rows[size_t(i)].n + amount, -128, 127);
                ++count;
            }
    }
    if (count == 0) {
        message = "Nothing to transpose here (notes in a pattern, chain rows or table N).";
        return;
    }
    undoPush();
    doc = std::move(trial);
    message = "Transposed " + std::to_string(count) + " row" + (count == 1 ? "" : "s") + " by " +
              (amount > 0 ? "+" : "") + std::to_string(amount) + ".";
    edited();
}

// ---- document-wide ----

void TkEditor::setCh(int n) {
    // Playback stops first. Any value other than 8 becomes 16.
    if (hooks.stop) hooks.stop();
    doc.ch = n == 8 ? 8 : 16;
    // A song-screen selection is dropped because its columns may now be hidden.
    if (screen == TkScreen::Song) sel.reset();
    clampCursors();
    if (doc.ch == 8) {
        bool hidden = false;
        // Tracks from index 8 up to TK_TRACKS are checked for chains. Those chains are kept in the
        // song; the message only warns about them.
        for (const auto& [r, row] : doc.song)
            for (int k = 8; k < TK_TRACKS; ++k)
                if (row[size_t(k)] >= 0) hidden = true;
        message = std::string("8 tracks.") +
                  (hidden ? " Tracks 9\u201316 still hold chains; they are hidden and silent, not deleted. "
                            "Switch back "
                            "to 16 to see them."
                          : "") +
                  " The song generator now writes 8-track arrangements.";
    } else {
        message = "16 tracks. The song generator now writes 16-track arrangements.";
    }
    edited();
}

void TkEditor::setBpm(const std::string& text) {
    // 120 is the fallback when the text does not parse (std::stod throws) or parses to infinity or
    // NaN.
    double v = 120;
    try {
        size_t used = 0;
        const std::string t = text;
        const double d = std::stod(t, &used);
        if (std::isfinite(d)) v = d;
    } catch (...) {
    }
    // The tempo is rounded half up, then clamped to 30..255. Example: "140.5" gives 141, and "999"
    // gives 255.
    doc.bpm = int(clamp(roundHalfUp(v), 30, 255));
    edited();
}

void TkEditor::renameInst(const std::string& text) {
    std::string s = asciiUpper(text);
    // Up to 10 characters, never cutting a UTF-8 sequence.
    size_t chars = 0, i = 0;
    while (i < s.size() && chars < 10) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: below 0x80 is one byte, below 0xE0 two, below
        // 0xF0 three, otherwise four.
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    // The resize is capped at the string's size because a truncated final sequence can push `i`
    // past the end.
    s.resize(std::min(i, s.size()));
    // An empty name or an instrument number with no instrument behind it changes nothing and
    // leaves no undo step.
    if (s.empty() || size_t(inst) >= doc.inst.size()) return;
    undoPush();
    doc.inst[size_t(inst)].name = s;
    edited();
}

void TkEditor::grooveFill(int a, int b) {
    undoPush();
    // This sets the open groove to exactly the two steps a and b.
    doc.grooves[groove] = {a, b};
    message = "Groove " + tkHex(groove) + " = " + tkHex(a) + " " + tkHex(b) + ".";
    edited();
}

void TkEditor::replaceDoc(TkSong s, const std::string& msg) {
    if (hooks.stop) hooks.stop();
    // The snapshot is a whole one, so undo also brings back the tempo, the track count and the
    // mixer of the replaced song.
    undoPush(false, true);
    doc = std::move(s);
    sel.reset();
    // The view returns to the song screen with its cursor at the top. The other cursors are
    // clamped into the new document's sizes.
    screen = TkScreen::Song;
    cur[size_t(TkScreen::Song)] = {};
    clampCursors();
    message = msg;
    edited();
}

void TkEditor::newSong() {
    // Voices are dropped because a new song brings new instruments.
    if (hooks.dropVoices) hooks.dropVoices();
    replaceDoc(tkNewSong(), "New empty song. Undo brings the previous one back.");
}

void TkEditor::clearSong() {
    TkSong s = tkNewSong();
    // Clearing keeps the instruments and the track count. Only the arrangement, the patterns and
    // the rest start over.
    s.inst = doc.inst;
    s.ch = doc.ch;
    replaceDoc(std::move(s), "Cleared (Undo brings it back).");
}

void TkEditor::loadDemo() {
    auto r = tkDemo(doc.ch);
    replaceDoc(std::move(r.song), r.message);
}

void TkEditor::importHelper(const HpState& hp) {
    auto r = tkImportHelper(hp, doc);
    replaceDoc(std::move(r.song), r.message);
}

void TkEditor::loadSaved(const Json& j) {
    // tkFix repairs the loaded data. No undo snapshot is pushed, and the current screen is kept.
    doc = tkFix(j);
    sel.reset();
    clampCursors();
    edited();
}

} // namespace sv
