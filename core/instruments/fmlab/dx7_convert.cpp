// DX7 voice <-> FM Lab patch conversion.
#include "core/instruments/fmlab/dx7_convert.hpp"

#include "core/instruments/fmlab/dx7_tables.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace sv {

namespace {

constexpr double TWO_PI = 2 * std::numbers::pi;

// Four numbers of a list, with defaults.
std::array<double, 4> four(const Json& o, const char* key, std::array<double, 4> def) {
    // Only finite numbers replace defaults, position by position; a short or partly invalid list
    // keeps the remaining defaults.
    if (o.is_object() && o.contains(key) && o[key].is_array())
        for (size_t i = 0; i < 4 && i < o[key].size(); ++i)
            if (o[key][i].is_number() && std::isfinite(o[key][i].get<double>()))
                def[i] = o[key][i].get<double>();
    return def;
}

// Structure of one algorithm in DX7-operator terms (0 = OP1).
struct AlgShape {
    // Rows are the modulated operator and columns the modulator, the same layout as the FM Lab
    // matrix.
    std::array<std::array<bool, 6>, 6> mod{}; // mod[k][j]: j modulates k
    std::array<bool, 6> car{};
    int carriers = 0;
    int fbIn = -1, fbOut = -1;
    bool selfFeedback = false; // the feedback input feeds itself (or has no separate output)
};

// Built once from dx7Route for all 32 algorithms, on first use.
const std::array<AlgShape, 32>& shapes() {
    static const std::array<AlgShape, 32> all = [] {
        std::array<AlgShape, 32> s{};
        for (int a = 0; a < 32; ++a) {
            const Dx7Route r = dx7Route(a);
            AlgShape& sh = s[static_cast<size_t>(a)];
            for (int k = 0; k < 6; ++k)
                for (int j : r.mods[static_cast<size_t>(k)])
                    sh.mod[static_cast<size_t>(k)][static_cast<size_t>(j)] = true;
            for (int c : r.car)
                sh.car[static_cast<size_t>(c)] = true;
            sh.carriers = static_cast<int>(r.car.size());
            sh.fbIn = r.fbIn;
            sh.fbOut = r.fbOut;
            // An algorithm counts as self-feedback when its feedback input has no separate output
            // or loops to itself; only then can a patch's single-operator feedback land on it.
            sh.selfFeedback = r.fbIn >= 0 && (r.fbOut < 0 || r.fbOut == r.fbIn);
        }
        return s;
    }();
    return all;
}

struct Routing {
    std::array<std::array<bool, 6>, 6> link{}; // link[k][j]: FM Lab operator j modulates k
    int links = 0;
    std::array<bool, 6> car{}, fb{}, used{};
};

// An operator is a carrier when its level is above 0.001, has feedback when its diagonal cell is
// non-zero, and is linked through off-diagonal cells. "used" marks carriers and linked operators;
// feedback alone does not mark an operator used.
Routing routingOf(const Json& p) {
    Routing r;
    const Json& m = p["m"];
    for (size_t k = 0; k < 6; ++k) {
        r.car[k] = p["ops"][k]["l"].get<double>() > 0.001;
        r.fb[k] = std::abs(m[k][k].get<double>()) > 1e-4;
        if (r.car[k]) r.used[k] = true;
        for (size_t j = 0; j < 6; ++j)
            if (j != k && std::abs(m[k][j].get<double>()) > 1e-4) {
                r.link[k][j] = true;
                ++r.links;
                r.used[k] = r.used[j] = true;
            }
    }
    return r;
}

// Scores one placement and fills the details of the fit.
Dx7Match score(const Routing& r, const AlgShape& sh, int alg, const std::array<int, 6>& pl) {
    Dx7Match m;
    m.alg = alg;
    m.place = pl;
    m.links = r.links;
    // pl maps FM Lab operator to DX7 operator and inv maps back; pl must be a permutation of 0..5
    // or inv is left partly wrong.
    std::array<int, 6> inv{};
    for (int k = 0; k < 6; ++k)
        inv[static_cast<size_t>(pl[static_cast<size_t>(k)])] = k;
    int s = 0;
    // Each patch link kept by the placement scores +2 and each one lost −2. Example: two links,
    // both kept, and one carrier that stays a carrier give 2 + 2 + 3 = 7.
    for (size_t k = 0; k < 6; ++k)
        for (size_t j = 0; j < 6; ++j)
            if (r.link[k][j]) {
                if (sh.mod[static_cast<size_t>(pl[k])][static_cast<size_t>(pl[j])]) {
                    s += 2;
                    ++m.kept;
                } else {
                    s -= 2;
                }
            }
    // Carriers weigh most (±3): an operator that stops being heard changes the sound more than a
    // lost modulation.
    for (size_t k = 0; k < 6; ++k)
        if (r.car[k]) {
            if (sh.car[static_cast<size_t>(pl[k])]) {
                s += 3;
            } else {
                s -= 3;
                ++m.lostCarriers;
            }
        }
    // Every DX7 modulation the patch lacks is counted, but it costs 1 only when both ends are in
    // use, so an idle operator can sit in a DX7 chain at no cost.
    for (size_t dk = 0; dk < 6; ++dk)
        for (size_t dj = 0; dj < 6; ++dj)
            if (sh.mod[dk][dj]) {
                const auto k = static_cast<size_t>(inv[dk]), j = static_cast<size_t>(inv[dj]);
                if (r.link[k][j]) continue;
                ++m.extraLinks;
                if (r.used[k] && r.used[j]) s -= 1;
            }
    for (size_t k = 0; k < 6; ++k)
        if (r.fb[k]) {
            // Feedback keeps its +2 only when the algorithm loops one operator onto itself and
            // that operator holds the patch's feedback operator. A two-operator loop or a
            // different spot counts as lost.
            if (sh.selfFeedback && pl[k] == sh.fbIn) {
                s += 2;
            } else {
                s -= 1;
                m.feedbackLost = true;
            }
        }
    m.score = s;
    return m;
}

int nearestLevelDb(double db) {
    return dx7Nearest(db, dx7LevelDb);
}

// Times are matched on a log scale, so the error is relative; times under 0.1 ms are treated as
// 0.1 ms.
int nearestRateTime(double t) {
    const double lt = std::log(std::max(1e-4, t));
    return dx7Nearest(lt, [](int r) { return std::log(dx7RateTime(r)); });
}

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

Json dx7ToFML(const Dx7Unpacked& in) {
    Dx7Unpacked u = in;
    // The voice is clamped on a copy first, so out-of-range bytes cannot index the tables below
    // and the caller's voice is left as it was.
    dx7Clamp(u);
    const int alg = u[134], fb = u[135];
    // The transpose byte is taken relative to 24: 36 gives +12 semitones, doubling every ratio.
    const int tr = u[144] - 24;
    const Dx7Route route = dx7Route(alg);
    std::array<double, 6> amp{};
    Json ops = Json::array();
    for (size_t k = 0; k < 6; ++k) {
        // Operators are stored in reverse: FM Lab operator k reads the 21-byte block 5 − k, so OP1
        // is the last block.
        const uint8_t* o = &u[21 * (5 - k)];
        amp[k] = dx7LevelAmp(o[16]);
        // Coarse 0 stands for ratio 0.5. Example: coarse 2, fine 50, no transpose gives 2 × 1.5 =
        // 3, and every ratio is kept within 0.0625..32.
        const double coarse = o[18] == 0 ? 0.5 : o[18];
        const double ratio = clamp(coarse * (1 + o[19] / 100.0) * std::exp2(tr / 12.0), 0.0625, 32);
        const double fixed =
            o[17] == 1 ? std::min(20000.0, std::pow(10.0, (o[18] & 3) + o[19] / 100.0)) : 0.0;
        Json L = Json::array(), T = Json::array();
        std::array<double, 4> db{}, secs{};
        for (size_t j = 0; j < 4; ++j) {
            db[j] = dx7LevelDb(o[4 + j]);
            secs[j] = dx7RateTime(o[j]);
            L.push_back(fmlRound(db[j], 2));
            T.push_back(fmlRound(secs[j], 4));
        }
        // A key may go up in any segment, so the release runs from the loudest level the
        // envelope reaches, not only from L3: an e-piano or bell (L3 at 0) rings out at its R4.
        const double loudest = std::max({db[0], db[1], db[2]});
        const double release =
            fmlRound(std::min(20.0, secs[3] * std::max(0.0, loudest - db[3]) / 96 + 0.05), 3);
        ops.push_back(FMX_OP(
            ratio, 0,
            {{"fx", fixed},
             {"det", fmlRound((o[20] - 7) * 0.88, 2)},
             {"w", 0},
             {"a", 0.002},
             {"d", 1},
             {"s", 1},
             {"rl", release},
             {"v", fmlRound(o[15] / 7.0, 2)},
             {"eg", {{"L", L}, {"T", T}, {"loop", false}}},
             {"ks",
              {{"bp", o[8] + 21}, {"ld", o[9]}, {"rd", o[10]}, {"lc", o[11]}, {"rc", o[12]}, {"rs", o[13]}}},
             {"ams", fmlRound(DX7_AMS[o[14]] / 255.0, 3)}}));
    }
    Json m = Json::array();
    for (size_t k = 0; k < 6; ++k)
        m.push_back(Json::array({0, 0, 0, 0, 0, 0}));
    // A modulator's amount is 2π times its output amplitude, the same for each operator it feeds;
    // row k, column j means j modulates k.
    for (size_t k = 0; k < 6; ++k)
        for (int j : route.mods[k])
            m[k][static_cast<size_t>(j)] = fmlRound(TWO_PI * amp[static_cast<size_t>(j)], 4);
    // Feedback sits in the feedback input's row at its source column, which is the input itself or
    // the algorithm's separate feedback output. Each step of the byte doubles it: byte 7 gives 2π
    // × 0.5 × the source amplitude.
    if (fb > 0 && route.fbIn >= 0) {
        const int src = route.fbOut >= 0 ? route.fbOut : route.fbIn;
        m[static_cast<size_t>(route.fbIn)][static_cast<size_t>(src)] =
            fmlRound(TWO_PI * std::exp2(fb - 8) * amp[static_cast<size_t>(src)], 4);
    }
    const double n = static_cast<double>(route.car.size());
    // Carrier levels are scaled by min(1, 1.6 / carriers) so the sum stays bounded: two carriers
    // keep 0.8 of their level, four keep 0.4. Export divides by the same share.
    for (int c : route.car)
        ops[static_cast<size_t>(c)]["l"] =
            fmlRound(clamp(amp[static_cast<size_t>(c)] * std::min(1.0, 1.6 / n), 0, 1), 3);

    Json peg = {{"on", false}, {"L", {0, 0, 0, 0}}, {"T", {0.05, 0.2, 0.2, 0.3}}};
    std::array<double, 4> pl{};
    bool flat = true;
    for (size_t j = 0; j < 4; ++j) {
        pl[j] = dx7PitchSemis(u[130 + j]);
        if (std::abs(pl[j]) >= 0.01) flat = false;
    }
    // The pitch envelope is turned on only when some level is at least 0.01 semitone off centre.
    if (!flat) {
        Json T = Json::array();
        double prev = pl[3];
        // Each segment's time is its semitone distance divided by its rate, at least 1 ms. The
        // first segment starts from L4 and the last runs from L3 back to L4.
        for (size_t j = 0; j < 3; ++j) {
            T.push_back(fmlRound(std::max(0.001, std::abs(pl[j] - prev) / dx7PitchRate(u[126 + j])), 4));
            prev = pl[j];
        }
        T.push_back(fmlRound(std::max(0.001, std::abs(pl[3] - pl[2]) / dx7PitchRate(u[129])), 4));
        peg = {{"on", true}, {"L", {pl[0], pl[1], pl[2], pl[3]}}, {"T", T}};
    }
    // Pitch depth in semitones: the PMD fraction of 99 × the PMS table entry / 255 × 12. The LFO
    // turns on when that is above 0.005 or any amp depth is set.
    const double pitch = u[139] / 99.0 * DX7_PMS[u[143]] / 255.0 * 12;
    const double ampDepth = u[140] / 99.0;
    Json lfo = {{"on", pitch > 0.005 || ampDepth > 0},
                {"wave", u[142] % 6},
                {"rate", dx7LfoHz(u[137])},
                {"delay", dx7LfoDelay(u[138])},
                {"pitch", pitch},
                {"amp", ampDepth},
                {"sync", u[141] != 0}};
    return fmxNorm({{"ops", ops},
                    {"m", m},
                    {"mode", 0},
                    {"index", 1},
                    {"warp", 1},
                    {"hq", true},
                    {"peg", peg},
                    {"lfo", lfo},
                    {"dx", {{"alg", alg + 1}, {"name", dx7VoiceName(u)}}}});
}

namespace {

// The fit search scores 32 × 720 placements: each score walks only the patch's links, carriers and
// feedback operators and the algorithm's own modulations, not every cell of both matrices.
struct FitLists {
    std::vector<std::pair<int, int>> links; // (k, j): FM Lab operator j modulates k
    // Feedback lists the FM Lab operators with a non-zero diagonal cell.
    std::vector<int> carriers, feedback;
};

struct ShapeLists {
    // The algorithm's modulations as a list, so scoring walks only the cells that are set.
    std::vector<std::pair<int, int>> mods; // (dk, dj): DX7 operator dj modulates dk
};

const std::array<ShapeLists, 32>& shapeLists() {
    static const std::array<ShapeLists, 32> all = [] {
        std::array<ShapeLists, 32> l{};
        for (size_t a = 0; a < 32; ++a)
            for (int dk = 0; dk < 6; ++dk)
                for (int dj = 0; dj < 6; ++dj)
                    if (shapes()[a].mod[size_t(dk)][size_t(dj)]) l[a].mods.emplace_back(dk, dj);
        return l;
    }();
    return all;
}

// The same score as score(), without the details.
int quickScore(const Routing& r, const FitLists& f, const AlgShape& sh, const ShapeLists& sl,
               const std::array<int, 6>& pl) {
    std::array<int, 6> inv{};
    for (int k = 0; k < 6; ++k)
        inv[size_t(pl[size_t(k)])] = k;
    int s = 0;
    for (const auto& [k, j] : f.links)
        s += sh.mod[size_t(pl[size_t(k)])][size_t(pl[size_t(j)])] ? 2 : -2;
    for (int k : f.carriers)
        s += sh.car[size_t(pl[size_t(k)])] ? 3 : -3;
    for (const auto& [dk, dj] : sl.mods) {
        const auto k = size_t(inv[size_t(dk)]), j = size_t(inv[size_t(dj)]);
        if (!r.link[k][j] && r.used[k] && r.used[j]) s -= 1;
    }
    for (int k : f.feedback)
        s += sh.selfFeedback && pl[size_t(k)] == sh.fbIn ? 2 : -1;
    return s;
}

} // namespace

// Every algorithm is tried with all 720 placements in lexicographic order. A higher score always
// wins; an equal score wins only for an algorithm's first, unchanged placement, so keeping
// operators in place is preferred on ties. The winner is then rescored in full for its details.
Dx7Match dx7BestFit(const Json& p) {
    const Routing r = routingOf(p);
    FitLists f;
    for (int k = 0; k < 6; ++k) {
        for (int j = 0; j < 6; ++j)
            if (r.link[size_t(k)][size_t(j)]) f.links.emplace_back(k, j);
        if (r.car[size_t(k)]) f.carriers.push_back(k);
        if (r.fb[size_t(k)]) f.feedback.push_back(k);
    }
    int bestAlg = 0, bestScore = 0;
    std::array<int, 6> bestPl{0, 1, 2, 3, 4, 5};
    // `have` makes sure the first candidate is taken even when every score is negative, since
    // bestScore starts at 0.
    bool have = false;
    for (int a = 0; a < 32; ++a) {
        const AlgShape& sh = shapes()[static_cast<size_t>(a)];
        const ShapeLists& sl = shapeLists()[static_cast<size_t>(a)];
        std::array<int, 6> pl{0, 1, 2, 3, 4, 5};
        bool identity = true;
        do {
            const int s = quickScore(r, f, sh, sl, pl);
            if (!have || s > bestScore || (s == bestScore && identity)) {
                bestAlg = a;
                bestScore = s;
                bestPl = pl;
                have = true;
            }
            identity = false;
        } while (std::next_permutation(pl.begin(), pl.end()));
    }
    return score(r, shapes()[static_cast<size_t>(bestAlg)], bestAlg, bestPl);
}

std::string dx7MatchText(const Dx7Match& m) {
    const std::string a = std::to_string(m.alg + 1);
    // Any lost link, lost carrier or lost feedback makes it a "closest" match; otherwise it is
    // exact, with unused extra DX7 links only mentioned.
    if (m.kept < m.links || m.lostCarriers > 0 || m.feedbackLost) {
        std::string t = "Closest DX7 algorithm is " + a + ": " + std::to_string(m.kept) + " of " +
                        std::to_string(m.links) + " modulation links kept";
        if (m.lostCarriers > 0)
            t += ", " + plural(m.lostCarriers, "carrier", "carriers") + " could not stay audible";
        if (m.feedbackLost) t += ", the feedback could not be placed";
        return t;
    }
    std::string t = "Algorithm " + a + " matches the routing exactly";
    if (m.extraLinks > 0)
        t += " (" + plural(m.extraLinks, "extra DX7 link", "extra DX7 links") + " carry an unused operator)";
    return t;
}

Dx7Export fmlToDX7(const Json& patch, const std::string& name) {
    // The patch is normalized first so every field read below is present.
    const Json p = fmxNorm(patch);
    Dx7Export out;
    out.match = dx7BestFit(p);
    out.matchTxt = dx7MatchText(out.match);
    const Dx7Match& fit = out.match;
    const AlgShape& sh = shapes()[static_cast<size_t>(fit.alg)];
    const Json& m = p["m"];
    const double index = p["index"].get<double>();
    const double warp = p["warp"].get<double>();
    std::array<int, 6> inv{};
    for (int k = 0; k < 6; ++k)
        inv[static_cast<size_t>(fit.place[static_cast<size_t>(k)])] = k;
    Dx7Unpacked u{};
    std::array<int, 6> outLevel{}; // by FM Lab operator
    // This is the same carrier share as import, so a carrier's level is divided back: level 0.4
    // with four carriers (share 0.4) gives amplitude 1.
    const double carrierShare = std::min(1.0, 1.6 / std::max(1, sh.carriers));
    for (size_t k = 0; k < 6; ++k) {
        const Json& op = p["ops"][k];
        const auto d = static_cast<size_t>(fit.place[k]);
        uint8_t* o = &u[21 * (5 - d)];
        double amp = 0;
        if (sh.car[d]) {
            amp = op["l"].get<double>() / carrierShare;
        } else {
            // A modulator's amplitude is its largest amount × index / 2π over the DX7 operators it
            // feeds in this algorithm, read from the patch cell of the operator placed there. An
            // amount of 2π at index 1 gives amplitude 1, that is 0 dB.
            for (size_t dt = 0; dt < 6; ++dt)
                if (sh.mod[dt][d]) {
                    const auto t = static_cast<size_t>(inv[dt]);
                    amp = std::max(amp, std::abs(m[t][k].get<double>()) * index / TWO_PI);
                }
        }
        // Amplitudes at or below 1e-5 give output level 0; others are capped at 1 (0 dB) before
        // the nearest level is chosen.
        outLevel[k] = amp <= 1e-5 ? 0 : nearestLevelDb(20 * std::log10(std::min(1.0, amp)));
        o[16] = static_cast<uint8_t>(outLevel[k]);

        std::array<double, 4> L{}, T{};
        if (op.contains("eg") && op["eg"].is_object()) {
            L = four(op["eg"], "L", {0, 0, 0, -96});
            T = four(op["eg"], "T", {0.01, 0.3, 0.3, 0.3});
        } else {
            // Without a stored envelope one is built from the ADSR: attack to 0 dB, decay to the
            // sustain level, a 1 ms hold, then the release at 1.5 × rl. The decay is stretched by
            // 96 / −S: sustain −12 dB and decay 0.5 s give 4 s.
            const double S = 20 * std::log10(std::max(1e-5, op["s"].get<double>()));
            L = {0, S, S, -96};
            T = {std::max(0.002, op["a"].get<double>()),
                 std::max(0.01, op["d"].get<double>() * 96 / std::max(1.0, -S)), 0.001,
                 std::max(0.01, op["rl"].get<double>() * 1.5)};
        }
        for (size_t j = 0; j < 4; ++j) {
            o[4 + j] = static_cast<uint8_t>(nearestLevelDb(L[j]));
            o[j] = static_cast<uint8_t>(nearestRateTime(T[j]));
        }
        const Json ks = op.contains("ks") && op["ks"].is_object() ? op["ks"] : Json::object();
        // Key scaling is the import's mapping in reverse; a missing breakpoint of 60 becomes byte
        // 39.
        o[8] = static_cast<uint8_t>(clamp(roundHalfUp(jsonNum(ks, "bp", 60) - 21), 0, 99));
        o[9] = static_cast<uint8_t>(clamp(roundHalfUp(jsonNum(ks, "ld", 0)), 0, 99));
        o[10] = static_cast<uint8_t>(clamp(roundHalfUp(jsonNum(ks, "rd", 0)), 0, 99));
        o[11] = static_cast<uint8_t>(clamp(roundHalfUp(jsonNum(ks, "lc", 0)), 0, 3));
        o[12] = static_cast<uint8_t>(clamp(roundHalfUp(jsonNum(ks, "rc", 0)), 0, 3));
        o[13] = static_cast<uint8_t>(clamp(roundHalfUp(jsonNum(ks, "rs", 0)), 0, 7));
        // The AM sensitivity × 255 is matched to the nearest DX7_AMS entry, reversing the import's
        // division by 255.
        o[14] = static_cast<uint8_t>(dx7Nearest(
            op["ams"].get<double>() * 255, [](int i) { return double(DX7_AMS[size_t(i)]); }, 3));
        o[15] = static_cast<uint8_t>(clamp(roundHalfUp(7 * op["v"].get<double>()), 0, 7));
        // Detune is the inverse of import: det / 0.88 rounded, plus 7, within 0..14.
        o[20] = static_cast<uint8_t>(clamp(roundHalfUp(op["det"].get<double>() / 0.88) + 7, 0, 14));

        const double fx = op["fx"].get<double>();
        const std::string opName = "OP" + std::to_string(k + 1);
        if (fx > 0) {
            // A fixed frequency splits into decade and fraction: 316 Hz gives coarse 2 and fine
            // 50, the import's 10^(2 + 0.50). Frequencies are held within 1 Hz..9772 Hz for the
            // coarse digit.
            const int coarse = static_cast<int>(clamp(std::floor(std::log10(clamp(fx, 1, 9772))), 0, 3));
            o[17] = 1;
            o[18] = static_cast<uint8_t>(coarse);
            o[19] = static_cast<uint8_t>(clamp(roundHalfUp((std::log10(fx) - coarse) * 100), 0, 99));
        } else {
            // The ratio is first raised to the patch's warp, then every coarse 0..31 and fine
            // 0..99 is tried on log distance. Fine is the outer loop and only a strictly nearer
            // pair replaces, so among equal pairs the one with the least fine wins.
            const double target = std::pow(op["r"].get<double>(), warp);
            const double lt = std::log(target);
            int bc = 0, bf = 0;
            double bd = 1e300;
            // Equally near pairs (4 x 1.75 and 7) keep the one with the least fine tuning.
            for (int f = 0; f <= 99; ++f)
                for (int c = 0; c <= 31; ++c) {
                    const double d = std::abs(std::log((c == 0 ? 0.5 : c) * (1 + f / 100.0)) - lt);
                    if (d < bd) {
                        bd = d;
                        bc = c;
                        bf = f;
                    }
                }
            o[17] = 0;
            o[18] = static_cast<uint8_t>(bc);
            o[19] = static_cast<uint8_t>(bf);
            const double got = (bc == 0 ? 0.5 : bc) * (1 + bf / 100.0);
            // A note is added when the nearest DX7 ratio misses by more than 1 %.
            if (std::abs(got / target - 1) > 0.01)
                out.notes.push_back(opName + " ratio " + numText(fmlRound(target, 3)) + " became " +
                                    numText(fmlRound(got, 3)));
        }
        const int w = op["w"].get<int>();
        if (w != 0)
            out.notes.push_back(opName + " uses a " + lower(FMX_WAVES[static_cast<size_t>(w)]) +
                                " wave; the DX7 only has sines");
    }

    int feedback = 0;
    // Feedback reverses import: log2(amount × index / (2π × source amplitude)) + 8, within 0..7.
    // An amount of π × the amplitude gives byte 7. The amplitude comes from the quantized output
    // level, so import of the result gives back nearly the same amount.
    if (sh.fbIn >= 0) {
        const auto in = static_cast<size_t>(inv[static_cast<size_t>(sh.fbIn)]);
        const auto src = static_cast<size_t>(inv[static_cast<size_t>(sh.fbOut >= 0 ? sh.fbOut : sh.fbIn)]);
        const double d = std::abs(m[in][src].get<double>()) * index;
        const double srcAmp = std::max(1e-5, dx7LevelAmp(outLevel[src]));
        if (d > 1e-4)
            feedback = static_cast<int>(clamp(roundHalfUp(std::log2(d / (TWO_PI * srcAmp)) + 8), 0, 7));
    }

    const Json& peg = p["peg"];
    // Levels go to the nearest DX7 pitch level. Segments run from the previous level, starting at
    // L4, except the last, which runs from L3 as on import. A change under 0.01 semitone gets the
    // fastest rate, 99.
    if (peg["on"].get<bool>()) {
        const auto L = four(peg, "L", {0, 0, 0, 0});
        const auto T = four(peg, "T", {0.05, 0.2, 0.2, 0.3});
        double prev = L[3];
        for (size_t j = 0; j < 4; ++j) {
            u[130 + j] = static_cast<uint8_t>(dx7Nearest(L[j], dx7PitchSemis));
            const double from = j == 3 ? L[2] : prev;
            const double change = std::abs(L[j] - from);
            if (change < 0.01) {
                u[126 + j] = 99;
            } else {
                // The speed in semitones per second is matched on a log scale against the rates'
                // own speeds.
                const double speed = std::log(change / std::max(0.001, T[j]));
                u[126 + j] =
                    static_cast<uint8_t>(dx7Nearest(speed, [](int r) { return std::log(dx7PitchRate(r)); }));
            }
            prev = L[j];
        }
    } else {
        for (size_t j = 0; j < 4; ++j) {
            u[126 + j] = 99;
            u[130 + j] = 50;
        }
    }
    const Json& lfo = p["lfo"];
    const bool lfoOn = lfo["on"].get<bool>();
    u[134] = static_cast<uint8_t>(fit.alg);
    u[135] = static_cast<uint8_t>(feedback);
    u[136] = 1;
    u[137] = static_cast<uint8_t>(
        dx7Nearest(std::log(lfo["rate"].get<double>()), [](int r) { return std::log(dx7LfoHz(r)); }));
    const double delay = lfo["delay"].get<double>();
    // A delay of 0 stays byte 0 instead of being matched.
    u[138] = delay > 0 ? static_cast<uint8_t>(dx7Nearest(delay, dx7LfoDelay)) : 0;
    u[143] = 7;
    // With PMS held at 7, the pitch depth maps linearly: 6 semitones becomes 49.5, rounded half up
    // to 50.
    u[139] =
        lfoOn ? static_cast<uint8_t>(clamp(roundHalfUp(lfo["pitch"].get<double>() / 12 * 99), 0, 99)) : 0;
    u[140] = lfoOn ? static_cast<uint8_t>(clamp(roundHalfUp(lfo["amp"].get<double>() * 99), 0, 99)) : 0;
    u[141] = lfo["sync"].get<bool>() ? 1 : 0;
    u[142] = static_cast<uint8_t>(lfo["wave"].get<int>());
    // Transpose 24 is no shift, as import subtracts 24.
    u[144] = 24;
    // The name takes its first ten characters, upper-cased, with anything outside printable ASCII
    // made a space and short names padded with spaces; an empty name uses the default.
    std::string nm = name.empty() ? "SONORVALE" : name;
    for (size_t i = 0; i < 10; ++i) {
        const char c = i < nm.size() ? nm[i] : ' ';
        const auto uc = static_cast<unsigned char>(c);
        u[145 + i] = uc >= 32 && uc <= 126 ? static_cast<uint8_t>(std::toupper(uc)) : ' ';
    }
    // A last clamp keeps every byte in its DX7 range, whatever the matching above produced.
    dx7Clamp(u);
    out.u = u;

    const int mode = p["mode"].get<int>();
    if (mode == 1)
        out.notes.push_back(
            "this patch uses linear FM; the DX7 does phase modulation, so the tone will differ");
    if (mode == 2)
        out.notes.push_back(
            "this patch uses through-zero FM; the DX7 does phase modulation, so the tone will differ");
    // Depths above 12 semitones cannot be stored, since the depth byte tops out at 99.
    if (lfoOn && lfo["pitch"].get<double>() > 12)
        out.notes.push_back("LFO pitch depth was limited to ±12 semitones");
    return out;
}

} // namespace sv
