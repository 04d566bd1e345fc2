// playScene, simulateSteps and the song's stepping, checked through the collecting emitter.
#include "core/compose/helper/hp_state.hpp"
#include "core/compose/scene.hpp"
#include "core/compose/song.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace scene_test {

// Dereferences mkChord's result without a check, so callers pass only root and symbol pairs it
// accepts.
Chord C(const char* root, const char* sym) {
    return *mkChord(root, sym);
}

// The tonic here is what a scene with an empty progression plays.
SceneDefaults defaults() {
    SceneDefaults d;
    d.tonic = C("A", "m");
    return d;
}

// Plays one step at time 10 with a step of 0.1 s, so every event should start at 10 and lengths
// are multiples of 0.1. StepInfo is copied out only when a pointer is given.
std::vector<SceneEvent> at(const Scene& s, int64_t step, PlayOptions o = {}, SceneDefaults d = defaults(),
                           StepInfo* info = nullptr) {
    CollectEmitter c;
    StepInfo i = playScene(s, step, 10, 0.1, o, d, c);
    if (info) *info = i;
    return c.events;
}

// Keeps the emitted order, which the later order and lane checks rely on.
std::vector<SceneEvent> of(const std::vector<SceneEvent>& ev, const std::string& part) {
    std::vector<SceneEvent> out;
    for (const auto& e : ev)
        if (e.part == part) out.push_back(e);
    return out;
}

TEST(PlayScene, EmptyProgressionPlaysTheTonicForOneBar) {
    Scene s;
    s.style = "block";
    StepInfo info;
    // With no chords the loop is one bar of 16 steps, so step 37 lands at position 37 mod 16 = 5
    // in bar 0.
    const auto ev = at(s, 37, {}, defaults(), &info);
    EXPECT_EQ(info.loopLen, 16);
    EXPECT_EQ(info.pos, 5);
    EXPECT_EQ(info.bar, 0);
    EXPECT_EQ(chordName(info.chord), "Am");
    const auto chords = of(at(s, 16), "chords");
    ASSERT_EQ(chords.size(), 3u);
    EXPECT_EQ(chords[0].note, 57); // A3 C4 E4, root position from MIDI 48
    EXPECT_EQ(chords[1].note, 60);
    EXPECT_EQ(chords[2].note, 64);
}

TEST(PlayScene, ChordStyles) {
    Scene s;
    s.prog = {C("C", ""), C("F", "")};
    s.voicings = {{48, 52, 55}, {53, 57, 60}};
    struct Case {
        std::string style;
        int step;
        std::vector<int> notes;
        double len; // steps
        double vel;
    } cases[] = {
        {"block", 0, {48, 52, 55}, 15.5, 0.5},
        {"block", 1, {}, 0, 0},
        {"block", 16, {53, 57, 60}, 15.5, 0.5},
        {"stab", 2, {48, 52, 55}, 1.3, 0.55},
        {"stab", 14, {48, 52, 55}, 1.3, 0.55},
        {"stab", 0, {}, 0, 0},
        {"stab", 4, {}, 0, 0},
        {"pulse", 4, {48, 52, 55}, 1.4, 0.55},
        {"pulse", 6, {48, 52, 55}, 1.4, 0.4},
        {"pulse", 7, {}, 0, 0},
        // updown over two octaves: 48 52 55 60 64 67 64 60 55 52, then again.
        {"arp", 0, {48}, 0.9, 0.7},
        {"arp", 5, {67}, 0.9, 0.5},
        {"arp", 6, {64}, 0.9, 0.5},
        {"arp", 9, {52}, 0.9, 0.5},
        {"arp", 10, {48}, 0.9, 0.5},
        {"arp", 12, {55}, 0.9, 0.7},
        {"arp", 16, {53}, 0.9, 0.7},
    };
    // The arp cycles ten notes, but step 16 restarts at the new voicing's lowest note, so the
    // cycle counts from each bar's start. Steps 0 and 12 get 0.7 and the others 0.5.
    for (const auto& c : cases) {
        s.style = c.style;
        const auto ev = of(at(s, c.step), "chords");
        std::vector<int> notes;
        for (const auto& e : ev) {
            notes.push_back(e.note);
            EXPECT_NEAR(e.len, c.len * 0.1, 1e-12) << c.style << " " << c.step;
            EXPECT_DOUBLE_EQ(e.vel, c.vel) << c.style << " " << c.step;
            EXPECT_DOUBLE_EQ(e.t, 10);
        }
        EXPECT_EQ(notes, c.notes) << c.style << " " << c.step;
    }
    // A scene without a style plays the helper's.
    s.style.clear();
    SceneDefaults d = defaults();
    d.style = "block";
    EXPECT_EQ(of(at(s, 0, {}, d), "chords").size(), 3u);
}

