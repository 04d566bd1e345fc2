// The Drum Synth tab's frame: kit panel, groove row, pads, keys 1..9 and the editor.
#include "gui/instruments/drum_tab.hpp"

#include "core/audio/sound.hpp"
#include "core/instruments/drums/drum_grooves.hpp"
#include "core/instruments/drums/drum_seq.hpp"
#include "core/store/library.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/instruments/drum_seq_panel.hpp"
#include "gui/instruments/drum_step_editor.hpp"
#include "gui/instruments/drum_voice_editor.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/ask.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/input_policy.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace sv::gui {

namespace {

// ARM_MS is how long the Delete button stays armed after its first press. MESSAGE_MS is how long
// say() keeps a message before clearing it.
constexpr int ARM_MS = 4000;
constexpr int MESSAGE_MS = 3500;

// The style sheet is built from the current theme's tokens and set again on Theme::changed. The
// sel and on rules match dynamic properties, so changing those properties needs the
// unpolish/polish seen in updatePads and setLed.
QString tabStyle() {
    const Theme& t = Theme::instance();
    return QStringLiteral(
               "#svDrumTab { background: %1; }"
               "#svDrumPage { background: %1; }"
               "#svModule { background: %2; border: 1px solid %3; border-radius: 10px; }"
               "#svModuleTitle { font-weight: 700; font-size: 13px; }"
               "#svModuleSub, #svNote, #svDrumAbout { color: %4; }"
               "#svNote { font-size: 11px; }"
               "#svGroupHead { color: %4; font-weight: 600; font-size: 11px; }"
               "#svDrumVoiceName { font-weight: 700; font-size: 14px; color: %5; }"
               "#svReadOut { color: %5; font-family: monospace; }"
               "#svDrumMsg { color: %5; }"
               "QPushButton#svPad { min-height: 46px; min-width: 86px; border-radius: 8px; font-weight: 600; "
               "}"
               "QPushButton#svPad[sel=\"true\"] { border: 2px solid %6; }"
               "QLabel#svLed { border-radius: 5px; min-width: 10px; max-width: 10px; min-height: 10px;"
               " max-height: 10px; background: %3; }"
               "QLabel#svLed[on=\"true\"] { background: %7; }"
               "QPushButton:checked { background: %6; color: %1; }")
        .arg(t.hex(Tok::bg), t.hex(Tok::panel), t.hex(Tok::line), t.hex(Tok::muted), t.hex(Tok::ink),
             t.hex(Tok::accent), t.hex(Tok::good));
}

// A page that takes the height its wrapped rows need at the viewport's width.
class DrumScroll final : public QScrollArea {
  public:
    // With no horizontal scroll bar and a resizable widget, the page is held to the viewport's
    // width, so the flow layouts wrap and the page grows taller instead of wider.
    explicit DrumScroll(QWidget* parent) : QScrollArea(parent) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
    }
};

} // namespace

