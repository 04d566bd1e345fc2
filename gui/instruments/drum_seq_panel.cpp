// The Drum Synth's step sequencer panel.
#include "gui/instruments/drum_seq_panel.hpp"

#include "core/audio/sound.hpp"
#include "core/instruments/drums/drum_seq_player.hpp"
#include "core/util/number.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/instruments/drum_seq_grid.hpp"
#include "gui/instruments/drum_step_editor.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/layout_util.hpp"
#include "gui/widgets/preset_bar.hpp"
#include "gui/widgets/texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace sv::gui {

namespace {

} // namespace

// Builds the title, toolbar, page picker, grid and step editor in that order, then syncs every
// control from the sequencer state.
DrumSeqPanel::DrumSeqPanel(Shell& shell, DrumPlayers& players, Hooks hooks, QWidget* parent)
    : QFrame(parent), shell_(shell), players_(players), hooks_(std::move(hooks)) {
    setObjectName("svModule");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(14, 12, 14, 14);
    v->setSpacing(10);
    auto* titleBox = new QWidget(this);
    auto* tf = new QHBoxLayout(titleBox);
    tf->setContentsMargins(0, 0, 0, 0);
    tf->setSpacing(8);
    auto* title = label("Step sequencer", titleBox);
    title->setObjectName("svModuleTitle");
    auto* sub =
        label("parameter locks \u00b7 chance \u00b7 conditions \u00b7 ratchets \u00b7 nudge", titleBox);
    sub->setObjectName("svModuleSub");
    sub->setWordWrap(true);
    tf->addWidget(title, 0, Qt::AlignTop);
    tf->addWidget(sub, 1);
    v->addWidget(titleBox);

    Sound* sound = shell_.sound();
    DrumSeqPlayer::Options o;
    Loop* loop = &shell_.loop();
    // Time is in seconds: the sound clock when there is one, otherwise the loop's milliseconds
    // divided by 1000.
    o.audioNow = [sound, loop] { return sound ? sound->now() : loop->nowMs() / 1000; };
    // Tempo is read on each call, so tempo changes in the kit reach a running sequencer.
    o.bpm = [this] { return static_cast<double>(players_.state().bpm); };
    o.clocks = sound ? &sound->clocks() : nullptr;
    // A fresh random seed is used, so chance steps do not repeat the same choices on every run.
    o.seed = QRandomGenerator::global()->generate64();
    player_ = std::make_unique<DrumSeqPlayer>(players_.seq(), players_.drums(), shell_.loop(), o);
    player_->onStart = [this] {
        setText(play_, "Stop");
        // The LED's look comes from its "on" property; repolish makes the style sheet re-read it.
        led_->setProperty("on", true);
        repolish(led_);
    };
    player_->onStop = [this] {
        setText(play_, "Play");
        led_->setProperty("on", false);
        repolish(led_);
    };
    // The player reports each column it plays; storing it and redrawing the grid moves the playing
    // highlight.
    player_->onColumn = [this](int column) {
        playing_ = column;
        refreshGrid();
    };

    v->addWidget(buildToolbar());
    pages_ = new QWidget(this);
    new FlowLayout(pages_, 4, 4);
    v->addWidget(pages_);
    grid_ = new DsqGrid(this);
    grid_->onToggle = [this](const std::string& key, int step) { toggleCell(key, step); };
    grid_->onEdit = [this](const std::string& key, int step) { editCell(key, step); };
    grid_->onVoice = [this](const std::string& key) {
        if (hooks_.selectVoice) hooks_.selectVoice(key);
    };
    v->addWidget(grid_);

    DrumStepEditor::Hooks eh;
    eh.changed = [this] { changed(); };
    eh.hear = [this] { hearSelected(); };
    // Both "hear" and a lock's play button audition the selected step the same way.
    eh.lockPlay = [this] { hearSelected(); };
    // The selection is cleared before changed(), so the grid never marks a step that no longer
    // exists.
    eh.deleted = [this] {
        dsqRemove(players_.seq().current(), selKey_, selStep_);
        select("", -1);
        changed();
    };
    editor_ = new DrumStepEditor(players_.seq(), players_.state(), eh, this);
    v->addWidget(editor_);
    refresh();
}

DrumSeqPanel::~DrumSeqPanel() {
    // These callbacks capture this and touch child widgets; clearing them first means none can
    // reach the panel while it is being destroyed.
    player_->onStart = nullptr;
    player_->onStop = nullptr;
    player_->onColumn = nullptr;
}

