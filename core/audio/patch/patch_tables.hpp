// The lists a patch draws its choices from (oscillator types, modulation sources, destinations,
// curves, physical models) and the small functions that belong to them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace sv {

// A choice as the patch stores it (`key`) and as the interface shows it (`label`).
struct Choice {
    std::string_view key;
    std::string_view label;
};

inline constexpr std::array<Choice, 16> WAVES{{
    {"sine", "Sine"},
    {"triangle", "Tri"},
    {"square", "Sq"},
    {"sawtooth", "Saw"},
    {"noise", "Noise"},
    {"va", "VA"},
    {"wt", "WT"},
    {"fm", "FM"},
    {"fm4", "FM4"},
    {"smp", "Sample"},
    {"phys", "Phys"},
    {"add", "Add"},
    {"fmx", "FM Lab"},
    {"pd", "PD"},
    {"wc", "West"},
    {"chip", "Chip"},
}};

inline constexpr std::array<Choice, 22> MOD_SRC{{
    {"none", "\u2014"},
    {"lfo1", "LFO 1"},
    {"lfo2", "LFO 2"},
    {"lfo3", "Step LFO"},
    {"menv", "Mod env"},
    {"vel", "Velocity"},
    {"key", "Key position"},
    {"mw", "Mod wheel"},
    {"at", "Aftertouch"},
    {"rand", "Random / note"},
    {"sh", "Sample & hold"},
    {"mseg", "MSEG envelope"},
    {"press", "Note pressure (poly AT / MPE)"},
    {"slide", "Slide (MPE CC74)"},
    {"osc1", "OSC 1 (audio rate)"},
    {"osc2", "OSC 2 (audio rate)"},
    {"osc3", "OSC 3 (audio rate)"},
    {"osc4", "OSC 4 (audio rate)"},
    {"osc5", "OSC 5 (audio rate)"},
    {"osc6", "OSC 6 (audio rate)"},
    {"osc7", "OSC 7 (audio rate)"},
    {"osc8", "OSC 8 (audio rate)"},
}};

// How a destination shows an amount a (see modAmountText).
enum class ReadOut {
    Cents,      // a x 1200 rounded, " ct"
    Octaves,    // a x 4, 2 decimals, " oct"
    Q,          // a x 15, 1 decimal, " Q"
    Percent,    // a x 100 rounded, "%"
    FmIndex,    // a x 5, 1 decimal, " idx"
    PulseWidth, // a x 45 rounded, "%"
    Ratio,      // a x 4, 2 decimals, the multiplication sign
    Tilt,       // a x 12, 1 decimal, " dB/oct"
    Warp,       // a x 0.5, 2 decimals, "x exponent"
    Plain,      // a, 2 decimals, no sign
};

// A modulation destination. `scale` is what an amount of 1 applies: cents for pitch and the
// cutoffs, a multiple of each stage's Q scale for reso, gain or the parameter's own unit
// elsewhere. fm has no single scale: the voice applies one per kind of FM it reaches.
struct ModDest {
    std::string_view key;
    std::string_view label;
    double scale;
    ReadOut readOut;
};

inline constexpr std::array<ModDest, 27> MOD_DST{{
    {"pitch", "Pitch", 1200, ReadOut::Cents},
    {"cutoff", "Cutoff", 4800, ReadOut::Octaves},
    {"reso", "Resonance", 15, ReadOut::Q},
    {"amp", "Amp", 1, ReadOut::Percent},
    {"pan", "Pan", 1, ReadOut::Percent},
    {"o1", "OSC 1 level", 0.32, ReadOut::Percent},
    {"o2", "OSC 2 level", 0.32, ReadOut::Percent},
    {"o3", "OSC 3 level", 0.32, ReadOut::Percent},
    {"o4", "OSC 4 level", 0.32, ReadOut::Percent},
    {"o5", "OSC 5 level", 0.32, ReadOut::Percent},
    {"o6", "OSC 6 level", 0.32, ReadOut::Percent},
    {"o7", "OSC 7 level", 0.32, ReadOut::Percent},
    {"o8", "OSC 8 level", 0.32, ReadOut::Percent},
    {"fm", "FM index", 1, ReadOut::FmIndex},
    {"pw", "Pulse width", 0.45, ReadOut::PulseWidth},
    {"sync", "Sync ratio", 4, ReadOut::Ratio},
    {"fold", "Wavefold", 1, ReadOut::Percent},
    {"wtpos", "WT / grain / additive position", 1, ReadOut::Percent},
    {"gsize", "Grain size", 0.2, ReadOut::Percent},
    {"gdens", "Grain density", 60, ReadOut::Percent},
    {"gspray", "Grain spray", 1, ReadOut::Percent},
    {"pbright", "Phys brightness", 1, ReadOut::Percent},
    {"pexc", "Phys bow / breath", 1, ReadOut::Percent},
    {"atilt", "Additive tilt", 12, ReadOut::Tilt},
    {"fmwarp", "FM Lab ratio warp", 0.5, ReadOut::Warp},
    {"cut2", "Filter 2 cutoff", 4800, ReadOut::Plain},
    {"morph", "SVF morph (both filters)", 1, ReadOut::Plain},
}};

// Curves shape a modulation source value x in -1..1 before it reaches its destination.
inline constexpr std::array<Choice, 7> MOD_CURVES{{
    {"lin", "Linear"},
    {"exp", "Exponential"},
    {"log", "Logarithmic"},
    {"s", "S-curve"},
    {"uni", "Unipolar (0\u20261)"},
    {"inv", "Inverted"},
    {"step", "Stepped (8)"},
}};

inline constexpr std::array<Choice, 7> PHYS_MODELS{{
    {"string", "String"},
    {"reed", "Reed"},
    {"bar", "Bar"},
    {"bell", "Bell"},
    {"glass", "Glass"},
    {"drum", "Membrane"},
    {"plate", "Plate"},
}};

inline constexpr std::array<Choice, 3> PHYS_EXC{{
    {"pluck", "Pluck"},
    {"strike", "Strike"},
    {"bow", "Bow / breath"},
}};

inline constexpr std::array<std::string_view, 3> RING_MODES{"off", "ring", "am"};

// Index of `key` in a list of choices, or -1 when the list does not hold it.
template <size_t N> constexpr int indexOf(const std::array<Choice, N>& list, std::string_view key) {
    for (size_t i = 0; i < N; ++i)
        if (list[i].key == key) return static_cast<int>(i);
    return -1;
}

// The destination with this key, or nullptr.
const ModDest* findModDest(std::string_view key);

// The read-out of amount `a` on destination `dst` ("+600 ct", "-1.50 oct", "+25%"); an unknown
// destination reads as a plain number with 2 decimals.
std::string modAmountText(std::string_view dst, double a);

// The value of curve `key` at x (x in -1..1); an unknown key is linear.
double modCurveValue(std::string_view key, double x);

inline constexpr int MOD_CURVE_POINTS = 1025;

// The shaping table of curve `key`: the curve sampled at x = -1 .. 1 in 1025 steps. Built once
// per process and never changed, so the render side may read it.
const std::array<float, MOD_CURVE_POINTS>& modCurve(std::string_view key);

// Velocity v (0..1) through the patch's velocity curve: soft, hard, fixed or linear (anything else).
double velCurve(double v, std::string_view curve);

} // namespace sv
