// The field lists of the patch records, in stored order, with each field's allowed values. The
// reader, the writer, the path walker, sanitizePatch, Mutate and Morph all walk these lists, so a
// field added here with its range is read, mended, checked and written without further edits.
#pragma once

#include "core/audio/patch/patch.hpp"
#include "core/audio/patch/patch_tables.hpp"

#include <concepts>
#include <string_view>
#include <type_traits>

namespace sv::patch_fields {

// How a stored number becomes an integer field, and the range it is held to.
enum class IntRule {
    Round,  // rounded (halves up), then clamped
    Trunc,  // fraction dropped, then clamped
    Truthy, // 1 for any non-zero number or true, else 0
    Slope,  // 24 when the number is exactly 24, else 12
};
struct IntRange {
    int lo, hi;
    IntRule rule = IntRule::Round;
};

// A number field held to [lo, hi]; a stored value that is not a finite number keeps the default.
struct Range {
    double lo, hi;
};

// What a number from outside may be: clamped to [lo, hi], rounded when `whole`; a value that is
// not finite becomes `lo`. `step` and `log` describe the field's slider (step 0: no slider of
// its own), which Mutate reads where no on-screen control describes the field.
struct Lim {
    double lo, hi, step = 0;
    bool log = false, whole = false;
};
constexpr Lim lin(double lo, double hi, double step = 0.01) {
    return {lo, hi, step, false, false};
}
constexpr Lim logLim(double lo, double hi, double step = 0.01) {
    return {lo, hi, step, true, false};
}
constexpr Lim whole(double lo, double hi) {
    return {lo, hi, 1, false, true};
}
constexpr Lim bound(double lo, double hi) {
    return {lo, hi, 0, false, false};
}

// A text field that must hold one of a set of values; anything else takes `def`. Sets that other
// modules extend at run time (wavetables, samples) answer through the predicate, and may name a
// default of their own through `fallback`.
struct OneOf {
    bool (*allowed)(std::string_view);
    std::string_view def;
    std::string (*fallback)() = nullptr;
};

template <size_t N> constexpr bool inList(const std::array<std::string_view, N>& list, std::string_view s) {
    for (auto x : list)
        if (x == s) return true;
    return false;
}

inline constexpr std::array<std::string_view, 10> FILTER_TYPES{
    "lowpass", "highpass", "bandpass", "notch", "ladder", "svf", "ms20", "acid", "formant", "comb"};
inline constexpr std::array<std::string_view, 8> FILTER2_TYPES{"lowpass", "highpass", "bandpass", "notch",
                                                               "ladder",  "svf",      "ms20",     "acid"};
inline constexpr std::array<std::string_view, 4> LADDER_MODES{"lp24", "lp12", "hp", "bp"};
inline constexpr std::array<std::string_view, 4> VA_SHAPES{"saw", "pulse", "tri", "sine"};
inline constexpr std::array<std::string_view, 5> LFO_WAVES{"sine", "triangle", "square", "sawtooth",
                                                           "custom"};

// Wavetable and sample sources known to this program; the wavetable and sample libraries add
// theirs through the seams in patch_sources.hpp.
bool knownWavetable(std::string_view name);
bool knownSampleSource(std::string_view name);
std::string firstSampleSource();

inline constexpr OneOf WAVE_SET{[](std::string_view s) { return indexOf(WAVES, s) >= 0; }, "sawtooth"};
inline constexpr OneOf WT_SET{knownWavetable, "Basic shapes"};
inline constexpr OneOf VSHAPE_SET{[](std::string_view s) { return inList(VA_SHAPES, s); }, "saw"};
inline constexpr OneOf SMP_SET{knownSampleSource, "\u25c6 Choir", firstSampleSource};
inline constexpr OneOf SMODE_SET{[](std::string_view s) { return s == "sample" || s == "gran"; }, "gran"};
inline constexpr OneOf FILTER_SET{[](std::string_view s) { return inList(FILTER_TYPES, s); }, "lowpass"};
inline constexpr OneOf FILTER2_SET{[](std::string_view s) { return inList(FILTER2_TYPES, s); }, "lowpass"};
inline constexpr OneOf LMODE_SET{[](std::string_view s) { return inList(LADDER_MODES, s); }, "lp24"};
inline constexpr OneOf ROUTE_SET{[](std::string_view s) { return s == "serial" || s == "parallel"; },
                                 "serial"};
inline constexpr OneOf LFO_WAVE_SET{[](std::string_view s) { return inList(LFO_WAVES, s); }, "sine"};
inline constexpr OneOf SRC_SET{[](std::string_view s) { return indexOf(MOD_SRC, s) >= 0; }, "none"};
inline constexpr OneOf DST_SET{[](std::string_view s) { return findModDest(s) != nullptr; }, "pitch"};
inline constexpr OneOf CURVE_SET{[](std::string_view s) { return indexOf(MOD_CURVES, s) >= 0; }, "lin"};
inline constexpr OneOf MODE_SET{
    [](std::string_view s) { return s == "poly" || s == "mono" || s == "legato"; }, "poly"};
inline constexpr OneOf GLIDE_SET{[](std::string_view s) { return s == "always" || s == "legato"; }, "always"};
inline constexpr OneOf VELCURVE_SET{
    [](std::string_view s) { return s == "linear" || s == "soft" || s == "hard" || s == "fixed"; }, "linear"};

template <class S, class R>
concept Rec = std::same_as<std::remove_const_t<S>, R>;

template <class S, class V>
requires Rec<S, Fm4Op>
void fields(S& o, V&& v) {
    v("r", o.r, logLim(0.125, 16)), v("f", o.f, lin(-100, 100, 1)), v("l", o.l, lin(0, 1, 0.005));
    v("a", o.a, logLim(0.001, 5, 0.001)), v("d", o.d, logLim(0.01, 8)), v("s", o.s, lin(0, 1));
    v("rl", o.rl, logLim(0.01, 8)), v("v", o.v, lin(0, 1));
}

template <class S, class V>
requires Rec<S, Osc>
void fields(S& o, V&& v) {
    v("on", o.on), v("wave", o.wave, WAVE_SET), v("oct", o.oct, whole(-3, 3)),
        v("semi", o.semi, whole(-12, 12));
    v("detune", o.detune, lin(-50, 50, 1)), v("level", o.level, lin(0, 1)),
        v("uni", o.uni, IntRange{1, MAX_UNISON});
    v("spread", o.spread, lin(0, 60, 1)), v("modOnly", o.modOnly), v("wt", o.wt, WT_SET);
    v("pos", o.pos, lin(0, 1, 0.005)), v("ratio", o.ratio, lin(0.25, 16, 0.25)),
        v("index", o.index, lin(0, 12, 0.05));
    v("idecay", o.idecay, lin(0, 4)), v("vshape", o.vshape, VSHAPE_SET), v("pw", o.pw, lin(0.02, 0.98));
    v("sync", o.sync, lin(1, 8)), v("fold", o.fold, lin(0, 1)), v("drift", o.drift, lin(0, 1));
    v("sub", o.sub, lin(0, 1)), v("ops", o.ops), v("alg", o.alg, IntRange{1, 8, IntRule::Trunc});
    v("ofb", o.ofb, lin(0, 1)), v("fmx", o.fmx), v("smp", o.smp, SMP_SET), v("smode", o.smode, SMODE_SET);
    v("root", o.root, whole(24, 96)), v("sstart", o.sstart, lin(0, 0.99)), v("sloop", o.sloop, whole(0, 1));
    v("sls", o.sls, lin(0, 0.99)), v("sle", o.sle, lin(0.01, 1)), v("srev", o.srev, whole(0, 1));
    v("gpos", o.gpos, lin(0, 1)), v("gscan", o.gscan, lin(-2, 2)), v("gspray", o.gspray, lin(0, 1));
    v("gsize", o.gsize, lin(0.005, 0.5, 0.005)), v("gdens", o.gdens, lin(1, 150, 1));
    v("gpjit", o.gpjit, lin(0, 1200, 1)), v("grev", o.grev, lin(0, 1)), v("gwidth", o.gwidth, lin(0, 1));
    v("pmodel", o.pmodel), v("pexc", o.pexc), v("pdecay", o.pdecay, lin(0.05, 12));
    v("pbright", o.pbright, lin(0, 1)), v("ppos", o.ppos, lin(0.02, 0.5)), v("pstiff", o.pstiff, lin(0, 1));
    v("phard", o.phard, lin(0, 1)), v("pnoise", o.pnoise, lin(0, 1.5)), v("ppress", o.ppress, lin(0, 1));
    v("spec", o.spec), v("atilt", o.atilt, lin(-12, 12, 0.1)), v("aodd", o.aodd, lin(-1, 1));
    v("astretch", o.astretch, lin(-0.1, 0.1, 0.001)), v("adamp", o.adamp, lin(0, 1)), v("pdt", o.pdt);
    v("dcwEnv", o.dcwEnv), v("dcwDec", o.dcwDec), v("wcratio", o.wcratio), v("wcindex", o.wcindex);
    v("wcfold", o.wcfold), v("wcsym", o.wcsym), v("wcbright", o.wcbright), v("wcdecay", o.wcdecay);
    v("wcmode", o.wcmode), v("ncolor", o.ncolor), v("chipm", o.chipm), v("chipw", o.chipw);
    v("chipshort", o.chipshort), v("chipq", o.chipq);
}

template <class S, class V>
requires Rec<S, Filter>
void fields(S& f, V&& v) {
    v("type", f.type, FILTER_SET), v("cutoff", f.cutoff, logLim(30, 18000, 1)),
        v("res", f.res, lin(0.1, 24, 0.1));
    v("env", f.env, lin(-1, 1)), v("track", f.track, lin(0, 1)),
        v("slope", f.slope, IntRange{12, 24, IntRule::Slope});
    v("lmode", f.lmode, LMODE_SET), v("drive", f.drive, lin(0, 1)), v("vowel", f.vowel, lin(0, 1, 0.005));
    v("morph", f.morph);
}

template <class S, class V>
requires Rec<S, Filter2>
void fields(S& f, V&& v) {
    v("on", f.on), v("type", f.type, FILTER2_SET), v("cutoff", f.cutoff, logLim(30, 18000, 1));
    v("res", f.res, lin(0.1, 24, 0.1)), v("env", f.env, lin(-1, 1)), v("track", f.track, lin(0, 1));
    v("slope", f.slope, IntRange{12, 24, IntRule::Slope}), v("lmode", f.lmode, LMODE_SET);
    v("drive", f.drive, lin(0, 1)), v("morph", f.morph, lin(0, 1, 0.005)), v("route", f.route, ROUTE_SET);
}

template <class S, class V>
requires Rec<S, Env>
void fields(S& e, V&& v) {
    v("a", e.a, lin(0.001, 5, 0.001)), v("d", e.d, lin(0.01, 5)), v("s", e.s, lin(0, 1));
    v("r", e.r, lin(0.01, 6));
}

template <class S, class V>
requires Rec<S, Lfo>
void fields(S& l, V&& v) {
    v("wave", l.wave, LFO_WAVE_SET), v("rate", l.rate, logLim(0.02, 30)), v("shape", l.shape, bound(-1, 1));
}

template <class S, class V>
requires Rec<S, StepLfo>
void fields(S& l, V&& v) {
    v("steps", l.steps, bound(-1, 1)), v("len", l.len, IntRange{1, STEP_LFO_STEPS});
    v("rate", l.rate, logLim(0.02, 20)), v("smooth", l.smooth, lin(0, 1));
}

template <class S, class V>
requires Rec<S, SampleHold>
void fields(S& s, V&& v) {
    v("rate", s.rate, logLim(0.1, 40)), v("smooth", s.smooth, lin(0, 1));
}

template <class S, class V>
requires Rec<S, MsegPoint>
void fields(S& p, V&& v) {
    v("d", p.d, Range{0, 8}), v("v", p.v, Range{0, 1});
}

template <class S, class V>
requires Rec<S, Mseg>
void fields(S& m, V&& v) {
    // sus is held to the points actually kept once they are known.
    v("pts", m.pts), v("sus", m.sus, IntRange{-1, MAX_MSEG_POINTS - 1}),
        v("loop", m.loop, IntRange{0, 1, IntRule::Truthy});
}

template <class S, class V>
requires Rec<S, ModSlot>
void fields(S& m, V&& v) {
    v("src", m.src, SRC_SET), v("dst", m.dst, DST_SET), v("amt", m.amt, lin(-1, 1, 0.005));
    v("cv", m.cv, CURVE_SET);
}

template <class S, class V>
requires Rec<S, Fx>
void fields(S& f, V&& v) {
    v("drive", f.drive, lin(0, 1)), v("crush", f.crush, lin(0, 1)), v("chorus", f.chorus, lin(0, 1));
    v("crate", f.crate, logLim(0.05, 8)), v("cdepth", f.cdepth, lin(0, 1)),
        v("dtime", f.dtime, lin(0.02, 1.5));
    v("fb", f.fb, lin(0, 0.92)), v("dmix", f.dmix, lin(0, 0.9)), v("ping", f.ping, whole(0, 1));
    v("dtone", f.dtone, logLim(400, 16000, 1)), v("rmix", f.rmix, lin(0, 0.9)),
        v("rsize", f.rsize, lin(0.3, 9));
    v("rdamp", f.rdamp, lin(0, 1)), v("rpre", f.rpre, lin(0, 0.2, 0.001));
}

template <class S, class V>
requires Rec<S, Voice>
void fields(S& o, V&& v) {
    v("mode", o.mode, MODE_SET), v("count", o.count, IntRange{1, MAX_VOICES}),
        v("glideMode", o.glideMode, GLIDE_SET);
    v("velCurve", o.velCurve, VELCURVE_SET), v("velAmp", o.velAmp, lin(0, 1)),
        v("pbRange", o.pbRange, whole(1, 24));
}

template <class S, class V>
requires Rec<S, MacroTarget>
void fields(S& t, V&& v) {
    v("path", t.path), v("min", t.min), v("max", t.max);
}

template <class S, class V>
requires Rec<S, Macro>
void fields(S& m, V&& v) {
    v("name", m.name), v("val", m.val, Range{0, 1}), v("targets", m.targets);
}

template <class S, class V>
requires Rec<S, Ring>
void fields(S& r, V&& v) {
    v("mode", r.mode), v("a", r.a, IntRange{0, NOSC - 1}), v("b", r.b, IntRange{0, NOSC - 1});
    v("mix", r.mix, Range{0, 1}), v("keepB", r.keepB, IntRange{0, 1, IntRule::Truthy});
}

template <class S, class V>
requires Rec<S, Patch>
void fields(S& p, V&& v) {
    v("osc", p.osc), v("filter", p.filter), v("filter2", p.filter2), v("aenv", p.aenv), v("fenv", p.fenv);
    v("menv", p.menv), v("lfo1", p.lfo1), v("lfo2", p.lfo2), v("lfo3", p.lfo3), v("sh", p.sh);
    v("mseg", p.mseg), v("mods", p.mods), v("fx", p.fx), v("rack", p.rack), v("xfm", p.xfm, lin(0, 1, 0.005));
    v("glide", p.glide, lin(0, 0.5, 0.001)), v("voice", p.voice), v("macros", p.macros),
        v("trim", p.trim, Range{-30, 18});
    v("ring", p.ring);
}

// True for the record types that have a field list.
template <class T>
concept Record = requires(T& t) {
    fields(t, [](auto&&...) {});
};

} // namespace sv::patch_fields
