// The Sequencer mixer: read-outs, lanes and shapes, recording knob moves, collecting notes and
// automation, and offline renders that show EQ, pan, sends and a lane moving the fader in time.
#include "core/audio/engine/destination_node.hpp"
#include "core/audio/engine/offline_context.hpp"
#include "core/compose/sequencer/seq_audio.hpp"
#include "core/compose/sequencer/seq_auto.hpp"
#include "core/compose/sequencer/seq_collect.hpp"
#include "core/compose/sequencer/seq_render.hpp"
#include "core/compose/sequencer/seq_studio.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace seq_mix_test {

// Builds a lane of n empty steps and sets only the listed (step, value) pairs. Each listed step
// must be below n, since it indexes the vector directly.
SqLane laneWith(int n, std::initializer_list<std::pair<int, double>> vals, bool smooth = true) {
    SqLane l;
    l.v.resize(size_t(n));
    l.smooth = smooth;
    for (auto [s, v] : vals)
        l.v[size_t(s)] = v;
    return l;
}

// Both 0 and 0.001 read as minus infinity. A pan of 0.015 still reads as centre, and 0.255 rounds
// up to 26%.
TEST(SeqMix, ReadOuts) {
    EXPECT_EQ(sqVolText(0.8), "-2.3 dB");
    EXPECT_EQ(sqVolText(1.2), "4.8 dB");
    EXPECT_EQ(sqVolText(0), "\u2212\u221e");
    EXPECT_EQ(sqVolText(0.001), "\u2212\u221e");
    EXPECT_EQ(sqPanText(0.015), "C");
    EXPECT_EQ(sqPanText(-0.5), "L50");
    EXPECT_EQ(sqPanText(1), "R100");
    EXPECT_EQ(sqPctText(0.255), "26%");
}

// A lane holds each set value until the next set step and wraps past the pattern end, so steps
// before the first set value take the last one.
TEST(SeqMix, LaneValuesHoldAndWrap) {
    const SqLane only5 = laneWith(16, {{4, 0.3}});
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(sqLaneAt(only5, s), 0.3) << s;
    // With values at steps 4 and 10, steps 0 to 3 read the 0.9 carried over from step 10. Step 7
    // reads the 0.3 held since step 4, and step 15 reads 0.9.
    const SqLane two = laneWith(16, {{4, 0.3}, {10, 0.9}});
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(sqLaneAt(two, s), 0.9) << s;
    EXPECT_EQ(sqLaneAt(two, 7), 0.3);
    EXPECT_EQ(sqLaneAt(two, 15), 0.9);
    // A lane with no values yields an empty optional at every step.
    EXPECT_FALSE(sqLaneAt(laneWith(16, {}), 3));
}

// The fixed seed keeps the Random shape repeatable, while the other shapes are checked at chosen
// steps.
TEST(SeqMix, Shapes) {
    Rng rng(3);
    const SqLane sine = sqShapeLane("Sine (one cycle)", 16, rng);
    // Over 16 steps, one sine cycle starts at its middle value, peaks at step 4 (a quarter of the
    // cycle) and bottoms out at step 12 (three quarters).
    EXPECT_EQ(sine.v[0], 0.5);
    EXPECT_EQ(sine.v[4], 1.0);
    EXPECT_EQ(sine.v[12], 0.0);
    EXPECT_TRUE(sine.smooth);
    // A one-step ramp has only its starting point, so it reads 0.
    const SqLane ramp = sqShapeLane("Ramp up", 1, rng);
    EXPECT_EQ(ramp.v[0], 0.0);
    // The gate alternates full and 0.15, and it is stepped rather than smooth.
    const SqLane gate = sqShapeLane("Gate (every other step)", 4, rng);
    EXPECT_EQ(gate.v, (std::vector<std::optional<double>>{1.0, 0.15, 1.0, 0.15}));
    EXPECT_FALSE(gate.smooth);
    EXPECT_EQ(sqShapeLane("Saw every beat", 5, rng).v[3], 1.0);
    EXPECT_EQ(sqShapeLane("Triangle", 4, rng).v[2], 1.0);
    // Every Random value must stay inside the normalised range 0 to 1, and the dereference expects
    // every step to be set.
    for (const auto& v : sqShapeLane("Random", 32, rng).v)
        EXPECT_TRUE(*v >= 0 && *v <= 1);
}

