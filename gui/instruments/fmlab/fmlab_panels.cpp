// The FM Lab tab's panels: breeding and morphing, the operator table, the envelope editor, the
// LFO and the DX7 export.
#include "core/instruments/fmlab/dx7_export.hpp"
#include "core/instruments/fmlab/fml_breed.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/instruments/fmlab/fml_presets.hpp"
#include "gui/instruments/fmlab/fml_sound.hpp"
#include "gui/instruments/fmlab/fml_views.hpp"
#include "gui/instruments/fmlab/fmlab_tab.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace sv::gui {

QFrame* fmlModule(const QString& title, const QString& sub, QVBoxLayout*& body);

namespace {

// Keyboard tracking is off, so valueChanged fires when an entry is committed, not on every
// keystroke typed.
QDoubleSpinBox* spin(QWidget* parent, double lo, double hi, double step, int decimals) {
    auto* s = new QDoubleSpinBox(parent);
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setDecimals(decimals);
    s->setKeyboardTracking(false);
    s->setButtonSymbols(QAbstractSpinBox::NoButtons);
    s->setFocusPolicy(Qt::StrongFocus);
    s->setMinimumWidth(58);
    return s;
}

// Each of these strings is both the visible item text and the item data that secondParent() and
// breed() compare against.
constexpr const char* PARENT_MUTATE = "No second parent (mutate)";
constexpr const char* PARENT_RANDOM = "A random patch";
constexpr const char* PARENT_MORPH_B = "Morph slot B";

} // namespace

// ---- Breed & morph ----

