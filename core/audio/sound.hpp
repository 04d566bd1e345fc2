// The program's sound: the live context made on the first gesture, its master chain, clocks,
// offline render queue, device and buffer choices, and the input meter's arithmetic.
#pragma once

#include "core/audio/clock.hpp"
#include "core/audio/engine/realtime_context.hpp"
#include "core/audio/master_bus.hpp"
#include "core/audio/processors/output_cap.hpp"
#include "core/audio/render_queue.hpp"
#include "core/util/loop.hpp"
#include "core/util/random.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sv {

struct SoundSettings {
    std::string audLat = "interactive"; // "interactive", "balanced" or "playback"
    std::string audioOut;               // output device id; empty = system default
    std::string audioIn;                // input device id; empty = system default
    bool inHear = false;
    OcapSettings outCap;                // the output safety cap, on by default
    double vol = DEFAULT_MASTER_VOLUME;
    double sampleRate = 48000;
    bool forceNullDevice = false;       // tests and machines without sound
    std::string captureFile;            // --capture FILE
};

// "Low latency", "Balanced", "Stable (bigger buffer)".
std::string latencyLabel(const std::string& audLat);

// Texts shown when the input cannot be opened.
inline constexpr const char* MIC_REFUSED =
    "The microphone could not be opened. Check that it is connected and that Sonorvale may use it in your system\u2019s privacy settings (on Windows: Settings \u2192 Privacy \u2192 Microphone).";
inline constexpr const char* MIC_NONE = "No microphone or line input was found.";
inline constexpr const char* MIC_BUSY =
    "The input is busy or blocked: another app may be using it exclusively, or the OS blocked access.";
inline constexpr const char* MIC_GONE = "The chosen input is not connected; using the default input.";
// "Microphone unavailable: " + reason + "."
std::string micUnavailable(const std::string& reason);

struct MicOpen {
    bool ok = false;
    std::string error; // one of the texts above when !ok
    std::string note;  // MIC_GONE when the default was used instead
    std::string label; // the device's name ("" for the default input)
};

class Sound {
public:
    Sound(Loop& loop, SoundSettings s = {}, uint64_t seed = 0x5eed);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Makes sure the engine exists and runs (first call builds it), resumes a suspended
    // context, and answers the context.
    Context& audio();
    // audio() then the context's current time in seconds.
    double now();
    bool started() const { return ctx_ != nullptr; }
    RealtimeContext* context() { return ctx_.get(); }
    // Runs fn on the loop when the audio clock reaches t (visual feedback only).
    Loop::TimerId atTime(double t, std::function<void()> fn);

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

    // Devices. Answers the message to show.
    static std::vector<AudioDeviceInfo> audDevices();
    std::string chooseOutput(const std::string& id);
    std::string chooseInput(const std::string& id);
    // Stores the buffer choice; when audio runs, stops everything and restarts the engine.
    // Answers "Audio buffer set to <label>." (or "" when audio has not started).
    std::string setLatency(const std::string& audLat);
    // Base + output latency + the cap's look-ahead in ms, when audio runs.
    std::optional<double> latencyMs() const;
    // Replaces the context (engine reset); the old one closes 90 ms later.
    void restart();
    // The measured render load of the live context, taken at most once per LOAD_PERIOD_MS; none
    // until a period with audio has passed.
    static constexpr double LOAD_PERIOD_MS = 1000;
    std::optional<LoadFigures> renderLoad();

    // Opens the chosen input (two channels preferred, no processing) by reopening the device
    // in duplex; falls back to the default input when the chosen one is gone.
    MicOpen micStream();
    // Input monitor: input -> analyser (FFT 2048) and -> monitor gain (1 when heard) -> master.
    // Answers "Listening to <label>." (or the error text).
    std::string inMonStart();
    void inMonStop();
    void inMonHear(bool on);
    bool inMonRunning() const { return monSource_ != nullptr; }
    AnalyserNode* inMonAnalyser() { return monAnalyser_.get(); }

private:
    void build();
    Loop& loop_;
    SoundSettings settings_;
    Rng rng_;
    std::unique_ptr<RealtimeContext> ctx_;
    MasterBus bus_;
    OutputCap cap_;
    ClockSet clocks_;
    RenderQueue renders_;
    uint64_t generation_ = 0;
    Loop::TimerId pumpTimer_ = 0;
    std::optional<LoadFigures> load_;
    double loadTakenMs_ = -1;
    bool inputOpen_ = false;
    std::shared_ptr<LiveInputNode> monSource_;
    std::shared_ptr<AnalyserNode> monAnalyser_;
    std::shared_ptr<GainNode> monGain_;
};

// Freezes a parameter's automation at t (cancel and hold; the fallback is for engines without it).
void holdParam(AudioParam& p, double t, std::optional<float> fallback = std::nullopt);

// Input meter: peak of the newest samples, held with decay 0.92 per frame, in dB.
struct InputMeter {
    double held = 0;
    int quietFrames = 0;
    // Feeds one display frame's samples; answers the level in dB (-120 at or below 1e-6).
    double update(const float* samples, size_t n);
    double levelDb() const;
    // Fill fraction of the bar: (dB + 60) / 60 clamped to [0, 1].
    double fill() const;
    // "no signal · " after more than 90 quiet frames, then "−∞" or the rounded dB, " dB · ", label.
    std::string text(const std::string& deviceLabel) const;
};

} // namespace sv
