// Phase-distortion waves: a cosine read through a bent phase ramp, and their harmonic spectra.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace sv {

inline constexpr std::array<std::string_view, 8> PD_TABLES = {
    "PD \u00b7 Saw",       "PD \u00b7 Square",   "PD \u00b7 Pulse",         "PD \u00b7 Double sine",
    "PD \u00b7 Saw-pulse", "PD \u00b7 Reso saw", "PD \u00b7 Reso triangle", "PD \u00b7 Reso trapezoid"};

// The index of a PD wave name in PD_TABLES, or -1.
int pdIndex(std::string_view name);

// One sample of wave `wave` (0..7) at phase ph (0..1) with the DCW amount d (0..1).
double pdSample(int wave, double d, double ph);

// Harmonics 1..64 of one cycle (index 0 holds 0): re the cosine parts, im the sine parts, so a
// periodic wave keeps each harmonic's phase.
struct PdSpectrum {
    std::array<double, 65> re{}, im{};
};
// Cached by wave and d (4 decimals), at most 600 entries, the oldest leaving first. Thread-safe.
PdSpectrum pdCoeffs(int wave, double d);

} // namespace sv