TEST(SeqMix, ParametersNormaliseAndDraw) {
    SqDoc d = seqDefaults();
    // Adding an effect to track 1 should add parameters whose keys start "fx.0.", for its first
    // insert.
    d.tracks[1].fx.push_back(fxDefaults("dist"));
    const auto params = sqAutoParams(d.tracks[1]);
    // The test relies on list order: "vol" comes first and "Delay send" fourth.
    ASSERT_GT(params.size(), 4u);
    EXPECT_EQ(params[0].key, "vol");
    EXPECT_EQ(params[3].label, "Delay send");
    const auto lp = sqAutoParam(d.tracks[1], "eq.lp");
    ASSERT_TRUE(lp);
    EXPECT_TRUE(lp->log);
    // The low-pass parameter is logarithmic. Its top, 20000, normalises to 1, and halfway
    // denormalises to the geometric mean of 1000 and 20000 (about 4472), which puts the bottom of
    // the range at 1000.
    EXPECT_NEAR(sqNorm(*lp, 20000), 1, 1e-12);
    EXPECT_NEAR(sqDenorm(*lp, 0.5), std::sqrt(1000.0 * 20000), 1e-6);
    bool fxParam = false;
    for (const auto& p : params)
        fxParam = fxParam || p.key.rfind("fx.0.", 0) == 0;
    EXPECT_TRUE(fxParam);
    // The second parameter maps 0 to the middle of its normalised range.
    EXPECT_NEAR(sqNorm(params[1], 0), 0.5, 1e-12);

    SqPattern& p = d.tracks[1].pats[0];
    // Drawing from value 0 at step 0 to value 1 at step 4 interpolates, so step 2 gets 0.5.
    sqDrawLane(p, "vol", 0, 0, 4, 1, false);
    EXPECT_EQ(p.autos["vol"].v[2], 0.5);
    // The same span with the last flag set clears those steps, which leaves the lane empty.
    sqDrawLane(p, "vol", 0, 0, 4, 0, true);
    EXPECT_EQ(p.autos.count("vol"), 0u); // a lane without values is removed
}

TEST(SeqMix, RecordingWritesOnlyWhilePlaying) {
    SqDoc d = seqDefaults();
    // Both flags must be true for a knob move to be written. Either one false returns false and
    // leaves the pattern untouched.
    EXPECT_FALSE(sqAutoRec(d, 1, "vol", 0.6, true, false, 3));
    EXPECT_FALSE(sqAutoRec(d, 1, "vol", 0.6, false, true, 3));
    EXPECT_TRUE(d.tracks[1].pats[0].autos.empty());
    EXPECT_TRUE(sqAutoRec(d, 1, "vol", 0.6, true, true, 3));
    const SqLane& l = d.tracks[1].pats[0].autos.at("vol");
    // The move lands on step 3 of the current pattern as a normalised value: raw 0.6 is stored as
    // 0.5.
    EXPECT_EQ(l.v[3], 0.5);
    EXPECT_TRUE(l.smooth);
    EXPECT_EQ(d.tracks[1].vol, 0.8); // the knob itself is unchanged
}

// Clears every pattern of every track, then puts one note of MIDI pitch 60 and length len at its
// default step in pattern 0 of the given track.
SqDoc oneNote(int track, int len = 16) {
    SqDoc d = seqDefaults();
    for (auto& t : d.tracks)
        for (auto& p : t.pats)
            p.notes.clear();
    SqNote n;
    n.m = 60;
    n.l = len;
    d.tracks[size_t(track)].pats[0].notes = {n};
    return d;
}

