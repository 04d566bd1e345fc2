// Sequencer playback.
#include "core/compose/sequencer/seq_player.hpp"

#include "core/instruments/drums/drum_kits.hpp"
#include "core/instruments/drums/drum_seq.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// Shifts the note 12 semitones per octave step and clamps the result to 0..127. For example, note
// 120 at octave +1 gives 127.
int sqPitch(const SqTrack& t, int m) {
    return std::clamp(m + 12 * t.oct, 0, 127);
}

// f runs from 0 on the first ratchet hit to 1 on the last. "up" rises from 0.35v to v, "down"
// falls from v to 0.35v, and no ramp plays the first hit at v and the rest at 0.85v. For example,
// v 0.8 with 3 hits "up" gives 0.28, 0.54 and 0.8.
double sqHitVel(double v, int r, int R, const std::string& ramp) {
    double x = v;
    if (R > 1) {
        const double f = double(r) / (R - 1);
        if (ramp == "up")
            x = v * (0.35 + 0.65 * f);
        else if (ramp == "down")
            x = v * (1 - 0.65 * f);
        else
            x = r == 0 ? v : 0.85 * v;
    }
    return clamp(x, 0.05, 1);
}

// Maps 0..1 onto 1..127, so 0.5 gives round(63.5) = 64. The floor of 1 keeps a note-on from
// carrying a velocity of 0.
int sqMidiVel(double v) {
    return std::clamp(static_cast<int>(roundHalfUp(v * 127)), 1, 127);
}

// Returns the first voice whose GM note matches, except that 63 matches only the "perc" voice. Any
// other note wraps onto DS_VOICES by (note - 36) mod 14, so note 40 gives index 4.
std::string sqDrumForMidi(int note) {
    for (const auto& v : DS_VOICES)
        if (dsqGmNote(v.key) == note && !(note == 63 && std::string(v.key) != "perc")) return v.key;
    return DS_VOICES[size_t(mod(note - 36, 14))].key;
}

// A beat lasts 60/bpm seconds and is split into 4 steps of 12 ticks. For example, 120 bpm gives
// 0.5 / 4 / 12 ≈ 0.0104 s a tick.
double SqPlayer::tickDur() const {
    return 60.0 / clamp(doc_.bpm, 30, 300) / 4 / SQ_TICKS_PER_STEP;
}

// Once any track is soloed, only soloed tracks sound, even if they are also muted. Without any
// solo, every unmuted track sounds.
bool SqPlayer::audible(int ti) const {
    bool anySolo = false;
    for (const auto& t : doc_.tracks)
        anySolo = anySolo || t.solo;
    const SqTrack& t = doc_.tracks[size_t(ti)];
    return anySolo ? t.solo : !t.mute;
}

// Each track uses the scene's pattern, or its current one where the scene holds -1. The longest
// pattern in ticks is rounded up to whole bars and multiplied by the repeats. For example, 24
// steps at 1x make 288 ticks, which is 2 bars, and 2 repeats make 4 bars.
int SqPlayer::rowBars(const SqSongRow& r, bool onlyWithNotes) const {
    const SqScene& sc = doc_.scenes[size_t(std::clamp(r.sc, 0, SQ_PATS - 1))];
    int ticks = 0;
    for (int ti = 0; ti < SQ_TRACKS; ++ti) {
        const SqTrack& t = doc_.tracks[size_t(ti)];
        const int pi = sc.pats[size_t(ti)] >= 0 ? sc.pats[size_t(ti)] : t.pat;
        const SqPattern& p = t.pats[size_t(pi)];
        if (onlyWithNotes && p.notes.empty()) continue;
        ticks = std::max(ticks, sqPatTicks(p));
    }
    const int bars = std::max(1, (ticks + SQ_BAR_TICKS - 1) / SQ_BAR_TICKS);
    return bars * std::max(1, r.rep);
}

// row_ -1 and barsLeft_ 0 make the first bar in song mode move to row 0. fromStep is converted to
// ticks with the speed of the current track's pattern, and every track starts that many ticks
// early, so a track at another speed lands on a different step.
void SqPlayer::start(int fromStep, int only) {
    playing_ = true;
    only_ = only;
    message_.clear();
    offs_.clear();
    prev_ = {};
    step_.fill(-1);
    row_ = -1;
    barsLeft_ = 0;
    tick_ = 0;
    for (auto& t : doc_.tracks)
        t.queued = -1;
    const SqTrack& cur = doc_.tracks[size_t(doc_.cur)];
    const int from = std::max(0, fromStep) * sqStepTicks(cur.pats[size_t(cur.pat)].spd);
    start_.fill(-from);
}