// Returns the group and hands back its flow-layout body through `body`; the toolbar's add lambda
// relies on that body having a layout.
QWidget* DrumSeqPanel::group(const QString& head, QWidget* parent, QWidget*& body) {
    auto* g = new QWidget(parent);
    auto* gv = new QVBoxLayout(g);
    gv->setContentsMargins(0, 0, 0, 0);
    gv->setSpacing(3);
    auto* h = label(head, g);
    h->setObjectName("svGroupHead");
    gv->addWidget(h);
    body = new QWidget(g);
    new FlowLayout(body, 6, 6);
    gv->addWidget(body);
    return g;
}

QWidget* DrumSeqPanel::buildToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName("svDsqToolbar");
    bar->setAccessibleName(tx("Drum patterns"));
    auto* flow = new FlowLayout(bar, 18, 10);
    QWidget* body = nullptr;
    auto add = [](QWidget* b, QWidget* w) { b->layout()->addWidget(w); };

    // File: New and the library of pattern sets.
    flow->addWidget(group(tx("File"), bar, body));
    auto* newB = button("New", body);
    setTip(newB, "Empty patterns A\u2013D (the kit stays)");
    connect(newB, &QPushButton::clicked, this, [this] { newPatterns(); });
    add(body, newB);
    PresetBarOptions po;
    po.noun = tx("drum pattern set");
    po.placeholder = tx("Name these patterns");
    po.get = [this] { return dsqLibJson(players_.seq()); };
    // The chosen preset name is not used; only its data is loaded.
    po.apply = [this](const Json& data, const std::string&) { loadSet(data); };
    presets_ = new PresetBar(shell_.lib(), "dsqpat", po, shell_.overlayHost(), body);
    add(body, presets_);

    // Pattern: play, A-D, length, swing, Fill, all voices.
    flow->addWidget(group(tx("Pattern"), bar, body));
    led_ = new QLabel(body);
    led_->setObjectName("svLed");
    add(body, led_);
    play_ = button("Play", body);
    // One button toggles between start and stop.
    connect(play_, &QPushButton::clicked, this, [this] { playing() ? stop() : play(); });
    add(body, play_);
    auto* pats = new QWidget(body);
    auto* ph = new QHBoxLayout(pats);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->setSpacing(2);
    for (int i = 0; i < DSQ_PATTERNS; ++i) {
        auto* b = new QPushButton(q(dsqLetter(i)), pats);
        b->setCheckable(true);
        b->setObjectName("svDsqPat");
        b->setFixedWidth(30);
        connect(b, &QPushButton::clicked, this, [this, i] { choosePattern(i); });
        ph->addWidget(b);
        patButtons_[i] = b;
    }
    add(body, pats);
    length_ = new QComboBox(body);
    length_->setFocusPolicy(Qt::StrongFocus);
    for (int l : DSQ_LENS)
        addItem(length_, QStringLiteral("%1 steps").arg(l), l);
    // Hooked to `activated`, which fires only on user choice, so refresh()'s setCurrentIndex does
    // not set the length again.
    connect(length_, &QComboBox::activated, this, [this](int i) { setLength(length_->itemData(i).toInt()); });
    add(body, length_);
    auto* swingBox = new QWidget(body);
    auto* sh = new QHBoxLayout(swingBox);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->addWidget(label("swing", swingBox));
    swing_ = new QSlider(Qt::Horizontal, swingBox);
    swing_->setRange(0, 50); // hundredths
    swing_->setFocusPolicy(Qt::StrongFocus);
    swing_->setFixedWidth(90);
    swingOut_ = new QLabel(swingBox);
    swingOut_->setObjectName("svReadOut");
    swingOut_->setMinimumWidth(34);
    sh->addWidget(swing_);
    sh->addWidget(swingOut_);
    // The readout always follows the slider: 25 shows "0.25". While refresh() is filling the
    // controls, the state is not written back.
    connect(swing_, &QSlider::valueChanged, this, [this](int x) {
        swingOut_->setText(QString::number(x / 100.0, 'f', 2));
        if (filling_) return;
        players_.seq().swing = x / 100.0;
        players_.seqChanged();
    });
    add(body, swingBox);
    fill_ = button("Fill (hold)", body);
    setTip(fill_, "Hold to play Fill steps");
    // Held while the pointer is down on it; leaving the button lets go as well.
    connect(fill_, &QPushButton::pressed, this, [this] { setFill(true); });
    connect(fill_, &QPushButton::released, this, [this] { setFill(false); });
    add(body, fill_);
    all_ = checkBox(" all 14 voices", body);
    connect(all_, &QCheckBox::toggled, this, [this](bool on) {
        // Same guard as swing: refresh() setting the box must not write `show` back to the state.
        if (filling_) return;
        players_.seq().show = on ? "all" : "used";
        players_.seqChanged();
        refreshGrid();
    });
    add(body, all_);

    // Edit.
    flow->addWidget(group(tx("Edit"), bar, body));
    auto* copyGroove = button("Copy the test groove", body);
    setTip(copyGroove, "Fill this pattern from the groove selected above");
    connect(copyGroove, &QPushButton::clicked, this, [this] { copyTestGroove(); });
    add(body, copyGroove);
    auto* human = button("Humanize", body);
    connect(human, &QPushButton::clicked, this, [this] { humanize(); });
    add(body, human);
    copyTo_ = new QToolButton(body);
    setText(copyTo_, "Copy to\u2026");
    copyTo_->setPopupMode(QToolButton::InstantPopup);
    copyTo_->setMenu(new QMenu(copyTo_));
    // The menu is rebuilt on each opening, so it always lists every pattern except the current
    // one.
    connect(copyTo_->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* m = copyTo_->menu();
        m->clear();
        for (int i = 0; i < DSQ_PATTERNS; ++i) {
            if (i == players_.seq().pat) continue;
            m->addAction(QStringLiteral("%1 %2").arg(tx("pattern"), q(dsqLetter(i))), this,
                         [this, i] { copyTo(i); });
        }
    });
    add(body, copyTo_);
    auto* clear = button("Clear pattern", body);
    connect(clear, &QPushButton::clicked, this, [this] { clearPattern(); });
    add(body, clear);

    // Send to: each destination shows once it can take the pattern.
    sendGroup_ = group(tx("Send to"), bar, body);
    toNotation_ = button("\u2192 Notation", body);
    setTip(toNotation_, "Write this pattern on a drum staff in Notation");
    toTracker_ = button("\u2192 Tracker", body);
    setTip(toTracker_, "Put this pattern into the Tracker");
    toStudio_ = button("\u2192 Studio", body);
    setTip(toStudio_, "Adds a drum track with this pattern; chance and locks are kept");
    for (auto* b : {toNotation_, toTracker_, toStudio_}) {
        add(body, b);
        b->setVisible(false);
    }
    // The clip is built at click time from the current pattern, its index, the kit tempo and the
    // swing; nothing happens without a sender.
    auto sendClip = [this](const std::string& dest) {
        const DsqState& s = players_.seq();
        if (sendClip_) sendClip_(dest, clipFromDsq(s.current(), s.pat, players_.state().bpm, s.swing));
    };
    connect(toNotation_, &QPushButton::clicked, this, [sendClip] { sendClip("score"); });
    connect(toTracker_, &QPushButton::clicked, this, [sendClip] { sendClip("tracker"); });
    connect(toStudio_, &QPushButton::clicked, this, [this] { toStudio(); });
    // The whole group stays hidden until setClipSender or setStudioSender installs a taker.
    sendGroup_->setVisible(false);
    flow->addWidget(sendGroup_);
    return bar;
}

