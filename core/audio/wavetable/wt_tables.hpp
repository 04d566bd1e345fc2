// Wavetables as harmonic spectra: the built-in tables, the user's tables from the library, the
// list of names, harmonic analysis of single cycles, and the stored form of a table.
#pragma once

#include "core/util/json.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

inline constexpr int WT_FRAMES = 16; // frames of a table, scanned by position 0..1
inline constexpr int WT_H = 64;      // harmonics of a frame
inline constexpr int WT_SIZE = 2048; // samples of a frame in the mip tables and in exports
inline constexpr size_t WT_NAME_MAX = 30;
inline constexpr std::string_view WT_USER_PREFIX = "\u2605 ";

// Harmonics 1..WT_H of one frame; index 0 holds 0. re: cosine parts, im: sine parts.
struct WtFrame {
    std::array<double, WT_H + 1> re{}, im{};
    bool operator==(const WtFrame&) const = default;
};

// A built-in table: the sine amplitudes a[1..64] of the frame at position x (a[0] stays 0).
struct WtDef {
    std::string_view name;
    void (*amps)(double x, std::array<double, WT_H + 1>& a);
};
extern const std::array<WtDef, 7> WT_DEFS;

// Every built-in name: WT_DEFS, then the phase-distortion tables.
std::vector<std::string> builtinWtNames();
bool isBuiltinWt(std::string_view name);

// The frame of table `name` at position x (0..1). "★ " + a user table interpolates its frames; a
// phase-distortion name gives that wave at DCW x; an unknown name gives "Basic shapes".
WtFrame wtCoeffs(std::string_view name, double x);

// WT_NAMES: the built-in names, then "★ " + each user table name.
std::vector<std::string> wtNames();

// A user table as the library holds it: 1..16 frames.
struct UserWt {
    std::string name; // without the "★ " prefix
    std::vector<WtFrame> frames;
};
// Replaces the user tables (library order) and forgets the cached audio of every table whose
// frames changed or that is gone, so deleted tables are freed and saved ones rebuilt.
void setUserWavetables(std::vector<UserWt> tables);
std::vector<UserWt> userWavetables();
// The user table of that name (without prefix), if any.
std::optional<UserWt> findUserWt(std::string_view name);

// A stored item ({frames: [{re, im}...]}) made safe: at most 16 frames, each with 64 finite
// numbers in re and im (5 decimals; missing or bad values are 0). No frames: nullopt.
std::optional<std::vector<WtFrame>> normalizeWtItem(const Json& item);
// The stored item of a list of frames (5 decimals).
Json wtItemJson(const std::vector<WtFrame>& frames);

// Harmonic analysis of one cycle of N samples: mean removed, harmonics 1..64 while k < N/2, each
// rounded to 5 decimals.
WtFrame dft64(const float* x, size_t n);
// At most 16 cycles (evenly picked when there are more), each analysed by dft64.
std::vector<WtFrame> tableFromCycles(const std::vector<std::vector<float>>& cycles);

// One frame as WT_SIZE samples (every harmonic, unscaled).
std::vector<float> wtFrameSamples(const WtFrame& f, int size = WT_SIZE);

} // namespace sv
