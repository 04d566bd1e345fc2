// Exports of the loop and the song: the steps to run, the MIDI file, the WAV render request and
// the messages the Export panel and the command line show.
#pragma once

#include "core/compose/render_wav.hpp"
#include "core/compose/song.hpp"
#include "core/util/result.hpp"

#include <memory>
#include <string>

namespace sv {

// A loop or song ready to step: its tempo, step times and step function.
struct ExportJob {
    std::string kind; // "loop" or "song"
    StepPlan plan;
    double musicSeconds = 0;
    std::string fileBase;
    std::function<void(int64_t k, double time, double dur, SceneEmitter& out)> playStep;
};

inline constexpr const char* MSG_NO_SECTIONS = "Add sections to the song first.";
inline constexpr int LOOP_CHOICES[] = {1, 4, 8};

// The loop `loops` times (its bars stretched over a longer sung line), or the whole song; a song
// without sections fails with MSG_NO_SECTIONS.
Result<ExportJob> exportJob(const std::string& kind, const HpState& hp, const Song& song, int loops);

struct MidiExport {
    Bytes data;
    size_t events = 0;
    std::string fileName; // base + "-loop.mid" or "-song.mid"
};
MidiExport exportMidi(const ExportJob& job);
std::string midiSavedMessage(const std::string& name, size_t events);

// The render request for the job (drums, patches and progress are the caller's).
RenderRequest wavRequest(const ExportJob& job, int oversample, const MixSettings& mix, Drums& drums,
                         InstPatchFn patchFor);
std::string wavFileName(const ExportJob& job);
// The message for a finished or failed WAV export.
std::string wavResultMessage(const RenderWavResult& r, const std::string& name, double seconds);

} // namespace sv
