// A block of one render quantum for up to a few channels, and the W3C up/down-mixing rules.
#pragma once

#include <cstdint>
#include <memory>

namespace sv {

inline constexpr int RENDER_QUANTUM = 128;
inline constexpr int MAX_BUS_CHANNELS = 32;

enum class ChannelCountMode { Max, ClampedMax, Explicit };
enum class ChannelInterpretation { Speakers, Discrete };

class AudioBus {
public:
    AudioBus() = default;
    explicit AudioBus(int capacity) { allocate(capacity); }
    void allocate(int capacity);

    int capacity() const { return capacity_; }
    int channels() const { return channels_; }
    void setChannels(int n) { channels_ = n < 1 ? 1 : (n > capacity_ ? capacity_ : n); }
    float* channel(int c) { return data_.get() + c * RENDER_QUANTUM; }
    const float* channel(int c) const { return data_.get() + c * RENDER_QUANTUM; }

    // A silent bus's samples are not meaningful; readers check this first.
    bool silent() const { return silent_; }
    void setSilent() { silent_ = true; }
    void setAudible() { silent_ = false; }
    // Writes real zeros and marks the bus audible (for processors that read it sample by sample).
    void zero();
    // Zeros and marks audible only when the bus was silent.
    void materialise() {
        if (silent_) zero();
    }

    // Adds src into this bus using the interpretation's up/down-mixing (this bus's channel
    // count is the target). The bus must be materialised first.
    void sumFrom(const AudioBus& src, ChannelInterpretation interp);
    // Copies src into this bus with mixing (cheaper than zero + sum).
    void copyFrom(const AudioBus& src, ChannelInterpretation interp);

private:
    std::unique_ptr<float[]> data_;
    int capacity_ = 0;
    int channels_ = 1;
    bool silent_ = true;
};

} // namespace sv
