// The harmony tab's looping panels: the progression table and the arpeggiator.
#include "core/audio/sound.hpp"
#include "core/theory/harmony_clips.hpp"
#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/theory/voicing.hpp"
#include "core/util/number.hpp"
#include "gui/shell/shell.hpp"
#include "gui/theory/harmony_parts.hpp"
#include "gui/theory/harmony_tab.hpp"
#include "gui/widgets/choice_row.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/layout_util.hpp"
#include "gui/widgets/play_notes.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {

using namespace harmony;

namespace {

// A slider with its value read out beside it.
QWidget* sliderRow(const QString& english, QSlider*& slider, QLabel*& readout, int lo, int hi, int value,
                   QWidget* parent) {
    // Builds a field label above a row holding the slider and its readout. The slider and readout
    // are handed back through the reference parameters so the caller can keep them. The readout
    // starts empty, so the caller must fill it.
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(fieldLabel(english, w));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    slider = new QSlider(Qt::Horizontal, w);
    slider->setRange(lo, hi);
    slider->setValue(value);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setMinimumWidth(120);
    readout = label("", w);
    readout->setObjectName("svReadout");
    row->addWidget(slider, 1);
    row->addWidget(readout);
    col->addLayout(row);
    return w;
}

// Places the caller's box under a field label. Adding the box to the layout reparents it into the
// new widget.
QWidget* comboField(const QString& english, QComboBox* box, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(fieldLabel(english, w));
    col->addWidget(box);
    box->setFocusPolicy(Qt::StrongFocus);
    return w;
}

QString bpmText(int bpm) {
    return QString::number(bpm) + " " + tx("BPM");
}

ClockSet* clocksOf(Shell& shell) {
    // Gives null when the shell has no sound, and that null is passed straight to each Clock.
    return shell.sound() ? &shell.sound()->clocks() : nullptr;
}

// Below this width the table stacks each progression on two lines (name and Play, then numerals
// and chords) so that no name is cut off.
constexpr int NARROW_TABLE = 520;

bool narrowTable(const QWidget* table) {
    // A width of 0, before the first layout, counts as wide.
    return table->width() > 0 && table->width() < NARROW_TABLE;
}

// Lays the table out again when its width crosses the narrow limit.
class WidthWatch final : public QObject {
  public:
    // Parented to the watched widget, so it is destroyed along with it.
    WidthWatch(QWidget* target, std::function<void()> onCross)
        : QObject(target), onCross_(std::move(onCross)) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize) {
            const bool narrow = narrowTable(static_cast<QWidget*>(o));
            // narrow_ starts false, so only a change of state fires. The first resize below the
            // limit fires, but resizes within the same state never do.
            if (narrow != narrow_) {
                narrow_ = narrow;
                // The relayout is deferred to the event loop so the grid is not rebuilt during the
                // resize event itself.
                QTimer::singleShot(0, this, [this] { onCross_(); });
            }
        }
        // Returning false lets the resize still reach the widget.
        return false;
    }

  private:
    std::function<void()> onCross_;
    bool narrow_ = false;
};

} // namespace

// ---- Progressions ----

