// DX7 system-exclusive parsing, packing and writing.
#include "core/instruments/fmlab/dx7_sysex.hpp"

#include "core/instruments/fmlab/dx7_tables.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sv {

namespace {

// The largest value of each operator-block byte.
constexpr uint8_t OP_MAX[21] = {99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 3, 3, 7, 3, 7, 99, 1, 31, 99, 14};
// The largest value of bytes 126..144.
constexpr uint8_t GLOBAL_MAX[19] = {99, 99, 99, 99, 99, 99, 99, 99, 31, 7, 1, 99, 99, 99, 99, 1, 5, 7, 48};

// Frames a Yamaha message as the 6-byte header, the data, a checksum over the data alone, and 0xF7
// to end the exclusive message.
void appendMessage(std::string& out, const uint8_t* header, std::string_view data) {
    out.append(reinterpret_cast<const char*>(header), 6);
    out.append(data);
    out.push_back(static_cast<char>(dx7Checksum(data)));
    out.push_back(static_cast<char>(0xF7));
}

// Casting to uint8_t makes comparisons against 0xF0 hold even where char is signed.
uint8_t byteAt(std::string_view s, size_t i) {
    return static_cast<uint8_t>(s[i]);
}

} // namespace

// Unpacked layout: six 21-byte operator blocks (block 0 is OP6, block 5 is OP1), globals at
// 126..144, the name at 145..154. Each byte is masked to 7 bits and then capped at its maximum,
// and byte 155 is zeroed.
void dx7Clamp(Dx7Unpacked& u) {
    for (int b = 0; b < 6; ++b)
        for (int i = 0; i < 21; ++i) {
            uint8_t& v = u[static_cast<size_t>(21 * b + i)];
            v = std::min<uint8_t>(v & 0x7F, OP_MAX[i]);
        }
    for (int i = 0; i < 19; ++i)
        u[static_cast<size_t>(126 + i)] =
            std::min<uint8_t>(u[static_cast<size_t>(126 + i)] & 0x7F, GLOBAL_MAX[i]);
    for (size_t i = 145; i < 155; ++i)
        u[i] &= 0x7F;
    u[155] = 0;
}

// Squeezes 155 unpacked bytes into the 128-byte bank form, with 17 bytes per operator. It clamps
// first so that bit fields cannot spill into their neighbours; for example, o[11]=3 and o[12]=2
// pack as 3|(2<<2)=11.
Dx7Packed dx7Pack(const Dx7Unpacked& in) {
    Dx7Unpacked u = in;
    dx7Clamp(u);
    Dx7Packed p{};
    for (size_t b = 0; b < 6; ++b) {
        const uint8_t* o = &u[21 * b];
        uint8_t* q = &p[17 * b];
        std::copy(o, o + 11, q);
        q[11] = static_cast<uint8_t>(o[11] | (o[12] << 2));
        q[12] = static_cast<uint8_t>(o[13] | (o[20] << 3));
        q[13] = static_cast<uint8_t>(o[14] | (o[15] << 2));
        q[14] = o[16];
        q[15] = static_cast<uint8_t>(o[17] | (o[18] << 1));
        q[16] = o[19];
    }
    // Bytes 126..133 (eight values) go unchanged to 102..109.
    std::copy(&u[126], &u[134], &p[102]);
    p[110] = u[134];
    p[111] = static_cast<uint8_t>(u[135] | (u[136] << 3));
    p[112] = u[137];
    p[113] = u[138];
    p[114] = u[139];
    p[115] = u[140];
    p[116] = static_cast<uint8_t>(u[141] | (u[142] << 1) | (u[143] << 4));
    p[117] = u[144];
    std::copy(&u[145], &u[155], &p[118]);
    for (uint8_t& v : p)
        v &= 0x7F;
    return p;
}

