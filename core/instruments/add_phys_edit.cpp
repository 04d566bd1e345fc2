// Phys and Add panel arithmetic: explanations, read-outs, spectrum painting, frames, resynthesis.
#include "core/instruments/add_phys_edit.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// physNote looks entries up by model key; the first entry, the string, also serves any model that
// is not listed.
const std::array<PhysHelp, 7> PHYS_HELP{{
    {"string",
     "A plucked or struck string: a delay line one period long, fed back through a damping filter "
     "(the Karplus\u2013Strong family). Position changes which harmonics the pick excites; stiffness "
     "bends upper partials sharp like piano wire."},
    {"reed",
     "A blown reed on a cylindrical tube (clarinet-like): breath pressure pushes a reed that opens and "
     "closes the bore. Mostly odd harmonics. It speaks only while the note is held; Bow / breath sets "
     "the pressure and is the one to route to aftertouch or MPE pressure."},
    {"bar", "A struck bar with marimba-like mode ratios (1 : 4 : 10\u2026). Brightness keeps the upper modes "
            "alive longer; position changes their balance."},
    {"bell",
     "Church-bell partials (hum, prime, tierce, quint, nominal\u2026): inharmonic, so chords get complex "
     "fast. Long decays suit it."},
    {"glass", "Wine-glass / singing-bowl modes. Try Bow / breath for a rubbed-rim drone."},
    {"drum",
     "A circular membrane (drum head): strongly inharmonic modes. Short decay and low notes for toms; "
     "hardness sets the stick."},
    {"plate", "A dense metal plate: many close inharmonic modes, gong and cymbal-ish. Stiffness spreads them "
              "further."},
}};

// Scans the whole table, so a later entry with the same key would win over an earlier one.
std::string physNote(std::string_view model, bool engineLoaded) {
    std::string_view help = PHYS_HELP[0].text;
    for (const auto& h : PHYS_HELP)
        if (h.model == model) help = h.text;
    std::string out(help);
    out += " Decay is the model\u2019s own ring time; keep the amp envelope sustain high so it doesn\u2019t "
           "cut it "
           "short. Model, decay, position, stiffness and hardness apply from the next note; brightness and "
           "bow / "
           "breath move live and are mod-matrix destinations.";
    if (!engineLoaded)
        out +=
            " The custom engine is not loaded yet (play a note first); until then this falls back to a plain "
            "triangle.";
    return out;
}

namespace {

// Fixed decimals with a plus sign for positive values and no "-0".
std::string signedFixed(double v, int digits) {
    std::string t = fixedText(v, digits);
    // A text made only of '-', '0' and '.' rounded to zero: -0.04 at one digit gives "-0.0", which
    // becomes "0.0". That check also runs before the plus sign, so 0.04 stays "0.0" rather than
    // "+0.0".
    if (t.find_first_not_of("-0.") == std::string::npos) return fixedText(0, digits);
    return (v > 0 ? "+" : "") + t;
}

// Rounds half up to 4 decimals: 0.12345 becomes 0.1235.
double round4(double x) {
    return roundHalfUp(x * 10000) / 10000;
}

} // namespace

// 0.25 gives "250 ms", 1.5 gives "1.50 s", and 12 gives "12.0 s".
std::string fmtPhysDecay(double s) {
    if (s < 1) return numText(roundHalfUp(s * 1000)) + " ms";
    if (s < 10) return fixedText(s, 2) + " s";
    return fixedText(s, 1) + " s";
}

// pos 0.5 with 4 frames gives 0.5 × 3 + 1 = 2.5, so the read-out is "frame 2.5"; the position is
// held to 0..1 first.
std::string fmtFramePos(double pos, int frames) {
    if (frames <= 1) return "single frame";
    return "frame " + fixedText(clamp(pos, 0, 1) * (frames - 1) + 1, 1);
}

std::string fmtTilt(double db) {
    return signedFixed(db, 1) + " dB/oct";
}

// Negative values mean odd-only: -0.4 gives "odd only 40%".
std::string fmtOddEven(double b) {
    if (std::abs(b) < 0.01) return "both";
    return (b < 0 ? "odd only " : "even only ") + numText(roundHalfUp(std::abs(b) * 100)) + "%";
}

// The stretch is a fraction: 0.045 gives "+4.5%". Anything under 0.0005 in size reads "harmonic".
std::string fmtStretch(double s) {
    if (std::abs(s) < 0.0005) return "harmonic";
    return signedFixed(s * 100, 1) + "%";
}

// A view too narrow, or no taller than the top margin, paints nothing and answers the previous
// partial (or 0). In a 640 × 212 view, x = 100 picks partial floor(100/640 × 64) = 10, and y = 112
// gives v = 1 - 100/200 = 0.5, so the level is 0.25.
int paintPartial(SpecFrame& f, double x, double y, double w, double h, std::optional<int> last) {
    if (!(w > 0) || !(h > SPECTRUM_TOP)) return last.value_or(0);
    const int k = static_cast<int>(clamp(std::floor(x / w * NPARTIALS), 0, NPARTIALS - 1));
    const double v = clamp(1 - (y - SPECTRUM_TOP) / (h - SPECTRUM_TOP), 0, 1);
    const double level = round4(v * v);
    // Fills the partials strictly between the previous one and this one along a straight line.
    // From partial 6 at 0.8 to partial 10 at 0.2, partials 7, 8 and 9 become 0.65, 0.5 and 0.35. A
    // previous partial outside the range skips the fill.
    if (last && *last != k && *last >= 0 && *last < NPARTIALS) {
        const int from = *last;
        const double start = f[static_cast<size_t>(from)];
        const int dir = k > from ? 1 : -1;
        for (int j = from + dir; j != k; j += dir)
            f[static_cast<size_t>(j)] = round4(start + (level - start) * (j - from) / double(k - from));
    }
    f[static_cast<size_t>(k)] = level;
    return k;
}

