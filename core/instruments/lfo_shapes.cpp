// Starting shapes and painting of the drawn LFO cycle.
#include "core/instruments/lfo_shapes.hpp"

#include "core/util/number.hpp"

#include <cmath>
#include <numbers>

namespace sv {

namespace {

// N is the number of points in one drawn cycle. The shape formulas below use literal 16, 20 and 10
// against it. For a 32-point cycle, as the header's 0..31 index range implies, those literals fall
// at the half, at 20 points and at steps of a tenth.
constexpr int N = LFO_SHAPE_POINTS;

// Calls f once per index in order and rounds each result to 3 decimals, so starting shapes carry
// the same precision paintShape writes.
template <class F> LfoShape make(F f) {
    LfoShape s{};
    for (int i = 0; i < N; ++i)
        s[static_cast<size_t>(i)] = roundDecimals(f(i), 3);
    return s;
}

} // namespace

const std::vector<std::string>& LFO_SHAPES() {
    static const std::vector<std::string> names{"Sine",   "Triangle",     "Saw up",     "Saw down",
                                                "Square", "Random steps", "Ramp & hold"};
    return names;
}

std::optional<LfoShape> lfoShape(const std::string& name, Rng& rng) {
    if (name == "Sine") return make([](int i) { return std::sin(2 * std::numbers::pi * i / N); });
    if (name == "Triangle")
        return make([](int i) { return 1 - 4 * std::abs(mod(i / double(N) + 0.25, 1.0) - 0.5); });
    // Rises 1/16 per point, so a 32-point cycle runs from −1 at i = 0 to 0.9375 at i = 31.
    if (name == "Saw up") return make([](int i) { return i / 16.0 - 1; });
    if (name == "Saw down") return make([](int i) { return 1 - i / 16.0; });
    if (name == "Square") return make([](int i) { return i < 16 ? 1.0 : -1.0; });
    if (name == "Random steps") {
        double held = 0;
        // held is captured by reference and outlives every call because make runs before this
        // branch returns. i % 4 == 0 holds at i = 0, so a value is drawn before the first read,
        // and each run of 4 points shares one draw.
        return make([&](int i) {
            if (i % 4 == 0) held = rng.range(-1, 1);
            return held;
        });
    }
    // Climbs 0.1 per point from −1 to 0.9 at i = 19, then holds 1 from i = 20 on.
    if (name == "Ramp & hold") return make([](int i) { return i < 20 ? -1 + i / 10.0 : 1.0; });
    return std::nullopt;
}

int paintShape(LfoShape& s, double x, double y, double w, double h, std::optional<int> last) {
    // A zero, negative or NaN size paints nothing and hands back the previous index, so a drag
    // keeps its anchor.
    if (!(w > 0) || !(h > 0)) return last.value_or(0);
    // x is spread over N − 1 gaps, so x = w lands exactly on the last point. For example, w = 310
    // and x = 155 give 15.5, which rounds half up to 16.
    const int i = static_cast<int>(clamp(roundHalfUp(x / w * (N - 1)), 0, N - 1));
    const double v = roundDecimals(clamp(1 - 2 * y / h, -1, 1), 3);
    // Fills the points skipped when the pointer jumps between events. The line starts from the
    // value already stored at the previous index.
    if (last && *last != i) {
        const int a = *last;
        const double va = s[static_cast<size_t>(a)];
        const int step = i > a ? 1 : -1;
        // The loop leaves out both ends: a keeps its value and i is written just after. For
        // example, a = 2 holding 0 and i = 6 at 1 set points 3, 4 and 5 to 0.25, 0.5 and 0.75.
        for (int k = a + step; k != i; k += step)
            s[static_cast<size_t>(k)] = roundDecimals(va + (v - va) * (k - a) / double(i - a), 3);
    }
    s[static_cast<size_t>(i)] = v;
    return i;
}

} // namespace sv
