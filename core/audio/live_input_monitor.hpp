// The input monitor: the open input into an analyser for the meter and, when heard, through a
// gain into the master chain.
#pragma once

#include "core/audio/engine/analyser_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/realtime_context.hpp"
#include "core/audio/master_bus.hpp"
#include "core/audio/sound_device.hpp"

#include <memory>
#include <string>

namespace sv {

class LiveInputMonitor {
  public:
    // All three must outlive the monitor; bus is the master chain of the device's current context.
    LiveInputMonitor(SoundDevice& device, SoundSettings& settings, MasterBus& bus);
    LiveInputMonitor(const LiveInputMonitor&) = delete;
    LiveInputMonitor& operator=(const LiveInputMonitor&) = delete;

    // Input -> analyser (FFT 2048) and -> monitor gain (1 when heard) -> master.
    // Answers "Listening to <label>." (or the error text).
    std::string start();
    // Stops and closes the input again.
    void stop();
    // Plays the input through the speakers or not (stored in the settings either way).
    void hear(bool on);
    bool running() const { return source_ != nullptr; }
    AnalyserNode* analyser() { return analyser_.get(); }
    // Lets go of the nodes without touching the device (its context is closing).
    void drop();

  private:
    SoundDevice& device_;
    SoundSettings& settings_;
    MasterBus& bus_;
    std::shared_ptr<LiveInputNode> source_;
    std::shared_ptr<AnalyserNode> analyser_;
    std::shared_ptr<GainNode> gain_;
};

} // namespace sv
