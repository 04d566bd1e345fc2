// The FM Lab tab's "Bake to wavetable" and "Listen and look" panels, and the way patches reach
// the main synth: sending, editing a synth oscillator in the Lab, and the level wait that keeps a
// freshly sent patch quiet until auto level has measured it.
#include "core/audio/level/level_tools.hpp"
#include "core/audio/level/level_wait.hpp"
#include "core/audio/patch/patch_json.hpp"
#include "core/audio/wavetable/wt_tables.hpp"
#include "core/instruments/fmlab/fml_bake.hpp"
#include "core/instruments/patch_controller.hpp"
#include "core/store/store.hpp"
#include "gui/instruments/fmlab/fml_scope.hpp"
#include "gui/instruments/fmlab/fml_sound.hpp"
#include "gui/instruments/fmlab/fmlab_tab.hpp"
#include "gui/instruments/synth_port.hpp"
#include "gui/instruments/synth_tab.hpp"
#include "gui/shell/shell.hpp"
#include "gui/widgets/flow_layout.hpp"
#include "gui/widgets/texts.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sv::gui {

// body is an out parameter set through the reference; buildBake and buildListen start it as null
// and add their widgets to it after the call.
QFrame* fmlModule(const QString& title, const QString& sub, QVBoxLayout*& body);

namespace {

} // namespace

// ---- Bake to wavetable ----

QWidget* FmlTab::buildBake() {
    QVBoxLayout* body = nullptr;
    auto* panel = fmlModule("Bake to wavetable", "a sweep of this patch as 16 frames for the synth", body);
    // A wrapping row; the layout's own widget is added to the module body further down through
    // parentWidget().
    auto* row = new FlowLayout(new QWidget, 8, 6);
    bakeSweep_ = new QComboBox(panel);
    for (const FmlBakeSweep& s : FML_BAKE_SWEEPS)
        addItem(bakeSweep_, s.label, QString(s.key));
    row->addWidget(bakeSweep_);
    bakeName_ = new QLineEdit(panel);
    bakeName_->setPlaceholderText(tx("Name (optional)"));
    bakeName_->setMaxLength(static_cast<int>(WT_NAME_MAX));
    bakeName_->setMinimumWidth(180);
    row->addWidget(bakeName_);
    bakeBtn_ = button("Bake", panel);
    connect(bakeBtn_, &QPushButton::clicked, this, [this] { startBake(); });
    row->addWidget(bakeBtn_);
    bakeUse_ = button("Use in synth OSC 1", panel);
    // Stays disabled until a bake has been saved and baked_ holds its name.
    bakeUse_->setEnabled(false);
    connect(bakeUse_, &QPushButton::clicked, this, [this] { useBaked(); });
    row->addWidget(bakeUse_);
    body->addWidget(row->parentWidget());
    bakeStatus_ = label("", panel);
    bakeStatus_->setObjectName("svNote");
    bakeStatus_->setWordWrap(true);
    bakeStatus_->setTextFormat(Qt::PlainText);
    bakeStatus_->hide();
    body->addWidget(bakeStatus_);
    // The worker thread never touches widgets. This 50 ms timer on the GUI thread sees the
    // finished flag and lets finishBake join the thread and show the result.
    bakePoll_ = new QTimer(this);
    bakePoll_->setInterval(50);
    connect(bakePoll_, &QTimer::timeout, this, [this] {
        if (bakeJob_ && bakeJob_->finished) finishBake();
    });
    return panel;
}

void FmlTab::startBake() {
    // Only one bake at a time. The patch, the sweep and both names are copied into the job so the
    // worker reads nothing but job data.
    if (bakeJob_) return;
    bakeJob_ = std::make_unique<BakeJob>();
    bakeJob_->patch = lab_->patch();
    bakeJob_->sweep = bakeSweep_->currentData().toString().toStdString();
    bakeJob_->typed = bakeName_->text().trimmed().toStdString();
    bakeJob_->patchName = lab_->name();
    bakeBtn_->setEnabled(false);
    setText(bakeStatus_, "Rendering 16 frames\u2026");
    bakeStatus_->show();
    // The raw pointer stays valid while the worker runs, because bakeJob_ owns the job until
    // finishBake moves it out after the join.
    BakeJob* j = bakeJob_.get();
    bakeWorker_ = std::make_unique<std::thread>([j] {
        j->result = fmlBake(j->patch, j->sweep);
        j->finished = true;
    });
    bakePoll_->start();
}

void FmlTab::finishBake() {
    if (!bakeJob_) return;
    // Joined before the result is read. Because finished is already set, the join returns
    // promptly.
    if (bakeWorker_ && bakeWorker_->joinable()) bakeWorker_->join();
    bakeWorker_.reset();
    bakePoll_->stop();
    // Moving the job out leaves bakeJob_ empty, so startBake accepts a new bake even when this one
    // failed.
    std::unique_ptr<BakeJob> job = std::move(bakeJob_);
    bakeBtn_->setEnabled(true);
    if (!job->result) {
        bakeStatus_->setText(q("Bake failed: " + job->result.error()));
        return;
    }
    const FmlBakeSaved s = fmlBakeSave(shell_.lib(), job->result.value(), job->typed, job->patchName);
    bakeStatus_->setText(q(s.message));
    // On a failed save only the message changes; baked_ and the Use button keep the state of the
    // last successful bake.
    if (!s.ok) return;
    baked_ = s.name;
    bakeUse_->setEnabled(true);
}

