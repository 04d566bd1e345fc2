// The harmony tab's frame: intro, keyboard display, circle of fifths and key panel; registration.
#include "gui/theory/harmony_tab.hpp"

#include "core/audio/sound.hpp"
#include "core/store/store.hpp"
#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/theory/voicing.hpp"
#include "core/util/number.hpp"
#include "gui/instruments/module_grid.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/theory/circle_of_fifths.hpp"
#include "gui/theory/harmony_parts.hpp"
#include "gui/widgets/choice_row.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/page_scroll.hpp"
#include "gui/widgets/play_notes.hpp"
#include "gui/widgets/send_group.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {

using namespace harmony;

namespace {

constexpr int PANEL_WIDTH = 430;

// Names that pcOf cannot parse are dropped, so the result can be shorter than the input.
std::vector<int> pcsOf(const std::vector<std::string>& names) {
    std::vector<int> out;
    for (const auto& n : names)
        if (auto pc = pcOf(n)) out.push_back(*pc);
    return out;
}

} // namespace

// Both random generators are seeded from the loop clock, but each is XORed with a different
// constant so they never start from the same seed. The stored key is read with thKeyToJson({}) as
// its default.
HarmonyTab::HarmonyTab(Shell& shell, QWidget* parent)
    : QWidget(parent), shell_(shell), arpRng_(static_cast<uint64_t>(shell.loop().nowMs()) ^ 0x5eedu),
      ear_(std::make_unique<EarTrainer>(static_cast<uint64_t>(shell.loop().nowMs()) ^ 0xea2u)) {
    setObjectName("svHarmonyTab");
    applyStyle();
    connect(&Theme::instance(), &Theme::changed, this, [this] { applyStyle(); });
    key_ = thKeyFromJson(shell_.store().get("thKey", thKeyToJson({})));

    const auto [scroll, page, col] = scrolledPage(this, {16, 12, 16, 16}, 12);

    auto* title = label(QStringLiteral("Theory I \u00b7 Harmony"), page);
    title->setObjectName("svIntroTitle");
    auto* intro =
        label("Keys, scales, chords, progressions and arpeggios. Whatever you play or select shows on "
              "the keyboard; blue keys are in the set, orange dots mark the root.",
              page);
    intro->setObjectName("svIntro");
    intro->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(intro);
    // The keyboard card goes in before the module grid, which places it above all the panels.
    buildKeyboardCard(col);

    auto* panels = new QWidget(page);
    auto* grid = new ModuleGrid(panels, PANEL_WIDTH, 12);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(buildCircleCard());
    grid->addWidget(buildKeyCard());
    grid->addWidget(buildScaleCard());
    grid->addWidget(buildChordCard());
    QWidget* progs = buildProgsCard();
    // The progressions card carries a span of 2, a property the other cards do not set.
    progs->setProperty("span", 2);
    grid->addWidget(progs);
    grid->addWidget(buildArpCard());
    grid->addWidget(buildEarCard());
    col->addWidget(panels);
    col->addStretch(1);
    scroll->setPage(page);

    // These renders run while building_ is still set, so they fill their cards without touching
    // the keyboard. renderKey then runs last and shows the key's scale.
    renderScale();
    renderChord();
    renderProgs();
    building_ = false;
    renderKey();

    // Another tab takes the stage: the loops stop with every other clock.
    QPointer<HarmonyTab> self(this);
    shell_.addClockStopper([self] {
        if (self) self->stopLoops();
    });
    shell_.addStopAll([self] {
        if (self) self->stopLoops();
    });
}

HarmonyTab::~HarmonyTab() {
    // The clocks' stop hooks write to widgets: silence them before the widgets go.
    if (progClock_) progClock_->stop();
    if (arpClock_) arpClock_->stop();
}

void HarmonyTab::applyStyle() {
    setStyleSheet(harmonyStyle());
}

