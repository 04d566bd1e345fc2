// Headless tick tests of the Sequencer's playback: polymeter, speeds, ratchets, conditions, song
// rows and their end, slides, MIDI velocities and all-notes-off.
#include "core/compose/sequencer/seq_player.hpp"
#include "core/instruments/drums/drum_kits.hpp"
#include "core/util/number.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace seq_player_test {

// One recorded sink call. Fields that a kind does not use stay zero or empty.
struct Ev {
    std::string what; // "drum", "on", "off", "glide", "midi"
    int ti = 0;
    std::string voice;
    int midi = 0;
    double time = 0, vel = 0;
    int status = 0, d2 = 0, ch = 0, handle = 0;
};

// Records every sink callback in call order instead of making sound. noteOn hands out handles 1,
// 2, 3 and so on, so tests can match offs and glides to their note.
class RecSink : public SqSink {
  public:
    std::vector<Ev> ev;
    std::vector<std::pair<int, int>> steps; // (track, step) in play order
    int next = 1;
    void drum(int ti, const SqTrack&, const std::string& v, double t, double vel, const SqLocks&) override {
        ev.push_back({"drum", ti, v, 0, t, vel});
    }
    int noteOn(int ti, const SqTrack&, int m, double t, double vel, const SqLocks&) override {
        Ev e{"on", ti, "", m, t, vel};
        e.handle = next;
        ev.push_back(e);
        return next++;
    }
    void noteOff(int ti, int h, double t) override {
        Ev e{"off", ti, "", 0, t, 0};
        e.handle = h;
        ev.push_back(e);
    }
    void glide(int ti, int h, int m, double t, double) override {
        Ev e{"glide", ti, "", m, t, 0};
        e.handle = h;
        ev.push_back(e);
    }
    void midi(int ch, int status, int d1, int d2, double t) override {
        Ev e{"midi", 0, "", d1, t, 0};
        e.status = status;
        e.d2 = d2;
        e.ch = ch;
        ev.push_back(e);
    }
    void playhead(int ti, int step, double) override {
        // Negative steps are dropped, so steps holds only real positions.
        if (step >= 0) steps.emplace_back(ti, step);
    }
    // Returns events of one kind, from every track when ti is negative or else from track ti only.
    std::vector<Ev> of(const std::string& w, int ti = -1) const {
        std::vector<Ev> out;
        for (const auto& e : ev)
            if (e.what == w && (ti < 0 || e.ti == ti)) out.push_back(e);
        return out;
    }
};

// A document with every track empty and muted but the ones a test sets up.
SqDoc blank() {
    SqDoc d = seqDefaults();
    for (auto& t : d.tracks)
        for (auto& p : t.pats)
            p.notes.clear();
    return d;
}

// Builds a drum hit at step s with voice k and velocity v.
SqNote drumAt(int s, const char* k = "kick", double v = 0.85) {
    SqNote n;
    n.s = s;
    n.k = k;
    n.v = v;
    return n;
}

// Builds a melodic note at step s with MIDI pitch m, lasting l steps.
SqNote noteAt(int s, int m, int l = 1) {
    SqNote n;
    n.s = s;
    n.m = m;
    n.l = l;
    return n;
}

// Members are built in declaration order, so doc, sink and rng exist before player takes them.
// Seed 42 keeps chance repeatable.
struct Play {
    SqDoc doc;
    RecSink sink;
    Rng rng{42};
    SqPlayer player{doc, sink, rng};
    explicit Play(SqDoc d) : doc(std::move(d)) {}
    // Ticks 0..n-1 at 10 ms per tick from time 1.
    int64_t run(int64_t n, double td = 0.01) {
        // Each call restarts the player, then ticks until n ticks or until tick returns false. It
        // returns the tick that stopped it, or n.
        player.start();
        for (int64_t k = 0; k < n; ++k)
            if (!player.tick(k, 1 + k * td, td)) return k;
        return n;
    }
};