QWidget* HarmonyTab::buildProgsCard() {
    QVBoxLayout* body = nullptr;
    QWidget* frame = card("Progressions", {}, body);
    auto* controls = new QWidget(frame);
    auto* row = flowIn(controls, 12, 8);
    progKey_ = new QComboBox(controls);
    progKey_->setObjectName("svProgKey");
    progMode_ = new ChoiceRow({{"Major", "svProgMajor"}, {"Minor", "svProgMinor"}}, controls);
    progMode_->setCurrent(0);
    auto* modeField = new QWidget(controls);
    auto* modeCol = new QVBoxLayout(modeField);
    modeCol->setContentsMargins(0, 0, 0, 0);
    modeCol->setSpacing(3);
    modeCol->addWidget(fieldLabel("Mode", modeField));
    modeCol->addWidget(progMode_);
    // Tempo runs 50..160 BPM with 90 as the default. The readout is set directly here because
    // valueChanged is only connected later.
    QWidget* tempo = sliderRow("Tempo", progTempo_, progTempoText_, 50, 160, 90, controls);
    progTempo_->setObjectName("svProgTempo");
    setText(progTempoText_, bpmText(90));
    row->addWidget(comboField("Key", progKey_, controls));
    row->addWidget(modeField);
    row->addWidget(tempo);
    body->addWidget(controls);
    fillProgKeys();

    progTable_ = new QWidget(frame);
    progGrid_ = new QGridLayout(progTable_);
    progGrid_->setContentsMargins(0, 0, 0, 0);
    progGrid_->setHorizontalSpacing(12);
    progGrid_->setVerticalSpacing(4);
    progGrid_->setColumnStretch(0, 3);
    progGrid_->setColumnStretch(1, 3);
    progGrid_->setColumnStretch(2, 4);
    body->addWidget(progTable_);
    // Rebuilds the table whenever its width crosses the narrow limit.
    new WidthWatch(progTable_, [this] { renderProgs(); });
    body->addWidget(
        noteLabel("Numerals are relative to the key\u2019s own scale. Uppercase = major, lowercase = "
                  "minor, \u00b0 = diminished, \u266d = borrowed from outside the scale. Chords are "
                  "voiced to move as little as possible.",
                  frame));
    addSendRow(
        body,
        [this] {
            // With no progression selected, Send uses the first row.
            const Progression* p = progAt(progSelected_ >= 0 ? progSelected_ : 0);
            return p ? progressionClip(*p, progRoot(), progMinor(), progTempo_->value(), headerSound())
                     : Clip{};
        },
        "Send the selected progression to");

    ClockOptions o;
    // Each clock step is one beat, so 90 BPM gives about 0.667 s. max stops a zero tempo from
    // dividing by zero.
    o.stepDur = [this] { return 60.0 / std::max(1, progTempo_->value()); };
    o.onStep = [this](int step, double t, double d) { progStep(step, t, d); };
    o.onStop = [this] {
        const int was = progPlaying_;
        progPlaying_ = -1;
        // Bounds-checked because the Play buttons may have been rebuilt since playback began.
        if (was >= 0 && was < static_cast<int>(progPlay_.size()))
            setText(progPlay_[static_cast<size_t>(was)], "Play");
        markPlayingChord(-1, -1);
    };
    progClock_ = std::make_unique<Clock>(
        shell_.loop(), [this] { return audioNow(); }, std::move(o), clocksOf(shell_));

    // Rows index a different table in the other mode, so playback stops, the selection clears and
    // the keys are refilled before the table is redrawn.
    connect(progMode_, &ChoiceRow::chosen, this, [this](int i) {
        progMode_->setCurrent(i);
        progClock_->stop();
        progSelected_ = -1;
        fillProgKeys();
        renderProgs();
    });
    // Chord names depend on the key, so playback stops and the table is redrawn.
    connect(progKey_, &QComboBox::currentIndexChanged, this, [this] {
        progClock_->stop();
        renderProgs();
    });
    connect(progTempo_, &QSlider::valueChanged, this, [this](int v) { setText(progTempoText_, bpmText(v)); });
    return frame;
}

bool HarmonyTab::progMinor() const {
    // Before the widgets exist, these fall back to major and C.
    return progMode_ && progMode_->current() == 1;
}

std::string HarmonyTab::progRoot() const {
    return progKey_ ? progKey_->currentData().toString().toStdString() : std::string("C");
}

// The row indexes the table for the current mode. A negative or past-the-end row gives null, which
// also ends renderProgs' loop.
const Progression* HarmonyTab::progAt(int row) const {
    if (row < 0) return nullptr;
    if (progMinor())
        return row < static_cast<int>(PROGS_MINOR.size()) ? &PROGS_MINOR[static_cast<size_t>(row)] : nullptr;
    return row < static_cast<int>(PROGS_MAJOR.size()) ? &PROGS_MAJOR[static_cast<size_t>(row)] : nullptr;
}

void HarmonyTab::fillProgKeys() {
    // Blocking signals keeps the repopulating from firing currentIndexChanged, which would stop
    // the clock and redraw the table.
    const QSignalBlocker block(progKey_);
    progKey_->clear();
    if (progMinor()) {
        for (auto r : MINOR_KEY_ROOTS)
            progKey_->addItem(q(pn(r)), q(r));
        // Minor mode starts on A. If no A entry exists, findData returns -1 and nothing is
        // selected.
        progKey_->setCurrentIndex(progKey_->findData(QStringLiteral("A")));
    } else {
        for (auto r : ROOTS12)
            progKey_->addItem(q(pn(r)), q(r));
        progKey_->setCurrentIndex(0);
    }
}

