// The Producer Helper tab: state, key and transport rows, the note highlighter, the progression
// and its suggestions, and the loop clock.
#include "gui/compose/helper_tab.hpp"

#include "core/audio/sound.hpp"
#include "core/compose/helper/hp_chords.hpp"
#include "core/compose/helper/hp_melody.hpp"
#include "core/store/store.hpp"
#include "core/theory/harmony.hpp"
#include "core/theory/notes.hpp"
#include "core/theory/tables.hpp"
#include "core/theory/voicing.hpp"
#include "core/util/number.hpp"
#include "gui/compose/helper_views.hpp"
#include "gui/compose/scene_sound.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/choice_row.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/inst_select.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/layout_util.hpp"
#include "gui/widgets/number_field.hpp"
#include "gui/widgets/page_scroll.hpp"
#include "gui/widgets/play_notes.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace sv::gui {
namespace {

// Discards every drum, note and sung event. clockStep uses it when the shared sound has no
// emitter, so steps still advance and the display still follows the beat.
class NullEmitter final : public SceneEmitter {
    void drum(const std::string&, double, double, double) override {}
    void note(const std::string&, const std::string&, int, double, double, double) override {}
    void sung(const SungNote&, double, double, double) override {}
};

// PARTS pairs with PART_NAMES by index: these are the parts with their own instrument picker.
const char* const PARTS[] = {"chords", "bass", "melody", "counter"};
const char* const PART_NAMES[] = {"Chords", "Bass", "Melody", "Counter"};
// LAYERS pairs with LAYER_NAMES by index for the on/off layer buttons. Drums has a layer button
// but no instrument picker.
const char* const LAYERS[] = {"drums", "chords", "bass", "melody", "counter"};
const char* const LAYER_NAMES[] = {"Drums", "Chords", "Bass", "Melody", "Counter"};
// These are the values of hp_.style, in the order of the Chord style row.
const char* const STYLE_KEYS[] = {"block", "stab", "pulse", "arp"};

// Fills the %-tokens in the style sheet with the current theme's colours; applyStyle runs it again
// on every theme change.
QString helperStyle() {
    const Theme& t = Theme::instance();
    QString s = QStringLiteral(R"(
#svHelperTab { background: %bg; }
#svHelperCard { background: %panel; border: 1px solid %line; border-radius: 12px; }
#svCardTitle { color: %ink; font-size: 15px; font-weight: 700; }
#svIntroTitle { color: %ink; font-size: 22px; font-weight: 700; }
#svIntro, #svTheoryNote, #svHelpNote { color: %muted; }
#svTheoryNote, #svHelpNote { font-size: 11px; }
#svFieldLabel { color: %muted; font-size: 11px; font-weight: 700; }
#svCaption { color: %ink; font-weight: 600; }
#svReason { color: %muted; font-size: 11px; }
#svSugName { color: %ink; font-weight: 700; }
#svDrumStatus { color: %good; }
#svEmpty { color: %muted; }
QWidget#svChordChip { background: %panel2; border: 1px solid %line; border-radius: 9px; }
QWidget#svChordChip[sel="true"] { border: 2px solid %accent; }
QWidget#svChordChip[playing="true"] { background: %accent; }
QWidget#svChordChip[playing="true"] QPushButton { color: %onAccent; }
QPushButton#svChipMain { border: none; background: transparent; padding: 4px 8px; text-align: left; }
QPushButton#svChipX { border: none; background: transparent; padding: 0 6px; color: %muted; font-size: 14px; }
QPushButton#svChipX:hover { color: %bad; }
QPushButton#svPal { padding: 4px 8px; }
QPushButton#svLayer:checked { background: %accent; color: %onAccent; border-color: %accent; text-decoration: none; }
QPushButton#svLayer:!checked { color: %muted; text-decoration: line-through; }
QPushButton#svFinderScale { padding: 2px 8px; }
QProgressBar#svFit { border: none; background: %panel2; border-radius: 4px; max-height: 8px; }
QProgressBar#svFit::chunk { background: %accent; border-radius: 4px; }
)");
    // %onAccent gets the ink colour that inkOn returns for the accent background.
    s.replace(QLatin1String("%onAccent"), inkOn(t.hex(Tok::accent)));
    // panel2 is replaced before panel because "%panel" is a prefix of "%panel2". Replacing panel
    // first would leave a stray "2" after the panel colour.
    static const Tok order[] = {Tok::panel2, Tok::panel,  Tok::bg,   Tok::line, Tok::ink,
                                Tok::muted,  Tok::accent, Tok::good, Tok::bad};
    for (Tok tok : order)
        s.replace(QLatin1Char('%') + QLatin1String(COLOR_TOKENS[int(tok)].key), t.hex(tok));
    return s;
}

} // namespace

