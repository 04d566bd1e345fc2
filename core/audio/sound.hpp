// The program's sound: the live device with its master chain and output cap, clocks, offline
// render queue and input monitor, owned together so the tabs reach them in one place.
#pragma once

#include "core/audio/clock.hpp"
#include "core/audio/live_input_monitor.hpp"
#include "core/audio/master_bus.hpp"
#include "core/audio/processors/output_cap.hpp"
#include "core/audio/render_queue.hpp"
#include "core/audio/sound_device.hpp"
#include "core/util/loop.hpp"
#include "core/util/random.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sv {

class Sound {
  public:
    Sound(Loop& loop, SoundSettings s = {}, uint64_t seed = 0x5eed);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Makes sure the engine exists and runs (first call builds it), resumes a suspended
    // context, and answers the context.
    Context& audio() { return device_.open(); }
    // audio() then the context's current time in seconds.
    double now() { return audio().currentTime(); }
    bool started() const { return device_.started(); }
    RealtimeContext* context() { return device_.context(); }
    // Runs fn on the loop when the audio clock reaches t (visual feedback only).
    Loop::TimerId atTime(double t, std::function<void()> fn);

    SoundDevice& device() { return device_; }
    LiveInputMonitor& monitor() { return monitor_; }
    MasterBus& bus() { return bus_; }
    // The output safety cap, rebuilt for every new live context (never for renders).
    OutputCap& outputCap() { return cap_; }
    void setOutCap(const OcapSettings& s);
    // ocapLatency(): the cap's look-ahead in seconds while it is on and running, else 0.
    double ocapLatency() const { return cap_.latency(); }
    ClockSet& clocks() { return clocks_; }
    RenderQueue& renders() { return renders_; }
    Loop& loop() { return loop_; }
    const SoundSettings& settings() const { return settings_; }
    // Fired once per new context when its processors are ready ("cb-engine").
    std::function<void(bool)> onEngine;
    // Release every note of the shared synths; called by stopAll().
    std::vector<std::function<void()>> onStopAll;
    void stopAll();
    // Bumped when the engine is replaced; holders of nodes rebuild when it changes.
    uint64_t generation() const { return generation_; }

    // Stores the buffer choice; when audio runs, stops everything and restarts the engine.
    // Answers "Audio buffer set to <label>." (or "" when audio has not started).
    std::string setLatency(const std::string& audLat);
    // Base + output latency + the cap's look-ahead in ms, when audio runs.
    std::optional<double> latencyMs() const;
    // Replaces the context (engine reset); the old one closes 90 ms later.
    void restart() { device_.restart(); }

  private:
    Loop& loop_;
    SoundSettings settings_;
    Rng rng_;
    MasterBus bus_;
    OutputCap cap_;
    ClockSet clocks_;
    RenderQueue renders_;
    uint64_t generation_ = 0;
    // Last: they refer to the members above.
    SoundDevice device_;
    LiveInputMonitor monitor_;
};

} // namespace sv
