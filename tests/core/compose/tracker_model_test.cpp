// The tracker song's normaliser, texts, first-free ids and the grid model's clipboard operations.
#include "core/compose/tracker/tk_grid.hpp"
#include "core/compose/tracker/tk_song.hpp"

#include <gtest/gtest.h>

using namespace sv;

// The stock song has 17 instruments, BPM 122, and groove 0 set to six ticks per row.
TEST(TrackerSong, DefaultsAndRoundTrip) {
    const TkSong s = tkNewSong();
    ASSERT_EQ(s.inst.size(), 17u);
    EXPECT_EQ(s.inst[0].name, "DRUMS");
    EXPECT_EQ(s.inst[0].vol, 0xD0);
    EXPECT_EQ(s.inst[8].src, "current");
    EXPECT_EQ(s.inst[0x0D].ch, 10);
    EXPECT_EQ(s.inst[0x10].bank, 1);
    EXPECT_EQ(s.bpm, 122);
    EXPECT_EQ(s.grooves.at(0), (std::vector<int>{6, 6}));
    TkSong t = s;
    // The row fields are note 60, volume 0x40 and instrument 2, with three effect columns. The
    // tests after it fill one cell of each table kind so the JSON round trip through tkFix can be
    // compared field by field.
    tkPhrase(t, 3).rows[2] = {60, 0x40, 2, {TkFx{FX_VIB, 0x42}, TkFx{}, TkFx{FX_PRB, 0x80}}};
    tkTable(t, 7).rows[1].n = -12;
    tkChain(t, 9).rows[0] = {3, -5};
    tkSongRow(t, 4)[2] = 9;
    const Json j = tkToJson(t);
    EXPECT_EQ(j["phrases"]["3"]["rows"][2]["fx"][2][0], "CHA"); // stored under its internal code
    const TkSong back = tkFix(j);
    EXPECT_EQ(back.phrases.at(3), t.phrases.at(3));
    EXPECT_EQ(back.tables.at(7), t.tables.at(7));
    EXPECT_EQ(back.chains.at(9), t.chains.at(9));
    EXPECT_EQ(back.song.at(4), t.song.at(4));
    EXPECT_EQ(back.inst, t.inst);
}

// The input mixes version 1 fields (a single groove) with values out of range in every table. Each
// assertion below names the value tkFix gives back.
TEST(TrackerSong, FixUpgradesAndClampsEveryField) {
    const Json old = parseJson(R"({
        "v": 1, "groove": [8, 4], "ch": 3, "bpm": 1000,
        "song": {"0": [5, 300, -7], "300": [1], "x": [1], "2": [-1, -1]},
        "chains": {"5": {"rows": [{"p": 999, "t": 90}, {"p": -4, "t": -90}]}, "256": {}},
        "phrases": {"1": {"rows": [
            {"n": 200, "v": -5, "i": 999, "fx": [["ZZZ", 3], ["HOP", 999], ["VOL", -1]]},
            {"n": -2, "v": 300}]}},
        "inst": [{"name": "lead", "type": "weird", "vol": 999, "tsp": 99, "tic": 999, "tbl": 400}],
        "tracks": [{"vol": -3, "mute": true}]
    })");
    ASSERT_FALSE(old.is_discarded());
    const TkSong s = tkFix(old);
    EXPECT_EQ(s.v, 2);
    EXPECT_EQ(s.ch, 8);
    EXPECT_EQ(s.bpm, 300);
    EXPECT_EQ(s.grooves.at(0), (std::vector<int>{8, 4}));
    EXPECT_TRUE(s.tables.empty());
    // Song keys 300 and x are dropped. Row 2 holds only -1 entries and is removed. In row 0, 300
    // becomes 255 and -7 becomes -1.
    EXPECT_EQ(s.song.size(), 1u); // rows out of range dropped, all-empty rows removed
    EXPECT_EQ(s.song.at(0)[0], 5);
    EXPECT_EQ(s.song.at(0)[1], 255);
    EXPECT_EQ(s.song.at(0)[2], -1);
    ASSERT_EQ(s.chains.size(), 1u);
    // Chain 256 is dropped. Pattern numbers are held to -1..255 and transposes to -48..48.
    EXPECT_EQ(s.chains.at(5).rows[0], (TkChainRow{255, 48}));
    EXPECT_EQ(s.chains.at(5).rows[1], (TkChainRow{-1, -48}));
    // Note 200 becomes 127, instrument 999 becomes 255, and note -2 becomes TK_OFF. An unknown
    // effect name gives code -1. HOP reads as FX_JMP with its value held to 255, and a VOL of -1
    // becomes 0.
    const auto& r0 = s.phrases.at(1).rows[0];
    EXPECT_EQ(r0.n, 127);
    EXPECT_EQ(r0.v, -1); // a negative volume is dropped
    EXPECT_EQ(r0.i, 255);
    EXPECT_EQ(r0.fx[0].code, -1);
    EXPECT_EQ(r0.fx[1], (TkFx{FX_JMP, 255}));
    EXPECT_EQ(r0.fx[2], (TkFx{FX_VOL, 0}));
    EXPECT_EQ(s.phrases.at(1).rows[1].n, TK_OFF);
    EXPECT_EQ(s.phrases.at(1).rows[1].v, 255);
    // The instrument name is upper-cased, an unknown type becomes synth, and each number is held
    // to its range. A PERC drum of bank 1 is added after the given instruments.
    ASSERT_EQ(s.inst.size(), 2u); // a PERC drum of bank 1 is appended
    EXPECT_EQ(s.inst[0].name, "LEAD");
    EXPECT_EQ(s.inst[0].type, "synth");
    EXPECT_EQ(s.inst[0].vol, 255);
    EXPECT_EQ(s.inst[0].tsp, 48);
    EXPECT_EQ(s.inst[0].tic, 0xFB);
    EXPECT_EQ(s.inst[0].tbl, 255);
    EXPECT_EQ(s.inst[1].name, "PERC");
    EXPECT_EQ(s.inst[1].bank, 1);
    // Track 0's volume -3 is raised to 0 and its mute is kept. Tracks that were not given, such as
    // track 15, get the 0xC0 default.
    EXPECT_EQ(s.tracks[0].vol, 0);
    EXPECT_TRUE(s.tracks[0].mute);
    EXPECT_EQ(s.tracks[15].vol, 0xC0);

    // In groove 0, 60 is held to 48 and the null cuts the list. Groove 1's twenty entries are cut
    // to 16. Input that is not an object still yields the 17 stock instruments.
    const Json grooves = parseJson(R"({"grooves": {"0": [60, 3, null, 4],
        "1": [5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5]}})");
    const TkSong g = tkFix(grooves);
    EXPECT_EQ(g.grooves.at(0), (std::vector<int>{48, 3})); // an empty entry ends the groove
    EXPECT_EQ(g.grooves.at(1).size(), 16u);
    EXPECT_EQ(tkFix(Json("garbage")).inst.size(), 17u);
}

