// Building and taking down the input monitor's nodes on the live context.
#include "core/audio/live_input_monitor.hpp"

namespace sv {

// Connects the device's open input to an analyser for metering and, through a gain, to the master
// gain. start opens the input first and returns its error text when that fails, before any node is
// built. drop only releases the nodes; stop also closes the device input.
LiveInputMonitor::LiveInputMonitor(SoundDevice& device, SoundSettings& settings, MasterBus& bus)
    : device_(device), settings_(settings), bus_(bus) {}

std::string LiveInputMonitor::start() {
    const MicOpen m = device_.micStream();
    if (!m.ok) return m.error;
    Context& ctx = *device_.context();
    source_ = ctx.make<LiveInputNode>();
    analyser_ = ctx.make<AnalyserNode>(AnalyserOptions{2048});
    // The monitor gain starts from the stored setting, 1 when heard and 0 otherwise.
    gain_ = ctx.make<GainNode>(GainOptions{settings_.inHear ? 1.0f : 0.0f});
    source_->connect(*analyser_);
    source_->connect(*gain_);
    gain_->connect(*bus_.master);
    if (!m.note.empty()) return m.note;
    return "Listening to " + (m.label.empty() ? std::string("the default input") : m.label) + ".";
}

void LiveInputMonitor::drop() {
    if (source_) source_->disconnect();
    if (gain_) gain_->disconnect();
    source_.reset();
    analyser_.reset();
    gain_.reset();
}

void LiveInputMonitor::stop() {
    drop();
    device_.closeInput();
}

void LiveInputMonitor::hear(bool on) {
    settings_.inHear = on;
    // Without nodes or a context only the setting changes, and the next start uses it; otherwise
    // the gain glides with a 0.02 s time constant.
    if (gain_ && device_.context())
        gain_->gain.setTargetAtTime(on ? 1.0f : 0.0f, device_.context()->currentTime(), 0.02);
}

} // namespace sv
