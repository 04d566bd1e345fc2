// Texts of the invalid-audio reports.
#include "core/audio/synth/invalid_audio.hpp"

#include "core/util/number.hpp"

namespace sv {

std::string invalidAudioBanner(const std::function<std::string(std::string_view)>& translate) {
    // With no translator given, each sentence is used as written. Otherwise the two sentences are
    // looked up separately, so each keeps its own translation key.
    auto tr = [&](std::string_view s) { return translate ? translate(s) : std::string(s); };
    return tr(INVALID_AUDIO_TEXT) + " " + tr(INVALID_AUDIO_HINT);
}

std::string invalidAudioLog(bool mainSynth, std::string_view place, long long count,
                            std::string_view patchName) {
    std::string s = mainSynth ? "Synthesis patch" : "a synth";
    s += ": ";
    s += place;
    // The count is converted to double only so that numText formats it.
    s += " produced invalid audio (" + numText(static_cast<double>(count)) + " samples removed)";
    // An empty patch name also drops the middle-dot separator, so the line then ends at the
    // closing parenthesis.
    if (!patchName.empty()) {
        s += " \u00b7 ";
        s += patchName;
    }
    return s;
}

} // namespace sv
