// Random patches, breeding and morphing.
#include "core/instruments/fmlab/fml_breed.hpp"

#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace sv {

namespace {

double r2(double x) {
    return fmlRound(x, 2);
}

// Missing, null or non-number values give def, so partly filled envelopes still read.
double num(const Json& j, double def = 0) {
    return j.is_number() ? j.get<double>() : def;
}

// Sum of six uniforms minus 3: a rough bell around 0.
double bell(Rng& rng) {
    double s = 0;
    for (int i = 0; i < 6; ++i)
        s += rng.next();
    return s - 3;
}

// A DX envelope with four levels and four times.
bool fullEg(const Json& o) {
    // Both arrays need at least four entries because fmlMorph reads indices 0..3 of each.
    if (!o.contains("eg") || !o["eg"].is_object()) return false;
    const Json& e = o["eg"];
    return e.contains("L") && e["L"].is_array() && e["L"].size() >= 4 && e.contains("T") &&
           e["T"].is_array() && e["T"].size() >= 4;
}

// Geometric when both ends are positive, e.g. 0.01 to 1 at x = 0.5 gives 0.1, so ratios and times
// morph evenly in octaves; otherwise linear, e.g. 0 to 1 at 0.5 gives 0.5.
double geo(double a, double b, double x) {
    return a > 0 && b > 0 ? a * std::pow(b / a, x) : a + (b - a) * x;
}

} // namespace

FmlRandomResult fmlRandom(bool extreme, Rng& rng) {
    static const std::vector<double> TAME{0.5, 1, 1, 2, 2, 3, 4, 5, 7};
    static const std::vector<double> WILD{0.5, 1, 1.41, 2, 2.76, 3, 3.5, 5.4, 7, 8.93, 11, 0.13};
    const auto& pool = extreme ? WILD : TAME;
    Json ops = Json::array();
    for (int k = 0; k < 6; ++k) {
        // TAME holds near-integer ratios; WILD adds non-integer ones. One operator in five is then
        // detuned by up to ±1%.
        double r = pool[static_cast<size_t>(rng.below(static_cast<int>(pool.size())))];
        if (rng.next() < 0.2) r *= 1 + rng.range(-0.01, 0.01);
        const int w = extreme && rng.next() < 0.3 ? rng.below(6) : 0;
        ops.push_back(FMX_OP(r2(r), 0,
                             {{"w", w},
                              {"a", r2(rng.range(0.001, extreme ? 0.5 : 0.05))},
                              {"d", r2(rng.range(0.2, 3))},
                              {"s", r2(rng.next())},
                              {"rl", r2(rng.range(0.1, 1.5))},
                              {"v", r2(rng.range(0, 0.8))}}));
    }
    // Only the first n operators get an Out level: 1..2 when tame, 1..3 when extreme. Operator 0
    // is then put at ratio 1.
    const int n = extreme ? 1 + rng.below(3) : 1 + rng.below(2);
    for (int k = 0; k < n; ++k)
        ops[static_cast<size_t>(k)]["l"] = r2(rng.range(0.4, 0.9));
    ops[0]["r"] = 1;
    Json m = Json::array();
    for (int i = 0; i < 6; ++i)
        m.push_back(Json::array({0, 0, 0, 0, 0, 0}));
    const int links = extreme ? 4 + rng.below(7) : 1 + rng.below(3);
    // Links may land on the same cell, and a later one overwrites it, so distinct links can be
    // fewer than links.
    for (int l = 0; l < links; ++l) {
        int row, col;
        double depth;
        if (extreme) {
            row = rng.below(6);
            col = rng.below(6);
            depth = rng.range(0.5, 9);
        } else {
            // Tame links start at a carrier or one row below them (row 0..n), and col is row +
            // 1..5, so col is always above row: no cell on or below the diagonal, hence no
            // feedback. Extreme links may hit any cell, diagonal included.
            row = rng.below(n + 1);
            col = row + 1 + rng.below(5 - row);
            depth = rng.range(0.3, 3);
        }
        m[static_cast<size_t>(row)][static_cast<size_t>(col)] = r2(depth);
    }
    const int mode = extreme ? rng.below(3) : 0;
    Json p = {{"ops", ops},
              {"m", m},
              {"mode", mode},
              {"index", r2(extreme ? rng.range(0.8, 2.5) : rng.range(0.6, 1.4))},
              {"warp", extreme && rng.next() < 0.4 ? r2(rng.range(0.8, 1.25)) : 1.0},
              {"hq", true}};
    std::vector<std::string> added;
    // A pitch envelope is added in one patch in four (tame) or about half (extreme); it moves from
    // 0 to the drop, which is upward seven times in ten, and the message writes a positive drop
    // with "+".
    if (rng.next() < (extreme ? 0.45 : 0.25)) {
        const double size = extreme ? rng.range(5, 24) : rng.range(2, 12);
        const double drop = fmlRound((rng.next() < 0.7 ? 1 : -1) * size, 1);
        p["peg"] = {{"on", true},
                    {"L", {0, fmlRound(rng.range(-1, 1), 1), 0, drop}},
                    {"T",
                     {fmlRound(rng.range(0.01, extreme ? 0.6 : 0.25), 3), r2(rng.range(0.05, 0.4)), 0.1,
                      r2(rng.range(0.1, 0.5))}}};
        added.push_back(std::string("pitch envelope from ") + (drop > 0 ? "+" : "") + numText(drop) + " st");
    }
    if (rng.next() < (extreme ? 0.5 : 0.3)) {
        const int wave = extreme ? rng.below(6) : (rng.next() < 0.5 ? 0 : 4);
        const double rate = r2(extreme ? rng.range(0.2, 20) : rng.range(3.5, 6.5));
        p["lfo"] = {{"on", true},
                    {"wave", wave},
                    {"rate", rate},
                    {"delay", r2(rng.next())},
                    {"pitch", r2(extreme ? rng.range(0, 3) : rng.range(0.05, 0.3))},
                    {"amp", r2(rng.range(0, extreme ? 0.8 : 0.4))},
                    {"sync", rng.next() < 0.5}};
        // Amplitude sensitivities are set only when an LFO is added; each operator gets one with
        // chance 0.35, otherwise 0.
        for (Json& o : p["ops"])
            o["ams"] = rng.next() < 0.35 ? r2(rng.range(0.2, 1)) : 0.0;
        // The wave's name is lower-cased only for the message text.
        std::string w = FML_LFO_WAVES[static_cast<size_t>(wave)];
        for (char& c : w)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        added.push_back("LFO " + w + " " + numText(rate) + " Hz");
    }
    FmlRandomResult out{fmxNorm(p), ""};
    if (extreme)
        out.message = "Extreme: " + std::to_string(links) + " links incl. cross-feedback, " +
                      FMX_MODES[static_cast<size_t>(mode)] + ". Expect noise, chaos and aliasing.";
    else
        out.message = "Tame: carriers modulated from the operators below them only.";
    if (!added.empty()) {
        out.message += " Also: ";
        for (size_t i = 0; i < added.size(); ++i)
            out.message += (i ? ", " : "") + added[i];
        out.message += ".";
    }
    return out;
}

