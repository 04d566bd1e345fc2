// The live engine's life: creation on first use, master chain, devices and restarts.
#include "core/audio/sound.hpp"
#include "core/audio/engine/audio_param.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sv {

std::string latencyLabel(const std::string& a) {
    if (a == "balanced") return "Balanced";
    if (a == "playback") return "Stable (bigger buffer)";
    return "Low latency";
}

Sound::Sound(Loop& loop, SoundSettings s, uint64_t seed)
    : loop_(loop), settings_(std::move(s)), rng_(seed), cap_(loop), renders_(loop) {}

Sound::~Sound() {
    if (pumpTimer_) loop_.cancel(pumpTimer_);
    clocks_.stopAll();
    cap_.detach();
    bus_ = MasterBus{};
    ctx_.reset();
}

void Sound::build() {
    RealtimeOptions o;
    o.sampleRate = settings_.sampleRate;
    o.latencyHint = settings_.audLat;
    o.outputId = settings_.audioOut;
    o.inputId = settings_.audioIn;
    o.forceNullDevice = settings_.forceNullDevice;
    o.captureFile = settings_.captureFile;
    o.openInput = inputOpen_;
    ctx_ = std::make_unique<RealtimeContext>(o);
    bus_ = buildMasterBus(*ctx_, settings_.vol, rng_);
    cap_.attach(*ctx_, bus_, settings_.outCap);
    ++generation_;
    load_.reset();
    loadTakenMs_ = loop_.nowMs();
    if (!pumpTimer_)
        pumpTimer_ = loop_.every(50, [this] {
            if (ctx_) ctx_->pump();
        });
    if (onEngine) loop_.post([this] {
        if (onEngine) onEngine(true);
    });
}

Context& Sound::audio() {
    if (!ctx_) build();
    if (ctx_->suspended()) ctx_->resume();
    return *ctx_;
}

double Sound::now() { return audio().currentTime(); }

Loop::TimerId Sound::atTime(double t, std::function<void()> fn) {
    const double cur = ctx_ ? ctx_->currentTime() : 0;
    return loop_.after(std::max(0.0, (t - cur) * 1000), std::move(fn));
}

void Sound::stopAll() {
    clocks_.stopAll();
    for (auto& f : onStopAll)
        if (f) f();
    if (settings_.inHear) inMonHear(false);
}

std::vector<AudioDeviceInfo> Sound::audDevices() { return RealtimeContext::devices(); }

std::string Sound::chooseOutput(const std::string& id) {
    settings_.audioOut = id;
    if (!ctx_) return "The output will be used when audio starts.";
    restart();
    if (!id.empty() && ctx_->usingNullDevice() && !settings_.forceNullDevice) {
        const std::string reason = ctx_->deviceError().empty() ? "device not found" : ctx_->deviceError();
        settings_.audioOut.clear();
        restart();
        return "Could not switch the output (" + reason + "). Using the system default.";
    }
    return "Output switched.";
}

std::string Sound::chooseInput(const std::string& id) {
    settings_.audioIn = id;
    return "Input set. The Sampler and Studio recording use it.";
}

std::string Sound::setLatency(const std::string& audLat) {
    settings_.audLat = (audLat == "balanced" || audLat == "playback") ? audLat : "interactive";
    if (!ctx_) return "";
    stopAll();
    restart();
    return "Audio buffer set to " + latencyLabel(settings_.audLat) + ".";
}

std::optional<double> Sound::latencyMs() const {
    if (!ctx_) return std::nullopt;
    return roundHalfUp((ctx_->baseLatency() + ctx_->outputLatency() + ocapLatency()) * 1000);
}

void Sound::setOutCap(const OcapSettings& s) {
    settings_.outCap = s;
    cap_.set(s);
}

std::optional<LoadFigures> Sound::renderLoad() {
    if (!ctx_) return std::nullopt;
    const double now = loop_.nowMs();
    if (now - loadTakenMs_ >= LOAD_PERIOD_MS) {
        const LoadFigures f = ctx_->renderLoad().take();
        if (f.blocks > 0) load_ = f;
        loadTakenMs_ = now;
    }
    return load_;
}

