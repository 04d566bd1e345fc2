// Headless tick tests of the tracker engine: a recording sink and times counted in ticks.
#include "core/compose/tracker/tk_engine.hpp"
#include "core/compose/tracker/tk_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace sv;

namespace tracker_engine_test {

// The engine receives each tick's start time and this length, so a sink call's time reads directly
// as a tick number.
constexpr double DUR = 1.0; // one tick per second keeps times equal to tick numbers

// Every test starts from the stock song, and only instrument 1's table byte is changed.
TkSong oneTrack() {
    TkSong s = tkNewSong();
    s.inst[1].tbl = 0x40; // keep the synth's own table out of the way
    return s;
}

// Sets the note, instrument and volume of one phrase row. The default volume of -1 is the value
// the normaliser gives a dropped volume, so a row written without a volume carries none.
void put(TkSong& s, int phrase, int row, int n, int inst = 1, int vol = -1) {
    auto& r = tkPhrase(s, phrase).rows[size_t(row)];
    r.n = n;
    r.i = inst;
    r.v = vol;
}

// Stores a code and value pair in effect column col of one phrase row, replacing what was there.
void fx(TkSong& s, int phrase, int row, int col, int code, int val) {
    tkPhrase(s, phrase).rows[size_t(row)].fx[size_t(col)] = {code, val};
}

// Builds a fresh engine on a recording sink with a fixed seed. It resets to the given mode and
// start row, then steps ticks ticks at t*DUR. The returned sink calls are in the order the engine
// made them.
std::vector<TkSinkCall> run(const TkSong& s, int ticks, const std::string& mode = "phrase", int row = 0,
                            uint64_t seed = 1) {
    TkRecordingSink sink;
    TkEngine e(s, &sink, seed);
    e.tkReset(mode, row, 0, 0, 0);
    for (int t = 0; t < ticks; ++t)
        e.tkTick(t * DUR, DUR);
    return sink.calls;
}

// Keeps only note-on calls. Off and retune calls are skipped so indices count notes.
std::vector<double> onTimes(const std::vector<TkSinkCall>& calls) {
    std::vector<double> t;
    for (const auto& c : calls)
        if (c.what == "on") t.push_back(c.time);
    return t;
}

// Note values are rounded to the nearest integer before comparing them with MIDI note numbers.
std::vector<int> onNotes(const std::vector<TkSinkCall>& calls) {
    std::vector<int> n;
    for (const auto& c : calls)
        if (c.what == "on") n.push_back(int(std::lround(c.note)));
    return n;
}

// Each groove entry is a row length in ticks, used in turn. With {8, 4} the rows start at 0, 8,
// 12, 20 and 24, and with {6, 6} every row lasts six ticks.
TEST(TrackerEngine, GroovesSetRowLengths) {
    struct Case {
        std::vector<int> groove;
        std::vector<double> starts; // the first note-on ticks of a phrase with a note on every row
    };
    // With {6, 0} every odd row has zero length, so a note on every row still gives starts six
    // ticks apart.
    const Case cases[] = {
        {{6, 6}, {0, 6, 12, 18, 24}},
        {{8, 4}, {0, 8, 12, 20, 24}},
        {{6, 0}, {0, 6, 12, 18, 24}}, // only even rows play
        {{0, 0}, {0, 6, 12, 18, 24}}, // sixteen skips, then a 6-tick row
    };
    for (const auto& c : cases) {
        TkSong s = oneTrack();
        s.grooves[0] = c.groove;
        for (int r = 0; r < 16; ++r)
            put(s, 0, r, 40 + r);
        // Thirty ticks cover the fifth expected start at tick 24 with room to spare.
        const auto calls = run(s, 30);
        const auto t = onTimes(calls);
        ASSERT_GE(t.size(), c.starts.size());
        for (size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_EQ(t[i], c.starts[i]) << "groove " << c.groove[0] << " " << c.groove[1] << " note " << i;
        // Phrase row r holds note 40+r, so if the second note-on is 42, row 1 was skipped and row
        // 2 played.
        if (c.groove == std::vector<int>{6, 0}) {
            EXPECT_EQ(onNotes(calls)[1], 42) << "row 1 is skipped";
        }
    }
}

// Song row 0 puts chain 0 on track 0, and chain row 0 plays phrase 0 with transpose 0. The phrase
// therefore repeats, and the gap between its note-ons measures the phrase length.
TEST(TrackerEngine, DefaultGroovePhraseLastsOneBar) {
    TkSong s = oneTrack();
    put(s, 0, 0, 60);
    tkChain(s, 0).rows[0] = {0, 0};
    tkSongRow(s, 0)[0] = 0;
    const auto t = onTimes(run(s, 200, "song"));
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[1] - t[0], 96); // 16 rows x 6 ticks = 4 beats of 24 ticks
}

// Instrument 1 now uses table 5, whose row r transposes by r semitones. Each retune call therefore
// reports 60 plus the table row reached, and the first retune call carries row 1.
TEST(TrackerEngine, TableJumpCountsThenCarriesOn) {
    TkSong s = oneTrack();
    s.inst[1].tbl = 5;
    for (int r = 0; r < 16; ++r)
        tkTable(s, 5).rows[size_t(r)].n = r;
    // Row 7 jumps to row 4 (low nibble) with a count of 2 (high nibble). It jumps twice, giving
    // 7,4 and 7,4, and the third time it reaches row 7 it carries on to row 8, as the expected
    // list shows.
    tkTable(s, 5).rows[7].fx[0] = {FX_JMP, 0x24};
    put(s, 0, 0, 60);
    const auto calls = run(s, 22);
    std::vector<int> rows;
    for (const auto& c : calls)
        if (c.what == "retune") rows.push_back(int(std::lround(c.note)) - 60);
    const std::vector<int> want = {1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    ASSERT_GE(rows.size(), want.size());
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + long(want.size())), want);

