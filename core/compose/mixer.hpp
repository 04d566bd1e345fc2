// The seven-channel mixer the scene parts and the Tracker play through: settings (store key
// `mix`), the channel graph, applying settings, the kick pump, and the meters' reading.
#pragma once

#include "core/audio/engine/analyser_node.hpp"
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/util/json.hpp"

#include <array>
#include <memory>
#include <string>

namespace sv {

inline constexpr const char* MIX_KEY = "mix";

struct MixPart {
    const char* key;
    const char* name;
};
inline constexpr std::array<MixPart, 7> MIX_PARTS = {{{"drums", "Drums"},
                                                      {"chords", "Chords"},
                                                      {"bass", "Bass"},
                                                      {"melody", "Melody"},
                                                      {"counter", "Counter"},
                                                      {"vocal", "Vocal"},
                                                      {"tracker", "Tracker"}}};
// The channel index of a part; -1 for none.
int mixIndex(const std::string& part);

struct MixChannel {
    double vol = 0;                 // dB
    double pan = 0;                 // -1..1
    double lo = 0, mid = 0, hi = 0; // dB
    double duck = 0;                // pump amount 0-0.9
    bool mute = false, solo = false;
};

struct MixSettings {
    std::array<MixChannel, 7> ch;
    double rel = 0.18; // pump release, seconds
};

// The settings when nothing is stored.
MixSettings defaultMix();
// Stored records: missing fields take the channel defaults, values held to their ranges.
MixSettings normalizeMix(const Json& stored);
Json mixToJson(const MixSettings& m);
// Whether channel i sounds: not muted, and no channel soloed or this one soloed.
bool mixSounds(const MixSettings& m, size_t i);

struct MixChannelNodes {
    std::shared_ptr<GainNode> input;
    std::shared_ptr<BiquadFilterNode> lo, mid, hi;
    std::shared_ptr<GainNode> pump, vol;
    std::shared_ptr<StereoPannerNode> pan;
    std::shared_ptr<AnalyserNode> analyser;
};

struct Mixer {
    Context* ctx = nullptr;
    std::array<MixChannelNodes, 7> ch;
    AudioNode& input(size_t i) { return *ch[i].input; }
};

// The kits are level-matched as whole kits, hotter than one synth note: this puts a groove a few
// LU above the chords and melody at the default mix instead of about ten.
inline constexpr double DRUM_INPUT_DB = -6;

// input (DRUM_INPUT_DB on the drums channel) -> low shelf 140 Hz -> peaking 1200 Hz (Q 0.8) -> high shelf 6 kHz -> pump -> volume
// -> panner -> output, with an analyser (FFT 1024) after the panner.
Mixer buildMixer(Context& ctx, AudioNode& output);
// Volumes (10^(dB/20) when the channel sounds, else 0), pans and shelf gains.
void applyMix(Mixer& mixer, const MixSettings& m);
// At a kick: every channel but drums with a pump amount pulls towards 1 - amount (time constant
// 4 ms) and releases towards 1 from 30 ms later (time constant release / 3).
void mixDuck(Mixer& mixer, const MixSettings& m, double time);

// One channel's meter: RMS and peak of its latest 1024 samples.
struct MeterReading {
    double rms = 0, peak = 0;
};
MeterReading readMeter(const AnalyserNode& a);
// (RMS dB + 60) / 60 held to 0..1; "N dB" (whole dB) or "−∞" below 0.00001.
double meterFraction(const MeterReading& r);
std::string meterText(const MeterReading& r);

} // namespace sv
