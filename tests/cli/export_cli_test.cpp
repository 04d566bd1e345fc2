// sonorvale-cli export midi|wav on a data folder: the stored loop and song as files that outside
// readers accept, progress on standard error, the result as JSON, and clear refusals.
#include "cli_run.hpp"
#include "core/util/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace export_cli_test {

using sv::test::CliRun;
using sv::test::runCli;
using sv::test::shellQuote;
using sv::test::slurp;
using sv::test::TempDir;

// An ASSERT inside a void helper only returns from the helper, so the calling test carries on
// after a failure. The JSON is quoted as one shell word.
void storeSet(const TempDir& d, const std::string& key, const std::string& json) {
    ASSERT_EQ(runCli(d, "store set " + key + " " + shellQuote(json)).code, 0);
}

// A Python with mido, when the machine has one.
std::string midoPython() {
    for (const char* py : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(py) + " -c 'import mido' >/dev/null 2>&1").c_str()) == 0) return py;
    return "";
}

// Returns all of a shell command's standard output, or an empty string if popen fails. The
// command's exit status is ignored.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// A loop at 100 BPM with swing 70 and one C chord. It has two melody notes on key 72 and a
// two-syllable sung line, "hel-" with phonemes and "lo", spanning two bars.
const char* SUNG_LOOP = R"({"bpm":100,"swing":70,"prog":[{"root":"C","sym":""}],"style":"block",
  "melody":[{"st":0,"len":2,"m":72},{"st":1,"len":2,"m":72}],
  "vocal":[{"st":0,"len":4,"m":64,"t":"hel-","ph":"h e l"},{"st":4,"len":4,"m":65,"t":"lo"}],"vbars":2})";

TEST(ExportCli, MidiOfTheStoredLoopReadsBackInAStandardReader) {
    TempDir d;
    storeSet(d, "hp", SUNG_LOOP);
    const fs::path f = d.path / "loop.mid";
    const CliRun r = runCli(d, "export midi --loop 1 -o " + f.string());
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["kind"], "loop");
    // The suggested name carries the tempo from the stored loop.
    EXPECT_EQ(j["suggestedName"], "sonorvale-A-100bpm-loop.mid");
    const std::string bytes = slurp(f);
    ASSERT_GT(bytes.size(), 14u);
    EXPECT_EQ(bytes.substr(0, 4), "MThd");
    // The byte count in the JSON must equal the file's size.
    EXPECT_EQ(j["bytes"], bytes.size());
    EXPECT_EQ(j["message"].get<std::string>().substr(0, 15), "Saved loop.mid ");

    const std::string py = midoPython();
    if (py.empty()) GTEST_SKIP() << "python3-mido is not installed";
    // The script prints four lines: type, ticks per beat and track names; the lyrics; the first
    // four melody note events with their delta ticks; and the length in seconds. Two 4/4 bars at
    // 100 BPM are 8 × 0.6 = 4.8 s before the ringing hat.
    const std::string check = run(py + " -c " + shellQuote(R"(
import mido, sys
m = mido.MidiFile(sys.argv[1])
print(m.type, m.ticks_per_beat, '|'.join(t.name for t in m.tracks))
print(' '.join(x.text for t in m.tracks for x in t if x.type == 'lyrics'))
mel = [x for x in m.tracks[2] if x.type in ('note_on', 'note_off')]
print(' '.join('%s:%d' % (x.type, x.time) for x in mel[:4]))
print(round(m.length, 3))
)") + " " + f.string());
    // Two bars (the sung line is longer than the one chord) at 100 BPM, the swung last hat
    // ringing past 4.8 s; swing 70 % puts the second melody note 34 ticks in, and the first note
    // (42 ticks long) ends where its key strikes again.
    EXPECT_EQ(check,
              "1 96 |Chords|Melody|Vocal|Drums\nhel lo\nnote_on:0 note_off:34 note_on:0 note_off:42\n4.85\n");
}