QWidget* FmlTab::buildBreed() {
    QVBoxLayout* body = nullptr;
    auto* panel =
        fmlModule("Breed & morph", "children of this patch \u00B7 a slider between two whole patches", body);
    // The flow layout is built on a new parentless widget, which gets its parent when body adds
    // row->parentWidget().
    auto* row = new FlowLayout(new QWidget, 8, 6);
    parentPick_ = new QComboBox(panel);
    parentPick_->setMinimumContentsLength(18);
    parentPick_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row->addWidget(parentPick_);
    auto* mutBox = new QWidget(panel);
    auto* mh = new QHBoxLayout(mutBox);
    mh->setContentsMargins(0, 0, 0, 0);
    mh->addWidget(label("mutation", mutBox));
    mut_ = new QSlider(Qt::Horizontal, mutBox);
    mut_->setRange(0, 100);
    mut_->setMinimumWidth(110);
    mh->addWidget(mut_);
    mutRead_ = plainLabel("", mutBox);
    mutRead_->setMinimumWidth(36);
    mh->addWidget(mutRead_);
    row->addWidget(mutBox);
    // The readout follows every value change. The Lab mutation is set on release, or on clicks and
    // keys while the handle is not held, so a drag does not send every step.
    connect(mut_, &QSlider::valueChanged, this,
            [this](int v) { mutRead_->setText(QStringLiteral("%1%").arg(v)); });
    connect(mut_, &QSlider::sliderReleased, this, [this] { lab_->setMutation(mut_->value() / 100.0); });
    connect(mut_, &QSlider::actionTriggered, this, [this](int) {
        if (!mut_->isSliderDown()) lab_->setMutation(mut_->sliderPosition() / 100.0);
    });
    auto* make = button("Make 6 children", panel);
    connect(make, &QPushButton::clicked, this, [this] { breed(); });
    row->addWidget(make);
    body->addWidget(row->parentWidget());

    childRow_ = new QWidget(panel);
    auto* cr = new FlowLayout(childRow_, 6, 6);
    cr->setContentsMargins(0, 0, 0, 0);
    // Six checkable child buttons, so the picked one stays marked. The row stays hidden until the
    // first breed.
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(QStringLiteral("\u25B6 ") + tx("Child") + QStringLiteral(" %1").arg(i + 1),
                                  childRow_);
        b->setCheckable(true);
        connect(b, &QPushButton::clicked, this, [this, i] { pickChild(i); });
        childButtons_.push_back(b);
        cr->addWidget(b);
    }
    again_ = button("Breed again from this", childRow_);
    connect(again_, &QPushButton::clicked, this, [this] { breed(); });
    cr->addWidget(again_);
    back_ = button("\u21B6 Back to parent", childRow_);
    connect(back_, &QPushButton::clicked, this, [this] { backToParent(); });
    cr->addWidget(back_);
    childRow_->hide();
    body->addWidget(childRow_);

    auto* mrow = new FlowLayout(new QWidget, 8, 6);
    auto* setA = button("Set A = this patch", panel);
    auto* setB = button("Set B = this patch", panel);
    auto* swap = button("Swap", panel);
    connect(setA, &QPushButton::clicked, this, [this] {
        // The text returned by setMorphSlot is shown, then refresh() updates the morph slider's
        // enabled state and position.
        say(q(lab_->setMorphSlot(false)));
        refresh();
    });
    connect(setB, &QPushButton::clicked, this, [this] {
        say(q(lab_->setMorphSlot(true)));
        refresh();
    });
    connect(swap, &QPushButton::clicked, this, [this] {
        lab_->swapMorph();
        refresh();
    });
    mrow->addWidget(setA);
    mrow->addWidget(setB);
    mrow->addWidget(swap);
    auto* mbox = new QWidget(panel);
    auto* mh2 = new QHBoxLayout(mbox);
    mh2->setContentsMargins(0, 0, 0, 0);
    mh2->addWidget(plainLabel(QStringLiteral("A"), mbox));
    morph_ = new QSlider(Qt::Horizontal, mbox);
    morph_->setRange(0, 1000);
    morph_->setMinimumWidth(160);
    mh2->addWidget(morph_);
    mh2->addWidget(plainLabel(QStringLiteral("B"), mbox));
    mrow->addWidget(mbox);
    connect(morph_, &QSlider::valueChanged, this, [this](int v) {
        // Ignored while refreshLfo() sets the position. During a drag the patch morphs live and
        // only the matrix is redrawn; the release stores the morph and refreshes everything.
        if (filling_) return;
        lab_->morphTo(v / 1000.0);
        matrix_->setPatch(lab_->patch());
    });
    connect(morph_, &QSlider::sliderReleased, this, [this] {
        lab_->storeMorph();
        refresh();
    });
    body->addWidget(mrow->parentWidget());
    return panel;
}

Json FmlTab::secondParent(Rng& rng) {
    const QString choice = parentPick_->currentData().toString();
    // The item data picks the second parent. A random patch gets true as its first argument with
    // probability 0.4. Morph slot B is used only when it is set. Presets are matched by the name
    // after "preset:" (7 characters) and DX7 voices by the index after "dx7:" (4 characters).
    // Anything else, including mutation only, falls back to parent_.
    if (choice == PARENT_RANDOM) return fmlRandom(rng.next() < 0.4, rng).patch;
    if (choice == PARENT_MORPH_B && lab_->morphB()) return *lab_->morphB();
    if (choice.startsWith(QStringLiteral("preset:")))
        if (const FmlPreset* p = findFmlPreset(choice.mid(7).toStdString())) return p->patch;
    if (choice.startsWith(QStringLiteral("dx7:"))) {
        const int i = choice.mid(4).toInt();
        if (i >= 0 && i < int(lab_->dx7Voices().size())) return dx7ToFML(lab_->dx7Voices()[size_t(i)].u);
    }
    return parent_;
}

