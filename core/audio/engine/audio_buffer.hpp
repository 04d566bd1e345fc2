// Decoded or rendered audio: planar float channels at a sample rate, plus WAV reading/writing.
#pragma once

#include "core/util/result.hpp"

#include <string>
#include <vector>

namespace sv {

class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(int channels, int64_t frames, double sampleRate);

    int numberOfChannels() const { return static_cast<int>(data_.size()); }
    int64_t length() const { return frames_; }
    double sampleRate() const { return rate_; }
    double duration() const { return rate_ > 0 ? static_cast<double>(frames_) / rate_ : 0; }
    float* channel(int c) { return data_[static_cast<size_t>(c)].data(); }
    const float* channel(int c) const { return data_[static_cast<size_t>(c)].data(); }
    std::vector<float>& channelData(int c) { return data_[static_cast<size_t>(c)]; }
    const std::vector<float>& channelData(int c) const { return data_[static_cast<size_t>(c)]; }

private:
    std::vector<std::vector<float>> data_;
    int64_t frames_ = 0;
    double rate_ = 0;
};

// Writes a 32-bit float WAV.
Result<bool> writeWavFloat(const std::string& path, const AudioBuffer& buffer);
// Reads any format libsndfile knows; resampled to targetRate with soxr when it is > 0.
Result<AudioBuffer> readAudioFile(const std::string& path, double targetRate = 0);

} // namespace sv
