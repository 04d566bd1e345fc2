// Wavetables from and to audio files: the frame-size guess, the import texts and the export of a
// table as consecutive 2048-sample frames.
#pragma once

#include "core/audio/wavetable/wt_tables.hpp"
#include "core/util/result.hpp"

#include <string>
#include <vector>

namespace sv {

// Samples per frame for a first channel of L samples; 0 when L holds not one frame.
size_t wtFrameSize(size_t L);

struct WtImport {
    bool ok = false;
    std::string name;            // the file's name without its extension
    std::vector<WtFrame> frames; // at most 16
    std::string message;         // the result or failure text
};

// A table from the first channel's samples: consecutive frames of the guessed size (an incomplete
// last one dropped), thinned to 16, each analysed into 64 harmonics.
WtImport importWtSamples(const std::vector<float>& samples, const std::string& name);
// The same from an audio file (any format the decoder reads), named after the file.
WtImport importWtFile(const std::string& path);

// Writes the frames of table `name` (16, or a user table's own count) as 2048-sample frames to a
// mono 32-bit float WAV at 44100 Hz, the layout other wavetable synths load.
Result<bool> exportWtFile(const std::string& name, const std::string& path);

} // namespace sv
