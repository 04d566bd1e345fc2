// The seven drum synthesis models and the classic fixed sounds, each building one hit's graph.
#pragma once

#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/instruments/drums/drum_graph.hpp"

#include <string>

namespace sv {

// Plays one hit of a model into b.dest; answers the hit gain (the node chokes act on).
// Throws std::invalid_argument for an unknown model.
std::shared_ptr<GainNode> dsPlayModel(HitBuilder& b, const std::string& model, const DrumParams& p, double t,
                                      double v);

// The classic sound of a voice key (nothing for an unknown key).
void dsClassic(HitBuilder& b, const std::string& key, double t, double v);

// drums.noise options.
struct DrumNoiseOpts {
    BiquadType type = BiquadType::Highpass;
    double f = 7000, q = 0.7, dec = 0.05, v = 0.5;
};
// A hit of the shared noise through a biquad; its gain falls from v to 0.001 at the decay.
void dsNoiseHit(HitBuilder& b, double t, const DrumNoiseOpts& o);
// An oscillator whose gain falls exponentially from the level to 0.001 at the decay.
void dsToneHit(HitBuilder& b, double t, double freq, double level = 0.4, double decay = 0.12,
               OscillatorType wave = OscillatorType::Sine);
// A metronome click: accent 2, 1, 0, or anything else for a ghost click.
void dsClickHit(HitBuilder& b, double t, int accent);

} // namespace sv
