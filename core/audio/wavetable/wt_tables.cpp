// Built-in and user wavetables as spectra, and the analysis that turns cycles into tables.
#include "core/audio/wavetable/wt_tables.hpp"

#include "core/audio/patch/patch_sources.hpp"
#include "core/audio/synth/synth_tables.hpp"
#include "core/audio/wavetable/pd_tables.hpp"
#include "core/audio/wavetable/wt_mip.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace sv {
namespace {

using Amps = std::array<double, WT_H + 1>;
constexpr double PI = std::numbers::pi;

// The four basic spectra: sine, triangle, saw, square (0..3) at harmonic n.
double basic(int shape, int n) {
    // Triangle uses odd n with alternating sign (n = 1: 8/π², n = 3: -8/(9π²)). Saw uses 2/(πn)
    // with the sign flipping on even n. Square uses 4/(πn) on odd n.
    switch (shape) {
    case 0:
        return n == 1 ? 1 : 0;
    case 1:
        return n % 2 ? 8 / (PI * PI * n * n) * ((n / 2) % 2 ? -1 : 1) : 0;
    case 2:
        return 2 / (PI * n) * (n % 2 ? 1 : -1);
    default:
        return n % 2 ? 4 / (PI * n) : 0;
    }
}

void basicShapes(double x, Amps& a) {
    // x is spread over three blends: sine–triangle, triangle–saw and saw–square. x = 0.5 gives s =
    // 1.5, i = 1, w = 0.5 (half triangle, half saw); at x = 1 the min gives i = 2, w = 1 (pure
    // square).
    const double s = 3 * x;
    const int i = std::min(2, static_cast<int>(std::floor(s)));
    const double w = s - i;
    for (int n = 1; n <= WT_H; ++n)
        a[static_cast<size_t>(n)] = (1 - w) * basic(i, n) + w * basic(i + 1, n);
}

void pulseWidth(double x, Amps& a) {
    // The duty runs from 0.5 at x = 0, where sin(nπ/2) removes the even harmonics, down to 0.04 at
    // x = 1.
    const double d = 0.5 - 0.46 * x;
    for (int n = 1; n <= WT_H; ++n)
        a[static_cast<size_t>(n)] = 2 / (n * PI) * std::sin(n * PI * d);
}

void vowels(double x, Amps& a) {
    // x = 1 gives i = 3, w = 1, so the last blend ends on VOWELS row 4.
    const double s = 4 * x;
    const int i = std::min(3, static_cast<int>(std::floor(s)));
    const double w = s - i;
    std::array<double, 3> F{};
    for (size_t k = 0; k < 3; ++k)
        F[k] = VOWELS[static_cast<size_t>(i)][k] * (1 - w) + VOWELS[static_cast<size_t>(i + 1)][k] * w;
    auto g = [](double hz, double f) {
        const double u = (hz - f) / (0.12 * f);
        return std::exp(-u * u);
    };
    for (int n = 1; n <= WT_H; ++n) {
        // Each harmonic is treated as 130 Hz × n and weighted by Gaussians around the three
        // formants, each 12% of its formant wide. The 1/√n tilt and an extra 0.15 on the
        // fundamental are added.
        const double hz = 130.0 * n;
        a[static_cast<size_t>(n)] =
            (g(hz, F[0]) + 0.6 * g(hz, F[1]) + 0.25 * g(hz, F[2])) / std::sqrt(static_cast<double>(n)) +
            (n == 1 ? 0.15 : 0);
    }
}

void harmonicSweep(double x, Amps& a) {
    // A Gaussian bump moves its centre from harmonic 1 to 31; the fundamental keeps an extra 0.4
    // throughout.
    const double c = 1 + 30 * x;
    for (int n = 1; n <= WT_H; ++n)
        a[static_cast<size_t>(n)] = std::exp(-(n - c) * (n - c) / 8) + (n == 1 ? 0.4 : 0);
}

void digital(double x, Amps& a) {
    for (int n = 1; n <= WT_H; ++n)
        a[static_cast<size_t>(n)] =
            std::abs(std::sin(n * (1.3 + 6.7 * x))) / std::pow(n, 0.55) * (n % 3 == 0 ? 0.4 : 1);
}

void organ(double x, Amps& a) {
    static constexpr double SETS[3][8] = {{1, 0, 0.8, 0, 0, 0, 0, 0.3},
                                          {1, 0.8, 0.6, 0.5, 0, 0.4, 0, 0.3},
                                          {0.8, 1, 0.9, 0.7, 0.5, 0.6, 0.4, 0.6}};
    static constexpr int HARM[8] = {1, 2, 3, 4, 6, 8, 10, 16};
    // x in 0..0.5 blends set 0 into set 1, and 0.5..1 blends set 1 into set 2; the min keeps x = 1
    // at i = 1, w = 1.
    const double s = 2 * x;
    const int i = std::min(1, static_cast<int>(std::floor(s)));
    const double w = s - i;
    // Only the eight HARM harmonics are set, so the rest must be cleared first.
    a.fill(0);
    for (int k = 0; k < 8; ++k)
        a[static_cast<size_t>(HARM[k])] = SETS[i][k] * (1 - w) + SETS[i + 1][k] * w;
}

void syncSweep(double x, Amps& a) {
    const double r = 1 + 9 * x;
    for (int n = 1; n <= WT_H; ++n)
        a[static_cast<size_t>(n)] = (1.0 / n) * (1 + 3 * std::exp(-(n - r) * (n - r) / (1 + 0.3 * r)));
}

std::mutex& userMutex() {
    static std::mutex m;
    return m;
}
std::vector<UserWt>& users() {
    static std::vector<UserWt> u;
    return u;
}

// Non-finite values become 0; 0.123456 becomes 12345.6, rounds to 12346 and gives 0.12346.
double round5(double v) {
    return std::isfinite(v) ? roundHalfUp(v * 100000) / 100000 : 0;
}

// JSON entry k fills harmonic k + 1. Entries past 64 are ignored and non-numbers stay 0; a
// non-array leaves every harmonic at 0.
void readList(const Json& j, std::array<double, WT_H + 1>& out) {
    out.fill(0);
    if (!j.is_array()) return;
    const size_t n = std::min<size_t>(j.size(), WT_H);
    for (size_t k = 0; k < n; ++k)
        if (j[k].is_number()) out[k + 1] = round5(j[k].get<double>());
}

} // namespace