// With no frames at all, the answer is 0.
int clampFrame(const Osc& o, int frame) {
    return std::clamp(frame, 0, std::max(0, static_cast<int>(o.spec.size()) - 1));
}

// Frame 1 of 4 gives round(333.33)/1000 = 0.333.
double framePos(int frame, int frames) {
    if (frames <= 1) return 0;
    return roundHalfUp(static_cast<double>(frame) / (frames - 1) * 1000) / 1000;
}

bool insertFrame(Osc& o, int& frame) {
    if (o.spec.empty() || static_cast<int>(o.spec.size()) >= MAX_SPEC_FRAMES) return false;
    frame = clampFrame(o, frame);
    // The frame is copied by value because insert may reallocate and would then leave a reference
    // dangling.
    const SpecFrame copy = o.spec[static_cast<size_t>(frame)];
    o.spec.insert(o.spec.begin() + frame + 1, copy);
    ++frame;
    return true;
}

bool removeFrame(Osc& o, int& frame) {
    if (o.spec.size() <= 1) return false;
    frame = clampFrame(o, frame);
    o.spec.erase(o.spec.begin() + frame);
    // Removing frame 0 leaves the new first frame as the edited one.
    frame = std::max(0, frame - 1);
    return true;
}

std::string sharpNoteName(int midi) {
    static constexpr const char* NAMES[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // For 58, 58 / 12.0 floors to 4, giving octave 3, and the remainder 10 names "A#". For 60, the
    // result is "C4".
    return std::string(NAMES[mod(midi, 12)]) + std::to_string(static_cast<int>(std::floor(midi / 12.0)) - 1);
}

namespace {

// The frame sweep over the note's length: the MSEG rises from 0 to 1 and holds, driving the frame
// position. An MSEG that already drives something else is left alone.
std::string routeSweep(Patch& p, double dur) {
    // Any MSEG slot aimed at another destination blocks the sweep entirely; the patch is not
    // changed.
    for (const ModSlot& s : p.mods)
        if (s.src == "mseg" && s.dst != SWEEP_DST)
            return " MSEG is already used elsewhere, so the frame sweep was not routed.";
    // An existing sweep slot is reused, otherwise the first free slot; with neither, nothing
    // changes and the message gets no extra sentence.
    ModSlot* slot = nullptr;
    for (ModSlot& s : p.mods)
        if (s.src == "mseg" && s.dst == SWEEP_DST) {
            slot = &s;
            break;
        }
    if (!slot)
        for (ModSlot& s : p.mods)
            if (s.src == "none") {
                slot = &s;
                break;
            }
    if (!slot) return {};
    // The duration is at least 0.05 s and rounded to milliseconds: 2.3456 becomes 2.346.
    const double d = roundHalfUp(std::max(0.05, dur) * 1000) / 1000;
    p.mseg.pts = {MsegPoint{0, 0, {}}, MsegPoint{d, 1, {}}};
    // The sustain index 1 holds the envelope at its last point, 1, and loop 0 keeps it from
    // repeating.
    p.mseg.sus = 1;
    p.mseg.loop = 0;
    slot->src = "mseg";
    slot->dst = std::string(SWEEP_DST);
    slot->amt = 1;
    slot->cv = "lin";
    return " MSEG now sweeps the frames over " + fixedText(d, 2) + " s, like the original.";
}

} // namespace

std::string applyResynth(Patch& p, int osc, const ResynthResult& r, bool sweep, const std::string& name) {
    // A failed analysis, no frames, or an out-of-range oscillator returns r.why and leaves the
    // patch untouched.
    if (!r.ok || r.frames.empty() || osc < 0 || osc >= NOSC) return r.why;
    Osc& o = p.osc[static_cast<size_t>(osc)];
    o.spec = r.frames;
    // Analysis frames beyond MAX_SPEC_FRAMES are dropped from the end.
    if (o.spec.size() > static_cast<size_t>(MAX_SPEC_FRAMES)) o.spec.resize(MAX_SPEC_FRAMES);
    o.pos = 0, o.astretch = 0, o.atilt = 0, o.aodd = 0;
    const size_t n = o.spec.size();
    std::string msg = "\u201c" + name + "\u201d: pitch \u2248 " + fixedText(r.f0, 1) + " Hz (" +
                      sharpNoteName(r.midi) + "), " + std::to_string(n) + " frame" + (n > 1 ? "s" : "") +
                      ", " + numText(roundHalfUp(100 * r.harm)) + "% of the energy sits on harmonics.";
    // A harmonic share of 0.42 reads as "42% …" and adds the warning below.
    if (r.harm < 0.6)
        msg += " That is low: the sound is noisy or inharmonic, so the additive copy will only be a sketch "
               "of it.";
    if (sweep && n > 1) msg += routeSweep(p, r.dur);
    return msg;
}

} // namespace sv