// Inverse of dx7Pack, masking each field to its bit width. A width can allow more than the cap
// (o[20] has 4 bits, up to 15, but its maximum is 14), so the result is clamped again.
Dx7Unpacked dx7Unpack(const Dx7Packed& p) {
    Dx7Unpacked u{};
    for (size_t b = 0; b < 6; ++b) {
        const uint8_t* q = &p[17 * b];
        uint8_t* o = &u[21 * b];
        for (int i = 0; i < 11; ++i)
            o[i] = q[i] & 0x7F;
        o[11] = q[11] & 3;
        o[12] = (q[11] >> 2) & 3;
        o[13] = q[12] & 7;
        o[20] = (q[12] >> 3) & 15;
        o[14] = q[13] & 3;
        o[15] = (q[13] >> 2) & 7;
        o[16] = q[14] & 0x7F;
        o[17] = q[15] & 1;
        o[18] = (q[15] >> 1) & 31;
        o[19] = q[16] & 0x7F;
    }
    for (size_t i = 0; i < 8; ++i)
        u[126 + i] = p[102 + i] & 0x7F;
    u[134] = p[110] & 31;
    u[135] = p[111] & 7;
    u[136] = (p[111] >> 3) & 1;
    u[137] = p[112] & 0x7F;
    u[138] = p[113] & 0x7F;
    u[139] = p[114] & 0x7F;
    u[140] = p[115] & 0x7F;
    u[141] = p[116] & 1;
    u[142] = (p[116] >> 1) & 7;
    u[143] = (p[116] >> 4) & 7;
    u[144] = p[117] & 0x7F;
    for (size_t i = 0; i < 10; ++i)
        u[145 + i] = p[118 + i] & 0x7F;
    dx7Clamp(u);
    return u;
}

