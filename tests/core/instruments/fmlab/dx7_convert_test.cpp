// DX7 voice <-> FM Lab patch conversion: the level, rate, pitch and LFO tables, import of every
// field, the export's frequencies, fit search, notes and name, and round trips.
#include "core/instruments/fmlab/dx7_convert.hpp"
#include "core/instruments/fmlab/dx7_tables.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sv {
namespace dx7_convert_test {

// DX7 operator n (1..6) of an unpacked voice.
uint8_t* dxOp(Dx7Unpacked& u, int n) {
    // Operators are stored in reverse, 21 bytes each, so OP6 sits at offset 0; for example OP1 is
    // 21 * (6 - 1) = 105, the same base that later reads as 126 - 21.
    return &u[static_cast<size_t>(21 * (6 - n))];
}

// Each expectation is written as the arithmetic it should equal, e.g. level 19 gives (46 - 127) *
// 0.75 = -60.75 dB and pitch level 99 gives 127 * 0.375 = 47.625 semitones.
TEST(Dx7Tables, LevelRateLfoAndPitchValues) {
    const struct {
        const char* what;
        double got, want, tol;
    } cases[] = {
        {"level 99 dB", dx7LevelDb(99), 0, 1e-12},
        {"level 0 dB", dx7LevelDb(0), -96, 1e-12},
        {"level 19 dB", dx7LevelDb(19), (46 - 127) * 0.75, 1e-12},
        {"level 20 dB", dx7LevelDb(20), (48 - 127) * 0.75, 1e-12},
        {"level 0 amp", dx7LevelAmp(0), 0, 0},
        {"level 90 amp", dx7LevelAmp(90), std::pow(10, -6.75 / 20), 1e-12},
        {"rate 99 s", dx7RateTime(99), 268435456.0 / (7 * 131072.0) / 44100, 1e-12},
        {"rate 0 s", dx7RateTime(0), 268435456.0 / 16 / 44100, 1e-9},
        {"rate 50 s", dx7RateTime(50), 268435456.0 / (4 * 1024.0) / 44100, 1e-9}, // q = 32
        {"LFO speed 0 Hz", dx7LfoHz(0), 11 * 47.2 / 4080, 1e-12},
        {"LFO speed 35 Hz", dx7LfoHz(35), 90 * 11 * 47.2 / 4080, 1e-12},
        {"LFO speed 99 Hz", dx7LfoHz(99), 255 * (11 + 5) * 47.2 / 4080, 1e-12},
        {"LFO delay 99 s", dx7LfoDelay(99), 5.5, 1e-12},
        {"LFO delay 0 s", dx7LfoDelay(0), 0, 0},
        {"pitch level 50 st", dx7PitchSemis(50), 0, 0},
        {"pitch level 0 st", dx7PitchSemis(0), -48, 1e-12},
        {"pitch level 99 st", dx7PitchSemis(99), 127 * 0.375, 1e-12},
        {"pitch level 86 st", dx7PitchSemis(86), 38 * 0.375, 1e-12},
        {"pitch rate 0 st/s", dx7PitchRate(0), 12 / 21.3, 1e-12},
        {"pitch rate 99 st/s", dx7PitchRate(99), 255 * 12 / 21.3, 1e-12},
    };
    // A tolerance of 0 demands an exact result; the label says which table entry failed.
    for (const auto& c : cases)
        EXPECT_NEAR(c.got, c.want, c.tol) << c.what;
}

// Bytes 0..3 are rates and 4..7 levels, as the envelope expectations below read them: levels 99,
// 80, 70, 0 become 0 dB, dB(80), dB(70) and -96 dB.
TEST(Dx7Import, OperatorFieldsFollowTheTables) {
    Dx7Unpacked u = dx7InitVoice();
    uint8_t* op1 = dxOp(u, 1);
    op1[0] = 99, op1[1] = 50, op1[2] = 30, op1[3] = 60;
    op1[4] = 99, op1[5] = 80, op1[6] = 70, op1[7] = 0;
    // Bytes 8..13 land in the keyboard-scaling object below, the breakpoint shifted from 39 to 60.
    op1[8] = 39, op1[9] = 10, op1[10] = 20, op1[11] = 1, op1[12] = 2, op1[13] = 3;
    op1[14] = 2;  // amplitude sensitivity 109/255
    op1[15] = 7;  // full velocity
    op1[18] = 2;  // coarse 2
    op1[19] = 50; // fine 50: ratio 3
    op1[20] = 14; // detune +7 steps
    uint8_t* op2 = dxOp(u, 2);
    op2[16] = 80;
    op2[18] = 0; // ratio 0.5
    // Feedback byte 0 leaves OP6's diagonal of the matrix empty.
    u[135] = 0;
    const Json p = dx7ToFML(u);
    const Json& o = p["ops"][0];
    EXPECT_DOUBLE_EQ(o["r"].get<double>(), 3);
    // Detune byte 14 is 7 steps up, read as 7 * 0.88 = 6.16.
    EXPECT_DOUBLE_EQ(o["det"].get<double>(), 6.16);
    EXPECT_DOUBLE_EQ(o["v"].get<double>(), 1);
    // 109 / 255 = 0.42745, rounded to three places.
    EXPECT_DOUBLE_EQ(o["ams"].get<double>(), 0.427);
    EXPECT_DOUBLE_EQ(o["l"].get<double>(), 0.8); // algorithm 1 has two carriers: 1.6 / 2
    // Levels are rounded to two decimals; 99 and 0 map to exactly 0 and -96 dB, as the table test
    // shows.
    EXPECT_EQ(o["eg"]["L"], Json({0, fmlRound(dx7LevelDb(80), 2), fmlRound(dx7LevelDb(70), 2), -96}));
    // Segment 2's time comes from rate byte 1 (50), rounded to four places.
    EXPECT_DOUBLE_EQ(o["eg"]["T"][1].get<double>(), fmlRound(dx7RateTime(50), 4));
    // The release runs from the loudest level (L1 here, 0 dB) down to L4.
    EXPECT_DOUBLE_EQ(o["rl"].get<double>(), fmlRound(std::min(20.0, dx7RateTime(60) + 0.05), 3));
    EXPECT_EQ(o["ks"], Json({{"bp", 60}, {"ld", 10}, {"rd", 20}, {"lc", 1}, {"rc", 2}, {"rs", 3}}));
    // Coarse 0 reads as ratio 0.5 rather than 0.
    EXPECT_DOUBLE_EQ(p["ops"][1]["r"].get<double>(), 0.5);
    // Algorithm 1: OP2 modulates OP1 at 2 pi times its amplitude.
    EXPECT_DOUBLE_EQ(p["m"][0][1].get<double>(), fmlRound(2 * M_PI * dx7LevelAmp(80), 4));
    EXPECT_EQ(p["dx"]["alg"], 1);
    EXPECT_EQ(p["dx"]["name"], "INIT VOICE");
}

// Feedback 7 is the largest value used; every operator gets level 99 so all six carriers share the
// output equally.
TEST(Dx7Import, FeedbackTransposeFixedAndCarrierShare) {
    Dx7Unpacked u = dx7InitVoice();
    u[134] = 31; // algorithm 32: six carriers, OP6 feeds back
    u[135] = 7;
    u[144] = 36; // an octave up
    for (int n = 1; n <= 6; ++n)
        dxOp(u, n)[16] = 99;
    uint8_t* op3 = dxOp(u, 3);
    // Byte 17 set to 1 puts OP3 in fixed mode, so coarse 2 and fine 64 give 10^(2 + 64 / 100) Hz,
    // and the octave transpose does not touch it.
    op3[17] = 1;
    op3[18] = 2;
    op3[19] = 64;
    const Json p = dx7ToFML(u);
    // OP1 is not fixed, so the transpose doubles its ratio to 2.
    EXPECT_DOUBLE_EQ(p["ops"][0]["r"].get<double>(), 2);
    EXPECT_NEAR(p["ops"][2]["fx"].get<double>(), std::pow(10, 2.64), 1e-9);
    // Feedback 7 appears as OP6's self-modulation at 2 pi * 0.5.
    EXPECT_DOUBLE_EQ(p["m"][5][5].get<double>(), fmlRound(2 * M_PI * 0.5, 4));
    // The carriers split 1.6 evenly: 1.6 / 6 = 0.267 each, as algorithm 1's two carriers get 0.8.
    for (int k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(p["ops"][k]["l"].get<double>(), fmlRound(1.6 / 6, 3)) << k;
}

TEST(Dx7Import, PitchEnvelopeAndLfo) {
    Dx7Unpacked u = dx7InitVoice();
    // Every pitch level at 50: the pitch envelope stays off.
    EXPECT_FALSE(dx7ToFML(u)["peg"]["on"].get<bool>());
    // Byte 130 is the first pitch level and byte 126 its rate; 99 maps to 47.625 semitones.
    u[130] = 99; // attack starts 47.625 st up... then back to 0
    u[126] = 80;
    const Json p = dx7ToFML(u);
    ASSERT_TRUE(p["peg"]["on"].get<bool>());
    EXPECT_DOUBLE_EQ(p["peg"]["L"][0].get<double>(), fmlRound(47.625, 3));
    // A segment's time is its pitch distance over its rate: 47.625 semitones at rate 80 for the
    // rise, and back to 0 at rate 99.
    EXPECT_DOUBLE_EQ(p["peg"]["T"][0].get<double>(), fmlRound(47.625 / dx7PitchRate(80), 4));
    EXPECT_DOUBLE_EQ(p["peg"]["T"][1].get<double>(), fmlRound(47.625 / dx7PitchRate(99), 4));
    // A segment that does not move the pitch still gets 0.001 s.
    EXPECT_DOUBLE_EQ(p["peg"]["T"][2].get<double>(), 0.001);
    // With depth 99 and byte 143 at 7 the LFO pitch depth reads as 12 semitones.
    u[139] = 99; // pitch depth
    u[143] = 7;
    u[140] = 0;
    u[137] = 35;
    u[138] = 99;
    u[142] = 4;
    u[141] = 0;
    const Json l = dx7ToFML(u)["lfo"];
    EXPECT_TRUE(l["on"].get<bool>());
    EXPECT_DOUBLE_EQ(l["pitch"].get<double>(), 12);
    EXPECT_DOUBLE_EQ(l["rate"].get<double>(), fmlRound(dx7LfoHz(35), 3));
    EXPECT_DOUBLE_EQ(l["delay"].get<double>(), 5.5);
    EXPECT_EQ(l["wave"], 4);
    EXPECT_FALSE(l["sync"].get<bool>());
    // Dropping byte 139 to 0 turns the whole LFO off, since byte 140 is also 0.
    u[139] = 0;
    EXPECT_FALSE(dx7ToFML(u)["lfo"]["on"].get<bool>());
}

Json twoOp() {
    Json p = fmlDefault(); // operator 2 modulates operator 1 at depth 2
    return p;
}

// matchTxt starting with "Algorithm " (rfind at 0) marks an exact fit; the one link of the default
// patch is kept.
TEST(Dx7Export, TwoOperatorPatchMatchesExactly) {
    const Dx7Export e = fmlToDX7(twoOp(), "two op");
    EXPECT_EQ(e.matchTxt.rfind("Algorithm ", 0), 0u) << e.matchTxt;
    EXPECT_NE(e.matchTxt.find(" matches the routing exactly"), std::string::npos) << e.matchTxt;
    EXPECT_EQ(e.match.kept, 1);
    // Re-imported, the link and the carrier are still there.
    const Json back = dx7ToFML(e.u);
    const int car = 0;
    EXPECT_GT(back["ops"][car]["l"].get<double>(), 0.5);
    // Depth 2 passes through integer byte fields, so it comes back only within 0.15.
    EXPECT_NEAR(back["m"][0][1].get<double>(), 2, 0.15);
    // Counts operators above 0.001 level, the same threshold the fit uses for a carrier; only one
    // may be heard.
    int heard = 0;
    for (int k = 0; k < 6; ++k)
        heard += back["ops"][k]["l"].get<double>() > 0.001;
    EXPECT_EQ(heard, 1);
    EXPECT_NEAR(back["ops"][1]["r"].get<double>(), 2, 1e-9);
}

// Ratio becomes coarse * (1 + fine / 100), e.g. 1.41 gives coarse 1 fine 41, with coarse 0 meaning
// 0.5; fixed frequencies use 10^(coarse + fine / 100), so 440 Hz gives 2 and 64 and 5 Hz gives 0
// and 70.
TEST(Dx7Export, FrequencyCases) {
    const struct {
        Json op;
        int mode, coarse, fine;
    } cases[] = {
        {{{"r", 1.41}}, 0, 1, 41}, {{{"r", 0.5}}, 0, 0, 0},           {{{"r", 1}, {"fx", 440}}, 1, 2, 64},
        {{{"r", 7}}, 0, 7, 0},     {{{"r", 1}, {"fx", 5}}, 1, 0, 70},
    };
    for (const auto& c : cases) {
        Json p = fmlDefault();
        // Only operator 1 is replaced; the routing of the default patch stays.
        p["ops"][0] = FMX_OP(1, 0.9, c.op);
        const Dx7Export e = fmlToDX7(p);
        // Operator 1 sits on DX7 OP1 in the identity fit of a two-operator patch.
        ASSERT_EQ(e.match.place[0], 0);
        // Offset 105 is OP1; bytes 17, 18 and 19 are mode, coarse and fine.
        EXPECT_EQ(e.u[126 - 21 + 17], c.mode) << c.op.dump();
        EXPECT_EQ(e.u[126 - 21 + 18], c.coarse) << c.op.dump();
        EXPECT_EQ(e.u[126 - 21 + 19], c.fine) << c.op.dump();
    }
}

// Each feature the DX7 cannot hold adds one note, in a fixed order: ratio, wave, FM mode, LFO
// depth.
TEST(Dx7Export, NotesAndName) {
    Json p = fmlDefault();
    p["ops"][1]["r"] = 0.3;
    p["ops"][1]["w"] = 1;
    p["mode"] = 1;
    p["lfo"] = {{"on", true}, {"pitch", 20}};
    const Dx7Export e = fmlToDX7(p, "my patch é!");
    const std::vector<std::string> want = {
        "OP2 ratio 0.3 became 0.5", "OP2 uses a triangle wave; the DX7 only has sines",
        "this patch uses linear FM; the DX7 does phase modulation, so the tone will differ",
        "LFO pitch depth was limited to ±12 semitones"};
    EXPECT_EQ(e.notes, want);
    // The name fills bytes 145..154, upper-cased and padded with spaces to ten bytes; the accented
    // letter and the mark do not survive.
    EXPECT_EQ(std::string(e.u.begin() + 145, e.u.begin() + 155), "MY PATCH  ");
    // The clamped 12-semitone depth is written as the highest byte, 99.
    EXPECT_EQ(e.u[139], 99);
    p["mode"] = 2;
    EXPECT_EQ(fmlToDX7(p).notes[2],
              "this patch uses through-zero FM; the DX7 does phase modulation, so the tone will differ");
    // With no name given, the export uses its default name.
    EXPECT_EQ(dx7VoiceName(fmlToDX7(fmlDefault()).u), "SONORVALE");
}

// Six operators each modulating the five others make 6 * 5 = 30 links.
TEST(Dx7Export, LostLinksAreReported) {
    // Every operator modulates every other: no algorithm keeps all 30 links.
    Json p = fmlDefault();
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 6; ++j)
            p["m"][k][j] = k == j ? 0.0 : 1.0;
    const Dx7Export e = fmlToDX7(p);
    EXPECT_EQ(e.matchTxt.rfind("Closest DX7 algorithm is ", 0), 0u) << e.matchTxt;
    EXPECT_NE(e.matchTxt.find(" of 30 modulation links kept"), std::string::npos) << e.matchTxt;
    // The text's parts, singular and plural.
    Dx7Match m;
    m.alg = 4;
    m.links = 3;
    m.kept = 1;
    m.lostCarriers = 2;
    m.feedbackLost = true;
    EXPECT_EQ(dx7MatchText(m), "Closest DX7 algorithm is 5: 1 of 3 modulation links kept, 2 carriers could not stay "
                               "audible, the feedback could not be placed");
    m.kept = 3;
    m.lostCarriers = 1;
    m.feedbackLost = false;
    EXPECT_EQ(dx7MatchText(m), "Closest DX7 algorithm is 5: 3 of 3 modulation links kept, 1 carrier could not stay "
                               "audible");
    m.lostCarriers = 0;
    m.extraLinks = 1;
    EXPECT_EQ(dx7MatchText(m), "Algorithm 5 matches the routing exactly (1 extra DX7 link carry an unused operator)");
    m.extraLinks = 0;
    EXPECT_EQ(dx7MatchText(m), "Algorithm 5 matches the routing exactly");
}

TEST(Dx7Export, FeedbackRoundTrips) {
    Json p = fmlDefault();
    // Import maps feedback 7 to 2 pi * 0.5; here 2 pi * 0.25 must export one step lower, as 6.
    p["m"][1][1] = 2 * M_PI * 0.25; // OP2 feeds back on itself, feedback 6 at full level
    p["m"][0][1] = 2 * M_PI;
    const Dx7Export e = fmlToDX7(p);
    // An exact self-loop placement means no feedback loss is mentioned.
    EXPECT_EQ(e.matchTxt.find("feedback"), std::string::npos) << e.matchTxt;
    EXPECT_EQ(e.u[135], 6);
}

TEST(Dx7Export, ImportedVoicesSurviveExport) {
    // A voice of every algorithm with distinct operator settings comes back as itself.
    for (int a = 0; a < 32; ++a) {
        Dx7Unpacked u = dx7InitVoice();
        u[134] = static_cast<uint8_t>(a);
        u[135] = 5;
        for (int n = 1; n <= 6; ++n) {
            uint8_t* o = dxOp(u, n);
            o[16] = static_cast<uint8_t>(70 + 4 * n);
            o[18] = static_cast<uint8_t>(n);
            o[0] = static_cast<uint8_t>(40 + n);
            o[5] = static_cast<uint8_t>(60 + n);
        }
        const Dx7Export e = fmlToDX7(dx7ToFML(u), "ROUND TRIP");
        EXPECT_EQ(e.u[134], a) << e.matchTxt;
        // Algorithms 4 and 6 feed back from another operator, which no routing holds as a link.
        if (a != 3 && a != 5) {
            EXPECT_EQ(e.matchTxt.rfind("Algorithm ", 0), 0u) << a << ": " << e.matchTxt;
        }
        for (int n = 1; n <= 6; ++n) {
            const uint8_t* got = &e.u[static_cast<size_t>(21 * (6 - n))];
            // Output level may move by one step through the level and amplitude conversion.
            EXPECT_NEAR(got[16], 70 + 4 * n, 1) << "alg " << a + 1 << " OP" << n;
            EXPECT_EQ(got[18], n) << "alg " << a + 1 << " OP" << n;
            // Neighbouring rates can share a speed: the time is what must survive.
            EXPECT_DOUBLE_EQ(dx7RateTime(got[0]), dx7RateTime(40 + n));
            EXPECT_EQ(got[5], 60 + n);
        }
        EXPECT_EQ(e.u[135], 5) << a;
    }
}

} // namespace dx7_convert_test
} // namespace sv
