// sonorvale-cli dx7 list|import|export: voice names, FM Lab patches, single-voice and bank files
// that an outside SysEx reader accepts and that re-import voice for voice.
#include "cli_run.hpp"
#include "core/instruments/fmlab/dx7_convert.hpp"
#include "core/instruments/fmlab/dx7_sysex.hpp"
#include "core/util/json.hpp"
#include "core/util/random.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dx7_cli_test {

using sv::test::CliRun;
using sv::test::runCli;
using sv::test::slurp;
using sv::test::TempDir;

// Binary mode writes the bytes exactly, with no newline translation.
void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Builds 32 voices from a fixed seed, so every call returns the same bank and tests can compare
// against a fresh call. Each voice is random 7-bit bytes, with the ten name bytes at 145–154 set
// to "VOICE n" padded with spaces, then passed through dx7Clamp.
std::vector<sv::Dx7Unpacked> bankVoices() {
    sv::Rng rng(11);
    std::vector<sv::Dx7Unpacked> v;
    for (int i = 0; i < 32; ++i) {
        sv::Dx7Unpacked u{};
        for (auto& b : u)
            b = static_cast<uint8_t>(rng.below(128));
        const std::string name = "VOICE " + std::to_string(i + 1);
        for (size_t c = 0; c < 10; ++c)
            u[145 + c] = static_cast<uint8_t>(c < name.size() ? name[c] : ' ');
        sv::dx7Clamp(u);
        v.push_back(u);
    }
    return v;
}

// Returns the first interpreter that can import mido, or an empty string so the caller skips the
// outside check.
std::string midoPython() {
    for (const char* py : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(py) + " -c 'import mido' >/dev/null 2>&1").c_str()) == 0) return py;
    return "";
}

TEST(Dx7Cli, ListAndImportABank) {
    TempDir d;
    const fs::path bank = d.path / "bank.syx";
    spit(bank, sv::dx7BankSyx(bankVoices()));
    const CliRun list = runCli(d, "dx7 list " + bank.string());
    ASSERT_EQ(list.code, 0) << list.err;
    // Each list line is number, two spaces, name. The first 12 characters span the whole first
    // line plus the next line's number.
    EXPECT_EQ(list.out.substr(0, 12), "1  VOICE 1\n2");
    EXPECT_NE(list.out.find("\n32  VOICE 32\n"), std::string::npos);

    const CliRun imp = runCli(d, "dx7 import " + bank.string() + " --voice 3");
    ASSERT_EQ(imp.code, 0) << imp.err;
    const sv::Json p = sv::parseJson(imp.out);
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["ops"].size(), 6u);
    EXPECT_EQ(p["dx"]["name"], "VOICE 3");
    // The algorithm byte at offset 134 counts from 0, while the JSON reports it counting from 1.
    EXPECT_EQ(p["dx"]["alg"], bankVoices()[2][134] + 1);
    // rfind at position 0 tests that standard error starts with this status text.
    EXPECT_EQ(imp.err.rfind("Loaded DX7 voice 3 \u201CVOICE 3\u201D (algorithm ", 0), 0u) << imp.err;

    const CliRun synth = runCli(d, "dx7 import " + bank.string() + " --voice 3 --synth");
    ASSERT_EQ(synth.code, 0) << synth.err;
    EXPECT_EQ(sv::parseJson(synth.out)["osc"][0]["wave"], "fmx");

    // Voice numbers run from 1 to 32. 33 exits with code 1.
    const CliRun bad = runCli(d, "dx7 import " + bank.string() + " --voice 33");
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("--voice must be between 1 and 32"), std::string::npos);
}

TEST(Dx7Cli, RefusesWhatIsNotADx7File) {
    TempDir d;
    const fs::path junk = d.path / "junk.syx";
    // 1000 bytes of 'x' hold no voice and must be refused with the library's own message.
    spit(junk, std::string(1000, 'x'));
    const CliRun r = runCli(d, "dx7 list " + junk.string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(sv::DX7_NOT_A_VOICE), std::string::npos) << r.err;
    // A huge file is refused before it is read.
    const fs::path huge = d.path / "huge.syx";
    {
        std::ofstream o(huge, std::ios::binary);
        // Seeking to DX7_MAX_FILE and writing one byte makes a file one byte over the limit
        // without writing its contents.
        o.seekp(static_cast<std::streamoff>(sv::DX7_MAX_FILE));
        o.put('\xF7');
    }
    const CliRun h = runCli(d, "dx7 import " + huge.string());
    EXPECT_EQ(h.code, 1);
    EXPECT_NE(h.err.find("too large"), std::string::npos) << h.err;
}

