// DX7 SysEx files: parsing of banks, single voices, headerless banks and concatenations, framing,
// checksums, packing, clamping of hostile bytes, and the algorithms' routing.
#include "core/instruments/fmlab/dx7_sysex.hpp"
#include "core/util/random.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace dx7_sysex_test {

// Fills every byte with a random 7-bit value and then runs dx7Clamp, so every field lies in its
// range. This makes the voice one the pack/unpack round trip below is expected to reproduce
// exactly.
Dx7Unpacked randomVoice(Rng& rng) {
    Dx7Unpacked u{};
    for (auto& b : u)
        b = static_cast<uint8_t>(rng.below(128));
    dx7Clamp(u);
    return u;
}

std::vector<Dx7Unpacked> randomBank(uint64_t seed) {
    Rng rng(seed);
    std::vector<Dx7Unpacked> v;
    for (int i = 0; i < 32; ++i)
        v.push_back(randomVoice(rng));
    return v;
}

// Copies exactly ten characters into bytes 145 to 154 of an init voice. Callers must pass at least
// ten characters; they pad with spaces, as in "BASS 1    ", and the parser is expected to trim
// that padding.
Dx7Unpacked named(const char* name) {
    Dx7Unpacked u = dx7InitVoice();
    for (size_t i = 0; i < 10; ++i)
        u[145 + i] = static_cast<uint8_t>(name[i]);
    return u;
}