// With every lane filled, the hat velocity follows the step: 0.9 on steps divisible by 4, 0.65 on
// other even steps, 0.5 on odd ones. The fill takes over steps 12 to 15. It keeps the kick only on
// 12, drops clap and open hat, and raises the snare by 0.15 per step, from 0.45 to 0.9.
TEST(PlayScene, DrumsVelocitiesAndFill) {
    Scene s;
    s.drum = tplGrid("House");
    (*s.drum)["hat"].fill(true);
    (*s.drum)["kick"].fill(true);
    (*s.drum)["ohat"].fill(true);
    (*s.drum)["clap"].fill(true);
    struct Case {
        int step;
        bool fill;
        std::vector<std::pair<std::string, double>> hits;
    } cases[] = {
        {0, false, {{"kick", 1}, {"clap", 1}, {"hat", 0.9}, {"ohat", 1}}},
        {2, false, {{"kick", 1}, {"clap", 1}, {"hat", 0.65}, {"ohat", 1}}},
        {3, false, {{"kick", 1}, {"clap", 1}, {"hat", 0.5}, {"ohat", 1}}},
        {11, true, {{"kick", 1}, {"clap", 1}, {"hat", 0.5}, {"ohat", 1}}}, // before the fill's steps
        {12, true, {{"kick", 1}, {"snare", 0.45}, {"hat", 0.9}}},
        {13, true, {{"snare", 0.6}, {"hat", 0.5}}},
        {14, true, {{"snare", 0.75}, {"hat", 0.65}}},
        {15, true, {{"snare", 0.9}, {"hat", 0.5}}},
    };
    for (const auto& c : cases) {
        PlayOptions o;
        o.fill = c.fill;
        const auto ev = of(at(s, c.step, o), "drums");
        ASSERT_EQ(ev.size(), c.hits.size()) << c.step;
        for (size_t i = 0; i < ev.size(); ++i) {
            EXPECT_EQ(ev[i].lane, c.hits[i].first) << c.step;
            EXPECT_NEAR(ev[i].vel, c.hits[i].second, 1e-12) << c.step;
            // Each drum hit lasts exactly one step.
            EXPECT_DOUBLE_EQ(ev[i].len, 0.1);
        }
    }
}

// Notes start only where their start equals the step number, so a fractional start never fires.
// Each line has its own velocity, and the bass length is 0.92 of its 4 steps, 0.368 s.
TEST(PlayScene, LinesLayersMutesAndSolo) {
    Scene s;
    s.bassline = {{0, 4, 33}, {17, 2, 35}};
    s.counter = {{0, 2, 64}};
    s.melody = {{0, 3, 72}, {0.5, 1, 74}};
    auto ev = at(s, 0);
    ASSERT_GE(ev.size(), 3u);
    const auto bass = of(ev, "bass"), counter = of(ev, "counter"), melody = of(ev, "melody");
    ASSERT_EQ(bass.size(), 1u);
    EXPECT_DOUBLE_EQ(bass[0].vel, 0.85);
    EXPECT_NEAR(bass[0].len, 0.92 * 4 * 0.1, 1e-12);
    ASSERT_EQ(counter.size(), 1u);
    EXPECT_DOUBLE_EQ(counter[0].vel, 0.6);
    ASSERT_EQ(melody.size(), 1u); // the note at 0.5 never starts on a step
    EXPECT_DOUBLE_EQ(melody[0].vel, 0.75);
    // Order: bass, counter, melody after the chords.
    std::vector<std::string> order;
    for (const auto& e : ev)
        if (e.part != "chords") order.push_back(e.part);
    EXPECT_EQ(order, (std::vector<std::string>{"bass", "counter", "melody"}));
    // Bar 2 of a one-chord loop wraps: the note at 17 never sounds.
    EXPECT_TRUE(of(at(s, 17), "bass").empty());
    EXPECT_EQ(of(at(s, 16), "bass").size(), 1u);

    // A part can be silenced four ways: layers off in the options, layers off in the defaults, a
    // mute, or a solo on another part. Each removes the part's notes here.
    PlayOptions o;
    o.layers = std::map<std::string, bool>{{"bass", false}};
    EXPECT_TRUE(of(at(s, 0, o), "bass").empty());
    EXPECT_EQ(of(at(s, 0, o), "melody").size(), 1u);
    SceneDefaults d = defaults();
    d.layers = {{"melody", false}};
    EXPECT_TRUE(of(at(s, 0, {}, d), "melody").empty());
    PlayOptions m;
    m.mutes = {{"counter", true}};
    EXPECT_TRUE(of(at(s, 0, m), "counter").empty());
    PlayOptions solo;
    solo.solo = "melody";
    for (const auto& e : at(s, 0, solo))
        EXPECT_EQ(e.part, "melody");
}