void FmlTab::useBaked() {
    if (baked_.empty()) return;
    auto* st = qobject_cast<SynthTab*>(shell_.panel("synth"));
    const Json stored = shell_.store().get(KEY_PATCH, nullptr);
    // The base patch comes from the live synth tab's controller if the tab exists, otherwise from
    // the stored patch JSON, otherwise a default Patch.
    Patch p = st ? st->controller().patch() : (stored.is_object() ? fromJson(stored) : Patch{});
    Osc& o = p.osc[0];
    o.on = true;
    o.wave = "wt";
    o.wt = std::string(WT_USER_PREFIX) + baked_;
    o.pos = 0.3;
    o.uni = 1;
    loadMainPatch(p);
    bakeStatus_->setText(q(fmlBakeUseMessage(baked_)));
}

// ---- Listen and look ----

QWidget* FmlTab::buildListen() {
    QVBoxLayout* body = nullptr;
    auto* panel = fmlModule("Listen and look", "what the Lab plays: waveform and spectrum", body);
    scope_ = new FmlScope([this] { return sound_ ? sound_->analyser() : nullptr; }, 48000, panel);
    body->addWidget(scope_);
    return panel;
}

// ---- The main synth ----

void FmlTab::loadMainPatch(const Patch& p) {
    // With a synth tab, its fadeIn hook is swapped for a no-op before the load and the original is
    // kept in heldFade_. The heldTab_ test keeps a second send from saving the no-op over it.
    // Without the tab, the patch goes to the store and to mainSynth_. A LevelWait then waits for
    // auto level, and releaseFade() restores and runs the fade.
    auto* st = qobject_cast<SynthTab*>(shell_.panel("synth"));
    const auto link = lab_->link();
    // The link holds only if the linked oscillator still has an fmx wave after the load; otherwise
    // checkLink runs once the load is done.
    const bool linkSurvives = link && p.osc[size_t(*link)].wave == "fmx";
    sending_ = true;
    if (st) {
        // The synth tab fades in 25 ms after a load; a patch just sent may need a big cut, so the
        // fade waits for its measurement instead.
        PatchHooks& h = st->controller().hooks();
        if (!heldTab_) {
            heldFade_ = h.fadeIn;
            heldTab_ = st;
            h.fadeIn = [] {};
        }
        st->loadPatch(p, st->controller().name());
    } else {
        if (mainSynth_) mainSynth_->flush();
        shell_.store().set(KEY_PATCH, toJson(p));
        if (mainSynth_) mainSynth_->setPatch(p);
    }
    sending_ = false;
    if (link && !linkSurvives) lab_->checkLink(false);
    LevelTools* levels = shell_.levels();
    // Without level tools there is nothing to wait for, so the fade is released at once.
    if (!levels) {
        releaseFade();
        return;
    }
    // Neither a tab nor a main synth received the patch, so no wait is started.
    if (!st && !mainSynth_) return;
    if (!st) levels->synth().normSoon(NORM_AFTER_LOAD_MS);
    levelWait_ = std::make_unique<LevelWait>(shell_.loop(), levels->synth(), [this] {
        // The wait may end inside the level's listeners: let it unwind first.
        QTimer::singleShot(0, this, [this] { releaseFade(); });
    });
}

// Clears the wait, then puts the saved hook back on the tab if the tab still exists, and runs it.
// The held state is moved out and cleared before the call, so a fade that starts another load
// begins from a clean state.
void FmlTab::releaseFade() {
    levelWait_.reset();
    if (heldTab_) {
        auto* st = qobject_cast<SynthTab*>(heldTab_.data());
        std::function<void()> fade = std::move(heldFade_);
        heldFade_ = nullptr;
        heldTab_ = nullptr;
        if (st) st->controller().hooks().fadeIn = fade;
        if (fade) fade();
    } else if (mainSynth_) {
        mainSynth_->fadeIn();
    }
}

void FmlTab::sendToSynth() {
    allNotesOff();
    constexpr int slot = 0;
    auto* st = qobject_cast<SynthTab*>(shell_.panel("synth"));
    const Json stored = shell_.store().get(KEY_PATCH, nullptr);
    Patch p = st ? st->controller().patch() : (stored.is_object() ? fromJson(stored) : Patch{});
    Osc& o = p.osc[slot];
    o.on = true;
    o.wave = "fmx";
    o.fmx = lab_->patch();
    o.uni = 1;
    // Keeps a higher level as it is but raises anything lower to 0.75.
    o.level = std::max(0.75, o.level);
    loadMainPatch(p);
    lab_->setLink(slot);
    refreshLink();
    say(QStringLiteral(
            "OSC %1 of the synth is now this FM Lab patch, and the Lab stays linked to it. Its filter, "
            "envelopes, MSEG, mod matrix and FX all apply; route anything to \u201CFM index\u201D or "
            "\u201CFM Lab ratio warp\u201D.")
            .arg(slot + 1));
}

void FmlTab::editOscillator(int slot, const Json& fml) {
    // Slots outside 0..NOSC-1 are ignored with no change to the Lab.
    if (slot < 0 || slot >= NOSC) return;
    lab_->setLink(slot);
    lab_->replace(fml, "OSC " + std::to_string(slot + 1));
    refresh();
    refreshLink();
}

void FmlTab::midiNote(int midi, bool on, int velocity) {
    if (!isVisible() || midi < 0 || midi > 127) return;
    // A velocity of 0 or less, including every note-off, passes 0.8. Otherwise the velocity is
    // clamped to 1..127 and scaled, so 64 becomes about 0.504. Notes arrive only while the tab is
    // visible.
    note(midi, on, velocity > 0 ? std::clamp(velocity, 1, 127) / 127.0 : 0.8);
}

} // namespace sv::gui
