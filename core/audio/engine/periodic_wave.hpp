// Band-limited wavetables of one waveform: a table per third of an octave, each holding only
// the partials that stay below Nyquist for the fundamentals it serves.
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace sv {

enum class OscillatorType { Sine, Square, Sawtooth, Triangle, Custom };

class PeriodicWave {
public:
    static constexpr int TABLE_SIZE = 4096;

    // real/imag are the cosine/sine coefficients (index 0 ignored), as W3C describes them.
    // Normalised so the full waveform peaks at 1 unless disableNormalization.
    static std::shared_ptr<const PeriodicWave> create(double sampleRate,
                                                      std::span<const float> real,
                                                      std::span<const float> imag,
                                                      bool disableNormalization = false);
    // The shared tables of a standard waveform (built once per process and rate).
    static std::shared_ptr<const PeriodicWave> standard(OscillatorType type, double sampleRate);

    // The table for a fundamental of freq Hz (TABLE_SIZE + 1 values; the last repeats the first).
    const float* tableFor(float freq) const;
    double sampleRate() const { return rate_; }
    int tableCount() const { return static_cast<int>(tables_.size()); }

private:
    PeriodicWave() = default;
    double rate_ = 48000;
    int maxPartials_ = 1;
    std::vector<int> partials_;             // partials kept by each table (decreasing)
    std::vector<std::vector<float>> tables_;
};

} // namespace sv
