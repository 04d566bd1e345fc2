// The one-line description of an FM Lab patch that the Synthesis tab shows for an "fmx" oscillator,
// and the mapping of its Index slider.
#pragma once

#include "core/util/json.hpp"

#include <string>

namespace sv {

// "6 operators · {n} heard ({list}) · {l} modulation links · {mode name}" and " · 2× oversampled"
// when on.
std::string fmxSummary(const Json& fml);

// The Index slider is logarithmic from 0.01 to 16: position p (0..1) is 0.01 × 1600^p, 3 decimals.
double fmxIndexAt(double p);
double fmxIndexPos(double index);

} // namespace sv
