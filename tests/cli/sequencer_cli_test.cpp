// sonorvale-cli sequencer collect|render on a data folder: the stored song's notes as JSON and a
// render that plays each track's sound, the FM Lab's stored patch included, at the notes' pitch.
#include "cli_run.hpp"
#include "core/compose/sequencer/seq_model.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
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

namespace sequencer_cli_test {

using sv::test::CliRun;
using sv::test::runCli;
using sv::test::shellQuote;
using sv::test::TempDir;

void storeSet(const TempDir& d, const std::string& key, const sv::Json& value) {
    ASSERT_EQ(runCli(d, "store set " + key + " " + shellQuote(value.dump())).code, 0);
}

// Frequency from the spacing of the first and last rising zero crossings.
double pitchHz(const std::vector<short>& lr, double rate, double t0, double t1) {
    double first = -1, last = -1;
    int count = 0;
    const size_t a = size_t(t0 * rate), e = std::min(size_t(t1 * rate), lr.size() / 2);
    for (size_t i = a + 1; i < e; ++i) {
        const double x0 = lr[2 * (i - 1)], x1 = lr[2 * i];
        if (x0 < 0 && x1 >= 0) {
            const double at = double(i - 1) + x0 / (x0 - x1);
            if (first < 0) first = at;
            last = at;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * rate / (last - first) : 0;
}


TEST(SequencerCli, RendersTheFmLabSoundFromTheStoredLabPatch) {
    TempDir d;
    // One whole-bar A3 on track 2, the other tracks silent.
    sv::SqDoc doc = sv::seqDefaults();
    for (auto& t : doc.tracks)
        for (auto& p : t.pats)
            p.notes.clear();
    doc.tracks[1].src = "fml";
    sv::SqNote n;
    n.m = 57;
    n.l = 16;
    doc.tracks[1].pats[0].notes = {n};
    storeSet(d, "seq2", sv::seqToJson(doc));
    // The Lab's patch: a lone carrier at twice the key's frequency.
    sv::Json fml = sv::fmlDefault();
    fml["ops"][0]["r"] = 2;
    fml["m"][0][1] = 0;
    storeSet(d, "fmlab", fml);

    const CliRun c = runCli(d, "sequencer collect");
    ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_FALSE(sv::parseJson(c.out)["empty"].get<bool>());

    const fs::path f = d.path / "seq.wav";
    const CliRun r = runCli(d, "sequencer render --bars 1 --quality 1 -o " + f.string());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sv::parseJson(r.out)["nonFinite"], 0);
    SF_INFO info{};
    SNDFILE* s = sf_open(f.c_str(), SFM_READ, &info);
    ASSERT_NE(s, nullptr);
    std::vector<short> pcm(size_t(info.frames) * 2);
    sf_readf_short(s, pcm.data(), info.frames);
    sf_close(s);
    EXPECT_NEAR(pitchHz(pcm, info.samplerate, 0.4, 1.6), 440, 4.4);

    // Without a stored Lab patch the Lab's default sound plays, at the key's own pitch.
    storeSet(d, "fmlab", nullptr);
    ASSERT_EQ(runCli(d, "sequencer render --bars 1 --quality 1 -o " + f.string()).code, 0);
    s = sf_open(f.c_str(), SFM_READ, &info);
    ASSERT_NE(s, nullptr);
    pcm.assign(size_t(info.frames) * 2, 0);
    sf_readf_short(s, pcm.data(), info.frames);
    sf_close(s);
    int peak = 0;
    for (short v : pcm)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 1000);
}

TEST(SequencerCli, RefusesBadArguments) {
    TempDir d;
    const CliRun r = runCli(d, "sequencer render --bars 1000 -o x.wav");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "error: --bars must be 1 to 999\n");
    EXPECT_EQ(runCli(d, "sequencer render --quality 3 -o x.wav").code, 2);
}

} // namespace sequencer_cli_test
