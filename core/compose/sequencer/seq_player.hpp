// The Sequencer's playback: `sqTick` (bar lines, song rows, queued patterns, polymeter steps),
// `sqPlayNote` (conditions, chance, ratchets, nudge, slides, random pitch, locks), `sqAud`,
// live input and recording. It sounds through a sink so tests can listen without audio.
#pragma once

#include "core/compose/sequencer/seq_model.hpp"
#include "core/compose/sequencer/seq_scale.hpp"
#include "core/util/random.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sv {

// Where the player's sounds go. Times are audio-clock seconds.
class SqSink {
  public:
    virtual ~SqSink() = default;
    virtual void drum(int ti, const SqTrack& t, const std::string& voice, double time, double vel,
                      const SqLocks& locks) = 0;
    // Starts a synth note; answers a handle for noteOff and glide (0 when nothing sounds).
    virtual int noteOn(int ti, const SqTrack& t, int midi, double time, double vel, const SqLocks& locks) = 0;
    virtual void noteOff(int ti, int handle, double time) = 0;
    // The sounding note glides to `midi` over `dur` seconds.
    virtual void glide(int ti, int handle, int midi, double time, double dur) = 0;
    // MIDI out: a complete short message on a channel 1-16.
    virtual void midi(int ch, int status, int d1, int d2, double time) = 0;
    virtual void playhead(int /*ti*/, int /*step*/, double /*time*/) {}
    // The automation step, for every step a track plays.
    virtual void autoStep(int /*ti*/, const SqTrack&, const SqPattern&, int /*step*/, double /*time*/,
                          double /*stepDur*/) {}
};

class SqPlayer {
  public:
    SqPlayer(SqDoc& doc, SqSink& sink, Rng& rng) : doc_(doc), sink_(sink), rng_(rng) {}

    // Every pattern from tick 0 (or from `fromStep` of the edited pattern); `only` >= 0 plays only
    // that track ("This pattern").
    void start(int fromStep = 0, int only = -1);
    // Releases queued notes, clears the playhead and sends all-notes-off to every MIDI track.
    void stop(double time);
    bool playing() const { return playing_; }
    int only() const { return only_; }

    // sqTick. Answers false when the song ended here ("stop" at its end): the clock stops.
    bool tick(int64_t tick, double time, double tickDur);
    // sqPlayNote: whether the note sounded (its condition held and its chance came up).
    bool playNote(const SqTrack& t, int ti, const SqNote& n, double time, double stepDur, int cycle);
    // sqAud: the note at once, without chance or condition.
    void audition(int ti, const SqNote& n, double time, double stepDur);

    // 60 / tempo / 4 / 12 seconds, the tempo held to 30-300.
    double tickDur() const;
    bool fill = false;
    // "Song finished." once the song stopped itself; cleared by start().
    const std::string& message() const { return message_; }

    // Song position: the row playing (from 0; -1 before the first bar) and its bars left.
    int songRow() const { return row_; }
    int barsLeft() const { return barsLeft_; }
    // The bars of a song row: its scene's patterns (or the tracks' own), rounded up, times repeats.
    int rowBars(const SqSongRow& r, bool onlyWithNotes = false) const;
    // Ticks since the track's pattern started (the step position of recording); the last tick.
    int64_t sinceStart(int ti) const { return tick_ - start_[size_t(ti)]; }
    int64_t lastTick() const { return tick_; }
    // The step each track last played (-1 before any).
    int playStep(int ti) const { return step_[size_t(ti)]; }

    // Live input on the edited track: a drum voice (or a MIDI note mapped to one) or a note held
    // until liveOff. Records while recording or in step entry.
    void liveOn(int noteOrMinus, const std::string& voice, double vel, double time);
    void liveOff(int note, double time);
    // "● Rec" (while playing) and "Step entry" (while stopped) switch each other off.
    void setRec(bool on);
    void setStepRec(bool on);
    bool rec() const { return rec_; }
    bool stepRec() const { return stepRec_; }
    int cursor() const { return cursor_; }
    void setCursor(int s) { cursor_ = s; }
    // Moves the step-entry cursor on after a lone note (120 ms later, by the caller's timer).
    void stepOn();
    // Called when the document changed on disk (the caller saves).
    bool changed = false;

  private:
    struct Off {
        int ti;
        int handle; // synth handle, or -1 for MIDI
        int ch, key;
        double end;
    };
    struct Prev {
        int handle = 0;
        size_t off = SIZE_MAX; // index into offs_ while pending
        double end = -1;
        bool valid = false;
    };
    void playHits(const SqTrack& t, int ti, const SqNote& n, double time, double stepDur);
    void record(int ti, const SqNote& n, double timeSteps);
    bool audible(int ti) const;
    void songBar(int64_t tick, double time);

    SqDoc& doc_;
    SqSink& sink_;
    Rng& rng_;
    bool playing_ = false;
    int only_ = -1;
    int64_t tick_ = 0;
    std::array<int64_t, SQ_TRACKS> start_{};
    std::array<int, SQ_TRACKS> step_{};
    std::vector<Off> offs_;
    std::array<Prev, SQ_TRACKS> prev_{};
    int row_ = -1, barsLeft_ = 0;
    std::string message_;
    bool rec_ = false, stepRec_ = false;
    int cursor_ = 0;
    // held live notes: key -> {handle, start tick, step, time}
    struct Held {
        int handle = 0;
        int ti = 0;
        double time = 0;
        int step = -1;
    };
    std::map<int, Held> held_;
};

// The pitch a note plays at on a track: note + 12 x octave, held to 0-127.
int sqPitch(const SqTrack& t, int m);
// A hit's velocity: ramps only when R > 1; flat gives v then 0.85 v; held to 0.05-1.
double sqHitVel(double v, int r, int R, const std::string& ramp);
// A MIDI velocity: v x 127 rounded, 1-127.
int sqMidiVel(double v);
// A MIDI note to a drum voice: the General MIDI drum map, else (note - 36) mod 14.
std::string sqDrumForMidi(int note);

} // namespace sv
