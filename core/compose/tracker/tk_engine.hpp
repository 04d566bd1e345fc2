// The tracker's playback engine: per-track state advanced one tick (1/24 beat) at a time, sounding
// through a sink so the same engine plays live, renders offline, collects for export and runs in
// tests with a recording sink and a manual clock.
#pragma once

#include "core/compose/tracker/tk_song.hpp"
#include "core/util/random.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace sv {

// One sound the engine asks for. `drum` names the drum voice (empty for other instruments).
struct TkVoiceReq {
    int track = 0;
    int instIndex = 0;
    const TkInst* inst = nullptr;
    double note = 60;
    double time = 0;
    double vel = 1;   // the note's velocity 0..1
    double level = 1; // velocity x instrument volume x track volume x 0.85, 0.02..1
    std::string drum;
};

// Where the engine's notes go. Handles are the sink's own; 0 means nothing sounds.
class TkSink {
  public:
    virtual ~TkSink() = default;
    virtual uint64_t noteOn(const TkVoiceReq& r) = 0;
    virtual void noteOff(uint64_t h, double time) = 0;
    // Moves a sounding voice to a (fractional) note over `glide` seconds; `discrete` for arpeggio
    // steps, which a collection writes as new notes.
    virtual void retune(uint64_t h, double note, double time, double glide, bool discrete) = 0;
    // The voice's level factor (1 = as struck), approached with time constant `tc`.
    virtual void level(uint64_t h, double factor, double time, double tc) = 0;
};

// A collected note event; `note` is the General MIDI drum note for drums.
struct TkEvent {
    bool on = true;
    int track = 0;
    int note = 60;
    double time = 0;
    double vel = 1;
    bool drum = false;
    int inst = 0;
};

struct TkTableState {
    int id = -1; // -1: no table
    int row = 0, next = 1;
    int tick = 0;
    int speed = 1;
    int tsp = 0;
    int vol = -1; // -1: not set
    std::array<int, TK_ROWS> visits{};
    bool on() const { return id >= 0; }
};

struct TkPending {
    bool has = false;
    int note = 60; // or TK_OFF
    double vel = 1;
    int delay = 0;
    int glide = -1;    // GLD value, -1 without
    bool fresh = true; // false for a re-strike (RTG without a note)
};

struct TkTrackState {
    bool on = false;
    int songRow = 0, chainRow = 0, phraseRow = 0;
    int chain = -1, phrase = -1;
    int tick = 0, rowLen = 6;
    int64_t rowsPlayed = 0;
    int chainTsp = 0, trackTsp = 0;
    int inst = 0;
    int defVol = -1;
    int groove = 0, groovePos = 0;
    uint64_t handle = 0;
    bool sounding = false;
    bool drum = false; // the sounding note is a drum hit
    int soundInst = 0;
    double note = 60; // the pitch the voice sounds at now
    int baseNote = -1;
    double vel = 0;
    std::array<int, TK_FX_COUNT> fx{}; // this row's effects by TK_FX index; -1 absent
    int jump = -1;
    TkPending pend;
    TkTableState tbl, tb2;
    int nextTab = -1, nextTrw = -1, nextSpd = -1;
    int tblArp = -1, tblVib = -1;
    double vibPhase = 0;
    int rtgHits = 0;
    bool loopChain = false, loopPhrase = false;
};

// The engine; it reads the song it was given on every tick (edits apply while playing).
class TkEngine {
  public:
    TkEngine(const TkSong& song, TkSink* sink, uint64_t seed = 0x7C4);

    void setSong(const TkSong& song) { song_ = &song; }
    void setSink(TkSink* sink) { sink_ = sink; }
    // While a collection list is set, notes are recorded there instead of played.
    void setCollect(std::vector<TkEvent>* events) { collect_ = events; }
    bool collecting() const { return collect_ != nullptr; }
    Rng& rng() { return rng_; }

    // mode "song" (from song row `row` on every track in use), "chain" (loops `chain` on `trk`)
    // or "phrase" (loops `phrase` on `trk`).
    void tkReset(const std::string& mode, int row, int trk = 0, int chain = 0, int phrase = 0);
    // Advances every track by one tick of `dur` seconds at audio time `time`.
    void tkTick(double time, double dur);
    // Releases every sounding note at `time` and switches every track off.
    void stopAll(double time);

    uint64_t tkNoteOn(TkTrackState& st, int track, double note, double time, double vel, int instIndex);
    void tkNoteOff(uint64_t h, double time, int track);
    void tkRetune(TkTrackState& st, int track, double note, double time, double glide, bool discrete);

    const std::string& mode() const { return mode_; }
    int tempo() const { return tempo_; }
    // The tick duration at the current tempo (held to 30-300).
    double tickDur() const;
    const std::array<TkTrackState, TK_TRACKS>& tracks() const { return tr_; }
    bool anyOn() const;

  private:
    void startRow(TkTrackState& st, int track, double time, double dur);
    void advanceRow(TkTrackState& st, int track, double time);
    bool enterChain(TkTrackState& st, int chain, int fromRow);
    bool enterSongRow(TkTrackState& st, int track, int row);
    void trigger(TkTrackState& st, int track, const TkPending& p, double time, double dur);
    void release(TkTrackState& st, int track, double time);
    void startTable(TkTrackState& st, TkTableState& ts, int id, int row, int speed);
    void applyTableRow(TkTrackState& st, int track, TkTableState& ts, bool first, double time, double dur);
    void advanceTable(TkTrackState& st, int track, TkTableState& ts, double time, double dur);
    double offsets(const TkTrackState& st) const;
    double tableGain(const TkTrackState& st) const;
    bool instIsDrum(int inst) const;

    const TkSong* song_;
    TkSink* sink_;
    std::vector<TkEvent>* collect_ = nullptr;
    Rng rng_;
    std::string mode_ = "song";
    int tempo_ = 122;
    std::array<TkTrackState, TK_TRACKS> tr_{};
    // Collected handles: note, drum flag and instrument per handle.
    struct Held {
        int track = 0, note = 60, inst = 0;
        bool drum = false;
        double vel = 1;
    };
    std::map<uint64_t, Held> held_;
    uint64_t nextHandle_ = 1;
};

// The recording sink tests and the collection use: every call, in order.
struct TkSinkCall {
    std::string what; // "on", "off", "retune", "level"
    uint64_t h = 0;
    TkVoiceReq req;
    double note = 0, time = 0, glide = 0, factor = 0;
};
class TkRecordingSink final : public TkSink {
  public:
    std::vector<TkSinkCall> calls;
    uint64_t noteOn(const TkVoiceReq& r) override;
    void noteOff(uint64_t h, double time) override;
    void retune(uint64_t h, double note, double time, double glide, bool discrete) override;
    void level(uint64_t h, double factor, double time, double tc) override;

  private:
    uint64_t next_ = 1;
};

} // namespace sv