Json fmlBreedOne(const Json& aIn, const Json& bIn, double mu, Rng& rng) {
    const Json A = fmxNorm(aIn), B = fmxNorm(bIn);
    mu = std::clamp(mu, 0.0, 1.0);
    // The child starts as A; each operator independently comes from B with its row of m, so an
    // operator keeps the modulation depths of the parent it came from. Index and warp travel
    // together.
    Json c = A;
    for (size_t k = 0; k < 6; ++k)
        if (rng.next() < 0.5) {
            c["ops"][k] = B["ops"][k];
            c["m"][k] = B["m"][k];
        }
    if (rng.next() < 0.5) {
        c["index"] = B["index"];
        c["warp"] = B["warp"];
    }
    if (rng.next() < 0.3) c["mode"] = B["mode"];
    static const double STEPS[] = {0.5, 2, 1.5, 0.75, 3, 1};
    for (Json& o : c["ops"]) {
        // Seven times in ten a ratio steps by a factor from STEPS and snaps to the nearest 0.5, at
        // least 0.5: ratio 3 with step 1.5 gives 4.5, ratio 1 with 0.75 gives 1. Otherwise it
        // drifts by a random factor. Both end within 0.0625..32.
        if (rng.next() < 0.6 * mu) {
            double r = o["r"].get<double>();
            if (rng.next() < 0.7)
                r = std::max(0.5, roundHalfUp(2 * r * STEPS[rng.below(6)]) / 2);
            else
                r *= std::exp(0.3 * mu * bell(rng));
            o["r"] = fmlRound(std::clamp(r, 0.0625, 32.0), 3);
        }
        // Only heard operators change level, and the floor of 0.05 keeps mutation from silencing
        // them.
        if (o["l"].get<double>() > 0 && rng.next() < mu)
            o["l"] = std::clamp(o["l"].get<double>() + 0.2 * mu * bell(rng), 0.05, 1.0);
        for (const char* t : {"a", "d", "rl"})
            if (rng.next() < mu)
                o[t] = std::clamp(o[t].get<double>() * std::exp(mu * bell(rng)), 0.0005, 20.0);
        if (rng.next() < 0.5 * mu) o["s"] = std::clamp(o["s"].get<double>() + 0.3 * mu * bell(rng), 0.0, 1.0);
        // Times with missing values are read as 0.1 and levels as 0; only the first three levels
        // move, and the fourth keeps its value.
        if (o.contains("eg") && rng.next() < mu) {
            Json& eg = o["eg"];
            if (eg.contains("T") && eg["T"].is_array())
                for (Json& t : eg["T"])
                    t = std::clamp(num(t, 0.1) * std::exp(mu * bell(rng)), 0.0005, 120.0);
            if (eg.contains("L") && eg["L"].is_array())
                for (size_t j = 0; j < 3 && j < eg["L"].size(); ++j)
                    eg["L"][j] = std::clamp(num(eg["L"][j]) + 8 * mu * bell(rng), -96.0, 0.0);
        }
        if (rng.next() < 0.2 * mu) o["w"] = rng.below(6);
    }
    // Only existing links are scaled, so zero cells stay zero here; the single-cell step below is
    // the only way a new link appears.
    for (Json& row : c["m"])
        for (Json& v : row)
            if (v.get<double>() != 0 && rng.next() < mu)
                v = std::clamp(v.get<double>() * std::exp(mu * bell(rng)), 0.0, 32.0);
    // One random cell: a link is cleared half the time, otherwise the cell gets a fresh depth of
    // 0.4..0.4 + 3.5(1 + mu), up to 7.4 at mu = 1, even when it already had one.
    if (rng.next() < 0.8 * mu) {
        Json& cell = c["m"][static_cast<size_t>(rng.below(6))][static_cast<size_t>(rng.below(6))];
        if (cell.get<double>() != 0 && rng.next() < 0.5)
            cell = 0;
        else
            cell = r2(0.4 + 3.5 * (1 + mu) * rng.next());
    }
    // If no operator is heard after mixing and mutating, operator 0 is given level 0.8 so a child
    // always makes sound.
    bool heard = false;
    for (const Json& o : c["ops"])
        heard = heard || o["l"].get<double>() > 0;
    if (!heard) c["ops"][0]["l"] = 0.8;
    c["index"] = std::clamp(c["index"].get<double>() * std::exp(0.25 * mu * bell(rng)), 0.05, 16.0);
    // The pitch envelope and LFO each come whole from B half the time; one that is on is mutated
    // with chance mu, one that is off is switched on with a fresh setting with chance 0.15 × mu.
    if (rng.next() < 0.5) c["peg"] = B["peg"];
    if (rng.next() < 0.5) c["lfo"] = B["lfo"];
    Json& peg = c["peg"];
    if (peg["on"].get<bool>()) {
        if (rng.next() < mu) {
            for (Json& l : peg["L"])
                l = std::clamp(l.get<double>() + (rng.next() - 0.5) * 8 * mu, -48.0, 48.0);
            for (Json& t : peg["T"])
                t = std::clamp(t.get<double>() * std::exp((rng.next() - 0.5) * 2 * mu), 0.001, 30.0);
        }
    } else if (rng.next() < 0.15 * mu) {
        const double drop = fmlRound((rng.next() < 0.5 ? 1 : -1) * rng.range(3, 12), 1);
        peg = {{"on", true}, {"L", {0, 0, 0, drop}}, {"T", {rng.range(0.02, 0.22), 0.1, 0.1, 0.2}}};
    }
    Json& lfo = c["lfo"];
    if (lfo["on"].get<bool>()) {
        if (rng.next() < mu) {
            lfo["rate"] =
                std::clamp(lfo["rate"].get<double>() * std::exp((rng.next() - 0.5) * 1.5 * mu), 0.01, 60.0);
            lfo["pitch"] = std::clamp(lfo["pitch"].get<double>() * (1 + (rng.next() - 0.5) * mu), 0.0, 24.0);
            lfo["amp"] = std::clamp(lfo["amp"].get<double>() + (rng.next() - 0.5) * 0.3 * mu, 0.0, 1.0);
        }
    } else if (rng.next() < 0.15 * mu) {
        lfo = {{"on", true},
               {"wave", rng.next() < 0.5 ? 0 : 4},
               {"rate", rng.range(3, 7)},
               {"delay", rng.range(0, 0.6)},
               {"pitch", rng.range(0.05, 0.3)},
               {"amp", 0},
               {"sync", false}};
    }
    // Amplitude sensitivities are drawn from B per operator independently of which parent gave
    // that operator.
    for (size_t k = 0; k < 6; ++k)
        if (rng.next() < 0.5) c["ops"][k]["ams"] = B["ops"][k]["ams"];
    return fmxNorm(c);
}