void HarmonyTab::renderProgs() {
    // Every row widget is rebuilt, so the pointer lists are emptied along with the layout.
    clearLayout(progGrid_);
    progPlay_.clear();
    progName_.clear();
    progChordLabels_.clear();
    int r = 0;
    const bool narrow = narrowTable(progTable_);
    const char* heads[] = {"Name", "Numerals", "In this key"};
    for (int c = 0; c < 3; ++c) {
        auto* h = label(heads[c], progTable_);
        h->setObjectName("svProgHead");
        if (narrow)
            progGrid_->addWidget(h, c == 0 ? 0 : 1, c == 0 ? 0 : c - 1);
        else
            progGrid_->addWidget(h, r, c);
    }
    r += narrow ? 2 : 1;
    const std::string root = progRoot();
    const bool minor = progMinor();
    for (int i = 0;; ++i) {
        const Progression* p = progAt(i);
        if (!p) break;
        auto* line = new QWidget(progTable_);
        line->setObjectName("svRowLine");
        line->setAttribute(Qt::WA_StyledBackground);
        // A styled separator spanning all four columns goes above each progression.
        progGrid_->addWidget(line, r++, 0, 1, 4);

        auto* name = button(q(p->name), progTable_);
        name->setObjectName("svProgName");
        name->setProperty("picked", i == progSelected_);
        // The Ignored policy lets a long name shrink below its text width, down to 60 px, instead
        // of widening the column.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setMinimumWidth(60);
        setTip(name, "Select this progression for the arpeggiator and Send to");
        connect(name, &QPushButton::clicked, this, [this, i] { selectProg(i); });
        auto* numerals = label(q(numeralsShown(p->numerals)), progTable_);
        numerals->setObjectName("svProgNumerals");
        numerals->setWordWrap(true);
        auto* chordsBox = new QWidget(progTable_);
        auto* flow = flowIn(chordsBox, 4, 4);
        std::vector<QLabel*> chordLabels;
        for (const auto& c : progChords(p->numerals, root, minor)) {
            auto* l = label(q(chordName(c)), chordsBox);
            l->setObjectName("svProgChord");
            l->setAttribute(Qt::WA_StyledBackground);
            flow->addWidget(l);
            chordLabels.push_back(l);
        }
        // Play or Stop follows progPlaying_, so a redraw during playback keeps the Stop label.
        auto* play = button(i == progPlaying_ ? "Stop" : "Play", progTable_);
        play->setObjectName("svProgPlay");
        play->setAccessibleName(tx(i == progPlaying_ ? "Stop" : "Play") + " " + q(p->name));
        connect(play, &QPushButton::clicked, this, [this, i] { toggleProg(i); });
        // In narrow mode each progression takes three grid rows (separator, name with Play,
        // numerals with chords); in wide mode it takes two.
        if (narrow) {
            progGrid_->addWidget(name, r, 0, 1, 2, Qt::AlignVCenter);
            progGrid_->addWidget(play, r, 2, 1, 2, Qt::AlignVCenter | Qt::AlignRight);
            ++r;
            progGrid_->addWidget(numerals, r, 0, Qt::AlignTop);
            progGrid_->addWidget(chordsBox, r, 1, 1, 3, Qt::AlignTop);
        } else {
            progGrid_->addWidget(name, r, 0, Qt::AlignVCenter);
            progGrid_->addWidget(numerals, r, 1, Qt::AlignVCenter);
            progGrid_->addWidget(chordsBox, r, 2, Qt::AlignVCenter);
            progGrid_->addWidget(play, r, 3, Qt::AlignVCenter | Qt::AlignRight);
        }
        ++r;
        // These vectors are indexed by row number, in step with progAt.
        progName_.push_back(name);
        progPlay_.push_back(play);
        progChordLabels_.push_back(std::move(chordLabels));
    }
}

void HarmonyTab::selectProg(int row) {
    progSelected_ = row;
    for (size_t i = 0; i < progName_.size(); ++i) {
        progName_[i]->setProperty("picked", static_cast<int>(i) == row);
        // The picked property drives the style, so each button is repolished for the change to
        // show.
        repolish(progName_[i]);
    }
    // The arpeggiator's notice depends on the selection when it follows the progression (index 1).
    if (arpSourceBox_ && arpSourceBox_->currentIndex() == 1) refreshArpLabels();
}

void HarmonyTab::toggleProg(int row) {
    const Progression* p = progAt(row);
    if (!p) return;
    // Pressing the playing row's button stops it. Pressing any other row stops the current one and
    // starts the new one.
    if (progPlaying_ == row && progClock_->running()) {
        progClock_->stop();
        return;
    }
    progClock_->stop();
    selectProg(row);
    progChords_ = progChords(p->numerals, progRoot(), progMinor());
    progVoicings_ = voiceProgression(progChords_);
    // If a progression yields no chords, nothing starts.
    if (progChords_.empty()) return;
    progPlaying_ = row;
    setText(progPlay_[static_cast<size_t>(row)], "Stop");
    progClock_->start();
}

