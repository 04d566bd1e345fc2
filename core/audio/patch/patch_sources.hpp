// The wavetable and sample source names a patch may name: the built-in ones, and seams through
// which the wavetable and sample libraries add theirs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// The tables every build has: the formula tables, then the phase-distortion waves.
inline constexpr std::string_view BUILTIN_WAVETABLES[] = {"Basic shapes",
                                                          "Pulse width",
                                                          "Vowels",
                                                          "Harmonic sweep",
                                                          "Digital",
                                                          "Organ",
                                                          "Sync sweep",
                                                          "PD \u00b7 Saw",
                                                          "PD \u00b7 Square",
                                                          "PD \u00b7 Pulse",
                                                          "PD \u00b7 Double sine",
                                                          "PD \u00b7 Saw-pulse",
                                                          "PD \u00b7 Reso saw",
                                                          "PD \u00b7 Reso triangle",
                                                          "PD \u00b7 Reso trapezoid"};

// Answers the names of the library's own tables or sample sources; empty until a library sets it.
using NameSource = std::function<std::vector<std::string>()>;
void setWavetableNames(NameSource fn);
void setSampleSourceNames(NameSource fn);

// The sample sources available now, in display order.
std::vector<std::string> sampleSourceNames();

} // namespace sv
