// The tracker's key layer and editing operations: hex typing, note keys, value changes, edit
// step, backspace, undo with its merge window, interpolate, transpose, new block and the
// track-count switch.
#include "core/compose/tracker/tk_editor.hpp"

#include <gtest/gtest.h>

using namespace sv;

namespace tracker_editor_test {

// The clock is fake and moves only when a test changes now, and each audition is logged as track,
// note and velocity. The hooks capture this, so a Fixture must not be copied or moved after it is
// built.
struct Fixture {
    double now = 1000;
    std::vector<std::tuple<int, int, double>> heard;
    TkEditor ed;
    Fixture() : ed(tkNewSong()) {
        ed.hooks.nowMs = [this] { return now; };
        ed.hooks.audition = [this](int t, int n, double v) { heard.emplace_back(t, n, v); };
    }
    // Sends each character as a key press with no modifiers.
    void keys(const std::string& chars) {
        for (char c : chars)
            ed.key({std::string(1, c)});
    }
    // here() gives a reference to the cursor on the current screen, so it can be assigned
    // directly.
    void openPattern(int col = 0, int row = 0) {
        ed.screen = TkScreen::Phrase;
        ed.phrase = 0;
        ed.here() = {row, col};
    }
};

// The modifier flags come in the order ctrl, alt, shift.
TkKey k(const std::string& key, bool ctrl = false, bool alt = false, bool shift = false) {
    return {key, ctrl, alt, shift};
}

// Maps each key, screen and cursor column to an action, following the order in which modifiers are
// checked.
TEST(TrackerKeys, PrecedenceTable) {
    struct Case {
        TkKey key;
        TkScreen screen;
        int col;
        TkAct act;
        int amount;
    };
    const Case cases[] = {
        {k("c", true), TkScreen::Song, 0, TkAct::Copy, 0},
        {k("z", true, false, true), TkScreen::Song, 0, TkAct::Redo, 0},
        {k("ArrowUp", true, false, true), TkScreen::Phrase, 0, TkAct::Transpose, 1},
        {k("PageDown", true, false, true), TkScreen::Phrase, 0, TkAct::Transpose, -12},
        {k("ArrowDown", true), TkScreen::Song, 0, TkAct::Vert, 1},
        {k("ArrowLeft", true), TkScreen::Chain, 0, TkAct::Back, 0},
        {k("Enter", true), TkScreen::Song, 0, TkAct::NewBlock, 0},
        {k(" ", false, false, true), TkScreen::Song, 0, TkAct::PlaySong, 0},
        {k("ArrowUp", false, true), TkScreen::Phrase, 0, TkAct::Change, 1},
        {k("ArrowLeft", false, true, true), TkScreen::Phrase, 0, TkAct::Change, -1}, // Alt before Shift
        {k("ArrowLeft", false, false, true), TkScreen::Phrase, 0, TkAct::Select, 0},
        {k("Tab", false, false, true), TkScreen::Phrase, 0, TkAct::Tab, -1},
        {k("a", false, true), TkScreen::Phrase, 0, TkAct::None, 0}, // Alt + a letter: nothing more
        {k("]"), TkScreen::Song, 0, TkAct::Octave, 1},
        {k("1"), TkScreen::Phrase, 0, TkAct::NoteOff, 0},
        {k("`"), TkScreen::Phrase, 0, TkAct::NoteOff, 0},
        {k("1"), TkScreen::Phrase, 1, TkAct::HexDigit, 0},
        {k("z"), TkScreen::Phrase, 0, TkAct::None, 0}, // other keys in N are ignored
        {k("b"), TkScreen::Phrase, 3, TkAct::CmdLetter, 0},
        {k("b"), TkScreen::Phrase, 4, TkAct::HexDigit, 0},
        {k("g"), TkScreen::Song, 0, TkAct::None, 0},
        {k("Escape"), TkScreen::Song, 0, TkAct::Escape, 0},
    };
    for (const auto& c : cases) {
        const TkAction a = tkKeyAction(c.key, {c.screen, c.col});
        EXPECT_EQ(int(a.act), int(c.act)) << c.key.key << " on column " << c.col;
        // Cases listing an amount of 0 do not check the amount.
        if (c.amount) {
            EXPECT_EQ(a.amount, c.amount) << c.key.key;
        }
    }
    const TkAction pg = tkKeyAction(k("PageDown"), {TkScreen::Song, 0});
    // PageDown moves 16 rows on the song screen, while PageUp moves 4 on a chain; End asks for a
    // move of 999 rows.
    EXPECT_EQ(pg.dr, 16);
    EXPECT_EQ(tkKeyAction(k("PageUp"), {TkScreen::Chain, 0}).dr, -4);
    EXPECT_EQ(tkKeyAction(k("End"), {TkScreen::Chain, 0}).dr, 999);
}

// Typed digits shift in from the right, so "3c5" keeps only its last two, C5. Each column then
// holds its own range: 0x10 for instruments and 0x30 for groove. Chain transpose reads the byte as
// signed, so f4 is -12 and 7f is held to 48.
TEST(TrackerEditor, HexTyping) {
    struct Case {
        TkScreen screen;
        int col;
        std::string digits;
        int want;
    };
    const Case cases[] = {
        {TkScreen::Phrase, 1, "3c", 0x3C}, {TkScreen::Phrase, 1, "3c5", 0xC5},
        {TkScreen::Phrase, 2, "ff", 0x10}, // held to the last instrument
        {TkScreen::Phrase, 4, "12", -1},   // no command: ignored (value stays 0 in an empty pair)
        {TkScreen::Chain, 1, "f4", -12},   {TkScreen::Chain, 1, "7f", 48},
        {TkScreen::Table, 0, "f4", -12},   {TkScreen::Groove, 0, "ff", 0x30},
        {TkScreen::Song, 0, "1a", 0x1A},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.ed.screen = c.screen;
        // Groove 5 is an empty groove, so the groove screen edits empty cells.
        f.ed.groove = 5; // an empty groove
        f.ed.here() = {0, c.col};
        f.keys(c.digits);
        // Reads back the cell in row 0 of the column just typed into.
        const int got = tkGridGet(f.ed.doc, f.ed.grid(), 0, c.col);
        if (c.want == -1)
            EXPECT_EQ(got, 0) << c.digits;
        else
            EXPECT_EQ(got, c.want) << c.digits << " on column " << c.col;
    }
}

TEST(TrackerEditor, ChannelIsTypedInDecimal) {
    Fixture f;
    f.ed.screen = TkScreen::Inst;
    f.ed.inst = 9;
    const auto fields = f.ed.instFields();
    // Puts the cursor on the row of the CHAN field.
    f.ed.here().row = int(std::find(fields.begin(), fields.end(), "CHAN") - fields.begin());
    f.keys("2");
    // The 2 is appended to the digit already there, giving 12, and after the 5 the value is held
    // at 16.
    EXPECT_EQ(f.ed.doc.inst[9].ch, 12);
    f.keys("5");
    EXPECT_EQ(f.ed.doc.inst[9].ch, 16);
}

TEST(TrackerEditor, NoteKeysAtOctaveFour) {
    struct Case {
        char key;
        int note;
    };
    // With octave 4, a is C (60) and w is C#; k starts the next octave at 72, and ; reaches E at
    // 76.
    for (const Case c : {Case{'a', 60}, Case{'w', 61}, Case{'k', 72}, Case{'o', 73}, Case{';', 76}}) {
        Fixture f;
        f.openPattern();
        f.keys(std::string(1, c.key));
        const auto& r = f.ed.doc.phrases.at(0).rows[0];
        EXPECT_EQ(r.n, c.note) << c.key;
        EXPECT_EQ(r.i, 0); // the last instrument fills an empty cell
        // Each written note moves the cursor down by the edit step, here 1, and is auditioned
        // once.
        EXPECT_EQ(f.ed.here().row, 1);
        ASSERT_EQ(f.heard.size(), 1u);
        EXPECT_EQ(std::get<1>(f.heard[0]), c.note);
    }
    Fixture jam;
    jam.openPattern();
    // Escape turns recording off: note keys still sound but write nothing.
    jam.ed.key(k("Escape"));
    EXPECT_EQ(jam.ed.message, "Record off: note keys only play (jam without writing).");
    jam.keys("a");
    EXPECT_EQ(tkPhraseAt(jam.ed.doc, 0).rows[0].n, -1);
    EXPECT_EQ(jam.heard.size(), 1u);
    jam.keys("]");
    // ] raises the octave from 4 to 5.
    EXPECT_EQ(jam.ed.message, "Octave 5.");
}

TEST(TrackerEditor, AltUpMovesANoteAnOctave) {
    Fixture f;
    f.openPattern();
    f.keys("a");
    f.ed.here().row = 0;
    f.ed.key(k("ArrowUp", false, true));
    // Alt+Up on a note moves it a full octave, from 60 to 72.
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[0].n, 72);
    f.ed.here().row = 1;
    f.ed.key(k("1"));
    f.ed.here().row = 1;
    f.ed.key(k("ArrowUp", false, true));
    // A note-off stays a note-off.
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[1].n, TK_OFF);
    f.ed.here().row = 5; // empty cells do not change
    f.ed.key(k("ArrowUp", false, true));
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[5].n, -1);
}

