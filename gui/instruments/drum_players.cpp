// The program's drum players and the Drum Synth's registration.
#include "gui/instruments/drum_players.hpp"

#include "core/audio/sound.hpp"
#include "core/store/store.hpp"
#include "gui/instruments/drum_tab.hpp"
#include "gui/shell/registry.hpp"
#include "gui/shell/shell.hpp"

namespace sv::gui {

namespace {
// Function-local static owning the running program's players; drumPlayers() hands out the raw
// pointer.
std::unique_ptr<DrumPlayers>& slot() {
    static std::unique_ptr<DrumPlayers> p;
    return p;
}
} // namespace

DrumPlayers::DrumPlayers(Store* store, Loop& loop, Sound* sound) : loop_(loop), store_(store), state_(store) {
    // Sequencer patterns are read from the store's "dsSeq" entry and normalised; without a store
    // they keep their default.
    if (store_) seq_ = normalizeDsq(store_->get("dsSeq", Json::object()));
    // Without sound no live engine is made and drums_ gets no live target.
    if (sound) {
        live_ = std::make_unique<LiveDrumEngine>(*sound);
        drums_.setLive([this] { return live_->get(); });
    }
    // Pushes the working kit and user kits into drums_; run once now and again on every kit-state
    // change, which also schedules a delayed save.
    auto sync = [this] {
        drums_.setWorkingKit(state_.working());
        drums_.setUserKits(state_.userKits());
    };
    sync();
    state_.onChange = [this, sync] {
        sync();
        saveSoon();
    };
}

DrumPlayers::~DrumPlayers() {
    // A pending delayed save is cancelled and done at once, so the last edit is not lost.
    if (saveTimer_) {
        loop_.cancel(saveTimer_);
        state_.save();
    }
    if (seqTimer_) saveSeqNow();
}

// Debounces: each change cancels the pending write and schedules a new one, so only the last of
// quick edits writes.
void DrumPlayers::seqChanged() {
    if (seqTimer_) loop_.cancel(seqTimer_);
    seqTimer_ = loop_.after(DSQ_SAVE_DELAY_MS, [this] {
        // The id is cleared before saving so saveSeqNow does not cancel a timer that has already
        // fired.
        seqTimer_ = 0;
        saveSeqNow();
    });
}

void DrumPlayers::saveSeqNow() {
    if (seqTimer_) loop_.cancel(seqTimer_);
    seqTimer_ = 0;
    if (store_) store_->set("dsSeq", dsqJson(seq_));
}

void DrumPlayers::saveSoon() {
    if (saveTimer_) loop_.cancel(saveTimer_);
    saveTimer_ = loop_.after(DS_SAVE_DELAY_MS, [this] {
        saveTimer_ = 0;
        state_.save();
    });
}

void DrumPlayers::saveNow() {
    if (saveTimer_) loop_.cancel(saveTimer_);
    saveTimer_ = 0;
    state_.save();
}

DrumPlayers* drumPlayers() {
    return slot().get();
}

namespace {

// The players live as long as the shell whose store, loop and sound they use.
void makePlayers(Shell& s) {
    // Resetting first lets the old players flush their pending saves before the new ones read the
    // store.
    slot().reset();
    slot() = std::make_unique<DrumPlayers>(&s.store(), s.loop(), s.sound());
    QObject::connect(&s, &QObject::destroyed, [] { slot().reset(); });
}

QWidget* buildDrumTab(Shell& shell) {
    // Builds the players when the start function has not run yet.
    if (!drumPlayers()) makePlayers(shell);
    return new DrumTab(shell, *drumPlayers());
}

const RegisterStart initDrumSynthStart{{"initDrumSynth", makePlayers}};
const RegisterTab drumsTab{{"drums", buildDrumTab}};

} // namespace

} // namespace sv::gui
