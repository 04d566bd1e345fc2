// AudioBuffer storage and the WAV edge (libsndfile, soxr).
#include "core/audio/engine/audio_buffer.hpp"

#include <algorithm>
#include <cmath>
#include <sndfile.h>
#include <soxr.h>

namespace sv {

// Negative channel or frame counts are clamped to 0. The samples start at zero.
AudioBuffer::AudioBuffer(int channels, int64_t frames, double sampleRate)
    : data_(static_cast<size_t>(std::max(channels, 0)),
            std::vector<float>(static_cast<size_t>(std::max<int64_t>(frames, 0)), 0.0f)),
      frames_(std::max<int64_t>(frames, 0)), rate_(sampleRate) {}

// Writes 32-bit float WAV at the sample rate rounded to an integer, for example 44100.4 becomes
// 44100. Frames are interleaved and written 4096 at a time.
Result<bool> writeWavFloat(const std::string& path, const AudioBuffer& b) {
    if (b.numberOfChannels() < 1) return fail("the buffer has no channels");
    SF_INFO info{};
    info.channels = b.numberOfChannels();
    info.samplerate = static_cast<int>(std::lround(b.sampleRate()));
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return fail("cannot write " + path + ": " + sf_strerror(nullptr));
    const int ch = b.numberOfChannels();
    std::vector<float> inter(static_cast<size_t>(4096 * ch));
    for (int64_t pos = 0; pos < b.length(); pos += 4096) {
        const int64_t n = std::min<int64_t>(4096, b.length() - pos);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < ch; ++c)
                inter[static_cast<size_t>(i * ch + c)] = b.channel(c)[pos + i];
        // On a short write the file is closed and an error returned, which can leave a partly
        // written file.
        if (sf_writef_float(f, inter.data(), n) != n) {
            sf_close(f);
            return fail("cannot write " + path);
        }
    }
    sf_close(f);
    return true;
}

Result<AudioBuffer> readAudioFile(const std::string& path, double targetRate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return fail("cannot read " + path + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate <= 0 || info.frames < 0) {
        sf_close(f);
        return fail("not an audio file: " + path);
    }
    const int ch = info.channels;
    // The whole file is read at once. got can be less than info.frames, and the buffer holds only
    // what was read.
    std::vector<float> inter(static_cast<size_t>(info.frames * ch));
    const sf_count_t got = sf_readf_float(f, inter.data(), info.frames);
    sf_close(f);
    AudioBuffer b(ch, got, info.samplerate);
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < ch; ++c) b.channel(c)[i] = inter[static_cast<size_t>(i * ch + c)];
    // A target of 0 or below, or one equal to the file's rate, returns the samples as read.
    if (targetRate <= 0 || std::abs(targetRate - info.samplerate) < 1e-9) return b;
    // Rounds up. For example, 1000 frames from 44100 to 48000 gives 1088.43, so 1089 frames.
    const int64_t outFrames =
        static_cast<int64_t>(std::ceil(static_cast<double>(got) * targetRate / info.samplerate));
    AudioBuffer r(ch, outFrames, targetRate);
    // Each channel is resampled separately. Frames soxr does not fill stay zero, because r starts
    // zeroed.
    for (int c = 0; c < ch; ++c) {
        size_t done = 0;
        soxr_error_t err = soxr_oneshot(info.samplerate, targetRate, 1, b.channel(c),
                                        static_cast<size_t>(got), nullptr, r.channel(c),
                                        static_cast<size_t>(outFrames), &done, nullptr, nullptr,
                                        nullptr);
        if (err) return fail(std::string("cannot resample ") + path + ": " + err);
    }
    return r;
}

} // namespace sv