TEST(SeqPlayer, PolymeterRealignsAfterThreeBars) {
    SqDoc d = blank();
    // At 12 ticks per step, the 12-step pattern lasts 144 ticks and the 16-step one 192. Their
    // least common multiple, 576, is three bars.
    d.tracks[0].pats[0].len = 12;
    d.tracks[0].pats[0].notes = {drumAt(0)};
    d.tracks[1].pats[0].len = 16;
    d.tracks[1].pats[0].notes = {noteAt(0, 60)};
    Play r(std::move(d));
    // 577 ticks include tick 576, where both patterns restart together.
    r.run(577);
    // The 12-step track starts over every 144 ticks, the 16-step one every 192; both at 576.
    std::vector<double> kicks, notes;
    for (const auto& e : r.sink.of("drum"))
        kicks.push_back(std::round((e.time - 1) / 0.01));
    for (const auto& e : r.sink.of("on"))
        notes.push_back(std::round((e.time - 1) / 0.01));
    EXPECT_EQ(kicks, (std::vector<double>{0, 144, 288, 432, 576}));
    EXPECT_EQ(notes, (std::vector<double>{0, 192, 384, 576}));
}

TEST(SeqPlayer, TripletSpeedPlaysTwentyFourStepsPerBar) {
    SqDoc d = blank();
    // Speed 1.5 gives 12 / 1.5 = 8 ticks per step, so a 192-tick bar holds 24 steps.
    d.tracks[1].pats[0].spd = 1.5;
    Play r(std::move(d));
    r.run(192);
    int count = 0;
    for (auto [ti, s] : r.sink.steps)
        count += ti == 1;
    EXPECT_EQ(count, 24);
    EXPECT_EQ(sqStepTicks(1.5), 8);
    // These fit 12 ticks divided by the speed: 12 / 0.25 = 48 and 12 / 3 = 4.
    EXPECT_EQ(sqStepTicks(0.25), 48);
    EXPECT_EQ(sqStepTicks(3), 4);
}

TEST(SeqPlayer, RatchetVelocitiesAndHitLengths) {
    // With an "up" ramp over 3 hits, the first plays at 0.35 of 0.9 (0.315), the middle at 0.675
    // of it (0.6075) and the last at full. "down" ends at 0.35.
    EXPECT_NEAR(sqHitVel(0.9, 0, 3, "up"), 0.315, 1e-12);
    EXPECT_NEAR(sqHitVel(0.9, 1, 3, "up"), 0.6075, 1e-12);
    EXPECT_NEAR(sqHitVel(0.9, 2, 3, "up"), 0.9, 1e-12);
    EXPECT_NEAR(sqHitVel(0.8, 2, 3, "down"), 0.8 * 0.35, 1e-12);
    EXPECT_NEAR(sqHitVel(0.8, 0, 4, ""), 0.8, 1e-12);
    // With no ramp the first hit keeps 0.8, and the fourth drops to 0.68, which is 0.85 of it.
    EXPECT_NEAR(sqHitVel(0.8, 3, 4, ""), 0.68, 1e-12);
    // An unratcheted note keeps its velocity whatever its ramp (no 0/0).
    EXPECT_NEAR(sqHitVel(0.7, 0, 1, "up"), 0.7, 1e-12);
    EXPECT_NEAR(sqHitVel(0.7, 0, 1, "down"), 0.7, 1e-12);
    // A very low velocity is raised to 0.05.
    EXPECT_NEAR(sqHitVel(0.01, 0, 1, ""), 0.05, 1e-12);

    SqDoc d = blank();
    // This note has length 3, 3 ratchet hits and an "up" ramp. A second two-step note at step 8
    // has no ratchet.
    SqNote n = noteAt(0, 60, 3);
    n.r = 3;
    n.ramp = "up";
    n.v = 0.9;
    d.tracks[1].pats[0].notes = {n};
    d.tracks[1].pats[0].notes.push_back(noteAt(8, 62, 2));
    Play r(std::move(d));
    r.run(192);
    const auto on = r.sink.of("on", 1);
    const auto off = r.sink.of("off", 1);
    ASSERT_EQ(on.size(), 4u);
    const double step = 0.12; // 12 ticks of 10 ms
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(on[size_t(k)].time, 1 + k * step / 3, 1e-9);
    EXPECT_NEAR(on[1].vel, 0.6075, 1e-9);
    // A ratcheted hit lasts min(length, 1) / R x 0.9 steps; a plain note 0.98 of its length.
    ASSERT_GE(off.size(), 4u);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(off[size_t(k)].time - on[size_t(k)].time, step / 3 * 0.9, 1e-9);
    // The plain note lasts 2 x 0.98 x 0.12 = 0.2352 s.
    EXPECT_NEAR(off[3].time - on[3].time, 2 * 0.98 * step, 1e-9);
}

