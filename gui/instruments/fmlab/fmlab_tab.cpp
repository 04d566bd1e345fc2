// The FM Lab tab's frame: the top panel, the DX7 import row, the matrix and XY pad, the keyboard,
// computer keys, and the link to the main synth.
#include "gui/instruments/fmlab/fmlab_tab.hpp"

#include "core/audio/level/level_wait.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/instruments/fmlab/dx7_export.hpp"
#include "core/instruments/fmlab/fml_breed.hpp"
#include "core/instruments/fmlab/fml_patch.hpp"
#include "core/instruments/fmlab/fml_presets.hpp"
#include "core/instruments/fmlab/fmx_summary.hpp"
#include "core/instruments/patch_controller.hpp"
#include "core/store/store.hpp"
#include "core/util/number.hpp"
#include "gui/instruments/fmlab/fml_sound.hpp"
#include "gui/instruments/fmlab/fml_views.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/keyboard.hpp"
#include "gui/widgets/page_scroll.hpp"
#include "gui/widgets/texts.hpp"
#include "gui/widgets/theme.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace sv::gui {

namespace {

// Builds the tab's stylesheet from the current theme colours. The constructor re-runs it on
// Theme::changed, so the colours follow a theme switch. The background token is used twice: once
// for the page and once as the text colour of checked buttons.
QString tabStyle() {
    const Theme& t = Theme::instance();
    return QStringLiteral(
               "#svFmlTab, #svFmlPage { background: %1; } #svFmlOps, #svFmlOpsScroll { background: %2; }"
               "#svModule { background: %2; border: 1px solid %3; border-radius: 10px; }"
               "#svModuleTitle { font-weight: 700; font-size: 13px; }"
               "#svModuleSub, #svNote { color: %4; }"
               "#svNote { font-size: 11px; }"
               "#svFmlMsg { color: %5; }"
               "#svLinkNote { color: %6; font-weight: 600; }"
               "QPushButton:checked { background: %6; color: %1; }")
        .arg(t.hex(Tok::bg), t.hex(Tok::panel), t.hex(Tok::line), t.hex(Tok::muted), t.hex(Tok::ink),
             t.hex(Tok::accent));
}

// The keys a w s e d f t g y h u j k play semitones 0..12 from the keyboard's lowest note.
int semitoneOf(int key) {
    // The array index is the semitone. A is the root (0), the black-key letters W E T Y U fall
    // between, and K is 12, one octave above A. Any key not in the list returns -1, which lets
    // eventFilter pass it through.
    static const int KEYS[] = {Qt::Key_A, Qt::Key_W, Qt::Key_S, Qt::Key_E, Qt::Key_D, Qt::Key_F, Qt::Key_T,
                               Qt::Key_G, Qt::Key_Y, Qt::Key_H, Qt::Key_U, Qt::Key_J, Qt::Key_K};
    for (int i = 0; i < 13; ++i)
        if (KEYS[i] == key) return i;
    return -1;
}

// True while keyboard focus sits in a widget that takes typed text. Letter keys then go to that
// widget instead of playing notes, and Z and X don't shift the octave.
bool typingFocus() {
    QWidget* f = QApplication::focusWidget();
    return f &&
           (qobject_cast<QLineEdit*>(f) || qobject_cast<QAbstractSpinBox*>(f) ||
            qobject_cast<QComboBox*>(f) || qobject_cast<QTextEdit*>(f) || qobject_cast<QPlainTextEdit*>(f));
}

// A wrapping text that asks a flow row for its whole one-line width, so it wraps only when the
// row is narrower than the text (a plain wrapping label asks for a guessed, much narrower width).
class LineLabel final : public QLabel {
  public:
    explicit LineLabel(const QString& english, QWidget* parent = nullptr) : QLabel(parent) {
        sv::gui::setText(static_cast<QLabel*>(this), english);
        setWordWrap(true);
    }
    // Reports at least the full one-line text width plus margins and 4 px of slack, and keeps
    // QLabel's height. Example: a 200 px text with no margins asks for 204 px, so a flow row wider
    // than that keeps it on one line.
    QSize sizeHint() const override {
        const QSize s = QLabel::sizeHint();
        const QMargins m = contentsMargins();
        const int line = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 4;
        return {std::max(s.width(), line), s.height()};
    }
};

} // namespace

