// FFTW plan creation under one lock, execution lock-free.
#include "core/audio/engine/fft.hpp"

#include <atomic>
#include <cstring>
#include <fftw3.h>
#include <mutex>

namespace sv {

namespace {
// FFTW's planner is not thread-safe, so plan creation and destruction share this lock; execution
// takes no lock.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}
std::atomic<long long> planCount{0};
} // namespace

long long RealFft::plansMade() { return planCount.load(std::memory_order_relaxed); }

void FloatArrayDeleter::operator()(float* p) const { fftwf_free(p); }

AlignedFloats alignedFloats(size_t n) {
    // At least one float is allocated, so n = 0 still yields a usable, zeroed pointer.
    auto* p = static_cast<float*>(fftwf_malloc(sizeof(float) * (n ? n : 1)));
    std::memset(p, 0, sizeof(float) * (n ? n : 1));
    return AlignedFloats(p);
}

RealFft::RealFft(int size) : n_(size) {
    // These buffers exist only for planning. FFTW_ESTIMATE does not overwrite them, and their
    // size+2 floats hold size/2+1 complex bins.
    auto in = alignedFloats(static_cast<size_t>(size) + 2);
    auto out = alignedFloats(static_cast<size_t>(size) + 2);
    std::lock_guard lock(plannerMutex());
    // The counter backs plansMade.
    planCount.fetch_add(1, std::memory_order_relaxed);
    fwd_ = fftwf_plan_dft_r2c_1d(size, in.get(), reinterpret_cast<fftwf_complex*>(out.get()),
                                 FFTW_ESTIMATE);
    inv_ = fftwf_plan_dft_c2r_1d(size, reinterpret_cast<fftwf_complex*>(out.get()), in.get(),
                                 FFTW_ESTIMATE);
}

RealFft::~RealFft() {
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(fwd_));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inv_));
}

void RealFft::forward(const float* in, float* out) const {
    // The new-array execute requires buffers aligned like the planning ones and out-of-place;
    // alignedFloats storage meets both.
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(fwd_), const_cast<float*>(in),
                          reinterpret_cast<fftwf_complex*>(out));
}

void RealFft::inverse(const float* in, float* out) const {
    // c2r destroys its input; callers pass scratch spectra.
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inv_),
                          reinterpret_cast<fftwf_complex*>(const_cast<float*>(in)), out);
}

} // namespace sv
