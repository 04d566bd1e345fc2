// Baking FM Lab patches into wavetables.
#include "core/instruments/fmlab/fml_bake.hpp"

#include "core/audio/patch/patch_builtin.hpp"
#include "core/audio/synth/render_notes.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/instruments/wt_library.hpp"
#include "core/store/library.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {
namespace {

// A MIDI note and a detune that together sound at 48000/256 = 187.5 Hz.
constexpr int BAKE_NOTE = 54;

// Returns the cents that move BAKE_NOTE's mtof pitch onto FML_BAKE_RATE / FML_BAKE_PERIOD, so each
// rendered cycle spans exactly FML_BAKE_PERIOD samples and fmlAverageCycle can fold periods onto
// each other without drift.
double bakeDetuneCents() {
    const double hz = FML_BAKE_RATE / FML_BAKE_PERIOD;
    return 1200 * std::log2(hz / mtof(BAKE_NOTE));
}

// Describes a whole synth patch with one oscillator playing the FM Lab patch, the filter wide open
// at 22000, sustain held at 1 and every effect mixed to 0, so the read cycles carry only the FM
// sound and no echo, chorus or drive smears them across periods.
Json bakeSynthDesc(const Json& fml) {
    return {{"osc", Json::array({{{"on", true},
                                  {"wave", "fmx"},
                                  {"fmx", fml},
                                  {"level", 0.9},
                                  {"uni", 1},
                                  {"detune", bakeDetuneCents()}}})},
            {"filter", {{"type", "lowpass"}, {"cutoff", 22000}, {"env", 0}, {"res", 0.1}}},
            {"aenv", {{"a", 0.001}, {"d", 1}, {"s", 1}, {"r", 0.05}}},
            {"fx", {{"rmix", 0}, {"dmix", 0}, {"chorus", 0}, {"drive", 0}, {"crush", 0}}},
            {"trim", 0}};
}

// Linear search of FML_BAKE_SWEEPS by key; fmlBake calls this before any rendering, so an unknown
// sweep costs nothing.
bool knownSweep(std::string_view s) {
    for (const FmlBakeSweep& w : FML_BAKE_SWEEPS)
        if (s == w.key) return true;
    return false;
}

} // namespace

double fmlBakeSettle(const Json& fml) {
    const Json p = fmxNorm(fml);
    double c = 0;
    // Only heard operators (Out level above 0) count. Example: one with a = 0.1 and d = 0.5 needs
    // 0.45 s; with no heard operator c stays 0 and the result is the 0.15 s floor, and a = 2 gives
    // 2.7, cut to 1.5.
    for (const Json& o : p["ops"])
        if (o["l"].get<double>() > 0) c = std::max(c, o["a"].get<double>() + 0.7 * o["d"].get<double>());
    return std::clamp(std::max(c, 0.15), 0.15, 1.5);
}

double fmlBakeMaxIndex(const Json& fml, std::string_view sweep) {
    const double index = fmxNorm(fml)["index"].get<double>();
    // idx1 ends at the current index but never below 0.05, so a patch at index 0 still sweeps;
    // idx2 doubles it within 0.5..16, e.g. index 3 gives 6, 0.1 gives 0.5 and 10 gives 16. Any
    // other key, warp included, keeps the index.
    if (sweep == "idx1") return std::max(0.05, index);
    if (sweep == "idx2") return std::clamp(2 * index, 0.5, 16.0);
    return index;
}

Json fmlBakeFramePatch(const Json& fml, std::string_view sweep, int k, int frames) {
    Json p = fmxNorm(fml);
    // u runs 0..1 across the frames; a single frame gets u = 0. Example: 16 frames, k = 5 gives u
    // = 1/3. Warp then goes 0.5, 1, 2 at u = 0, 0.5, 1; the index curve u^1.5 starts at exactly 0
    // and spends more frames at low index (u = 0.25 gives 0.125 of the maximum).
    const double u = frames > 1 ? static_cast<double>(k) / (frames - 1) : 0;
    if (sweep == "warp")
        p["warp"] = 0.5 * std::pow(4.0, u);
    else
        p["index"] = fmlBakeMaxIndex(p, sweep) * std::pow(u, 1.5);
    return p;
}

// x must hold at least from + cycles × period samples. The cycle is sized even for invalid input,
// so period or cycles of 0 or less return zeros with inharmonic and peak at 0.
FmlCycle fmlAverageCycle(const float* x, size_t from, int period, int cycles) {
    FmlCycle c;
    c.cycle.assign(static_cast<size_t>(period), 0.0f);
    if (period <= 0 || cycles <= 0) return c;
    double all = 0;
    for (int j = 0; j < cycles; ++j)
        for (int n = 0; n < period; ++n) {
            const double v = x[from + static_cast<size_t>(j * period + n)];
            c.cycle[static_cast<size_t>(n)] += static_cast<float>(v / cycles);
            all += v * v;
            c.peak = std::max(c.peak, std::abs(v));
        }
    double avg = 0;
    for (float v : c.cycle)
        avg += double(v) * v;
    // A signal that repeats exactly makes each averaged sample equal every period's sample, so
    // cycles × E(average) equals E(all) and the share is 0; parts that cancel across periods (for
    // example a component whose sign flips each period) vanish from the average and count as
    // inharmonic. Near-silence returns 0 instead of dividing by almost nothing.
    c.inharmonic = all > 1e-20 ? std::clamp(1 - cycles * avg / all, 0.0, 1.0) : 0;
    return c;
}

