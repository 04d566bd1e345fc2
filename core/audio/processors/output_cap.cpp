// The output safety cap on the master bus.
#include "core/audio/processors/output_cap.hpp"

#include "core/audio/processors/safety_cap.hpp"
#include "core/audio/processors/registry.hpp"
#include "core/util/number.hpp"

#include <cmath>

namespace sv {

// Builds and drives the output safety cap that sits between the master bus's cap input and its
// analyser. attach first tears down whatever an earlier context left. It then creates the cb-cap
// processor with K-weighting coefficients for the context's rate, or a compressor when that
// processor is not registered; detach drops the nodes again. applyParams pushes on and ceiling
// into whichever node exists, and route switches the cap input between the cap and a direct path
// to the analyser, dipping the input gain around the switch. attachSerial_ rises on every attach
// and detach, so message handlers and timers from an older attach return early.
OcapSettings OcapSettings::normalize(const Json& j) {
    OcapSettings s;
    if (!j.is_object()) return s;
    if (auto it = j.find("on"); it != j.end() && it->is_boolean()) s.on = it->get<bool>();
    if (auto it = j.find("lufs"); it != j.end() && it->is_number()) {
        const double v = it->get<double>();
        // Only the three exact levels are accepted, so a stored -10 leaves the default -12 in
        // place.
        if (v == -16 || v == -12 || v == -8) s.lufs = static_cast<int>(v);
    }
    return s;
}

Json OcapSettings::toJson() const {
    return Json{{"on", on}, {"lufs", lufs}};
}

OutputCap::~OutputCap() {
    // The pending switch timer and the cap's message handler both capture this, so both are
    // cancelled here.
    if (switchTimer_) loop_.cancel(switchTimer_);
    if (cap_) cap_->onmessage = nullptr;
}

void OutputCap::attach(Context& ctx, MasterBus& bus, const OcapSettings& s) {
    if (switchTimer_) loop_.cancel(switchTimer_), switchTimer_ = 0;
    // Any message handler or switch timer made under the previous serial now sees a mismatch and
    // does nothing.
    ++attachSerial_;
    ctx_ = &ctx;
    bus_ = &bus;
    settings_ = s;
    if (cap_) cap_->onmessage = nullptr;
    cap_.reset();
    fallback_.reset();
    routedThroughCap_.reset();
    grDb_.reset();
    // The cap input is left unconnected here. The fallback branch below rewires it, or route()
    // does so for the cap.
    bus.capIn->disconnect();
    if (findProcessor(std::string(Cap::NAME))) {
        // The K-weighting shelf and high-pass for this sample rate go to the processor as {"b",
        // "a"} coefficient pairs.
        const KwCoefs k = kwCoefs(ctx.sampleRate());
        auto biquad = [](const BiquadCoefs& c) { return Json{{"b", c.b}, {"a", c.a}}; };
        Json opts = {{"kw", {{"shelf", biquad(k.shelf)}, {"highpass", biquad(k.highpass)}}}};
        auto made = ProcessorNode::create(ctx, std::string(Cap::NAME), dspProcessorOptions(Cap::NAME, opts));
        if (made.ok()) {
            cap_ = made.value();
            // The cap's output always feeds the analyser. Whether the cap input passes through the
            // cap is left to route().
            cap_->connect(*bus.analyser);
            const uint64_t serial = attachSerial_;
            cap_->onmessage = [this, serial](const Json& m) {
                if (serial != attachSerial_) return;
                const Json r = dspReport(m);
                if (r.contains("g") && r["g"].is_number()) {
                    const double g = r["g"].get<double>();
                    // g is a linear gain: 0.5 becomes about -6.0 dB, and zero or below is shown as
                    // -180 dB.
                    grDb_ = g > 0 ? 20 * std::log10(g) : -180.0;
                }
            };
        }
    }
    if (!cap_) {
        // Without processors a compressor stands in, always in the chain.
        fallback_ = ctx.make<DynamicsCompressorNode>(DynamicsCompressorOptions{0, 6, 1, 0.02f, 1.0f});
        // The compressor stays wired in. Switching it off only sets threshold 0 and ratio 1 in
        // applyParams.
        bus.capIn->connect(*fallback_);
        fallback_->connect(*bus.analyser);
    }
    applyParams();
    // routedThroughCap_ was reset above, so this first route connects at once without the gain
    // dip.
    if (cap_) route(settings_.on);
}

void OutputCap::detach() {
    if (switchTimer_) loop_.cancel(switchTimer_), switchTimer_ = 0;
    ++attachSerial_;
    if (cap_) cap_->onmessage = nullptr;
    cap_.reset();
    fallback_.reset();
    routedThroughCap_.reset();
    grDb_.reset();
    ctx_ = nullptr;
    bus_ = nullptr;
}

void OutputCap::applyParams() {
    if (cap_) {
        cap_->parameter("on")->setValue(settings_.on ? 1.0f : 0.0f);
        cap_->parameter("ceiling")->setValue(static_cast<float>(settings_.lufs));
    } else if (fallback_) {
        // At the -12 level the compressor works from -9 dB at 12:1. When off, ratio 1 compresses
        // nothing.
        fallback_->threshold.setValue(settings_.on ? static_cast<float>(settings_.lufs + 3) : 0.0f);
        fallback_->ratio.setValue(settings_.on ? 12.0f : 1.0f);
    }
}

void OutputCap::route(bool throughCap) {
    if (!cap_ || !bus_) return;
    // Asking for the route already in place does nothing, so set() can call this on every settings
    // change.
    if (routedThroughCap_ == throughCap) return;
    auto connect = [this, throughCap] {
        bus_->capIn->disconnect();
        bus_->capIn->connect(throughCap ? static_cast<AudioNode&>(*cap_) : *bus_->analyser);
        routedThroughCap_ = throughCap;
    };
    // With no route made yet there is nothing audible to click, so the switch happens immediately.
    if (!routedThroughCap_) {
        connect();
        return;
    }
    // Dip to silence over 8 ms, re-route 15 ms later, come back over 8 ms.
    if (switchTimer_) loop_.cancel(switchTimer_);
    AudioParam& g = bus_->capIn->gain;
    const double t = ctx_->currentTime();
    g.cancelScheduledValues(t);
    // Pinning the present value at t lets the ramp start from wherever an interrupted earlier ramp
    // had reached.
    g.setValueAtTime(g.value(), t);
    g.linearRampToValueAtTime(0, t + 0.008);
    const uint64_t serial = attachSerial_;
    switchTimer_ = loop_.after(15, [this, connect, serial] {
        switchTimer_ = 0;
        // A detach or re-attach within the 15 ms leaves the newer graph untouched.
        if (serial != attachSerial_) return;
        connect();
        AudioParam& gain = bus_->capIn->gain;
        const double now = ctx_->currentTime();
        gain.cancelScheduledValues(now);
        gain.setValueAtTime(0, now);
        gain.linearRampToValueAtTime(1, now + 0.008);
    });
}

void OutputCap::set(const OcapSettings& s) {
    settings_ = s;
    if (!ctx_) return;
    applyParams();
    route(settings_.on);
}

double OutputCap::latency() const {
    // routedThroughCap_ must be exactly true. Both an empty optional (no route yet) and the direct
    // route report no latency.
    if (!ctx_ || !cap_ || !settings_.on || routedThroughCap_ != true) return 0;
    return Cap::latency(ctx_->sampleRate());
}

std::string OutputCap::statusLine() const {
    if (!settings_.on) return "Off.";
    if (!ctx_) return "Waiting for the audio engine.";
    // grDb_ is 0 or less, so a report of -3.2 dB reads as a 3.2 dB reduction. Anything under 0.5
    // dB counts as none.
    const double reduction = grDb_ ? -*grDb_ : 0.0;
    if (reduction > 0.5) return "Turning the output down by " + fixedText(reduction, 1) + " dB now.";
    return "Not turning anything down now.";
}

Json OutputCap::diagnostics() const {
    const char* mode = cap_ ? "look-ahead" : fallback_ ? "fallback" : "not built";
    const char* route = !ctx_ ? "none" : cap_ ? (routedThroughCap_ == true ? "cap" : "direct") : "compressor";
    return Json{{"on", settings_.on},
                {"lufs", settings_.lufs},
                {"mode", mode},
                {"route", route},
                {"grDb", grDb_ ? jsNum(std::round(*grDb_ * 10) / 10) : Json(nullptr)}};
}

} // namespace sv