// Every pending note-off is sent at the stop time rather than at its planned end. Live held notes
// are released, playheads are cleared with -1, queued patterns are dropped and recording is
// switched off.
void SqPlayer::stop(double time) {
    for (const Off& o : offs_) {
        if (o.handle >= 0)
            sink_.noteOff(o.ti, o.handle, time);
        else
            sink_.midi(o.ch, 0x80, o.key, 0, time);
    }
    offs_.clear();
    for (auto& [k, h] : held_)
        if (h.handle > 0) sink_.noteOff(h.ti, h.handle, time);
    held_.clear();
    prev_ = {};
    for (int ti = 0; ti < SQ_TRACKS; ++ti)
        sink_.playhead(ti, -1, time);
    for (const auto& t : doc_.tracks)
        if (t.kind == "midi") sink_.midi(t.ch, 0xB0, 123, 0, time);
    for (auto& t : doc_.tracks)
        t.queued = -1;
    step_.fill(-1);
    playing_ = false;
    rec_ = false;
}

// Runs once a bar. When the row's bars are used up, it moves to the next row: past the end, "stop"
// sets the message and returns, "last" repeats the final row, and "loop" goes back to row 0.
// Tracks with a scene pattern switch and restart at this tick.
void SqPlayer::songBar(int64_t tick, double time) {
    (void)time;
    if (barsLeft_ <= 0) {
        const int rows = static_cast<int>(doc_.song.size());
        ++row_;
        if (row_ >= rows) {
            if (doc_.songEnd == "stop") {
                message_ = "Song finished.";
                return;
            }
            row_ = doc_.songEnd == "last" ? rows - 1 : 0;
        }
        const SqSongRow& r = doc_.song[size_t(row_)];
        const SqScene& sc = doc_.scenes[size_t(std::clamp(r.sc, 0, SQ_PATS - 1))];
        for (int ti = 0; ti < SQ_TRACKS; ++ti)
            if (sc.pats[size_t(ti)] >= 0) {
                doc_.tracks[size_t(ti)].pat = sc.pats[size_t(ti)];
                start_[size_t(ti)] = tick;
            }
        // The bars of the new row are counted, then this bar is subtracted below. So a 4-bar row
        // moves on at its fifth bar.
        barsLeft_ = rowBars(r);
    }
    --barsLeft_;
}