void FmlTab::breed() {
    // The current patch is kept as parent_, so "Back to parent" can restore it.
    parent_ = lab_->patch();
    // The seed comes from the clock times 7919, plus the count of existing children plus 1, so two
    // quick breeds in the same millisecond still differ.
    Rng rng(static_cast<uint64_t>(shell_.loop().nowMs() * 7919) + children_.size() + 1);
    // The second parent is drawn from the same generator before the six children, so each breed
    // uses one seeded stream.
    const Json b = secondParent(rng);
    children_.clear();
    for (int i = 0; i < 6; ++i) {
        children_.push_back(fmlBreedOne(parent_, b, lab_->mutation(), rng));
        childButtons_[size_t(i)]->setToolTip(q(fmlChildTitle(children_.back())));
        childButtons_[size_t(i)]->setChecked(false);
    }
    childPicked_ = -1;
    childRow_->show();
    const QString choice = parentPick_->currentData().toString();
    const std::string with =
        choice == PARENT_MUTATE ? " (mutations only)" : " \u00D7 " + parentPick_->currentText().toStdString();
    say(q("Six children of the current patch" + with +
          ". Click one to hear it; it becomes the patch you are editing. \u201CBreed again from this\u201D "
          "makes it "
          "the new parent."));
}

void FmlTab::pickChild(int i) {
    if (i < 0 || i >= int(children_.size())) return;
    // The child replaces the edited patch under the name "Child n"; children_ keeps the generated
    // patches for further picks.
    lab_->replace(children_[size_t(i)], "Child " + std::to_string(i + 1));
    childPicked_ = i;
    for (int k = 0; k < int(childButtons_.size()); ++k)
        childButtons_[size_t(k)]->setChecked(k == i);
    refresh();
    // Preview pitch is octave_*12 + 21; octave 4 gives MIDI 69. The note is released after 1100 ms
    // unless a drone is holding that same note.
    const int m = octave_ * 12 + 12 + 9;
    note(m, true);
    shell_.loop().after(1100, [this, m] {
        if (!drone_ || *drone_ != m) note(m, false);
    });
}

void FmlTab::backToParent() {
    // Does nothing before the first breed, because parent_ is not an object until then. The
    // current name is kept.
    if (!parent_.is_object()) return;
    lab_->replace(parent_, lab_->name());
    refresh();
    say("Back to the parent.");
}

// ---- Operators ----

