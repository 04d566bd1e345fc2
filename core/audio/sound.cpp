// The live engine's life: the master chain and cap for every new context, and stopping all sound.
#include "core/audio/sound.hpp"

#include "core/util/number.hpp"

#include <algorithm>

namespace sv {

Sound::Sound(Loop& loop, SoundSettings s, uint64_t seed)
    : loop_(loop), settings_(std::move(s)), rng_(seed), cap_(loop), renders_(loop), device_(loop, settings_),
      monitor_(device_, settings_, bus_) {
    device_.onOpened = [this](RealtimeContext& ctx) {
        // Each new context gets a fresh master chain with the cap attached to it, and generation_
        // moves on so node holders rebuild.
        bus_ = buildMasterBus(ctx, settings_.vol, rng_);
        cap_.attach(ctx, bus_, settings_.outCap);
        ++generation_;
        if (onEngine)
            loop_.post([this] {
                // onEngine is checked again because it may be cleared before the posted task runs.
                if (onEngine) onEngine(true);
            });
    };
    // The old chain keeps playing out with its context, and goes with it.
    device_.onRetiring = [this]() -> std::shared_ptr<void> {
        // The old bus moves into shared storage that the device keeps until the old context
        // closes, and bus_ is emptied for the next onOpened.
        auto keep = std::make_shared<MasterBus>(std::move(bus_));
        bus_ = MasterBus{};
        return keep;
    };
}

Sound::~Sound() {
    // Clocks, cap and monitor are stopped before the bus is dropped and the device closes.
    clocks_.stopAll();
    cap_.detach();
    monitor_.drop();
    bus_ = MasterBus{};
    device_.close();
}

Loop::TimerId Sound::atTime(double t, std::function<void()> fn) {
    const double cur = started() ? device_.context()->currentTime() : 0;
    // Turns audio-clock seconds into loop milliseconds: t 2.5 with the clock at 2.0 gives 500 ms;
    // past times run with no delay.
    return loop_.after(std::max(0.0, (t - cur) * 1000), std::move(fn));
}

void Sound::stopAll() {
    clocks_.stopAll();
    for (auto& f : onStopAll)
        if (f) f();
    if (settings_.inHear) monitor_.hear(false);
}

std::string Sound::setLatency(const std::string& audLat) {
    device_.setLatencyChoice(audLat);
    if (!started()) return "";
    // Notes are released before the engine is replaced.
    stopAll();
    restart();
    return "Audio buffer set to " + latencyLabel(settings_.audLat) + ".";
}

std::optional<double> Sound::latencyMs() const {
    const auto l = device_.latency();
    if (!l) return std::nullopt;
    // Device latency 0.010 s plus a 0.005 s cap look-ahead gives 15 ms.
    return roundHalfUp((*l + ocapLatency()) * 1000);
}

void Sound::setOutCap(const OcapSettings& s) {
    settings_.outCap = s;
    cap_.set(s);
}

} // namespace sv
