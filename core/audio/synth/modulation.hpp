// The modulation matrix of a voice: its per-voice sources, the parameters each destination
// reaches, the curve shaping and the same-oscillator exclusion.
#pragma once

#include "core/audio/synth/mseg_source.hpp"
#include "core/audio/synth/synth_sources.hpp"
#include "core/audio/synth/voice.hpp"

namespace sv {

struct ModTarget {
    double scale = 0;
    std::vector<AudioParam*> params;
};

// The parameters a destination reaches in a voice, grouped by scale (amount 1 gives `scale`);
// the parameters of oscillator `srcOsc` (0-7, or -1) are left out.
std::vector<ModTarget> modTargets(SynthVoice& v, const Patch& p, std::string_view dst, int srcOsc);

// The oscillator index of a source key "osc1".."osc8", else -1.
int modSourceOsc(std::string_view src);

// Rewires every route of the voice from the patch's matrix. `atStart`: the note starts at t (the
// mod envelope runs its attack); otherwise it enters at its sustain.
void wireMods(SynthVoice& v, const Patch& p, Context& ctx, SynthSources& sources, double t, bool atStart);
void unwireMods(SynthVoice& v);

// Moves every route's gain to its slot's amount x scale from `now`. Answers false when the
// wired slots no longer match the matrix (a rewire is due).
bool modsLiveUpdate(SynthVoice& v, const Patch& p, double now);

} // namespace sv