QWidget* FmlTab::buildOperators() {
    QVBoxLayout* body = nullptr;
    auto* panel = fmlModule("Operators", "ratio to the note \u00B7 Out above 0 is heard", body);
    opsPanel_ = panel;
    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName("svFmlOpsScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget;
    inner->setObjectName("svFmlOps");
    auto* g = new QGridLayout(inner);
    g->setContentsMargins(0, 0, 0, 4);
    g->setHorizontalSpacing(6);
    // The eleven headings follow the order of the cells placed in each row below.
    const char* heads[] = {"OP", "Ratio", "Fixed Hz", "Detune ct", "Wave", "Out", "A", "D", "S", "R", "Vel"};
    for (int c = 0; c < 11; ++c) {
        auto* h = label(heads[c], inner);
        h->setObjectName("svModuleSub");
        g->addWidget(h, 0, c);
    }
    for (int k = 0; k < 6; ++k) {
        OpRow r{};
        r.name = plainLabel(QString::number(k + 1), inner);
        r.name->setMinimumWidth(40);
        r.ratio = spin(inner, 0.0625, 32, 0.001, 3);
        r.fixed = spin(inner, 0, 20000, 0.1, 1);
        r.detune = spin(inner, -1200, 1200, 1, 0);
        r.wave = new QComboBox(inner);
        for (const char* w : FMX_WAVES)
            addItem(r.wave, w);
        r.out = new QSlider(Qt::Horizontal, inner);
        r.out->setRange(0, 100);
        r.out->setMinimumWidth(80);
        r.a = spin(inner, 0.0005, 10, 0.001, 4);
        r.d = spin(inner, 0.001, 20, 0.01, 3);
        r.s = spin(inner, 0, 1, 0.01, 2);
        r.r = spin(inner, 0.001, 20, 0.01, 3);
        r.vel = spin(inner, 0, 1, 0.05, 2);
        QWidget* cells[] = {r.name, r.ratio, r.fixed, r.detune, r.wave, r.out, r.a, r.d, r.s, r.r, r.vel};
        for (int c = 0; c < 11; ++c)
            g->addWidget(cells[c], k + 1, c);
        // Each spin box writes one short JSON field of operator k through editOp().
        auto bind = [this, k](QDoubleSpinBox* s, const char* field) {
            connect(s, &QDoubleSpinBox::valueChanged, this,
                    [this, k, field](double v) { editOp(k, field, v); });
        };
        bind(r.ratio, "r");
        bind(r.fixed, "fx");
        bind(r.detune, "det");
        bind(r.a, "a");
        bind(r.d, "d");
        bind(r.s, "s");
        bind(r.r, "rl");
        bind(r.vel, "v");
        // activated fires only on user choices, so setCurrentIndex() in refreshOps() does not
        // write an edit.
        connect(r.wave, &QComboBox::activated, this, [this, k](int w) { editOp(k, "w", w); });
        connect(r.out, &QSlider::valueChanged, this, [this, k](int v) { editOp(k, "l", v / 100.0); });
        opRows_.push_back(r);
    }
    scroll->setWidget(inner);
    scroll->setMinimumHeight(inner->sizeHint().height() + 18);
    body->addWidget(scroll);
    return panel;
}

void FmlTab::editOp(int k, const char* field, double value) {
    // Ignored while refreshOps() or refreshLfo() is filling the controls, because their setValue
    // calls fire the same signals.
    if (filling_) return;
    Json& op = lab_->edit()["ops"][size_t(k)];
    op[field] = value;
    const std::string f = field;
    const bool simple = f == "a" || f == "d" || f == "s" || f == "rl";
    // Typing an A/D/S/R value removes the operator's DX envelope, so the typed value is the one
    // that sounds.
    if (simple && op.contains("eg")) {
        op.erase("eg");
        say(QStringLiteral("OP %1 now uses the simple A/D/S/R envelope.").arg(k + 1));
    }
    lab_->edit() = fmxNorm(lab_->patch());
    applyEdit(true);
    // Envelope and level edits change the curves, the faint lines, the carrier headers and the "
    // DX" tag, so those views are redrawn as well.
    if (simple || f == "l") {
        matrix_->setPatch(lab_->patch());
        env_->setPatch(lab_->patch(), envSel_);
        refreshOps();
    }
}

void FmlTab::refreshOps() {
    // Raised so that each setValue below does not write back through editOp().
    filling_ = true;
    const Json& p = lab_->patch();
    for (size_t k = 0; k < 6; ++k) {
        const Json& o = p["ops"][k];
        OpRow& r = opRows_[k];
        const bool dx = o.contains("eg");
        r.name->setText(QString::number(k + 1) + (dx ? QStringLiteral(" DX") : QString()));
        r.ratio->setValue(o["r"].get<double>());
        r.fixed->setValue(o["fx"].get<double>());
        r.detune->setValue(o["det"].get<double>());
        r.wave->setCurrentIndex(o["w"].get<int>());
        // Level 0..1 shows as 0..100 on the slider: 0.456 becomes 46.
        r.out->setValue(int(std::lround(o["l"].get<double>() * 100)));
        r.a->setValue(o["a"].get<double>());
        r.d->setValue(o["d"].get<double>());
        r.s->setValue(o["s"].get<double>());
        r.r->setValue(o["rl"].get<double>());
        r.vel->setValue(o["v"].get<double>());
        // A DX envelope replaces these; they stay editable and dimmed.
        for (QDoubleSpinBox* s : {r.a, r.d, r.s, r.r})
            s->setStyleSheet(dx ? QStringLiteral("color: palette(mid);") : QString());
    }
    filling_ = false;
}

// ---- Envelopes ----

QWidget* FmlTab::buildEnvelopes() {
    QVBoxLayout* body = nullptr;
    auto* panel = fmlModule("Envelopes", "drag the points \u00B7 faint lines are the other operators", body);
    auto* tabs = new FlowLayout(new QWidget, 4, 4);
    for (int i = 0; i < 7; ++i) {
        auto* b = i < 6 ? new QPushButton(tx("OP") + QStringLiteral(" %1").arg(i + 1), panel)
                        : button("Pitch", panel);
        b->setCheckable(true);
        // Buttons 0..5 show an operator's envelope and button 6 the pitch envelope; switching
        // changes only the view.
        connect(b, &QPushButton::clicked, this, [this, i] {
            envSel_ = i;
            env_->setPatch(lab_->patch(), envSel_);
            refreshEnvButtons();
        });
        envTabs_.push_back(b);
        tabs->addWidget(b);
    }
    body->addWidget(tabs->parentWidget());
    env_ = new FmlEnvView(panel);
    // Each drag step replaces the whole patch and applies it; the full refresh waits for the
    // release.
    connect(env_, &FmlEnvView::edited, this, [this](const Json& fml, bool done) {
        lab_->edit() = fml;
        lab_->apply(true);
        if (done) refresh();
    });
    body->addWidget(env_);
    auto* row = new FlowLayout(new QWidget, 8, 4);
    envConvert_ = button("Use 4-stage (DX7) envelope", panel);
    connect(envConvert_, &QPushButton::clicked, this, [this] {
        // Does nothing on the pitch tab. Otherwise it switches the operator between the DX
        // envelope (derived from its ADSR) and the simple one.
        if (envSel_ >= 6) return;
        Json& op = lab_->edit()["ops"][size_t(envSel_)];
        if (op.contains("eg"))
            op.erase("eg");
        else
            op["eg"] = fmlDxEnvOf(op);
        applyEdit(true);
        refresh();
    });
    row->addWidget(envConvert_);
    pegOn_ = checkBox(" Pitch envelope on", panel);
    connect(pegOn_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        lab_->edit()["peg"]["on"] = on;
        applyEdit(true);
    });
    row->addWidget(pegOn_);
    pegFlat_ = button("Flat", panel);
    connect(pegFlat_, &QPushButton::clicked, this, [this] {
        // Resets the pitch envelope to the default that normalising an empty patch produces.
        lab_->edit()["peg"] = fmxNorm(Json::object())["peg"];
        applyEdit(true);
        refresh();
    });
    row->addWidget(pegFlat_);
    body->addWidget(row->parentWidget());
    return panel;
}

