// Measuring offline renders of factory patches: loudness, pitch, DC and spectra.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/patch/patch.hpp"

#include <string>
#include <vector>

namespace sv::test {

inline constexpr double MEASURE_RATE = 24000; // enough for level, pitch and DC, and keeps the tables quick
inline constexpr double MEASURE_VELOCITY = 0.8;

// One note of the patch through the synth at MEASURE_RATE, held for `hold` seconds, then `tail`.
AudioBuffer renderHeld(const Patch& p, int note, double hold, double tail, double rate = MEASURE_RATE);
// The notes together, held for `hold` seconds, then `tail`.
AudioBuffer renderChord(const Patch& p, const std::vector<int>& notes, double hold, double tail,
                        double rate = MEASURE_RATE);

// The momentary maximum (400 ms), LUFS.
double momentaryMax(const AudioBuffer& b);
// The largest sample magnitude of any channel.
double samplePeak(const AudioBuffer& b);
// Left and right summed to one channel, from `from` seconds for `len` seconds (clipped to the buffer).
std::vector<float> monoSection(const AudioBuffer& b, double from, double len);

// The fundamental in Hz by the cumulative mean normalised difference (YIN), or 0 when nothing
// periodic is found between fmin and fmax.
double fundamentalHz(const std::vector<float>& x, double rate, double fmin = 28, double fmax = 2200);
// How far a frequency lies from a MIDI note in cents, folded to the nearest octave (-600..600).
double centsFromNoteClass(double hz, int note);

// Spectral peaks of a Hann-windowed section (power of two long), strongest first: frequency (Hz)
// and level (dB relative to the strongest).
struct Peak {
    double hz;
    double db;
};
std::vector<Peak> spectralPeaks(const std::vector<float>& x, double rate, double floorDb = -40);

// The mean of a section and its RMS.
double mean(const std::vector<float>& x);
double rms(const std::vector<float>& x);

} // namespace sv::test