void HarmonyTab::progStep(int step, double t, double d) {
    // One chord lasts four beat steps; idx cycles through the chords. With 4 chords, step 12 plays
    // chord 3 and step 16 wraps to chord 0.
    if (step % 4 != 0 || progChords_.empty()) return;
    const size_t idx = static_cast<size_t>(step / 4) % progChords_.size();
    ChordOptions o;
    o.t = t;
    // A length of 3.8 beats leaves a short gap before the next chord.
    o.dur = 3.8 * d;
    playChordNotes(progVoicings_[idx], o, t, kb_);
    const Chord& c = progChords_[idx];
    markPlayingChord(progPlaying_, static_cast<int>(idx));
    KeyMarks m;
    for (int n : progVoicings_[idx]) {
        m.tones.insert(n);
        // Each voiced note is labelled on the keyboard with its name as spelled within the chord.
        m.label[n] = q(pn(nameInContext(mod(n, 12), c.spelled)));
    }
    m.root = c.rootPc;
    showMarks(m, q(chordName(c)) + " \u00b7 " + q(c.roman));
}

void HarmonyTab::markPlayingChord(int row, int chord) {
    for (size_t r = 0; r < progChordLabels_.size(); ++r)
        for (size_t c = 0; c < progChordLabels_[r].size(); ++c) {
            QLabel* l = progChordLabels_[r][c];
            const bool on = static_cast<int>(r) == row && static_cast<int>(c) == chord;
            // Only labels whose state changes are repolished. A row of -1 turns every label off.
            if (l->property("playing").toBool() == on) continue;
            l->setProperty("playing", on);
            repolish(l);
        }
}

// ---- Arpeggiator ----

QWidget* HarmonyTab::buildArpCard() {
    QVBoxLayout* body = nullptr;
    QWidget* frame = card("Arpeggiator", {}, body);
    auto* controls = new QWidget(frame);
    auto* grid = flowIn(controls, 12, 8);
    arpSourceBox_ = new QComboBox(controls);
    arpSourceBox_->setObjectName("svArpSource");
    // Index 0 is the chord builder and index 1 the selected progression; other code tests for
    // index 1.
    addItem(arpSourceBox_, "Chord builder chord");
    addItem(arpSourceBox_, "Selected progression");
    arpPattern_ = new QComboBox(controls);
    arpPattern_->setObjectName("svArpPattern");
    for (const auto& p : ARP_PATTERNS)
        addItem(arpPattern_, q(p.label), q(p.key));
    arpPattern_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    arpPattern_->setMinimumContentsLength(12);
    arpRate_ = new QComboBox(controls);
    arpRate_->setObjectName("svArpRate");
    for (const auto& r : ARP_RATES)
        addItem(arpRate_, q(r.label), r.perBeat);
    // Defaults are the third rate in ARP_RATES and 2 octaves (index 1 of 1..3).
    arpRate_->setCurrentIndex(2);
    arpOctaves_ = new QComboBox(controls);
    arpOctaves_->setObjectName("svArpOctaves");
    for (int o = 1; o <= 3; ++o)
        arpOctaves_->addItem(QString::number(o), o);
    arpOctaves_->setCurrentIndex(1);
    grid->addWidget(comboField("Source", arpSourceBox_, controls));
    grid->addWidget(comboField("Pattern", arpPattern_, controls));
    grid->addWidget(comboField("Rate", arpRate_, controls));
    grid->addWidget(comboField("Octaves", arpOctaves_, controls));
    // The gate in steps of 0.05: 2 to 20 twentieths.
    grid->addWidget(sliderRow("Gate", arpGate_, arpGateText_, 2, 20, 12, controls));
    grid->addWidget(sliderRow("Tempo", arpTempo_, arpTempoText_, 60, 180, 110, controls));
    arpGate_->setObjectName("svArpGate");
    arpTempo_->setObjectName("svArpTempo");
    body->addWidget(controls);

    auto* actions = new QWidget(frame);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    arpButton_ = button("Play", actions);
    arpButton_->setObjectName("svArpPlay");
    arpButton_->setProperty("primary", true);
    arpStatus_ = label("", actions);
    arpStatus_->setObjectName("svArpStatus");
    arpStatus_->setWordWrap(true);
    row->addWidget(arpButton_);
    row->addWidget(arpStatus_, 1);
    body->addWidget(actions);
    arpNotice_ = label("", frame);
    arpNotice_->setObjectName("svArpNotice");
    arpNotice_->setWordWrap(true);
    arpNotice_->hide();
    body->addWidget(arpNotice_);
    body->addWidget(
        noteLabel("Try the synth patch sound with a \u201cPluck\u201d preset and 1/16 at 120 bpm for a "
                  "classic sequenced arp.",
                  frame));
    addSendRow(
        body,
        [this] {
            ArpSettings s;
            s.pattern = arpPattern_->currentData().toString().toStdString();
            s.rate = arpRate_->currentData().toInt();
            s.octaves = arpOctaves_->currentData().toInt();
            // Slider units are twentieths, so the default 12 becomes a gate of 0.6.
            s.gate = arpGate_->value() * 0.05;
            s.tempo = arpTempo_->value();
            const ArpSource src = arpSource();
            const bool prog = arpSourceBox_->currentIndex() == 1;
            // Seeding from the loop's clock makes each Send produce a different random arpeggio.
            Rng rng(static_cast<uint64_t>(shell_.loop().nowMs()));
            // A progression source gives a clip as long as its chord count; a single builder chord
            // gives 2.
            return arpeggioClip(src, s, prog ? static_cast<int>(src.chords.size()) : 2, rng, headerSound());
        },
        "Send to");

    ClockOptions o;
    // Rate and tempo are read on every step, so changes take effect during playback.
    o.stepDur = [this] {
        ArpSettings s;
        s.rate = arpRate_->currentData().toInt();
        s.tempo = arpTempo_->value();
        return arpStepSeconds(s);
    };
    o.onStep = [this](int step, double t, double) { arpStepAt(step, t); };
    o.onStart = [this] { setText(arpButton_, "Stop"); };
    o.onStop = [this] {
        setText(arpButton_, "Play");
        setText(arpStatus_, "");
    };
    arpClock_ = std::make_unique<Clock>(
        shell_.loop(), [this] { return audioNow(); }, std::move(o), clocksOf(shell_));
    connect(arpButton_, &QPushButton::clicked, this, [this] {
        if (arpClock_->running()) {
            arpClock_->stop();
            return;
        }
        // The source is captured at start; arpStepAt replaces it at each bar.
        arpRunSource_ = arpSource();
        arpClock_->start();
    });
    // Only source, gate and tempo affect the readouts and notice, so only these refresh them.
    connect(arpSourceBox_, &QComboBox::currentIndexChanged, this, [this] { refreshArpLabels(); });
    connect(arpGate_, &QSlider::valueChanged, this, [this] { refreshArpLabels(); });
    connect(arpTempo_, &QSlider::valueChanged, this, [this] { refreshArpLabels(); });
    refreshArpLabels();
    return frame;
}