    // A jump from row 4 back to row 4 with no count keeps the table on row 4 for good, so the last
    // retune seen is 4.
    tkTable(s, 5).rows[7].fx[0] = {};
    tkTable(s, 5).rows[4].fx[0] = {FX_JMP, 0x04}; // x = 0: always
    const auto stay = run(s, 40);
    int last = -1;
    for (const auto& c : stay)
        if (c.what == "retune") last = int(std::lround(c.note)) - 60;
    EXPECT_EQ(last, 4);
}

// 0xF4 is -12 as a signed byte. The transpose set on row 0 also applies to row 8 and to the next
// phrase in the chain, so 60, 62 and 64 sound as 48, 50 and 52.
TEST(TrackerEngine, TrackTransposeHoldsIntoLaterPhrases) {
    TkSong s = oneTrack();
    put(s, 0, 0, 60);
    fx(s, 0, 0, 0, FX_TRN, 0xF4);
    put(s, 0, 8, 62);
    put(s, 1, 0, 64);
    tkChain(s, 0).rows[0] = {0, 0};
    tkChain(s, 0).rows[1] = {1, 0};
    tkSongRow(s, 0)[0] = 0;
    EXPECT_EQ(onNotes(run(s, 100, "song")), (std::vector<int>{48, 50, 52}));
}

// The values are hex. 0x1F is below 0x20 and is ignored, so the song's 122 remains. 0x20 is taken
// as 32. A tick lasts 60 / tempo / 24 seconds, with the tempo clamped to 30..300.
TEST(TrackerEngine, BpmBelow20IsIgnored) {
    struct Case {
        int val;
        int tempo;
    };
    for (const Case c : {Case{0x1F, 122}, Case{0x78, 120}, Case{0x20, 32}}) {
        TkSong s = oneTrack();
        put(s, 0, 0, 60);
        fx(s, 0, 0, 2, FX_BPM, c.val);
        TkRecordingSink sink;
        TkEngine e(s, &sink);
        e.tkReset("phrase", 0, 3, 0, 0);
        e.tkTick(0, DUR);
        EXPECT_EQ(e.tempo(), c.tempo) << c.val;
        EXPECT_NEAR(e.tickDur(), 60.0 / std::clamp(c.tempo, 30, 300) / 24, 1e-12);
    }
}

