// One sounding note of a Synth: the nodes it built and the values its release, live updates and
// modulation wiring work from.
#pragma once

#include "core/audio/engine/audio_buffer.hpp"
#include "core/audio/engine/biquad_filter_node.hpp"
#include "core/audio/engine/constant_source_node.hpp"
#include "core/audio/engine/context.hpp"
#include "core/audio/engine/delay_node.hpp"
#include "core/audio/engine/gain_node.hpp"
#include "core/audio/engine/oscillator_node.hpp"
#include "core/audio/engine/processor_node.hpp"
#include "core/audio/engine/stereo_panner_node.hpp"
#include "core/audio/engine/wave_shaper_node.hpp"
#include "core/audio/patch/patch.hpp"
#include "core/audio/synth/mseg_source.hpp"
#include "core/util/random.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sv {

// Gain of one oscillator part at level 1 in a voice's mix.
inline constexpr double PART_GAIN = 0.32;
// Time constant, in seconds, of the glide a live edit takes to its new value.
inline constexpr double LIVE_TAU = 0.02;

// How an oscillator slot sounds: standard nodes, a processor, or nothing.
enum class OscKind { None, Basic, Noise, Va, VaNat, Wtw, Wt, Fm, Fm4, Smp, Gran, Phys, Add, Fmx, Wc, Chip };

// A frequency parameter with the factor it carries relative to the note's oscillator frequency,
// so glide and retuning can move every one of them together.
struct FreqParam {
    AudioParam* param = nullptr;
    double mult = 1;
};

// One unison copy of a standard-node part.
struct UnisonCopy {
    AudioNode* out = nullptr;          // the copy before its panner (the cross-FM source)
    std::vector<AudioParam*> detunes;  // each sits at the oscillator's detune + offset
    double offset = 0;                 // unison tuning offset, cents
    std::vector<OscillatorNode*> oscs; // basic, vanat: the oscillator; wt: frames i0 and i0 + 1
    std::vector<GainNode*> weights;    // wt: the frame weights
    OscillatorNode* fmMod = nullptr;   // fm: the modulator
    GainNode* fmDev = nullptr;         // fm: deviation in Hz into the carrier's frequency
    StereoPannerNode* pan = nullptr;   // processor unison: the copy's panner
};

struct Fm4Operator {
    OscillatorNode* osc = nullptr;
    GainNode* gain = nullptr;
    double freq = 0; // Hz at the note's start
    double peak = 0; // carrier: amplitude; modulator: deviation in Hz
    bool carrier = false;
    Fm4Op op; // the settings the operator started with
};

struct OscPart {
    int index = 0; // oscillator slot 0..7
    OscKind kind = OscKind::None;
    int n = 1;         // unison copies
    double target = 0; // oscillator frequency, Hz
    double cost = 0;
    std::shared_ptr<GainNode> gain; // the level; the part's signal
    std::vector<UnisonCopy> copies;
    std::vector<FreqParam> freqs;
    std::vector<AudioParam*> detunes; // every detune of the part (pitch modulation, bend)
    std::vector<Fm4Operator> ops;
    // Processor oscillators: one node, or one per unison copy for Phys and FM Lab (each is a
    // whole voice of the model).
    std::vector<std::shared_ptr<ProcessorNode>> procs;
    std::vector<SpecFrame> sentSpec; // Add: the frames the nodes last received
    Json sentFmx;                    // FM Lab: the structure the nodes last received
    std::vector<std::shared_ptr<ScheduledSourceNode>> sources;
    std::vector<std::shared_ptr<AudioNode>> nodes; // keeps every node of the part alive
};

enum class StageKind { Biquad, Processor, Formant };