// The options' instrument for chords overrides anything else. Parts the options leave out take the
// defaults' instrument. The three chord notes come before the bass note.
TEST(PlayScene, InstrumentsFromOptionsOverHelper) {
    struct Rec final : SceneEmitter {
        std::vector<std::string> inst;
        void drum(const std::string&, double, double, double) override {}
        void note(const std::string&, const std::string& i, int, double, double, double) override {
            inst.push_back(i);
        }
        void sung(const SungNote&, double, double, double) override {}
    } rec;
    Scene s;
    s.style = "block";
    s.bassline = {{0, 1, 33}};
    SceneDefaults d = defaults();
    d.inst = {{"bass", "f:Bass"}};
    PlayOptions o;
    o.inst = {{"chords", "u:Pad"}};
    playScene(s, 0, 0, 0.1, o, d, rec);
    EXPECT_EQ(rec.inst, (std::vector<std::string>{"u:Pad", "u:Pad", "u:Pad", "f:Bass"}));
}

TEST(PlayScene, SungLineLoopsOverItsOwnLength) {
    Scene s;
    s.prog = {C("A", "m"), C("F", ""), C("C", ""), C("G", "")};
    s.vbars = 6;
    // The sung line repeats every vbars bars (96 steps), while the four-chord loop repeats every
    // 64. Step 80 is therefore chord bar 1 but sung step 80. A note without its own velocity plays
    // at 0.8.
    s.vocal = {{0, 4, 69, std::nullopt, "hel-", "h e l"}, {80, 2, 71, 0.5, "lo", "l o"}};
    // Step 80 is bar 5: chords wrap (bar 1) but the sung line is at its own step 80.
    StepInfo info;
    auto v = of(at(s, 80, {}, defaults(), &info), "vocal");
    EXPECT_EQ(info.bar, 1);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].note, 71);
    EXPECT_DOUBLE_EQ(v[0].vel, 0.5);
    EXPECT_NEAR(v[0].len, 0.2, 1e-12); // full length
    EXPECT_EQ(v[0].ly, "lo");
    EXPECT_EQ(v[0].ph, "l o");
    v = of(at(s, 96), "vocal"); // 6 bars later: the line starts again
    ASSERT_EQ(v.size(), 1u);
    EXPECT_DOUBLE_EQ(v[0].vel, 0.8);
    EXPECT_TRUE(of(at(s, 64), "vocal").empty()); // chords restart, the sung line does not
    // With a sung line, the loop is the chord loop repeated until it covers the sung bars: 4 bars
    // become 8. An empty scene still counts as one bar.
    EXPECT_EQ(sceneLoopBars(s, true), 8);        // two chord loops cover the 6 sung bars
    EXPECT_EQ(sceneLoopBars(s, false), 4);
    s.vocal.clear();
    EXPECT_EQ(sceneLoopBars(s, true), 4);
    EXPECT_EQ(sceneLoopBars(Scene{}, true), 1);
}

// At 120 bpm a step is 60/120/4 = 0.125 s. Swing 70 gives 0.4 and delays odd steps by 0.4 of a
// step, to 0.175 s, while even steps stay on the grid. Swing 99 also gives 0.4. Tempo is clamped
// to 50..200, and NaN becomes 120.
TEST(SimulateSteps, TempoAndSwing) {
    const StepPlan p = simulateSteps(4, 120, 70);
    EXPECT_DOUBLE_EQ(p.stepDur, 0.125);
    EXPECT_NEAR(p.swing, 0.4, 1e-12);
    ASSERT_EQ(p.times.size(), 4u);
    EXPECT_DOUBLE_EQ(p.times[0], 0);
    EXPECT_NEAR(p.times[1], 0.125 * 1.4, 1e-12);
    EXPECT_DOUBLE_EQ(p.times[2], 0.25);
    EXPECT_EQ(simulateSteps(0, 500, 90).bpm, 200);
    EXPECT_EQ(simulateSteps(0, 10, 0).bpm, 50);
    EXPECT_EQ(simulateSteps(0, NAN, 50).bpm, 120);
    EXPECT_NEAR(simulateSteps(2, 120, 99).swing, 0.4, 1e-12);
}

