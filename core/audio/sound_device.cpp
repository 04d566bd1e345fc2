// Opening, replacing and closing the live context for the chosen devices, and opening the input.
#include "core/audio/sound_device.hpp"

#include <cctype>

namespace sv {

std::string latencyLabel(const std::string& a) {
    if (a == "balanced") return "Balanced";
    if (a == "playback") return "Stable (bigger buffer)";
    return "Low latency";
}

std::string micUnavailable(const std::string& reason) {
    return "Microphone unavailable: " + reason + ".";
}

SoundDevice::SoundDevice(Loop& loop, SoundSettings& settings) : loop_(loop), settings_(settings) {}

SoundDevice::~SoundDevice() {
    close();
}

void SoundDevice::close() {
    if (pumpTimer_) loop_.cancel(pumpTimer_);
    pumpTimer_ = 0;
    ctx_.reset();
}

void SoundDevice::build() {
    RealtimeOptions o;
    o.sampleRate = settings_.sampleRate;
    o.latencyHint = settings_.audLat;
    o.outputId = settings_.audioOut;
    o.inputId = settings_.audioIn;
    o.forceNullDevice = settings_.forceNullDevice;
    o.captureFile = settings_.captureFile;
    o.openInput = inputOpen_;
    // inputOpen_ decides whether the new context opens the input as well.
    ctx_ = std::make_unique<RealtimeContext>(o);
    // Load figures of the previous context are dropped and the load period starts again.
    load_.reset();
    loadTakenMs_ = loop_.nowMs();
    // One pump timer serves every context; it reads ctx_ on each tick, so a restart needs no new
    // timer.
    if (!pumpTimer_)
        pumpTimer_ = loop_.every(50, [this] {
            if (ctx_) ctx_->pump();
        });
    // onOpened runs before open() returns, so the master chain exists before anything plays.
    if (onOpened) onOpened(*ctx_);
}

RealtimeContext& SoundDevice::open() {
    if (!ctx_) build();
    if (ctx_->suspended()) ctx_->resume();
    return *ctx_;
}

void SoundDevice::restart() {
    if (!ctx_) {
        build();
        return;
    }
    // The old context moves into a shared_ptr owned by the delayed close, which leaves ctx_ empty
    // for build().
    std::shared_ptr<RealtimeContext> old(ctx_.release());
    // onRetiring runs before build(), because build() calls onOpened, which replaces bus_.
    std::shared_ptr<void> keep = onRetiring ? onRetiring() : nullptr;
    build();
    loop_.after(90, [old, keep]() mutable {
        // What onRetiring kept is released first, then the old context closes.
        keep.reset();
        old->close();
    });
}

std::vector<AudioDeviceInfo> SoundDevice::audDevices() {
    return RealtimeContext::devices();
}

std::string SoundDevice::chooseOutput(const std::string& id) {
    settings_.audioOut = id;
    if (!ctx_) return "The output will be used when audio starts.";
    restart();
    // When a chosen output ends up on the null device without it being forced, the choice is
    // cleared and the engine restarts on the system default.
    if (!id.empty() && ctx_->usingNullDevice() && !settings_.forceNullDevice) {
        // The reason is read before the second restart replaces this context.
        const std::string reason = ctx_->deviceError().empty() ? "device not found" : ctx_->deviceError();
        settings_.audioOut.clear();
        restart();
        return "Could not switch the output (" + reason + "). Using the system default.";
    }
    return "Output switched.";
}

std::string SoundDevice::chooseInput(const std::string& id) {
    settings_.audioIn = id;
    return "Input set. The Sampler and Studio recording use it.";
}

void SoundDevice::setLatencyChoice(const std::string& audLat) {
    settings_.audLat = (audLat == "balanced" || audLat == "playback") ? audLat : "interactive";
}

std::optional<double> SoundDevice::latency() const {
    if (!ctx_) return std::nullopt;
    return ctx_->baseLatency() + ctx_->outputLatency();
}

std::optional<LoadFigures> SoundDevice::renderLoad() {
    if (!ctx_) return std::nullopt;
    const double now = loop_.nowMs();
    // Figures are taken at most once per period; a period with no blocks keeps the previous
    // figures.
    if (now - loadTakenMs_ >= LOAD_PERIOD_MS) {
        const LoadFigures f = ctx_->renderLoad().take();
        if (f.blocks > 0) load_ = f;
        loadTakenMs_ = now;
    }
    return load_;
}

MicOpen SoundDevice::micStream() {
    MicOpen r;
    open();
    const auto devs = audDevices();
    // An empty input id means the default input, which counts as found.
    bool any = false, chosen = settings_.audioIn.empty();
    for (const auto& d : devs) {
        if (d.inputChannels <= 0) continue;
        any = true;
        if (d.id == settings_.audioIn) {
            chosen = true;
            r.label = d.name;
        }
    }
    // With no input-capable device, or the null device forced, the answer is MIC_NONE and the
    // engine is not reopened.
    if (!any || settings_.forceNullDevice) {
        r.error = MIC_NONE;
        return r;
    }
    if (!chosen) r.note = MIC_GONE;
    inputOpen_ = true;
    restart();
    if (ctx_->usingNullDevice() || ctx_->inputChannels() == 0) {
        // The error is read before restart() replaces the context that holds it.
        const std::string why = ctx_->deviceError();
        inputOpen_ = false;
        restart();
        // Matching is case-insensitive; "busy" is checked before "permission" and "denied".
        std::string lower = why;
        for (auto& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.find("busy") != std::string::npos)
            r.error = MIC_BUSY;
        else if (lower.find("permission") != std::string::npos || lower.find("denied") != std::string::npos)
            r.error = MIC_REFUSED;
        else
            r.error = micUnavailable(why.empty() ? "the input could not be opened" : why);
        return r;
    }
    r.ok = true;
    return r;
}

void SoundDevice::closeInput() {
    // Without an open input there is nothing to reopen, which avoids a needless engine reset.
    if (!inputOpen_) return;
    inputOpen_ = false;
    if (ctx_) restart();
}

} // namespace sv