void DrumSeqPanel::setClipSender(std::function<void(const std::string&, const Clip&)> fn) {
    sendClip_ = std::move(fn);
    // Notation and Tracker share the one clip sender, so they show and hide together.
    toNotation_->setVisible(static_cast<bool>(sendClip_));
    toTracker_->setVisible(static_cast<bool>(sendClip_));
    sendGroup_->setVisible(sendClip_ || sendStudio_);
}

void DrumSeqPanel::setStudioSender(std::function<void(const StudioTrack&)> fn) {
    sendStudio_ = std::move(fn);
    toStudio_->setVisible(static_cast<bool>(sendStudio_));
    sendGroup_->setVisible(sendClip_ || sendStudio_);
}

void DrumSeqPanel::play() {
    if (playing()) return;
    // The test groove is stopped before the sequencer starts, so only one clock drives the kit.
    if (hooks_.stopGroove) hooks_.stopGroove();
    player_->start();
}

void DrumSeqPanel::stop() {
    player_->stop();
}

bool DrumSeqPanel::playing() const {
    return player_->running();
}

void DrumSeqPanel::setFill(bool on) {
    player_->fill = on;
}

bool DrumSeqPanel::fill() const {
    return player_->fill;
}

// Notifies the state owner, then redraws only the grid; callers that change pages or lengths call
// refresh() instead.
void DrumSeqPanel::changed() {
    players_.seqChanged();
    refreshGrid();
}

