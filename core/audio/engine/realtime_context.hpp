// A context that plays live: RtAudio output (and optional input) with a FIFO between device
// buffers and render quanta; a null device at real-time pace when no device opens; and a tee
// of the output into a WAV file.
#pragma once

#include "core/audio/engine/audio_node.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/render_load.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sv {

struct AudioDeviceInfo {
    std::string id;   // stable within a run: the device's name
    std::string name; // may be empty; shown as "Device " + number
    int outputChannels = 0;
    int inputChannels = 0;
    bool isDefaultOutput = false;
    bool isDefaultInput = false;
};

// Device buffer sizes for the latency choices "interactive", "balanced", "playback".
int bufferFramesForLatency(const std::string& latencyHint);

struct RealtimeOptions {
    double sampleRate = 48000;
    int channels = 2;
    std::string latencyHint = "interactive";
    std::string outputId;      // empty: system default
    std::string inputId;       // empty: system default (only opened when openInput)
    bool openInput = false;
    bool forceNullDevice = false;
    std::string captureFile;   // WAV that receives everything played
};

class RealtimeContext final : public Context {
public:
    explicit RealtimeContext(const RealtimeOptions& o = {});
    ~RealtimeContext() override;

    // Every output and input device the system lists (none on a machine without sound).
    static std::vector<AudioDeviceInfo> devices();

    bool usingNullDevice() const { return null_; }
    // Why the device could not be opened (empty when it was, or when forced to null).
    const std::string& deviceError() const { return deviceError_; }
    int bufferFrames() const { return bufferFrames_; }
    // Seconds: the buffer the engine works in, and the device's own latency.
    double baseLatency() const { return static_cast<double>(bufferFrames_) / sampleRate(); }
    double outputLatency() const { return outputLatency_; }
    bool suspended() const { return suspended_.load(); }
    void suspend() { suspended_.store(true); }
    void resume() { suspended_.store(false); }
    // Stops rendering and closes the device and the capture file.
    void close();
    const std::string& captureError() const { return captureError_; }

    // Render side: the newest input frames for the live input node (mono or stereo).
    bool popInput(float* left, float* right);
    int inputChannels() const { return inChannels_; }
    // Render side: fills `frames` interleaved frames, taking interleaved input if any; underrun
    // says the device ran dry before this call.
    void renderFrames(float* interleaved, unsigned frames, const float* input, int inCh, bool underrun = false);
    // How long rendering takes against the buffers' duration.
    RenderLoad& renderLoad() { return load_; }

private:
    struct Device;
    struct Capture;
    void nullLoop();

    std::unique_ptr<Device> device_;
    std::unique_ptr<Capture> capture_;
    std::thread nullThread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> suspended_{false};
    bool null_ = false;
    std::string deviceError_;
    std::string captureError_;
    int bufferFrames_ = 256;
    double outputLatency_ = 0;
    int inChannels_ = 0;
    // FIFO between quanta and device buffers (render side)
    std::vector<float> block_;
    int blockPos_ = RENDER_QUANTUM;
    std::unique_ptr<SpscRing<float>> inputRing_;
    RenderLoad load_;
};

// Live input (microphone or line in) of a RealtimeContext; silent elsewhere.
class LiveInputNode final : public AudioNode {
public:
    explicit LiveInputNode(Context& ctx);
    const char* typeName() const override { return "MediaStreamAudioSource"; }

protected:
    void process(RenderState& rs) override;
    bool isSource() const override { return true; }
};

} // namespace sv