// Uses the main synth port's clock in seconds when one exists; otherwise it converts the loop's
// milliseconds, for example 2500 ms to 2.5.
double HarmonyTab::audioNow() const {
    SynthPort* port = mainSynthPort();
    return port ? port->now() : shell_.loop().nowMs() / 1000.0;
}

// The frame has no parent until a caller adds it to a layout. An empty title or subtitle is
// skipped, which leaves no gap.
QWidget* HarmonyTab::card(const QString& title, const QString& sub, QVBoxLayout*& body) {
    auto* frame = new QWidget;
    frame->setObjectName("svTheoryCard");
    frame->setAttribute(Qt::WA_StyledBackground);
    body = new QVBoxLayout(frame);
    body->setContentsMargins(16, 14, 16, 16);
    body->setSpacing(10);
    if (!title.isEmpty()) {
        auto* t = label(title, frame);
        t->setObjectName("svCardTitle");
        body->addWidget(t);
    }
    if (!sub.isEmpty()) {
        auto* s = label(sub, frame);
        s->setObjectName("svCardSub");
        s->setWordWrap(true);
        body->addWidget(s);
    }
    return frame;
}

// sendGroup may return null, in which case no row is added. The row is parented to the widget that
// owns body.
void HarmonyTab::addSendRow(QVBoxLayout* body, std::function<Clip()> make, const QString& labelText) {
    if (QWidget* row = sendGroup(std::move(make), labelText, body->parentWidget())) body->addWidget(row);
}

// ---- Keyboard display ----

void HarmonyTab::buildKeyboardCard(QVBoxLayout* col) {
    QVBoxLayout* body = nullptr;
    QWidget* frame = card({}, {}, body);
    frame->setObjectName("svTheoryCard");
    caption_ = label("", frame);
    caption_->setObjectName("svCaption");
    caption_->setWordWrap(true);
    body->addWidget(caption_);
    // A key press sounds only that note, for 0.6 s at velocity 0.8, and no keyboard is passed for
    // lighting.
    kb_ = new Keyboard({48, 3, true}, &shell_.loop(), frame);
    kb_->setObjectName("svHarmonyKeyboard");
    kb_->setAudioClock([this] { return audioNow(); });
    connect(kb_, &Keyboard::noteDown, this, [this](int m) {
        ChordOptions o;
        o.dur = 0.6;
        o.vel = 0.8;
        playChordNotes({m}, o, audioNow());
    });
    body->addWidget(kb_);
    col->addWidget(frame);
}

// Returns an empty string when there is no caption label.
QString HarmonyTab::caption() const {
    return caption_ ? english(caption_) : QString();
}

void HarmonyTab::showMarks(const KeyMarks& marks, const QString& text) {
    kb_->show(marks);
    setText(caption_, text);
}

// ---- Circle of fifths ----

QWidget* HarmonyTab::buildCircleCard() {
    QVBoxLayout* body = nullptr;
    QWidget* frame =
        card("Circle of fifths", QStringLiteral("outer: major \u00b7 inner: relative minor"), body);
    circle_ = new CircleOfFifths(frame);
    circle_->setKey(key_);
    connect(circle_, &CircleOfFifths::chosen, this, [this](const ThKey& k) { chooseKey(k, true); });
    body->addWidget(circle_, 0, Qt::AlignHCenter);
    body->addWidget(
        noteLabel("Clockwise adds a sharp (up a fifth); anticlockwise adds a flat (up a fourth). "
                  "Neighbouring keys share six of seven notes, which is why they modulate smoothly.",
                  frame));
    return frame;
}

// The key index is wrapped into 0..11, for example -1 becomes 11. It is then stored under "thKey"
// before the circle and key panel refresh. When play is set, the tonic triad ("m" for minor, ""
// for major) is voiced from 48 and strummed.
void HarmonyTab::chooseKey(const ThKey& k, bool play) {
    key_ = {mod(k.i, 12), k.minor};
    shell_.store().set("thKey", thKeyToJson(key_));
    circle_->setKey(key_);
    renderKey();
    if (!play) return;
    if (auto tonic = mkChord(keyRoot(key_), key_.minor ? "m" : "")) {
        ChordOptions o;
        o.style = "strum";
        playChordNotes(chordVoicing(*tonic, 0, 48), o, audioNow(), kb_);
    }
}

