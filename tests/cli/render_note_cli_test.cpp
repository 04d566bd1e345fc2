// sonorvale-cli render-note: notes of a patch into a float WAV, and clear errors for bad input.
#include "core/audio/level/auto_level.hpp"
#include "core/audio/level/note_render.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace render_note_cli_test {

// Exit status and stderr; stdout is handed back only through the optional out pointer.
struct CliRun {
    int code;
    std::string err;
};

CliRun cli(const std::string& args, std::string* out = nullptr) {
    const fs::path err = fs::temp_directory_path() / ("sv-rn-err-" + std::to_string(::getpid()));
    const fs::path so = fs::temp_directory_path() / ("sv-rn-out-" + std::to_string(::getpid()));
    // std::system runs the command with stdout and stderr sent to temp files named by the process
    // id, which are read back after the child ends.
    const std::string cmd = std::string(sv::test::binDir()) + "/sonorvale-cli render-note " + args + " >" +
                            so.string() + " 2>" + err.string();
    const int status = std::system(cmd.c_str());
    // Stdout is read only when a caller asks for it, but its file is removed either way.
    if (out) {
        std::ifstream o(so);
        *out = std::string((std::istreambuf_iterator<char>(o)), std::istreambuf_iterator<char>());
    }
    fs::remove(so);
    std::ifstream in(err);
    std::string e((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(err);
    return {WEXITSTATUS(status), e};
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("sv-rn-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Header and interleaved samples of a WAV read back from disk.
struct Wav {
    SF_INFO info{};
    std::vector<float> frames; // interleaved
};

Wav readWav(const fs::path& p) {
    Wav w;
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &w.info);
    // If opening fails, a Wav with zeroed info and no samples is returned, so frame checks see 0
    // and peaks see nothing.
    if (!f) return w;
    // The buffer holds frames × channels floats.
    w.frames.resize(static_cast<size_t>(w.info.frames * w.info.channels));
    sf_readf_float(f, w.frames.data(), w.info.frames);
    sf_close(f);
    return w;
}

double peakBetween(const Wav& w, double from, double to) {
    double p = 0;
    for (auto i = static_cast<sf_count_t>(from * w.info.samplerate);
         i < static_cast<sf_count_t>(to * w.info.samplerate); ++i)
        p = std::max(p, double(std::abs(w.frames[static_cast<size_t>(i * w.info.channels)])));
    return p;
}

TEST(RenderNoteCli, RendersABuiltinNoteAsStereoFloat) {
    TempDir d;
    const fs::path out = d.path / "keys.wav";
    const CliRun r =
        cli("--builtin keys --note 60 --vel 0.8 --dur 0.5 --tail 0.5 --rate 44100 -o " + out.string());
    ASSERT_EQ(r.code, 0) << r.err;
    const Wav w = readWav(out);
    EXPECT_EQ(w.info.samplerate, 44100);
    EXPECT_EQ(w.info.channels, 2);
    EXPECT_EQ(w.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(w.info.frames, 44100);
    EXPECT_GT(peakBetween(w, 0.05, 0.4), 0.01);
}

TEST(RenderNoteCli, RendersAFactoryPatchByName) {
    TempDir d;
    const fs::path out = d.path / "acid.wav";
    // The name holds spaces and parentheses, so it is double-quoted for the shell. With no --rate
    // the length is checked at 48000 Hz: (0.5 + 0.3) × 48000 = 38400 frames.
    const CliRun r = cli("--preset \"Acid 303 (ladder)\" --note 48 --dur 0.5 --tail 0.3 -o " + out.string());
    ASSERT_EQ(r.code, 0) << r.err;
    const Wav w = readWav(out);
    EXPECT_EQ(w.info.frames, static_cast<sf_count_t>(0.8 * 48000));
    EXPECT_GT(peakBetween(w, 0.05, 0.4), 0.01);
}

TEST(RenderNoteCli, PlaysASequenceFromAPatchFile) {
    TempDir d;
    const fs::path patch = d.path / "p.json";
    std::ofstream(patch)
        << R"({"osc": [{"on": true, "wave": "sine", "level": 1}], "aenv": {"a": 0.005, "s": 1, "r": 0.05}})";
    const fs::path out = d.path / "seq.wav";
    // --seq takes note:start:duration triples: 60 at 0 s for 0.3 s, then 67 at 0.6 s for 0.3 s.
    // The last note ends at 0.9 s, and with the 0.3 s tail that makes 1.2 s, or 57600 frames.
    const CliRun r =
        cli("--patch " + patch.string() + " --seq \"60:0:0.3,67:0.6:0.3\" --tail 0.3 -o " + out.string());
    ASSERT_EQ(r.code, 0) << r.err;
    const Wav w = readWav(out);
    EXPECT_EQ(w.info.frames, static_cast<sf_count_t>(1.2 * 48000));
    // The first note must sound between 0.1 and 0.25 s, and the second between 0.7 and 0.85 s.
    EXPECT_GT(peakBetween(w, 0.1, 0.25), 0.05);
    EXPECT_LT(peakBetween(w, 0.45, 0.55), 1e-3); // the gap between the notes
    EXPECT_GT(peakBetween(w, 0.7, 0.85), 0.05);
}

double peakOf(const Wav& w) {
    // Whole-file peak, from 0 to frames ÷ rate seconds.
    return peakBetween(w, 0, double(w.info.frames) / w.info.samplerate);
}

// A plain sine patch at the given level and trim (dB), as JSON text.
std::string sineJson(double level, double trim) {
    // std::to_string prints six decimals, for example 0.5 becomes 0.500000, which is still valid
    // JSON.
    return R"({"osc": [{"on": true, "wave": "sine", "level": )" + std::to_string(level) +
           R"(}], "aenv": {"a": 0.005, "s": 1, "r": 0.05}, "trim": )" + std::to_string(trim) + "}";
}

TEST(RenderNoteCli, AppliesThePatchTrimAsTheSynthesisTabDoes) {
    TempDir d;
    double peaks[2] = {};
    for (int i = 0; i < 2; ++i) {
        const fs::path patch = d.path / ("t" + std::to_string(i) + ".json");
        // The same patch with trim 0 dB and with trim −12 dB.
        std::ofstream(patch) << sineJson(0.5, i == 0 ? 0 : -12);
        const fs::path out = d.path / ("t" + std::to_string(i) + ".wav");
        const CliRun r = cli("--patch " + patch.string() + " --dur 0.3 --tail 0.1 -o " + out.string());
        ASSERT_EQ(r.code, 0) << r.err;
        peaks[i] = peakOf(readWav(out));
    }
    ASSERT_GT(peaks[0], 0.01);
    // Trim −12 dB should scale the peak by 10^(−12/20) ≈ 0.251, within 0.002.
    EXPECT_NEAR(peaks[1] / peaks[0], std::pow(10.0, -12.0 / 20), 0.002);
}

TEST(RenderNoteCli, AutoLevelBringsThePatchToTheSynthesisTabsLevel) {
    TempDir d;
    // A quiet patch is boosted, a loud one (trim +12) is cut, each by what the tab's measurement
    // of note 60 gives with the default settings.
    for (const auto& [level, trim] : {std::pair{0.05, 0.0}, std::pair{1.0, 12.0}}) {
        const std::string json = sineJson(level, trim);
        const fs::path patch = d.path / "p.json";
        std::ofstream(patch) << json;
        const fs::path plain = d.path / "plain.wav", levelled = d.path / "levelled.wav";
        const std::string common = "--patch " + patch.string() + " --chord 57,60,64 --dur 0.4 --tail 0.1 -o ";
        std::string said;
        ASSERT_EQ(cli(common + plain.string()).code, 0);
        // The second run adds --auto-level and captures stdout to show it stays empty.
        const CliRun r = cli("--auto-level " + common + levelled.string(), &said);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(said, ""); // nothing new on standard output

        // The expected gain is computed in-process with the same renderer, note 60 and the default
        // NormCfg. The ratio of the two files' peaks must match it: a +6 dB gain, for example,
        // means a ratio of about 2.0.
        sv::NormMeasurer measurer{sv::PatchRenderer(sv::renderNormNote)};
        const double loudness = measurer.normMeasure(sv::readPatchText(json).value(), 60);
        ASSERT_TRUE(std::isfinite(loudness));
        const double gainDb = sv::autoLevelGainDb(sv::NormCfg{}, loudness);
        EXPECT_NE(gainDb, 0.0);
        // The quiet patch at level 0.05 must get a boost, and the patch with trim +12 a cut.
        EXPECT_EQ(gainDb > 0, trim == 0) << "loudness " << loudness;
        EXPECT_NEAR(peakOf(readWav(levelled)) / peakOf(readWav(plain)), std::pow(10.0, gainDb / 20), 0.01)
            << "level " << level << ", trim " << trim;
    }
}

TEST(RenderNoteCli, HelpSaysWhichLevelRulesApply) {
    std::string help;
    ASSERT_EQ(cli("--help", &help).code, 0);
    // The help text must mention each of these terms.
    for (const char* text : {"trim", "--auto-level", "-20 LUFS", "--master", "--chord"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(RenderNoteCli, RejectsBadInputWithAMessage) {
    TempDir d;
    const fs::path bad = d.path / "bad.json";
    std::ofstream(bad) << "{not json";
    const std::string out = " -o " + (d.path / "x.wav").string();
    // Each case must exit nonzero with its fragment on stderr. For example, note 128 is past the
    // MIDI range of 0 to 127, and "60:0" lacks the duration part.
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--patch " + bad.string() + out, "bad.json"},
        {"--patch " + (d.path / "missing.json").string() + out, "cannot read"},
        {"--builtin organ" + out, "unknown built-in patch"},
        {out, "give one of --patch"},
        {"--builtin init --preset Supersaw" + out, "give one of --patch"},
        {"--preset \"No such patch\"" + out, "unknown factory patch"},
        {"--builtin init --note 128" + out, "MIDI note"},
        {"--builtin init --vel 2" + out, "velocity"},
        {"--builtin init --dur 0" + out, "duration"},
        {"--builtin init --rate 100" + out, "rate"},
        {"--builtin init --chord 60,x" + out, "MIDI note"},
        {"--builtin init --seq 60:0" + out, "note:start:duration"},
        {"--builtin init --chord 60 --seq 60:0:1" + out, "not both"},
    };
    for (const auto& c : cases) {
        const CliRun r = cli(c.args);
        EXPECT_NE(r.code, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << " -> " << r.err;
    }
    // None of the failing runs may create the output file.
    EXPECT_FALSE(fs::exists(d.path / "x.wav"));
}

} // namespace render_note_cli_test