TEST(TrackerEditor, EditStep) {
    Fixture zero;
    zero.openPattern();
    // With an edit step of 0 the cursor stays put, so the second key overwrites row 0 with D (62).
    zero.ed.setStep(0);
    zero.keys("as");
    EXPECT_EQ(zero.ed.here().row, 0);
    EXPECT_EQ(zero.ed.doc.phrases.at(0).rows[0].n, 62);
    Fixture big;
    big.openPattern();
    big.ed.setStep(16);
    big.keys("a");
    // A step of 16 from row 0 of a 16-row pattern stops at the last row, 15, rather than wrapping.
    EXPECT_EQ(big.ed.here().row, 15);
    big.keys("s");
    EXPECT_EQ(big.ed.here().row, 15);
    EXPECT_EQ(big.ed.doc.phrases.at(0).rows[15].n, 62);
}

TEST(TrackerEditor, BackspaceStepsBackAndClears) {
    Fixture f;
    f.openPattern(1);
    for (int r = 0; r < 8; ++r)
        tkPhrase(f.ed.doc, 0).rows[size_t(r)].v = 0x40;
    f.ed.key(k("Backspace"));
    // On row 0 the cursor cannot move up, so it stays and row 0 is cleared.
    EXPECT_EQ(f.ed.here().row, 0);
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[0].v, -1);
    f.ed.setStep(4);
    f.ed.here().row = 5;
    f.ed.key(k("Backspace"));
    // Backspace moves up by the edit step (row 5 to row 1) and clears the cell it lands on, not
    // the one it left.
    EXPECT_EQ(f.ed.here().row, 1);
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[1].v, -1);
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[5].v, 0x40);
}

