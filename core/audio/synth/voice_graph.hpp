// Building a voice's graph for a note, and the ways it ends: release, kill, steal, disconnect.
#pragma once

#include "core/audio/synth/synth_sources.hpp"
#include "core/audio/synth/voice.hpp"

namespace sv {

// Builds a voice for b.f at b.t into `bus`: oscillator parts, cross-FM, filter, amplitude
// envelope, tremolo, panner, pitch bend and the modulation matrix.
std::shared_ptr<SynthVoice> buildVoice(VoiceBuild& b, int midi, double vel, SynthSources& sources,
                                       AudioNode& bus);

// The amplitude envelope's value at t.
double envAt(const SynthVoice& v, double t);

// Release at t: envelopes move to their ends; sources stop at v.end.
void releaseVoice(SynthVoice& v, const Patch& p, double t);
// A quick fade for a voice pushed out by the caps (0.02 s linear from now).
void killVoice(SynthVoice& v, double now);
// A fade of a few milliseconds from max(t, now), for retriggered keys and the tail cap.
void stealVoice(SynthVoice& v, double t, double now);
// Detaches every node of the voice from the graph and stops its processors.
void disconnectVoice(SynthVoice& v, AudioNode& bus);

// Every frequency parameter of the voice moves to midi's frequency x its multiplier.
void retuneVoice(SynthVoice& v, int midi, double t, double tau);

} // namespace sv