// Values print as two hex digits, and -1 prints as dashes. Signed values use the byte's two's
// complement, so -12 is F4. Note 60 is C-4.
TEST(TrackerSong, Texts) {
    EXPECT_EQ(tkHex(0x3C), "3C");
    EXPECT_EQ(tkHex(-1), "--");
    EXPECT_EQ(tkHexSigned(12), "0C");
    EXPECT_EQ(tkHexSigned(-12), "F4");
    EXPECT_EQ(tkSigned(0xF4), -12);
    EXPECT_EQ(tkNoteName(60), "C-4");
    EXPECT_EQ(tkNoteName(61), "C#4");
    EXPECT_EQ(tkNoteName(71), "B-4");
    EXPECT_EQ(tkNoteName(TK_OFF), "OFF");
    EXPECT_EQ(tkNoteName(-1), "---");
    EXPECT_EQ(tkDrumVoice(48, 0), "kick");
    EXPECT_EQ(tkDrumVoice(59, 0), "crash");
    EXPECT_EQ(tkDrumVoice(61, 1), "perc");
    EXPECT_EQ(tkDrumAbbrev("shaker"), "SH");
    EXPECT_EQ(tkDrumGm("shaker"), 82);
    EXPECT_EQ(tkDrumGm("perc"), 63);
    EXPECT_EQ(tkFxNames(), "ARP BPM CUT DLY GLD GRV JMP PRB RTG SPD TAB TB2 TRN TRW VIB VOL");
}

// A chain counts as free when no song cell places it and it has no filled rows, so the empty chain
// 2 is first. Phrase 0 is used by chain 1, so phrase 1 is the first free phrase.
TEST(TrackerSong, FirstFreeIds) {
    TkSong s = tkNewSong();
    EXPECT_EQ(tkFirstFreeChainId(s), 0);
    tkSongRow(s, 0)[0] = 0;         // placed in the song
    tkChain(s, 1).rows[3] = {0, 0}; // in use
    tkChain(s, 2);                  // created but empty: free
    EXPECT_EQ(tkFirstFreeChainId(s), 2);
    EXPECT_EQ(tkFirstFreePhraseId(s), 1); // phrase 0 is placed in chain 1
    // Column 1 of all 256 song rows now places ids 0..255, so no chain is free. tkFirstFreeChain
    // returns false, and the id function returns 255.
    for (int i = 0; i < 256; ++i)
        tkSongRow(s, i)[1] = i;
    EXPECT_FALSE(tkFirstFreeChain(s));
    EXPECT_EQ(tkFirstFreeChainId(s), 255);
}