// The kit panel is built first, then the sequencer panel, whose hooks route back into this tab's
// hit, selectVoice, say and groove clock. refresh() at the end fills every control from the
// players' state.
DrumTab::DrumTab(Shell& shell, DrumPlayers& players, QWidget* parent)
    : QWidget(parent), shell_(shell), players_(players) {
    setObjectName("svDrumTab");
    setFocusPolicy(Qt::ClickFocus);
    setStyleSheet(tabStyle());
    // strokes_ tracks which digit keys are held, for eventFilter.
    strokes_ = std::make_unique<HeldKeys>(shell_.loop());
    connect(&Theme::instance(), &Theme::changed, this, [this] { setStyleSheet(tabStyle()); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new DrumScroll(this);
    auto* page = new QWidget(scroll);
    page->setObjectName("svDrumPage");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(16, 14, 16, 16);
    v->addWidget(buildKitPanel());
    DrumSeqPanel::Hooks sh;
    // The sequencer's hits pass their ahead value through, so they are scheduled relative to the
    // sound's clock.
    sh.hit = [this](const std::string& key, double vel, double ahead) { hit(key, vel, ahead); };
    sh.selectVoice = [this](const std::string& key) { selectVoice(key, true); };
    sh.say = [this](const QString& m) { say(m); };
    sh.stopGroove = [this] {
        if (clock_) clock_->stop();
    };
    // A stored groove name that matches no groove falls back to a fixed built-in one, the same
    // fallback toggleGroove and grooveStep use.
    sh.grooveClip = [this] {
        const DrumGroove* g = dsFindGroove(players_.state().groove);
        return dsGrooveClip(g ? *g : dsBuiltinGrooves()[2], players_.state().bpm);
    };
    // seq_ is created only after buildKitPanel has run, which is why the kitChanged hook and
    // refresh test it before use.
    seq_ = new DrumSeqPanel(shell_, players_, sh, page);
    v->addSpacing(6);
    v->addWidget(seq_);
    v->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    // Every key event in the application passes through eventFilter, which narrows them to this
    // tab's window and focus.
    qApp->installEventFilter(this);
    refresh();
}

// The clock and both timers hold callbacks that capture this, so they are stopped or cancelled
// before the tab goes away.
DrumTab::~DrumTab() {
    if (clock_) clock_->stop();
    if (delTimer_) shell_.loop().cancel(delTimer_);
    if (msgTimer_) shell_.loop().cancel(msgTimer_);
}

QWidget* DrumTab::buildKitPanel() {
    auto* panel = new QFrame;
    panel->setObjectName("svModule");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(14, 12, 14, 14);
    v->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    auto* title = label("Kit", panel);
    title->setObjectName("svModuleTitle");
    auto* sub = label("14 voices \u00b7 6 synthesis models", panel);
    sub->setObjectName("svModuleSub");
    titleRow->addWidget(title);
    titleRow->addWidget(sub);
    titleRow->addStretch(1);
    v->addLayout(titleRow);

    // 1. Kit picker, name, save, delete; about line.
    auto* kitRow = new QWidget(panel);
    auto* kf = new FlowLayout(kitRow, 8, 6);
    kf->setContentsMargins(0, 0, 0, 0);
    kf->addWidget(label("Kit", kitRow));
    kitPick_ = new QComboBox(kitRow);
    kitPick_->setFocusPolicy(Qt::StrongFocus);
    kitPick_->setMinimumContentsLength(18);
    kitPick_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    kf->addWidget(kitPick_);
    name_ = new QLineEdit(kitRow);
    name_->setMaxLength(DS_NAME_MAX);
    setPlaceholder(name_, "Kit name");
    name_->setMinimumWidth(150);
    kf->addWidget(name_);
    save_ = button("Save kit", kitRow);
    del_ = button("Delete", kitRow);
    kf->addWidget(save_);
    kf->addWidget(del_);
    v->addWidget(kitRow);
    about_ = new QLabel(panel);
    about_->setObjectName("svDrumAbout");
    about_->setWordWrap(true);
    about_->setTextFormat(Qt::PlainText);
    v->addWidget(about_);

    // Only user picks fire activated, so refilling the list in fillKits does not choose a kit.
    connect(kitPick_, &QComboBox::activated, this, [this](int i) { chooseKit(i); });
    connect(save_, &QPushButton::clicked, this, [this] { pressSave(); });
    // Return in the name field saves exactly as the button does.
    connect(name_, &QLineEdit::returnPressed, this, [this] { pressSave(); });
    connect(del_, &QPushButton::clicked, this, [this] { pressDelete(); });

    // 2-3. Test groove and its hand-over row.
    v->addWidget(buildGrooveRow());

    // 4. Pads.
    v->addWidget(buildPads());

    // 5-6. Voice editor and choke picker.
    DrumVoiceEditor::Hooks hooks;
    hooks.hit = [this](const std::string& key, double vel) { hit(key, vel); };
    hooks.say = [this](const QString& m) { say(m); };
    // A kit change can change the voices' models, so both editors are refreshed; the step editor
    // then rebuilds its lock rows if needed.
    hooks.kitChanged = [this] {
        fillKits();
        updatePads();
        editor_->refresh();
        if (seq_) seq_->editor()->refresh();
    };
    editor_ = new DrumVoiceEditor(players_.state(), hooks, panel);
    v->addWidget(editor_);

    // 7. Message line, then the Sampler row (hidden until a Sampler takes renders).
    msg_ = new QLabel(panel);
    msg_->setObjectName("svDrumMsg");
    msg_->setWordWrap(true);
    v->addWidget(msg_);
    // The row stays hidden until setSamplerSender gives a non-empty function. "This hit" passes
    // false and "Whole kit" passes true.
    samplerRow_ = new QWidget(panel);
    auto* sr = new QHBoxLayout(samplerRow_);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->addWidget(label("To the Sampler", samplerRow_));
    auto* thisHit = button("This hit", samplerRow_);
    auto* whole = button("Whole kit (sliced)", samplerRow_);
    sr->addWidget(thisHit);
    sr->addWidget(whole);
    sr->addStretch(1);
    connect(thisHit, &QPushButton::clicked, this, [this] {
        if (toSampler_) toSampler_(false);
    });
    connect(whole, &QPushButton::clicked, this, [this] {
        if (toSampler_) toSampler_(true);
    });
    samplerRow_->setVisible(false);
    v->addWidget(samplerRow_);
    return panel;
}

QWidget* DrumTab::buildGrooveRow() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget(box);
    auto* f = new FlowLayout(row, 8, 6);
    f->setContentsMargins(0, 0, 0, 0);
    led_ = new QLabel(row);
    led_->setObjectName("svLed");
    f->addWidget(led_);
    play_ = button("Play groove", row);
    f->addWidget(play_);
    groove_ = new QComboBox(row);
    groove_->setFocusPolicy(Qt::StrongFocus);
    for (const auto& g : dsBuiltinGrooves())
        addItem(groove_, q(g.name));
    f->addWidget(groove_);
    // The tempo's label stays with its box when the row wraps.
    auto* bpmBox = new QWidget(row);
    auto* bh = new QHBoxLayout(bpmBox);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->addWidget(label("BPM", bpmBox));
    bpm_ = new QSpinBox(bpmBox);
    // Tempo is held to 50..200 BPM.
    bpm_->setRange(50, 200);
    bpm_->setFocusPolicy(Qt::StrongFocus);
    bh->addWidget(bpm_);
    f->addWidget(bpmBox);
    genre_ = checkBox(" genre kits in the catalogue and generated songs", row);
    // Read by the catalogue and the song generator; shown once they exist.
    genre_->setVisible(false);
    f->addWidget(genre_);
    v->addWidget(row);

    sendRow_ = new QWidget(box);
    auto* s = new QHBoxLayout(sendRow_);
    s->setContentsMargins(0, 0, 0, 0);
    // Each button passes its destination key, for example "score", to sendGroove_. The row stays
    // hidden until setGrooveSender gives a non-empty function.
    const std::pair<const char*, const char*> dests[] = {{"Groove \u2192 Notation", "score"},
                                                         {"Groove \u2192 Tracker", "tracker"},
                                                         {"Groove \u2192 Studio", "studio"}};
    for (const auto& [text, dest] : dests) {
        auto* b = button(text, sendRow_);
        const std::string d = dest;
        connect(b, &QPushButton::clicked, this, [this, d] {
            if (sendGroove_) sendGroove_(d);
        });
        s->addWidget(b);
    }
    s->addStretch(1);
    sendRow_->setVisible(false);
    v->addWidget(sendRow_);

    connect(play_, &QPushButton::clicked, this, [this] { toggleGroove(); });
    // When the clock is running, stopping and starting it makes it pick up the new groove; an idle
    // clock stays idle.
    connect(groove_, &QComboBox::activated, this, [this](int) {
        players_.state().groove = groove_->currentData().toString().toStdString();
        players_.saveSoon();
        if (clock_ && clock_->running()) {
            clock_->stop();
            clock_->start();
        }
    });
    // refresh sets the spin box under filling_, which keeps that programmatic change from being
    // written back and saved.
    connect(bpm_, &QSpinBox::valueChanged, this, [this](int b) {
        if (filling_) return;
        players_.state().bpm = b;
        players_.saveSoon();
    });
    connect(genre_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        players_.state().genre = on;
        players_.saveSoon();
    });
    return box;
}