void DrumSeqPanel::refresh() {
    // filling_ stays set while the controls are written, so their slots do not write the same
    // values back.
    filling_ = true;
    const DsqState& s = players_.seq();
    for (int i = 0; i < DSQ_PATTERNS; ++i)
        patButtons_[i]->setChecked(i == s.pat);
    // If the length is not in DSQ_LENS, findData gives −1 and the first entry is shown.
    length_->setCurrentIndex(std::max(0, length_->findData(s.current().len)));
    swing_->setValue(static_cast<int>(std::lround(s.swing * 100)));
    swingOut_->setText(QString::number(s.swing, 'f', 2));
    all_->setChecked(s.show == "all");
    filling_ = false;
    refreshPages();
    refreshGrid();
}

void DrumSeqPanel::refreshPages() {
    DsqState& s = players_.seq();
    // Out-of-range pages fall back to page 0: page 2 of a 32-step pattern starts at step 32, which
    // is past the end.
    if (s.page * DsqGrid::CELLS >= s.current().len) s.page = 0;
    QLayout* l = pages_->layout();
    // Old page buttons and their layout items are deleted before new ones are made for the current
    // length.
    while (QLayoutItem* it = l->takeAt(0)) {
        delete it->widget();
        delete it;
    }
    const auto pages = dsqPages(s.current().len);
    for (size_t i = 0; i < pages.size(); ++i) {
        auto* b = new QPushButton(q(pages[i]), pages_);
        b->setCheckable(true);
        b->setChecked(static_cast<int>(i) == s.page);
        connect(b, &QPushButton::clicked, this, [this, i] {
            players_.seq().page = static_cast<int>(i);
            players_.seqChanged();
            refreshPages();
            refreshGrid();
        });
        l->addWidget(b);
    }
    pages_->setVisible(!pages.empty());
}

void DrumSeqPanel::refreshGrid() {
    const DsqState& s = players_.seq();
    grid_->showPattern(s.current(), dsqUsedVoices(s.current(), s.show == "all"), s.page, selKey_, selStep_,
                       playing_);
}

void DrumSeqPanel::select(const std::string& key, int step) {
    selKey_ = key;
    // An empty key always means no selection, whatever step is passed.
    selStep_ = key.empty() ? -1 : step;
    editor_->showStep(selKey_, selStep_);
    refreshGrid();
}

void DrumSeqPanel::toggleCell(const std::string& key, int step) {
    DsqPattern& p = players_.seq().current();
    // If the step removed was the selected one, the selection is dropped so the editor does not
    // show it.
    const bool added = dsqToggle(p, key, step);
    if (!added && key == selKey_ && step == selStep_) select("", -1);
    // A new step is heard at once while the sequencer is stopped.
    if (added && !playing() && isVisible() && hooks_.hit) hooks_.hit(key, 0.9, 0.01);
    changed();
    editor_->refresh();
}

void DrumSeqPanel::editCell(const std::string& key, int step) {
    // Shift-click or right-click on an empty cell first creates the step, so the editor always has
    // one to show.
    dsqEnsure(players_.seq().current(), key, step);
    players_.seqChanged();
    select(key, step);
}

// Does nothing without a selected step or a hit hook. The step is copied into a one-step pattern
// with chance 1 and no conditions.
void DrumSeqPanel::hearSelected() {
    const DsqStep* s = players_.seq().current().step(selKey_, selStep_);
    if (!s || !hooks_.hit) return;
    // Heard once, whatever its chance and condition.
    DsqPattern one;
    DsqStep copy = *s;
    copy.p = 1;
    copy.c.clear();
    dsqEnsure(one, selKey_, 0) = copy;
    Sound* sound = shell_.sound();
    if (!sound) {
        // Without a sound engine, only the voice and velocity reach the hit hook.
        hooks_.hit(selKey_, copy.v, 0.02);
        return;
    }
    // A fixed seed keeps the audition the same each time.
    Rng rng(1);
    // One sixteenth note: 120 bpm gives 60/120/4 = 0.125 s. The max(1, …) keeps a zero tempo from
    // dividing by zero.
    const double dur = 60.0 / std::max(1, players_.state().bpm) / 4;
    dsqPlayStep(players_.drums(), nullptr, one, 0, sound->now() + 0.02, dur, 0, false, rng);
}

void DrumSeqPanel::newPatterns() {
    // Every pattern is emptied, and the view returns to pattern A, page 0, with no selection.
    stop();
    DsqState& s = players_.seq();
    for (auto& p : s.pats)
        p = DsqPattern{};
    s.pat = 0;
    s.page = 0;
    select("", -1);
    players_.seqChanged();
    refresh();
    if (hooks_.say) hooks_.say(tx(dsqtext::ALL_EMPTY));
}