TEST(SeqPlayer, ConditionsFollowTheirOwnPatternCycles) {
    SqDoc d = blank();
    SqNote a = drumAt(0);
    a.c = "2:4";
    SqNote f = drumAt(1, "snare");
    f.c = "fill";
    SqNote nf = drumAt(2, "hat");
    nf.c = "!fill";
    SqNote first = drumAt(3, "clap");
    first.c = "first";
    d.tracks[0].pats[0].len = 4; // a cycle every 48 ticks
    d.tracks[0].pats[0].notes = {a, f, nf, first};
    Play r(std::move(d));
    // Runs ten 48-tick cycles.
    r.run(48 * 10);
    std::vector<int> cycles;
    for (const auto& e : r.sink.of("drum"))
        if (e.voice == "kick") cycles.push_back(static_cast<int>(std::round((e.time - 1) / 0.48)));
    EXPECT_EQ(cycles, (std::vector<int>{1, 5, 9})); // the 2nd, 6th and 10th cycle
    int snares = 0, hats = 0, claps = 0;
    for (const auto& e : r.sink.ev) {
        snares += e.voice == "snare";
        hats += e.voice == "hat";
        claps += e.voice == "clap";
    }
    // With fill off, the "fill" snare never plays, the "!fill" hat plays every cycle, and the
    // "first" clap plays only in the first cycle.
    EXPECT_EQ(snares, 0);
    EXPECT_EQ(hats, 10);
    EXPECT_EQ(claps, 1);

    r.sink.ev.clear();
    r.player.fill = true;
    // run restarts the player, so these two cycles count from the start again, now with fill on.
    r.run(48 * 2);
    snares = hats = 0;
    for (const auto& e : r.sink.ev) {
        snares += e.voice == "snare";
        hats += e.voice == "hat";
    }
    EXPECT_EQ(snares, 2);
    EXPECT_EQ(hats, 0);
}

TEST(SeqPlayer, ChanceUsesTheInjectedRandomSource) {
    SqDoc d = blank();
    SqNote n = drumAt(0);
    n.p = 0.5;
    d.tracks[0].pats[0].len = 1;
    d.tracks[0].pats[0].notes = {n};
    // Two players with equal seeds must make the same choices.
    Play a(d), b(d);
    a.run(12 * 200);
    b.run(12 * 200);
    const size_t hits = a.sink.of("drum").size();
    EXPECT_EQ(hits, b.sink.of("drum").size());
    // A one-step pattern gives 200 chances at p = 0.5, and the bounds are wide around the expected
    // 100.
    EXPECT_GT(hits, 60u);
    EXPECT_LT(hits, 140u);
}

