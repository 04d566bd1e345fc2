// The field lists of the patch records, in stored order. The reader and the writer both walk
// these lists, so a field added here is read, mended and written without further edits.
#pragma once

#include "core/audio/patch/patch.hpp"

#include <concepts>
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

template <class S, class R>
concept Rec = std::same_as<std::remove_const_t<S>, R>;

template <class S, class V>
requires Rec<S, Fm4Op>
void fields(S& o, V&& v) {
    v("r", o.r), v("f", o.f), v("l", o.l), v("a", o.a), v("d", o.d), v("s", o.s), v("rl", o.rl);
    v("v", o.v);
}

template <class S, class V>
requires Rec<S, Osc>
void fields(S& o, V&& v) {
    v("on", o.on), v("wave", o.wave), v("oct", o.oct), v("semi", o.semi), v("detune", o.detune);
    v("level", o.level), v("uni", o.uni, IntRange{1, MAX_UNISON}), v("spread", o.spread);
    v("modOnly", o.modOnly), v("wt", o.wt), v("pos", o.pos), v("ratio", o.ratio), v("index", o.index);
    v("idecay", o.idecay), v("vshape", o.vshape), v("pw", o.pw), v("sync", o.sync), v("fold", o.fold);
    v("drift", o.drift), v("sub", o.sub), v("ops", o.ops), v("alg", o.alg, IntRange{1, 8, IntRule::Trunc});
    v("ofb", o.ofb), v("fmx", o.fmx), v("smp", o.smp), v("smode", o.smode), v("root", o.root);
    v("sstart", o.sstart), v("sloop", o.sloop), v("sls", o.sls), v("sle", o.sle), v("srev", o.srev);
    v("gpos", o.gpos), v("gscan", o.gscan), v("gspray", o.gspray), v("gsize", o.gsize), v("gdens", o.gdens);
    v("gpjit", o.gpjit), v("grev", o.grev), v("gwidth", o.gwidth), v("pmodel", o.pmodel), v("pexc", o.pexc);
    v("pdecay", o.pdecay), v("pbright", o.pbright), v("ppos", o.ppos), v("pstiff", o.pstiff);
    v("phard", o.phard), v("pnoise", o.pnoise), v("ppress", o.ppress), v("spec", o.spec);
    v("atilt", o.atilt), v("aodd", o.aodd), v("astretch", o.astretch), v("adamp", o.adamp), v("pdt", o.pdt);
    v("dcwEnv", o.dcwEnv), v("dcwDec", o.dcwDec), v("wcratio", o.wcratio), v("wcindex", o.wcindex);
    v("wcfold", o.wcfold), v("wcsym", o.wcsym), v("wcbright", o.wcbright), v("wcdecay", o.wcdecay);
    v("wcmode", o.wcmode), v("ncolor", o.ncolor), v("chipm", o.chipm), v("chipw", o.chipw);
    v("chipshort", o.chipshort), v("chipq", o.chipq);
}

template <class S, class V>
requires Rec<S, Filter>
void fields(S& f, V&& v) {
    v("type", f.type), v("cutoff", f.cutoff), v("res", f.res), v("env", f.env), v("track", f.track);
    v("slope", f.slope, IntRange{12, 24, IntRule::Slope}), v("lmode", f.lmode), v("drive", f.drive);
    v("vowel", f.vowel), v("morph", f.morph);
}

template <class S, class V>
requires Rec<S, Filter2>
void fields(S& f, V&& v) {
    v("on", f.on), v("type", f.type), v("cutoff", f.cutoff), v("res", f.res), v("env", f.env);
    v("track", f.track), v("slope", f.slope, IntRange{12, 24, IntRule::Slope}), v("lmode", f.lmode);
    v("drive", f.drive), v("morph", f.morph), v("route", f.route);
}

template <class S, class V>
requires Rec<S, Env>
void fields(S& e, V&& v) {
    v("a", e.a), v("d", e.d), v("s", e.s), v("r", e.r);
}

template <class S, class V>
requires Rec<S, Lfo>
void fields(S& l, V&& v) {
    v("wave", l.wave), v("rate", l.rate), v("shape", l.shape);
}

template <class S, class V>
requires Rec<S, StepLfo>
void fields(S& l, V&& v) {
    v("steps", l.steps), v("len", l.len, IntRange{1, STEP_LFO_STEPS}), v("rate", l.rate);
    v("smooth", l.smooth);
}

template <class S, class V>
requires Rec<S, SampleHold>
void fields(S& s, V&& v) {
    v("rate", s.rate), v("smooth", s.smooth);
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
    v("src", m.src), v("dst", m.dst), v("amt", m.amt), v("cv", m.cv);
}

template <class S, class V>
requires Rec<S, Fx>
void fields(S& f, V&& v) {
    v("drive", f.drive), v("crush", f.crush), v("chorus", f.chorus), v("crate", f.crate);
    v("cdepth", f.cdepth), v("dtime", f.dtime), v("fb", f.fb), v("dmix", f.dmix), v("ping", f.ping);
    v("dtone", f.dtone), v("rmix", f.rmix), v("rsize", f.rsize), v("rdamp", f.rdamp), v("rpre", f.rpre);
}

template <class S, class V>
requires Rec<S, Voice>
void fields(S& o, V&& v) {
    v("mode", o.mode), v("count", o.count, IntRange{1, MAX_VOICES}), v("glideMode", o.glideMode);
    v("velCurve", o.velCurve), v("velAmp", o.velAmp), v("pbRange", o.pbRange);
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
    v("mseg", p.mseg), v("mods", p.mods), v("fx", p.fx), v("rack", p.rack), v("xfm", p.xfm);
    v("glide", p.glide), v("voice", p.voice), v("macros", p.macros), v("trim", p.trim, Range{-30, 18});
    v("ring", p.ring);
}

// True for the record types that have a field list.
template <class T>
concept Record = requires(T& t) {
    fields(t, [](auto&&...) {});
};

} // namespace sv::patch_fields
