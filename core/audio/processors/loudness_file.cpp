// Loudness of an audio file, read with libsndfile.
#include "core/audio/processors/loudness_file.hpp"

#include <memory>
#include <sndfile.h>
#include <vector>

namespace sv {

Result<FileLoudness> measureLoudnessFile(const std::string& path, TruePeakMethod method) {
    SF_INFO info{};
    // sf_strerror(nullptr) reports the reason the open failed.
    SNDFILE* raw = sf_open(path.c_str(), SFM_READ, &info);
    if (!raw) return fail("cannot read " + path + ": " + sf_strerror(nullptr));
    // The unique_ptr closes the file on every return below.
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(raw, sf_close);
    // Files outside 1-64 channels or 1 kHz to 1.536 MHz fail before any reading.
    if (info.channels < 1 || info.channels > 64 || info.samplerate < 1000 || info.samplerate > 1536000)
        return fail(path + ": unsupported channel count or sample rate");
    FileLoudness r;
    r.sampleRate = info.samplerate;
    r.channels = info.channels;
    LoudnessScan scan(info.samplerate, info.channels, method);
    constexpr sf_count_t PIECE = 8192;
    std::vector<float> buf(static_cast<size_t>(PIECE * info.channels));
    for (;;) {
        // Reads at most 8192 interleaved frames at a time and stops at the first empty or failing
        // read.
        const sf_count_t got = sf_readf_float(file.get(), buf.data(), PIECE);
        if (got <= 0) break;
        scan.pushInterleaved(buf.data(), static_cast<int>(got));
        r.frames += got;
    }
    // A read error is returned instead of a result over the partial data.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) return fail(path + ": " + sf_strerror(file.get()));
    r.report = scan.finish();
    return r;
}

} // namespace sv