// Non-printable bytes become spaces before trimming; a blank name gives "(no name)".
std::string dx7VoiceName(const Dx7Unpacked& u) {
    std::string s;
    for (size_t i = 145; i < 155; ++i)
        s.push_back(u[i] >= 32 && u[i] <= 126 ? static_cast<char>(u[i]) : ' ');
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "(no name)";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Each operator gets rates and levels of 99, but only block 5 (OP1) gets output level 99, so
// exactly one operator sounds.
Dx7Unpacked dx7InitVoice() {
    Dx7Unpacked u{};
    for (size_t b = 0; b < 6; ++b) {
        uint8_t* o = &u[21 * b];
        for (int i = 0; i < 4; ++i)
            o[i] = 99;
        o[4] = o[5] = o[6] = 99;
        o[7] = 0;
        o[8] = 39;
        o[16] = b == 5 ? 99 : 0; // OP1 sounds
        o[18] = 1;
        o[20] = 7;
    }
    for (size_t i = 126; i < 130; ++i)
        u[i] = 99;
    for (size_t i = 130; i < 134; ++i)
        u[i] = 50;
    u[136] = 1;
    u[137] = 35;
    u[141] = 1;
    u[143] = 3;
    u[144] = 24;
    const char* name = "INIT VOICE";
    for (size_t i = 0; i < 10; ++i)
        u[145 + i] = static_cast<uint8_t>(name[i]);
    return u;
}

// Scans for 0xF0 0x43 and reads the format from byte 3: 9 means a 32-voice bank of 4096 packed
// bytes, and 0 means one 155-byte unpacked voice. Checksums and the closing 0xF7 are not checked.
// After a message, scanning resumes right after its data, and the trailing bytes are skipped one
// at a time.
std::vector<Dx7Voice> dx7Parse(std::string_view s) {
    std::vector<Dx7Voice> out;
    const size_t n = s.size();
    size_t i = 0;
    while (i + 6 <= n) {
        if (byteAt(s, i) != 0xF0 || byteAt(s, i + 1) != 0x43) {
            ++i;
            continue;
        }
        const uint8_t format = byteAt(s, i + 3);
        const size_t body = i + 6;
        // n - body cannot wrap, because the loop guarantees i + 6 <= n.
        if (format == 9 && n - body >= 4096) {
            for (size_t v = 0; v < 32; ++v) {
                Dx7Packed p;
                std::copy_n(reinterpret_cast<const uint8_t*>(s.data()) + body + 128 * v, 128, p.begin());
                Dx7Voice voice{"", dx7Unpack(p)};
                voice.name = dx7VoiceName(voice.u);
                out.push_back(std::move(voice));
            }
            i = body + 4096;
        } else if (format == 0 && n - body >= 155) {
            Dx7Voice voice;
            std::copy_n(reinterpret_cast<const uint8_t*>(s.data()) + body, 155, voice.u.begin());
            dx7Clamp(voice.u);
            voice.name = dx7VoiceName(voice.u);
            out.push_back(std::move(voice));
            i = body + 155;
        } else {
            ++i;
        }
    }
    // A headerless 4096-byte file is read as 32 packed voices, but only when no framed message was
    // found.
    if (out.empty() && n == 4096)
        for (size_t v = 0; v < 32; ++v) {
            Dx7Packed p;
            std::copy_n(reinterpret_cast<const uint8_t*>(s.data()) + 128 * v, 128, p.begin());
            Dx7Voice voice{"", dx7Unpack(p)};
            voice.name = dx7VoiceName(voice.u);
            out.push_back(std::move(voice));
        }
    return out;
}

Result<std::string> dx7ReadFile(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail("cannot read " + path);
    if (size > DX7_MAX_FILE) return fail(path + ": the file is too large to be a DX7 bank or voice");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is checked again on the bytes actually read, since the file may change after
    // file_size.
    if (bytes.size() > DX7_MAX_FILE) return fail(path + ": the file is too large to be a DX7 bank or voice");
    return bytes;
}

// Gives the 7-bit two's complement of the sum. Example: a sum of 300 gives 300&127=44 and checksum
// 84, and (44+84)&127 is 0.
uint8_t dx7Checksum(std::string_view data) {
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<uint8_t>(c);
    return static_cast<uint8_t>((128 - (sum & 127)) & 127);
}

std::string dx7SingleSyx(const Dx7Unpacked& in) {
    // Byte 3 = 0 selects the single-voice format; bytes 4..5 give the byte count in 7-bit halves,
    // 1*128+27 = 155.
    static constexpr uint8_t HEADER[6] = {0xF0, 0x43, 0x00, 0x00, 0x01, 0x1B};
    Dx7Unpacked u = in;
    dx7Clamp(u);
    std::string out;
    appendMessage(out, HEADER, std::string_view(reinterpret_cast<const char*>(u.data()), 155));
    return out;
}

std::string dx7BankSyx(const std::vector<Dx7Unpacked>& voices) {
    // Format 9 is a 32-voice bank, with a count of 0x20*128 = 4096 bytes.
    static constexpr uint8_t HEADER[6] = {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    const Dx7Unpacked init = dx7InitVoice();
    std::string data;
    data.reserve(4096);
    for (size_t v = 0; v < 32; ++v) {
        // A short list is padded with the init voice, and voices past 32 are ignored.
        const Dx7Packed p = dx7Pack(v < voices.size() ? voices[v] : init);
        data.append(reinterpret_cast<const char*>(p.data()), p.size());
    }
    std::string out;
    appendMessage(out, HEADER, data);
    return out;
}

// Walks the DX7_ALG row from position 0 (OP6) to 5 (OP1), with the algorithm clamped to 0..31.
// Flags 0x10 and 0x20 take the current contents of bus 0 or bus 1 as the modulators, so they must
// be read before this operator writes. Low bits 0x03 set to zero make a carrier; otherwise 0x01
// picks bus 0 over bus 1, and 0x04 adds to the bus instead of replacing it.
Dx7Route dx7Route(int algorithm) {
    const auto& flags = DX7_ALG[static_cast<size_t>(std::clamp(algorithm, 0, 31))];
    Dx7Route r;
    std::vector<int> bus[2];
    for (int p = 0; p < 6; ++p) {
        const int op = 5 - p;
        const uint8_t f = flags[static_cast<size_t>(p)];
        if (f & 0x10) r.mods[static_cast<size_t>(op)] = bus[0];
        if (f & 0x20) r.mods[static_cast<size_t>(op)] = bus[1];
        if (f & 0x40) r.fbIn = op;
        if (f & 0x80) {
            // The first feedback-out operator is kept, unless a later one is not also the feedback
            // input.
            if (r.fbOut < 0 || !(f & 0x40)) r.fbOut = op;
        }
        if (!(f & 0x03)) {
            r.car.push_back(op);
            continue;
        }
        std::vector<int>& b = bus[(f & 0x01) ? 0 : 1];
        if (f & 0x04)
            b.push_back(op);
        else
            b = {op};
    }
    // With no output flagged, the feedback-input operator feeds itself.
    if (r.fbOut < 0 && r.fbIn >= 0) r.fbOut = r.fbIn;
    return r;
}

} // namespace sv
