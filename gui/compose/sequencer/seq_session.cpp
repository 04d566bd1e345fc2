// Sequencer live session.
#include "gui/compose/sequencer/seq_session.hpp"

#include "core/audio/sound.hpp"
#include "core/compose/compose_store.hpp"
#include "core/compose/sequencer/seq_render.hpp"
#include "core/instruments/fmlab/fml_lab.hpp"
#include "core/store/library.hpp"
#include "core/store/store.hpp"
#include "gui/instruments/drum_players.hpp"
#include "gui/shell/shell.hpp"

namespace sv::gui {

// Forwards the player's sounds to the live sink when there is audio, and keeps the playheads.
class SeqSession::Forward final : public SqSink {
  public:
    explicit Forward(SeqSession& s) : s_(s) {}
    // Each forwarded call first asks ensureSound, which builds the mixer and audio sink on first
    // use or after the sound's generation changes. When there is no sound, no master bus or no
    // live drum engine, audio_ stays null and the call is dropped.
    SqSink* out() { return s_.ensureSound() ? static_cast<SqSink*>(s_.audio_.get()) : nullptr; }
    void drum(int ti, const SqTrack& t, const std::string& v, double time, double vel,
              const SqLocks& l) override {
        if (auto* o = out()) o->drum(ti, t, v, time, vel, l);
    }
    int noteOn(int ti, const SqTrack& t, int m, double time, double vel, const SqLocks& l) override {
        auto* o = out();
        // With no output the note gets handle 0.
        return o ? o->noteOn(ti, t, m, time, vel, l) : 0;
    }
    void noteOff(int ti, int h, double time) override {
        if (auto* o = out()) o->noteOff(ti, h, time);
    }
    void glide(int ti, int h, int m, double time, double dur) override {
        if (auto* o = out()) o->glide(ti, h, m, time, dur);
    }
    void midi(int, int, int, int, double) override {} // no MIDI output in this build
    void autoStep(int ti, const SqTrack& t, const SqPattern& p, int step, double time, double d) override {
        if (auto* o = out()) o->autoStep(ti, t, p, step, time, d);
    }
    void playhead(int ti, int step, double time) override {
        // A negative step clears that track's playhead at once, with no delay.
        if (step < 0) {
            s_.heads_[size_t(ti)] = -1;
            return;
        }
        // Shown at the audio time of the step.
        const double delayMs = std::max(0.0, (time - s_.now()) * 1000);
        // The timer can fire after the session is destroyed, and the weak pointer expires with
        // alive_. A stop between scheduling and firing also discards the update, because playing()
        // is checked again.
        std::weak_ptr<bool> alive = s_.alive_;
        s_.shell_.loop().after(delayMs, [this, alive, ti, step] {
            if (alive.expired() || !s_.playing()) return;
            s_.heads_[size_t(ti)] = step;
            if (s_.onPlayhead) s_.onPlayhead();
        });
    }