// The tab uses the scene sound shared with the other compose tabs. Its random generator is seeded
// from the loop's millisecond clock.
HelperTab::HelperTab(Shell& shell, QWidget* parent)
    : QWidget(parent), shell_(shell), sound_(&sharedSceneSound(shell)),
      rng_(static_cast<uint64_t>(shell.loop().nowMs()) ^ 0x4e1be11ull) {
    setObjectName("svHelperTab");
    applyStyle();
    connect(&Theme::instance(), &Theme::changed, this, [this] { applyStyle(); });

    // The stored state is normalised. An unknown genre is replaced by the first built-in style,
    // and a melody is generated and saved only when none has been stored yet.
    hp_ = normalizeHp(shell_.store().get(HP_KEY));
    styles_ = builtinStyles();
    if (!findStyle(styles_, hp_.genre)) hp_.genre = styles_.front().name;
    voicings_ = hpVoicings(hp_);
    if (!hp_.melodyStored) {
        hp_.melody = genMelody(hp_, rng_);
        hp_.melodyStored = true;
        save();
    }

    const auto [scroll, page, col] = scrolledPage(this, {16, 12, 16, 16}, 12);
    auto* title = label("Producer Helper", page);
    title->setObjectName("svIntroTitle");
    auto* intro =
        label("Pick a key, build a progression from suggestions, generate a melody and a drum pattern, "
              "and loop it all together. The example below is loaded so you can press Play straight "
              "away.",
              page);
    intro->setObjectName("svIntro");
    intro->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(intro);
    col->addWidget(buildKeyRows());
    col->addWidget(buildHighlighter());
    col->addWidget(buildProgression());
    col->addWidget(buildSuggestions());
    col->addWidget(buildMelody());
    col->addWidget(buildFinder());
    col->addWidget(buildRhythm());
    col->addStretch(1);
    scroll->setPage(page);

    ClockOptions o;
    // One clock step is a sixteenth note: 60 / 120 / 4 = 0.125 s at 120 BPM. The tempo is read on
    // each step, so BPM edits take effect at once.
    o.stepDur = [this] { return 60 / bpmNow() / 4; };
    o.onStep = [this](int, double t, double d) { clockStep(t, d); };
    // When playback stops, the button text, the playing bar and the grid playhead are reset and
    // the sound is silenced. The strip and the highlighter are then redrawn without playing marks.
    o.onStop = [this] {
        setText(play_, "Play loop");
        playBar_.reset();
        grid_->setPlaying(std::nullopt);
        sound_->allOff();
        renderStrip();
        renderHighlighter();
    };
    // The QPointer makes the clock's stop callback do nothing once the tab has been destroyed.
    QPointer<HelperTab> self(this);
    clock_ = makeComposeClock(shell_, std::move(o), [self] {
        if (self) self->stop();
    });
    // Runs after every build function, since the renders use widgets from all the cards.
    renderAll();
}

// Stops the clock so that no further step calls into a half-destroyed tab.
HelperTab::~HelperTab() {
    if (clock_) clock_->stop();
}

void HelperTab::applyStyle() {
    setStyleSheet(helperStyle());
}

// The frame is created without a parent; the page layout that receives it reparents it. An empty
// title leaves out the title label.
QWidget* HelperTab::card(const QString& title, QVBoxLayout*& body) {
    auto* frame = new QWidget;
    frame->setObjectName("svHelperCard");
    frame->setAttribute(Qt::WA_StyledBackground);
    body = new QVBoxLayout(frame);
    body->setContentsMargins(16, 14, 16, 16);
    body->setSpacing(10);
    if (!title.isEmpty()) {
        auto* t = label(title, frame);
        t->setObjectName("svCardTitle");
        body->addWidget(t);
    }
    return frame;
}

// Writes all of hp_ under HP_KEY. Every change that should survive calls it.
void HelperTab::save() {
    shell_.store().set(HP_KEY, hpToJson(hp_));
}

// Uses the audio device's time when a sound exists; otherwise it uses the loop's millisecond
// clock, converted to seconds.
double HelperTab::audioNow() const {
    Sound* snd = shell_.sound();
    return snd ? snd->now() : shell_.loop().nowMs() / 1000;
}

// A valid entry is clamped: 250 becomes 200 and 30 becomes 50.
double HelperTab::bpmNow() const {
    // An empty or invalid entry counts as 120.
    if (!bpm_ || !isNumberText(bpm_->text())) return 120;
    return clamp(bpm_->text().toDouble(), 50, 200);
}

// A missing entry and "global" both give an empty id. For example, inst["chords"] = "global" gives
// "".
std::string HelperTab::instFor(const std::string& part) const {
    auto it = hp_.inst.find(part);
    const std::string id = it == hp_.inst.end() ? "global" : it->second;
    return id == "global" ? std::string() : id; // empty: the header's instrument
}

void HelperTab::playChord(const std::vector<int>& notes, double dur, std::optional<double> at) {
    ChordOptions o;
    o.dur = dur;
    // Without a time, the chord starts at the current audio time.
    if (at) o.t = *at;
    playChordNotes(notes, o, audioNow(), kb_, instFor("chords"));
}