TEST(TrackerEditor, UndoMergesValueChangesWithinTheWindow) {
    Fixture f;
    f.openPattern(1);
    // Insert in the volume column writes C0.
    f.ed.key(k("Insert")); // C0, one snapshot
    ASSERT_EQ(f.ed.undoSize(), 1u);
    f.now += 1000;
    // Ten Alt+Right presses 60 ms apart raise C0 to CA, and all fall within the merge window, so
    // they make only one snapshot.
    for (int i = 0; i < 10; ++i) {
        f.ed.key(k("ArrowRight", false, true));
        f.now += 60;
    }
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[0].v, 0xCA);
    EXPECT_EQ(f.ed.undoSize(), 2u);
    // 760 ms after the last change is outside the window, so the next one makes a snapshot of its
    // own.
    f.now += 700;
    f.ed.key(k("ArrowRight", false, true));
    EXPECT_EQ(f.ed.undoSize(), 3u);
    f.ed.key(k("z", true));
    // The first undo drops only the last change (CA+1), back to CA.
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[0].v, 0xCA);
    EXPECT_EQ(f.ed.message, "Undone.");
    f.ed.key(k("z", true));
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[0].v, 0xC0);
    f.ed.key(k("y", true));
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[0].v, 0xCA);
    EXPECT_EQ(f.ed.message, "Redone.");
    // Undo resets the merge timer: the next change right away is a snapshot of its own.
    f.ed.key(k("z", true));
    // The edit just after an undo is a snapshot of its own, and it empties the redo stack.
    f.ed.key(k("ArrowRight", false, true));
    EXPECT_EQ(f.ed.redoSize(), 0u); // every edit clears redo
    f.ed.key(k("z", true));
    f.ed.key(k("z", true));
    f.ed.key(k("z", true));
    EXPECT_EQ(f.ed.message, "Nothing to undo.");
    f.ed.key(k("y", true));
    f.ed.key(k("y", true));
    f.ed.key(k("y", true));
    EXPECT_EQ(f.ed.message, "Nothing to redo.");
}

// Insert on the mixer toggles a track's mute, and ordinary undo leaves the mixer alone.
TEST(TrackerEditor, UndoKeepsTheMixerButWholeReplacementsRestoreIt) {
    Fixture f;
    f.ed.screen = TkScreen::Mixer;
    f.ed.here() = {1, 2};
    f.ed.key(k("Insert"));
    EXPECT_TRUE(f.ed.doc.tracks[2].mute);
    f.ed.key(k("z", true));
    EXPECT_TRUE(f.ed.doc.tracks[2].mute); // the mixer stays as it is
    f.ed.doc.bpm = 99;
    // loadDemo replaces the whole song; undoing it brings back bpm 99 and the mute state that went
    // with it.
    f.ed.loadDemo();
    EXPECT_EQ(f.ed.doc.bpm, 124);
    f.ed.undo();
    EXPECT_EQ(f.ed.doc.bpm, 99);
    EXPECT_TRUE(f.ed.doc.tracks[2].mute);
    f.ed.redo();
    EXPECT_EQ(f.ed.doc.bpm, 124);
}