TEST(SeqCollect, CyclesAndBeats) {
    // The one-step plain note plays every bar, while the note conditioned "1:4" plays once in four
    // cycles. So the collection spans 4 cycles and 4 bars.
    SqDoc d = oneNote(1, 1);
    d.swing = 0.5;
    SqNote c;
    c.s = 1;
    c.m = 62;
    c.c = "1:4";
    c.n = 6;
    c.r = 2;
    d.tracks[1].pats[0].notes.push_back(c);
    EXPECT_EQ(sqCollectCycles(d), 4);
    Rng rng(1);
    const SqCollection col = sqCollect(d, rng);
    EXPECT_EQ(col.bars, 4);
    const auto& notes = col.tracks[1].notes;
    ASSERT_EQ(notes.size(), 4u + 2u); // the plain note every bar, the conditioned one once, ratcheted
    // Step 1 (odd): 0.25 beats + nudge 6/24 of a step + swing x half a step.
    const double step = 0.25;
    // With a step of 0.25 beats this is 0.25 + 0.0625 + 0.0625 = 0.375 beats.
    EXPECT_NEAR(notes[1].beat, step + 0.25 * step + 0.25 * step, 1e-12);
    // Two ratchet hits split the step, so the second starts half a step (0.125 beats) later, and
    // each lasts 0.9 of that half.
    EXPECT_NEAR(notes[2].beat - notes[1].beat, step / 2, 1e-12);
    EXPECT_NEAR(notes[1].dur, step / 2 * 0.9, 1e-12);
    // notes[3] is the plain note of the second bar, one 4-beat bar after beat 0.
    EXPECT_NEAR(notes[3].beat, 4, 1e-12);
    // A plain one-step note lasts 0.98 of its length, here 0.245 beats.
    EXPECT_NEAR(notes[0].dur, 0.98 * step, 1e-12);

    SqDoc first = oneNote(1, 1);
    first.tracks[1].pats[0].notes[0].c = "first";
    // A "first" condition needs two cycles and "2:3" needs three, while "1:8" still yields 4, the
    // same as "1:4".
    EXPECT_EQ(sqCollectCycles(first), 2);
    first.tracks[1].pats[0].notes[0].c = "2:3";
    EXPECT_EQ(sqCollectCycles(first), 3);
    first.tracks[1].pats[0].notes[0].c = "1:8";
    EXPECT_EQ(sqCollectCycles(first), 4);
}

TEST(SeqCollect, SongRowsAndAutomationPoints) {
    SqDoc d = oneNote(1, 1);
    // Row 0 plays scene 0 once. Row 1 plays scene 1, which sets track 1 to pattern 1 and every
    // other entry to -1.
    d.mode = "song";
    // A 24-step pattern is a bar and a half at 16 steps per bar. The expectations give row 1 two
    // bars, so 3 bars in all.
    d.tracks[1].pats[1].len = 24;
    d.tracks[1].pats[1].notes = d.tracks[1].pats[0].notes;
    d.tracks[1].pats[1].autos["vol"] = laneWith(24, {{0, 0.25}}, false);
    d.scenes[1].pats = {-1, 1, -1, -1, -1, -1, -1, -1};
    d.song = {{0, 1}, {1, 1}};
    Rng rng(1);
    const SqCollection c = sqCollect(d, rng);
    EXPECT_TRUE(c.song);
    EXPECT_EQ(c.bars, 3);
    // Rows start at ticks 0 and 192, one bar of 192 ticks apart.
    EXPECT_EQ(c.rowTicks, (std::vector<int64_t>{0, 192}));
    const auto& vol = c.tracks[1].autos.at("vol");
    // The knob (0.8) through row 1, then a jump to the lane's value at beat 4.
    ASSERT_EQ(vol.size(), 3u);
    EXPECT_DOUBLE_EQ(vol[0].b, 0);
    EXPECT_DOUBLE_EQ(vol[0].v, 0.8);
    // The knob value is repeated just before beat 4, which keeps it flat to the row's end. The
    // change to the lane's value is therefore a jump, not a ramp across row 1.
    EXPECT_DOUBLE_EQ(vol[1].b, 3.998);
    EXPECT_DOUBLE_EQ(vol[1].v, 0.8);
    EXPECT_DOUBLE_EQ(vol[2].b, 4);
    // The stepped lane stores a normalised 0.25, which comes out as the raw 0.3.
    EXPECT_NEAR(vol[2].v, 0.3, 1e-12);
    const Json j = sqCollectionJson(d, c);
    EXPECT_EQ(j["mode"], "song");
    // One note comes from row 0 and two from row 1, where the 24-step pattern restarts within its
    // two bars.
    EXPECT_EQ(j["tracks"][1]["notes"].size(), 1u + 2u);
}