// Song rows 0-3 and 8-9 are filled and rows 4-7 are empty. Each block loops back to its own first
// row instead of running into the gap. Sampling every 96 ticks reads one song row per
// default-groove phrase.
TEST(TrackerEngine, SongColumnLoopsItsOwnBlock) {
    TkSong s = oneTrack();
    put(s, 0, 0, 60);
    for (int r : {0, 1, 2, 3, 8, 9}) {
        tkChain(s, r).rows[0] = {0, 0};
        tkSongRow(s, r)[0] = r;
    }
    for (const auto& [start, want] :
         std::vector<std::pair<int, std::vector<int>>>{{0, {0, 1, 2, 3, 0, 1}}, {8, {8, 9, 8, 9, 8, 9}}}) {
        TkRecordingSink sink;
        TkEngine e(s, &sink);
        e.tkReset("song", start);
        std::vector<int> seen;
        for (int t = 0; t < 96 * 6; ++t) {
            if (t % 96 == 0) seen.push_back(e.tracks()[0].songRow);
            e.tkTick(t, DUR);
        }
        EXPECT_EQ(seen, want) << "from row " << start;
    }
}

// Table 0's rows all hold note 0. With instrument 0 on note 48, the engine sends a note-on on each
// of row 0's six ticks, each voiced as the kick.
TEST(TrackerEngine, DrumTableAtSpeedOneRollsEveryTick) {
    TkSong s = oneTrack();
    for (int r = 0; r < 16; ++r)
        tkTable(s, 0).rows[size_t(r)].n = 0;
    put(s, 0, 0, 48, 0);
    const auto calls = run(s, 6);
    const auto t = onTimes(calls);
    EXPECT_EQ(t, (std::vector<double>{0, 1, 2, 3, 4, 5}));
    for (const auto& c : calls)
        if (c.what == "on") {
            EXPECT_EQ(c.req.drum, "kick");
        }
}

// PRB 0x80 on all 16 rows gives 1600 rows over 9600 ticks. The play ratio is expected near
// 129/256, about 0.504, within 0.06.
TEST(TrackerEngine, ProbabilityPlaysAboutHalfAndOtherEffectsAlwaysApply) {
    TkSong s = oneTrack();
    for (int r = 0; r < 16; ++r) {
        put(s, 0, r, 60);
        fx(s, 0, r, 0, FX_PRB, 0x80);
    }
    const int rows = 1600;
    const auto calls = run(s, rows * 6, "phrase", 0, 99);
    const double ratio = double(onTimes(calls).size()) / rows;
    EXPECT_NEAR(ratio, 129.0 / 256, 0.06);

    // By the same measure 0x00 leaves roughly one chance in 256. Across 39 seeds the note should
    // mostly stay silent, while the BPM effect in the next column still sets tempo 120 every time.
    TkSong t = oneTrack();
    put(t, 0, 0, 60);
    fx(t, 0, 0, 0, FX_PRB, 0x00);
    fx(t, 0, 0, 1, FX_BPM, 0x78);
    int silent = 0;
    for (uint64_t seed = 1; seed < 40; ++seed) {
        TkRecordingSink sink;
        TkEngine e(t, &sink, seed);
        e.tkReset("phrase", 0, 0, 0, 0);
        e.tkTick(0, DUR);
        EXPECT_EQ(e.tempo(), 120);
        silent += sink.calls.empty();
    }
    EXPECT_GT(silent, 30);
}

