// The module column of the Synthesis tab, built from the current patch: oscillators, mixer,
// filter, envelopes, LFOs, voicing and the mod matrix.
#include "core/audio/patch/patch_tables.hpp"
#include "core/audio/patch/patch_paths.hpp"
#include "core/audio/wavetable/wt_tables.hpp"
#include "core/store/store.hpp"
#include "core/util/number.hpp"
#include "gui/fx/fx_panels.hpp"
#include "gui/fx/fx_slider.hpp"
#include "gui/instruments/drawings.hpp"
#include "gui/instruments/fmx_osc_panel.hpp"
#include "gui/instruments/lfo_shape_editor.hpp"
#include "gui/instruments/mod_panels.hpp"
#include "gui/instruments/osc_extra_panels.hpp"
#include "gui/instruments/patch_controls.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/instruments/wt_panel.hpp"
#include "gui/instruments/workbench_panels.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <set>

namespace sv::gui {

namespace {

std::string idx(int i) { return std::to_string(i); }

// Each returns a formatter for a slider read-out; plain captures how many decimals to show.
ReadOut seconds() { return [](double v) { return fmtSeconds(v); }; }
ReadOut percent() { return [](double v) { return fmtPercent(v); }; }
ReadOut plain(int d) { return [d](double v) { return fmtPlain(v, d); }; }

// The oscillator types this engine sounds; a patch holding another type still shows it.
std::vector<SegOption> waveOptions(const std::string& current) {
    // Only types in this set are offered, in the order WAVES lists them. The patch's current wave
    // is kept even when it is outside the set, so the drop-down can still show it.
    static const std::set<std::string_view> BUILT{"sine", "triangle", "square", "sawtooth", "noise",
                                                   "va",   "wt",       "fm",     "fm4",
                                                   "phys", "add",      "pd",     "wc",   "chip"};
    std::vector<SegOption> out;
    for (const auto& w : WAVES)
        if (BUILT.contains(w.key) || w.key == current) out.push_back({q(std::string(w.label)), std::string(w.key)});
    return out;
}


// An LED and an On/Off button in a row the caller may add to; `flip` runs on a click.
QHBoxLayout* onOffRow(QWidget* row, bool on, QObject* ctx, std::function<void()> flip) {
    // The LED's "on" property is set only here. Every flip in this file ends in structuralEdit, so
    // the rebuilt row shows the new state. The layout is returned so callers can append to it.
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* led = new QLabel(row);
    led->setObjectName("svLed");
    led->setProperty("on", on);
    auto* b = button(on ? "On" : "Off", row);
    b->setCheckable(true);
    b->setChecked(on);
    // ctx is the receiver, so Qt drops the lambda's connection when ctx is destroyed.
    QObject::connect(b, &QPushButton::clicked, ctx, std::move(flip));
    lay->addWidget(led);
    lay->addWidget(b);
    return lay;
}

} // namespace

// padX pads both sides and padY only the top; the bottom margin is always 12. body is an
// out-parameter that the caller fills.
QFrame* SynthTab::card(QWidget* parent, QVBoxLayout*& body, int padX, int padY) {
    auto* frame = new QFrame(parent);
    frame->setObjectName("svModule");
    body = new QVBoxLayout(frame);
    body->setContentsMargins(padX, padY, padX, 12);
    return frame;
}

// The title is stored as a property, which is how module() and moduleTitles() find the card. The
// card is appended to mods_ at once, so panels appear in the order they are built.
QFrame* SynthTab::panel(const QString& title, const QString& subtitle, QVBoxLayout*& body) {
    auto* frame = card(mods_, body);
    frame->setProperty("title", title);
    body->setSpacing(6);
    auto* head = new QWidget(frame);
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    auto* t = label(title, head);
    t->setObjectName("svModuleTitle");
    hl->addWidget(t);
    if (!subtitle.isEmpty()) {
        auto* s = label(subtitle, head);
        s->setObjectName("svModuleSub");
        hl->addWidget(s);
    }
    hl->addStretch(1);
    body->addWidget(head);
    mods_->layout()->addWidget(frame);
    return frame;
}

QWidget* SynthTab::note(const QString& english) {
    auto* l = label(english);
    l->setObjectName("svNote");
    l->setWordWrap(true);
    return l;
}

void SynthTab::buildMods() {
    // Clearing the flag lets a direct call satisfy a pending queued rebuild; that timer then does
    // nothing.
    rebuildQueued_ = false;
    // Bound controls are forgotten, and the cached labels are nulled, before their widgets are
    // deleted below. Nothing is left pointing at a widget that is gone.
    ctls_->clear();
    oscHeading_ = nullptr;
    warning_ = nullptr;
    load_ = nullptr;
    // The effect panels' place outlives a rebuild: whoever fills it keeps its widgets.
    if (fxSlot_) mods_->layout()->removeWidget(fxSlot_);
    // takeAt(0) empties the layout front to back, deleting each widget and its layout item.
    while (auto* item = mods_->layout()->takeAt(0)) {
        if (item->widget() && item->widget() != fxSlot_) delete item->widget();
        delete item;
    }
    oscillatorsPanel();
    // An oscillator gets a panel when it is on. OSC 2 (index 1) also gets one whenever cross-FM is
    // above zero, because it still modulates OSC 1.
    for (int i = 0; i < NOSC; ++i) {
        const Osc& o = pc_->patch().osc[i];
        if (o.on || (i == 1 && pc_->patch().xfm > 0)) oscPanel(i);
    }
    mixerPanel();
    filterPanel();
    filter2Panel();
    envPanel("Filter envelope", QStringLiteral("\u2192 cutoff"), "fenv");
    envPanel("Amp envelope", QStringLiteral("\u2192 volume"), "aenv");
    envPanel("Mod envelope", QStringLiteral("\u2192 mod matrix"), "menv");
    lfoPanel(1);
    lfoPanel(2);
    modPanels();
    voicingPanel();
    matrixPanel();
    // The effect panels are built only once. Later rebuilds just re-add the same slot at the end
    // of the column.
    if (!fxSlot_) {
        fxSlot_ = new QWidget(mods_);
        fxSlot_->setObjectName("svFxSlot");
        fxSlot_->setProperty("span", 2);
        auto* l = new FlowLayout(fxSlot_, 12, 12);
        l->setContentsMargins(0, 0, 0, 0);
        Patch& patch = pc_->edit(); // the controller keeps the one patch every panel edits
        auto tempo = [this] { return this->tempo(); };
        for (FxPanel* fx : std::initializer_list<FxPanel*>{
                 new RackPanel(patch, fxSlot_), new DriveCrushChorusPanel(patch, fxSlot_),
                 new DelayPanel(patch, tempo, fxSlot_), new ReverbPanel(patch, fxSlot_)}) {
            // Each effect panel sits on a module card like the rest of the column.
            QVBoxLayout* cl = nullptr;
            auto* frame = card(fxSlot_, cl);
            fx->setParent(frame);
            cl->addWidget(fx);
            l->addWidget(frame);
            // Effect edits go to the controller the same way module edits do.
            connect(fx, &FxPanel::changed, this, [this] { pc_->patchChanged(); });
            // Macro assignment hears the built-in effect sliders like the module sliders.
            for (FxSlider* sl : fx->sliders()) {
                const std::string path = sl->path().toStdString();
                // edited is ignored while the handle is held, so a drag reaches committed only
                // once, through sliderReleased below.
                connect(sl, &FxSlider::edited, this, [this, sl, path] {
                    if (ctls_->committed && !sl->slider()->isSliderDown()) ctls_->committed(path);
                });
                connect(sl->slider(), &QSlider::sliderReleased, this, [this, path] {
                    if (ctls_->committed) ctls_->committed(path);
                });
            }
        }
    }
    // Re-added after every module panel, so the effect panels always sit last.
    mods_->layout()->addWidget(fxSlot_);
    for (auto* fx : fxSlot_->findChildren<FxPanel*>())
        fx->refresh(); // a load or undo replaced the patch under them
    // The redraw hook runs only when one is installed.
    pc_->hooks().redraw ? pc_->hooks().redraw() : void();
    if (macros_) macros_->rebuild(); // a load or undo brings other macros
}

void SynthTab::structuralEdit(const std::string& path) {
    // Rebuild after the click that caused it has finished with its own widget.
    if (!rebuildQueued_) {
        rebuildQueued_ = true;
        // Every structural edit made during one event turn shares this single timer, so they cause
        // one rebuild.
        QTimer::singleShot(0, this, [this] {
            if (rebuildQueued_) buildMods();
        });
    }
    // A voice-mode change releases all notes through the port and empties the held and latched
    // sets before the keyboard is rebuilt, so no note carries over from the old mode.
    if (path == "voice.mode") {
        if (port_) port_->allOff();
        held_.clear();
        latched_.clear();
        if (kb_) rebuildKeyboard();
        refreshHold();
    } else if (path.rfind("osc.", 0) == 0 || path.rfind("filter2.", 0) == 0) {
        restartLatched();
    }
}

QString SynthTab::oscHeadingText() const { return oscHeading_ ? oscHeading_->text() : QString(); }
// Returns an empty string when there is no warning label or the label is hidden, not the text it
// last held.
QString SynthTab::warningText() const { return warning_ && !warning_->isHidden() ? warning_->text() : QString(); }

// Searches only direct children of mods_. The effect cards are parented to fxSlot_ and carry no
// title, so they never match.
QWidget* SynthTab::module(const QString& title) const {
    for (auto* f : mods_->findChildren<QFrame*>(QStringLiteral("svModule"), Qt::FindDirectChildrenOnly))
        if (f->property("title").toString() == title) return f;
    return nullptr;
}

// Walks the layout so titles come out in on-screen order. The effect slot is named svFxSlot and is
// skipped.
std::vector<QString> SynthTab::moduleTitles() const {
    std::vector<QString> out;
    for (int i = 0; i < mods_->layout()->count(); ++i)
        if (auto* w = mods_->layout()->itemAt(i)->widget(); w && w->objectName() == "svModule")
            out.push_back(w->property("title").toString());
    return out;
}

void SynthTab::oscillatorsPanel() {
    QVBoxLayout* body;
    panel("Oscillators", {}, body);
    oscHeading_ = new QLabel(q(oscillatorsHeading(pc_->patch())));
    oscHeading_->setObjectName("svModuleSub");
    body->addWidget(oscHeading_);
    load_ = new QLabel;
    load_->setObjectName("svLoadLine");
    load_->setWordWrap(true);
    body->addWidget(load_);
    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(6);
    for (int i = 0; i < NOSC; ++i) {
        const Osc& o = pc_->patch().osc[i];
        // Every chip has three lines. An off chip pads its last line with a space so it is as tall
        // as the chips that are on.
        const QString text = QStringLiteral("OSC %1\n").arg(i + 1) +
                             (o.on ? q(shortWaveName(o)) + QStringLiteral("\n") + q(fmtPercent(o.level))
                                   : tx("off") + QStringLiteral("\n "));
        auto* b = new QPushButton(text, grid);
        b->setObjectName("svOscChip");
        b->setCheckable(true);
        b->setChecked(o.on);
        // Flips the oscillator in the edited patch, then asks for a rebuild so its panel appears
        // or disappears.
        connect(b, &QPushButton::clicked, this, [this, i] {
            Osc& osc = pc_->edit().osc[i];
            osc.on = !osc.on;
            pc_->patchChanged();
            structuralEdit("osc." + idx(i) + ".on");
        });
        // Four chips per row: oscillator 5 (i = 4) lands at row 1, column 0.
        g->addWidget(b, i / 4, i % 4);
    }
    body->addWidget(grid);
    warning_ = new QLabel;
    warning_->setObjectName("svWarning");
    warning_->setWordWrap(true);
    body->addWidget(warning_);
}

void SynthTab::oscPanel(int i) {
    const Osc& o = pc_->patch().osc[i];
    const std::string p = "osc." + idx(i) + ".";
    QVBoxLayout* body;
    // The "off" subtitle shows only for an oscillator that is off, which happens when cross-FM
    // keeps OSC 2 visible.
    auto* frame = panel(QStringLiteral("OSC %1").arg(i + 1), o.on ? QString() : tx("off \u00b7 FM source only"), body);
    Q_UNUSED(frame);

    auto* top = new QWidget;
    auto* tl = onOffRow(top, o.on, this, [this, i] {
        pc_->edit().osc[i].on = !pc_->patch().osc[i].on;
        pc_->patchChanged();
        structuralEdit("osc." + idx(i) + ".on");
    });
    // The wave drop-down is structural because each wave below builds different controls. Stretch
    // factor 1 lets it fill the row.
    tl->addWidget(ctls_->selCtl(p + "wave", waveOptions(o.wave), {}, true), 1);
    body->addWidget(top);

    // The branches are tried in order. extraOscControls runs after va and wt, and when it builds
    // the controls itself its empty branch ends the chain.
    const std::string& w = o.wave;
    if (w == "va") {
        body->addWidget(ctls_->segCtl(p + "vshape", {{"Saw", "saw"}, {"Pulse", "pulse"}, {"Tri", "tri"}, {"Sine", "sine"}}, true));
        // Pulse width exists only for the pulse shape; vshape is structural, so switching shape
        // adds or removes this slider.
        if (o.vshape == "pulse") body->addWidget(ctls_->ctl({p + "pw", "Pulse width", 0.02, 0.98, 0.01, percent()}));
        body->addWidget(ctls_->ctl({p + "sync", "Hard sync", 1, 8, 0.01, [](double v) { return fmtSync(v); }}));
        body->addWidget(ctls_->ctl({p + "fold", "Wavefold", 0, 1, 0.01, [](double v) { return fmtOffPercent(v); }}));
        body->addWidget(ctls_->ctl({p + "drift", "Analogue drift", 0, 1, 0.01, [](double v) { return fmtOffPercent(v); }}));
        body->addWidget(ctls_->ctl({p + "sub", "Sub osc", 0, 1, 0.01, [](double v) { return fmtOffPercent(v); }}));
        body->addWidget(note("VA runs on the custom engine: band-limited saw/pulse, hard sync, pulse width and "
                             "wavefold are all modulatable in the matrix."));
    } else if (w == "wt") {
        std::vector<SegOption> tables;
        for (const std::string& t : wtNames())
            tables.push_back({q(t), t});
        body->addWidget(ctls_->selCtl(p + "wt", tables, "Table", true));
        body->addWidget(ctls_->ctl({p + "pos", "Position", 0, 1, 0.005, percent()}));
        // WtTools receives structuralEdit so that its own edits can trigger the same rebuild.
        body->addWidget(new WtTools(shell_.store(), shell_.lib(), *pc_, i,
                                    [this](const std::string& path) { structuralEdit(path); }));
    } else if (extraOscControls(*ctls_, o, i, body)) {
    } else if (w == "fm") {
        body->addWidget(ctls_->ctl({p + "ratio", "Mod ratio", 0.25, 16, 0.25, [](double v) { return fmtRatio(v); }}));
        body->addWidget(ctls_->ctl({p + "index", "FM index", 0, 12, 0.05, plain(2)}));
        body->addWidget(ctls_->ctl({p + "idecay", "Index decay", 0, 4, 0.01, [](double v) { return fmtIndexDecay(v); }}));
    } else if (w == "fm4") {
        fm4Controls(i, body);
    } else if (w == "phys") {
        physControls(i, body);
    } else if (w == "add") {
        addControls(i, body);
    } else if (w == "fmx") {
        fmxOscControls(shell_, *pc_, i, body);
    }

    // Pitch and level controls follow every wave's own controls.
    body->addWidget(ctls_->ctl({p + "oct", "Octave", -3, 3, 1, [](double v) { return fmtSigned(v, "oct"); }}));
    body->addWidget(ctls_->ctl({p + "semi", "Semitone", -12, 12, 1, [](double v) { return fmtSigned(v, "st"); }}));
    body->addWidget(ctls_->ctl({p + "detune", "Fine", -50, 50, 1, [](double v) { return fmtSigned(v, "ct"); }}));
    body->addWidget(ctls_->ctl({p + "level", "Level", 0, 1, 0.01, percent()}));
    // These waves, and the sampler in granular mode, get no unison or spread sliders.
    static const std::set<std::string> NO_UNISON{"noise", "chip", "wc", "fm4", "phys", "add", "fmx"};
    if (!NO_UNISON.contains(w) && !(w == "smp" && o.smode == "gran")) {
        body->addWidget(ctls_->ctl({p + "uni", "Unison", 1, 7, 1, [](double v) { return fmtUnison(v); }}));
        body->addWidget(ctls_->ctl({p + "spread", "Spread", 0, 60, 1, [](double v) { return fmtSpread(v); }}));
    }
}

void SynthTab::mixerPanel() {
    QVBoxLayout* body;
    panel(QStringLiteral("Mixer \u00b7 FM \u00b7 glide"), {}, body);
    body->addWidget(ctls_->ctl({"xfm", QStringLiteral("OSC2\u21921 FM"), 0, 1, 0.005, [](double v) { return fmtCrossFm(v); }}));
    body->addWidget(ctls_->ctl({"glide", "Glide", 0, 0.5, 0.001, [](double v) { return fmtGlide(v); }}));
    body->addWidget(note("Cross-FM uses OSC 2 as a modulator for OSC 1, even when OSC 2 is switched off (then you "
                         "hear only its effect)."));
    // Ring-mod controls, if any, are appended to this panel's body.
    ringControls(*ctls_, pc_->patch(), body);
}

void SynthTab::filterPanel() {
    const Filter& f = pc_->patch().filter;
    QVBoxLayout* body;
    // The processors are built into the engine, so the ladder, the comb's envelope and damping, and
    // the VA extras are always there: no fallback texts or drawings apply.
    panel("Filter", f.type == "ladder" ? QStringLiteral("ladder (custom engine)") : QString(), body);
    body->addWidget(ctls_->segCtl("filter.type", {{"LP", "lowpass"}, {"HP", "highpass"}, {"BP", "bandpass"},
                                                   {"Notch", "notch"}, {"Ladder", "ladder"}, {"SVF", "svf"},
                                                   {"MS-20", "ms20"}, {"Acid", "acid"}, {"Formant", "formant"},
                                                   {"Comb", "comb"}},
                                  true));
    // Only the four biquad types offer the 12/24 dB slope toggle.
    const bool biquad = f.type == "lowpass" || f.type == "highpass" || f.type == "bandpass" || f.type == "notch";
    if (biquad) body->addWidget(ctls_->segCtl("filter.slope", {{"12 dB", 12}, {"24 dB", 24}}));
    if (f.type == "ladder")
        body->addWidget(ctls_->segCtl("filter.lmode", {{"LP24", "lp24"}, {"LP12", "lp12"}, {"HP", "hp"}, {"BP", "bp"}}));
    // The view reads the filter through the callback, so it always draws current values rather
    // than a copy taken at build time.
    auto* curve = new FilterCurveView([this]() -> const Filter& { return pc_->patch().filter; });
    curve->setObjectName("svDrawing");
    body->addWidget(curve);
    // Cutoff keeps the path filter.cutoff for every type; only its label changes.
    const QString cutLabel = f.type == "comb" ? "Comb pitch" : f.type == "formant" ? "Formant shift" : "Cutoff";
    // The trailing true makes this a log slider, so 30 to 18000 Hz spreads over 0..1000 positions.
    body->addWidget(ctls_->ctl({"filter.cutoff", cutLabel, 30, 18000, 1, [](double v) { return fmtHz(v); }, true}));
    body->addWidget(ctls_->ctl({"filter.res", f.type == "comb" ? "Feedback" : "Resonance", 0.1, 24, 0.1, plain(1)}));
    body->addWidget(ctls_->ctl({"filter.env", "Env amount", -1, 1, 0.01, [](double v) { return fmtEnvAmount(v); }}));
    body->addWidget(ctls_->ctl({"filter.track", "Key track", 0, 1, 0.01, percent()}));
    // filter.drive is one field shown under three labels: ladder drive, drive, or, for the comb,
    // damping. Each type gets at most one of these sliders.
    if (f.type == "ladder") body->addWidget(ctls_->ctl({"filter.drive", "Ladder drive", 0, 1, 0.01, percent()}));
    if (f.type == "svf" || f.type == "ms20" || f.type == "acid")
        body->addWidget(ctls_->ctl({"filter.drive", "Drive", 0, 1, 0.01, percent()}));
    if (f.type == "svf")
        body->addWidget(ctls_->ctl({"filter.morph", QStringLiteral("Morph LP\u2192BP\u2192HP"), 0, 1, 0.005,
                                    [](double v) { return fmtSvfMorph(v); }}));
    if (f.type == "comb") body->addWidget(ctls_->ctl({"filter.drive", "Damping", 0, 1, 0.01, percent()}));
    if (f.type == "formant")
        body->addWidget(ctls_->ctl({"filter.vowel", QStringLiteral("Vowel A\u2192E\u2192I\u2192O\u2192U"), 0, 1, 0.005,
                                    [](double v) { return fmtVowel(v); }}));
    if (f.type == "ladder")
        body->addWidget(note("Ladder: a 4-pole transistor-ladder model with saturation in the loop, so resonance gets "
                             "fatter rather than thinner and self-oscillates near the top. Resonance above ~20 whistles."));
    if (f.type == "comb") {
        // Built from two translated parts, so each sentence is translated on its own.
        QString n = tx("Comb: a very short delay fed back into itself. Its pitch follows the keyboard with Key track at "
                       "100%; high feedback gives metallic, plucked-string tones.");
        n += tx(" The filter envelope sweeps its pitch.");
        auto* l = new QLabel(n);
        l->setObjectName("svNote");
        l->setWordWrap(true);
        body->addWidget(l);
    }
    if (f.type == "formant")
        body->addWidget(note("Formant: three band-pass filters placed where a voice resonates. Sweep the vowel or route "
                             "a LFO to Cutoff to make it talk."));
}

void SynthTab::filter2Panel() {
    const Filter2& f = pc_->patch().filter2;
    QVBoxLayout* body;
    // The subtitle reflects the on state and route as they were when the panel was built; route is
    // structural, so a change rebuilds it.
    const char* sub = !f.on ? "off" : f.route == "parallel" ? "parallel with Filter 1" : "after Filter 1";
    panel("Filter 2", sub, body);
    auto* top = new QWidget;
    // The row's layout is returned so a stretch can push the button to the left.
    onOffRow(top, f.on, this, [this] {
        pc_->edit().filter2.on = !pc_->patch().filter2.on;
        pc_->patchChanged();
        structuralEdit("filter2.on");
    })->addStretch(1);
    body->addWidget(top);
    body->addWidget(ctls_->segCtl("filter2.type", {{"LP", "lowpass"}, {"HP", "highpass"}, {"BP", "bandpass"},
                                                    {"Notch", "notch"}, {"Ladder", "ladder"}, {"SVF", "svf"},
                                                    {"MS-20", "ms20"}, {"Acid", "acid"}},
                                  true));
    // Filter 2 plays slopes and ladder modes like Filter 1, so it offers the same toggles.
    if (f.type == "lowpass" || f.type == "highpass" || f.type == "bandpass" || f.type == "notch")
        body->addWidget(ctls_->segCtl("filter2.slope", {{"12 dB", 12}, {"24 dB", 24}}));
    if (f.type == "ladder")
        body->addWidget(ctls_->segCtl("filter2.lmode", {{"LP24", "lp24"}, {"LP12", "lp12"}, {"HP", "hp"}, {"BP", "bp"}}));
    body->addWidget(ctls_->segCtl("filter2.route", {{"Serial", "serial"}, {"Parallel", "parallel"}}, true));
    // Type and route toggles show even while Filter 2 is off, but the response view and sliders
    // appear only when it is on.
    if (f.on) {
        // The response view draws a Filter 1 record; Filter 2 lends it the fields they share.
        auto shown = std::make_shared<Filter>();
        auto* curve = new FilterCurveView(
            [this, shown]() -> const Filter& {
                const Filter2& g = pc_->patch().filter2;
                // Only the fields the two records share are copied; the comma operator chains the
                // assignments.
                shown->type = g.type, shown->cutoff = g.cutoff, shown->res = g.res, shown->env = g.env;
                shown->track = g.track, shown->slope = g.slope, shown->lmode = g.lmode, shown->drive = g.drive;
                shown->morph = g.morph;
                return *shown;
            });
        curve->setObjectName("svDrawing");
        body->addWidget(curve);
        body->addWidget(ctls_->ctl({"filter2.cutoff", "Cutoff", 30, 18000, 1, [](double v) { return fmtHz(v); }, true}));
        body->addWidget(ctls_->ctl({"filter2.res", "Resonance", 0.1, 24, 0.1, plain(1)}));
        body->addWidget(ctls_->ctl({"filter2.env", "Env amount", -1, 1, 0.01, [](double v) { return fmtEnvAmount(v); }}));
        body->addWidget(ctls_->ctl({"filter2.track", "Key track", 0, 1, 0.01, percent()}));
        if (f.type == "ladder" || f.type == "svf" || f.type == "ms20" || f.type == "acid")
            body->addWidget(ctls_->ctl({"filter2.drive", "Drive", 0, 1, 0.01, percent()}));
        if (f.type == "svf")
            body->addWidget(ctls_->ctl({"filter2.morph", QStringLiteral("Morph LP\u2192BP\u2192HP"), 0, 1, 0.005,
                                        [](double v) { return fmtSvfMorph(v); }}));
    }
    body->addWidget(note("Serial: the sound goes through Filter 1 then Filter 2 (e.g. a high-pass after a resonant "
                         "low-pass gives a thin, vocal band). Parallel: both filter the same sound and are mixed (e.g. "
                         "a low-pass and a band-pass for a two-peak, formant-like tone). Both follow the filter "
                         "envelope; \u201cFilter 2 cutoff\u201d is its own modulation destination."));
}

void SynthTab::envPanel(const QString& title, const QString& subtitle, const std::string& key) {
    QVBoxLayout* body;
    panel(title, subtitle, body);
    // Any key other than fenv or aenv selects the mod envelope.
    Env Patch::*member = key == "fenv" ? &Patch::fenv : key == "aenv" ? &Patch::aenv : &Patch::menv;
    // The member pointer is captured, so the view reads the live envelope from the patch on every
    // call.
    auto* view = new EnvView([this, member]() -> const Env& { return pc_->patch().*member; });
    view->setObjectName("svDrawing");
    body->addWidget(view);
    body->addWidget(ctls_->ctl({key + ".a", "Attack", 0.001, 5, 0.001, seconds()}));
    body->addWidget(ctls_->ctl({key + ".d", "Decay", 0.01, 5, 0.01, seconds()}));
    body->addWidget(ctls_->ctl({key + ".s", "Sustain", 0, 1, 0.01, percent()}));
    body->addWidget(ctls_->ctl({key + ".r", "Release", 0.01, 6, 0.01, seconds()}));
}

void SynthTab::lfoPanel(int n) {
    const std::string key = "lfo" + idx(n);
    QVBoxLayout* body;
    panel(QStringLiteral("LFO %1").arg(n), "route it in the matrix", body);
    body->addWidget(ctls_->segCtl(key + ".wave", {{"Sine", "sine"}, {"Tri", "triangle"}, {"Sq", "square"},
                                                   {"Saw", "sawtooth"}, {"Draw", "custom"}},
                                  true));
    // The shape editor appears only for the Draw wave; the wave toggle is structural, so switching
    // rebuilds this panel.
    if (lfo(n).wave == "custom") lfoShapePanel(n, body);
    body->addWidget(ctls_->ctl({key + ".rate", "Rate", 0.02, 30, 0.01, [](double v) { return fmtRate(v); }, true}));
    // The tempo is read when the panel is built. A sync click writes the synced rate into the
    // patch, then refreshes the sliders so the Rate slider shows it.
    syncButtons(this, body, "Sync:", SYNC_DIVISIONS, tempo(), "At {bpm} bpm (Time tab tempo)",
                [this, key](double bpm, double mult) {
                    setPathNumber(pc_->edit(), key + ".rate", syncedRate(bpm, mult));
                    ctls_->refreshCtls();
                    pc_->patchChanged();
                });
}

double SynthTab::tempo() const {
    const Json stored = shell_.store().get("tmBpm", 120);
    // A missing or non-number value falls back to 120. Other values clamp to 20..300, so a stored
    // 400 becomes 300.
    return stored.is_number() ? clamp(stored.get<double>(), 20, 300) : 120.0;
}

// Any n other than 1 means LFO 2. It returns the edited patch, so callers may write through it.
Lfo& SynthTab::lfo(int n) { return n == 1 ? pc_->edit().lfo1 : pc_->edit().lfo2; }

void SynthTab::lfoShapePanel(int n, QVBoxLayout* body) {
    auto* editor = new LfoShapeEditor(n, lfo(n).shape);
    editor->setObjectName("svDrawing");
    // A committed drawing replaces the whole shape in the patch.
    connect(editor, &LfoShapeEditor::committed, this, [this, n](const LfoShape& s) {
        lfo(n).shape = s;
        pc_->patchChanged();
    });
    body->addWidget(editor);
    auto* row = new QWidget;
    auto* rl = new FlowLayout(row, 4, 4);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* from = label("Start from", row);
    from->setProperty("muted", true);
    rl->addWidget(from);
    for (const std::string& name : LFO_SHAPES()) {
        auto* b = button(QString::fromStdString(name), row);
        b->setProperty("seg", true);
        // lfoShape can return nothing, and then the click changes nothing. On success both the
        // patch and the editor receive the shape, since the editor is not rebuilt.
        connect(b, &QPushButton::clicked, this, [this, n, name, editor] {
            const auto s = lfoShape(name, rng_);
            if (!s) return;
            lfo(n).shape = *s;
            editor->setShape(*s);
            pc_->patchChanged();
        });
        rl->addWidget(b);
    }
    body->addWidget(row);
}

void SynthTab::voicingPanel() {
    const Voice& v = pc_->patch().voice;
    QVBoxLayout* body;
    panel("Voicing", QStringLiteral("poly \u00b7 mono \u00b7 legato"), body);
    body->addWidget(ctls_->segCtl("voice.mode", {{"Poly", "poly"}, {"Mono", "mono"}, {"Legato", "legato"}}, true));
    // Voice count applies only to poly; voice.mode is structural, so this slider comes and goes
    // with it.
    if (v.mode == "poly") body->addWidget(ctls_->ctl({"voice.count", "Voices", 1, 16, 1, plain(0)}));
    body->addWidget(ctls_->ctl({"voice.velAmp", QStringLiteral("Vel \u2192 level"), 0, 1, 0.01, percent()}));
    body->addWidget(ctls_->ctl({"voice.pbRange", "Bend range", 1, 24, 1, [](double x) { return fmtBendRange(x); }}));
    auto* curveLabel = label("Velocity curve");
    curveLabel->setProperty("muted", true);
    body->addWidget(curveLabel);
    body->addWidget(ctls_->segCtl("voice.velCurve", {{"Soft", "soft"}, {"Linear", "linear"}, {"Hard", "hard"}, {"Fixed", "fixed"}}));
    // The glide-mode choice shows only in mono and legato.
    if (v.mode != "poly") {
        auto* glideLabel = label("Glide");
        glideLabel->setProperty("muted", true);
        body->addWidget(glideLabel);
        body->addWidget(ctls_->segCtl("voice.glideMode", {{"Always", "always"}, {"Only when overlapping", "legato"}}));
    }
    if (v.mode == "poly")
        body->addWidget(note("Poly: each key gets its own voice; the oldest is stolen when you run out."));
    else if (v.mode == "mono")
        body->addWidget(note("Mono: one voice, last-note priority. Releasing a key returns to the previous held key and "
                             "retriggers the envelopes."));
    else
        body->addWidget(note("Legato: one voice; overlapping notes change pitch without retriggering the envelopes, "
                             "which is how 303-style slides and smooth leads are played. Set Glide in the Mixer panel."));
}

void SynthTab::matrixPanel() {
    QVBoxLayout* body;
    auto* frame = panel("Mod matrix",
                        QStringLiteral("source \u2192 destination \u00b7 curve \u00b7 amount (double-click a slider to zero it)"),
                        body);
    // The matrix needs the room of two modules.
    frame->setProperty("span", 2);
    // The long subtitle wraps instead of widening the card.
    if (auto* sub = frame->findChild<QLabel*>(QStringLiteral("svModuleSub"))) sub->setWordWrap(true);
    std::vector<SegOption> srcs, dsts, curves;
    // The option lists are built once and shared by every row.
    for (const auto& s : MOD_SRC) srcs.push_back({q(std::string(s.label)), std::string(s.key)});
    for (const auto& d : MOD_DST) dsts.push_back({q(std::string(d.label)), std::string(d.key)});
    for (const auto& c : MOD_CURVES) curves.push_back({q(std::string(c.label)), std::string(c.key)});
    const int rows = matrixRowsShown(pc_->patch(), showAllSlots_);
    for (int i = 0; i < rows; ++i) {
        const std::string p = "mods." + idx(i) + ".";
        auto* row = new QWidget;
        auto* rl = new FlowLayout(row, 6, 4);
        rl->setContentsMargins(0, 0, 0, 0);
        auto* num = new QLabel(QString::number(i + 1), row);
        num->setObjectName("svReadOut");
        num->setMinimumWidth(18);
        rl->addWidget(num);
        rl->addWidget(ctls_->selCtl(p + "src", srcs, {}, true));
        rl->addWidget(new QLabel(QStringLiteral("\u2192"), row));
        rl->addWidget(ctls_->selCtl(p + "dst", dsts, {}, true));
        rl->addWidget(ctls_->selCtl(p + "cv", curves, {}, true));
        // The read-out reads slot i from the patch each time it formats. An unused slot (src
        // "none") shows a dash instead of an amount.
        auto* amt = ctls_->ctl({p + "amt", "Amount", -1, 1, 0.005, [this, i](double a) {
                                    const ModSlot& s = pc_->patch().mods[i];
                                    return s.src == "none" ? std::string("\u2014") : modAmountText(s.dst, a);
                                }});
        amt->setMinimumWidth(240);
        rl->addWidget(amt);
        body->addWidget(row);
    }
    auto* more = button(showAllSlots_ ? "Show fewer slots" : "Show all 16 slots");
    more->setProperty("link", true);
    // structuralEdit with an empty path matches none of its special cases, so it only rebuilds,
    // this time with the other number of rows.
    connect(more, &QPushButton::clicked, this, [this] {
        showAllSlots_ = !showAllSlots_;
        structuralEdit({});
    });
    body->addWidget(more);
    body->addWidget(note("Curves reshape the source before the amount: exponential stays gentle then rises fast, "
                         "unipolar turns an LFO\u2019s \u22121\u20261 into 0\u20261, stepped quantizes it."));
    body->addWidget(note("Routing and amounts update live, including on held notes. Coloured rings on the knobs above "
                         "show what is being modulated."));
}

} // namespace sv::gui