// A 5-bar section over a 4-chord scene wraps, so bar 4 repeats bar 0's chord. Step 2 of each bar
// is probed because the default style need not sound on step 0.
TEST(Song, SectionOfFiveBarsOverFourChordsWrapsToChordOne) {
    HpState hp = normalizeHp(Json::object());
    Rng rng(1);
    Song song;
    song.scenes.push_back(captureScene(hp, "", 0, rng));
    song.secs.push_back({"s1", "Verse", 5, song.scenes[0].id, {}, false});
    const PreparedSong p = prepSong(song, hp);
    EXPECT_EQ(p.totalBars, 5);
    std::vector<std::vector<int>> bars;
    for (int b = 0; b < 5; ++b) {
        struct Bar final : SceneEmitter {
            std::vector<int> notes;
            void drum(const std::string&, double, double, double) override {}
            void note(const std::string& part, const std::string&, int m, double, double, double) override {
                if (part == "chords") notes.push_back(m);
            }
            void sung(const SungNote&, double, double, double) override {}
        } e;
        // Song steps are absolute across sections, so bar b starts at b * 16.
        songStepPlay(p, b * 16 + 2, 0, 0.1, hpDefaults(hp), e);
        ASSERT_FALSE(e.notes.empty());
        bars.push_back(e.notes);
    }
    EXPECT_EQ(bars[4], bars[0]);
    EXPECT_NE(bars[1], bars[0]);
}

// songStepPlay returns the index of the section holding the step. The Intro's drum mute removes
// all drums, and a section whose scene is missing plays nothing but still reports its index.
TEST(Song, SectionsMutesFillAndMissingScenes) {
    HpState hp = normalizeHp(Json::object());
    Rng rng(2);
    Song song;
    song.scenes.push_back(captureScene(hp, "", 0, rng));
    song.secs.push_back({"a", "Intro", 2, song.scenes[0].id, {{"drums", true}}, true});
    song.secs.push_back({"b", "Gone", 1, "nosuch", {}, false});
    const PreparedSong p = prepSong(song, hp);
    CollectEmitter c;
    EXPECT_EQ(songStepPlay(p, 0, 0, 0.1, hpDefaults(hp), c), 0u);
    EXPECT_TRUE(of(c.events, "drums").empty());
    // The fill only in the section's last bar: drums muted, so look at the layer choice instead.
    song.secs[0].mutes.clear();
    const PreparedSong q = prepSong(song, hp);
    CollectEmitter bar0, bar1;
    // The fill only reaches the section's last bar. Step 13 of bar 1 therefore starts with a
    // snare, and the same step in bar 0 does not.
    songStepPlay(q, 13, 0, 0.1, hpDefaults(hp), bar0);
    songStepPlay(q, 16 + 13, 0, 0.1, hpDefaults(hp), bar1);
    EXPECT_TRUE(of(bar0.events, "drums").empty() || of(bar0.events, "drums")[0].lane != "snare");
    ASSERT_FALSE(of(bar1.events, "drums").empty());
    EXPECT_EQ(of(bar1.events, "drums")[0].lane, "snare");
    // A section whose scene is gone plays silence; past the end nothing is found.
    CollectEmitter gone;
    EXPECT_EQ(songStepPlay(q, 32, 0, 0.1, hpDefaults(hp), gone), 1u);
    EXPECT_TRUE(gone.events.empty());
    // The two sections total 3 bars, so step 48 is past the end and yields no index.
    EXPECT_FALSE(songStepPlay(q, 48, 0, 0.1, hpDefaults(hp), gone).has_value());
}