// Makes a framed module with a bold title and an optional subtitle in a flow row. The body layout
// is handed back through the reference so the caller can add content below the header. An empty
// subtitle adds no label.
QFrame* fmlModule(const QString& title, const QString& sub, QVBoxLayout*& body) {
    auto* panel = new QFrame;
    panel->setObjectName("svModule");
    body = new QVBoxLayout(panel);
    body->setContentsMargins(14, 12, 14, 14);
    body->setSpacing(8);
    auto* head = new FlowLayout(new QWidget, 10, 2);
    auto* t = label(title, panel);
    t->setObjectName("svModuleTitle");
    head->addWidget(t);
    if (!sub.isEmpty()) {
        auto* s = new LineLabel(sub, panel);
        s->setObjectName("svModuleSub");
        head->addWidget(s);
    }
    body->addWidget(head->parentWidget());
    return panel;
}

// Setup order matters. sound_ must exist before the hooks that call it. lab_ is built from those
// hooks, then sounds its starting patch with a structural update. The sections are built top to
// bottom, and refresh() fills every widget from the Lab's patch only after all of them exist.
FmlTab::FmlTab(Shell& shell, SynthPort* mainSynth, QWidget* parent)
    : QWidget(parent), shell_(shell), mainSynth_(mainSynth) {
    setObjectName("svFmlTab");
    setFocusPolicy(Qt::ClickFocus);
    setStyleSheet(tabStyle());
    connect(&Theme::instance(), &Theme::changed, this, [this] { setStyleSheet(tabStyle()); });
    sound_ = std::make_unique<FmlSound>(shell_.sound());
    FmlLabHooks h;
    // The reverb amount verb_ is not part of the patch, so every sound update sends it alongside.
    h.sound = [this](const Json& fml, bool structural) { sound_->update(fml, verb_, structural); };
    // Run by the Lab to drop everything sounding. It clears the held list, the drone and the
    // on-screen keys, so none of them shows a note the sound no longer plays.
    h.flush = [this] {
        held_.clear();
        drone_.reset();
        sound_->flush();
        if (keys_) keys_->clear();
    };
    h.copyToSynth = [this](int slot, const Json& fml) { return copyToSynth(slot, fml); };
    // Tells an open synth tab that its patch changed. It also rewrites every summary label whose
    // "osc" property matches the linked oscillator. Nothing happens when there is no synth tab or
    // no link.
    h.synthChanged = [this] {
        auto* st = qobject_cast<SynthTab*>(shell_.panel("synth"));
        if (!st) return;
        st->controller().patchChanged();
        // The oscillator's summary line follows the Lab's edits.
        const auto link = lab_->link();
        if (!link) return;
        for (QLabel* l : st->findChildren<QLabel*>("svFmxSummary"))
            if (l->property("osc").toInt() == *link) l->setText(q(fmxSummary(lab_->patch())));
    };
    // Each Lab message also re-checks the link row, because a message can accompany linking or
    // unlinking.
    h.say = [this](const std::string& s) {
        say(q(s));
        refreshLink();
    };
    lab_ = std::make_unique<FmlLab>(shell_.store(), shell_.loop(), h);
    sound_->update(lab_->patch(), verb_, true);
    storeListener_ = shell_.store().onChange([this](const std::string& key) { onStoreChange(key); });
    // "Stop all" in the header silences the Lab too.
    shell_.addStopAll([self = QPointer<FmlTab>(this)] {
        if (self) self->allNotesOff();
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PageScroll(this);
    auto* page = new QWidget;
    page->setObjectName("svFmlPage");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(16, 14, 16, 16);
    v->setSpacing(12);
    v->addWidget(buildTop());
    v->addWidget(buildKeyboard());
    v->addWidget(buildBake());
    v->addWidget(buildBreed());
    v->addWidget(buildMatrixAndPad());
    v->addWidget(buildOperators());
    v->addWidget(buildEnvelopes());
    v->addWidget(buildLfo());
    v->addWidget(buildExport());
    v->addWidget(buildListen());
    v->addStretch(1);
    scroll->setPage(page);
    outer->addWidget(scroll);
    // Installed on the whole application, so note keys play wherever focus is in the window.
    // eventFilter narrows this to when the tab is visible and not typing.
    qApp->installEventFilter(this);
    refresh();
}

// The filter and the store listener are removed here so that neither key events nor store changes
// reach a tab being torn down. The bake worker is joined before members it may touch are
// destroyed.
FmlTab::~FmlTab() {
    qApp->removeEventFilter(this);
    if (bakeWorker_ && bakeWorker_->joinable()) bakeWorker_->join();
    // No synth is left behind a shut gate.
    if (levelWait_ || heldTab_) releaseFade();
    shell_.store().removeListener(storeListener_);
    sound_->allOff();
}

QString FmlTab::message() const {
    return msg_->text();
}

// An empty text hides the message line entirely instead of leaving a blank row.
void FmlTab::say(const QString& english) {
    setText(msg_, english);
    msg_->setVisible(!english.isEmpty());
}

QWidget* FmlTab::buildTop() {
    QVBoxLayout* body = nullptr;
    auto* panel =
        fmlModule("FM Lab", "six operators \u00B7 every operator can modulate every operator", body);
    auto* row = new FlowLayout(new QWidget, 8, 6);
    presets_ = new QComboBox(panel);
    addItem(presets_, "Presets\u2026", QString());
    for (const FmlPreset& p : FML_PRESETS())
        presets_->addItem(q(p.name), q(p.name));
    // Item 0 is the "Presets…" placeholder with empty data and is ignored. The box is reset to it
    // after each pick, so it always shows the placeholder.
    connect(presets_, &QComboBox::activated, this, [this](int i) {
        const QString name = presets_->itemData(i).toString();
        if (!name.isEmpty()) loadPreset(name.toStdString());
        presets_->setCurrentIndex(0);
    });
    row->addWidget(presets_);
    // One checkable button per mode, passing its index m to setMode. Their checked state is then
    // set by refresh() from the patch, not left to the click.
    for (int m = 0; m < 3; ++m) {
        auto* b = button(FMX_MODES[size_t(m)], panel);
        b->setCheckable(true);
        connect(b, &QPushButton::clicked, this, [this, m] { setMode(m); });
        modeButtons_.push_back(b);
        row->addWidget(b);
    }
    drone_btn_ = button("\u25CF Drone", panel);
    connect(drone_btn_, &QPushButton::clicked, this, [this] { toggleDrone(); });
    row->addWidget(drone_btn_);
    auto* off = button("All notes off", panel);
    connect(off, &QPushButton::clicked, this, [this] { allNotesOff(); });
    row->addWidget(off);
    auto* tame = button("Tame random", panel);
    connect(tame, &QPushButton::clicked, this, [this] { randomPatch(false); });
    row->addWidget(tame);
    auto* wild = button("Extreme random", panel);
    setTip(wild, "Dense feedback and cross-modulation; turn your volume down first");
    connect(wild, &QPushButton::clicked, this, [this] { randomPatch(true); });
    row->addWidget(wild);
    auto* send = button("Send to synth OSC 1", panel);
    connect(send, &QPushButton::clicked, this, [this] { sendToSynth(); });
    row->addWidget(send);
    hq_ = checkBox(" 2\u00D7 oversampling", panel);
    // filling_ is set while refresh() syncs the box from the patch. Without the guard, that sync
    // would write the same value back as a new edit.
    connect(hq_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        lab_->edit()["hq"] = on;
        applyEdit(true);
    });
    row->addWidget(hq_);
    body->addWidget(row->parentWidget());
    body->addWidget(buildImportRow());
    linkRow_ = new QWidget(panel);
    auto* lr = new FlowLayout(linkRow_, 8, 4);
    lr->setContentsMargins(0, 0, 0, 0);
    linkNote_ = new LineLabel("", linkRow_);
    linkNote_->setObjectName("svLinkNote");
    lr->addWidget(linkNote_);
    unlink_ = button("Unlink", linkRow_);
    connect(unlink_, &QPushButton::clicked, this, [this] {
        lab_->unlink();
        refreshLink();
    });
    lr->addWidget(unlink_);
    body->addWidget(linkRow_);
    msg_ = label("", panel);
    msg_->setObjectName("svFmlMsg");
    msg_->setWordWrap(true);
    msg_->setTextFormat(Qt::PlainText);
    body->addWidget(msg_);
    msg_->hide();
    return panel;
}

QWidget* FmlTab::buildImportRow() {
    auto* w = new QWidget;
    auto* row = new FlowLayout(w, 8, 6);
    row->setContentsMargins(0, 0, 0, 0);
    auto* imp = button("Import DX7 .syx", w);
    // An empty path means the dialog was cancelled, and nothing is imported.
    connect(imp, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, tx("Load a Yamaha DX7 SysEx bank (32 voices) or single voice"),
                                         QString(), QStringLiteral("DX7 SysEx (*.syx)"));
        if (!path.isEmpty()) importFile(path);
    });
    row->addWidget(imp);
    voiceRow_ = new QWidget(w);
    auto* vr = new QHBoxLayout(voiceRow_);
    vr->setContentsMargins(0, 0, 0, 0);
    bankName_ = plainLabel("", voiceRow_);
    bankName_->setObjectName("svModuleSub");
    vr->addWidget(bankName_);
    auto* prev = new QPushButton(QStringLiteral("\u25C0"), voiceRow_);
    // Steps one voice back from the Lab's current selection. The ▶ button below steps one forward.
    connect(prev, &QPushButton::clicked, this, [this] { loadVoice(lab_->dx7Selected() - 1); });
    vr->addWidget(prev);
    voicePick_ = new QComboBox(voiceRow_);
    voicePick_->setMinimumContentsLength(14);
    voicePick_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(voicePick_, &QComboBox::activated, this, [this](int i) { loadVoice(i); });
    vr->addWidget(voicePick_);
    auto* next = new QPushButton(QStringLiteral("\u25B6"), voiceRow_);
    connect(next, &QPushButton::clicked, this, [this] { loadVoice(lab_->dx7Selected() + 1); });
    vr->addWidget(next);
    row->addWidget(voiceRow_);
    hint_ = new LineLabel(DX7_IMPORT_HINT, w);
    hint_->setObjectName("svNote");
    row->addWidget(hint_);
    return w;
}

