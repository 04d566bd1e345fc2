// What a synth says when its cleaners removed invalid audio: the banner (at most once per 8 s,
// shown for 6 s) and the line for the error log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sv {

inline constexpr const char* INVALID_AUDIO_TEXT =
    "A sound produced invalid audio for a moment; it was silenced so playback could continue.";
inline constexpr const char* INVALID_AUDIO_HINT =
    "If it keeps happening, save Options \u2192 Diagnostics and send it.";
inline constexpr const char* PLACE_VOICES = "the synth voices";
inline constexpr const char* PLACE_RACK = "the effects rack";
inline constexpr double INVALID_AUDIO_EVERY_MS = 8000;
inline constexpr double INVALID_AUDIO_SHOW_MS = 6000;

// The banner: each sentence looked up in the active language by itself, joined by one space.
std::string invalidAudioBanner(const std::function<std::string(std::string_view)>& translate = {});

// "Synthesis patch: the synth voices produced invalid audio (12 samples removed) · Warm Pad".
std::string invalidAudioLog(bool mainSynth, std::string_view place, long long count,
                            std::string_view patchName);

// Lets the banner through at most once per INVALID_AUDIO_EVERY_MS of page time.
class InvalidAudioBanner {
  public:
    bool allow(double nowMs) {
        if (shown_ && nowMs - lastMs_ < INVALID_AUDIO_EVERY_MS) return false;
        shown_ = true;
        lastMs_ = nowMs;
        return true;
    }

  private:
    bool shown_ = false;
    double lastMs_ = 0;
};

} // namespace sv