// ---- Key and transport ----

QWidget* HelperTab::buildKeyRows() {
    QVBoxLayout* body = nullptr;
    QWidget* c = card("", body);
    auto* keyRow = new QWidget(c);
    auto* kf = new FlowLayout(keyRow, 8, 6);
    kf->setContentsMargins(0, 0, 0, 0);
    kf->addWidget(fieldLabel("Key", keyRow));
    root_ = new QComboBox(keyRow);
    // Each item shows the printable root name, while its data keeps the raw name that setRoot
    // receives.
    for (std::string_view r : ROOTS)
        root_->addItem(q(pn(r)), q(std::string(r)));
    scale_ = new QComboBox(keyRow);
    for (const ScaleEntry& s : SCALES)
        scale_->addItem(q(std::string(s.name)), q(std::string(s.name)));
    sev_ = new ChoiceRow({{"Triads", "svTriads"}, {"7ths", "svSevenths"}}, keyRow);
    kf->addWidget(root_);
    kf->addWidget(scale_);
    kf->addWidget(sev_);
    body->addWidget(keyRow);
    // activated fires only for user choices. setRoot and setScale also ignore a value equal to the
    // current one.
    connect(root_, &QComboBox::activated, this,
            [this](int i) { setRoot(root_->itemData(i).toString().toStdString()); });
    connect(scale_, &QComboBox::activated, this,
            [this](int i) { setScale(scale_->itemData(i).toString().toStdString()); });
    connect(sev_, &ChoiceRow::chosen, this, [this](int i) {
        // Index 1 means sevenths. The change re-renders the key row, the palette and the
        // suggestions.
        hp_.sev = i == 1;
        save();
        renderKey();
        renderPalette();
        renderSuggestions();
    });

    auto* tr = new QWidget(c);
    auto* tf = new FlowLayout(tr, 8, 6);
    tf->setContentsMargins(0, 0, 0, 0);
    play_ = button("Play loop", tr);
    play_->setObjectName("svPlayLoop");
    tf->addWidget(play_);
    connect(play_, &QPushButton::clicked, this, [this] { togglePlay(); });
    auto* bpmBox = new QWidget(tr);
    auto* bh = new QHBoxLayout(bpmBox);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(4);
    bh->addWidget(fieldLabel("BPM", bpmBox));
    // The field's range is 50 to 200. The clock reads the field's text through bpmNow, while
    // hp_.bpm is what gets stored.
    bpm_ = new NumberField({50, 200}, hp_.bpm, bpmBox);
    bpm_->setFixedWidth(56);
    bh->addWidget(bpm_);
    tf->addWidget(bpmBox);
    connect(bpm_, &NumberField::valueChanged, this, [this](double v) {
        hp_.bpm = clamp(v, 50, 200);
        save();
    });
    // One instrument picker for each entry in PARTS, with "global" meaning the header instrument.
    // The box is kept so that renderParts can hide bass and counter.
    for (size_t i = 0; i < 4; ++i) {
        auto* box = new QWidget(tr);
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        h->addWidget(fieldLabel(PART_NAMES[i], box));
        auto* sel = new InstSelect(shell_.lib(), {{"global", "Header instrument"}}, box);
        sel->setMaximumWidth(190);
        h->addWidget(sel);
        tf->addWidget(box);
        const std::string part = PARTS[i];
        inst_[part] = sel;
        instBox_[part] = box;
        connect(sel, &InstSelect::picked, this, [this, part](const QString& v) {
            hp_.inst[part] = v.toStdString();
            save();
        });
    }
    for (size_t i = 0; i < 5; ++i) {
        auto* b = button(LAYER_NAMES[i], tr);
        b->setObjectName("svLayer");
        b->setCheckable(true);
        tf->addWidget(b);
        const std::string part = LAYERS[i];
        layer_[part] = b;
        // A toggle records the layer's on/off state in hp_.layers and saves it.
        connect(b, &QPushButton::toggled, this, [this, b, part](bool on) {
            hp_.layers[part] = on;
            b->style()->unpolish(b);
            b->style()->polish(b);
            save();
        });
    }
    body->addWidget(tr);
    return c;
}

InstSelect* HelperTab::instPicker(const std::string& part) const {
    auto it = inst_.find(part);
    return it == inst_.end() ? nullptr : it->second;
}

QPushButton* HelperTab::layerSwitch(const std::string& part) const {
    auto it = layer_.find(part);
    return it == layer_.end() ? nullptr : it->second;
}