TEST(SeqCollect, SendReports) {
    SqDoc d = oneNote(1);
    // With its only note on a muted track the collection is empty, and the report says so.
    d.tracks[1].mute = true;
    Rng rng(1);
    EXPECT_EQ(sqSendReport(d, sqCollect(d, rng)), "Nothing to send: all patterns are empty (or muted).");
    d.tracks[1].mute = false;
    // The third argument is the count of send lanes, reported as staying behind.
    EXPECT_EQ(sqSendReport(d, sqCollect(d, rng), 1),
              "Sent 1 track (1 bar) to the Studio. Chance and locks travel with each note; ratchets, nudge, "
              "swing and conditions are written out; slides become overlapping notes. Send automation stays "
              "behind (1 lane): the Studio has no send buses.");
}

// --- renders ---------------------------------------------------------------------------------

double rms(const AudioBuffer& b, int ch, double t0, double t1) {
    // Returns the RMS of one channel over [t0, t1) seconds. The end is clamped to the buffer, and
    // an empty window gives 0.
    const auto& data = b.channelData(ch);
    const size_t a = size_t(t0 * b.sampleRate()), e = std::min(size_t(t1 * b.sampleRate()), data.size());
    double s = 0;
    for (size_t i = a; i < e; ++i)
        s += double(data[i]) * data[i];
    return e > a ? std::sqrt(s / double(e - a)) : 0;
}

// Holds a render's samples plus the length of one step in seconds.
struct Rendered {
    AudioBuffer buf;
    double stepDur;
};

// Renders the given number of bars of d offline with a local drum set. When no patch function is
// given it falls back to the default resolver.
Rendered render(SqDoc d, int bars = 1, SqPatchFn patchFor = {}) {
    Drums drums;
    SqRenderRequest req;
    req.doc = std::move(d);
    req.bars = bars;
    req.drums = &drums;
    req.patchFor = patchFor ? std::move(patchFor) : sqPatchResolver(nullptr, Patch{});
    const RenderWavResult r = sqRenderWav(req);
    EXPECT_TRUE(r.ok) << r.message;
    // Every render must succeed and contain no non-finite samples, whatever the test checks
    // afterwards.
    EXPECT_EQ(r.nonFinite, 0);
    // A step is a sixteenth note; at 120 BPM, 60 / 120 / 4 = 0.125 s.
    return {r.buf, 60.0 / req.doc.bpm / 4};
}

// A held pad note over the whole bar on track 2.
SqDoc pad() {
    SqDoc d = oneNote(1, 16);
    d.tracks[1].src = "f:Warm pad";
    return d;
}

TEST(SeqRender, PanMovesTheTrackToOneSide) {
    SqDoc d = pad();
    d.tracks[1].pan = -1;
    const auto r = render(d);
    // Windows start at 0.3 s to skip the note's onset.
    const double l = rms(r.buf, 0, 0.3, 1.5), rr = rms(r.buf, 1, 0.3, 1.5);
    EXPECT_GT(l, 0.005);
    // Hard left leaves the right channel under 5% of the left's level.
    EXPECT_LT(rr, l * 0.05);
}

