// The Sequencer's live session: the document and its delayed save, the player on its own clock
// (outside the shared set of clocks, so it keeps running across tab changes; the global stop
// stops it), the live mixer and track sounds on the engine, the tools' undo and the playheads.
#pragma once

#include "core/audio/clock.hpp"
#include "core/compose/sequencer/seq_audio.hpp"
#include "core/compose/sequencer/seq_player.hpp"
#include "core/compose/sequencer/seq_tools.hpp"

#include <array>
#include <functional>
#include <memory>

namespace sv::gui {

class Shell;

class SeqSession {
  public:
    static constexpr double SAVE_MS = 250;

    explicit SeqSession(Shell& shell);
    ~SeqSession();

    SqDoc& doc() { return doc_; }
    SqPlayer& player() { return *player_; }
    SqUndo& undo() { return undo_; }
    SqTools tools() { return SqTools{doc_, undo_, rng_}; }
    Rng& rng() { return rng_; }

    // Saves 250 ms after the last change.
    void changed();
    // Stores the song; the delay time catches up with the tempo here, whatever changed it.
    void saveNow();
    // Replaces the song with a saved one (stops playback; the tools' undo starts afresh).
    void load(const Json& song);

    // "Play"/"Stop"; "▶ This pattern" (only the edited track); "▶ From here" (from a step).
    void play(int fromStep = 0, int only = -1);
    void stop();
    bool playing() const;
    // 0 plain, 1 this pattern, 2 from here.
    int playKind() const { return kind_; }
    void setPlayKind(int k) { kind_ = k; }

    // The step each track's playhead shows (-1 when stopped), updated at the audio time.
    int playhead(int ti) const { return heads_[size_t(ti)]; }
    // Runs when a playhead moves or playback stops (the tab redraws).
    std::function<void()> onPlayhead;
    std::function<void(const std::string& message)> onMessage;

    // Auditions a note on the edited track at once.
    void audition(int ti, const SqNote& n);
    void liveOn(int note, const std::string& voice, double vel = 0.85);
    void liveOff(int note);

    // Mixer: applies a track's or the returns' stored settings to the live graph.
    void applyTrack(int ti);
    void applyMix();
    // The live mixer (null without audio or before the first use).
    SqMixEnv* mixEnv() { return env_.get(); }
    SqMixEnv* ensureSound();
    // A track's sound changed: its player is rebuilt on next use.
    void dropPlayers();
    double now() const;

  private:
    class Forward;
    void tick(int step, double t, double d);

    Shell& shell_;
    SqDoc doc_;
    SqUndo undo_;
    Rng rng_;
    std::unique_ptr<Forward> sink_;
    std::unique_ptr<SqPlayer> player_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<SqMixEnv> env_;
    std::unique_ptr<SqAudioSink> audio_;
    DrumEngine* engine_ = nullptr;
    uint64_t generation_ = 0;
    uint64_t saveTimer_ = 0;
    uint64_t storeListener_ = 0;
    std::array<int, SQ_TRACKS> heads_{-1, -1, -1, -1, -1, -1, -1, -1};
    int kind_ = 0;
    // Timers and the shell's stop hook outlive the session; they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace sv::gui