Result<FmlBaked> fmlBake(const Json& fml, std::string_view sweep, int frames) {
    if (!knownSweep(sweep)) return fail("unknown sweep \"" + std::string(sweep) + "\"");
    // Frames are clamped to 1..WT_FRAMES. Each note lasts the settle time, then 16 × 256 samples
    // (about 0.085 s at 48000), plus 0.06 s spare; reading starts at the settle point, e.g. 0.15 s
    // is sample 7200.
    frames = std::clamp(frames, 1, WT_FRAMES);
    FmlBaked out;
    out.sweep = std::string(sweep);
    out.maxIndex = fmlBakeMaxIndex(fml, sweep);
    const double settle = fmlBakeSettle(fml);
    const double length = settle + FML_BAKE_CYCLES * FML_BAKE_PERIOD / FML_BAKE_RATE + 0.06;
    const auto from = static_cast<size_t>(std::lround(settle * FML_BAKE_RATE));
    NoteRenderOptions o;
    o.rate = FML_BAKE_RATE;
    o.tail = 0;
    for (int k = 0; k < frames; ++k) {
        const Patch patch = mkPatch(bakeSynthDesc(fmlBakeFramePatch(fml, sweep, k, frames)));
        auto rendered = renderNotes(patch, {{BAKE_NOTE, 0, length, 0.8}}, o);
        if (!rendered) return fail(rendered.error());
        const AudioBuffer& b = rendered.value();
        // The render must reach from + 4096 samples or the bake fails instead of reading past the
        // buffer.
        const size_t need = from + static_cast<size_t>(FML_BAKE_CYCLES * FML_BAKE_PERIOD);
        if (b.numberOfChannels() < 1 || static_cast<size_t>(b.length()) < need)
            return fail("the render came out too short");
        // mono is indexed by absolute sample position so fmlAverageCycle can take `from`
        // unchanged; samples before `from` stay zero and are never read. Up to two channels are
        // averaged.
        std::vector<float> mono(need);
        const int chans = std::min(2, b.numberOfChannels());
        for (size_t i = from; i < need; ++i) {
            double s = 0;
            for (int ch = 0; ch < chans; ++ch)
                s += b.channel(ch)[i];
            mono[i] = static_cast<float>(s / chans);
        }
        const FmlCycle c = fmlAverageCycle(mono.data(), from, FML_BAKE_PERIOD, FML_BAKE_CYCLES);
        // inharmonic and peak keep the worst frame's value, so one noisy or loud frame decides the
        // warning and the silence check.
        out.inharmonic = std::max(out.inharmonic, c.inharmonic);
        out.peak = std::max(out.peak, c.peak);
        out.frames.push_back(dft64(c.cycle.data(), c.cycle.size()));
    }
    return out;
}

std::string fmlBakeDefaultName(std::string_view patchName) {
    return "FM \u00B7 " + std::string(patchName.empty() ? std::string_view("Lab sound") : patchName);
}

FmlBakeSaved fmlBakeSave(Library& lib, const FmlBaked& b, std::string_view typedName,
                         std::string_view patchName) {
    FmlBakeSaved r;
    // Written as a negated >= so that a NaN peak also counts as silence and nothing is stored.
    if (!(b.peak >= 1e-4)) {
        r.message = "Nothing came out: does any operator have an Out level?";
        return r;
    }
    // The typed name is cut to WT_NAME_MAX first; only a name that is empty after cutting falls
    // back to the default.
    const std::string typed = cutName(typedName, WT_NAME_MAX);
    const WtSaved s = saveWT(lib, typed.empty() ? fmlBakeDefaultName(patchName) : typed, b.frames);
    if (!s.ok) {
        r.message = "Bake failed: " + s.message;
        return r;
    }
    r.ok = true;
    r.name = s.name;
    r.message = "Saved as wavetable \u201C" + std::string(WT_USER_PREFIX) + s.name + "\u201D ";
    if (b.sweep == "warp")
        r.message += "(ratio warp 0.5 \u2192 2 across 16 frames).";
    else
        r.message += "(index 0 \u2192 " + numText(fmlRound(b.maxIndex, 2)) + " across 16 frames).";
    // Warns only above FML_BAKE_INHARMONIC (0.08); the share is shown as a rounded percent, e.g.
    // 0.123 reads "About 12%".
    if (b.inharmonic > FML_BAKE_INHARMONIC)
        r.message += " About " + numText(std::round(b.inharmonic * 100)) +
                     "% of this sound is inharmonic (non-integer ratios, fixed-frequency operators or "
                     "detune), which one repeating cycle cannot hold, so the table is an approximation: "
                     "bells and clangs lose their shimmer.";
    return r;
}

std::string fmlBakeUseMessage(std::string_view tableName) {
    return "OSC 1 of the synth now plays \u201C" + std::string(WT_USER_PREFIX) + std::string(tableName) +
           "\u201D. Sweep Position (or modulate \u201CWavetable position\u201D) to move through the index "
           "sweep.";
}

} // namespace sv
