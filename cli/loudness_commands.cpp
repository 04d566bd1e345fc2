// sonorvale-cli loudness FILE: momentary and short-term maxima, integrated loudness and true
// peak of an audio file, as JSON.
#include "cli/command_registry.hpp"
#include "core/audio/processors/loudness_file.hpp"
#include "core/util/json.hpp"

#include <cmath>
#include <iostream>

namespace sv::cli {
namespace {

// One decimal more than meters show; silence (-inf) and unreadable values are null.
Json level(double v) {
    if (!std::isfinite(v)) return nullptr;
    return std::round(v * 100) / 100;
}

int runLoudness(const std::string& path) {
    const auto r = measureLoudnessFile(path);
    if (!r.ok()) {
        std::cerr << "error: " << r.error() << "\n";
        return 1;
    }
    const LoudnessReport& l = r->report;
    Json out = {{"file", path},
                {"sampleRate", jsNum(r->sampleRate)},
                {"channels", r->channels},
                {"seconds", std::round(r->frames / r->sampleRate * 1000) / 1000},
                {"momentaryMax", level(l.momentaryMax)},
                {"shortTermMax", level(l.shortTermMax)},
                {"integrated", level(l.integrated)},
                {"truePeak", level(l.truePeak)}};
    // The report is printed before the NaN check, so a file with non-number samples still shows
    // its JSON on standard output while exiting with 1.
    std::cout << out.dump(2) << "\n";
    if (std::isnan(l.integrated)) {
        std::cerr << "error: the file holds samples that are not numbers\n";
        return 1;
    }
    return 0;
}

const RegisterGroup loudnessGroup{
    {"loudness", [](CLI::App& app, const CommonOptions&, int& exitCode) {
         // Shared with the callback so the path outlives this registration lambda.
         auto path = std::make_shared<std::string>();
         auto* sub = app.add_subcommand("loudness",
                                        "measure an audio file: momentary and short-term maximum, integrated "
                                        "loudness (LUFS) and true peak (dBTP)");
         sub->add_option("file", *path, "the audio file (WAV or another format libsndfile reads)")
             ->required();
         sub->callback([path, &exitCode] { exitCode = runLoudness(*path); });
     }}};

} // namespace
} // namespace sv::cli