// Expected level is 0.85 × (instrument volume / 0xC0) × (note volume / 255) × (track volume /
// 0xC0), held to 0.02..1. The third case gives 0.85 × 0x80/255 × 0x60/0xC0, with a track factor of
// 0.5. The last case would be about 1.5 and is held to 1.
TEST(TrackerEngine, LevelsFollowInstrumentAndTrackVolumes) {
    struct Case {
        int noteVol, instVol, trackVol;
        double level;
    };
    const Case cases[] = {
        {0xFF, 0xC0, 0xC0, 0.85},
        {0xFF, 0xD0, 0xC0, 0.85 * 0xD0 / 0xC0},
        {0x80, 0xC0, 0x60, 0.85 * 0x80 / 255.0 * 0.5},
        {0x01, 0x10, 0x10, 0.02}, // held up to 0.02
        {0xFF, 0xFF, 0xFF, 1.0},  // held down to 1
    };
    for (const auto& c : cases) {
        TkSong s = oneTrack();
        s.inst[1].vol = c.instVol;
        s.tracks[0].vol = c.trackVol;
        put(s, 0, 0, 60, 1, c.noteVol);
        // One tick at row 0 produces exactly the single note-on.
        const auto calls = run(s, 1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NEAR(calls[0].req.level, c.level, 1e-9);
    }
}

// Tracks 0 and 1 both play chain 0 in song row 0. Muting track 0 leaves only track 1, and soloing
// track 0 leaves only track 0.
TEST(TrackerEngine, MuteAndSoloSilenceTracks) {
    TkSong s = oneTrack();
    put(s, 0, 0, 60);
    tkChain(s, 0).rows[0] = {0, 0};
    tkSongRow(s, 0)[0] = 0;
    tkSongRow(s, 0)[1] = 0;
    // Runs one song-mode tick and collects the track index of each note-on.
    auto tracksHeard = [&](const TkSong& song) {
        std::set<int> t;
        for (const auto& c : run(song, 1, "song"))
            if (c.what == "on") t.insert(c.req.track);
        return t;
    };
    EXPECT_EQ(tracksHeard(s), (std::set<int>{0, 1}));
    s.tracks[0].mute = true;
    EXPECT_EQ(tracksHeard(s), (std::set<int>{1}));
    s.tracks[0].mute = false;
    s.tracks[0].solo = true;
    EXPECT_EQ(tracksHeard(s), (std::set<int>{0}));
}

// The stock list has 17 instruments, so index 0x40 lies beyond it. The request falls back to
// instrument 0, and note 48 is voiced as the kick.
TEST(TrackerEngine, InstrumentPastTheListPlaysInstrumentZero) {
    TkSong s = oneTrack();
    put(s, 0, 0, 48, 0x40);
    const auto calls = run(s, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].req.instIndex, 0);
    EXPECT_EQ(calls[0].req.drum, "kick");
}

// tkCollect's second argument is the number of bars. At 120 BPM a tick is 1/48 s and a row is six
// ticks, 0.125 s, so times under 0.25 s cover rows 0 and 1.
TEST(TrackerEngine, CollectionWritesArpeggioAndGlideAsNewNotes) {
    TkSong s = oneTrack();
    s.bpm = 120;
    put(s, 0, 0, 60, 1, 0xFF);
    // ARP 0x37 adds 3 and then 7 semitones, switching every two ticks, which gives 60, 63 and 67
    // at ticks 0, 2 and 4.
    fx(s, 0, 0, 0, FX_ARP, 0x37);
    put(s, 0, 4, 60, 1, 0xFF);
    put(s, 0, 6, 67, 1, 0xFF);
    fx(s, 0, 6, 0, FX_GLD, 0x02);
    tkChain(s, 0).rows[0] = {0, 0};
    tkSongRow(s, 0)[0] = 0;
    const auto c = tkCollect(s, 1);
    std::vector<int> ons;
    for (const auto& e : c.events)
        if (e.on && e.time < 0.25) ons.push_back(e.note);
    EXPECT_EQ(ons, (std::vector<int>{60, 63, 67})); // ticks 0, 2, 4 of row 0
    // The glide on row 6 closes the note of row 4 and opens 67 at the row's time.
    const double row6 = 6 * 6 * (60.0 / 120 / 24);
    bool closed60 = false, opened67 = false;
    for (const auto& e : c.events) {
        if (std::abs(e.time - row6) > 1e-9) continue;
        if (!e.on && e.note == 60) closed60 = true;
        if (e.on && e.note == 67) opened67 = true;
    }
    EXPECT_TRUE(closed60);
    EXPECT_TRUE(opened67);
    // Every note-on is closed by the end.
    int open = 0;
    // Each on counts +1 and each off counts -1, so a sum of zero means every note-on has a
    // matching note-off.
    for (const auto& e : c.events)
        open += e.on ? 1 : -1;
    EXPECT_EQ(open, 0);
}

