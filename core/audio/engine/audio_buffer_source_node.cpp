// Buffer playback with linear interpolation and wrapping loop points.
#include "core/audio/engine/audio_buffer_source_node.hpp"
#include "core/audio/engine/context.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// Both parameters get fixRate() before any value is set. The options then go through the same
// setters used later, so each becomes a render-side command. No buffer command is sent when the
// options hold none.
AudioBufferSourceNode::AudioBufferSourceNode(Context& ctx, const AudioBufferSourceOptions& o)
    : ScheduledSourceNode(ctx, 0, 1, {2, ChannelCountMode::Max, ChannelInterpretation::Speakers}, 2),
      playbackRate(*this, "playbackRate", 1, -3.4028235e38f, 3.4028235e38f, AutomationRate::KRate),
      detune(*this, "detune", 0, -3.4028235e38f, 3.4028235e38f, AutomationRate::KRate) {
    playbackRate.fixRate();
    detune.fixRate();
    playbackRate.setValue(o.playbackRate);
    detune.setValue(o.detune);
    if (o.buffer) setBuffer(o.buffer);
    setLoop(o.loop);
    setLoopStart(o.loopStart);
    setLoopEnd(o.loopEnd);
}

// holder_ is the render-side holder currently installed. Holders it replaced were handed back from
// applyCommand instead of being deleted here.
AudioBufferSourceNode::~AudioBufferSourceNode() { delete holder_; }

// buffer_ is the control-side record that makes a second call fail. The render side gets its own
// shared_ptr inside a BufferHolder sent as the command payload, which keeps the buffer alive until
// that holder is deleted.
bool AudioBufferSourceNode::setBuffer(std::shared_ptr<const AudioBuffer> b) {
    if (buffer_ || !b) return false;
    buffer_ = b;
    auto* h = new BufferHolder;
    h->buffer = std::move(b);
    sendCommand(OP_BUFFER, 0, 0, h);
    return true;
}

void AudioBufferSourceNode::setLoop(bool on) {
    loop_ = on;
    sendCommand(OP_LOOP, on ? 1 : 0);
}
// Non-finite loop points are dropped without effect. A finite one, even a negative one, is
// forwarded, and process() decides whether the pair is usable.
void AudioBufferSourceNode::setLoopStart(double s) {
    if (std::isfinite(s)) sendCommand(OP_LOOP_START, s);
}
void AudioBufferSourceNode::setLoopEnd(double s) {
    if (std::isfinite(s)) sendCommand(OP_LOOP_END, s);
}

// A negative finite duration is accepted and means play to the end. Offset and duration are sent
// before ScheduledSourceNode::start is called.
bool AudioBufferSourceNode::start(double when, double offset, double duration) {
    if (started() || !std::isfinite(offset) || offset < 0 || !std::isfinite(duration)) return false;
    sendCommand(OP_OFFSET, offset, duration);
    return ScheduledSourceNode::start(when);
}

// The returned pointer is what the caller disposes of. OP_BUFFER swaps in the new holder and
// returns the old one, which is null the first time. Scalar ops return ptr untouched.
Garbage* AudioBufferSourceNode::applyCommand(int op, double a, double b, Garbage* ptr) {
    switch (op) {
    case OP_BUFFER: {
        Garbage* old = holder_;
        holder_ = static_cast<BufferHolder*>(ptr);
        return old;
    }
    case OP_LOOP:
        rLoop_ = a != 0;
        return ptr;
    case OP_LOOP_START:
        rLoopStart_ = a;
        return ptr;
    case OP_LOOP_END:
        rLoopEnd_ = a;
        return ptr;
    case OP_OFFSET:
        offset_ = a;
        duration_ = b;
        return ptr;
    default:
        return ScheduledSourceNode::applyCommand(op, a, b, ptr);
    }
}