QWidget* DrumTab::buildPads() {
    auto* box = new QWidget;
    auto* f = new FlowLayout(box, 8, 8);
    f->setContentsMargins(0, 4, 0, 4);
    // Pads follow DS_VOICES order. The first nine get tips "1".."9", matching eventFilter's
    // mapping of Key_1 + i to DS_VOICES[i].
    for (size_t i = 0; i < DS_VOICES.size(); ++i) {
        auto* p = button(DS_VOICES[i].label, box);
        p->setObjectName("svPad");
        // NoFocus keeps keyboard focus where it was when a pad is clicked. pressed fires on
        // mouse-down, so the hit sounds at once.
        p->setFocusPolicy(Qt::NoFocus);
        if (i < 9) setTip(p, QString::number(i + 1));
        const std::string key = DS_VOICES[i].key;
        connect(p, &QPushButton::pressed, this, [this, key] { selectVoice(key, true); });
        f->addWidget(p);
        pads_.push_back(p);
    }
    return box;
}

// Passing an empty function hides the send row again.
void DrumTab::setGrooveSender(std::function<void(const std::string&)> fn) {
    sendGroove_ = std::move(fn);
    sendRow_->setVisible(static_cast<bool>(sendGroove_));
}

void DrumTab::setSamplerSender(std::function<void(bool)> fn) {
    toSampler_ = std::move(fn);
    samplerRow_->setVisible(static_cast<bool>(toSampler_));
}

