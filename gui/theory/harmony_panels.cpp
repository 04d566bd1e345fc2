// The harmony tab's scale explorer, chord builder and ear trainer.
#include "core/instruments/presets.hpp"
#include "core/store/instruments.hpp"
#include "core/store/store.hpp"
#include "core/theory/harmony_clips.hpp"
#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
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
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace sv::gui {

using namespace harmony;

namespace {

// A picker row: a caption above its control.
QWidget* field(const QString& english, QWidget* control, QWidget* parent) {
    // The layout reparents the control into the new column widget, so callers can create the
    // control under any parent before wrapping it.
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(fieldLabel(english, w));
    col->addWidget(control);
    return w;
}

// Each item shows the display form pn(r) but carries the raw root as its data, and every reader
// uses currentData(), so the shown spelling never feeds back into theory lookups.
QComboBox* rootPicker(QWidget* parent, const QString& objectName) {
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    for (auto r : ROOTS)
        box->addItem(q(pn(r)), q(r)); // note names are not translated
    box->setFocusPolicy(Qt::StrongFocus);
    return box;
}

} // namespace

// Reads the stored instrument id, falling back to "f:Keys" when the stored value is not a string.
// The exists check resolves an id against the library, treating any name found in PRESETS as
// present; the id counts as existing only when resolution hands back that same id rather than a
// substitute. The result is the sound name that clips sent from these panels carry.
std::string HarmonyTab::headerSound() const {
    const Json inst = shell_.store().get("inst", "f:Keys");
    auto exists = [this](const std::string& id) {
        const InstSpec spec = resolveInst(id, shell_.lib(), [](std::string_view name) -> std::optional<Json> {
            if (PRESETS().find(name)) return Json::object();
            return std::nullopt;
        });
        return spec.id == id;
    };
    return clipSound(inst.is_string() ? inst.get<std::string>() : "f:Keys", exists);
}

// ---- Scale explorer ----

QWidget* HarmonyTab::buildScaleCard() {
    // card() fills body through its reference parameter, so body is only usable after this call.
    QVBoxLayout* body = nullptr;
    QWidget* frame = card("Scale explorer", {}, body);
    auto* pickers = new QWidget(frame);
    auto* row = flowIn(pickers, 10, 6);
    scaleRoot_ = rootPicker(pickers, "svScaleRoot");
    scaleName_ = new QComboBox(pickers);
    scaleName_->setObjectName("svScaleName");
    scaleName_->setFocusPolicy(Qt::StrongFocus);
    for (const auto& s : SCALES)
        addItem(scaleName_, q(s.name));
    // Long names may shrink on narrow windows instead of widening the panel.
    scaleName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    scaleName_->setMinimumContentsLength(16);
    row->addWidget(field("Root", scaleRoot_, pickers));
    row->addWidget(field("Scale", scaleName_, pickers));
    body->addWidget(pickers);

    scaleNotesBox_ = new QWidget(frame);
    scaleNotes_ = flowIn(scaleNotesBox_, 6, 6);
    body->addWidget(scaleNotesBox_);

    auto* facts = new QWidget(frame);
    auto* grid = factGrid(facts);
    scaleFormula_ = factRow(grid, 0, "Formula", facts);
    scaleSteps_ = factRow(grid, 1, "Steps", facts);
    scaleCharacter_ = factRow(grid, 2, "Character", facts);
    body->addWidget(facts);

    auto* actions = new QWidget(frame);
    auto* buttons = flowIn(actions, 8, 6);
    auto* up = button("Play up", actions);
    up->setObjectName("svScaleUp");
    auto* down = button("Play down", actions);
    down->setObjectName("svScaleDown");
    buttons->addWidget(up);
    buttons->addWidget(down);
    body->addWidget(actions);
    // The lambda reads both pickers when the send actually happens, so the clip always reflects
    // the selection at that moment, not at build time.
    addSendRow(
        body,
        [this] {
            return scaleClip(scaleRoot_->currentData().toString().toStdString(),
                             scaleName_->currentData().toString().toStdString(), headerSound());
        },
        "Send to");

    // An unknown scale name yields an empty list, which plays nothing; otherwise the ascending
    // notes start from MIDI 60.
    auto notes = [this] {
        const ScaleEntry* s = findScale(scaleName_->currentData().toString().toStdString());
        return s ? scaleMidisUp(scaleRoot_->currentData().toString().toStdString(), s->formula, 60)
                 : std::vector<int>{};
    };
    // Rendering first brings the chips, facts and keyboard marks in line with the pickers before
    // the notes sound.
    connect(up, &QPushButton::clicked, this, [this, notes] {
        renderScale();
        playScaleUpDown(notes(), false, 0.25, 0.25);
    });
    connect(down, &QPushButton::clicked, this, [this, notes] {
        renderScale();
        auto n = notes();
        // Play down reverses the ascending list and passes down = false, so playScaleUpDown does
        // not mirror it back up again.
        std::reverse(n.begin(), n.end());
        playScaleUpDown(n, false, 0.25, 0.25);
    });
    connect(scaleRoot_, &QComboBox::currentIndexChanged, this, [this] { renderScale(); });
    connect(scaleName_, &QComboBox::currentIndexChanged, this, [this] { renderScale(); });
    return frame;
}

// When findScale fails, the method returns before clearing anything, so the previous chips and
// facts stay on screen.
void HarmonyTab::renderScale() {
    const std::string root = scaleRoot_->currentData().toString().toStdString();
    const ScaleEntry* s = findScale(scaleName_->currentData().toString().toStdString());
    if (!s) return;
    const auto spelled = spell(root, s->formula);
    const auto tokens = formulaTokensShown(s->formula);
    clearLayout(scaleNotes_);
    // Chips pair each spelled note with its formula token and stop at the shorter of the two
    // lists.
    for (size_t i = 0; i < spelled.size() && i < tokens.size(); ++i)
        scaleNotes_->addWidget(noteChip(q(pn(spelled[i])), q(tokens[i]), i == 0, scaleNotesBox_));
    setText(scaleFormula_, q(formulaShown(s->formula)));
    setText(scaleSteps_, q(stepsText(s->formula)));
    setText(scaleCharacter_, q(s->description));
    // While building_ is set, only the card's own widgets update and the keyboard is left alone.
    // The constructor clears building_ only after the initial renders, so the key's scale is what
    // first shows on the keys.
    if (!kb_ || building_) return;
    KeyMarks m;
    const auto semis = scaleSemis(s->name);
    // A root that pcOf cannot parse is treated as pitch class 0. Each scale step is added to the
    // root and wrapped, for example 9 + 4 = 13 becomes 1.
    const int rootPc = pcOf(root).value_or(0);
    for (int st : semis)
        m.pcs.insert(mod(rootPc + st, 12));
    m.root = rootPc;
    // Labels go on every key from the keyboard's first note up to 71 whose pitch class is in the
    // scale, spelled the way the scale spells it.
    for (int midi = kb_->start(); midi < 72; ++midi)
        if (m.pcs.contains(mod(midi, 12))) m.label[midi] = q(pn(nameInContext(mod(midi, 12), spelled)));
    showMarks(m, q(pn(root)) + " " + tx(q(s->name)));
}

// ---- Chord builder ----

QWidget* HarmonyTab::buildChordCard() {
    QVBoxLayout* body = nullptr;
    QWidget* frame = card("Chord builder", {}, body);
    auto* pickers = new QWidget(frame);
    auto* row = flowIn(pickers, 10, 6);
    chordRoot_ = rootPicker(pickers, "svChordRoot");
    chordType_ = new QComboBox(pickers);
    chordType_->setObjectName("svChordType");
    chordType_->setFocusPolicy(Qt::StrongFocus);
    for (const auto& c : CHORDS)
        addItem(chordType_, q(chordTypeLabel(c.sym)), q(c.sym));
    // If no chord carries the data "maj7", findData answers -1 and the box starts with no
    // selection.
    chordType_->setCurrentIndex(chordType_->findData(QStringLiteral("maj7")));
    chordType_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    chordType_->setMinimumContentsLength(14);
    chordInv_ = new QComboBox(pickers);
    chordInv_->setObjectName("svChordInversion");
    chordInv_->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(field("Root", chordRoot_, pickers));
    row->addWidget(field("Type", chordType_, pickers));
    row->addWidget(field("Inversion", chordInv_, pickers));
    body->addWidget(pickers);

    chordName_ = label("", frame);
    chordName_->setObjectName("svChordBig");
    chordFull_ = label("", frame);
    chordFull_->setObjectName("svChordFull");
    body->addWidget(chordName_);
    body->addWidget(chordFull_);
    chordNotesBox_ = new QWidget(frame);
    chordNotes_ = flowIn(chordNotesBox_, 6, 6);
    body->addWidget(chordNotesBox_);
    auto* facts = new QWidget(frame);
    auto* grid = factGrid(facts);
    chordFormula_ = factRow(grid, 0, "Formula", facts);
    chordSemis_ = factRow(grid, 1, "Semitones", facts);
    body->addWidget(facts);

    auto* actions = new QWidget(frame);
    auto* buttons = flowIn(actions, 8, 6);
    // Each pair is a button caption and the style key handed to playBuilder. The object name is
    // built from the caption, for example "svChordBlock", while Broken plays the "arp" style.
    static constexpr std::array<std::pair<const char*, const char*>, 3> STYLES = {
        {{"Block", "block"}, {"Strum", "strum"}, {"Broken", "arp"}}};
    for (const auto& [text, style] : STYLES) {
        auto* b = button(text, actions);
        b->setObjectName(QStringLiteral("svChord") + text);
        // The style is copied into a std::string so each click handler owns its own value.
        const std::string st = style;
        connect(b, &QPushButton::clicked, this, [this, st] { playBuilder(st); });
        buttons->addWidget(b);
    }
    body->addWidget(actions);
    addSendRow(
        body, [this] { return chord_ ? chordClip(*chord_, headerSound()) : Clip{}; }, "Send to");

    // The inversion list is filled before the handlers are connected, so it already holds entries
    // when the constructor first calls renderChord.
    refreshInversions();
    connect(chordRoot_, &QComboBox::currentIndexChanged, this, [this] { renderChord(); });
    // The inversion count depends on how many notes the new chord type has, so the list is rebuilt
    // before the chord is rendered.
    connect(chordType_, &QComboBox::currentIndexChanged, this, [this] {
        refreshInversions();
        renderChord();
    });
    connect(chordInv_, &QComboBox::currentIndexChanged, this, [this] { renderChord(); });
    return frame;
}

// Rebuilds the inversion list for the current type, falling back to three notes when the type is
// unknown. The signal blocker keeps clear() and each addItem from firing renderChord on a
// half-built list. Each item's data is its own index. The previous index is kept where it still
// fits; otherwise the last entry is selected instead.
void HarmonyTab::refreshInversions() {
    const ChordDef* def = chordBy(chordType_->currentData().toString().toStdString());
    const int keep = std::max(0, chordInv_->currentIndex());
    const QSignalBlocker block(chordInv_);
    chordInv_->clear();
    for (const auto& l : inversionLabels(def ? static_cast<int>(def->semis.size()) : 3))
        addItem(chordInv_, q(l), chordInv_->count());
    chordInv_->setCurrentIndex(std::min(keep, chordInv_->count() - 1));
}

// An empty picker index of -1 is passed as inversion 0. The result is kept in chord_ for
// playBuilder and the send row. If no chord is computed, the old labels stay.
void HarmonyTab::renderChord() {
    chord_ = chordFacts(chordRoot_->currentData().toString().toStdString(),
                        chordType_->currentData().toString().toStdString(),
                        std::max(0, chordInv_->currentIndex()));
    if (!chord_) return;
    setText(chordName_, q(chord_->name));
    setText(chordFull_, q(chord_->fullName));
    clearLayout(chordNotes_);
    for (size_t i = 0; i < chord_->chord.spelled.size() && i < chord_->tokens.size(); ++i)
        chordNotes_->addWidget(
            noteChip(q(pn(chord_->chord.spelled[i])), q(chord_->tokens[i]), i == 0, chordNotesBox_));
    setText(chordFormula_, q(chord_->formula));
    setText(chordSemis_, q(chord_->semitones));
    if (!kb_ || building_) return;
    KeyMarks m;
    // Chord marks use the exact voiced MIDI notes as tones, rather than whole pitch classes as the
    // scale marks do.
    for (int n : chord_->voicing) {
        m.tones.insert(n);
        m.label[n] = q(pn(nameInContext(mod(n, 12), chord_->chord.spelled)));
    }
    m.root = chord_->chord.rootPc;
    showMarks(m, q(chord_->name) + " " + tx("chord"));
}

// Rendering first ensures chord_ matches the pickers at click time. Passing kb_ lights the keys as
// the chord sounds.
void HarmonyTab::playBuilder(const std::string& style) {
    renderChord();
    if (!chord_) return;
    ChordOptions o;
    o.style = style;
    o.dur = 1.5;
    playChordNotes(chord_->voicing, o, audioNow(), kb_);
}

// ---- Ear trainer ----

QWidget* HarmonyTab::buildEarCard() {
    // The score label starts at "0 / 0" until the first question refreshes it.
    QVBoxLayout* body = nullptr;
    QWidget* frame = card("Ear trainer", {}, body);
    auto* top = new QWidget(frame);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    auto* scoreCaption = fieldLabel("Score", top);
    earScore_ = label("0 / 0", top);
    earScore_->setObjectName("svEarScore");
    topRow->addWidget(scoreCaption);
    topRow->addWidget(earScore_);
    topRow->addStretch(1);
    body->addWidget(top);

    // The position of each mode button matters, because the chosen index is cast straight to
    // EarMode.
    std::vector<Choice> modes;
    const char* names[] = {"svEarMelodic", "svEarHarmonic", "svEarChord"};
    for (size_t i = 0; i < EAR_MODE_LABELS.size(); ++i)
        modes.push_back({q(EAR_MODE_LABELS[i]), names[i]});
    earMode_ = new ChoiceRow(modes, frame);
    earMode_->setCurrent(0);
    body->addWidget(earMode_);

    auto* actions = new QWidget(frame);
    auto* row = flowIn(actions, 8, 6);
    auto* ask = button("New question", actions);
    ask->setObjectName("svEarNew");
    ask->setProperty("primary", true);
    earReplay_ = button("Replay", actions);
    earReplay_->setObjectName("svEarReplay");
    // Replay stays off until askEar produces a question.
    earReplay_->setEnabled(false);
    row->addWidget(ask);
    row->addWidget(earReplay_);
    body->addWidget(actions);

    earAnswersBox_ = new QWidget(frame);
    earAnswers_ = flowIn(earAnswersBox_, 6, 6);
    body->addWidget(earAnswersBox_);
    earFeedback_ = label("", frame);
    earFeedback_->setObjectName("svEarFeedback");
    earFeedback_->setWordWrap(true);
    body->addWidget(earFeedback_);
    buildEarAnswers();

    // Switching mode rebuilds the answer buttons. They are enabled according to whether the
    // trainer still reports a question.
    connect(earMode_, &ChoiceRow::chosen, this, [this](int i) {
        earMode_->setCurrent(i);
        ear_->setMode(static_cast<EarMode>(i));
        earReplay_->setEnabled(false);
        setText(earFeedback_, "");
        buildEarAnswers();
    });
    connect(ask, &QPushButton::clicked, this, [this] { askEar(); });
    connect(earReplay_, &QPushButton::clicked, this, [this] { playEar(); });
    return frame;
}

// earButtons_ is rebuilt in the same order as the answers list, so an index captured by a click
// handler is also the index answerEar uses to mark that button.
void HarmonyTab::buildEarAnswers() {
    clearLayout(earAnswers_);
    earButtons_.clear();
    const auto answers = EarTrainer::answersFor(ear_->mode());
    for (size_t i = 0; i < answers.size(); ++i) {
        auto* b = button(q(answers[i]), earAnswersBox_);
        b->setObjectName("svEarAnswer");
        b->setEnabled(ear_->question().has_value());
        const int index = static_cast<int>(i);
        connect(b, &QPushButton::clicked, this, [this, index] { answerEar(index); });
        earAnswers_->addWidget(b);
        earButtons_.push_back(b);
    }
}

void HarmonyTab::askEar() {
    ear_->newQuestion();
    setText(earScore_, q(ear_->scoreText()));
    setText(earFeedback_, "");
    // Setting an invalid QVariant removes the dynamic property. repolish makes the style sheet's
    // [status=…] and [mark=…] selectors re-evaluate, which Qt does not do on its own when a
    // property changes.
    earFeedback_->setProperty("status", QVariant());
    repolish(earFeedback_);
    for (auto* b : earButtons_) {
        b->setEnabled(true);
        b->setProperty("mark", QVariant());
        repolish(b);
    }
    earReplay_->setEnabled(true);
    playEar();
}

void HarmonyTab::playEar() {
    // Naming the question q hides the free q() text conversion for the rest of this method.
    const auto& q = ear_->question();
    if (!q) return;
    // The question is heard, not shown: the keys stay still.
    if (q->mode == EarMode::melodic) {
        LineOptions o;
        o.step = 0.7;
        o.dur = 0.65;
        playLine({q->notes[0], q->notes[1]}, o, audioNow(), nullptr, "f:Keys");
    } else {
        ChordOptions o;
        o.dur = 1.6;
        playChordNotes(q->notes, o, audioNow(), nullptr, "f:Keys");
    }
}

// Nothing changes when the trainer returns no result. mark() ignores indexes outside earButtons_.
// A wrong pick is marked "wrong" and the correct answer is always marked "right", so a right pick
// ends with a single mark.
void HarmonyTab::answerEar(int index) {
    auto r = ear_->answer(index);
    if (!r) return;
    auto mark = [this](int i, const char* how) {
        if (i < 0 || i >= static_cast<int>(earButtons_.size())) return;
        earButtons_[static_cast<size_t>(i)]->setProperty("mark", how);
        repolish(earButtons_[static_cast<size_t>(i)]);
    };
    if (!r->right) mark(r->chosen, "wrong");
    mark(r->correct, "right");
    setText(earFeedback_, q(r->feedback));
    earFeedback_->setProperty("status", r->right ? "good" : "bad");
    repolish(earFeedback_);
    setText(earScore_, q(ear_->scoreText()));
}

} // namespace sv::gui