QWidget* FmlTab::buildMatrixAndPad() {
    auto* w = new QWidget;
    auto* row = new FlowLayout(w, 12, 12);
    row->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* mb = nullptr;
    auto* mp = fmlModule("Modulation matrix",
                         "column \u2192 row \u00B7 drag up or down, Shift for fine, double-click clears", mb);
    mp->setMinimumWidth(300);
    mp->setMaximumWidth(460);
    mp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    matrix_ = new FmlMatrixView(mp);
    matrix_->setMinimumHeight(260);
    mb->addWidget(matrix_);
    // i is the row (the target) and j is the column (the source), so the message reads source →
    // target. Example: i=2, j=0, v=1.5 shows "1 → 3: 1.5". A diagonal cell is an operator
    // modulating itself, marked as feedback. The full refresh runs only when done is set, at the
    // end of a drag.
    connect(matrix_, &FmlMatrixView::cellChanged, this, [this](int i, int j, double v, bool done) {
        lab_->edit()["m"][size_t(i)][size_t(j)] = v;
        applyEdit(true);
        QString t = QStringLiteral("%1 \u2192 %2: %3").arg(j + 1).arg(i + 1).arg(q(numText(v)));
        if (i == j) t += QStringLiteral(" (feedback)");
        say(t);
        if (done) refresh();
    });
    row->addWidget(mp);

    QVBoxLayout* xb = nullptr;
    auto* xp = fmlModule("XY pad", "steer two parameters at once", xb);
    xp->setMinimumWidth(300);
    xp->setMaximumWidth(460);
    xp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* axes = new QHBoxLayout;
    xAxis_ = new QComboBox(xp);
    yAxis_ = new QComboBox(xp);
    for (const FmlAxis& a : FML_XY) {
        addItem(xAxis_, a.label, QString(a.key));
        addItem(yAxis_, a.label, QString(a.key));
    }
    // Shared by both axis boxes. It always sends both current keys, so changing one axis keeps the
    // other.
    auto axisPicked = [this] {
        lab_->setAxes(xAxis_->currentData().toString().toStdString(),
                      yAxis_->currentData().toString().toStdString());
        refreshXY();
    };
    connect(xAxis_, &QComboBox::activated, this, axisPicked);
    connect(yAxis_, &QComboBox::activated, this, axisPicked);
    axes->addWidget(label("X", xp));
    axes->addWidget(xAxis_, 1);
    axes->addWidget(label("Y", xp));
    axes->addWidget(yAxis_, 1);
    xb->addLayout(axes);
    xy_ = new FmlXYPad(xp);
    xy_->setMinimumHeight(220);
    xb->addWidget(xy_);
    // Pressing the pad with nothing sounding starts the drone, so the pad's changes are audible at
    // once.
    connect(xy_, &FmlXYPad::pressed, this, [this] {
        if (held_.empty() && !drone_) toggleDrone();
    });
    connect(xy_, &FmlXYPad::moved, this, [this](double u, double v) { xyMoved(u, v); });
    // Moves only update the sound. The release applies the edit once, as the comment in xyMoved
    // describes.
    connect(xy_, &FmlXYPad::released, this, [this] { lab_->apply(true); });
    // Each slider runs 0..1000. The slider and its readout label are returned through the
    // references.
    auto sliderRow = [&](const QString& name, QSlider*& s, QLabel*& read) {
        auto* r = new QHBoxLayout;
        r->addWidget(label(name, xp));
        s = new QSlider(Qt::Horizontal, xp);
        s->setRange(0, 1000);
        r->addWidget(s, 1);
        read = plainLabel("", xp);
        read->setMinimumWidth(64);
        r->addWidget(read);
        xb->addLayout(r);
    };
    sliderRow("Index", index_, indexRead_);
    sliderRow("Ratio warp", warp_, warpRead_);
    // Exponential mapping: index = 0.01 × 1600^(p/1000), rounded to two decimals. p=0 gives 0.01,
    // p=500 gives 0.4 and p=1000 gives 16. A non-structural edit is enough for the sound.
    connect(index_, &QSlider::valueChanged, this, [this](int p) {
        if (filling_) return;
        lab_->edit()["index"] = fmlRound(0.01 * std::pow(1600.0, p / 1000.0), 2);
        applyEdit(false);
        refreshXY();
    });
    connect(warp_, &QSlider::valueChanged, this, [this](int p) {
        if (filling_) return;
        // Linear mapping from 0.5 to 2.0, rounded to three decimals. For example, p=500 gives
        // 1.25.
        lab_->edit()["warp"] = fmlRound(0.5 + 1.5 * p / 1000.0, 3);
        applyEdit(false);
        refreshXY();
    });
    row->addWidget(xp);
    return w;
}