bool SqPlayer::tick(int64_t tick, double time, double tickDur) {
    tick_ = tick;
    // Offs are kept until no slide can reach them: a slide may still extend a note whose planned
    // end lies up to 5 ms before the next note.
    for (size_t i = 0; i < offs_.size();) {
        const Off& o = offs_[i];
        if (o.end < time - 0.005) {
            if (o.handle >= 0)
                sink_.noteOff(o.ti, o.handle, o.end);
            else
                sink_.midi(o.ch, 0x80, o.key, 0, o.end);
            // Erasing entry i shifts the later entries down by one. Slide sources pointing past i
            // are adjusted, and one pointing at i is marked as having no pending off.
            for (auto& p : prev_)
                if (p.off == i)
                    p.off = SIZE_MAX;
                else if (p.off != SIZE_MAX && p.off > i)
                    --p.off;
            offs_.erase(offs_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // At every bar the song advances first, except when only one track plays. Queued patterns then
    // switch and restart, so a queue overrides the scene for its track.
    if (mod(static_cast<double>(tick), double(SQ_BAR_TICKS)) == 0) {
        if (doc_.mode == "song" && only_ < 0) {
            songBar(tick, time);
            if (!message_.empty()) {
                stop(time);
                return false;
            }
        }
        for (int ti = 0; ti < SQ_TRACKS; ++ti) {
            SqTrack& t = doc_.tracks[size_t(ti)];
            if (t.queued >= 0) {
                t.pat = t.queued;
                t.queued = -1;
                start_[size_t(ti)] = tick;
            }
        }
    }
    // Each track steps on its own grid: it fires only when the ticks since its start are a
    // multiple of its step ticks. cycle counts completed loops for the note conditions.
    for (int ti = 0; ti < SQ_TRACKS; ++ti) {
        if (only_ >= 0 && ti != only_) continue;
        const SqTrack& t = doc_.tracks[size_t(ti)];
        const SqPattern& p = t.pats[size_t(t.pat)];
        const int st = sqStepTicks(p.spd);
        const int64_t since = tick - start_[size_t(ti)];
        if (since < 0 || since % st != 0) continue;
        const int64_t k = since / st;
        const int step = static_cast<int>(k % p.len);
        const int cycle = static_cast<int>(k / p.len);
        const double stepDur = st * tickDur;
        // Odd steps are delayed by swing times half a step. For example, swing 0.4 with 0.125 s
        // steps delays them by 0.025 s.
        const double at = time + (k % 2 == 1 ? doc_.swing * 0.5 * stepDur : 0);
        step_[size_t(ti)] = step;
        sink_.playhead(ti, step, at);
        sink_.autoStep(ti, t, p, step, at, stepDur);
        // The playhead and automation follow every step even on silent tracks; only the notes are
        // skipped.
        if (!audible(ti)) continue;
        for (const SqNote& n : p.notes)
            if (n.s == step) playNote(t, ti, n, at, stepDur, cycle);
    }
    return true;
}

// The condition, evaluated with the cycle and the fill flag, is checked before the chance, so a
// note failing its condition consumes no random number.
bool SqPlayer::playNote(const SqTrack& t, int ti, const SqNote& n, double time, double stepDur, int cycle) {
    if (!dsqCondOK(n.c, cycle, fill)) return false;
    if (n.p && *n.p < 1 && rng_.next() >= *n.p) return false;
    playHits(t, ti, n, time, stepDur);
    return true;
}

// Slide is switched off and the track's slide state is restored afterwards. This keeps an audition
// from gliding a playing voice or from becoming the next slide source.
void SqPlayer::audition(int ti, const SqNote& n, double time, double stepDur) {
    const size_t before = offs_.size();
    const Prev keep = prev_[size_t(ti)];
    SqNote once = n;
    once.sl = false;
    playHits(doc_.tracks[size_t(ti)], ti, once, time, stepDur);
    // An audition ends by itself: its note-offs go out now, at their own times.
    for (size_t i = before; i < offs_.size(); ++i) {
        const Off& o = offs_[i];
        if (o.handle >= 0)
            sink_.noteOff(o.ti, o.handle, o.end);
        else
            sink_.midi(o.ch, 0x80, o.key, 0, o.end);
    }
    offs_.resize(before);
    prev_[size_t(ti)] = keep;
}

void SqPlayer::playHits(const SqTrack& t, int ti, const SqNote& n, double time, double stepDur) {
    const int R = std::clamp(n.r, 1, 8);
    const double start = time + n.n / 24.0 * stepDur;
    // Ratchets split at most one step into R slots at 90% of each slot; a single hit lasts 98% of
    // the note's length. For example, 4 hits with 0.125 s steps last about 0.028 s each.
    const double hitLen = R > 1 ? std::min(n.l, 1) / double(R) * 0.9 * stepDur : 0.98 * n.l * stepDur;
    int pitch = 0;
    if (!sqIsDrum(t)) {
        pitch = sqPitch(t, n.m);
        if (n.rnd > 0) {
            // The random pitch offset is drawn once per note, so every ratchet hit of the note
            // shares it.
            const int steps = rng_.below(2 * n.rnd + 1) - n.rnd;
            pitch = std::clamp(sqScaleStep(sqScaleSet(doc_.key, doc_.scale), pitch, steps), 0, 127);
        }
    }
    for (int r = 0; r < R; ++r) {
        const double at = start + double(r) / R * stepDur;
        const double vel = sqHitVel(n.v, r, R, n.ramp);
        // Drum hits get no note-off and are never tracked as slide sources.
        if (sqIsDrum(t)) {
            sink_.drum(ti, t, n.k, at, vel, n.pl);
            continue;
        }
        if (t.kind == "midi") {
            const int key = pitch;
            sink_.midi(t.ch, 0x90, key, sqMidiVel(vel), at);
            // A handle of -1 marks a MIDI off, which the flush, stop and audition code send as a
            // MIDI message instead of a voice release.
            offs_.push_back({ti, -1, t.ch, key, at + hitLen});
            continue;
        }
        Prev& pv = prev_[size_t(ti)];
        // Only the first hit can slide, and only while the previous voice is still sounding, with
        // its planned end no more than 5 ms before this hit. It glides that voice over 0.06 s and
        // moves its pending off later, or queues a new off if the old one was already sent.
        if (n.sl && r == 0 && pv.valid && pv.end >= at - 0.005 && pv.handle > 0) {
            sink_.glide(ti, pv.handle, pitch, at, 0.06);
            pv.end = at + hitLen;
            if (pv.off != SIZE_MAX) {
                offs_[pv.off].end = pv.end;
            } else {
                offs_.push_back({ti, pv.handle, 0, pitch, pv.end});
                pv.off = offs_.size() - 1;
            }
            continue;
        }
        // A fresh voice becomes the track's slide source, together with the index of its pending
        // off.
        const int h = sink_.noteOn(ti, t, pitch, at, clamp(vel, 0.01, 1.2), n.pl);
        offs_.push_back({ti, h, 0, pitch, at + hitLen});
        pv.valid = true;
        pv.handle = h;
        pv.end = at + hitLen;
        pv.off = offs_.size() - 1;
    }
}

// Live recording and step recording exclude each other; turning either on turns the other off.
void SqPlayer::setRec(bool on) {
    rec_ = on;
    if (on) stepRec_ = false;
}

void SqPlayer::setStepRec(bool on) {
    stepRec_ = on;
    if (on) {
        rec_ = false;
        // Step recording always begins at step 0.
        cursor_ = 0;
    }
}

// The cursor wraps over the current pattern's length, so step 15 of 16 moves to 0.
void SqPlayer::stepOn() {
    const SqTrack& t = doc_.tracks[size_t(doc_.cur)];
    cursor_ = mod(cursor_ + 1, t.pats[size_t(t.pat)].len);
}

// The step is wrapped into the pattern and the velocity is rounded to hundredths. The length
// starts at 1, and liveOff may lengthen it later.
void SqPlayer::record(int ti, const SqNote& n0, double timeSteps) {
    (void)timeSteps;
    SqTrack& t = doc_.tracks[size_t(ti)];
    SqPattern& p = t.pats[size_t(t.pat)];
    SqNote n = n0;
    n.s = mod(n.s, p.len);
    n.v = roundHalfUp(n.v * 100) / 100;
    n.l = 1;
    if (sqIsDrum(t)) {
        // A drum voice already on that step is kept and the new hit is ignored; a pitched note of
        // the same pitch on that step is replaced.
        for (const SqNote& o : p.notes)
            if (o.s == n.s && o.k == n.k) return;
    } else {
        std::erase_if(p.notes, [&](const SqNote& o) { return o.s == n.s && o.m == n.m; });
    }
    p.notes.push_back(n);
    changed = true;
}

// Live notes always play on the current track. While playing with recording on, the note is placed
// on the nearest step: 17 ticks at 12 ticks a step gives 1.42, so step 1. When stopped with step
// recording on, the cursor's step is used.
void SqPlayer::liveOn(int note, const std::string& voice0, double vel, double time) {
    const int ti = doc_.cur;
    const SqTrack& t = doc_.tracks[size_t(ti)];
    const SqPattern& p = t.pats[size_t(t.pat)];
    const double stepDur = sqStepTicks(p.spd) * tickDur();
    SqNote n;
    n.v = clamp(vel, 0.05, 1);
    int recStep = -1;
    if (rec_ && playing_) {
        const double pos = double(sinceStart(ti)) / sqStepTicks(p.spd);
        recStep = mod(static_cast<int>(roundHalfUp(pos)), p.len);
    } else if (stepRec_ && !playing_) {
        recStep = cursor_;
    }
    if (sqIsDrum(t)) {
        n.k = voice0.empty() ? sqDrumForMidi(note) : voice0;
        sink_.drum(ti, t, n.k, time, n.v, {});
        if (recStep >= 0) {
            n.s = recStep;
            record(ti, n, 0);
        }
        return;
    }
    // Pressing a key that is still held releases its earlier note first, so a key never owns two
    // voices.
    if (held_.count(note)) liveOff(note, time);
    n.m = note;
    const int pitch = sqPitch(t, note);
    Held h;
    h.ti = ti;
    h.time = time;
    if (t.kind == "midi")
        sink_.midi(t.ch, 0x90, pitch, sqMidiVel(n.v), time);
    else
        h.handle = sink_.noteOn(ti, t, pitch, time, n.v, {});
    (void)stepDur;
    if (recStep >= 0) {
        n.s = recStep;
        record(ti, n, 0);
        h.step = recStep;
    }
    held_[note] = h;
}

// The release sets the length of the recorded note only while live recording is still running. The
// held time is rounded to steps, so 0.3 s with 0.125 s steps gives 2, clamped to 1..len.
void SqPlayer::liveOff(int note, double time) {
    auto it = held_.find(note);
    if (it == held_.end()) return;
    const Held h = it->second;
    held_.erase(it);
    SqTrack& t = doc_.tracks[size_t(h.ti)];
    if (t.kind == "midi")
        sink_.midi(t.ch, 0x80, sqPitch(t, note), 0, time);
    else if (h.handle > 0)
        sink_.noteOff(h.ti, h.handle, time);
    if (h.step >= 0 && rec_ && playing_) {
        SqPattern& p = t.pats[size_t(t.pat)];
        const double stepDur = sqStepTicks(p.spd) * tickDur();
        const int len = std::clamp(static_cast<int>(roundHalfUp((time - h.time) / stepDur)), 1, p.len);
        for (SqNote& n : p.notes)
            if (n.s == h.step && n.m == note) n.l = len;
        changed = true;
    }
}

} // namespace sv
