// Whole-song operations of the tracker: the demo song, the import of the Producer Helper loop, the
// collection run, the song length, the MIDI export, the WAV render request and the practice list.
#pragma once

#include "core/compose/helper/hp_state.hpp"
#include "core/compose/render_wav.hpp"
#include "core/compose/tracker/tk_engine.hpp"

#include <functional>
#include <string>
#include <vector>

namespace sv {

inline constexpr int TK_BAR_CHOICES[] = {8, 16, 32, 64};

struct TkDocResult {
    TkSong song;
    std::string message;
};

// The demo: default instruments, `tracks` tracks in use, tempo 124.
TkDocResult tkDemo(int tracks);
// The Producer Helper loop as a song that keeps `current`'s instruments and track count.
TkDocResult tkImportHelper(const HpState& hp, const TkSong& current);

struct TkCollected {
    std::vector<TkEvent> events;
    double duration = 0;
};
// Runs the song from row 00 for `bars` bars at the song tempo, recording notes instead of playing.
TkCollected tkCollect(const TkSong& s, int bars, uint64_t seed = 0x7C4);
// Bars the song lasts when played once.
int tkSongBars(const TkSong& s);

struct TkMidiExport {
    Bytes data;
    int tracks = 0;
};
TkMidiExport tkExportMidi(const TkSong& s, int bars, uint64_t seed = 0x7C4);
std::string tkMidiSavedMessage(int tracks, int bars);
std::string tkWavSavedMessage(int bars);
inline constexpr const char* TK_MIDI_NAME = "tracker-song.mid";
inline constexpr const char* TK_WAV_NAME = "tracker-song.wav";

// The offline render of the song: a tick every 60 / tempo / 24 s from song row 00 until `bars` bars
// at the song tempo have passed, sounding through the render target's mixer channel "Tracker".
RenderRequest tkWavRequest(const TkSong& s, int bars, int oversample, const MixSettings& mix, Drums& drums,
                           InstPatchFn patchFor, uint64_t seed = 0x7C4);

struct TkLesson {
    const char* title;
    const char* instruction;
};
extern const std::array<TkLesson, 9> TK_LESSONS;
// Which lessons the song passes.
std::array<bool, 9> tkLessonsPassed(const TkSong& s);

} // namespace sv