QWidget* FmlTab::buildKeyboard() {
    QVBoxLayout* body = nullptr;
    auto* panel = fmlModule("Play", "A W S E D F T G Y H U J K play \u00B7 Z and X change the octave", body);
    auto* row = new QHBoxLayout;
    auto* down = button("Oct \u2212", panel);
    auto* up = button("Oct +", panel);
    octRead_ = plainLabel("", panel);
    connect(down, &QPushButton::clicked, this, [this] { setOctave(octave_ - 1); });
    connect(up, &QPushButton::clicked, this, [this] { setOctave(octave_ + 1); });
    row->addWidget(down);
    row->addWidget(octRead_);
    row->addWidget(up);
    row->addStretch(1);
    body->addLayout(row);
    keysBox_ = new QVBoxLayout;
    body->addLayout(keysBox_);
    setOctave(octave_);
    return panel;
}

// The octave is clamped to 0..7. The lowest note is octave×12+12, so octave 4 starts at MIDI 60. A
// new Keyboard is built on every change because its start note is passed in at construction. The
// old one is taken out of the layout and deleted later.
void FmlTab::setOctave(int octave) {
    octave_ = std::clamp(octave, 0, 7);
    if (keys_) {
        keys_->deleteLater();
        keysBox_->removeWidget(keys_);
    }
    keys_ = new Keyboard({octave_ * 12 + 12, 2, true}, &shell_.loop());
    keys_->setMinimumHeight(90);
    connect(keys_, &Keyboard::noteDown, this, [this](int m) { note(m, true); });
    connect(keys_, &Keyboard::noteUp, this, [this](int m) { note(m, false); });
    keysBox_->addWidget(keys_);
    if (octRead_) octRead_->setText(QStringLiteral("C%1").arg(octave_));
}

