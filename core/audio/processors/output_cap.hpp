// The output safety cap on the master bus: its settings, the cb-cap node (or the compressor
// that stands in without processors) between the cap input and the analyser, switching it in
// and out without clicks, its look-ahead latency and its status.
#pragma once

#include "core/audio/engine/context.hpp"
#include "core/audio/engine/dynamics_compressor_node.hpp"
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/master_bus.hpp"
#include "core/util/json.hpp"
#include "core/util/loop.hpp"

#include <memory>
#include <optional>
#include <string>

namespace sv {

// Stored under "outCap".
struct OcapSettings {
    bool on = true;
    int lufs = -12; // -16 "Quiet", -12 "Normal", -8 "Loud"
    // Fills defaults and drops anything that is not one of the three levels.
    static OcapSettings normalize(const Json& j);
    Json toJson() const;
};

class OutputCap {
  public:
    explicit OutputCap(Loop& loop) : loop_(loop) {}
    ~OutputCap();

    // Builds the cap for a new live context (never for renders): cb-cap when the processors
    // are registered, else the compressor stand-in. Replaces whatever an older context had.
    void attach(Context& ctx, MasterBus& bus, const OcapSettings& s);
    // Lets go of the context's nodes before the context goes away.
    void detach();
    // Applies on and ceiling at once; a change of route after the first dips the cap input.
    void set(const OcapSettings& s);
    const OcapSettings& settings() const { return settings_; }

    // The look-ahead in seconds while the look-ahead cap is on in this context, else 0.
    double latency() const;
    // The reduction last reported, in dB (0 or less); none before the first report.
    std::optional<double> reductionDb() const { return grDb_; }
    std::string statusLine() const;
    // {on, lufs, mode, route, grDb} for the diagnostics report.
    Json diagnostics() const;

  private:
    void route(bool throughCap);
    void applyParams();

    Loop& loop_;
    OcapSettings settings_;
    Context* ctx_ = nullptr;
    MasterBus* bus_ = nullptr;
    std::shared_ptr<ProcessorNode> cap_;
    std::shared_ptr<DynamicsCompressorNode> fallback_;
    std::optional<bool> routedThroughCap_;
    std::optional<double> grDb_;
    Loop::TimerId switchTimer_ = 0;
    uint64_t attachSerial_ = 0;
};

} // namespace sv