// One bar at 120 BPM lasts 2 s. Phrase 0 plays once per bar, so two bars give two note-ons.
TEST(TrackerEngine, CollectTimesFollowTheTempo) {
    TkSong s = oneTrack();
    s.bpm = 120;
    put(s, 0, 4, 60);
    tkChain(s, 0).rows[0] = {0, 0};
    tkSongRow(s, 0)[0] = 0;
    const auto c = tkCollect(s, 2);
    ASSERT_FALSE(c.events.empty());
    // Row 4 is 24 ticks, one beat, which is 0.5 s at 120 BPM.
    EXPECT_NEAR(c.events[0].time, 0.5, 1e-9);      // row 4 is one beat in
    EXPECT_NEAR(c.duration, 4.0, 1.0 / 48 + 1e-9); // two bars at 120, to within the last tick
    int ons = 0;
    for (const auto& e : c.events)
        ons += e.on;
    EXPECT_EQ(ons, 2);
}

// CUT 3 releases row 0's note at tick 3. Row 2's note starts at tick 12, and the OFF on row 3
// releases it at tick 18.
TEST(TrackerEngine, NoteOffAndCutRelease) {
    TkSong s = oneTrack();
    put(s, 0, 0, 60);
    fx(s, 0, 0, 0, FX_CUT, 3);
    put(s, 0, 2, 62);
    put(s, 0, 3, TK_OFF, -1);
    const auto calls = run(s, 24);
    std::vector<std::pair<std::string, double>> seq;
    for (const auto& c : calls)
        seq.push_back({c.what, c.time});
    ASSERT_GE(seq.size(), 4u);
    EXPECT_EQ(seq[0], (std::pair<std::string, double>{"on", 0}));
    EXPECT_EQ(seq[1], (std::pair<std::string, double>{"off", 3}));
    EXPECT_EQ(seq[2], (std::pair<std::string, double>{"on", 12}));
    EXPECT_EQ(seq[3], (std::pair<std::string, double>{"off", 18}));
}

// DLY 2 moves row 0's note to tick 2. Row 1 starts at tick 6 and retriggers at ticks 8 and 10.
TEST(TrackerEngine, DelayAndRetrigger) {
    TkSong s = oneTrack();
    put(s, 0, 0, 60, 1, 0xFF);
    fx(s, 0, 0, 0, FX_DLY, 2);
    put(s, 0, 1, 60, 1, 0xFF);
    fx(s, 0, 1, 0, FX_RTG, 0x82); // every 2 ticks, fading by half per hit
    const auto calls = run(s, 12);
    const auto t = onTimes(calls);
    EXPECT_EQ(t, (std::vector<double>{2, 6, 8, 10}));
    std::vector<double> vel;
    for (const auto& c : calls)
        if (c.what == "on") vel.push_back(c.req.vel);
    // The third hit's velocity is a tenth of the first, not a quarter, so the fade is not a
    // repeated halving.
    EXPECT_NEAR(vel[2], vel[1] * 0.5, 1e-9);
    EXPECT_NEAR(vel[3], vel[1] * 0.1, 1e-9); // never below a tenth
}

} // namespace tracker_engine_test