std::string fmlChildTitle(const Json& child) {
    int car = 0, links = 0;
    for (size_t k = 0; k < 6; ++k) {
        // Counts heard operators as carriers and nonzero matrix cells as links; it indexes six
        // operators and a 6 × 6 matrix, so child should be normalised.
        car += child["ops"][k]["l"].get<double>() > 0;
        for (size_t j = 0; j < 6; ++j)
            links += child["m"][k][j].get<double>() != 0;
    }
    return std::to_string(car) + " carriers \u00B7 " + std::to_string(links) + " links \u00B7 index " +
           numText(fmlRound(child["index"].get<double>(), 2));
}

Json fmlMorph(const Json& intoIn, const Json& aIn, const Json& bIn, double x) {
    const Json A = fmxNorm(aIn), B = fmxNorm(bIn);
    // p starts from into and only the fields set below are replaced, so into's pitch envelope, LFO
    // and amplitude sensitivities survive. Choices that cannot blend (mode, wave, lone envelopes,
    // key scaling) switch to B at x = 0.5 or above.
    Json p = fmxNorm(intoIn);
    x = std::clamp(x, 0.0, 1.0);
    const bool toB = x >= 0.5;
    p["index"] = geo(A["index"].get<double>(), B["index"].get<double>(), x);
    p["warp"] = geo(A["warp"].get<double>(), B["warp"].get<double>(), x);
    p["mode"] = toB ? B["mode"] : A["mode"];
    for (size_t i = 0; i < 6; ++i)
        for (size_t j = 0; j < 6; ++j) {
            const double a = A["m"][i][j].get<double>(), b = B["m"][i][j].get<double>();
            // Depths blend linearly because a zero depth, common in the matrix, would pin a
            // geometric blend to its other end.
            p["m"][i][j] = a + (b - a) * x;
        }
    for (size_t k = 0; k < 6; ++k) {
        const Json &oa = A["ops"][k], &ob = B["ops"][k];
        Json& o = p["ops"][k];
        const double ams = o["ams"].get<double>();
        for (const char* f : {"r", "a", "d", "rl"})
            o[f] = geo(oa[f].get<double>(), ob[f].get<double>(), x);
        for (const char* f : {"l", "det", "s", "v"})
            o[f] = oa[f].get<double>() + (ob[f].get<double>() - oa[f].get<double>()) * x;
        const double fa = oa["fx"].get<double>(), fb = ob["fx"].get<double>();
        // Fixed frequencies blend geometrically only when both are positive; otherwise the nearer
        // parent's value is taken as is.
        o["fx"] = fa > 0 && fb > 0 ? geo(fa, fb, x) : (toB ? fb : fa);
        o["w"] = toB ? ob["w"] : oa["w"];
        o["ams"] = ams;
        const bool egA = fullEg(oa), egB = fullEg(ob);
        // When both operators have full DX envelopes, levels in dB blend linearly and times
        // geometrically, with loop from the nearer parent; otherwise the nearer parent's envelope
        // is copied or, if it has none, removed.
        if (egA && egB) {
            Json eg = oa["eg"];
            for (size_t j = 0; j < 4; ++j) {
                const double la = num(oa["eg"]["L"][j]), lb = num(ob["eg"]["L"][j]);
                const double ta = num(oa["eg"]["T"][j], 0.1), tb = num(ob["eg"]["T"][j], 0.1);
                eg["L"][j] = la + (lb - la) * x;
                eg["T"][j] = geo(ta, tb, x);
            }
            const Json& loopFrom = toB ? ob["eg"] : oa["eg"];
            eg["loop"] =
                loopFrom.contains("loop") && loopFrom["loop"].is_boolean() && loopFrom["loop"].get<bool>();
            o["eg"] = eg;
        } else {
            const Json& from = toB ? ob : oa;
            if (from.contains("eg"))
                o["eg"] = from["eg"];
            else
                o.erase("eg");
        }
        const Json& ksFrom = toB ? ob : oa;
        if (ksFrom.contains("ks"))
            o["ks"] = ksFrom["ks"];
        else
            o.erase("ks");
    }
    return fmxNorm(p);
}

Json fmlDxEnvOf(const Json& op) {
    // S is the sustain in dB, floored at -100 dB. Example: s = 0.5 gives about -6.02 dB and d =
    // 0.5 gives a decay time of 0.5 × 96 / 6.02, about 7.97 s; the third, flat segment takes 0.001
    // s and the release is 1.5 × rl.
    const double S = 20 * std::log10(std::max(1e-5, op["s"].get<double>()));
    return {{"L", {0, S, S, -96}},
            {"T",
             {std::max(0.002, op["a"].get<double>()),
              std::max(0.01, op["d"].get<double>() * 96 / std::max(1.0, -S)), 0.001,
              std::max(0.01, op["rl"].get<double>() * 1.5)}},
            {"loop", false}};
}

} // namespace sv