// The key is recorded in played_ even when there is no sound; it is played only when a sound
// exists.
void DrumTab::hit(const std::string& key, double velocity, double ahead) {
    played_.push_back(key);
    if (Sound* s = shell_.sound()) players_.drums().play(key, s->now() + ahead, velocity);
}

void DrumTab::selectVoice(const std::string& key, bool play) {
    // Unknown keys are ignored. A known key becomes the selection, and the pads and voice editor
    // are updated before the optional audition hit.
    if (dsVoiceIndex(key) < 0) return;
    players_.state().selected = key;
    updatePads();
    editor_->refresh();
    if (play) hit(key, 0.95);
}

// filling_ stops chooseKit from reacting while the list is rebuilt.
void DrumTab::fillKits() {
    filling_ = true;
    const DrumKitState& s = players_.state();
    kitPick_->clear();
    for (const auto& e : s.kitEntries()) {
        // Kit names are shown as they are; only the marks are program text.
        QString text = q(e.name);
        // When the label is the name plus a mark, only the part after name.size() characters goes
        // through tx.
        if (e.label != e.name) text += tx(q(e.label.substr(e.name.size())));
        kitPick_->addItem(text, q(e.name));
    }
    // A working name that matches no entry selects the first kit.
    kitPick_->setCurrentIndex(std::max(0, kitPick_->findData(q(s.workName()))));
    const std::string about = s.aboutLine();
    // About lines for built-in kits and the YOUR_KIT line are translated; other kits' lines are
    // shown as written.
    about_->setText(dsIsBuiltin(s.workName()) || about == dstext::YOUR_KIT ? tx(q(about)) : q(about));
    filling_ = false;
}

void DrumTab::updatePads() {
    for (size_t i = 0; i < pads_.size(); ++i) {
        const bool sel = players_.state().selected == DS_VOICES[i].key;
        // pads_ is index-aligned with DS_VOICES. Re-polishing makes the [sel="true"] border rule
        // take effect.
        pads_[i]->setProperty("sel", sel);
        pads_[i]->style()->unpolish(pads_[i]);
        pads_[i]->style()->polish(pads_[i]);
    }
}

void DrumTab::refresh() {
    fillKits();
    filling_ = true;
    const DrumKitState& s = players_.state();
    const int g = groove_->findData(q(s.groove));
    // An unknown stored groove selects the "Boom bap" item, or the first item if that is missing
    // too.
    groove_->setCurrentIndex(g >= 0 ? g : std::max(0, groove_->findData(QStringLiteral("Boom bap"))));
    bpm_->setValue(s.bpm);
    genre_->setChecked(s.genre);
    filling_ = false;
    updatePads();
    editor_->refresh();
    if (seq_) seq_->editor()->refresh();
}

void DrumTab::chooseKit(int index) {
    // The kick plays after the switch as an audition of the new kit.
    if (filling_ || index < 0) return;
    const std::string name = kitPick_->itemData(index).toString().toStdString();
    players_.state().chooseKit(name);
    refresh();
    hit("kick", 0.95);
}

void DrumTab::pressSave() {
    DrumKitState& s = players_.state();
    // The date is taken in the user's short locale format at the moment of pressing, so a save
    // confirmed later still uses that date.
    const std::string name = s.saveName(name_->text().toStdString());
    const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    auto save = [this, name, date] {
        const std::string msg = players_.state().saveKit(name, date.toStdString());
        players_.saveNow();
        refresh();
        if (!msg.empty())
            say(msg.rfind("Saved kit ", 0) == 0 ? tx("Saved kit ") + q(msg.substr(10)) : tx(q(msg)));
    };
    if (dsIsBuiltin(name)) {
        say(tx(dstext::BUILTIN_NAME));
        return;
    }
    if (s.saveReplaces(name)) {
        QPointer<DrumTab> self(this);
        // QPointer guards against the tab being destroyed before the answer arrives; save captures
        // this and runs only after that check.
        askReplace(shell_.overlayHost(), q(name), tx("kit"), [self, save](bool yes) {
            if (!self) return;
            if (yes)
                save();
            else
                self->say(tx("Not saved."));
        });
        return;
    }
    save();
}