// Section names select scene B by keyword. Chorus-like names, "B" and "Pre-chorus" do; Verse,
// Intro and "A" do not.
TEST(Song, TemplatesPickScenesByName) {
    struct Case {
        const char* name;
        bool b;
    } cases[] = {{"Chorus", true},     {"Drop", true}, {"Hook", true},      {"Climax", true},
                 {"Main theme", true}, {"B", true},    {"Verse b", true},   {"Verse", false},
                 {"Intro", false},     {"A", false},   {"Pre-chorus", true}};
    for (const auto& c : cases)
        EXPECT_EQ(playsSceneB(c.name), c.b) << c.name;

    HpState hp = normalizeHp(Json::object());
    Rng rng(3);
    Song song;
    ASSERT_TRUE(songFromTemplate(song, "Pop song", hp, rng));
    ASSERT_EQ(song.scenes.size(), 1u);
    EXPECT_EQ(song.scenes[0].name, "Scene A");
    ASSERT_EQ(song.secs.size(), 9u);
    EXPECT_EQ(song.secs[0].name, "Intro");
    EXPECT_EQ(song.secs[0].bars, 4);
    EXPECT_EQ(song.secs[0].mutes.size(), 4u);
    EXPECT_TRUE(song.secs[2].fill);
    for (const auto& s : song.secs)
        EXPECT_EQ(s.scene, song.scenes[0].id); // B is A with one scene
    song.scenes.push_back(captureScene(hp, "", 1, rng));
    ASSERT_TRUE(songFromTemplate(song, "Club track", hp, rng));
    EXPECT_EQ(song.secs.size(), 7u);
    EXPECT_EQ(song.secs[2].scene, song.scenes[1].id); // Drop
    EXPECT_EQ(song.secs[1].scene, song.scenes[0].id); // Build
    // Section ids are fresh six-character strings, and an unknown template name returns false.
    EXPECT_NE(song.secs[0].id, song.secs[1].id);
    EXPECT_EQ(song.secs[0].id.size(), 6u);
    EXPECT_FALSE(songFromTemplate(song, "Nope", hp, rng));
    int total = 0;
    for (const auto& t : SG_TPL())
        total += int(t.secs.size());
    EXPECT_EQ(total, 9 + 7 + 6 + 5);
}

// Mutes come from the section name. Intro drops drums and counter, Verse drops counter, Bridge
// drops drums and bass, and a pre-chorus build drops bass and gets a fill.
TEST(Song, PlannerSectionsMuteByName) {
    Song song;
    Rng rng(4);
    const auto secs =
        sectionsFromPlan({{"Intro", 4}, {"Verse", 8}, {"Bridge", 4}, {"Pre-chorus build", 4}}, song, rng);
    ASSERT_EQ(secs.size(), 4u);
    EXPECT_EQ(secs[0].mutes, (std::map<std::string, bool>{{"drums", true}, {"counter", true}}));
    EXPECT_EQ(secs[1].mutes, (std::map<std::string, bool>{{"counter", true}}));
    EXPECT_EQ(secs[2].mutes, (std::map<std::string, bool>{{"drums", true}, {"bass", true}}));
    EXPECT_EQ(secs[3].mutes, (std::map<std::string, bool>{{"bass", true}}));
    EXPECT_TRUE(secs[3].fill);
}

TEST(Song, CaptureUpdateAndEditInHelper) {
    HpState hp = normalizeHp(Json::object());
    hp.melody = {{0, 2, 72}};
    Rng rng(5);
    // Capturing at index 27 yields the name "Scene B" and colour 3. The id is kept by
    // updateSceneFromLoop, which copies the loop's progression, root and style but leaves the sung
    // line alone.
    Scene s = captureScene(hp, "", 27, rng);
    EXPECT_EQ(s.name, "Scene B");
    EXPECT_EQ(s.color, 3);
    EXPECT_EQ(s.prog.size(), 4u);
    EXPECT_EQ(s.root, "A");
    s.vocal = {{0, 1, 60, std::nullopt, "la", ""}};
    HpState other = hp;
    other.prog.resize(2);
    other.root = "C";
    other.style = "arp";
    const std::string id = s.id;
    updateSceneFromLoop(s, other);
    EXPECT_EQ(s.id, id);
    EXPECT_EQ(s.prog.size(), 2u);
    EXPECT_EQ(s.root, "C");
    EXPECT_EQ(s.vocal.size(), 1u); // the sung line stays
    HpState target = normalizeHp(Json::object());
    // Loading a scene into the editor marks bass and counter as edited.
    loadSceneToEditor(target, s);
    EXPECT_EQ(target.prog.size(), 2u);
    EXPECT_EQ(target.style, "arp");
    EXPECT_EQ(target.root, "C");
    EXPECT_TRUE(target.bassEdited);
    EXPECT_TRUE(target.counterEdited);
}

