// Offline rendering of notes through a Synth: what auditions and tests hear of a patch.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/patch/patch.hpp"
#include "core/util/result.hpp"

#include <string_view>
#include <vector>

namespace sv {

struct NoteEvent {
    int midi = 60;
    double start = 0; // seconds
    double dur = 1;   // seconds until note-off
    double vel = 0.8; // 0..1
};

struct NoteRenderOptions {
    double rate = 48000;
    double tail = 1.5;   // seconds after the last note-off
    bool master = false; // through the master bus instead of straight to the output
    uint64_t seed = 1;
    double normGain = 1; // the auto-level factor of the synth's post gain
};

inline constexpr double MAX_RENDER_SECONDS = 600;

// Renders the notes into a stereo buffer. Fails with a message for notes, times, rates or a
// length out of range; nothing is rendered then.
Result<AudioBuffer> renderNotes(const Patch& patch, const std::vector<NoteEvent>& notes,
                                const NoteRenderOptions& o = {});

// "60:0:0.5,64:0.5:0.5" (note:start:duration) at velocity vel.
Result<std::vector<NoteEvent>> parseNoteSequence(std::string_view text, double vel);
// "60,64,67": the notes together at 0 for dur seconds.
Result<std::vector<NoteEvent>> parseChord(std::string_view text, double dur, double vel);

} // namespace sv