void FmlTab::refreshEnvButtons() {
    for (int i = 0; i < int(envTabs_.size()); ++i)
        envTabs_[size_t(i)]->setChecked(i == envSel_);
    const bool pitch = envSel_ == 6;
    envConvert_->setVisible(!pitch);
    pegOn_->setVisible(pitch);
    pegFlat_->setVisible(pitch);
    // The button names the envelope type it would switch the operator to.
    if (!pitch)
        setText(envConvert_, lab_->patch()["ops"][size_t(envSel_)].contains("eg")
                                 ? "Use simple ADSR"
                                 : "Use 4-stage (DX7) envelope");
    // Guarded so that the toggled handler does not write peg.on back into the patch.
    filling_ = true;
    pegOn_->setChecked(lab_->patch()["peg"]["on"].get<bool>());
    filling_ = false;
}

// ---- LFO ----

QWidget* FmlTab::buildLfo() {
    QVBoxLayout* body = nullptr;
    auto* panel = fmlModule("LFO", "vibrato and tremolo inside the voice", body);
    auto* row = new FlowLayout(new QWidget, 10, 6);
    lfoOn_ = checkBox(" On", panel);
    row->addWidget(lfoOn_);
    lfoWave_ = new QComboBox(panel);
    for (const char* w : FML_LFO_WAVES)
        addItem(lfoWave_, w);
    row->addWidget(lfoWave_);
    // Builds a labelled spin box into the flow row and stores it in the member passed by
    // reference.
    auto field = [&](const QString& name, QDoubleSpinBox*& s, double lo, double hi, double step, int dec) {
        auto* w = new QWidget(panel);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(label(name, w));
        s = spin(w, lo, hi, step, dec);
        h->addWidget(s);
        row->addWidget(w);
    };
    field("Rate Hz", lfoRate_, 0.01, 60, 0.1, 2);
    field("Delay s", lfoDelay_, 0, 10, 0.05, 2);
    field("Pitch \u00B1st", lfoPitch_, 0, 24, 0.05, 2);
    field("Amp", lfoAmp_, 0, 1, 0.05, 2);
    lfoSync_ = checkBox(" Restart on each note", panel);
    row->addWidget(lfoSync_);
    body->addWidget(row->parentWidget());
    auto* amsHead = label("Amp-mod sensitivity per operator", panel);
    amsHead->setObjectName("svModuleSub");
    body->addWidget(amsHead);
    auto* arow = new FlowLayout(new QWidget, 10, 6);
    for (int k = 0; k < 6; ++k) {
        auto* w = new QWidget(panel);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new QLabel(tx("OP") + QStringLiteral(" %1").arg(k + 1), w));
        auto* s = spin(w, 0, 1, 0.05, 2);
        connect(s, &QDoubleSpinBox::valueChanged, this, [this, k](double v) {
            if (filling_) return;
            // Stored rounded to three decimals.
            lab_->edit()["ops"][size_t(k)]["ams"] = fmlRound(v, 3);
            applyEdit(true);
        });
        h->addWidget(s);
        ams_.push_back(s);
        arow->addWidget(w);
    }
    body->addWidget(arow->parentWidget());
    auto commit = [this] {
        // Whichever control changed, all seven LFO fields are written together, then the patch is
        // normalised.
        if (filling_) return;
        Json& l = lab_->edit()["lfo"];
        l["on"] = lfoOn_->isChecked();
        l["wave"] = lfoWave_->currentIndex();
        l["rate"] = lfoRate_->value();
        l["delay"] = lfoDelay_->value();
        l["pitch"] = lfoPitch_->value();
        l["amp"] = lfoAmp_->value();
        l["sync"] = lfoSync_->isChecked();
        lab_->edit() = fmxNorm(lab_->patch());
        applyEdit(true);
    };
    connect(lfoOn_, &QCheckBox::toggled, this, commit);
    connect(lfoSync_, &QCheckBox::toggled, this, commit);
    connect(lfoWave_, &QComboBox::activated, this, commit);
    for (QDoubleSpinBox* s : {lfoRate_, lfoDelay_, lfoPitch_, lfoAmp_})
        connect(s, &QDoubleSpinBox::valueChanged, this, commit);
    return panel;
}

