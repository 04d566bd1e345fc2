// Input meter: peak hold with decay, dB, fill and text.
#include "core/audio/input_meter.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// held decays by 0.92 per call unless the new peak is higher: after a 1.0 peak and silence it
// reads 0.92, then 0.8464. n = 0 counts as a silent frame; quietFrames counts consecutive frames
// below 1e-4 and any louder one resets it.
double InputMeter::update(const float* s, size_t n) {
    double peak = 0;
    for (size_t i = 0; i < n; ++i)
        peak = std::max(peak, static_cast<double>(std::abs(s[i])));
    held = std::max(peak, held * 0.92);
    quietFrames = peak < 0.0001 ? quietFrames + 1 : 0;
    return levelDb();
}

double InputMeter::levelDb() const {
    return held <= 0.000001 ? -120 : 20 * std::log10(held);
}

double InputMeter::fill() const {
    // Maps −60 dB to 0, −30 dB to 0.5 and 0 dB to 1.
    return std::clamp((levelDb() + 60) / 60, 0.0, 1.0);
}

std::string InputMeter::text(const std::string& label) const {
    std::string t = quietFrames > 90 ? "no signal · " : "";
    const double db = levelDb();
    // Anything below −100 dB, including the −120 floor, shows as "−∞".
    t += db < -100 ? "−∞" : numText(roundHalfUp(db));
    t += " dB · ";
    t += label.empty() ? "default input" : label;
    return t;
}

} // namespace sv