TEST(SeqPlayer, SwingDelaysOddSteps) {
    SqDoc d = blank();
    d.swing = 0.5;
    d.tracks[0].pats[0].notes = {drumAt(0), drumAt(1)};
    Play r(std::move(d));
    r.run(24);
    const auto h = r.sink.of("drum");
    ASSERT_EQ(h.size(), 2u);
    // Step 1 is delayed by swing x half a step: 0.5 x 0.5 x 0.12 = 0.03 s, so the gap is 0.15 s.
    EXPECT_NEAR(h[1].time - h[0].time, 0.12 + 0.5 * 0.5 * 0.12, 1e-9);
}

TEST(SeqPlayer, SongRowsLastTheirLongestPatternAndStopAtTheEnd) {
    SqDoc d = blank();
    d.mode = "song";
    d.songEnd = "stop";
    d.tracks[0].pats[1].len = 24; // 288 ticks: 2 bars per repeat
    d.tracks[0].pats[1].notes = {drumAt(0)};
    d.scenes[1].pats = {1, -1, -1, -1, -1, -1, -1, -1};
    // Row 0 plays scene 0 once, and row 1 plays scene 1 twice. Scene 1 sets track 0 to pattern 1.
    d.song = {{0, 1}, {1, 2}};
    Play r(std::move(d));
    // Two repeats of a pattern that needs two bars each.
    EXPECT_EQ(r.player.rowBars(r.doc.song[1]), 4);
    const int64_t ended = r.run(192 * 10);
    // 1 bar of row 1, then 4 bars of row 2: the song stops on the bar line after them.
    EXPECT_EQ(ended, 192 * 5);
    EXPECT_EQ(r.player.message(), "Song finished.");
    EXPECT_FALSE(r.player.playing());
    std::vector<double> kicks;
    for (const auto& e : r.sink.of("drum"))
        kicks.push_back(std::round((e.time - 1) / 0.01));
    // Kicks land at the start of row 2 (tick 192) and on each restart of the 288-tick pattern, at
    // 480 and 768. The next one, at 1056, would be past the end.
    EXPECT_EQ(kicks, (std::vector<double>{192, 480, 768}));
}

TEST(SeqPlayer, SongLoopsOrKeepsTheLastRow) {
    for (const char* end : {"loop", "last"}) {
        SqDoc d = blank();
        d.mode = "song";
        d.songEnd = end;
        d.scenes[1].pats = {1, -1, -1, -1, -1, -1, -1, -1};
        // Row 0 plays scene 1 and row 1 plays scene 0, one bar each.
        d.song = {{1, 1}, {0, 1}};
        Play r(std::move(d));
        // Past the end, neither setting stops the song, so every tick runs.
        EXPECT_EQ(r.run(192 * 2 + 1), 192 * 2 + 1) << end;
        EXPECT_TRUE(r.player.message().empty());
        // At tick 384, "loop" is back on row 0, where track 0 plays pattern 1, while "last" stays
        // on row 1 with pattern 0.
        EXPECT_EQ(r.player.songRow(), std::string(end) == "loop" ? 0 : 1) << end;
        EXPECT_EQ(r.doc.tracks[0].pat, std::string(end) == "loop" ? 1 : 0) << end;
    }
}

TEST(SeqPlayer, QueuedPatternsStartAtTheNextBar) {
    SqDoc d = blank();
    d.tracks[0].pats[2].notes = {drumAt(0, "snare")};
    Play r(std::move(d));
    r.player.start();
    for (int64_t k = 0; k < 100; ++k)
        r.player.tick(k, 1 + k * 0.01, 0.01);
    // The pattern is queued mid-bar at tick 100, and the change waits for the bar line at tick
    // 192.
    r.doc.tracks[0].queued = 2;
    for (int64_t k = 100; k <= 192; ++k)
        r.player.tick(k, 1 + k * 0.01, 0.01);
    EXPECT_EQ(r.doc.tracks[0].pat, 2);
    EXPECT_EQ(r.doc.tracks[0].queued, -1);
    ASSERT_EQ(r.sink.of("drum").size(), 1u);
    // The snare at step 0 of pattern 2 plays at 1 + 192 x 0.01 s.
    EXPECT_NEAR(r.sink.of("drum")[0].time, 1 + 1.92, 1e-9);
}