TEST(SeqRender, EqHighCutDarkensTheTrack) {
    SqDoc d = pad();
    d.tracks[1].src = "f:PWM lead";
    // The same document renders once flat and once with the EQ settings, so only the EQ differs
    // between the two.
    const auto flat = render(d);
    d.tracks[1].eq["on"] = true;
    d.tracks[1].eq["lp"] = 1000;
    d.tracks[1].eq["high"] = -15;
    const auto cut = render(d);
    // Compare the energy of first differences (a high-frequency measure) against the overall level.
    const auto hf = [](const AudioBuffer& b) {
        const auto& x = b.channelData(0);
        double s = 0, e = 0;
        for (size_t i = 1; i < x.size(); ++i) {
            s += double(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
            e += double(x[i]) * x[i];
        }
        return s / std::max(e, 1e-20);
    };
    // The cut track must still sound while its high-frequency share falls below half.
    EXPECT_GT(rms(cut.buf, 0, 0.3, 1.5), 0.001);
    EXPECT_LT(hf(cut.buf), hf(flat.buf) * 0.5);
}

TEST(SeqRender, SendsFeedTheReturns) {
    SqDoc d = oneNote(1, 1);
    d.tracks[1].src = "f:Pluck";
    // mix.dfb is zeroed before every render here, so the renders differ only in the track's sd and
    // sr settings.
    d.mix.dfb = 0;
    const auto dry = render(d);
    d.tracks[1].sd = 1;
    d.mix.dtime = "4"; // one beat: 0.508 s at 118 BPM
    const auto wet = render(d);
    // The echo of the first note arrives a beat after it, where the dry render is quiet.
    const double t = 0.05 + 60.0 / 118;
    // The 1e-4 term keeps the check meaningful when the dry window is nearly silent.
    EXPECT_GT(rms(wet.buf, 0, t, t + 0.1), 4 * rms(dry.buf, 0, t, t + 0.1) + 1e-4);
    d.tracks[1].sd = 0;
    d.tracks[1].sr = 1;
    // Only sr is set for this render.
    const auto verb = render(d);
    // The reverb's tail keeps sounding after the note has died away.
    EXPECT_GT(rms(verb.buf, 0, 0.6, 1.6), 2 * rms(dry.buf, 0, 0.6, 1.6));
}

TEST(SeqRender, VolumeLaneMovesTheFaderOnItsStep) {
    SqDoc d = pad();
    // The lane is stepped: volume 0 from step 0, jumping to 1 at step 8.
    d.tracks[1].pats[0].autos["vol"] = laneWith(16, {{0, 0.0}, {8, 1.0}}, false);
    const auto r = render(d);
    const double step = r.stepDur, start = 0.05;
    // The two windows keep half a step or more away from step 8 on each side.
    const double before = rms(r.buf, 0, start + 2 * step, start + 7.5 * step);
    const double after = rms(r.buf, 0, start + 8.5 * step, start + 15 * step);
    EXPECT_LT(before, 1e-4);
    EXPECT_GT(after, 0.01);
    // The jump happens at step 8, not a step early.
    EXPECT_LT(rms(r.buf, 0, start + 7.6 * step, start + 7.95 * step), after * 0.05);
}

TEST(SeqRender, AnotherPatternWithoutLanesReturnsToTheKnob) {
    // Song row 0 plays pattern 0 with a volume lane at 0. Row 1 plays a copy of that pattern with
    // its lanes removed.
    SqDoc d = pad();
    d.tracks[1].vol = 1;
    d.tracks[1].pats[0].autos["vol"] = laneWith(16, {{0, 0.0}}, false);
    d.tracks[1].pats[1] = d.tracks[1].pats[0];
    d.tracks[1].pats[1].autos.clear();
    d.mode = "song";
    d.scenes[1].pats = {-1, 1, -1, -1, -1, -1, -1, -1};
    d.song = {{0, 1}, {1, 1}};
    const auto r = render(d, 2);
    const double bar = 16 * r.stepDur;
    // Row 0 is silent under the lane, while row 1 must sound at the knob value 1 once its bar
    // starts.
    EXPECT_LT(rms(r.buf, 0, 0.3, bar), 1e-4);
    EXPECT_GT(rms(r.buf, 0, 0.05 + bar + 0.05, 0.05 + 2 * bar), 0.01);
}

// Frequency from the spacing of the first and last rising zero crossings in [t0, t1).
double pitchHz(const AudioBuffer& b, double t0, double t1) {
    const auto& x = b.channelData(0);
    const size_t a = size_t(t0 * b.sampleRate()), e = std::min(size_t(t1 * b.sampleRate()), x.size());
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = a + 1; i < e; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Places the crossing between samples i-1 and i by linear interpolation.
            const double at = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = at;
            last = at;
            ++count;
        }
    // count - 1 whole cycles over the span give the frequency. For example, 441 crossings spanning
    // 44100 samples at 44100 Hz give 440 Hz. Fewer than two crossings give 0.
    return count > 1 ? (count - 1) * b.sampleRate() / (last - first) : 0;
}