ArpSource HarmonyTab::arpSource() const {
    if (arpSourceBox_->currentIndex() == 1) {
        // With no selection, progAt gives null, so nullptr is passed. The numerals string is a
        // local that lives through the call.
        const Progression* p = progAt(progSelected_);
        const std::string numerals = p ? std::string(p->numerals) : std::string();
        return arpProgressionSource(p ? &numerals : nullptr, progRoot(), progMinor());
    }
    ArpSource src;
    // With no chord in the builder, the source is empty.
    if (chord_) src.chords.push_back({chord_->name, chord_->voicing});
    return src;
}

void HarmonyTab::refreshArpLabels() {
    // Twentieths times 5 gives a percentage, so 12 shows 60%.
    setText(arpGateText_, QString::number(arpGate_->value() * 5) + "%");
    setText(arpTempoText_, bpmText(arpTempo_->value()));
    const ArpSource src = arpSource();
    setText(arpNotice_, q(src.notice));
    // The notice line is hidden when there is nothing to say.
    arpNotice_->setVisible(!src.notice.empty());
}

void HarmonyTab::arpStepAt(int step, double t) {
    ArpSettings s;
    s.pattern = arpPattern_->currentData().toString().toStdString();
    s.rate = arpRate_->currentData().toInt();
    s.octaves = arpOctaves_->currentData().toInt();
    s.gate = arpGate_->value() * 0.05;
    s.tempo = arpTempo_->value();
    // Each bar takes the source as it is now: a new chord or progression is heard at the next bar.
    if (step % (std::max(1, s.rate) * 4) == 0) arpRunSource_ = arpSource();
    auto n = arpStep(step, arpRunSource_, s, arpRng_);
    // When arpStep yields no note for this step, nothing sounds.
    if (!n) return;
    ChordOptions o;
    o.t = t;
    o.dur = n->dur;
    o.vel = n->vel;
    playChordNotes({n->midi}, o, t, kb_);
    // The status names the chord only at bar starts.
    if (n->barStart) setText(arpStatus_, QStringLiteral("Arpeggiating ") + q(n->chordName));
}

} // namespace sv::gui