void DrumSeqPanel::loadSet(const Json& data) {
    stop();
    DsqState& s = players_.seq();
    Json j = Json::object();
    // Only "pats" passes through normalizeDsq. Swing is taken only when numeric, clamped to 0–0.5;
    // otherwise the current swing is kept.
    if (data.is_object() && data.contains("pats")) j["pats"] = data["pats"];
    const DsqState loaded = normalizeDsq(j);
    s.pats = loaded.pats;
    if (data.is_object() && data.contains("swing") && data["swing"].is_number())
        s.swing = clamp(data["swing"].get<double>(), 0, 0.5);
    s.pat = 0;
    s.page = 0;
    select("", -1);
    players_.seqChanged();
    refresh();
}

void DrumSeqPanel::choosePattern(int pat) {
    DsqState& s = players_.seq();
    // Out-of-range indices are clamped: with four patterns, 7 becomes 3.
    s.pat = std::clamp(pat, 0, DSQ_PATTERNS - 1);
    s.page = 0;
    select("", -1);
    players_.seqChanged();
    refresh();
}

void DrumSeqPanel::setLength(int len) {
    dsqSetLength(players_.seq().current(), len);
    // After shortening, a selected step past the new end no longer exists, so the selection is
    // dropped.
    if (!players_.seq().current().step(selKey_, selStep_)) select("", -1);
    players_.seqChanged();
    refresh();
}

void DrumSeqPanel::copyTestGroove() {
    // Without a groove source nothing changes; the message reports the pattern's length after the
    // copy.
    if (!hooks_.grooveClip) return;
    const std::string msg = dsqCopyGroove(players_.seq(), hooks_.grooveClip());
    select("", -1);
    players_.seqChanged();
    refresh();
    if (hooks_.say)
        hooks_.say(tx("Copied the test groove into the current pattern: ") +
                   QString::number(players_.seq().current().len) + tx(" steps."));
    (void)msg;
}

void DrumSeqPanel::humanize() {
    // A new random seed on each press gives a different variation.
    Rng rng(QRandomGenerator::global()->generate64());
    dsqHumanize(players_.seq().current(), rng);
    // The editor is refreshed too, since the selected step's values may have moved.
    changed();
    editor_->refresh();
    if (hooks_.say) hooks_.say(tx(dsqtext::HUMANIZED));
}

void DrumSeqPanel::copyTo(int pat) {
    DsqState& s = players_.seq();
    // Out-of-range targets and the current pattern are ignored. The whole pattern is copied, and
    // the grid is not redrawn because the shown pattern is unchanged.
    if (pat < 0 || pat >= DSQ_PATTERNS || pat == s.pat) return;
    s.pats[static_cast<size_t>(pat)] = s.current();
    players_.seqChanged();
    if (hooks_.say) hooks_.say(tx("Copied to pattern ") + q(dsqLetter(pat)) + ".");
}

void DrumSeqPanel::clearPattern() {
    // Removes every row's steps; the pattern length stays.
    players_.seq().current().rows.clear();
    select("", -1);
    changed();
}

void DrumSeqPanel::toStudio() {
    const DsqState& s = players_.seq();
    StudioTrack t;
    t.take = dsqStudioTake(s.current());
    // An empty pattern sends nothing and reports why.
    if (t.take.notes.empty()) {
        if (hooks_.say) hooks_.say(tx(dsqtext::EMPTY));
        return;
    }
    const std::string letter = dsqLetter(s.pat);
    t.name = "Drum seq " + letter;
    t.clipName = "Pattern " + letter;
    const DrumKitState& k = players_.state();
    // The track carries the kit currently being worked on, built from its name and stored form.
    t.kit = dsqStudioKit(k.workName(), k.workStored());
    if (sendStudio_) sendStudio_(t);
    if (hooks_.say) hooks_.say(q(dsqStudioMessage(letter, t.name, t.take.notes.size(), t.take.cycles)));
}

int DrumSeqPanel::fillFromClip(const Clip& clip) {
    DsqState& s = players_.seq();
    // Returns the length the clip produced, after resetting to page 0 and clearing the selection.
    const int len = dsqFillFromClip(s.current(), clip);
    s.page = 0;
    select("", -1);
    players_.seqChanged();
    refresh();
    return len;
}

bool DrumSeqPanel::workEmpty() const {
    return players_.seq().empty();
}

void DrumSeqPanel::hideEvent(QHideEvent* e) {
    QFrame::hideEvent(e);
    // Leaving the tab stops the sequencer and lets go of Fill.
    stop();
    // Fill is released too, since its button's release may never arrive once the tab is gone.
    setFill(false);
}

} // namespace sv::gui