TEST(SeqRender, FmLabSoundPlaysTheLabPatchAtTheNotesPitch) {
    // One unmodulated carrier: its ratio alone sets the pitch, so the Lab's own patch is audible.
    struct Case {
        double ratio;
        int oct;
        double hz;
    };
    // MIDI 69 is A at 440 Hz. Ratio 2 doubles it to 880, and octave -1 halves it to 220.
    for (const Case c : {Case{1, 0, 440}, Case{2, 0, 880}, Case{1, -1, 220}}) {
        Json fml = fmlDefault();
        fml["ops"][0]["r"] = c.ratio;
        fml["m"][0][1] = 0;
        SqDoc d = oneNote(1, 16);
        d.tracks[1].src = "fml";
        d.tracks[1].oct = c.oct;
        d.tracks[1].pats[0].notes[0].m = 69;
        // The Lab patch is handed to the resolver, which the "fml" source needs in order to sound.
        const auto r = render(d, 1, sqPatchResolver(nullptr, Patch{}, fml));
        EXPECT_GT(rms(r.buf, 0, 0.3, 1.5), 0.01) << c.ratio;
        // The pitch must be within 1%, measured over 0.4 to 1.4 s of the held note.
        EXPECT_NEAR(pitchHz(r.buf, 0.4, 1.4), c.hz, c.hz * 0.01) << c.ratio << " " << c.oct;
    }
    // Without a Lab patch the track is silent instead of failing.
    SqDoc d = oneNote(1, 16);
    d.tracks[1].src = "fml";
    // Below 1e-5 RMS counts as silent.
    EXPECT_LT(rms(render(d).buf, 0, 0.05, 1.5), 1e-5);
}

TEST(SeqAudio, FmLabPlayersFollowTheLabsEditsAndDropSafely) {
    OfflineContext ctx(2, 44100, 44100);
    Rng rng(3);
    SqMixEnv env(ctx, ctx.destination(), rng);
    Drums drums;
    DrumEngine engine = makeDrumEngine(ctx, 77, rng);
    Json fml = fmlDefault();
    // The resolver captures fml by reference, so later edits to it are seen whenever the sink
    // resolves the source again.
    SqAudioSink sink(env, drums, engine,
                     [&fml](const std::string& src) { return sqPatchResolver(nullptr, Patch{}, fml)(src); });
    SqTrack t = seqDefaults().tracks[1];
    t.src = "fml";
    Synth* s = sink.synth(1, t);
    ASSERT_NE(s, nullptr);
    // Reads the first operator's ratio from the synth's current patch.
    const auto ratio = [](const Synth& y) { return (*y.patch().osc[0].fmx)["ops"][0]["r"].get<double>(); };
    EXPECT_EQ(ratio(*s), 1);
    // A note is held before the edit, so the refresh must keep the same synth for it.
    const int held = sink.noteOn(1, t, 60, 0.1, 0.8, {});
    EXPECT_GT(held, 0);
    fml["ops"][0]["r"] = 3;
    // Re-resolves the "fml" source, which picks up ratio 3.
    sink.refreshSound("fml");
    EXPECT_EQ(sink.synth(1, t), s); // the same player, notes still sounding
    EXPECT_EQ(ratio(*s), 3);
    // Dropping the players forgets their held notes: a later note-off or glide finds nothing.
    sink.dropPlayers();
    sink.noteOff(1, held, 0.5);
    sink.glide(1, held, 64, 0.5, 0.06);
    // After the drop, synth() still gives a player for the track, built from the edited patch with
    // ratio 3.
    EXPECT_EQ(ratio(*sink.synth(1, t)), 3);
}