void FmlTab::refreshLfo() {
    filling_ = true;
    const Json& l = lab_->patch()["lfo"];
    lfoOn_->setChecked(l["on"].get<bool>());
    lfoWave_->setCurrentIndex(l["wave"].get<int>());
    lfoRate_->setValue(l["rate"].get<double>());
    lfoDelay_->setValue(l["delay"].get<double>());
    lfoPitch_->setValue(l["pitch"].get<double>());
    lfoAmp_->setValue(l["amp"].get<double>());
    lfoSync_->setChecked(l["sync"].get<bool>());
    for (size_t k = 0; k < 6; ++k)
        ams_[k]->setValue(lab_->patch()["ops"][k]["ams"].get<double>());
    // The breeding choices follow the presets, the morph slot and the imported bank.
    const QString keep = parentPick_->currentData().toString();
    parentPick_->clear();
    addItem(parentPick_, PARENT_MUTATE, QString(PARENT_MUTATE));
    addItem(parentPick_, PARENT_RANDOM, QString(PARENT_RANDOM));
    if (lab_->morphB()) addItem(parentPick_, PARENT_MORPH_B, QString(PARENT_MORPH_B));
    for (const FmlPreset& p : FML_PRESETS())
        parentPick_->addItem(q(p.name), QStringLiteral("preset:") + q(p.name));
    const auto& voices = lab_->dx7Voices();
    for (size_t i = 0; i < voices.size(); ++i)
        parentPick_->addItem(QStringLiteral("DX7 %1  %2").arg(i + 1).arg(q(voices[i].name)),
                             QStringLiteral("dx7:%1").arg(i));
    parentPick_->setCurrentIndex(std::max(0, parentPick_->findData(keep)));
    mut_->setValue(int(std::lround(lab_->mutation() * 100)));
    mutRead_->setText(QStringLiteral("%1%").arg(mut_->value()));
    morph_->setEnabled(lab_->morphReady());
    // morphX 0..1 maps to 0..1000 on the slider; filling_ stops this from calling morphTo().
    morph_->setValue(int(std::lround(lab_->morphX() * 1000)));
    filling_ = false;
}

