// The core's only way to reach time and the event loop. The program supplies a Qt loop; tests and
// the command-line tool use ManualLoop and step it deterministically.
#pragma once

#include <cstdint>
#include <functional>

namespace sv {

class Loop {
public:
    using TimerId = uint64_t; // 0 is never a valid id
    virtual ~Loop() = default;

    // Repeats fn every ms milliseconds until cancelled.
    virtual TimerId every(double ms, std::function<void()> fn) = 0;
    // Runs fn once after ms milliseconds.
    virtual TimerId after(double ms, std::function<void()> fn) = 0;
    // Runs fn on the loop as soon as possible, after the current handler returns.
    virtual void post(std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;
    // Page time in milliseconds; only differences are meaningful.
    virtual double nowMs() const = 0;
};

} // namespace sv
