// Wavetable import from audio files and export as 2048-sample frames.
#include "core/audio/wavetable/wt_import.hpp"

#include "core/audio/engine/audio_buffer.hpp"
#include "core/util/number.hpp"

#include <filesystem>

namespace sv {
namespace {

// Fewer samples than this hold no useful cycle (harmonic 1 needs 3, a shape needs a few more).
constexpr size_t MIN_CYCLE = 8;
constexpr double EXPORT_RATE = 44100;

// The result keeps ok = false and no frames; only the message is set.
WtImport failed(const std::string& reason) {
    WtImport r;
    r.message = "Could not import: " + reason + ". Use a WAV with one cycle, or 2048-sample frames.";
    return r;
}

} // namespace

// L = 6144 gives 2048, L = 600 gives 600 (one cycle), and L = 5120 gives 1024. L = 4352 gives 256
// (17 frames). L = 5000 falls back to 2048: two frames, with 904 samples dropped.
size_t wtFrameSize(size_t L) {
    if (L < MIN_CYCLE) return 0;
    if (L % 2048 == 0) return 2048;
    if (L <= 4096) return L;
    if (L % 1024 == 0) return 1024;
    if (L % 256 == 0 && L / 256 <= 256) return 256;
    return 2048;
}

WtImport importWtSamples(const std::vector<float>& samples, const std::string& name) {
    const size_t size = wtFrameSize(samples.size());
    if (size == 0) return failed("File is too short");
    const size_t count = samples.size() / size;
    if (count == 0) return failed("File is too short");
    std::vector<std::vector<float>> cycles;
    cycles.reserve(count);
    // Each frame is copied out; samples past count × size are not used.
    for (size_t i = 0; i < count; ++i)
        cycles.emplace_back(samples.begin() + static_cast<ptrdiff_t>(i * size),
                            samples.begin() + static_cast<ptrdiff_t>((i + 1) * size));
    WtImport r;
    r.ok = true;
    r.name = name;
    r.frames = tableFromCycles(cycles);
    r.message = "Imported \u201c" + name + "\u201d: " + numText(static_cast<double>(count)) + " frame" +
                (count > 1 ? "s" : "") + " of " + numText(static_cast<double>(size)) + " samples" +
                (count > WT_FRAMES ? " (thinned to 16)" : "") + ", 64 harmonics each.";
    // The hint appears only for a multi-frame file that was cut into frames other than 2048
    // samples.
    if (size != 2048 && count > 1) r.message += " Frame size guessed; tables made for Serum/Vital use 2048.";
    return r;
}

WtImport importWtFile(const std::string& path) {
    auto decoded = readAudioFile(path);
    if (!decoded) return failed("this file could not be read as audio");
    const AudioBuffer& b = decoded.value();
    std::vector<float> first;
    // Only channel 0 is read; a buffer with no channels leaves `first` empty, which fails as too
    // short.
    if (b.numberOfChannels() > 0) first.assign(b.channel(0), b.channel(0) + b.length());
    return importWtSamples(first, std::filesystem::path(path).stem().string());
}

Result<bool> exportWtFile(const std::string& name, const std::string& path) {
    std::vector<WtFrame> frames;
    // A user table is exported with its own frame count. If it is not found, or the name is not a
    // user name, 16 frames are sampled at k / 15 through wtCoeffs, so an unknown name exports
    // "Basic shapes".
    if (name.starts_with(WT_USER_PREFIX)) {
        if (auto u = findUserWt(name.substr(WT_USER_PREFIX.size()))) frames = u->frames;
    }
    if (frames.empty())
        for (int k = 0; k < WT_FRAMES; ++k)
            frames.push_back(wtCoeffs(name, static_cast<double>(k) / (WT_FRAMES - 1)));
    AudioBuffer out(1, static_cast<int64_t>(frames.size()) * WT_SIZE, EXPORT_RATE);
    float* d = out.channel(0);
    for (size_t k = 0; k < frames.size(); ++k) {
        // wtFrameSamples defaults to WT_SIZE samples, matching the WT_SIZE stride of the buffer.
        const std::vector<float> s = wtFrameSamples(frames[k]);
        std::copy(s.begin(), s.end(), d + k * WT_SIZE);
    }
    return writeWavFloat(path, out);
}

} // namespace sv