// ---- DX7 export ----

QWidget* FmlTab::buildExport() {
    QVBoxLayout* body = nullptr;
    auto* panel = fmlModule("Export to DX7 SysEx", "for Dexed, DX7-compatible synths and editors", body);
    auto* row = new FlowLayout(new QWidget, 8, 6);
    auto* voice = button("Export voice (.syx)", panel);
    connect(voice, &QPushButton::clicked, this, [this] { exportVoice(); });
    row->addWidget(voice);
    auto* slotBox = new QWidget(panel);
    auto* sh = new QHBoxLayout(slotBox);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->addWidget(label("or a bank, slot", slotBox));
    slot_ = new QSpinBox(slotBox);
    // Slots are shown 1..32 and passed on as shown; refreshExport() sets the slot to the selected
    // DX7 voice index plus 1.
    slot_->setRange(1, 32);
    slot_->setFocusPolicy(Qt::StrongFocus);
    sh->addWidget(slot_);
    row->addWidget(slotBox);
    auto* bank = button("Export bank (.syx)", panel);
    connect(bank, &QPushButton::clicked, this, [this] { exportBank(); });
    row->addWidget(bank);
    body->addWidget(row->parentWidget());
    preview_ = plainLabel("", panel);
    preview_->setWordWrap(true);
    body->addWidget(preview_);
    auto* note =
        label("The DX7 has 32 fixed routings (algorithms), so the export searches every algorithm and "
              "operator order for the closest fit to your matrix and says what could not be kept. Each "
              "modulator has a single output level on the DX7, so if one operator modulates several "
              "others at different depths, the strongest depth is used. Envelopes, ratios, fixed "
              "frequencies, detune, velocity, keyboard scaling, feedback, the pitch envelope and the LFO "
              "are converted; pitch-envelope and LFO timing are approximate. It has been checked by "
              "re-importing the file here, not yet on hardware, so check the result in your target synth.",
              panel);
    note->setObjectName("svNote");
    note->setWordWrap(true);
    body->addWidget(note);
    return panel;
}

void FmlTab::refreshExport() {
    // Skipped when the export panel has not been built yet.
    if (!preview_) return;
    preview_->setText(q(dx7PreviewText(fmlToDX7(lab_->patch(), lab_->name()))));
    if (lab_->dx7Selected() >= 0) slot_->setValue(lab_->dx7Selected() + 1);
}

void FmlTab::exportVoice() {
    const Dx7ExportFile f = dx7ExportVoice(lab_->patch(), lab_->name());
    const Json r = shell_.saveFile(f.fileName, f.bytes);
    // An "ok" that is missing or false shows the cancelled message instead of the export report.
    say(r.value("ok", false) ? q(f.report) : tx(DX7_EXPORT_CANCELLED));
}

void FmlTab::exportBank() {
    const Dx7ExportFile f =
        dx7ExportBank(lab_->patch(), lab_->name(), lab_->dx7Voices(), slot_->value(), lab_->dx7BankName());
    const Json r = shell_.saveFile(f.fileName, f.bytes);
    say(r.value("ok", false) ? q(f.report) : tx(DX7_EXPORT_CANCELLED));
}

} // namespace sv::gui
