// Loudness of an audio file on disk (WAV and the other formats libsndfile reads), measured in
// pieces so long files need little memory.
#pragma once

#include "core/audio/processors/loudness.hpp"
#include "core/util/result.hpp"

#include <string>

namespace sv {

struct FileLoudness {
    LoudnessReport report;
    double sampleRate = 0;
    int channels = 0;
    long long frames = 0;
};

Result<FileLoudness> measureLoudnessFile(const std::string& path,
                                         TruePeakMethod method = TruePeakMethod::Oversampled);

} // namespace sv
