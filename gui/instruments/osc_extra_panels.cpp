// Controls of the phase-distortion, west-coast, chip and noise oscillators, and ring modulation.
#include "gui/instruments/osc_extra_panels.hpp"

#include "core/audio/processors/chip.hpp"
#include "core/audio/synth/noise_colors.hpp"
#include "core/audio/wavetable/pd_tables.hpp"
#include "core/instruments/controls.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/widgets/texts.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace sv::gui {
namespace {

// A word-wrapped label with the svNote object name, used for the long explanation under each set
// of controls.
QWidget* noteLabel(const QString& english) {
    auto* l = label(english);
    l->setObjectName("svNote");
    l->setWordWrap(true);
    return l;
}

std::string signedPercent(double v) {
    // Magnitudes under 0.01 read as "off". Otherwise the sign is always written, with U+2212 for
    // negatives, before the percentage of the magnitude.
    if (std::abs(v) < 0.01) return "off";
    return (v > 0 ? "+" : "\u2212") + fmtPercent(std::abs(v));
}

std::string timbre(double v) {
    // The two ends get names: under 0.01 is "sine", over 0.99 is "triangle", and anything between
    // shows its percentage with "tri".
    if (v < 0.01) return "sine";
    if (v > 0.99) return "triangle";
    return fmtPercent(v) + " tri";
}

void pdControls(PatchCtls& c, const std::string& p, QVBoxLayout* body) {
    std::vector<SegOption> waves;
    const std::string_view prefix = "PD \u00b7 ";
    // Labels drop the first prefix.size() characters without checking them, so every table name is
    // expected to begin with the prefix. The stored value keeps the full name.
    for (std::string_view n : PD_TABLES)
        waves.push_back({q(n.substr(prefix.size())), std::string(n)});
    // Choosing a table is structural, so its path goes to the structural callback after the write.
    body->addWidget(c.selCtl(p + "pdt", waves, "PD wave", true));
    body->addWidget(c.ctl({p + "pos", "DCW", 0, 1, 0.005, [](double v) { return fmtPercent(v); }}));
    // This range straddles zero, so PatchCtls also sets the slider to zero on double-click.
    body->addWidget(c.ctl({p + "dcwEnv", "DCW envelope", -1, 1, 0.01, signedPercent}));
    body->addWidget(
        c.ctl({p + "dcwDec", "DCW decay", 0.01, 4, 0.01, [](double v) { return fmtSeconds(v); }}));
    body->addWidget(noteLabel(
        "Phase distortion, as in the Casio CZ synths: a plain cosine is read through a bent phase ramp. DCW "
        "(digitally controlled wave) is how far the ramp bends: 0 is a pure sine, higher is brighter. The "
        "DCW "
        "envelope adds a bend at the start of each note that falls back over the decay time (harder notes "
        "bend "
        "more), which is the classic CZ \u201cfilter sweep\u201d without a filter. The Reso waves imitate a "
        "resonant filter by windowing a faster cosine. DCW is also the \u201cWavetable position\u201d target "
        "in "
        "the mod matrix."));
}

void wcControls(PatchCtls& c, const std::string& p, QVBoxLayout* body) {
    // The buttons store the strings "pluck" and "gate"; the choice is structural.
    body->addWidget(c.segCtl(p + "wcmode", {{"Strike", "pluck"}, {"Gate", "gate"}}, true));
    body->addWidget(c.ctl(
        {p + "wcratio", "Mod ratio", 0.25, 8, 0.01, [](double v) { return fmtPlain(v, 2) + "\u00d7"; }}));
    body->addWidget(c.ctl({p + "wcindex", "FM index", 0, 8, 0.01, [](double v) { return fmtPlain(v, 2); }}));
    // timbre names the two ends of the range.
    body->addWidget(c.ctl({p + "wcsym", "Timbre", 0, 1, 0.01, timbre}));
    body->addWidget(c.ctl({p + "wcfold", "Wavefold", 0, 1, 0.01, [](double v) { return fmtOffPercent(v); }}));
    body->addWidget(
        c.ctl({p + "wcbright", "Gate brightness", 0, 1, 0.01, [](double v) { return fmtPercent(v); }}));
    body->addWidget(
        c.ctl({p + "wcdecay", "Gate decay", 0.03, 5, 0.01, [](double v) { return fmtSeconds(v); }}));
    body->addWidget(noteLabel(
        "A west-coast voice in the manner of Buchla synths: a complex oscillator (a second sine at the mod "
        "ratio "
        "bends the main oscillator\u2019s frequency through zero, so high index values turn metallic) feeds "
        "a "
        "sine wavefolder, then a lowpass gate. The gate is one envelope that opens the volume and a filter "
        "together and falls back slowly like the vactrol (light-dependent resistor) in the originals, so "
        "loud "
        "also means bright. Strike fires the gate once per note (bongos, plucks, marimba-like tones); Gate "
        "keeps "
        "it open while the key is held. Turn the main amp envelope sustain up and let the gate do the "
        "shaping."));
}

// Which controls follow depends on o.chipm as it is when the panel is built; the mode switch
// itself is structural.
void chipControls(PatchCtls& c, const Osc& o, const std::string& p, QVBoxLayout* body) {
    std::vector<SegOption> modes;
    for (const ChipMode& m : CHIP_MODES)
        modes.push_back({q(m.label), std::string(m.key)});
    body->addWidget(c.segCtl(p + "chipm", modes, true));
    const std::string& m = o.chipm;
    if (m == "pulse") {
        // The duty buttons and the free slider share the pw path. A button shows as checked only
        // when the duty equals its value exactly, so a free value in between leaves none checked.
        body->addWidget(c.segCtl(p + "pw", {{"12.5%", 0.125}, {"25%", 0.25}, {"50%", 0.5}, {"75%", 0.75}}));
        body->addWidget(c.ctl({p + "pw", "Duty (free)", 0.02, 0.98, 0.005,
                               [](double v) { return fmtPlain(v * 100, 1) + "%"; }}));
    }
    if (m == "wave") {
        std::vector<SegOption> waves;
        // Each wave's name is both its label and its stored value.
        for (const ChipWave& w : CHIP_WAVES())
            waves.push_back({q(w.name), std::string(w.name)});
        body->addWidget(c.selCtl(p + "chipw", waves, "Wave RAM", true));
    }
    if (m == "noise")
        body->addWidget(c.segCtl(p + "chipshort", {{"Long (hiss)", 0}, {"Short (metallic)", 1}}, true));
    // The pitch-step switch is offered only in the pulse and triangle modes.
    if (m == "pulse" || m == "tri")
        body->addWidget(c.segCtl(p + "chipq", {{"Smooth pitch", 0}, {"NES pitch steps", 1}}, true));
    body->addWidget(noteLabel("8-bit console sounds. Pulse is the NES / Game Boy square with its four duty "
                              "settings (12.5% is thin and "
                              "nasal, 50% is hollow); Pulse width in the mod matrix sweeps it. Triangle is "
                              "the NES bass voice: 32 coarse "
                              "steps, which gives it its slightly gritty tone. Noise is a shift-register "
                              "generator: Long is hiss for "
                              "hats and snares, Short is the metallic, pitched buzz. Wave plays a 32-step, "
                              "4-bit waveform like the Game "
                              "Boy\u2019s wave channel. \u201cNES pitch steps\u201d rounds the pitch to what "
                              "the console\u2019s timer "
                              "could make, so high notes go slightly out of tune, as on the real thing. The "
                              "edges are band-limited, so "
                              "it is cleaner than the hardware at high notes."));
}

void noiseControls(PatchCtls& c, const std::string& p, QVBoxLayout* body) {
    std::vector<SegOption> cols;
    for (const NoiseColour& n : NOISE_COLS)
        cols.push_back({q(n.label), std::string(n.key)});
    body->addWidget(label("Colour"));
    // A separate label supplies the caption, since segCtl draws none.
    body->addWidget(c.segCtl(p + "ncolor", cols, true));
    body->addWidget(noteLabel(
        "White has equal energy at every frequency (bright hiss). Pink falls 3 dB per octave, like rain or a "
        "waterfall, and sits better under music; brown falls 6 dB per octave (rumble, surf). Blue rises with "
        "frequency (thin, sparkly). Vinyl crackle is sparse clicks over faint hiss: layer it quietly under "
        "keys "
        "for a lo-fi feel."));
}

} // namespace