TEST(Song, NormaliserRepairsStoredSongs) {
    const Json j = parseJson(R"({"scenes":[{"id":"abc123","name":"A very long scene name that goes on and on",
        "prog":[{"root":"C","sym":""},{"root":"Q","sym":"x"}],"melody":[{"st":0,"len":0,"m":60},{"st":1,"len":1,"m":300}],
        "color":9},{"name":"no id"},5],
        "secs":[{"id":"s","name":"Verse","bars":99,"scene":"abc123","mutes":{"drums":true,"bass":false}},
                {"bars":"x"},7],"loop":true})");
    // Entries that are not objects are dropped, as is the scene record without an id. The long
    // name is cut to 30 characters and the unknown chord root is removed. The zero-length melody
    // note is dropped and the pitch of 300 capped at 127.
    const Song s = normalizeSong(j);
    ASSERT_EQ(s.scenes.size(), 1u);
    EXPECT_EQ(s.scenes[0].name.size(), 30u);
    EXPECT_EQ(s.scenes[0].prog.size(), 1u);
    ASSERT_EQ(s.scenes[0].melody.size(), 1u);
    EXPECT_EQ(s.scenes[0].melody[0].m, 127);
    EXPECT_EQ(s.scenes[0].color, 3);
    ASSERT_EQ(s.secs.size(), 2u);
    // Bars are capped at 64, and an unreadable bar count becomes 1. Mutes set to false are not
    // kept.
    EXPECT_EQ(s.secs[0].bars, 64);
    EXPECT_EQ(s.secs[0].mutes, (std::map<std::string, bool>{{"drums", true}}));
    EXPECT_EQ(s.secs[1].bars, 1);
    EXPECT_TRUE(s.loop);
    EXPECT_EQ(normalizeSong(songToJson(s)).secs.size(), 2u);
    EXPECT_TRUE(normalizeSong(Json("junk")).secs.empty());
    // 64 + 1 = 65 bars of four beats at 0.5 s each is 130 s, shown as 2:10.
    EXPECT_EQ(songSummary(s, 120), "65 bars \u00b7 2:10 at 120 bpm");
    EXPECT_EQ(songSummary(Song{}, 120), "No sections yet");
    // The clock rounds to whole seconds, so 59.6 s shows as 1:00.
    EXPECT_EQ(songClock(59.6), "1:00");
    EXPECT_EQ(songClock(61.2), "1:01");
}

TEST(HelperState, RepairAndDefaults) {
    HpState d = normalizeHp(Json::object());
    ASSERT_EQ(d.prog.size(), 4u);
    EXPECT_EQ(chordName(d.prog[0]) + " " + chordName(d.prog[1]) + " " + chordName(d.prog[2]) + " " +
                  chordName(d.prog[3]),
              "Am F C G");
    EXPECT_EQ(d.bpm, 122);
    EXPECT_TRUE(d.drum.at("kick")[0]);
    EXPECT_EQ(hpFileBase(d), "sonorvale-A-122bpm");
    Json prog = Json::array();
    for (int i = 0; i < 11; ++i)
        prog.push_back({{"root", "C"}, {"sym", ""}});
    // The progression is capped at 8 chords and bpm 900 is clamped to 200. The negative-length
    // melody note is dropped and pitch -4 clamped to 0. A bassline that is not an array becomes
    // empty, and the sharp is written as "s" in the file base.
    const HpState r =
        normalizeHp({{"prog", prog},
                     {"root", "F#"},
                     {"bpm", 900},
                     {"melody", {{{"st", 0}, {"len", -1}, {"m", 60}}, {{"st", 2}, {"len", 1}, {"m", -4}}}},
                     {"bassline", "junk"},
                     {"future", 1}});
    EXPECT_EQ(r.prog.size(), 8u);
    EXPECT_EQ(r.bpm, 200);
    ASSERT_EQ(r.melody.size(), 1u);
    EXPECT_EQ(r.melody[0].m, 0);
    EXPECT_TRUE(r.bassline.empty());
    EXPECT_EQ(hpFileBase(r), "sonorvale-Fs-200bpm");
    EXPECT_EQ(hpToJson(r)["future"], 1); // fields of other features are kept
    // An explicit empty progression stays empty, unlike a missing one, which gets the Am F C G
    // default.
    EXPECT_TRUE(normalizeHp({{"prog", Json::array()}}).prog.empty());
    HpState penta = normalizeHp({{"scale", "Minor pentatonic"}, {"root", "E"}});
    EXPECT_TRUE(hpIsMinor(penta));
    EXPECT_EQ(chordName(hpTonic(penta)), "Em");
    // An empty progression still gives hpScene one voicing.
    const Scene sc = hpScene(normalizeHp({{"prog", Json::array()}}));
    ASSERT_EQ(sc.voicings.size(), 1u); // the tonic alone
}

} // namespace scene_test
} // namespace sv