struct FilterStage {
    StageKind kind = StageKind::Biquad;
    AudioParam* freq = nullptr;
    AudioParam* detune = nullptr;
    AudioParam* q = nullptr;
    AudioParam* drive = nullptr; // processor stages
    AudioParam* morph = nullptr; // cb-vcf stages
    bool svf = false;            // a state-variable stage (the morph destination)
    double qScale = 1;
    double mult = 1;     // frequency = Filter 1's envelope value x mult
    bool second = false; // a Filter 2 stage
};

// A comb built from standard nodes: its delay follows the cutoff, its feedback the resonance.
struct CombLoop {
    DelayNode* delay = nullptr;
    GainNode* feedback = nullptr;
    double kt = 1;
    bool second = false;
};

struct VoiceFilter {
    AudioNode* in = nullptr;
    AudioNode* out = nullptr;
    std::vector<FilterStage> stages;
    std::vector<CombLoop> combs;
    std::vector<std::shared_ptr<AudioNode>> nodes;
    std::vector<std::shared_ptr<ProcessorNode>> procs;
    double cut0 = 0, sus = 0;        // Filter 1's envelope start and sustain, Hz
    double cutoff1 = 0, cutoff2 = 0; // the cutoffs the note started with
    double cost = 0;
};

// A modulation route as wired: the source feeds `first` (the shaper, or the gain when linear).
struct ModRoute {
    int slot = 0;
    double scale = 0; // what an amount of 1 gives, source factor included
    AudioNode* src = nullptr;
    std::shared_ptr<WaveShaperNode> shaper;
    std::shared_ptr<GainNode> gain;
};

// An edge from a node the voice does not own into one of its parameters.
struct ExternalEdge {
    AudioNode* src = nullptr;
    AudioParam* param = nullptr;
};

struct SynthVoice {
    int midi = 60;
    double velE = 0.8; // velocity after the curve
    double vel = 1;    // amplitude peak
    double start = 0;
    double freq = 0; // note frequency, Hz
    std::vector<OscPart> parts;
    VoiceFilter filter;
    std::shared_ptr<GainNode> mixer, amp, trem;
    std::shared_ptr<StereoPannerNode> pan;
    Env aenv, fenv, menv;
    Mseg mseg;
    std::vector<ModRoute> mods;
    std::vector<ExternalEdge> external;
    std::shared_ptr<GainNode> ringWet, ringDry;    // ring modulation or AM, when wired
    std::vector<std::shared_ptr<AudioNode>> nodes; // voice-level nodes besides the parts
    std::vector<std::shared_ptr<ScheduledSourceNode>> sources;
    // Per-voice modulation sources, made on first use.
    std::shared_ptr<ConstantSourceNode> menvSrc, pressSrc, slideSrc, velSrc, keySrc, randSrc, bendSrc;
    std::shared_ptr<MsegSourceNode> msegSrc;
    double press = 0, slide = 0;
    double rand = 0; // fixed for the voice, -1..1
    bool released = false, stolen = false;
    // A stub for a voice that sounds inside the synth's unified processor, under this id: it
    // holds no nodes and counts for voice caps and stealing only.
    bool unified = false;
    int uid = 0;
    double end = std::numeric_limits<double>::infinity();
    double disconnectAt = std::numeric_limits<double>::infinity();
    double cost = 1;
};

// What building a voice needs besides the patch.
struct VoiceBuild {
    Context& ctx;
    const Patch& p;
    Rng& rng;
    double t = 0;
    double f = 440;                  // note frequency
    std::optional<double> glideFrom; // note frequency to glide from
    double velE = 0.8;
    std::shared_ptr<const AudioBuffer> noise;
};

// Sets a frequency parameter to f x mult at t, or glides there from `from` x mult.
void setFreq(AudioParam& param, double mult, double f, double t, std::optional<double> from, double glide);

// Applies an attack-decay-sustain shape: 0 (or `from`) at t, linear to `peak` at t + attack, then
// towards `sustain` with time constant tau.
void adsShape(AudioParam& param, double t, double from, double peak, double attack, double sustain,
              double tau);

} // namespace sv