bool extraOscControls(PatchCtls& ctls, const Osc& o, int i, QVBoxLayout* body) {
    // Paths are per oscillator: i = 2 gives the prefix "osc.2.", so the PD table lives at
    // "osc.2.pdt".
    const std::string p = "osc." + std::to_string(i) + ".";
    if (o.wave == "pd")
        pdControls(ctls, p, body);
    else if (o.wave == "wc")
        wcControls(ctls, p, body);
    else if (o.wave == "chip")
        chipControls(ctls, o, p, body);
    else if (o.wave == "noise")
        noiseControls(ctls, p, body);
    else
        return false;
    // Any other wave type adds nothing and returns false.
    return true;
}

void ringControls(PatchCtls& ctls, const Patch& p, QVBoxLayout* body) {
    const Ring& r = p.ring;
    body->addWidget(label("Ring mod"));
    body->addWidget(ctls.segCtl("ring.mode", {{"Off", "off"}, {"Ring", "ring"}, {"AM", "am"}}, true));
    // With the mode off, or any value other than ring or am, only the mode buttons are shown.
    if (r.mode != "ring" && r.mode != "am") return;
    std::vector<SegOption> oscs;
    for (int i = 0; i < NOSC; ++i) {
        QString name = QStringLiteral("OSC %1").arg(i + 1);
        // Oscillators that are switched off can still be picked, but they are labelled as off.
        if (!p.osc[static_cast<size_t>(i)].on) name += " (off)";
        // Option values are 0-based indices, while labels count from 1.
        oscs.push_back({name, i});
    }
    body->addWidget(ctls.selCtl("ring.a", oscs, "Carrier", true));
    body->addWidget(ctls.selCtl("ring.b", oscs, "Modulator", true));
    body->addWidget(ctls.ctl({"ring.mix", "Amount", 0, 1, 0.01, [](double v) { return fmtPercent(v); }}));
    body->addWidget(ctls.segCtl("ring.keepB", {{"Modulator silent", 0}, {"Modulator heard too", 1}}, true));
    QString text;
    // The warning reflects the carrier and modulator at build time; it is put before the general
    // note.
    if (r.a == r.b) text = "Pick two different oscillators. ";
    text +=
        "Ring modulation multiplies the carrier by the modulator: you hear the sum and difference of their "
        "frequencies and neither original, which is the classic bell, robot and metallic sound (try the "
        "modulator a non-whole number of semitones away). AM keeps the carrier and adds the sum and "
        "difference quietly around it; with a slow modulator it is tremolo. Both oscillators must be "
        "switched on.";
    body->addWidget(noteLabel(text));
}

} // namespace sv::gui