void AudioBufferSourceNode::process(RenderState& rs) {
    AudioBus& out = output(0);
    const AudioBuffer* buf = holder_ ? holder_->buffer.get() : nullptr;
    // Output channels are capped at 2, the output capacity. With no buffer the output has one
    // channel.
    out.setChannels(buf ? std::min(buf->numberOfChannels(), 2) : 1);
    int b = 0, e = 0;
    if (!activeRange(rs, b, e) || !buf || buf->length() == 0) {
        out.setSilent();
        return;
    }
    const double bufRate = buf->sampleRate();
    const int64_t len = buf->length();
    playbackRate.compute(rs);
    detune.compute(rs);
    // step is the number of buffer frames advanced per output frame. Example: rate 1, detune 1200
    // cents and a 44100 Hz buffer in a 48000 Hz context give 2 * 44100 / 48000 = 1.8375.
    const double step = playbackRate.first() * std::exp2(detune.first() / 1200.0) * bufRate / rs.rate;
    // On the first active quantum, the offset is converted to buffer frames and clamped to the
    // length. played_ starts at |lead| so the duration counts from the exact start time.
    if (!playing_) {
        playing_ = true;
        // The first frame lies a fraction of a frame after the start time: play from there.
        const double lead = startLead(rs.rate) * step;
        pos_ = std::min(offset_ * bufRate + lead, static_cast<double>(len));
        played_ = std::abs(lead);
    }
    // Loop points are used only when looping and 0 <= start < end, and the end is clamped to the
    // buffer. Example: 1000 frames at 1000 Hz with loopStart 1.5 gives ls 1500, which is >= le
    // 1000, so the loop starts at 0.
    double ls = 0, le = static_cast<double>(len);
    if (rLoop_ && rLoopStart_ >= 0 && rLoopEnd_ > 0 && rLoopStart_ < rLoopEnd_) {
        ls = rLoopStart_ * bufRate;
        le = std::min(rLoopEnd_ * bufRate, static_cast<double>(len));
        if (ls >= le) ls = 0;
    }
    const int ch = out.channels();
    const double durFrames = duration_ >= 0 ? duration_ * bufRate : -1;
    int stopAt = e;
    // The whole quantum is zeroed, so frames outside [b, e) and frames after an end stay silent.
    for (int c = 0; c < ch; ++c) std::fill(out.channel(c), out.channel(c) + RENDER_QUANTUM, 0.0f);
    double pos = pos_, played = played_;
    bool ended = false;
    for (int i = b; i < e; ++i) {
        if (rLoop_) {
            // Playing may begin before the loop; it wraps once it passes the loop's end.
            if (pos >= le || (step < 0 && pos < ls)) {
                // fmod keeps the sign of pos - ls, so reverse play needs the add below. Example:
                // ls 100, le 200, pos 95 gives fmod(-5, 100) = -5, then 95, then 195. Going
                // forward, pos 205 gives 105.
                const double span = le - ls;
                if (span <= 0) {
                    ended = true;
                    stopAt = i;
                    break;
                }
                pos = ls + std::fmod(pos - ls, span);
                if (pos < ls) pos += span;
            }
        } else if (pos >= static_cast<double>(len) || pos < 0) {
            // Without a loop, running off either end of the buffer ends playback.
            ended = true;
            stopAt = i;
            break;
        }
        // played grows by |step| per output frame, so the limit counts buffer frames traversed in
        // either direction.
        if (durFrames >= 0 && played >= durFrames) {
            ended = true;
            stopAt = i;
            break;
        }
        // Linear interpolation: pos 10.25 gives s[10] + 0.25 * (s[11] - s[10]). Inside a loop, the
        // neighbour past the loop end is the loop start. Past the buffer end it is 0.
        const int64_t k = static_cast<int64_t>(pos);
        const double fr = pos - static_cast<double>(k);
        int64_t k1 = k + 1;
        if (rLoop_ && static_cast<double>(k1) >= le) k1 = static_cast<int64_t>(ls);
        for (int c = 0; c < ch; ++c) {
            const float* s = buf->channel(c);
            const float a = s[k];
            const float bb = k1 < len ? s[k1] : 0.0f;
            out.channel(c)[i] = static_cast<float>(a + (bb - a) * fr);
        }
        pos += step;
        played += std::abs(step);
    }
    (void)stopAt;
    pos_ = pos;
    played_ = played;
    // The output is marked audible even when playback ended mid-quantum. The zeros written earlier
    // fill the rest.
    out.setAudible();
    if (ended) finish(rs);
}

} // namespace sv
