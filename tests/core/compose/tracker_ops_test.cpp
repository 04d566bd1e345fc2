// The tracker's demo song, Producer Helper import, song length, practice list, MIDI export (read
// back by mido) and WAV render.
#include "core/compose/tracker/tk_editor.hpp"
#include "core/compose/tracker/tk_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace sv;
namespace fs = std::filesystem;

namespace tracker_ops_test {

// Builds a Producer Helper loop at 100 BPM with the given swing and a number of tonic chords. It
// sets a few drum steps, two bass notes and one melody note, and leaves the counter line empty.
// The bass note at step 17.4 falls in the second bar.
HpState helperLoop(double swing, int chords) {
    HpState hp = normalizeHp(Json::object());
    hp.bpm = 100;
    hp.swing = swing;
    hp.prog.resize(size_t(chords), hpTonic(hp));
    hp.drum = emptyGrid();
    hp.drum["kick"][0] = hp.drum["kick"][8] = true;
    hp.drum["hat"][0] = hp.drum["hat"][1] = true;
    hp.drum["snare"][4] = true;
    hp.drum["perc"][3] = true;
    hp.bassline = {{0, 4, 45}, {17.4, 1, 47}};
    hp.melody = {{2, 2, 69}};
    hp.counter.clear();
    return hp;
}

// Returns the first interpreter that can import mido, or an empty string so the MIDI test skips.
// The probe relies on a POSIX shell for the redirection.
std::string midoPython() {
    for (const char* py : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(py) + " -c 'import mido' >/dev/null 2>&1").c_str()) == 0) return py;
    return "";
}

// Reads the whole file into one string.
std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