TEST(TrackerEditor, UndoHoldsSixtySnapshots) {
    Fixture f;
    f.openPattern(1);
    for (int i = 0; i < 70; ++i) {
        f.ed.key(k("Delete"));
        f.ed.here().row = 0;
    }
    // Seventy deletions leave 60 snapshots: the oldest are dropped.
    EXPECT_EQ(f.ed.undoSize(), 60u);
}

TEST(TrackerEditor, Interpolate) {
    Fixture f;
    f.openPattern(1);
    tkPhrase(f.ed.doc, 0).rows[0].v = 0x10;
    tkPhrase(f.ed.doc, 0).rows[3].v = 0x40;
    // Shift+Down once selects only rows 0 to 1, too few to interpolate.
    f.ed.key(k("ArrowDown", false, false, true));
    f.ed.interpolate();
    EXPECT_EQ(f.ed.message, "Select at least 3 rows in one value column, then Ctrl+I fills the rows between "
                            "the first and last value.");
    f.ed.key(k("ArrowDown", false, false, true));
    f.ed.key(k("ArrowDown", false, false, true));
    f.ed.key(k("i", true));
    // Rows 0 to 3 run from 0x10 to 0x40 in three equal steps of 0x10, so rows 1 and 2 get 0x20 and
    // 0x30.
    EXPECT_EQ(f.ed.message, "Filled 2 rows from 10 to 40.");
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[1].v, 0x20);
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[2].v, 0x30);
    // Effect values take the first row's command where a row has none.
    Fixture g;
    g.openPattern(4);
    tkPhrase(g.ed.doc, 0).rows[0].fx[0] = {FX_VOL, 0};
    tkPhrase(g.ed.doc, 0).rows[4].fx[0] = {FX_CUT, 0x80};
    g.ed.sel = TkSelection{TkScreen::Phrase, 0, 4};
    g.ed.here().row = 4;
    g.ed.interpolate();
    // Over rows 0 to 4, 00 to 80 moves 0x20 a row, so row 2 gets 0x40, under the VOL command
    // copied from row 0.
    EXPECT_EQ(g.ed.message, "Filled 3 rows from 00 to 80.");
    EXPECT_EQ(g.ed.doc.phrases.at(0).rows[2].fx[0], (TkFx{FX_VOL, 0x40}));
    Fixture n;
    n.openPattern(0);
    n.ed.sel = TkSelection{TkScreen::Phrase, 0, 0};
    n.ed.here().row = 3;
    // The note column has no numbers, so interpolate refuses.
    n.ed.interpolate();
    EXPECT_EQ(n.ed.message, "Interpolate needs a number at both ends of the selection (volume, effect value, "
                            "transpose or groove).");
}

TEST(TrackerEditor, TransposeAndCommandLetters) {
    Fixture f;
    f.openPattern();
    f.keys("a");
    f.ed.here().row = 0;
    f.ed.key(k("ArrowUp", true, false, true));
    EXPECT_EQ(f.ed.message, "Transposed 1 row by +1.");
    f.ed.key(k("PageDown", true, false, true));
    // +1 then -12 takes 60 to 49.
    EXPECT_EQ(f.ed.doc.phrases.at(0).rows[0].n, 49);
    EXPECT_EQ(f.ed.message, "Transposed 1 row by -12.");
    // Row 5 is empty, so there is nothing to transpose.
    f.ed.here().row = 5;
    f.ed.transpose(1);
    EXPECT_EQ(f.ed.message, "Nothing to transpose here (notes in a pattern, chain rows or table N).");
    f.ed.here() = {0, 3};
    std::vector<int> picked;
    for (int i = 0; i < 5; ++i) {
        f.keys("t");
        picked.push_back(f.ed.doc.phrases.at(0).rows[0].fx[0].code);
    }
    // Pressing t again steps through the commands that start with T in turn, wrapping after the
    // fourth.
    EXPECT_EQ(picked, (std::vector<int>{FX_TAB, FX_TB2, FX_TRN, FX_TRW, FX_TAB}));
    f.keys("x");
    EXPECT_EQ(f.ed.message, "No command starts with X. Commands: " + tkFxNames());
}

