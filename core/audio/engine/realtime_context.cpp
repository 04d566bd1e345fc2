// Live rendering through RtAudio, the null device, and the capture tee.
#include "core/audio/engine/realtime_context.hpp"

#include <RtAudio.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace sv {

// Any hint other than "playback" or "balanced" gets 256 frames, including "interactive", an empty
// string or an unknown word. The result is only a request, because openStream may change it. At
// 48000 Hz, "balanced" asks for 512 frames, about 10.7 ms.
int bufferFramesForLatency(const std::string& hint) {
    if (hint == "playback") return 2048;
    if (hint == "balanced") return 512;
    return 256;
}

struct RealtimeContext::Device {
    RtAudio audio;
};

// The render thread copies frames into a ring; a writer thread does the file I/O.
struct RealtimeContext::Capture {
    SNDFILE* file = nullptr;
    int channels = 2;
    // 1 << 20 floats is 1048576 samples, which at 48 kHz stereo (96000 samples a second) buffers
    // about 10.9 s of output ahead of the writer.
    SpscRing<float> ring{1u << 20};
    std::thread writer;
    std::atomic<bool> stop{false};
    // renderFrames adds one here per buffer that did not fit, not one per lost sample.
    std::atomic<uint64_t> dropped{0};

    // Each pass drains up to 4096 samples and writes n / channels whole frames. It sleeps 5 ms
    // only when the ring was empty. It leaves only after stop is set and a pass then finds
    // nothing, so samples pushed before stop are still written.
    void run() {
        std::vector<float> buf(4096);
        for (;;) {
            size_t n = 0;
            float v;
            while (n < buf.size() && ring.pop(v)) buf[n++] = v;
            const sf_count_t frames = static_cast<sf_count_t>(n / static_cast<size_t>(channels));
            if (frames > 0) sf_writef_float(file, buf.data(), frames);
            if (n == 0) {
                if (stop.load()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
};

namespace {

// Declared ahead so the constructor can pass its address to openStream.
int rtCallback(void* out, void* in, unsigned int frames, double, RtAudioStreamStatus, void* user);

} // namespace

// A temporary RtAudio instance is used only for listing. Devices whose probe failed are skipped.
// An exception returns whatever was gathered so far, possibly nothing.
std::vector<AudioDeviceInfo> RealtimeContext::devices() {
    std::vector<AudioDeviceInfo> list;
    try {
        RtAudio audio;
        const unsigned n = audio.getDeviceCount();
        for (unsigned i = 0; i < n; ++i) {
            RtAudio::DeviceInfo d = audio.getDeviceInfo(i);
            if (!d.probed) continue;
            AudioDeviceInfo a;
            // A device with an empty name gets an id built from its index, such as "device-3".
            a.id = d.name.empty() ? "device-" + std::to_string(i) : d.name;
            a.name = d.name;
            a.outputChannels = static_cast<int>(d.outputChannels);
            a.inputChannels = static_cast<int>(d.inputChannels);
            a.isDefaultOutput = d.isDefaultOutput;
            a.isDefaultInput = d.isDefaultInput;
            list.push_back(std::move(a));
        }
    } catch (const std::exception&) {
    }
    return list;
}

RealtimeContext::RealtimeContext(const RealtimeOptions& o)
    : Context(o.sampleRate, o.channels), bufferFrames_(bufferFramesForLatency(o.latencyHint)),
      block_(static_cast<size_t>(channels()) * RENDER_QUANTUM) {
    // 1 << 16 floats holds 32768 stereo frames, because renderFrames always pushes pairs.
    inputRing_ = std::make_unique<SpscRing<float>>(1u << 16);
    if (!o.captureFile.empty()) {
        auto cap = std::make_unique<Capture>();
        SF_INFO info{};
        info.channels = channels();
        info.samplerate = static_cast<int>(std::lround(sampleRate()));
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        cap->channels = channels();
        // If opening fails, capture_ stays empty and captureError_ is set. Rendering then goes on
        // without the tee. The file is 32-bit float WAV at the rounded sample rate.
        cap->file = sf_open(o.captureFile.c_str(), SFM_WRITE, &info);
        if (cap->file) {
            Capture* c = cap.get();
            // The raw pointer stays valid because close() joins this thread before it resets
            // capture_.
            cap->writer = std::thread([c] { c->run(); });
            capture_ = std::move(cap);
        } else {
            captureError_ = "cannot write " + o.captureFile;
        }
    }
    beginRender();
    // running_ must already be true before the null thread starts, or nullLoop would exit at once.
    running_.store(true);
    if (!o.forceNullDevice) {
        try {
            device_ = std::make_unique<Device>();
            RtAudio& a = device_->audio;
            a.showWarnings(false);
            const unsigned n = a.getDeviceCount();
            // Every failure in this block, this one included, is caught below and leads to the
            // null device.
            if (n == 0) throw std::runtime_error("no audio device");
            unsigned outId = a.getDefaultOutputDevice();
            unsigned inId = a.getDefaultInputDevice();
            // Devices are matched by exact name and only if they have channels in that direction.
            // A later device with the same name wins. With no match, the system default stays.
            for (unsigned i = 0; i < n; ++i) {
                RtAudio::DeviceInfo d = a.getDeviceInfo(i);
                if (!o.outputId.empty() && d.name == o.outputId && d.outputChannels > 0) outId = i;
                if (!o.inputId.empty() && d.name == o.inputId && d.inputChannels > 0) inId = i;
            }
            RtAudio::StreamParameters out;
            out.deviceId = outId;
            out.nChannels = static_cast<unsigned>(channels());
            RtAudio::StreamParameters in;
            RtAudio::StreamParameters* inPtr = nullptr;
            if (o.openInput) {
                const auto di = a.getDeviceInfo(inId);
                if (di.inputChannels > 0) {
                    in.deviceId = inId;
                    // Input takes at most two channels. inChannels_ becomes the interleave stride
                    // that renderFrames uses to read input.
                    in.nChannels = std::min(2u, di.inputChannels);
                    inChannels_ = static_cast<int>(in.nChannels);
                    inPtr = &in;
                }
            }
            // openStream may replace the requested size with one the device accepts. Copying it
            // back makes bufferFrames() and baseLatency() report the real buffer.
            unsigned frames = static_cast<unsigned>(bufferFrames_);
            RtAudio::StreamOptions opts;
            opts.flags = RTAUDIO_SCHEDULE_REALTIME;
            opts.streamName = "Sonorvale";
            a.openStream(&out, inPtr, RTAUDIO_FLOAT32, static_cast<unsigned>(std::lround(sampleRate())),
                         &frames, &rtCallback, this, &opts);
            bufferFrames_ = static_cast<int>(frames);
            a.startStream();
            // getStreamLatency is in frames, so dividing by the rate gives seconds.
            outputLatency_ = static_cast<double>(a.getStreamLatency()) / sampleRate();
        } catch (const std::exception& e) {
            deviceError_ = e.what();
            // With device_ reset, the null device starts below. Clearing inChannels_ makes
            // LiveInputNode output silence.
            device_.reset();
            inChannels_ = 0;
        }
    }
    if (!device_) {
        null_ = true;
        nullThread_ = std::thread([this] { nullLoop(); });
    }
}

RealtimeContext::~RealtimeContext() {
    // close() runs first so the device stream and the null thread have stopped before closeAll.
    close();
    closeAll();
}

void RealtimeContext::close() {
    // The exchange lets only the first call proceed, so a close() followed by the destructor does
    // the work once.
    if (!running_.exchange(false)) return;
    if (device_) {
        try {
            if (device_->audio.isStreamRunning()) device_->audio.stopStream();
            if (device_->audio.isStreamOpen()) device_->audio.closeStream();
        } catch (const std::exception&) {
        }
        device_.reset();
    }
    if (nullThread_.joinable()) nullThread_.join();
    if (capture_) {
        // The flag is set only after rendering has stopped, so no push can follow it. The writer
        // drains what remains before the file is closed.
        capture_->stop.store(true);
        if (capture_->writer.joinable()) capture_->writer.join();
        sf_close(capture_->file);
        capture_.reset();
    }
    endRender();
}

void RealtimeContext::renderFrames(float* out, unsigned frames, const float* input, int inCh, bool underrun) {
    RenderThreadScope scope;
    const auto started = std::chrono::steady_clock::now();
    // Input always enters the ring as left/right pairs, with mono duplicated, so that popInput can
    // read pairs.
    if (input && inCh > 0) {
        for (unsigned i = 0; i < frames; ++i) {
            inputRing_->push(input[i * static_cast<unsigned>(inCh)]);
            inputRing_->push(inCh > 1 ? input[i * static_cast<unsigned>(inCh) + 1]
                                      : input[i * static_cast<unsigned>(inCh)]);
        }
    }
    const int ch = channels();
    // While suspended, no quantum is rendered: blockPos_ and the graph's time stay put and no load
    // is recorded. Pending edits are still applied.
    if (suspended_.load(std::memory_order_relaxed)) {
        // Time stands still, but edits still land so the queue drains and garbage comes back.
        applyPending();
        std::memset(out, 0, sizeof(float) * frames * static_cast<unsigned>(ch));
        return;
    }
    float* ptrs[MAX_BUS_CHANNELS];
    for (int c = 0; c < ch; ++c) ptrs[c] = block_.data() + static_cast<size_t>(c) * RENDER_QUANTUM;
    // A FIFO lets device buffers of any size sit on top of fixed quanta. blockPos_ starts at
    // RENDER_QUANTUM, so the first frame renders a quantum. Frames left over in a quantum are
    // carried into the next call.
    for (unsigned i = 0; i < frames; ++i) {
        if (blockPos_ == RENDER_QUANTUM) {
            renderQuantum(ptrs, ch);
            blockPos_ = 0;
        }
        for (int c = 0; c < ch; ++c) out[i * static_cast<unsigned>(ch) + static_cast<unsigned>(c)] = ptrs[c][blockPos_];
        ++blockPos_;
    }
    if (capture_) {
        const size_t n = frames * static_cast<size_t>(ch);
        for (size_t i = 0; i < n; ++i)
            if (!capture_->ring.push(out[i])) {
                capture_->dropped.fetch_add(1, std::memory_order_relaxed);
                break;
            }
    }
    const std::chrono::duration<double> busy = std::chrono::steady_clock::now() - started;
    // frames / sampleRate() is the buffer's duration. For example, 512 frames at 48000 Hz is
    // 0.0107 s.
    load_.record(busy.count(), frames / sampleRate(), underrun);
}

void RealtimeContext::nullLoop() {
    // Real-time pace without hardware: render one device buffer per period.
    std::vector<float> buf(static_cast<size_t>(bufferFrames_) * static_cast<size_t>(channels()));
    // At 256 frames and 48000 Hz the period is about 5.33 ms.
    const auto period = std::chrono::duration<double>(bufferFrames_ / sampleRate());
    auto next = std::chrono::steady_clock::now();
    while (running_.load()) {
        renderFrames(buf.data(), static_cast<unsigned>(bufferFrames_), nullptr, 0);
        // Advancing an absolute deadline keeps the pace from drifting with render time. After an
        // overrun, sleep_until returns at once until the schedule catches up.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
}

bool RealtimeContext::popInput(float* left, float* right) {
    for (int i = 0; i < RENDER_QUANTUM; ++i) {
        // An empty ring returns false only if no frame was read. A partial quantum returns true
        // and leaves the remaining samples as the caller left them.
        if (!inputRing_->pop(left[i])) return i > 0;
        // A missing right sample is filled by copying left.
        if (!inputRing_->pop(right[i])) right[i] = left[i];
    }
    return true;
}

namespace {

int rtCallback(void* out, void* in, unsigned int frames, double, RtAudioStreamStatus status, void* user) {
    auto* self = static_cast<RealtimeContext*>(user);
    self->renderFrames(static_cast<float*>(out), frames, static_cast<const float*>(in), self->inputChannels(),
                       (status & RTAUDIO_OUTPUT_UNDERFLOW) != 0);
    return 0;
}

} // namespace

LiveInputNode::LiveInputNode(Context& ctx)
    : AudioNode(ctx, 0, 1, {2, ChannelCountMode::Max, ChannelInterpretation::Speakers}, 2) {}

void LiveInputNode::process(RenderState& rs) {
    AudioBus& out = output(0);
    auto* rt = dynamic_cast<RealtimeContext*>(rs.context);
    // In any other Context, or when no input was opened, the output is a single silent channel.
    if (!rt || rt->inputChannels() == 0) {
        out.setChannels(1);
        out.setSilent();
        return;
    }
    out.setChannels(2);
    // Zeroing first means a partial popInput leaves silence after the frames that arrived.
    out.zero();
    if (!rt->popInput(out.channel(0), out.channel(1))) out.setSilent();
}

} // namespace sv