// Setting cell 3 of the new groove 2 fills the gap with 6s. Clearing a groove cell cuts the groove
// from that cell on. Clearing cell 0 still leaves [6].
TEST(TrackerGrid, GrooveCellsFillAndCut) {
    TkSong s = tkNewSong();
    const TkGridRef g{TkScreen::Groove, 2};
    tkGridSet(s, g, 3, 0, 9);
    EXPECT_EQ(s.grooves.at(2), (std::vector<int>{6, 6, 6, 9}));
    tkGridClear(s, g, 1, 0);
    EXPECT_EQ(s.grooves.at(2), (std::vector<int>{6}));
    tkGridClear(s, g, 0, 0);
    EXPECT_EQ(s.grooves.at(2), (std::vector<int>{6})); // an emptied groove is [6]
    const TkGridRef p{TkScreen::Phrase, 0};
    // In the phrase grid, column 3 is the first effect's code and column 4 is its value.
    tkGridSet(s, p, 0, 3, FX_VOL);
    tkGridSet(s, p, 0, 4, 0x33);
    tkGridClear(s, p, 0, 3);
    EXPECT_EQ(tkGridGet(s, p, 0, 4), 0); // clearing the code zeroes its value
}

// Column 1 of rows 0..3 holds 0x10, 0x20, 0x30 and 0x40. tkRect takes two corners in any order, so
// (3,2)-(0,1) spans rows 0..3 and columns 1..2, which is 4×2.
TEST(TrackerGrid, CopyCutPasteTexts) {
    TkSong s = tkNewSong();
    const TkGridRef p{TkScreen::Phrase, 0};
    for (int r = 0; r < 4; ++r)
        tkGridSet(s, p, r, 1, 0x10 * (r + 1));
    TkClip clip;
    const TkRect sel = tkRect(3, 2, 0, 1);
    EXPECT_EQ(tkCopy(s, p, &sel, 0, 0, clip), "Copied 4\u00d72. Ctrl+V pastes at the cursor.");
    // With no selection the cursor's whole row is copied, nine cells wide. Pasting it starts from
    // column 0 whatever the cursor column, and moves the row on by one.
    EXPECT_EQ(tkCopy(s, p, nullptr, 1, 1, clip), "Copied.");
    EXPECT_TRUE(clip.wholeRow);
    EXPECT_EQ(clip.cells[0].size(), 9u);
    int row = 14;
    EXPECT_EQ(tkPaste(s, p, row, 5, clip), "Pasted.");
    EXPECT_EQ(tkGridGet(s, p, 14, 1), 0x20); // a whole row pastes from column 0
    EXPECT_EQ(row, 15);
    EXPECT_EQ(tkCut(s, p, sel, clip), "Deleted the selection (it is also on the clipboard).");
    EXPECT_EQ(tkGridGet(s, p, 2, 1), -1);
    row = 14;
    // The clipboard now holds the cut 4×2 block. Its second row, 0x20, lands on row 15, and rows
    // 16 and 17 fall past the phrase.
    tkPaste(s, p, row, 1, clip); // four rows at row 14: two fall outside and are dropped
    EXPECT_EQ(tkGridGet(s, p, 15, 1), 0x20);
    int r2 = 0;
    EXPECT_EQ(tkPaste(s, {TkScreen::Chain, 0}, r2, 0, clip),
              "The clipboard holds pattern data; paste it in the pattern screen.");
}

// Chain 0 sits in song rows 0 and 1 of track 0, and chain 1 in row 0 of track 1. The 2×2 selection
// clones each distinct chain once: chain 0 becomes 02 and chain 1 becomes 03. Both cells that held
// chain 0 then point at 02.
TEST(TrackerGrid, CloneTexts) {
    TkSong s = tkNewSong();
    const TkGridRef song{TkScreen::Song, 0};
    tkChain(s, 0).rows[0] = {0, 0};
    tkChain(s, 1).rows[0] = {1, 0};
    tkGridSet(s, song, 0, 0, 0);
    tkGridSet(s, song, 1, 0, 0);
    tkGridSet(s, song, 0, 1, 1);
    bool changed = false;
    EXPECT_EQ(tkClone(s, song, tkRect(0, 0, 1, 1), &changed),
              "Cloned 2 chains to new numbers: 00\u219202 01\u219203. Edits now only change the copies.");
    EXPECT_TRUE(changed);
    EXPECT_EQ(tkSongCell(s, 1, 0), 2);
    EXPECT_EQ(s.chains.at(3), s.chains.at(1));
    EXPECT_EQ(tkClone(s, song, tkRect(5, 0, 6, 0)), "Nothing to clone in the selection.");
    EXPECT_EQ(
        tkClone(s, {TkScreen::Phrase, 0}, tkRect(0, 0, 1, 0)),
        "Clone works on chains in the song and patterns in the chain (first column). Use Copy here instead.");
    const TkGridRef ch{TkScreen::Chain, 0};
    // Phrases 0 and 1 are used by chains 0 and 1, so pattern 00 is copied to 02.
    EXPECT_EQ(tkClone(s, ch, tkRect(0, 0, 0, 0)),
              "Cloned 1 pattern to new numbers: 00\u219202. Edits now only change the copies.");
    // With every id taken, nothing changes.
    for (int i = 0; i < 256; ++i)
        tkSongRow(s, i)[2] = i;
    const auto before = tkToJson(s);
    EXPECT_EQ(tkClone(s, song, tkRect(0, 0, 0, 0), &changed),
              "No free chain left: all 256 chain numbers are in use.");
    EXPECT_FALSE(changed);
    EXPECT_EQ(tkToJson(s), before);
}