// This order fixes the order of the built-in names, and entry 0 is the fallback of wtCoeffs.
const std::array<WtDef, 7> WT_DEFS = {{{"Basic shapes", basicShapes},
                                       {"Pulse width", pulseWidth},
                                       {"Vowels", vowels},
                                       {"Harmonic sweep", harmonicSweep},
                                       {"Digital", digital},
                                       {"Organ", organ},
                                       {"Sync sweep", syncSweep}}};

std::vector<std::string> builtinWtNames() {
    std::vector<std::string> out;
    for (const WtDef& d : WT_DEFS)
        out.emplace_back(d.name);
    for (std::string_view n : PD_TABLES)
        out.emplace_back(n);
    return out;
}

bool isBuiltinWt(std::string_view name) {
    for (const WtDef& d : WT_DEFS)
        if (d.name == name) return true;
    return pdIndex(name) >= 0;
}

WtFrame wtCoeffs(std::string_view name, double x) {
    x = clamp(x, 0, 1);
    WtFrame f;
    if (name.starts_with(WT_USER_PREFIX)) {
        // With 4 frames, x = 0.5 gives fp = 1.5 and blends frames 1 and 2 equally. x = 1 gives i0
        // = i1 = 3 and w = 0. A single frame is returned unblended. A prefixed name with no table,
        // or with no frames, falls through to the lookups below.
        if (auto u = findUserWt(name.substr(WT_USER_PREFIX.size())); u && !u->frames.empty()) {
            const int frames = static_cast<int>(u->frames.size());
            const double fp = x * (frames - 1);
            const int i0 = std::min(frames - 1, static_cast<int>(std::floor(fp)));
            const int i1 = std::min(frames - 1, i0 + 1);
            const double w = fp - i0;
            const WtFrame& a = u->frames[static_cast<size_t>(i0)];
            const WtFrame& b = u->frames[static_cast<size_t>(i1)];
            for (size_t h = 1; h <= WT_H; ++h) {
                f.re[h] = a.re[h] * (1 - w) + b.re[h] * w;
                f.im[h] = a.im[h] * (1 - w) + b.im[h] * w;
            }
            return f;
        }
    }
    if (const int pd = pdIndex(name); pd >= 0) {
        // For a phase-distortion table the position x is passed as the DCW amount.
        const PdSpectrum s = pdCoeffs(pd, x);
        f.re = s.re;
        f.im = s.im;
        return f;
    }
    // An unmatched name keeps WT_DEFS[0].
    const WtDef* def = &WT_DEFS[0];
    for (const WtDef& d : WT_DEFS)
        if (d.name == name) def = &d;
    // Built-in tables fill only the sine parts; re stays 0.
    def->amps(x, f.im);
    // Index 0 is forced to 0 whatever the amps function wrote there.
    f.im[0] = 0;
    return f;
}

std::vector<std::string> wtNames() {
    std::vector<std::string> out = builtinWtNames();
    std::lock_guard lock(userMutex());
    for (const UserWt& u : users())
        out.push_back(std::string(WT_USER_PREFIX) + u.name);
    return out;
}

void setUserWavetables(std::vector<UserWt> tables) {
    std::vector<std::string> changed;
    {
        // The old and new lists are compared under the lock. The invalidations below run after it
        // is released.
        std::lock_guard lock(userMutex());
        for (const UserWt& old : users()) {
            auto it = std::find_if(tables.begin(), tables.end(),
                                   [&](const UserWt& t) { return t.name == old.name; });
            // A table counts as changed when its name is gone from the new list or its frames
            // differ; only the first entry of a name in `tables` is compared.
            if (it == tables.end() || it->frames != old.frames) changed.push_back(old.name);
        }
        for (const UserWt& t : tables)
            if (std::none_of(users().begin(), users().end(),
                             [&](const UserWt& o) { return o.name == t.name; }))
                changed.push_back(t.name);
        users() = std::move(tables);
    }
    // Patches may name the user's tables from now on.
    setWavetableNames([] {
        std::vector<std::string> out;
        for (const UserWt& u : userWavetables())
            out.push_back(std::string(WT_USER_PREFIX) + u.name);
        return out;
    });
    // The name may have played "Basic shapes" before it existed, or the old frames since.
    for (const std::string& n : changed)
        wtInvalidate(std::string(WT_USER_PREFIX) + n);
}

