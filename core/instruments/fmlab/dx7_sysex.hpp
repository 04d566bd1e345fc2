// DX7 system-exclusive voices: parsing files (banks, single voices, headerless banks), packing and
// unpacking, checksums, writing single-voice and bank messages, and the algorithms' routing.
#pragma once

#include "core/util/result.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// The unpacked voice: 155 parameter bytes (held in 156), operator blocks OP6 first.
using Dx7Unpacked = std::array<uint8_t, 156>;
using Dx7Packed = std::array<uint8_t, 128>;

inline constexpr size_t DX7_SINGLE_BYTES = 163;
inline constexpr size_t DX7_BANK_BYTES = 4104;
// Files larger than this are refused before they are read: no DX7 file comes near it.
inline constexpr uint64_t DX7_MAX_FILE = 4u << 20;

inline constexpr const char* DX7_NOT_A_VOICE =
    "That file is not a DX7 SysEx bank or voice (.syx). DX7 banks are 4104 bytes; single voices "
    "163 bytes.";

struct Dx7Voice {
    std::string name;
    Dx7Unpacked u{};
};

// Every voice found in a file's bytes; checksums are not verified and stray bytes are skipped.
std::vector<Dx7Voice> dx7Parse(std::string_view bytes);
// Reads a file for dx7Parse, refusing anything larger than DX7_MAX_FILE without reading it.
Result<std::string> dx7ReadFile(const std::string& path);

// Forces every parameter into its documented range (and the name into 7-bit bytes).
void dx7Clamp(Dx7Unpacked& u);
Dx7Packed dx7Pack(const Dx7Unpacked& u);
// Unpacks and clamps, so no table or algorithm lookup can go out of bounds.
Dx7Unpacked dx7Unpack(const Dx7Packed& p);
// Bytes 145..154 as printable ASCII, trimmed, or "(no name)".
std::string dx7VoiceName(const Dx7Unpacked& u);
// A plain voice: algorithm 1, operator 1 a sine at full level, the rest silent.
Dx7Unpacked dx7InitVoice();

uint8_t dx7Checksum(std::string_view data);
std::string dx7SingleSyx(const Dx7Unpacked& u);
// A 32-voice bank; a shorter list is filled with the plain voice, a longer one cut at 32.
std::string dx7BankSyx(const std::vector<Dx7Unpacked>& voices);

// How an algorithm routes its operators; operator k is DX7 OP k + 1.
struct Dx7Route {
    std::array<std::vector<int>, 6> mods; // the operators that modulate each operator
    std::vector<int> car;                 // carriers
    int fbIn = -1, fbOut = -1;
};
// algorithm 0..31 (clamped).
Dx7Route dx7Route(int algorithm);

} // namespace sv
