// Number rules used everywhere a value is wrapped, rounded, clamped or shown as text.
#pragma once

#include <string>

namespace sv {

// Floored modulo: the result takes the sign of the divisor (mod(-1, 12) == 11).
int mod(int a, int n);
double mod(double a, double n);

// Rounds halves up (toward +infinity), as a musician's counter expects: 2.5 -> 3, -2.5 -> -2.
double roundHalfUp(double x);

// Rounds halves up at the given number of decimals (0 to 6): roundDecimals(0.1235, 3) == 0.124.
double roundDecimals(double x, int decimals);

// Clamps into [lo, hi]; a NaN input gives lo so that no NaN leaks out of a control.
double clamp(double x, double lo, double hi);

// Frequency in Hz of a MIDI note (69 = A4 = 440 Hz).
double mtof(double midi);

// The shortest text that reads back as the same double, laid out like JavaScript's
// Number#toString: "0.1", "5", "-0" -> "0", "1e+21", "1.5e-7", "NaN", "Infinity".
std::string numText(double x);

// Fixed decimals like JavaScript's Number#toFixed (halves of the exact binary value go up).
std::string fixedText(double x, int digits);

} // namespace sv