// ---- Key panel ----

QWidget* HarmonyTab::buildKeyCard() {
    QVBoxLayout* body = nullptr;
    QWidget* frame = card({}, {}, body);
    auto* head = new QWidget(frame);
    auto* headRow = flowIn(head, 10, 6);
    keyHeading_ = label("", head);
    keyHeading_->setObjectName("svKeyHeading");
    chordKind_ = new ChoiceRow({{"Triads", "svTriads"}, {"7th chords", "svSevenths"}}, head);
    chordKind_->setCurrent(0);
    // Index 1 is the "7th chords" button. Any other index means triads.
    connect(chordKind_, &ChoiceRow::chosen, this, [this](int i) {
        chordKind_->setCurrent(i);
        sevenths_ = i == 1;
        renderKey();
    });
    headRow->addWidget(keyHeading_);
    headRow->addWidget(chordKind_);
    body->addWidget(head);

    keyFactsBox_ = new QWidget(frame);
    keyFacts_ = factGrid(keyFactsBox_);
    body->addWidget(keyFactsBox_);

    auto* chipsTitle = label(QStringLiteral("Diatonic chords \u00b7 click to play"), frame);
    chipsTitle->setObjectName("svFieldLabel");
    body->addWidget(chipsTitle);
    chipsBox_ = new QWidget(frame);
    chips_ = flowIn(chipsBox_, 6, 6);
    body->addWidget(chipsBox_);

    auto* actions = new QWidget(frame);
    auto* row = flowIn(actions, 8, 6);
    auto* playScale = button("Play scale", actions);
    playScale->setObjectName("svPlayKeyScale");
    auto* cadence = button(QStringLiteral("Play I\u2013IV\u2013V\u2013I"), actions);
    cadence->setObjectName("svPlayCadence");
    row->addWidget(playScale);
    row->addWidget(cadence);
    body->addWidget(actions);
    connect(playScale, &QPushButton::clicked, this, [this] {
        playScaleUpDown(scaleMidisUp(keyRoot(key_), modeFormula(key_.minor), 60), true, 0.22, 0.22);
    });
    connect(cadence, &QPushButton::clicked, this, [this] { playCadence(); });
    return frame;
}

// The fact rows are rebuilt on every render, since the Note row only exists when f.note is
// non-empty; r counts the rows placed so far. chipList_ is kept alongside the buttons so playChip
// can look up a chip by the index its button captured.
void HarmonyTab::renderKey() {
    const KeyFacts f = keyFacts(key_);
    setText(keyHeading_, q(f.name));
    clearLayout(keyFacts_);
    int r = 0;
    setText(factRow(keyFacts_, r++, "Signature", keyFactsBox_), q(f.signature));
    setText(factRow(keyFacts_, r++, "Relative", keyFactsBox_), q(f.relative));
    setText(factRow(keyFacts_, r++, "Dominant key", keyFactsBox_), q(f.dominant));
    setText(factRow(keyFacts_, r++, "Subdominant key", keyFactsBox_), q(f.subdominant));
    QStringList scale;
    for (const auto& n : f.scale)
        scale << q(pn(n));
    setText(factRow(keyFacts_, r++, "Scale", keyFactsBox_), scale.join(QStringLiteral("  ")));
    if (!f.note.empty()) {
        QLabel* note = factRow(keyFacts_, r++, "Note", keyFactsBox_);
        note->setObjectName("svEnharmonic");
        setText(note, q(f.note));
    }

    clearLayout(chips_);
    chipList_ = keyChips(key_, sevenths_);
    for (size_t i = 0; i < chipList_.size(); ++i) {
        const KeyChip& c = chipList_[i];
        auto* b = button(q(chordName(c.chord)) + "\n" + q(c.numeral), chipsBox_);
        b->setObjectName("svChordChip");
        b->setProperty("harmonic", c.harmonic);
        if (!c.title.empty()) setTip(b, q(c.title));
        b->setAccessibleName(q(chordName(c.chord) + ", " + c.numeral));
        connect(b, &QPushButton::clicked, this, [this, i] { playChip(i); });
        chips_->addWidget(b);
    }
    showKeyScale();
}