void Sound::restart() {
    if (!ctx_) {
        build();
        return;
    }
    // The old context keeps playing out for 90 ms, then closes.
    std::shared_ptr<RealtimeContext> old(ctx_.release());
    MasterBus oldBus = std::move(bus_);
    bus_ = MasterBus{};
    build();
    auto keep = std::make_shared<MasterBus>(std::move(oldBus));
    loop_.after(90, [old, keep]() mutable {
        *keep = MasterBus{};
        old->close();
    });
}

std::string micUnavailable(const std::string& reason) { return "Microphone unavailable: " + reason + "."; }

MicOpen Sound::micStream() {
    MicOpen r;
    audio();
    const auto devs = audDevices();
    bool any = false, chosen = settings_.audioIn.empty();
    for (const auto& d : devs) {
        if (d.inputChannels <= 0) continue;
        any = true;
        if (d.id == settings_.audioIn) {
            chosen = true;
            r.label = d.name;
        }
    }
    if (!any || settings_.forceNullDevice) {
        r.error = MIC_NONE;
        return r;
    }
    if (!chosen) r.note = MIC_GONE;
    inputOpen_ = true;
    restart();
    if (ctx_->usingNullDevice() || ctx_->inputChannels() == 0) {
        const std::string why = ctx_->deviceError();
        inputOpen_ = false;
        restart();
        std::string lower = why;
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower.find("busy") != std::string::npos) r.error = MIC_BUSY;
        else if (lower.find("permission") != std::string::npos || lower.find("denied") != std::string::npos)
            r.error = MIC_REFUSED;
        else r.error = micUnavailable(why.empty() ? "the input could not be opened" : why);
        return r;
    }
    r.ok = true;
    return r;
}

std::string Sound::inMonStart() {
    const MicOpen m = micStream();
    if (!m.ok) return m.error;
    Context& ctx = *ctx_;
    monSource_ = ctx.make<LiveInputNode>();
    monAnalyser_ = ctx.make<AnalyserNode>(AnalyserOptions{2048});
    monGain_ = ctx.make<GainNode>(GainOptions{settings_.inHear ? 1.0f : 0.0f});
    monSource_->connect(*monAnalyser_);
    monSource_->connect(*monGain_);
    monGain_->connect(*bus_.master);
    if (!m.note.empty()) return m.note;
    return "Listening to " + (m.label.empty() ? std::string("the default input") : m.label) + ".";
}

void Sound::inMonStop() {
    if (monSource_) monSource_->disconnect();
    if (monGain_) monGain_->disconnect();
    monSource_.reset();
    monAnalyser_.reset();
    monGain_.reset();
    if (inputOpen_) {
        inputOpen_ = false;
        if (ctx_) restart();
    }
}

void Sound::inMonHear(bool on) {
    settings_.inHear = on;
    if (monGain_ && ctx_) monGain_->gain.setTargetAtTime(on ? 1.0f : 0.0f, ctx_->currentTime(), 0.02);
}

void holdParam(AudioParam& p, double t, std::optional<float> fallback) {
    // The engine always offers cancel-and-hold, so the fallback is never needed.
    (void)fallback;
    p.cancelAndHoldAtTime(t);
}

double InputMeter::update(const float* s, size_t n) {
    double peak = 0;
    for (size_t i = 0; i < n; ++i) peak = std::max(peak, static_cast<double>(std::abs(s[i])));
    held = std::max(peak, held * 0.92);
    quietFrames = peak < 0.0001 ? quietFrames + 1 : 0;
    return levelDb();
}

double InputMeter::levelDb() const { return held <= 0.000001 ? -120 : 20 * std::log10(held); }

double InputMeter::fill() const { return std::clamp((levelDb() + 60) / 60, 0.0, 1.0); }

std::string InputMeter::text(const std::string& label) const {
    std::string t = quietFrames > 90 ? "no signal · " : "";
    const double db = levelDb();
    t += db < -100 ? "−∞" : numText(roundHalfUp(db));
    t += " dB · ";
    t += label.empty() ? "default input" : label;
    return t;
}

} // namespace sv