TEST(Dx7Cli, ExportedBankPassesAStandardSysExReaderAndReimports) {
    TempDir d;
    const auto voices = bankVoices();
    const fs::path bank = d.path / "My Bank.syx";
    spit(bank, sv::dx7BankSyx(voices));
    const fs::path patch = d.path / "lab.json";
    // A two-operator FM Lab patch. Its name "two op" becomes "TWO OP" in the voice and
    // "TWO_OP.syx" as the suggested file name.
    spit(patch, R"({"name":"two op","ops":[{"r":1,"l":0.9},{"r":2,"l":0}],"m":[[0,2]]})");

    const fs::path single = d.path / "single.syx";
    const CliRun one = runCli(d, "dx7 export " + patch.string() + " -o " + single.string());
    ASSERT_EQ(one.code, 0) << one.err;
    const sv::Json oj = sv::parseJson(one.out);
    EXPECT_EQ(oj["suggestedName"], "TWO_OP.syx");
    // A single-voice file is 163 bytes, and the message names the 155-byte voice inside it.
    EXPECT_EQ(oj["bytes"], 163);
    EXPECT_NE(oj["message"].get<std::string>().find("Saved a single-voice DX7 SysEx file (155-byte voice"),
              std::string::npos);
    const auto back = sv::dx7Parse(slurp(single));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "TWO OP");

    const fs::path out = d.path / "out.syx";
    // The bank path contains a space, so it is single-quoted as one shell word.
    const CliRun r = runCli(d, "dx7 export " + patch.string() + " --bank '" + bank.string() +
                                   "' --slot 5 -o " + out.string());
    ASSERT_EQ(r.code, 0) << r.err;
    const sv::Json j = sv::parseJson(r.out);
    // The suggested name is the bank's file name with underscores for spaces, followed by the slot
    // number.
    EXPECT_EQ(j["suggestedName"], "My_Bank_5.syx");
    EXPECT_EQ(
        j["message"].get<std::string>().rfind(
            "Saved a 32-voice DX7 bank with this voice in slot 5 (the other 31 are the bank you imported). ",
            0),
        0u);
    const std::string bytes = slurp(out);
    ASSERT_EQ(bytes.size(), sv::DX7_BANK_BYTES);

    const std::string py = midoPython();
    if (py.empty()) GTEST_SKIP() << "python3-mido is not installed";
    // mido reads the message and writes it again; the copy must re-import voice for voice.
    const fs::path copy = d.path / "copy.syx";
    // The script asserts one sysex message whose data, which mido keeps without the F0 and F7
    // framing, is 4102 bytes long. It then writes that message to the copy.
    const std::string cmd = py +
                            " -c 'import mido, sys\n"
                            "m = mido.read_syx_file(sys.argv[1])\n"
                            "assert len(m) == 1 and m[0].type == \"sysex\" and len(m[0].data) == 4102\n"
                            "mido.write_syx_file(sys.argv[2], m)' " +
                            out.string() + " " + copy.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto reread = sv::dx7Parse(slurp(copy));
    ASSERT_EQ(reread.size(), 32u);
    const sv::Dx7Export lab = sv::fmlToDX7(sv::parseJson(slurp(patch)), "TWO OP");
    // Slot 5 (index 4) must hold the patch as fmlToDX7 converts it directly. Every other slot must
    // match the source bank byte for byte.
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(reread[i].u, i == 4 ? lab.u : voices[i]) << "slot " << i + 1;
    const CliRun list = runCli(d, "dx7 list " + copy.string());
    EXPECT_NE(list.out.find("\n5  TWO OP\n"), std::string::npos) << list.out;
}

} // namespace dx7_cli_test
