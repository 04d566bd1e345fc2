// The theory commands of sonorvale-cli: JSON answers and errors for bad input.
#include "core/util/json.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace sv {
namespace theory_cli_test {

// exitCode stays -1 when the pipe cannot be opened or the process does not exit normally, so a
// test expecting 0 or 1 fails.
struct CliRun {
    int exitCode = -1;
    std::string out;
};

// The shell runs the built CLI with "theory" in front of args. The arguments go into the command
// line without quoting, so the test strings carry their own shell quoting, as in 'Minor
// pentatonic' and $(printf ...). Stderr is thrown away, so out holds only what the CLI writes to
// stdout.
CliRun cli(const std::string& args) {
    const std::string cmd = std::string(sv::test::binDir()) + "/sonorvale-cli theory " + args + " 2>/dev/null";
    CliRun r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    // The loop reads 4096-byte chunks until end of file. Appending exactly n bytes keeps any byte,
    // including NUL, in the captured text.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    int status = pclose(pipe);
    // A process ended by a signal has no exit status, so it is reported as -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// This helper is for the success cases. It expects exit 0 and a JSON object, but it still returns
// the parsed value when those checks fail, so the caller's own checks run and report too.
Json cliJson(const std::string& args) {
    CliRun r = cli(args);
    EXPECT_EQ(r.exitCode, 0) << args;
    Json j = parseJson(r.out);
    EXPECT_TRUE(j.is_object()) << args << ": " << r.out;
    return j;
}

// F major starts at MIDI 65 and runs to 76. "spelled" uses plain ASCII accidentals ("Bb"), while
// "names" adds the octave and a typographic flat. The seventh triad is the diminished vii.
TEST(TheoryCli, ScaleSpellsNotesAndChords) {
    Json j = cliJson("scale F major");
    EXPECT_EQ(j["scale"], "Major (Ionian)");
    EXPECT_EQ(j["spelled"], Json({"F", "G", "A", "Bb", "C", "D", "E"}));
    EXPECT_EQ(j["midi"], Json({65, 67, 69, 70, 72, 74, 76}));
    EXPECT_EQ(j["names"][3], "B\u266d4");
    EXPECT_EQ(j["triads"][6]["roman"], "vii\u00b0");
    EXPECT_EQ(j["sevenths"][6]["name"], "Em7\u266d5");
    // Five-note scales have no diatonic chords.
    EXPECT_FALSE(cliJson("scale A 'Minor pentatonic'").contains("triads"));
}

TEST(TheoryCli, ChordReadsSymbolsWithBass) {
    Json j = cliJson("chord 'F#m7b5'");
    EXPECT_EQ(j["name"], "F\u266fm7\u266d5");
    EXPECT_EQ(j["fullName"], "Half-diminished 7th");
    EXPECT_EQ(j["midi"], Json({66, 69, 72, 76}));

    // With inversion 1, the voicing is E G C (64 67 72), and the bass E is added an octave below
    // at 52.
    Json slash = cliJson("chord C/E --inversion 1");
    EXPECT_EQ(slash["name"], "C/E");
    EXPECT_EQ(slash["midi"], Json({52, 64, 67, 72}));

    // "Cb5" is read as root Cb with the power-chord symbol "5", not as C with a flat fifth. A
    // plain "Bb" has the empty symbol, which is the major chord.
    EXPECT_EQ(cliJson("chord Cb5")["root"], "Cb");
    EXPECT_EQ(cliJson("chord Bb")["sym"], "");
}

TEST(TheoryCli, RomanAndVoiceLeadFollowTheKey) {
    // In Eb, ii is F, so ii7 becomes Fm7. V7 is built on Bb and spelled Bb D F Ab.
    Json roman = cliJson("roman ii7-V7-Imaj7 --key Eb");
    ASSERT_EQ(roman["chords"].size(), 3u);
    EXPECT_EQ(roman["chords"][0]["name"], "Fm7");
    EXPECT_EQ(roman["chords"][1]["spelled"], Json({"Bb", "D", "F", "Ab"}));
    EXPECT_EQ(roman["chords"][2]["roman"], "Imaj7");

    // In A minor, V7 still comes out as E7, the major-third dominant.
    Json minor = cliJson("roman V7 --key A --mode minor");
    EXPECT_EQ(minor["mode"], "Natural minor (Aeolian)");
    EXPECT_EQ(minor["chords"][0]["name"], "E7");

    // From C major (60 64 67), the V chord moves least to 59 62 67: G stays put while C and E step
    // down to B and D. With --block, the V chord is instead in root position from 55.
    Json lead = cliJson("voice-lead I V --key C");
    EXPECT_EQ(lead["chords"][0]["midi"], Json({60, 64, 67}));
    EXPECT_EQ(lead["chords"][1]["midi"], Json({59, 62, 67}));
    Json block = cliJson("voice-lead I V --key C --block");
    EXPECT_EQ(block["chords"][1]["midi"], Json({55, 59, 62}));
}

// A C E G (57 60 64 67) gives two matches, C6 first and then Am7. With E in the bass, C E G is
// named C/E and flagged as an inversion. The cluster 0 1 2 matches nothing.
TEST(TheoryCli, IdentifyNamesNotes) {
    Json j = cliJson("identify 57 60 64 67");
    ASSERT_EQ(j["matches"].size(), 2u);
    EXPECT_EQ(j["matches"][0]["name"], "C6");
    EXPECT_EQ(j["matches"][1]["name"], "Am7");
    Json bass = cliJson("identify C E G --bass E2");
    EXPECT_EQ(bass["matches"][0]["name"], "C/E");
    EXPECT_EQ(bass["matches"][0]["inversion"], true);
    EXPECT_TRUE(cliJson("identify 0 1 2")["matches"].empty());
}

// Key 7 in minor is Bb minor with five flats. Its note names the enharmonic key with seven sharps.
// There are 8 triads: the last is the harmonic-minor V, built on F and shown as the major triad
// "F". Key 0 has no accidentals and no "note" field. Key 6 is labelled with both spellings.
TEST(TheoryCli, KeyPrintsTheKeyPanelFacts) {
    Json j = cliJson("key 7 --mode minor");
    EXPECT_EQ(j["name"], "B\u266d minor");
    EXPECT_EQ(j["signature"], "B\u266d E\u266d A\u266d D\u266d G\u266d");
    EXPECT_EQ(j["relative"], "D\u266d major");
    EXPECT_EQ(j["note"], "Enharmonic: A\u266f minor (7\u266f)");
    EXPECT_EQ(j["triads"].size(), 8u);
    EXPECT_EQ(j["triads"][7]["numeral"], "V \u00b7 harm.");
    EXPECT_EQ(j["triads"][7]["name"], "F");
    Json c = cliJson("key 0");
    EXPECT_EQ(c["accidentals"], "0");
    EXPECT_EQ(c["accidentalsWord"], "no accidentals");
    EXPECT_EQ(j["accidentals"], "5\u266d");
    EXPECT_EQ(j["accidentalsWord"], "flats");
    EXPECT_FALSE(c.contains("note"));
    EXPECT_EQ(c["sevenths"][6]["numeral"], "vii\u00f87");
    EXPECT_EQ(cliJson("key 6")["label"], "F\u266f/G\u266d");
}

// There are 16 progressions in major and 14 in minor. Entry 6 in C shows the borrowed flat VII as
// Bb.
TEST(TheoryCli, ProgsListsTheTableInAKey) {
    Json major = cliJson("progs --key C");
    ASSERT_EQ(major["progressions"].size(), 16u);
    EXPECT_EQ(major["progressions"][6]["name"], "Mixolydian rock");
    EXPECT_EQ(major["progressions"][6]["chords"], Json({"C", "B\u266d", "F", "C"}));
    EXPECT_EQ(major["progressions"][6]["shown"], "I \u266dVII IV I");
    Json minor = cliJson("progs --key A --mode minor");
    ASSERT_EQ(minor["progressions"].size(), 14u);
    EXPECT_EQ(minor["progressions"][2]["chords"], Json({"Am", "G", "F", "E"}));
}

// Every bad input must exit with 1 and write nothing to stdout. The inputs cover the letter H, an
// unknown scale, an unknown chord, a bad slash bass, an unknown numeral, an unknown mode, and
// degree VI in a five-note scale. They also cover a non-number note, a stray byte 0xFF, keys
// outside 0..11 or non-numeric, and modes these commands do not accept.
TEST(TheoryCli, BadInputIsAnErrorWithoutOutput) {
    for (const char* args :
         {"scale H major", "scale C bebop", "chord Cq", "chord C/H", "roman X --key C",
          "roman I --key C --mode nothing", "roman VI --key C --mode 'Major pentatonic'", "identify 60 zz",
          "voice-lead I --key Q", "chord \"$(printf 'C\\377')\"", "key 12", "key -1", "key x",
          "key 3 --mode dorian", "progs --key H", "progs --key A --mode sad"}) {
        CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_TRUE(r.out.empty()) << args << ": " << r.out;
    }
}

} // namespace theory_cli_test
} // namespace sv