// The keyboard shows the key's scale by pitch class, labelled with the key's own spelling, over
// the keys from the first note to 71.
void HarmonyTab::showKeyScale() {
    const KeyFacts f = keyFacts(key_);
    KeyMarks m;
    for (int pc : pcsOf(f.scale))
        m.pcs.insert(pc);
    m.root = pcOf(keyRoot(key_));
    for (int midi = kb_->start(); midi < 72; ++midi)
        if (m.pcs.contains(mod(midi, 12))) m.label[midi] = q(pn(nameInContext(mod(midi, 12), f.scale)));
    showMarks(m, q(f.name) + " " + tx("scale"));
}

// Out-of-range indexes are ignored. The whole key scale is marked by pitch class, and the chip's
// voiced notes are added as tones on top, so the chord is seen inside its key.
void HarmonyTab::playChip(size_t index) {
    if (index >= chipList_.size()) return;
    const KeyChip& c = chipList_[index];
    const auto voicing = chordVoicing(c.chord, 0, 48);
    KeyMarks m;
    for (int pc : pcsOf(keyFacts(key_).scale))
        m.pcs.insert(pc);
    for (int n : voicing) {
        m.tones.insert(n);
        m.label[n] = q(pn(nameInContext(mod(n, 12), c.chord.spelled)));
    }
    m.root = c.chord.rootPc;
    showMarks(m, q(c.caption));
    playChordNotes(voicing, {}, audioNow(), kb_);
}

// When going down, the top note is skipped so it is not played twice. For example {60, 62, 64}
// plays 60, 62, 64, 62, 60. The empty check keeps rbegin() + 1 from stepping past rend().
void HarmonyTab::playScaleUpDown(const std::vector<int>& up, bool down, double step, double dur) {
    std::vector<std::optional<int>> line(up.begin(), up.end());
    if (down)
        for (auto it = up.rbegin() + (up.empty() ? 0 : 1); it != up.rend(); ++it)
            line.push_back(*it);
    LineOptions o;
    o.step = step;
    o.dur = dur;
    playLine(line, o, audioNow(), kb_);
}

// Four chords start 0.03 s ahead of the audio clock, 0.8 s apart and 0.75 s long each, which
// leaves a 0.05 s gap between them.
void HarmonyTab::playCadence() {
    const auto chords = progChords(key_.minor ? "i iv V i" : "I IV V I", keyRoot(key_), key_.minor);
    const auto voicings = voiceProgression(chords);
    const double t0 = audioNow() + 0.03;
    for (size_t i = 0; i < voicings.size(); ++i) {
        ChordOptions o;
        o.t = t0 + 0.8 * double(i);
        o.dur = 0.75;
        playChordNotes(voicings[i], o, t0, kb_);
    }
}

// Stops whichever of the progression and arpeggio clocks exist. Both clock-stop hooks and the
// destructor's logic lead here.
void HarmonyTab::stopLoops() {
    if (progClock_) progClock_->stop();
    if (arpClock_) arpClock_->stop();
}

// Reports false when no arpeggio clock has been created.
bool HarmonyTab::arpRunning() const {
    return arpClock_ && arpClock_->running();
}

namespace {
QWidget* buildHarmonyTab(Shell& shell) {
    return new HarmonyTab(shell);
}

// Registers the tab under the id "theory", built by buildHarmonyTab.
const RegisterTab theoryTab{{"theory", buildHarmonyTab}};
// The stored key is read through its validator; whatever it holds reads as a key on the circle.
const RegisterStart initTheoryTabStart{
    {"initTheoryTab", [](Shell& s) { (void)thKeyFromJson(s.store().get("thKey")); }}};
} // namespace

} // namespace sv::gui