// Each case feeds one byte string to dx7Parse and gives the voice count it must return. A full
// bank gives 32 voices, and a bank followed by a single voice gives 33. Stray bytes before and
// after a frame are skipped. Input that is cut short gives no voices at all, never a partial
// voice: 3000 bytes of a bank, 100 bytes of a voice, or 4095 bytes without a header.
TEST(Dx7Parse, FindsVoicesInEveryFileShape) {
    const auto bank = randomBank(7);
    const std::string bankSyx = dx7BankSyx(bank);
    const std::string single = dx7SingleSyx(named("E.PIANO 1 "));
    // Drops the 6-byte header and keeps the 4096 data bytes, so the checksum and the closing byte
    // are gone too.
    const std::string headerless = bankSyx.substr(6, 4096);
    struct Case {
        const char* what;
        std::string bytes;
        size_t voices;
    };
    const Case cases[] = {
        {"bank", bankSyx, 32},
        {"single voice", single, 1},
        {"headerless bank", headerless, 32},
        {"two concatenated single voices", single + dx7SingleSyx(named("BASS 1    ")), 2},
        {"stray bytes around a voice", std::string("\x01\xF0\x43junk", 7) + single + "tail", 1},
        {"bank then voice", bankSyx + single, 33},
        {"truncated bank", bankSyx.substr(0, 3000), 0},
        {"truncated voice", single.substr(0, 100), 0},
        {"4095 bytes without header", headerless.substr(0, 4095), 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dx7Parse(c.bytes).size(), c.voices) << c.what;
    // Beyond the counts, each parsed voice of the bank must equal the packed one byte for byte.
    const auto voices = dx7Parse(bankSyx);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(voices[i].u, bank[i]) << "voice " << i;
    const auto two = dx7Parse(single + dx7SingleSyx(named("BASS 1    ")));
    EXPECT_EQ(two[0].name, "E.PIANO 1");
    EXPECT_EQ(two[1].name, "BASS 1");
}

// Offset 161 is the checksum: 6 header bytes plus 155 data bytes. The +1 is masked to 7 bits, so
// the byte stays a valid data byte and only the sum is wrong.
TEST(Dx7Parse, AcceptsBadChecksums) {
    std::string s = dx7SingleSyx(named("BRASS 1   "));
    s[161] = static_cast<char>((s[161] + 1) & 0x7F);
    ASSERT_EQ(dx7Parse(s).size(), 1u);
    EXPECT_EQ(dx7Parse(s)[0].name, "BRASS 1");
}

TEST(Dx7Parse, NamesArePrintableAndTrimmed) {
    // The literal is split so that \x01 is not read together with the following B as one longer
    // hex escape. The unprintable bytes 0x01 and 0x7F each become a space: "  A B     " trims to
    // "A B".
    Dx7Unpacked u = named("  A\x01"
                          "B\x7F    ");
    EXPECT_EQ(dx7VoiceName(u), "A B");
    EXPECT_EQ(dx7VoiceName(named("          ")), "(no name)");
}

// Three inputs: a bank and a single voice whose data bytes are all 0x7F, and 4096 raw 0xFF bytes
// with no header, which are still taken as a bank. Every voice parsed from them must have all
// fields within range.
TEST(Dx7Parse, ClampsEveryFieldOfHostileBytes) {
    // Every byte at 0x7F, packed and unpacked: no field may leave its range.
    const std::string bank =
        std::string("\xF0\x43\x00\x09\x20\x00", 6) + std::string(4096, '\x7F') + std::string("\x00\xF7", 2);
    const std::string single =
        std::string("\xF0\x43\x00\x00\x01\x1B", 6) + std::string(155, '\x7F') + std::string("\x00\xF7", 2);
    for (const std::string& s : {bank, single, std::string(4096, '\xFF')}) {
        const auto voices = dx7Parse(s);
        ASSERT_FALSE(voices.empty());
        for (const auto& v : voices) {
            // b counts the 21-byte operator blocks in storage order, so block 0 holds OP6, as
            // dxOp's 21 * (6 - n) shows.
            for (int b = 0; b < 6; ++b) {
                const uint8_t* o = &v.u[static_cast<size_t>(21 * b)];
                for (int i = 0; i <= 10; ++i)
                    EXPECT_LE(o[i], 99);
                EXPECT_LE(o[11], 3);
                EXPECT_LE(o[12], 3);
                EXPECT_LE(o[13], 7);
                EXPECT_LE(o[14], 3);
                EXPECT_LE(o[15], 7);
                EXPECT_LE(o[16], 99);
                EXPECT_LE(o[17], 1);
                EXPECT_LE(o[18], 31);
                EXPECT_LE(o[19], 99);
                EXPECT_LE(o[20], 14);
            }
            // The voice-wide fields follow the six operator blocks (6 × 21 = 126 bytes): the
            // algorithm at 134, feedback at 135, the LFO wave at 142, pitch sensitivity at 143,
            // and byte 144.
            EXPECT_LE(v.u[134], 31);
            EXPECT_LE(v.u[135], 7);
            EXPECT_LE(v.u[142], 5);
            EXPECT_LE(v.u[143], 7);
            EXPECT_LE(v.u[144], 48);
        }
    }
}

// A single voice is 6 header bytes, 155 data bytes, the checksum at 161 and 0xF7 at the end. A
// bank puts its checksum at 4102, after its 4096 data bytes.
TEST(Dx7Syx, FramingAndChecksum) {
    const Dx7Unpacked u = named("FRAMING   ");
    const std::string s = dx7SingleSyx(u);
    ASSERT_EQ(s.size(), DX7_SINGLE_BYTES);
    EXPECT_EQ(s.substr(0, 6), std::string("\xF0\x43\x00\x00\x01\x1B", 6));
    EXPECT_EQ(static_cast<uint8_t>(s.back()), 0xF7);
    EXPECT_EQ(static_cast<uint8_t>(s[161]), dx7Checksum(s.substr(6, 155)));
    const std::string b = dx7BankSyx(randomBank(3));
    ASSERT_EQ(b.size(), DX7_BANK_BYTES);
    EXPECT_EQ(b.substr(0, 6), std::string("\xF0\x43\x00\x09\x20\x00", 6));
    EXPECT_EQ(static_cast<uint8_t>(b.back()), 0xF7);
    EXPECT_EQ(static_cast<uint8_t>(b[4102]), dx7Checksum(b.substr(6, 4096)));
    // Data bytes below 0x80 only.
    for (size_t i = 1; i + 1 < b.size(); ++i)
        ASSERT_LT(static_cast<uint8_t>(b[i]), 0x80) << i;
    // The checksum makes the sum of data and checksum a multiple of 128.
    const struct {
        // Worked sums: two bytes of 0x40 add up to 128, giving 0; an empty input gives 0; a lone 1
        // needs 127; three bytes of 0x7F add up to 381, and 381 + 3 = 384 = 3 × 128.
        std::string data;
        uint8_t sum;
    } sums[] = {
        {std::string(2, '\x40'), 0}, {"", 0}, {std::string(1, '\x01'), 127}, {std::string(3, '\x7F'), 3}};
    for (const auto& c : sums)
        EXPECT_EQ(dx7Checksum(c.data), c.sum);
}

// 200 clamped random voices must each unpack to exactly what was packed.
TEST(Dx7Syx, PackUnpackRoundTrip) {
    Rng rng(42);
    for (int i = 0; i < 200; ++i) {
        const Dx7Unpacked u = randomVoice(rng);
        EXPECT_EQ(dx7Unpack(dx7Pack(u)), u);
    }
    // The packed layout of a few fields.
    Dx7Unpacked u = dx7InitVoice();
    u[11] = 2;  // OP6 left curve
    u[12] = 3;  // right curve
    u[13] = 5;  // rate scaling
    u[20] = 14; // detune
    u[142] = 4; // LFO wave
    u[143] = 6; // pitch sensitivity
    // Shared bytes: p[11] = 2 | 12 = 14 and p[12] = 5 | 112 = 117. In p[116] the low bit 1 comes
    // from the init voice, the wave sits in bits 1 to 3 and the sensitivity in bits 4 to 6, giving
    // 105.
    const Dx7Packed p = dx7Pack(u);
    EXPECT_EQ(p[11], 2 | (3 << 2));
    EXPECT_EQ(p[12], 5 | (14 << 3));
    EXPECT_EQ(p[116], 1 | (4 << 1) | (6 << 4));
    EXPECT_EQ(p[110], 0);
}

TEST(Dx7Route, AlgorithmsRouteAsTheTableSays) {
    // dx7Route takes a zero-based algorithm and numbers operators from 0, so index 0 is OP1.
    // mods[i] lists the operators feeding operator i, car lists the carriers, and fbIn/fbOut are
    // the ends of the feedback loop.
    const Dx7Route a1 = dx7Route(0);
    // 6 -> 5 -> 4 -> 3, 2 -> 1; carriers 3 and 1; 6 feeds back on itself.
    EXPECT_EQ(a1.mods[4], std::vector<int>{5});
    EXPECT_EQ(a1.mods[3], std::vector<int>{4});
    EXPECT_EQ(a1.mods[2], std::vector<int>{3});
    EXPECT_EQ(a1.mods[0], std::vector<int>{1});
    EXPECT_EQ(a1.car, (std::vector<int>{2, 0}));
    EXPECT_EQ(a1.fbIn, 5);
    EXPECT_EQ(a1.fbOut, 5);
    // Algorithm 4: OP4 sends the feedback into OP6.
    const Dx7Route a4 = dx7Route(3);
    EXPECT_EQ(a4.fbIn, 5);
    EXPECT_EQ(a4.fbOut, 3);
    EXPECT_EQ(a4.car, (std::vector<int>{3, 0}));
    // Algorithm 16: three modulators of OP1.
    EXPECT_EQ(dx7Route(15).mods[0], (std::vector<int>{4, 2, 1}));
    // Algorithm 32: six carriers.
    const Dx7Route a32 = dx7Route(31);
    EXPECT_EQ(a32.car.size(), 6u);
    EXPECT_EQ(a32.fbIn, 5);
    EXPECT_EQ(a32.fbOut, 5);
    for (int a = 0; a < 32; ++a)
        EXPECT_GE(dx7Route(a).car.size(), 1u) << a;
}

// A bank built from one voice is padded to 32. The parsed padding carries the name "INIT VOICE".
TEST(Dx7Syx, BankOfFewerVoicesIsFilled) {
    const std::string b = dx7BankSyx({named("ONLY ONE  ")});
    const auto v = dx7Parse(b);
    ASSERT_EQ(v.size(), 32u);
    EXPECT_EQ(v[0].name, "ONLY ONE");
    EXPECT_EQ(v[31].name, "INIT VOICE");
}

} // namespace dx7_sysex_test
} // namespace sv