TEST(SeqRender, DrumsAndTooLong) {
    SqDoc d = seqDefaults();
    for (auto& t : d.tracks)
        for (auto& p : t.pats)
            p.notes.clear();
    SqNote k;
    k.k = "kick";
    d.tracks[0].pats[0].notes = {k};
    const auto r = render(d);
    // The single kick at step 0 must be heard in the first quarter second.
    EXPECT_GT(rms(r.buf, 0, 0.05, 0.3), 0.01);
    Drums drums;
    SqRenderRequest req;
    req.doc = d;
    // 999 bars is rejected with code "too_long". req.patchFor stays unset here.
    req.bars = 999;
    req.drums = &drums;
    const auto tooLong = sqRenderWav(req);
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.code, "too_long");
}

} // namespace seq_mix_test
} // namespace sv

namespace sv {
namespace seq_mix_test {

TEST(SeqStudio, EqAndLanesTravelSendsStayBehind) {
    SqDoc d = seqDefaults();
    SqTrack& t = d.tracks[1];
    for (auto& p : t.pats)
        p.notes.clear();
    SqNote n;
    t.pats[0].notes = {n};
    // A stepped sr lane with 0.5 on all 16 steps.
    t.pats[0].autos["sr"] = SqLane{std::vector<std::optional<double>>(16, 0.5), false};
    Rng rng(1);
    SqCollection c = sqCollect(d, rng);
    SqStudioExtra x = sqStudioExtra(t, c.tracks[1]);
    // The sr lane counts as one send lane and is not among the lanes carried over.
    EXPECT_EQ(x.sendLanes, 1);
    EXPECT_TRUE(x.lanes.empty());
    EXPECT_NE(sqSendReport(d, c, x.sendLanes).find("Send automation stays behind (1 lane)"),
              std::string::npos);
    // A flat EQ that is on goes along only with EQ lanes.
    t.eq["on"] = true;
    // With the EQ on but flat and no EQ lanes, no insert is added.
    EXPECT_TRUE(sqStudioExtra(t, c.tracks[1]).inserts.empty());
    // An eq.mid lane makes the EQ an insert, and its lane is renamed to that insert's "fx.0.mid".
    t.pats[0].autos["eq.mid"] = SqLane{std::vector<std::optional<double>>(16, 1.0), true};
    t.pats[0].autos["pan"] = SqLane{std::vector<std::optional<double>>(16, 0.0), true};
    // The collection is rebuilt so that the new lanes appear in it.
    c = sqCollect(d, rng);
    x = sqStudioExtra(t, c.tracks[1]);
    ASSERT_EQ(x.inserts.size(), 1u);
    EXPECT_EQ(x.inserts[0]["t"], "eq");
    bool eqLane = false, panLane = false;
    for (const auto& l : x.lanes) {
        eqLane = eqLane || l["p"] == "fx.0.mid";
        if (l["p"] == "pan") {
            panLane = true;
            EXPECT_EQ(l["pts"][0]["v"], 0); // pan -1 becomes 0
        }
    }
    EXPECT_TRUE(eqLane && panLane);
    t.eq["on"] = false;
    x = sqStudioExtra(t, c.tracks[1]);
    // Turning the EQ off drops both the insert and its lane, even though the eq.mid lane is still
    // in the pattern.
    EXPECT_TRUE(x.inserts.empty());
    for (const auto& l : x.lanes)
        EXPECT_NE(l["p"], "fx.0.mid");
    const SqMixOut mo = sqMixOut(t);
    // The default track's knob volume 0.8 passes through unchanged.
    EXPECT_EQ(mo.vol, 0.8);
}

} // namespace seq_mix_test
} // namespace sv