void HelperTab::renderKey() {
    // A root or scale that is not in the lists shows as the first item.
    root_->setCurrentIndex(std::max(0, root_->findData(q(hp_.root))));
    scale_->setCurrentIndex(std::max(0, scale_->findData(q(hp_.scale))));
    sev_->setCurrent(hp_.sev ? 1 : 0);
    // The field is set only when its value differs from hp_.bpm.
    if (bpm_->value() != hp_.bpm) bpm_->setValue(hp_.bpm);
    for (const auto& [part, sel] : inst_) {
        auto it = hp_.inst.find(part);
        sel->setValue(it == hp_.inst.end() ? "global" : it->second);
    }
    for (const auto& [part, b] : layer_) {
        auto it = hp_.layers.find(part);
        // The blocker stops toggled from firing the save handler. A layer missing from hp_.layers
        // shows as on.
        const QSignalBlocker block(b);
        b->setChecked(it == hp_.layers.end() || it->second);
        // The style rules depend on the checked state; a programmatic change needs a repolish.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
    renderParts();
}

// The bass line and the countermelody come from their generators or a loaded scene; their
// controls show only while there is such a line to play.
void HelperTab::renderParts() {
    // operator[] here finds the bass and counter entries that buildKeyRows created, so the maps
    // never grow.
    const bool bass = !hp_.bassline.empty(), counter = !hp_.counter.empty();
    instBox_["bass"]->setVisible(bass);
    layer_["bass"]->setVisible(bass);
    instBox_["counter"]->setVisible(counter);
    layer_["counter"]->setVisible(counter);
}

void HelperTab::setRoot(const std::string& root) {
    // Ignores an unknown or unchanged root. A new root clears the selection and the "full"
    // message, revoices, regenerates the melody and re-renders everything.
    if (!pcOf(root) || root == hp_.root) return;
    hpSetRoot(hp_, root);
    sel_.reset();
    full_.clear();
    revoice();
    hp_.melody = genMelody(hp_, rng_);
    save();
    renderAll();
}

void HelperTab::setScale(const std::string& scale) {
    // Ignores an unknown or unchanged scale. Unlike setRoot, it keeps the melody and the "full"
    // message.
    if (!findScale(scale) || scale == hp_.scale) return;
    hpSetScale(hp_, scale);
    sel_.reset();
    revoice();
    save();
    renderAll();
}

// Called from a finder scale button. It checks nothing for equality and keeps the current melody.
void HelperTab::useScale(const std::string& root, const std::string& scale) {
    hpUseKey(hp_, root, scale);
    sel_.reset();
    full_.clear();
    revoice();
    save();
    renderAll();
}

// Runs after each change to the progression, the key or smooth voicing. Callers still check an
// index against voicings_.size() before using it.
void HelperTab::revoice() {
    voicings_ = hpVoicings(hp_);
}

void HelperTab::renderAll() {
    renderKey();
    renderHighlighter();
    renderStrip();
    renderPalette();
    renderSuggestions();
    renderMelodyControls();
    renderFinder();
    renderGrid();
}

// ---- Note highlighter ----

QWidget* HelperTab::buildHighlighter() {
    QVBoxLayout* body = nullptr;
    QWidget* c = card("Note highlighter", body);
    lab_ = new ChoiceRow({{"Names", "svLabNames"}, {"Degrees", "svLabDegrees"}, {"Off", "svLabOff"}}, c);
    body->addWidget(lab_);
    connect(lab_, &ChoiceRow::chosen, this, [this](int i) {
        // K maps the Names, Degrees and Off buttons, in that order, to the stored values of
        // hp_.lab.
        static const char* const K[] = {"name", "deg", "none"};
        hp_.lab = K[i];
        save();
        renderHighlighter();
    });
    caption_ = plainLabel("", c);
    caption_->setObjectName("svCaption");
    caption_->setWordWrap(true);
    body->addWidget(caption_);
    kb_ = new Keyboard({48, 3, true}, &shell_.loop(), c);
    // The keyboard gets the same audio clock as the tab.
    kb_->setAudioClock([this] { return audioNow(); });
    body->addWidget(kb_);
    // A key pressed on the highlighter plays a half-second note on the header instrument; the
    // progression does not change.
    connect(kb_, &Keyboard::noteDown, this, [this](int midi) {
        ChordOptions o;
        o.dur = 0.5;
        playChordNotes({midi}, o, audioNow(), nullptr, {});
    });
    fret_ = new Fretboard(c);
    body->addWidget(fret_);
    return c;
}

QString HelperTab::highlighterCaption() const {
    return caption_->text();
}

void HelperTab::renderHighlighter(std::optional<size_t> chordIndex) {
    // An unparsable root falls back to pitch class 9, and an unknown scale to the fixed formula
    // below.
    const int k = pcOf(hp_.root).value_or(9);
    const ScaleEntry* sc = findScale(hp_.scale);
    const std::string formula = sc ? std::string(sc->formula) : "1 2 b3 4 5 b6 b7";
    const std::vector<std::string> names = spell(hp_.root, formula);
    const std::vector<std::string> degs = formulaTokensShown(formula);
    const std::vector<int> semis = scaleSemis(hp_.scale);
    std::map<int, std::string> scaleName, scaleDeg;
    // Maps each scale pitch class to its spelled name and degree. For example, with root 9 a scale
    // step of 3 semitones lands on (9 + 3) mod 12 = 0.
    for (size_t i = 0; i < semis.size(); ++i) {
        const int pc = mod(k + semis[i], 12);
        scaleName[pc] = i < names.size() ? pn(names[i]) : std::string();
        scaleDeg[pc] = i < degs.size() ? degs[i] : std::string();
    }
    // An explicit chord index (the playing bar) takes the place of the selection, and an index
    // past the progression is dropped.
    std::optional<size_t> ci = chordIndex ? chordIndex : sel_;
    if (ci && *ci >= hp_.prog.size()) ci.reset();
    KeyMarks marks;
    std::map<int, std::string> toneName;
    // The chord's tones mark pitch classes across the keyboard; its voicing marks the exact keys.
    if (ci) {
        const Chord& ch = hp_.prog[*ci];
        for (size_t i = 0; i < ch.semis.size(); ++i) {
            const int pc = mod(ch.rootPc + ch.semis[i], 12);
            marks.tonePcs.insert(pc);
            if (i < ch.spelled.size()) toneName[pc] = pn(ch.spelled[i]);
        }
        if (*ci < voicings_.size())
            for (int m : voicings_[*ci])
                marks.tones.insert(m);
    }
    for (const auto& [pc, n] : scaleName)
        marks.pcs.insert(pc);
    marks.root = k;
    std::map<int, Fretboard::Mark> fm;
    // Only pitch classes in the scale or the chord get a mark. Chord tones outside the scale are
    // labelled only in "name" mode; "deg" labels scale notes only, and "none" labels nothing.
    for (int pc = 0; pc < 12; ++pc) {
        const bool inScale = scaleName.count(pc) > 0, tone = marks.tonePcs.contains(pc);
        if (!inScale && !tone) continue;
        QString text;
        if (hp_.lab == "name")
            text = q(inScale ? scaleName[pc] : toneName[pc]);
        else if (hp_.lab == "deg" && inScale)
            text = q(scaleDeg[pc]);
        fm[pc] = {text, tone, pc == k};
    }
    // Copies the non-empty labels onto every key within the keyboard's range.
    for (int m = kb_->start(); m <= kb_->end(); ++m)
        if (auto it = fm.find(mod(m, 12)); it != fm.end() && !it->second.label.isEmpty())
            marks.label[m] = it->second.label;
    kb_->show(marks);
    fret_->setMarks(fm);
    lab_->setCurrent(hp_.lab == "deg" ? 1 : hp_.lab == "none" ? 2 : 0);

    std::string notes;
    for (const std::string& n : names)
        notes += (notes.empty() ? "" : " ") + pn(n);
    std::string cap = pn(hp_.root) + " " + hp_.scale + ": " + notes;
    // The caption follows only the selection, not the playing bar passed in, so it does not change
    // during playback.
    if (sel_ && *sel_ < hp_.prog.size())
        cap += " \u00b7 blue = " + chordName(hp_.prog[*sel_]) + " chord tones";
    else
        cap += " \u00b7 select a chord in the progression to see its tones";
    caption_->setText(q(cap));
}

// ---- Progression ----

QWidget* HelperTab::buildProgression() {
    QVBoxLayout* body = nullptr;
    QWidget* c = card("Progression", body);
    auto* row = new QWidget(c);
    auto* rf = new FlowLayout(row, 8, 6);
    rf->setContentsMargins(0, 0, 0, 0);
    surprise_ = button("Suggest a full progression", row);
    clearProg_ = button("Clear", row);
    rf->addWidget(surprise_);
    rf->addWidget(clearProg_);
    body->addWidget(row);
    connect(surprise_, &QPushButton::clicked, this, [this] { surprise(); });
    connect(clearProg_, &QPushButton::clicked, this, [this] { clearProgression(); });

    strip_ = new QWidget(c);
    new FlowLayout(strip_, 6, 6);
    strip_->layout()->setContentsMargins(0, 0, 0, 0);
    body->addWidget(strip_);
    stripEmpty_ =
        label("No chords yet. Add from the suggestions or the scale chords below; while empty, the loop "
              "plays the tonic.",
              c);
    stripEmpty_->setObjectName("svEmpty");
    stripEmpty_->setWordWrap(true);
    body->addWidget(stripEmpty_);

    body->addWidget(fieldLabel("Chord style", c));
    style_ = new ChoiceRow({{"Sustained", "svStyleBlock"},
                            {"Offbeat stabs", "svStyleStab"},
                            {"8th pulse", "svStylePulse"},
                            {"16th arp", "svStyleArp"}},
                           c);
    body->addWidget(style_);
    smooth_ = checkBox("Smooth voicing", c);
    body->addWidget(smooth_);
    connect(style_, &ChoiceRow::chosen, this, [this](int i) {
        hp_.style = STYLE_KEYS[i];
        save();
    });
    connect(smooth_, &QCheckBox::toggled, this, [this](bool on) {
        hp_.vl = on;
        revoice();
        save();
        renderHighlighter();
    });

    body->addWidget(fieldLabel("Scale chords \u00b7 click to add", c));
    palette_ = new QWidget(c);
    new FlowLayout(palette_, 6, 6);
    palette_->layout()->setContentsMargins(0, 0, 0, 0);
    body->addWidget(palette_);
    paletteNote_ = label("", c);
    paletteNote_->setObjectName("svTheoryNote");
    body->addWidget(paletteNote_);

    PresetBarOptions po;
    po.noun = "chord progression";
    po.get = [this] {
        Json prog = Json::array();
        for (const Chord& ch : hp_.prog)
            prog.push_back(chordToJson(ch));
        return Json{{"prog", prog}, {"root", hp_.root}, {"scale", hp_.scale}, {"sev", hp_.sev}};
    };
    // Only the four preset keys are merged over the current state and normalised, and only those
    // four fields are copied back. The selection is cleared, and the melody is regenerated for the
    // loaded key.
    po.apply = [this](const Json& data, const std::string&) {
        if (!data.is_object()) return;
        // Through the normaliser, so a damaged item cannot carry a bad key or too many chords.
        Json merged = hpToJson(hp_);
        for (const char* k : {"prog", "root", "scale", "sev"})
            if (data.contains(k)) merged[k] = data[k];
        const HpState loaded = normalizeHp(merged);
        hp_.prog = loaded.prog;
        hp_.root = loaded.root;
        hp_.scale = loaded.scale;
        hp_.sev = loaded.sev;
        sel_.reset();
        full_.clear();
        revoice();
        hp_.melody = genMelody(hp_, rng_);
        save();
        renderAll();
    };
    bars_["prog"] = new PresetBar(shell_.lib(), "prog", po, shell_.overlayHost(), c);
    body->addWidget(bars_["prog"]);
    return c;
}

std::vector<QPushButton*> HelperTab::stripChords() const {
    return stripChords_;
}
std::vector<QPushButton*> HelperTab::stripRemovers() const {
    return stripRemovers_;
}
QString HelperTab::stripEmptyText() const {
    return stripEmpty_->isVisibleTo(this) ? stripEmpty_->text() : QString();
}
std::vector<QPushButton*> HelperTab::paletteButtons() const {
    return paletteButtons_;
}
QString HelperTab::paletteNote() const {
    return paletteNote_->text();
}

// Rebuilds one chip per chord. The "sel" and "playing" properties drive the style sheet's
// highlight rules for the selected and the currently playing chord.
void HelperTab::renderStrip() {
    clearLayout(strip_->layout());
    stripChords_.clear();
    stripRemovers_.clear();
    stripEmpty_->setVisible(hp_.prog.empty());
    for (size_t i = 0; i < hp_.prog.size(); ++i) {
        const Chord& ch = hp_.prog[i];
        auto* chip = new QWidget(strip_);
        chip->setObjectName("svChordChip");
        chip->setAttribute(Qt::WA_StyledBackground);
        auto* h = new QHBoxLayout(chip);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* main = new QPushButton(q(chordName(ch) + "\n" + hpChordLabel(ch)), chip);
        main->setObjectName("svChipMain");
        auto* x = new QPushButton(QStringLiteral("\u00d7"), chip);
        x->setObjectName("svChipX");
        x->setAccessibleName(tx("Remove ") + q(chordName(ch)));
        setTip(x, tx("Remove ") + q(chordName(ch)));
        h->addWidget(main);
        h->addWidget(x);
        chip->setProperty("sel", sel_ == i);
        chip->setProperty("playing", playBar_ && size_t(*playBar_) == i);
        connect(main, &QPushButton::clicked, this, [this, i] { selectChord(i); });
        // Removal waits one event-loop turn. removeChord rebuilds the strip, which deletes the ×
        // button whose click is still being handled.
        connect(x, &QPushButton::clicked, this,
                [this, i] { QTimer::singleShot(0, this, [this, i] { removeChord(i); }); });
        strip_->layout()->addWidget(chip);
        stripChords_.push_back(main);
        stripRemovers_.push_back(x);
    }
}

void HelperTab::renderPalette() {
    clearLayout(palette_->layout());
    paletteButtons_.clear();
    // Each palette button keeps a copy of its chord and adds it on click.
    for (const Chord& ch : hpCandidates(hp_)) {
        auto* b = new QPushButton(q(chordName(ch) + "\n" + ch.roman), palette_);
        b->setObjectName("svPal");
        setTip(b, q(ch.tag));
        connect(b, &QPushButton::clicked, this, [this, ch] { addChord(ch); });
        palette_->layout()->addWidget(b);
        paletteButtons_.push_back(b);
    }
    // A scale that does not have seven notes gets a note naming the parent scale the palette
    // chords come from.
    const bool seven = scaleSemis(hp_.scale).size() == 7;
    paletteNote_->setVisible(!seven);
    setText(paletteNote_, seven ? QString()
                                : tx("(chords taken from the parent ") +
                                      tx(hpIsMinor(hp_) ? "natural minor" : "major") + tx(" scale)"));
    if (style_) {
        const auto* it = std::find(std::begin(STYLE_KEYS), std::end(STYLE_KEYS), hp_.style);
        // An unknown style shows as index 1, "Offbeat stabs".
        style_->setCurrent(it == std::end(STYLE_KEYS) ? 1 : int(it - std::begin(STYLE_KEYS)));
    }
    if (smooth_) {
        // The blocker keeps setChecked from running the toggled handler, which would revoice and
        // save.
        const QSignalBlocker block(smooth_);
        smooth_->setChecked(hp_.vl);
    }
}

void HelperTab::selectChord(size_t i) {
    if (i >= hp_.prog.size()) return;
    // Clicking the selected chord deselects it. Selecting another chord plays its voicing for one
    // second, and any "full" message is cleared.
    if (sel_ == i) {
        sel_.reset();
    } else {
        sel_ = i;
        if (i < voicings_.size()) playChord(voicings_[i], 1.0);
    }
    full_.clear();
    renderStrip();
    renderHighlighter();
    renderSuggestions();
}

void HelperTab::addChord(const Chord& c) {
    // The new chord is voice-led from the last voicing, or from nothing when the progression is
    // empty.
    const std::optional<std::vector<int>> from =
        voicings_.empty() || hp_.prog.empty() ? std::nullopt : std::optional(voicings_.back());
    // When hpAdd refuses, only the "max 8 chords" header shows; nothing is saved or played.
    if (!hpAdd(hp_, c, sel_)) {
        full_ = "max 8 chords";
        renderSuggestions();
        return;
    }
    full_.clear();
    // The chord is played voiced against the previous chord, before revoice rebuilds every
    // voicing.
    playChord(voiceLead(c, from), 1.0);
    revoice();
    save();
    renderStrip();
    renderSuggestions();
    renderHighlighter();
}

void HelperTab::addSuggestion(const Chord& c) {
    if (!hpAddSuggestion(hp_, c, sel_)) {
        full_ = "max 8 chords";
        renderSuggestions();
        return;
    }
    full_.clear();
    revoice();
    // After revoice, plays the voicing at sel_ as it stands after the add, if it is in range.
    if (sel_ && *sel_ < voicings_.size()) playChord(voicings_[*sel_], 1.0);
    save();
    renderStrip();
    renderSuggestions();
    renderHighlighter();
}

void HelperTab::removeChord(size_t i) {
    // hpRemove also receives sel_, so the selection can follow the removal.
    hpRemove(hp_, i, sel_);
    full_.clear();
    revoice();
    save();
    renderStrip();
    renderSuggestions();
    renderHighlighter();
}

void HelperTab::clearProgression() {
    hp_.prog.clear();
    sel_.reset();
    full_.clear();
    revoice();
    save();
    renderStrip();
    renderSuggestions();
    renderHighlighter();
}

void HelperTab::surprise() {
    const auto prog = hpSurprise(hp_, rng_);
    // An empty result leaves the progression and the melody as they are.
    if (prog.empty()) return;
    hp_.prog = prog;
    sel_.reset();
    full_.clear();
    revoice();
    hp_.melody = genMelody(hp_, rng_);
    save();
    renderStrip();
    renderSuggestions();
    renderHighlighter();
}

// ---- Suggestions ----

QWidget* HelperTab::buildSuggestions() {
    QVBoxLayout* body = nullptr;
    QWidget* c = card("What could come next", body);
    sugHead_ = plainLabel(QStringLiteral("after \u2014"), c);
    sugHead_->setObjectName("svFieldLabel");
    body->addWidget(sugHead_);
    sugBox_ = new QWidget(c);
    sugList_ = new QVBoxLayout(sugBox_);
    sugList_->setContentsMargins(0, 0, 0, 0);
    sugList_->setSpacing(8);
    body->addWidget(sugBox_);
    auto* note =
        label("Ranked by a rule-of-thumb model of root motion and cadence habits from common-practice and "
              "pop harmony. It ranks plausibility, not quality; the surprising picks near the bottom are "
              "often the interesting ones.",
              c);
    note->setObjectName("svTheoryNote");
    note->setWordWrap(true);
    body->addWidget(note);
    return c;
}

QString HelperTab::suggestionsHeader() const {
    return sugHead_->text();
}

void HelperTab::renderSuggestions() {
    const std::optional<Chord> ref = hpReference(hp_, sel_);
    // The header shows the "full" message first, then the reference chord, and "opening chord"
    // when there is no reference.
    if (!full_.empty())
        setText(sugHead_, q(full_));
    else if (ref)
        setText(sugHead_, tx("after ") + q(chordName(*ref)));
    else
        setText(sugHead_, "opening chord");
    clearLayout(sugList_);
    sugRows_.clear();
    // The reference voicing is the selected chord's voicing. Failing that, it is the reference
    // voiced fresh when there are no voicings, or else the last voicing.
    const std::optional<std::vector<int>> refVoicing =
        ref ? std::optional(sel_ && *sel_ < voicings_.size() ? voicings_[*sel_]
                            : voicings_.empty()              ? voiceLead(*ref)
                                                             : voicings_.back())
            : std::nullopt;
    for (const Suggestion& s : hpSuggestions(hp_, ref)) {
        auto* row = new QWidget(sugBox_);
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        v->addLayout(top);
        auto* name = plainLabel(q(chordName(s.chord) + "  " + s.chord.roman), row);
        name->setObjectName("svSugName");
        name->setMinimumWidth(96);
        auto* fit = new QProgressBar(row);
        fit->setObjectName("svFit");
        fit->setRange(0, 1000);
        // The relative fit, from 0 to 1, is scaled onto the 0 to 1000 range: 0.4237 becomes 424.
        fit->setValue(int(std::lround(s.rel * 1000)));
        fit->setTextVisible(false);
        fit->setFixedHeight(8);
        setTip(fit, "relative fit");
        auto* reason = new WrapLabel(q(s.reason), row);
        reason->setTextFormat(Qt::PlainText);
        reason->setObjectName("svReason");
        reason->setWordWrap(true);
        auto* play = new QPushButton(QStringLiteral("\u25b6"), row);
        play->setFixedWidth(34);
        setTip(play, "Play");
        auto* add = button("Add", row);
        top->addWidget(name);
        top->addWidget(fit, 1);
        top->addWidget(play);
        top->addWidget(add);
        v->addWidget(reason);
        const Chord cand = s.chord;
        // With no reference, only the candidate plays, for 0.9 s. Otherwise the reference plays
        // for 0.6 s and the candidate, voice-led from it, follows 0.65 s later.
        connect(play, &QPushButton::clicked, this, [this, cand, refVoicing] {
            if (!refVoicing) {
                playChord(voiceLead(cand), 0.9);
                return;
            }
            playChord(*refVoicing, 0.6);
            playChord(voiceLead(cand, refVoicing), 0.9, audioNow() + 0.65);
        });
        // Adding waits one event-loop turn, because addSuggestion rebuilds this list and deletes
        // the button being clicked.
        connect(add, &QPushButton::clicked, this,
                [this, cand] { QTimer::singleShot(0, this, [this, cand] { addSuggestion(cand); }); });
        sugList_->addWidget(row);
        sugRows_.push_back({name, reason, play, add});
    }
}

// ---- Transport ----

bool HelperTab::playing() const {
    // Playing means the clock exists and is running.
    return clock_ && clock_->running();
}

void HelperTab::togglePlay() {
    if (playing()) {
        stop();
        return;
    }
    // step_ restarts at 0, so playback always begins at the loop's first step. Swing is mapped
    // from 50–70 onto 0–0.4: 60 gives 0.2.
    step_ = 0;
    clock_->swing = (clamp(hp_.swing, 50, 70) - 50) / 50;
    setText(play_, "Stop");
    clock_->start();
}

void HelperTab::stop() {
    if (playing()) clock_->stop();
}

void HelperTab::playStep(int64_t k, double t, double d, SceneEmitter& out) {
    // playScene schedules step k of the scene built from hp_ at time t and reports the bar, and
    // the step within it, that this step falls on.
    const StepInfo info = playScene(hpScene(hp_), k, t, d, {}, hpDefaults(hp_), out);
    const int col = info.stepInBar;
    const int bar = info.bar;
    // show moves the grid playhead. On a bar's first step it redraws the strip and, with nothing
    // selected, shows that bar's chord in the highlighter.
    const auto show = [this, col, bar] {
        grid_->setPlaying(col);
        if (col == 0 && playBar_ != bar) {
            playBar_ = bar;
            renderStrip();
            if (!sel_) renderHighlighter(size_t(bar));
        }
    };
    Sound* snd = shell_.sound();
    // With a started sound, the display update waits until the audio reaches time t. The QPointer
    // and playing() checks make a late callback, after a stop or after the tab is destroyed, do
    // nothing.
    if (snd && snd->started()) {
        QPointer<HelperTab> self(this);
        snd->atTime(t, [self, show] {
            if (self && self->playing()) show();
        });
    } else {
        show();
    }
}

void HelperTab::clockStep(double t, double d) {
    // The swing and the loop are read anew on every step, so edits are heard at once.
    clock_->swing = (clamp(hp_.swing, 50, 70) - 50) / 50;
    NullEmitter silent;
    SceneEmitter* out = sound_->emitter();
    // step_ counts steps since Play across loop repeats. The output is the shared sound's emitter,
    // or the silent emitter when there is none.
    playStep(step_, t, d, out ? *out : silent);
    ++step_;
}

namespace {
QWidget* buildHelperTab(Shell& shell) {
    return new HelperTab(shell);
}
// This static object registers buildHelperTab under the key "helper" when the program starts.
const RegisterTab helperTab{{"helper", buildHelperTab}};
} // namespace

} // namespace sv::gui