// tkDemo's argument sets the song's track count, as the 8-track call checks.
TEST(TrackerDemo, SongShapeAndReport) {
    const auto d = tkDemo(16);
    const TkSong& s = d.song;
    EXPECT_EQ(s.bpm, 124);
    EXPECT_EQ(s.grooves.at(1), (std::vector<int>{7, 5}));
    EXPECT_EQ(s.song.size(), 4u);
    EXPECT_EQ(s.song.at(0), (TkSongRow{0, 0x0F, 2, 0x0F, 4, 0x0F, 0x0F, 7, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(s.song.at(3)[4], 8);
    EXPECT_EQ(s.chains.at(8).rows[3], (TkChainRow{4, 5}));
    EXPECT_EQ(s.phrases.at(2).rows[15].fx[0], (TkFx{FX_TAB, 0x10}));
    EXPECT_EQ(s.phrases.at(2).rows[0].fx[1], (TkFx{FX_GRV, 0x01}));
    EXPECT_EQ(s.tables.at(0x10).rows[4].fx[0], (TkFx{FX_JMP, 0x04}));
    EXPECT_EQ(tkSongBars(s), 16);
    EXPECT_EQ(d.message.substr(0, 40), "Demo loaded: 8 tracks over 4 song rows. ");
    EXPECT_EQ(tkDemo(8).song.ch, 8);
    // It plays: every one of the first eight tracks sounds over the song's 16 bars.
    const auto c = tkCollect(s, 16);
    std::set<int> tracks;
    for (const auto& e : c.events)
        if (e.on) tracks.insert(e.track);
    EXPECT_EQ(tracks, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// The import keeps the current song's instruments, so instrument 3 stays MINE. A swing of 58
// becomes groove {7, 5}, while 52 stays at the even {6, 6}.
TEST(TrackerImport, HelperLoopMapping) {
    TkSong cur = tkNewSong();
    cur.inst[3].name = "MINE";
    const auto r = tkImportHelper(helperLoop(58, 2), cur);
    const TkSong& s = r.song;
    EXPECT_EQ(s.inst[3].name, "MINE");
    EXPECT_EQ(s.bpm, 100);
    EXPECT_EQ(s.grooves.at(0), (std::vector<int>{7, 5}));
    // kick, snare, hat, perc, bass, melody, 3 chord voices.
    EXPECT_EQ(
        r.message,
        "Imported the Producer Helper loop: 9 tracks, one pattern per bar, one chain per track in song row "
        "00, "
        "with its swing turned into groove 00 = 7 5. Chords are split across 3 tracks because tracker tracks "
        "are monophonic.");
    // Song row 0 places chain k on track k, for nine tracks.
    const auto& row0 = s.song.at(0);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(row0[size_t(k)], k);
    EXPECT_EQ(s.chains.at(0).rows[1].p, 1); // one new pattern per bar
    const auto& kick = s.phrases.at(0).rows;
    EXPECT_EQ(kick[0], (TkPhraseRow{48, 0xC0, 0, {}}));
    EXPECT_EQ(kick[8].n, 48);
    const int hatPhrase = s.chains.at(2).rows[0].p;
    EXPECT_EQ(s.phrases.at(hatPhrase).rows[1], (TkPhraseRow{54, 0x80, 0, {}}));
    EXPECT_EQ(s.phrases.at(s.chains.at(3).rows[0].p).rows[3].n, 52); // perc is the rim
    // The bass note of length 4 uses instrument 5 at volume 0xB0 and is ended by CUT 23.
    const auto& bass0 = s.phrases.at(s.chains.at(4).rows[0].p).rows[0];
    EXPECT_EQ(bass0.n, 45);
    EXPECT_EQ(bass0.i, 5);
    EXPECT_EQ(bass0.v, 0xB0);
    EXPECT_EQ(bass0.fx[0], (TkFx{FX_CUT, 23}));
    EXPECT_EQ(s.phrases.at(s.chains.at(4).rows[1].p).rows[1].n, 47); // step 17 is bar 2, row 1
    EXPECT_EQ(s.phrases.at(s.chains.at(5).rows[0].p).rows[2].i, 3);
    const auto& ch0 = s.phrases.at(s.chains.at(6).rows[0].p).rows[0];
    EXPECT_EQ(ch0.i, 2);
    EXPECT_EQ(ch0.v, 0x90);
    // The lower chord voice goes on track 6, below track 7's.
    EXPECT_LT(ch0.n, s.phrases.at(s.chains.at(7).rows[0].p).rows[0].n);

    EXPECT_EQ(tkImportHelper(helperLoop(52, 1), cur).song.grooves.at(0), (std::vector<int>{6, 6}));
    // With eight tracks, the drums share tracks 0 and 1, and the second carries the snare as note
    // 50 on row 4. Bass (instrument 5) and melody follow. Chord voices, instrument 2 from track 4,
    // fill tracks 4..6, so track 7 stays empty.
    TkSong eight = tkNewSong();
    eight.ch = 8;
    const auto e = tkImportHelper(helperLoop(50, 1), eight);
    // Two drum tracks, the bass and the melody, then chords while tracks remain.
    const auto& r8 = e.song.song.at(0);
    EXPECT_EQ(r8[6], 6);
    EXPECT_EQ(r8[7], -1);
    EXPECT_EQ(e.song.phrases.at(e.song.chains.at(1).rows[0].p).rows[4].n, 50);
    EXPECT_EQ(e.song.phrases.at(e.song.chains.at(2).rows[0].p).rows[0].i, 5);
    EXPECT_EQ(e.song.phrases.at(e.song.chains.at(4).rows[0].p).rows[0].i, 2);
}

TEST(TrackerExport, MidiReadBackByMido) {
    const std::string py = midoPython();
    if (py.empty()) GTEST_SKIP() << "python3-mido is not installed";
    TkSong s = tkNewSong();
    s.bpm = 120;
    auto put = [&](int ph, int row, int n, int inst, int vol) {
        tkPhrase(s, ph).rows[size_t(row)] = {n, vol, inst, {}};
    };
    put(0, 0, 48, 0, 0xFF); // kick
    put(1, 0, 60, 1, 0xFF);
    put(1, 4, 62, 1, 0x01); // a velocity that rounds to 0 is held to 1
    put(1, 5, 64, 1, 0x80);
    tkPhrase(s, 1).rows[5].fx[0] = {FX_GLD, 1}; // written as a new note that closes the last one
    put(1, 9, TK_OFF, -1, -1);
    for (int c : {0, 1})
        tkChain(s, c).rows[0] = {c, 0};
    tkSongRow(s, 0)[0] = 0;
    tkSongRow(s, 0)[9] = 1;
    const auto m = tkExportMidi(s, 1);
    EXPECT_EQ(m.tracks, 2);
    EXPECT_EQ(tkMidiSavedMessage(m.tracks, 1),
              "Saved tracker-song.mid (2 tracks, 1 bars). Table transposes, arps "
              "and slides are written as separate notes.");
    // The directory name includes the process id so that runs at the same time do not share files.
    const fs::path dir = fs::temp_directory_path() / ("tk_midi_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "t.mid", std::ios::binary);
        f.write(reinterpret_cast<const char*>(m.data.data()), std::streamsize(m.data.size()));
    }
    // For each closed note, the script prints the track name, channel (1-based), note, start tick,
    // length and velocity. A note_on with velocity 0 counts as a release.
    std::ofstream(dir / "r.py") << R"(import sys, mido
f = mido.MidiFile(sys.argv[1])
print(f.ticks_per_beat, f.type)
for t in f.tracks[1:]:
    name = [m.name for m in t if m.type == 'track_name'][0]
    now = 0; on = {}
    for m in t:
        now += m.time
        if m.type == 'note_on' and m.velocity > 0: on[m.note] = (now, m.velocity, m.channel)
        elif m.type in ('note_off', 'note_on'):
            s, v, c = on.pop(m.note)
            print(name, c + 1, m.note, s, now - s, v)
)";
    const std::string cmd = py + " " + (dir / "r.py").string() + " " + (dir / "t.mid").string() + " > " +
                            (dir / "out.txt").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string out = slurp(dir / "out.txt");
    // The directory is removed before any check, so a failing comparison leaves no files behind.
    fs::remove_all(dir);
    // The file has 96 ticks per beat, so a row is 24 ticks. Track 0 is named Track 1 and track 9
    // Track A, and the kick goes to channel 10 as note 36. Note 62 runs from row 4 until the glide
    // on row 5 at tick 120. Note 64 then runs to the OFF on row 9, which is 96 ticks later.
    EXPECT_EQ(out, "96 1\n"
                   "Track 1 10 36 0 12 120\n"
                   "Track A 1 60 0 96 120\n"
                   "Track A 1 62 96 24 1\n"
                   "Track A 1 64 120 96 1\n"); // the glide keeps its velocity
}

TEST(TrackerExport, WavRendersTheTrackerSong) {
    const TkSong s = tkDemo(16).song;
    Drums drums(5);
    // A one-bar request should carry one bar's music time at 124 BPM, to within one tick.
    RenderRequest req = tkWavRequest(s, 1, 1, defaultMix(), drums, instPatchResolver(nullptr, "", Patch{}));
    const double bar = 4 * 60.0 / 124;
    EXPECT_NEAR(req.musicSeconds, bar, 60.0 / 124 / 24 + 1e-9);
    const RenderWavResult r = renderWav(req);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.nonFinite, 0);
    // The first bar of channel 0 must reach a peak above 0.05, so the render is not silent.
    double peak = 0;
    for (int64_t i = 0; i < int64_t(bar * 44100); ++i)
        peak = std::max(peak, double(std::fabs(r.buf.channel(0)[i])));
    EXPECT_GT(peak, 0.05);
    EXPECT_EQ(tkWavSavedMessage(16), "Saved tracker-song.wav (16 bars).");
}

TEST(TrackerPractice, LessonsPassOnTheDocument) {
    TkSong s = tkNewSong();
    // The empty song passes none of the nine lessons. The song built below passes all of them,
    // using notes on every fourth row, a repeated pattern, a chain transpose, glide, retrigger,
    // arpeggio, a groove effect and a filled table.
    EXPECT_EQ(tkLessonsPassed(s), (std::array<bool, 9>{}));
    for (int r : {0, 4, 8, 12})
        tkPhrase(s, 0).rows[size_t(r)].n = 48;
    tkChain(s, 0).rows[0] = {0, 0};
    tkChain(s, 0).rows[1] = {0, 0};
    tkChain(s, 0).rows[2] = {1, 3};
    tkChain(s, 1) = tkChain(s, 0);
    tkSongRow(s, 0)[0] = 0;
    tkSongRow(s, 0)[1] = 1;
    tkPhrase(s, 1).rows[0].fx = {TkFx{FX_GLD, 3}, TkFx{FX_RTG, 3}, TkFx{FX_ARP, 0x37}};
    tkPhrase(s, 2).rows[0].fx[0] = {FX_GRV, 1};
    s.grooves[1] = {7, 5};
    tkTable(s, 1).rows[0].n = 0x0C;
    tkTable(s, 1).rows[1].n = 7;
    const auto ok = tkLessonsPassed(s);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_TRUE(ok[i]) << TK_LESSONS[i].title;
}

} // namespace tracker_ops_test