std::vector<UserWt> userWavetables() {
    std::lock_guard lock(userMutex());
    // A copy is returned, so callers never hold a reference into the guarded list.
    return users();
}

std::optional<UserWt> findUserWt(std::string_view name) {
    std::lock_guard lock(userMutex());
    for (const UserWt& u : users())
        if (u.name == name) return u;
    return std::nullopt;
}

std::optional<std::vector<WtFrame>> normalizeWtItem(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    auto it = item.find("frames");
    if (it == item.end() || !it->is_array()) return std::nullopt;
    std::vector<WtFrame> out;
    for (const Json& fr : *it) {
        // At most WT_FRAMES frames are kept; non-object entries are skipped and do not count.
        if (out.size() == WT_FRAMES) break;
        if (!fr.is_object()) continue;
        WtFrame f;
        // A missing re or im passes a null Json, which readList turns into zeros.
        readList(fr.contains("re") ? fr["re"] : Json(), f.re);
        readList(fr.contains("im") ? fr["im"] : Json(), f.im);
        out.push_back(f);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

Json wtItemJson(const std::vector<WtFrame>& frames) {
    Json list = Json::array();
    // Frames past 16 are dropped. Each list holds harmonics 1..64 without index 0, matching
    // readList's k + 1 offset.
    for (size_t k = 0; k < frames.size() && k < WT_FRAMES; ++k) {
        Json re = Json::array(), im = Json::array();
        for (size_t h = 1; h <= WT_H; ++h) {
            re.push_back(jsNum(round5(frames[k].re[h])));
            im.push_back(jsNum(round5(frames[k].im[h])));
        }
        list.push_back({{"re", std::move(re)}, {"im", std::move(im)}});
    }
    return {{"frames", std::move(list)}};
}

WtFrame dft64(const float* x, size_t n) {
    WtFrame f;
    if (n == 0) return f;
    double mean = 0;
    for (size_t i = 0; i < n; ++i)
        mean += x[i];
    mean /= static_cast<double>(n);
    // Only harmonics below half the cycle length are measured: n = 8 gives k = 1..3, and n = 100
    // gives k up to 49.
    for (size_t k = 1; k <= WT_H && 2 * k < n; ++k) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            // The product k·i is reduced mod n so the angle stays within one turn.
            const double a = 2 * PI * static_cast<double>(k * i % n) / static_cast<double>(n);
            const double v = x[i] - mean;
            re += v * std::cos(a);
            im += v * std::sin(a);
        }
        // Scaling by 2 / n makes a unit cosine at harmonic k read as re = 1.
        f.re[k] = round5(2.0 / static_cast<double>(n) * re);
        f.im[k] = round5(2.0 / static_cast<double>(n) * im);
    }
    return f;
}

std::vector<WtFrame> tableFromCycles(const std::vector<std::vector<float>>& cycles) {
    std::vector<WtFrame> out;
    const size_t count = cycles.size();
    if (count <= WT_FRAMES) {
        for (const auto& c : cycles)
            out.push_back(dft64(c.data(), c.size()));
        return out;
    }
    for (int i = 0; i < WT_FRAMES; ++i) {
        // The first and last cycles are always picked. For 31 cycles the pick is i × 30 / 15 = 2i,
        // giving cycles 0, 2, …, 30; for 20 cycles, i = 1 gives 1.27, which rounds to 1.
        const auto pick =
            static_cast<size_t>(roundHalfUp(i * (static_cast<double>(count) - 1) / (WT_FRAMES - 1)));
        out.push_back(dft64(cycles[pick].data(), cycles[pick].size()));
    }
    return out;
}

std::vector<float> wtFrameSamples(const WtFrame& f, int size) {
    // A size of zero or less gives an empty vector; the 2h < size limit drops harmonics that a
    // short output cannot hold.
    std::vector<float> out(static_cast<size_t>(std::max(0, size)));
    for (int n = 0; n < size; ++n) {
        double v = 0;
        for (int h = 1; h <= WT_H && 2 * h < size; ++h) {
            // The product is taken in 64 bits, so a large size cannot overflow h·n.
            const double a = 2 * PI * static_cast<double>(static_cast<int64_t>(h) * n % size) / size;
            v += f.im[static_cast<size_t>(h)] * std::sin(a) + f.re[static_cast<size_t>(h)] * std::cos(a);
        }
        out[static_cast<size_t>(n)] = static_cast<float>(v);
    }
    return out;
}

} // namespace sv
