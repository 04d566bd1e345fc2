// Low-pass and decimation for DSP that runs at FACTOR times the output rate (non-linear stages
// whose harmonics would otherwise fold back below the Nyquist frequency).
#pragma once

#include <array>

namespace sv {

class Decimator {
  public:
    static constexpr int FACTOR = 4;
    static constexpr int TAPS = 64; // a power of two: the history is a ring

    Decimator();
    // Forgets the history; `v` stands for the signal so far (no step when a stage switches in).
    void reset(float v = 0);
    void push(float x) {
        hist_[static_cast<size_t>(pos_)] = x;
        pos_ = (pos_ + 1) & (TAPS - 1);
    }
    // The filtered value at the newest pushed sample.
    float output() const;

  private:
    std::array<float, TAPS> hist_{};
    int pos_ = 0;
};

} // namespace sv