TEST(TrackerEditor, NewBlockAndOpen) {
    Fixture f;
    // Enter on an empty song cell explains what to do and creates nothing.
    f.ed.key(k("Enter"));
    EXPECT_EQ(
        f.ed.message,
        "Empty song cell: type a chain number, press Insert for the last one, or Ctrl+Enter for a new one.");
    f.ed.key(k("Enter", true));
    EXPECT_EQ(f.ed.message, "New empty chain 00.");
    f.ed.key(k("Enter"));
    EXPECT_EQ(f.ed.screen, TkScreen::Chain);
    f.ed.key(k("Enter", true));
    EXPECT_EQ(f.ed.message, "New empty pattern 00.");
    // The chain's next row gets the next free pattern number, 01.
    f.ed.key(k("ArrowDown"));
    f.ed.key(k("Enter", true));
    EXPECT_EQ(f.ed.message, "New empty pattern 01.");
    f.ed.key(k("Enter"));
    EXPECT_EQ(f.ed.screen, TkScreen::Phrase);
    EXPECT_EQ(f.ed.phrase, 1);
    f.ed.key(k("Enter", true));
    EXPECT_EQ(f.ed.message,
              "New works on a song cell (new chain) or the first column of a chain (new pattern).");
    f.ed.key(k("ArrowLeft", true));
    f.ed.key(k("ArrowLeft", true));
    EXPECT_EQ(f.ed.screen, TkScreen::Song);
    // No free chain: refused, nothing changes.
    for (int i = 0; i < 256; ++i)
        tkSongRow(f.ed.doc, i)[3] = i;
    const auto before = tkToJson(f.ed.doc);
    f.ed.here() = {1, 0};
    f.ed.newBlock();
    EXPECT_EQ(f.ed.message, "No free chain left: all 256 chain numbers are in use.");
    // The refused call leaves the document exactly as it was, JSON and all.
    EXPECT_EQ(tkToJson(f.ed.doc), before);
}

TEST(TrackerEditor, TrackSwitchHidesButKeeps) {
    Fixture f;
    tkSongRow(f.ed.doc, 0)[11] = 4;
    f.ed.here() = {0, 13};
    // With 8 tracks, a cursor in column 13 moves to column 7, the last one still shown.
    f.ed.setCh(8);
    EXPECT_EQ(f.ed.message,
              "8 tracks. Tracks 9\u201316 still hold chains; they are hidden and silent, not deleted. "
              "Switch back to 16 to see them. The song generator now writes 8-track arrangements.");
    EXPECT_EQ(f.ed.here().col, 7);
    f.ed.setCh(16);
    // The chain in the hidden column 11 is still there after switching back.
    EXPECT_EQ(tkSongCell(f.ed.doc, 0, 11), 4);
    EXPECT_EQ(f.ed.message, "16 tracks. The song generator now writes 16-track arrangements.");
}

TEST(TrackerEditor, SelectAllCopyPaste) {
    Fixture f;
    tkSongRow(f.ed.doc, 5)[1] = 2;
    f.ed.key(k("a", true));
    EXPECT_EQ(f.ed.message, "Selected everything on this screen.");
    // Select all ends at the last song row in use, row 5, which makes the 6×16 block that is
    // copied.
    EXPECT_EQ(f.ed.here().row, 5);
    f.ed.key(k("c", true));
    EXPECT_EQ(f.ed.message, "Copied 6\u00d716. Ctrl+V pastes at the cursor.");
    f.ed.here() = {10, 0};
    f.ed.key(k("v", true));
    // Pasting at row 10 puts the content of source row 5 on row 15, and the cursor moves just past
    // the paste, to row 16.
    EXPECT_EQ(tkSongCell(f.ed.doc, 15, 1), 2);
    EXPECT_EQ(f.ed.here().row, 16);
    f.ed.key(k("d", true));
    EXPECT_EQ(f.ed.message,
              "Select chains in the song (or patterns in a chain) first, then Ctrl+D clones them to new "
              "numbers.");
    f.ed.renameInst("verylongname");
    // Instrument names are cut to ten characters and uppercased; an empty name is ignored.
    EXPECT_EQ(f.ed.doc.inst[0].name, "VERYLONGNA");
    f.ed.renameInst("");
    EXPECT_EQ(f.ed.doc.inst[0].name, "VERYLONGNA");
    f.ed.setBpm("abc");
    // Text that is not a number leaves the tempo unchanged, and 400 is held to 255.
    EXPECT_EQ(f.ed.doc.bpm, 120);
    f.ed.setBpm("400");
    EXPECT_EQ(f.ed.doc.bpm, 255);
}

} // namespace tracker_editor_test