void DrumTab::pressDelete() {
    DrumKitState& s = players_.state();
    // A kit that is not stored is deleted at once, with no confirmation.
    if (!s.workStored()) {
        const std::string msg = s.deleteKit();
        if (!msg.empty()) say(tx(q(msg)));
        return;
    }
    // Destructive: the first press arms, the second within 4 s deletes.
    if (!delArmed_) {
        delArmed_ = true;
        setText(del_, "Confirm delete");
        delTimer_ = shell_.loop().after(ARM_MS, [this] {
            delTimer_ = 0;
            delArmed_ = false;
            setText(del_, "Delete");
        });
        return;
    }
    // The second press cancels the pending disarm so it cannot reset the button later. The name is
    // taken before deleteKit runs, so the message names the deleted kit.
    if (delTimer_) shell_.loop().cancel(delTimer_);
    delTimer_ = 0;
    delArmed_ = false;
    setText(del_, "Delete");
    const std::string name = s.workName();
    const std::string msg = s.deleteKit();
    players_.saveNow();
    refresh();
    say(tx("Deleted ") + QStringLiteral("\u201c") + q(name) + QStringLiteral("\u201d."));
    (void)msg;
}

// A new message cancels the earlier timer, so that timer cannot clear the new text early.
void DrumTab::say(const QString& text) {
    msg_->setText(text);
    if (msgTimer_) shell_.loop().cancel(msgTimer_);
    msgTimer_ = shell_.loop().after(MESSAGE_MS, [this] {
        msgTimer_ = 0;
        msg_->clear();
    });
}

QString DrumTab::aboutText() const {
    return about_->text();
}
QString DrumTab::message() const {
    return msg_->text();
}

bool DrumTab::groovePlaying() const {
    // The clock is created lazily, so this is false until the groove has been toggled once.
    return clock_ && clock_->running();
}

void DrumTab::setLed(bool on) {
    // Re-polishing lets the [on="true"] rule recolour the LED.
    led_->setProperty("on", on);
    led_->style()->unpolish(led_);
    led_->style()->polish(led_);
}

void DrumTab::toggleGroove() {
    Sound* sound = shell_.sound();
    // Without a sound, the button does nothing.
    if (!sound) return;
    if (!clock_) {
        ClockOptions o;
        // stepDur reads the groove and BPM from state on every call, so it always uses the current
        // values.
        o.stepDur = [this] {
            const DrumGroove* g = dsFindGroove(players_.state().groove);
            return dsGrooveStepDur(g ? *g : dsBuiltinGrooves()[2], players_.state().bpm);
        };
        o.onStep = [this](int step, double t, double d) { grooveStep(step, t, d); };
        o.onStart = [this] {
            setText(play_, "Stop");
            setLed(true);
        };
        o.onStop = [this] {
            setText(play_, "Play groove");
            setLed(false);
        };
        // The clock reads time from the sound that existed at its creation.
        clock_ = std::make_unique<Clock>(
            shell_.loop(), [sound] { return sound->now(); }, o, &sound->clocks());
    }
    clock_->toggle();
}

void DrumTab::grooveStep(int step, double t, double d) {
    const DrumGroove* g = dsFindGroove(players_.state().groove);
    if (!g) g = &dsBuiltinGrooves()[2];
    // Offsets are fractions of the step duration: with d = 0.125 and offset 0.5, the hit lands at
    // t + 0.0625.
    for (const auto& h : dsGrooveStep(*g, step))
        players_.drums().play(h.key, t + h.offset * d, h.velocity);
}

bool DrumTab::eventFilter(QObject* o, QEvent* e) {
    const bool down = e->type() == QEvent::KeyPress;
    if ((down || e->type() == QEvent::KeyRelease) && isVisible() && o->isWidgetType()) {
        // The application sees a key once per widget it travels through: take it at the first.
        auto* w = static_cast<QWidget*>(o);
        QWidget* focus = QApplication::focusWidget();
        if (w->window() != window() || !(w == focus || (!focus && w == window()))) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // Chords with Ctrl, Alt or Meta, and any keys typed into text fields, are left alone.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        if (isTextField(focus)) return false;
        // Key 3 selects DS_VOICES[2]. Both press and release are consumed, so digits never reach
        // other widgets while the tab is visible.
        if (k->key() >= Qt::Key_1 && k->key() <= Qt::Key_9) {
            // One hit per stroke: auto-repeat never plays the pad again.
            if (!down)
                strokes_->release(k->key(), k->isAutoRepeat(), k->timestamp());
            else if (strokes_->press(k->key(), k->isAutoRepeat(), k->timestamp()))
                selectVoice(DS_VOICES[static_cast<size_t>(k->key() - Qt::Key_1)].key, true);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// The held-key state is cleared too, so a digit released while the tab is hidden cannot leave a
// stroke marked as held.
void DrumTab::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Leaving the tab stops its groove and forgets held keys.
    if (clock_) clock_->stop();
    strokes_->clear();
}

} // namespace sv::gui
