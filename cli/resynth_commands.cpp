// sonorvale-cli resynth: the pitch and harmonic frames of one recorded note in a WAV file, as JSON.
#include "cli/command_registry.hpp"
#include "core/audio/engine/audio_buffer.hpp"
#include "core/instruments/resynth.hpp"

#include <iostream>
#include <memory>

namespace sv::cli {
namespace {

// frames defaults to 8. The option check allows only 1, 4 or 8.
struct ResynthArgs {
    std::string file;
    int frames = 8;
};

int runResynth(const ResynthArgs& a) {
    auto buf = readAudioFile(a.file);
    if (!buf) {
        std::cerr << "error: " << buf.error() << "\n";
        return 1;
    }
    const AudioBuffer& b = buf.value();
    // Channel 0 is always the left input. A mono file passes an empty right span, and channels
    // after the second are not used.
    const std::vector<float>& left = b.channelData(0);
    const std::span<const float> right =
        b.numberOfChannels() > 1 ? std::span<const float>(b.channelData(1)) : std::span<const float>();
    const ResynthResult r = resynth(left, right, b.sampleRate(), a.frames);
    std::cout << resynthJson(r).dump() << "\n";
    // The JSON is printed even when analysis fails. The exit code follows r.ok.
    return r.ok ? 0 : 1;
}

const RegisterGroup resynthGroup{
    {"resynth", [](CLI::App& app, const CommonOptions&, int& exitCode) {
         auto args = std::make_shared<ResynthArgs>();
         auto* sub = app.add_subcommand(
             "resynth", "measure the pitch and harmonic levels of one recorded note (additive frames)");
         sub->add_option("file", args->file, "audio file (WAV)")->required();
         sub->add_option("--frames", args->frames, "spectral frames: 1, 4 or 8")
             ->check(CLI::IsMember({1, 4, 8}));
         sub->callback([args, &exitCode] { exitCode = runResynth(*args); });
     }}};

} // namespace
} // namespace sv::cli
