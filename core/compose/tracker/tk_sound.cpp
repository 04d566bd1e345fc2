// Sounding the tracker's notes.
#include "core/compose/tracker/tk_sound.hpp"

#include "core/audio/engine/constant_source_node.hpp"
#include "core/util/number.hpp"

#include <atomic>
#include <cmath>

namespace sv {

// The sink keeps references to the mixer, mix settings, part players, drums and drum engine, so
// each of them must outlive it; `offline` only makes MIDI instruments refuse notes.
TkSoundSink::TkSoundSink(Mixer& mixer, const MixSettings& mix, PartPlayers& parts, Drums& drums,
                         DrumEngine& engine, TkMidiOut midi, bool offline)
    : mixer_(mixer), mix_(mix), parts_(parts), drums_(drums), engine_(engine), midi_(std::move(midi)),
      offline_(offline) {}

namespace {
// Handles are unique across sinks, so a handle kept across a rebuilt sink never names another note.
std::atomic<uint64_t> nextHandle{1};
} // namespace

// Answers 0 when nothing sounded: no instrument, a drum with no name, no MIDI output or offline,
// an unknown type, or a synth that gave no voice. Otherwise it answers a fresh handle recorded in
// held_, which noteOff, retune and allOff look up.
uint64_t TkSoundSink::noteOn(const TkVoiceReq& r) {
    if (!r.inst) return 0;
    const TkInst& in = *r.inst;
    // The handle is drawn before the type is checked, so a refused note still uses up a number;
    // counting starts at 1, which leaves 0 free to mean "no note".
    const uint64_t h = nextHandle++;
    if (in.type == "drum") {
        if (r.drum.empty()) return 0;
        auto hit = [&] { drums_.trigger(engine_, r.drum, r.time, r.level); };
        // A kit name that the drums can find routes the hit through that kit; an empty or unknown
        // kit name plays the hit directly.
        if (!in.kit.empty() && drums_.findKit(in.kit))
            drums_.with(in.kit, hit);
        else
            hit();
        // Only these two drum names duck the mix, at the hit's own time.
        if (r.drum == "kick" || r.drum == "kickx") mixDuck(mixer_, mix_, r.time);
        ++hits;
        // A drum entry has no synth and MIDI channel 0, so noteOff and allOff only erase it.
        held_[h] = Held{nullptr, {}, {}, 0, 0, true};
        return h;
    }
    if (in.type == "midi") {
        if (!midi_ || offline_) return 0;
        const int note = static_cast<int>(roundHalfUp(r.note));
        // Level 0.5 gives roundHalfUp(63.5) = 64; the range 1..127 keeps a note-on from ever
        // carrying velocity 0, which TkMidiOut reserves for note-off.
        const int vel = static_cast<int>(clamp(roundHalfUp(r.level * 127), 1, 127));
        midi_(in.ch, note, vel, r.time);
        held_[h] = Held{nullptr, {}, {}, in.ch, note, false};
        return h;
    }
    if (in.type != "synth") return 0; // sample instruments wait for the Sampler's sample sets
    // An empty source falls back to the "f:Keys" player of the "tracker" part.
    const std::string src = in.src.empty() ? "f:Keys" : in.src;
    Synth& s = parts_.get("tracker", src);
    NoteHandle nh = s.noteOn(static_cast<int>(roundHalfUp(r.note)), r.time, r.level);
    if (!nh) return 0;
    ++notes;
    held_[h] = Held{&s, src, nh, 0, 0, false};
    return h;
}

// An unknown handle is ignored: a refused note's 0, a note already released, or any handle after
// allOff.
void TkSoundSink::noteOff(uint64_t h, double time) {
    auto it = held_.find(h);
    if (it == held_.end()) return;
    Held& e = it->second;
    if (Synth* s = player(e)) s->noteOff(e.h, time);
    if (e.midiCh > 0 && midi_) midi_(e.midiCh, e.midiNote, 0, time);
    held_.erase(it);
}

// Splits the pitch into whole semitones, which go to Synth::retune with the glide, and a fraction,
// which goes to the voice's bend offset in cents. For example, note 60.3 retunes to 60 and bends
// by 30; because of the floor, 59.7 becomes 59 plus 70. The `discrete` flag is not used.
void TkSoundSink::retune(uint64_t h, double note, double time, double glide, bool) {
    auto it = held_.find(h);
    if (it == held_.end() || !it->second.h.voice) return;
    Synth* s = player(it->second);
    if (!s) return;
    SynthVoice& v = *it->second.h.voice;
    const int whole = static_cast<int>(std::floor(note));
    s->retune(v, whole, time, glide);
    // The fraction (vibrato) rides on the voice's own bend source.
    const double frac = note - whole;
    // A voice that already has a bend source gets its offset updated even when the new fraction is
    // 0, so an earlier bend does not linger. The +0.001 keeps the time constant above 0 when glide
    // is 0.
    if (frac != 0 || v.bendSrc) {
        if (!v.bendSrc) s->setVoiceBend(v, 0);
        if (v.bendSrc)
            v.bendSrc->offset.setTargetAtTime(static_cast<float>(frac * 100), time, glide / 3 + 0.001);
    }
}

void TkSoundSink::level(uint64_t, double, double, double) {
    // Synth voices keep the level they were struck with; a table's volume shapes new notes.
}

// The stored pointer is trusted only while the "tracker" part still maps e.src to that same Synth.
// A dropped or replaced player yields nullptr, so its old pointer is never dereferenced.
Synth* TkSoundSink::player(const Held& e) const {
    return e.synth && parts_.find("tracker", e.src) == e.synth ? e.synth : nullptr;
}

// Sends the same releases as noteOff for every entry, then empties the table in one step so the
// loop never erases while it iterates.
void TkSoundSink::allOff(double time) {
    for (auto& [h, e] : held_) {
        if (Synth* s = player(e)) s->noteOff(e.h, time);
        if (e.midiCh > 0 && midi_) midi_(e.midiCh, e.midiNote, 0, time);
    }
    held_.clear();
}

} // namespace sv