TEST(SeqPlayer, SlideGlidesOnlyWhileThePreviousNoteSounds) {
    SqDoc d = blank();
    // b starts at step 1 while the step-0 note still sounds, so it glides that note. c comes after
    // rests at steps 2 and 3, so it starts a new note.
    SqNote b = noteAt(1, 64);
    b.sl = true;
    SqNote c = noteAt(4, 67); // after a rest
    c.sl = true;
    d.tracks[1].pats[0].notes = {noteAt(0, 60), b, c};
    Play r(std::move(d));
    r.run(192);
    const auto on = r.sink.of("on", 1);
    const auto gl = r.sink.of("glide", 1);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0].midi, 60);
    EXPECT_EQ(on[1].midi, 67);
    ASSERT_EQ(gl.size(), 1u);
    EXPECT_EQ(gl[0].midi, 64);
    EXPECT_EQ(gl[0].handle, on[0].handle);
    // The glided note's end moved to the new note's end.
    for (const auto& e : r.sink.of("off", 1)) {
        if (e.handle == on[0].handle) {
            // b starts at 0.12 s and lasts 0.98 of a 0.12 s step.
            EXPECT_NEAR(e.time, 1 + 0.12 + 0.98 * 0.12, 1e-9);
        }
    }
}

TEST(SeqPlayer, MidiVelocityRoundingAndAllNotesOffOnStop) {
    // 0.5 x 127 = 63.5.
    EXPECT_EQ(sqMidiVel(0.5), 64); // 63.5 rounds up
    // A tiny positive velocity still gives 1.
    EXPECT_EQ(sqMidiVel(0.001), 1);
    EXPECT_EQ(sqMidiVel(1), 127);
    SqDoc d = blank();
    d.tracks[2].kind = "midi";
    d.tracks[2].ch = 5;
    // Octave 1 raises pitch 60 to 72, sent on channel 5.
    d.tracks[2].oct = 1;
    SqNote n = noteAt(0, 60, 4);
    n.v = 0.5;
    d.tracks[2].pats[0].notes = {n};
    d.tracks[5].kind = "midi";
    d.tracks[5].ch = 9;
    Play r(std::move(d));
    r.run(10);
    // The expected controller 123 messages come on channels 5 and 9, the two MIDI tracks, in track
    // order.
    r.player.stop(2);
    const auto m = r.sink.of("midi");
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m[0].status, 0x90);
    EXPECT_EQ(m[0].midi, 72);
    EXPECT_EQ(m[0].d2, 64);
    EXPECT_EQ(m[0].ch, 5);
    EXPECT_EQ(m[1].status, 0x80); // the queued note released at stop
    std::vector<int> cc;
    for (const auto& e : m)
        if (e.status == 0xB0 && e.midi == 123) cc.push_back(e.ch);
    EXPECT_EQ(cc, (std::vector<int>{5, 9}));
}

TEST(SeqPlayer, SoloAndMuteDecideWhoSounds) {
    SqDoc d = blank();
    d.tracks[0].pats[0].notes = {drumAt(0)};
    d.tracks[1].pats[0].notes = {noteAt(0, 60)};
    d.tracks[2].pats[0].notes = {noteAt(0, 62)};
    // The solo on track 1 silences the unsoloed drum track 0, and track 2 is muted as well.
    d.tracks[1].solo = true;
    d.tracks[2].mute = true;
    Play r(std::move(d));
    r.run(12);
    EXPECT_TRUE(r.sink.of("drum").empty());
    ASSERT_EQ(r.sink.of("on").size(), 1u);
    EXPECT_EQ(r.sink.of("on")[0].midi, 60);
}

