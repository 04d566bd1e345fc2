// Real FFTs on FFTW single precision. Plans are made on the control thread (FFTW's planner is
// not thread-safe); executing them on fresh, aligned arrays is safe on any thread.
#pragma once

#include <complex>
#include <memory>

namespace sv {

struct FloatArrayDeleter {
    void operator()(float* p) const;
};
using AlignedFloats = std::unique_ptr<float[], FloatArrayDeleter>;
// n floats, 64-byte aligned, zeroed.
AlignedFloats alignedFloats(size_t n);

class RealFft {
public:
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return n_; }
    // How many transforms were planned so far in this process (planning is the costly part).
    static long long plansMade();
    // in: size real values; out: size/2 + 1 complex values interleaved (re, im). Unnormalised.
    void forward(const float* in, float* out) const;
    // in: size/2 + 1 complex values; out: size real values, scaled by size (unnormalised).
    void inverse(const float* in, float* out) const;

private:
    int n_;
    void* fwd_;
    void* inv_;
};

} // namespace sv