TEST(ExportCli, WavOfTheLoopReadsBackWithRateLengthAndPeak) {
    TempDir d;
    // A single A minor chord at 120 BPM, with the rest left to defaults.
    storeSet(d, "hp", R"({"bpm":120,"prog":[{"root":"A","sym":"m"}]})");
    const fs::path f = d.path / "loop.wav";
    const CliRun r = runCli(d, "export wav --loop 1 --quality 2 -o " + f.string());
    ASSERT_EQ(r.code, 0) << r.err;
    // Progress lines go to standard error so that standard output holds only the JSON.
    EXPECT_NE(r.err.find("Rendering audio\u2026 longer songs take a while."), std::string::npos);
    EXPECT_NE(r.err.find("Rendering audio\u2026 100%"), std::string::npos);
    const sv::Json j = sv::parseJson(r.out);
    EXPECT_EQ(j["renderRate"], 88200);
    EXPECT_EQ(j["nonFinite"], 0);
    // Quality 2 renders at 88200 Hz. For example, 5 s is 441000 render frames, which halves to
    // 220500 frames at the file's 44100 Hz.
    const int64_t frames = (int64_t(std::ceil(5.0 * 88200))) / 2; // 2 s of loop + 3 s tail
    EXPECT_EQ(j["frames"], frames);
    SF_INFO info{};
    SNDFILE* s = sf_open(f.c_str(), SFM_READ, &info);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, frames);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<short> pcm(size_t(info.frames) * 2);
    sf_readf_short(s, pcm.data(), info.frames);
    sf_close(s);
    int peak = 0;
    for (short v : pcm)
        peak = std::max(peak, std::abs(int(v)));
    // The file's peak must match the reported peak, capped at 0.98, within two 16-bit steps. It
    // must also be well above silence.
    const double expect = std::min(0.98, j["peak"].get<double>());
    EXPECT_NEAR(peak / 32767.0, expect, 2.0 / 32767);
    EXPECT_GT(peak, 1000);

    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const std::string stat = run("sox " + f.string() + " -n stat 2>&1");
    EXPECT_NE(stat.find("Samples read:"), std::string::npos) << stat;
    // sox counts samples over both channels, so it must report frames * 2.
    EXPECT_NE(stat.find(std::to_string(frames * 2)), std::string::npos) << stat;
}

TEST(ExportCli, SongFromTheStoreAndItsRefusals) {
    TempDir d;
    const fs::path f = d.path / "song.mid";
    // With no song stored, the export exits with code 1 and writes no file.
    CliRun r = runCli(d, "export midi --song -o " + f.string());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "error: Add sections to the song first.\n");
    EXPECT_FALSE(fs::exists(f));
    // One scene with a kick on each beat of its 16 steps. Verse plays it for 2 bars with drums
    // muted, and Chorus for 1 bar unmuted.
    storeSet(d, "song", R"({"scenes":[{"id":"abc123","name":"A","prog":[{"root":"D","sym":"m"}],
      "drum":{"kick":[1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0]}}],
      "secs":[{"id":"s1","name":"Verse","bars":2,"scene":"abc123","mutes":{"drums":true}},
              {"id":"s2","name":"Chorus","bars":1,"scene":"abc123","mutes":{}}]})");
    r = runCli(d, "export midi --song -o " + f.string());
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    EXPECT_EQ(j["kind"], "song");
    // Three bars of stabs (3 notes x 4 x 3) and kicks only in the unmuted last bar.
    EXPECT_EQ(j["notes"], 36 + 4);

    // Out-of-range option values exit 2, and a write into a missing folder exits 1. Messages are
    // compared as prefixes, so the write error may continue with more text.
    struct Bad {
        std::string args, err;
        int code;
    } bad[] = {
        {"export midi --loop 3 -o x.mid", "error: --loop must be 1, 4 or 8\n", 2},
        {"export wav --quality 3 -o x.wav", "error: --quality must be 1, 2 or 4\n", 2},
        {"export midi -o " + (d.path / "no" / "such" / "x.mid").string(), "error: could not write", 1}};
    for (const auto& b : bad) {
        r = runCli(d, b.args);
        EXPECT_EQ(r.code, b.code) << b.args;
        EXPECT_EQ(r.err.substr(0, b.err.size()), b.err) << b.args;
    }
}

} // namespace export_cli_test
