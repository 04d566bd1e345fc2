// The live audio device: the chosen output and input, the buffer choice, and the realtime
// context opened for them, replaced whenever one of them changes.
#pragma once

#include "core/audio/engine/realtime_context.hpp"
#include "core/audio/master_bus.hpp"
#include "core/audio/processors/output_cap.hpp"
#include "core/util/loop.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sv {

struct SoundSettings {
    std::string audLat = "interactive"; // "interactive", "balanced" or "playback"
    std::string audioOut;               // output device id; empty = system default
    std::string audioIn;                // input device id; empty = system default
    bool inHear = false;
    OcapSettings outCap; // the output safety cap, on by default
    double vol = DEFAULT_MASTER_VOLUME;
    double sampleRate = 48000;
    bool forceNullDevice = false; // tests and machines without sound
    std::string captureFile;      // --capture FILE
};

// "Low latency", "Balanced", "Stable (bigger buffer)".
std::string latencyLabel(const std::string& audLat);

// Texts shown when the input cannot be opened.
inline constexpr const char* MIC_REFUSED =
    "Microphone permission was refused. Allow microphone access in the system\u2019s privacy settings (on "
    "Windows: Settings \u2192 Privacy \u2192 Microphone).";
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

class SoundDevice {
  public:
    // settings must outlive the device; the device changes only its device fields.
    SoundDevice(Loop& loop, SoundSettings& settings);
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Runs with every new context before anything plays on it (master chain, cap, listeners).
    std::function<void(RealtimeContext&)> onOpened;
    // Runs when a context is replaced; answers what must live until the old context has closed.
    std::function<std::shared_ptr<void>()> onRetiring;

    // Opens the context on first use, resumes a suspended one, and answers it.
    RealtimeContext& open();
    bool started() const { return ctx_ != nullptr; }
    RealtimeContext* context() const { return ctx_.get(); }
    // Replaces the context (engine reset); the old one plays out and closes 90 ms later.
    void restart();
    // Closes the context at once (the program is going away).
    void close();

    static std::vector<AudioDeviceInfo> audDevices();
    // Each answers the message to show.
    std::string chooseOutput(const std::string& id);
    std::string chooseInput(const std::string& id);
    // Stores the buffer choice ("interactive" for anything unknown); takes effect on restart.
    void setLatencyChoice(const std::string& audLat);
    // Base + output latency in seconds, when audio runs.
    std::optional<double> latency() const;

    // The measured render load of the live context, taken at most once per LOAD_PERIOD_MS; none
    // until a period with audio has passed.
    static constexpr double LOAD_PERIOD_MS = 1000;
    std::optional<LoadFigures> renderLoad();

    // Opens the chosen input (two channels preferred, no processing) by reopening the device
    // in duplex; falls back to the default input when the chosen one is gone.
    MicOpen micStream();
    // Reopens the device without its input when the input was open.
    void closeInput();

  private:
    void build();
    Loop& loop_;
    SoundSettings& settings_;
    std::unique_ptr<RealtimeContext> ctx_;
    Loop::TimerId pumpTimer_ = 0;
    std::optional<LoadFigures> load_;
    double loadTakenMs_ = -1;
    bool inputOpen_ = false;
};

} // namespace sv