TEST(SeqPlayer, FromHereAndThisPattern) {
    SqDoc d = blank();
    d.cur = 1;
    d.tracks[0].pats[0].notes = {drumAt(0)};
    d.tracks[1].pats[0].notes = {noteAt(4, 60)};
    Play r(std::move(d));
    // start(4) puts every track at step 4, so the step-4 note plays on the first tick and the
    // step-0 kick is skipped.
    r.player.start(4);
    r.player.tick(0, 1, 0.01);
    ASSERT_EQ(r.sink.of("on").size(), 1u);
    EXPECT_TRUE(r.sink.of("drum").empty()); // the kick's track is at step 4 as well
    r.sink.ev.clear();
    // With a second argument of 1, over a full bar only track 1 (d.cur) sounds in the
    // expectations.
    r.player.start(0, 1);
    for (int64_t k = 0; k < 192; ++k)
        r.player.tick(k, 1 + k * 0.01, 0.01);
    EXPECT_TRUE(r.sink.of("drum").empty());
    EXPECT_EQ(r.sink.of("on").size(), 1u);
}

TEST(SeqPlayer, RecordingLandsOnTheNearestStepAndStepEntryMovesOn) {
    SqDoc d = blank();
    d.cur = 0;
    Play r(std::move(d));
    // Recording targets the current track 0.
    r.player.setRec(true);
    r.player.start();
    for (int64_t k = 0; k <= 40; ++k)
        r.player.tick(k, 1 + k * 0.01, 0.01);
    r.player.setRec(true);
    r.player.liveOn(38, "", 0.777, 1.4); // tick 40 of 12-tick steps: step 3
    r.player.liveOn(38, "", 0.777, 1.4); // not added twice
    auto& notes = r.doc.tracks[0].pats[0].notes;
    // The repeated liveOn at the same step and pitch adds no second note.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].s, 3);
    // MIDI 38 becomes a snare, and velocity 0.777 is stored rounded to 0.78.
    EXPECT_EQ(notes[0].k, "snare");
    EXPECT_DOUBLE_EQ(notes[0].v, 0.78);
    r.player.stop(2);
    // Stopping turns recording off.
    EXPECT_FALSE(r.player.rec());

    r.doc.cur = 1;
    r.player.setStepRec(true);
    // Step entry on track 1 starts at cursor 0.
    EXPECT_EQ(r.player.cursor(), 0);
    r.player.liveOn(60, "", 0.85, 3);
    r.player.liveOn(64, "", 0.85, 3); // a chord stays on one step
    r.player.liveOff(60, 3.1);
    r.player.liveOff(64, 3.1);
    // Advances the cursor, so the next entry goes to step 1.
    r.player.stepOn();
    r.player.liveOn(60, "", 0.85, 3.5);
    r.player.liveOn(60, "", 0.6, 3.5); // the same pitch replaces
    const auto& mel = r.doc.tracks[1].pats[0].notes;
    // Two chord notes sit on step 0 and one on step 1. The second entry at pitch 60 replaced the
    // first, keeping velocity 0.6.
    ASSERT_EQ(mel.size(), 3u);
    EXPECT_EQ(mel[2].s, 1);
    EXPECT_DOUBLE_EQ(mel[2].v, 0.6);
}

TEST(SeqPlayer, MidiNotesMapToDrumVoices) {
    // Voices repeat every 14 MIDI notes from 36, so 50 maps back to kick.
    EXPECT_EQ(sqDrumForMidi(36), "kick");
    EXPECT_EQ(sqDrumForMidi(42), "hat");
    EXPECT_EQ(sqDrumForMidi(46), "ohat");
    EXPECT_EQ(sqDrumForMidi(50), "kick"); // (50 - 36) mod 14 = 0
    // Below 36 the index wraps with mod: here 20 - 36 = -16.
    EXPECT_EQ(sqDrumForMidi(20), DS_VOICES[size_t(mod(20 - 36, 14))].key);
}

} // namespace seq_player_test
} // namespace sv