// held_ keeps each note at most once, but every note-on is still sent to the sound. A note-off for
// the drone note is ignored, so releasing that key leaves the drone playing.
void FmlTab::note(int midi, bool on, double velocity) {
    auto it = std::find(held_.begin(), held_.end(), midi);
    if (on) {
        if (it == held_.end()) held_.push_back(midi);
        sound_->noteOn(midi, velocity);
    } else {
        if (drone_ && *drone_ == midi) return;
        if (it != held_.end()) held_.erase(it);
        sound_->noteOff(midi);
    }
    if (keys_) keys_->press(midi, on);
}

// Handles keys only while this tab is visible, its window is active and no text field has focus.
// Ctrl, Alt and Meta combinations pass on as shortcuts. Auto-repeats of note keys are swallowed so
// a held key doesn't retrigger. Example: octave 4 with J (semitone 11) plays MIDI 71.
bool FmlTab::eventFilter(QObject* o, QEvent* e) {
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && isVisible() && !typingFocus() &&
        isActiveWindow()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        if (k->isAutoRepeat()) return semitoneOf(k->key()) >= 0;
        const bool press = e->type() == QEvent::KeyPress;
        if (press && k->key() == Qt::Key_Z) return setOctave(octave_ - 1), true;
        if (press && k->key() == Qt::Key_X) return setOctave(octave_ + 1), true;
        const int s = semitoneOf(k->key());
        if (s >= 0) {
            note(octave_ * 12 + 12 + s, press);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// Iterates over a copy because note() erases entries from held_. Every held note except the drone
// is released when the tab is hidden.
void FmlTab::hideEvent(QHideEvent* e) {
    for (int m : std::vector<int>(held_))
        if (!drone_ || m != *drone_) note(m, false);
    QWidget::hideEvent(e);
}

// The drone is the A of the current octave (+9 semitones), so octave 4 drones MIDI 69. drone_ is
// cleared before the note-off because note() ignores a note-off for the drone note.
void FmlTab::toggleDrone() {
    if (drone_) {
        const int m = *drone_;
        drone_.reset();
        note(m, false);
    } else {
        drone_ = octave_ * 12 + 12 + 9;
        note(*drone_, true);
    }
    setText(drone_btn_, drone_ ? "\u25A0 Stop drone" : "\u25CF Drone");
}

// Clears all local note state as well as the sound, and resets the drone button's text.
void FmlTab::allNotesOff() {
    drone_.reset();
    held_.clear();
    sound_->allOff();
    if (keys_) keys_->clear();
    setText(drone_btn_, "\u25CF Drone");
}

// An unknown preset name is ignored without a message.
void FmlTab::loadPreset(const std::string& name) {
    const FmlPreset* p = findFmlPreset(name);
    if (!p) return;
    lab_->replace(p->patch, name);
    refresh();
    say(q("Loaded \u201C" + name +
          "\u201D. Hold Drone (or play A\u2013K on your keyboard) and drag the XY pad."));
}

void FmlTab::setMode(int mode) {
    lab_->edit()["mode"] = std::clamp(mode, 0, 2);
    applyEdit(true);
    refresh();
}

// The seed mixes the loop clock, in ms×1000, with this object's address, so successive clicks give
// different patches.
void FmlTab::randomPatch(bool extreme) {
    Rng rng(static_cast<uint64_t>(shell_.loop().nowMs() * 1000) ^ reinterpret_cast<uintptr_t>(this));
    const FmlRandomResult r = fmlRandom(extreme, rng);
    lab_->replace(r.patch, extreme ? "Extreme random" : "Tame random");
    refresh();
    say(q(r.message));
}

// Every edit also refreshes the export section, which reflects the current patch.
void FmlTab::applyEdit(bool structural) {
    lab_->apply(structural);
    refreshExport();
}

// Each axis writes its value. A "verb" axis sets only verb_, outside the patch. Other keys go
// through fmlSetAxis, and any structural change makes the whole update structural. Unknown keys
// are skipped. The sliders are moved under filling_ so they mirror the pad without writing edits
// back. The log inverse maps index 0.4 back to p=500.
void FmlTab::xyMoved(double u, double v) {
    bool structural = false;
    for (const auto& [key, pos] : {std::pair{lab_->xAxis(), u}, std::pair{lab_->yAxis(), v}}) {
        const FmlAxis* a = findFmlAxis(key);
        if (!a) continue;
        const double val = fmlAxisValue(*a, pos);
        if (key == "verb")
            verb_ = val;
        else
            structural = fmlSetAxis(lab_->edit(), key, val) || structural;
    }
    // Stored on release: the Lab synth follows at once, the store once.
    sound_->update(lab_->patch(), verb_, structural);
    filling_ = true;
    index_->setValue(int(std::lround(
        1000 * std::log(std::max(0.01, lab_->patch()["index"].get<double>()) / 0.01) / std::log(1600.0))));
    warp_->setValue(int(std::lround((lab_->patch()["warp"].get<double>() - 0.5) / 1.5 * 1000)));
    filling_ = false;
    matrix_->setPatch(lab_->patch());
    indexRead_->setText(q(numText(fmlRound(lab_->patch()["index"].get<double>(), 2)) + "\u00D7"));
    warpRead_->setText(q("ratio^" + fixedText(lab_->patch()["warp"].get<double>(), 3)));
}

void FmlTab::refreshXY() {
    const Json& p = lab_->patch();
    // Maps an axis value to 0..1 on the pad. An unknown axis sits at the centre, and a missing
    // value counts as the axis minimum. Log axes use 0.01 as the floor when the minimum is not
    // positive. Example: min 0.01, max 16, v=0.4 gives 0.5.
    auto posOf = [&](const std::string& key) {
        const FmlAxis* a = findFmlAxis(key);
        if (!a) return 0.5;
        FmlLabValues lv;
        lv.verb = verb_;
        const double v = fmlGetVal(p, key, lv).value_or(a->min);
        if (a->log) {
            const double lo = a->min > 0 ? a->min : 0.01;
            return std::clamp(std::log(std::max(lo, v) / lo) / std::log(a->max / lo), 0.0, 1.0);
        }
        return std::clamp((v - a->min) / (a->max - a->min), 0.0, 1.0);
    };
    xy_->setPoint(posOf(lab_->xAxis()), posOf(lab_->yAxis()));
    // findData returns -1 for a key missing from the list, which leaves the box with no selection.
    xAxis_->setCurrentIndex(xAxis_->findData(q(lab_->xAxis())));
    yAxis_->setCurrentIndex(yAxis_->findData(q(lab_->yAxis())));
    xy_->setLabels(xAxis_->currentText(), yAxis_->currentText());
    filling_ = true;
    index_->setValue(int(
        std::lround(1000 * std::log(std::max(0.01, p["index"].get<double>()) / 0.01) / std::log(1600.0))));
    warp_->setValue(int(std::lround((p["warp"].get<double>() - 0.5) / 1.5 * 1000)));
    filling_ = false;
    indexRead_->setText(q(numText(fmlRound(p["index"].get<double>(), 2)) + "\u00D7"));
    warpRead_->setText(q("ratio^" + fixedText(p["warp"].get<double>(), 3)));
}

// filling_ brackets only the mode and HQ setChecked calls, whose handlers would otherwise turn the
// sync into edits. After that, every view is redrawn from the same patch.
void FmlTab::refresh() {
    filling_ = true;
    const Json& p = lab_->patch();
    for (int m = 0; m < 3; ++m)
        modeButtons_[size_t(m)]->setChecked(p["mode"].get<int>() == m);
    hq_->setChecked(p["hq"].get<bool>());
    filling_ = false;
    matrix_->setPatch(p);
    refreshXY();
    refreshOps();
    refreshLfo();
    env_->setPatch(p, envSel_);
    refreshEnvButtons();
    refreshImport();
    refreshLink();
    refreshExport();
}

// The voice row shows only once a bank is loaded; until then the import hint takes its place. A
// negative selection shows the first voice.
void FmlTab::refreshImport() {
    const auto& voices = lab_->dx7Voices();
    voiceRow_->setVisible(!voices.empty());
    hint_->setVisible(voices.empty());
    if (voices.empty()) return;
    bankName_->setText(q(lab_->dx7BankName()));
    voicePick_->clear();
    for (size_t i = 0; i < voices.size(); ++i)
        voicePick_->addItem(QStringLiteral("%1  %2").arg(i + 1).arg(q(voices[i].name)));
    voicePick_->setCurrentIndex(std::max(0, lab_->dx7Selected()));
}

// The link row is hidden when the Lab is not linked to a synth oscillator. The shown OSC number is
// the slot plus one.
void FmlTab::refreshLink() {
    const auto link = lab_->link();
    linkRow_->setVisible(link.has_value());
    if (link)
        setText(linkNote_, QStringLiteral("Editing OSC %1 of the synth patch: changes go straight into it. ")
                               .arg(*link + 1));
}

// A read failure only shows its error text. Otherwise the bank is named by the file name without
// its directory, and the whole tab is refreshed for the new voices.
void FmlTab::importFile(const QString& path) {
    auto bytes = dx7ReadFile(path.toStdString());
    if (!bytes) {
        say(q(bytes.error()));
        return;
    }
    const std::string m = lab_->importDx7(QFileInfo(path).fileName().toStdString(), *bytes);
    refresh();
    say(q(m));
}

// Ignored while no bank is loaded.
void FmlTab::loadVoice(int i) {
    if (lab_->dx7Voices().empty()) return;
    const std::string m = lab_->loadDx7Voice(i);
    refresh();
    say(q(m));
}

// ---- The main synth ----

bool FmlTab::copyToSynth(int slot, const Json& fml) {
    // With the synth tab open, the controller's patch is edited in place and played live.
    // Otherwise the stored patch is read, changed and written back. Either way, only an in-range
    // slot whose wave is "fmx" is accepted; anything else returns false and changes nothing.
    if (auto* st = qobject_cast<SynthTab*>(shell_.panel("synth"))) {
        Patch& p = st->controller().edit();
        if (slot < 0 || slot >= int(p.osc.size()) || p.osc[size_t(slot)].wave != "fmx") return false;
        p.osc[size_t(slot)].fmx = fml;
        if (mainSynth_) mainSynth_->liveUpdate(p);
        return true;
    }
    // A missing or non-object stored patch starts from a default Patch.
    const Json stored = shell_.store().get(KEY_PATCH, nullptr);
    Patch p = stored.is_object() ? fromJson(stored) : Patch{};
    if (slot < 0 || slot >= int(p.osc.size()) || p.osc[size_t(slot)].wave != "fmx") return false;
    p.osc[size_t(slot)].fmx = fml;
    // sending_ makes onStoreChange skip the notification caused by this tab's own write.
    sending_ = true;
    shell_.store().set(KEY_PATCH, toJson(p));
    sending_ = false;
    if (mainSynth_) mainSynth_->liveUpdate(p);
    return true;
}

// Reacts only while linked. A renamed main patch is reported to the Lab. A patch write first
// re-checks that the linked slot is still an fmx oscillator. Only index and warp are mirrored, and
// only when they differ. The result is normalised and sent to the sound and XY pad without calling
// apply.
void FmlTab::onStoreChange(const std::string& key) {
    if (sending_ || !lab_->link()) return;
    if (key == KEY_PATCH_NAME) {
        lab_->mainPatchReplaced();
        return;
    }
    if (key == KEY_PATCH) {
        const Json p = shell_.store().get(KEY_PATCH, nullptr);
        const auto slot = size_t(*lab_->link());
        const bool fmx = p.is_object() && p.contains("osc") && p["osc"].is_array() &&
                         slot < p["osc"].size() && p["osc"][slot].is_object() &&
                         p["osc"][slot].value("wave", "") == "fmx";
        if (!lab_->checkLink(fmx)) return;
        // The Synthesis tab's Index and Ratio warp edit the same patch: the Lab follows them.
        const Json& o = p["osc"][slot];
        if (!o.contains("fmx") || !o["fmx"].is_object()) return;
        bool moved = false;
        for (const char* k : {"index", "warp"}) {
            const auto it = o["fmx"].find(k);
            if (it == o["fmx"].end() || !it->is_number()) continue;
            if (it->get<double>() != lab_->patch()[k].get<double>()) {
                lab_->edit()[k] = it->get<double>();
                moved = true;
            }
        }
        if (!moved) return;
        lab_->edit() = fmxNorm(lab_->patch());
        sound_->update(lab_->patch(), verb_, false);
        refreshXY();
    }
}

// ---- Registration ----

namespace {
// Each tab gets the main synth port so that edits copied into the synth patch can be heard live.
QWidget* buildFmlTab(Shell& shell) {
    return new FmlTab(shell, mainSynthPort());
}

// Registers the tab under the "fmlab" panel key.
const RegisterTab fmlabTab{{"fmlab", buildFmlTab}};
// A missing stored Lab patch (null) passes. Any stored value that is not an object throws at
// start-up.
const RegisterStart initFMLabStart{{"initFMLab", [](Shell& s) {
                                        // A broken stored patch fails here, not in the tab.
                                        const Json p = s.store().get(KEY_FMLAB, nullptr);
                                        if (!p.is_null() && !p.is_object())
                                            throw std::runtime_error("stored FM Lab patch is not an object");
                                    }}};
} // namespace

} // namespace sv::gui