  private:
    SeqSession& s_;
};

// Seeds the generator from the loop's milliseconds; OR-ing with 1 makes the seed odd, so it is
// never zero.
SeqSession::SeqSession(Shell& shell) : shell_(shell), rng_(static_cast<uint64_t>(shell.loop().nowMs()) | 1) {
    doc_ = normalizeSeq(shell_.store().get(SEQ_KEY));
    sink_ = std::make_unique<Forward>(*this);
    // The player is given the Forward sink, so sink_ is built before it.
    player_ = std::make_unique<SqPlayer>(doc_, *sink_, rng_);
    ClockOptions o;
    o.stepDur = [this] { return player_->tickDur(); };
    o.onStep = [this](int step, double t, double d) { tick(step, t, d); };
    Sound* snd = shell_.sound();
    Loop& loop = shell_.loop();
    // Not in the sound's set of clocks: opening a lesson or playing elsewhere leaves it running.
    clock_ = std::make_unique<Clock>(
        loop, [snd, &loop] { return snd ? snd->now() : loop.nowMs() / 1000; }, std::move(o), nullptr);
    std::weak_ptr<bool> alive = alive_;
    // The stop-all hook is kept by the shell and can run after this session is gone; the weak
    // alive pointer turns it into a no-op then.
    shell_.addStopAll([this, alive] {
        if (!alive.expired()) stop();
    });
    // Tracks playing the FM Lab sound follow the Lab's edits, notes already sounding included.
    storeListener_ = shell_.store().onChange([this](const std::string& key) {
        // Only acts once the audio sink exists; before first playback there are no track sounds to
        // refresh.
        if (key == KEY_FMLAB && audio_) audio_->refreshSound("fml");
    });
}

SeqSession::~SeqSession() {
    // The store listener goes before the final save, and the clock stops before it, so no new
    // steps arrive while the session is torn down.
    shell_.store().removeListener(storeListener_);
    if (clock_) clock_->stop();
    saveNow(); // also cancels a pending delayed save
}

// Uses the audio clock only once the sound has started; otherwise loop milliseconds are turned
// into seconds, so callers always get seconds.
double SeqSession::now() const {
    Sound* snd = shell_.sound();
    return snd && snd->started() ? snd->now() : shell_.loop().nowMs() / 1000;
}

// Debounce: each call cancels the pending timer and restarts the 250 ms wait, so a burst of edits
// saves once, 250 ms after the last one.
void SeqSession::changed() {
    if (saveTimer_) shell_.loop().cancel(saveTimer_);
    saveTimer_ = shell_.loop().after(SAVE_MS, [this] {
        saveTimer_ = 0;
        saveNow();
    });
}

void SeqSession::saveNow() {
    if (saveTimer_) shell_.loop().cancel(saveTimer_);
    saveTimer_ = 0;
    shell_.store().set(SEQ_KEY, seqToJson(doc_));
    if (env_) env_->followTempo(doc_);
}

// Stops first so the player does not run over the old song. Undo is cleared because its history
// belongs to the old song. Track players are dropped so sounds rebuild from the new tracks. The
// live mixer, if any, takes every track's settings, and the new song is stored at once instead of
// after the delay.
void SeqSession::load(const Json& song) {
    stop();
    doc_ = normalizeSeq(song);
    undo_.clear();
    dropPlayers();
    if (env_) {
        env_->setMix(doc_);
        for (int ti = 0; ti < SQ_TRACKS; ++ti)
            env_->setTrack(ti, doc_.tracks[size_t(ti)]);
    }
    saveNow();
}

bool SeqSession::playing() const {
    return clock_ && clock_->running();
}

void SeqSession::play(int fromStep, int only) {
    if (playing()) stop();
    player_->start(fromStep, only);
    clock_->start();
}

void SeqSession::stop() {
    // Returns early when neither the clock nor the player is running, so repeated stops (for
    // example the global stop) do not clear playheads or call onPlayhead again.
    if (!playing() && !player_->playing()) return;
    clock_->stop();
    // The player stops at the current audio time, so notes already scheduled end there.
    player_->stop(now());
    if (env_) env_->dropOverrides(doc_);
    heads_.fill(-1);
    kind_ = 0;
    if (onPlayhead) onPlayhead();
}

void SeqSession::tick(int step, double t, double d) {
    // When the player's tick returns false, playback ends here: the clock stops, overrides are
    // dropped, playheads clear, and the player's message is passed to onMessage before the redraw.
    if (!player_->tick(step, t, d)) {
        clock_->stop();
        if (env_) env_->dropOverrides(doc_);
        heads_.fill(-1);
        if (onMessage) onMessage(player_->message());
        if (onPlayhead) onPlayhead();
    }
    // The player raises changed while it edits the song (for example when recording). Here the
    // flag is cleared and turned into a delayed save.
    if (player_->changed) {
        player_->changed = false;
        changed();
    }
    if (audio_) audio_->collect();
}

// Returns the cached mixer while the sound's generation is unchanged. A new generation means a new
// audio context, so both the sink and the mixer are rebuilt against it, with the whole song
// applied again.
SqMixEnv* SeqSession::ensureSound() {
    Sound* snd = shell_.sound();
    if (!snd) return nullptr;
    DrumPlayers* dp = drumPlayers();
    if (env_ && generation_ == snd->generation()) return env_.get();
    audio_.reset();
    env_.reset();
    Context& ctx = snd->audio();
    MasterBus& bus = snd->bus();
    // With no master bus there is no mixer; env_ stays null and null is returned.
    if (!bus.master) return nullptr;
    env_ = std::make_unique<SqMixEnv>(ctx, *bus.master, rng_, FxServices{&shell_.loop(), {}, {}});
    generation_ = snd->generation();
    env_->setMix(doc_);
    for (int ti = 0; ti < SQ_TRACKS; ++ti)
        env_->setTrack(ti, doc_.tracks[size_t(ti)]);
    engine_ = dp ? dp->drums().live() : nullptr;
    // The mixer can exist without a sink when there are no drum players or no live engine. Forward
    // then drops notes, but mixer edits still apply.
    if (!dp || !engine_) return env_.get();
    Store& store = shell_.store();
    Library& lib = shell_.lib();
    audio_ =
        std::make_unique<SqAudioSink>(*env_, dp->drums(), *engine_, [&store, &lib](const std::string& src) {
            return sqPatchResolver(&lib, readStoredCompose(store).current, fmlStoredPatch(store))(src);
        });
    return env_.get();
}

void SeqSession::applyTrack(int ti) {
    if (env_) env_->setTrack(ti, doc_.tracks[size_t(ti)]);
}

void SeqSession::applyMix() {
    if (env_) env_->setMix(doc_);
}

void SeqSession::dropPlayers() {
    if (audio_) audio_->dropPlayers();
}

void SeqSession::audition(int ti, const SqNote& n) {
    const SqTrack& t = doc_.tracks[size_t(ti)];
    // The step length is the pattern's ticks per step at its speed times the tick length, so an
    // auditioned note lasts one step of that pattern. It starts 20 ms ahead so it can be
    // scheduled.
    const double stepDur = sqStepTicks(t.pats[size_t(t.pat)].spd) * player_->tickDur();
    player_->audition(ti, n, now() + 0.02, stepDur);
}

void SeqSession::liveOn(int note, const std::string& voice, double vel) {
    // Scheduled 10 ms ahead. The player may change the song here (for example when recording), so
    // its changed flag becomes a delayed save, as in tick.
    player_->liveOn(note, voice, vel, now() + 0.01);
    if (player_->changed) {
        player_->changed = false;
        changed();
    }
}

void SeqSession::liveOff(int note) {
    player_->liveOff(note, now() + 0.01);
    if (player_->changed) {
        player_->changed = false;
        changed();
    }
}

} // namespace sv::gui
