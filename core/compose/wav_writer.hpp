// The 16-bit stereo WAV writer every audio export shares, and the oversampled export's rate and
// decimation filter.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/compose/smf.hpp"
#include "core/util/result.hpp"

#include <functional>
#include <string>
#include <vector>

namespace sv {

inline constexpr double EXPORT_RATE = 44100;
// The largest data chunk a WAV header can describe (36 + data must fit in 32 bits).
inline constexpr uint64_t WAV_MAX_DATA = 4294967296ull - 37;

struct WavResult {
    bool ok = true;
    std::string code; // "too_large"
    Bytes data;
    double peak = 0;       // the largest finite absolute sample
    double gain = 1;       // 0.98 / peak when the peak exceeded 0.98
    int64_t nonFinite = 0; // NaN and infinite samples, written as 0
};

// Whether `frames` of 16-bit stereo fit in one WAV file.
bool wavFits(uint64_t frames);
// 44-byte header then little-endian 16-bit frames: the scaled sample held to -1..1, times
// 32767, truncated toward zero. A mono buffer is written on both channels.
WavResult encodeWav(const AudioBuffer& buffer);

// The export rate for oversampling factor M (1, 2 or 4): 44100 M, or 44100 for anything else.
double hqRate(int M);
// The decimation filter for factor M (odd length, taps summing to 1); built once per M.
const std::vector<double>& hqTaps(int M);
// A buffer at or below 44.1 kHz (1 % margin) comes back unchanged; a whole multiple of 44.1 kHz
// is filtered and decimated; any other rate is resampled to 44.1 kHz. `between` runs between
// channels (the caller yields there).
Result<AudioBuffer> hqDown(const AudioBuffer& buffer, const std::function<void()>& between = {});

// "Saved NAME (X.X MB, 44.1 kHz 16-bit stereo, rendered in Y.Y s[, peak reduced Z dB ...])."
std::string wavSavedMessage(const std::string& name, size_t bytes, double seconds, double gain);

} // namespace sv
