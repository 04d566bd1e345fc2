// The factory patch table: each patch a partial description merged into Init by mkPatch.
#include "core/instruments/presets.hpp"

#include "core/audio/patch/patch_builtin.hpp"
#include "core/instruments/add_shapes.hpp"
#include "core/instruments/fmlab/fml_presets.hpp"
#include "core/instruments/fmlab/fml_synth.hpp"
#include "core/instruments/presets_osc_groups.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace sv {

namespace {

// Classic group: the plain oscillator shapes.
constexpr PresetDef CLASSIC[] = {
    {"Fat bass", R"({"trim":-20,"osc":[{"wave":"sawtooth","oct":-1,"level":0.8},
      {"on":true,"wave":"square","oct":-1,"detune":6,"level":0.5},
      {"on":true,"wave":"sine","oct":-2,"level":0.6}],
      "filter":{"type":"lowpass","cutoff":320,"res":2,"env":0.45,"track":0.3,"slope":24},
      "fenv":{"a":0.002,"d":0.22,"s":0.15,"r":0.15},"aenv":{"a":0.003,"d":0.3,"s":0.75,"r":0.12},
      "fx":{"drive":0.25}})"},
    {"Acid line", R"({"trim":-22,"osc":[{"wave":"sawtooth","oct":-1,"level":0.8}],
      "filter":{"type":"lowpass","cutoff":380,"res":14,"env":0.6,"track":0.3,"slope":24},
      "fenv":{"a":0.002,"d":0.18,"s":0,"r":0.1},"aenv":{"a":0.002,"d":0.25,"s":0.8,"r":0.08},
      "voice":{"mode":"legato","velAmp":0.4},"glide":0.06,
      "mods":[{"src":"vel","dst":"cutoff","amt":0.25}],
      "fx":{"drive":0.3,"dmix":0.12,"dtime":0.375,"fb":0.3}})"},
    {"Warm pad", R"({"trim":0.5,"osc":[{"wave":"sawtooth","level":0.55,"uni":3,"spread":12},
      {"on":true,"wave":"triangle","oct":1,"detune":-5,"level":0.35}],
      "filter":{"type":"lowpass","cutoff":1400,"res":1.2,"env":0.15,"track":0.4},
      "fenv":{"a":0.8,"d":1.5,"s":0.5,"r":1.5},"aenv":{"a":0.7,"d":1,"s":0.85,"r":1.6},
      "lfo1":{"wave":"sine","rate":0.25},"mods":[{"src":"lfo1","dst":"cutoff","amt":0.08}],
      "fx":{"chorus":0.4,"rmix":0.3,"rsize":3.5}})"},
    {"Pluck",
     R"({"trim":6.5,"osc":[{"wave":"sawtooth","level":0.7},{"on":true,"wave":"square","detune":-7,"level":0.35}],
      "filter":{"type":"lowpass","cutoff":600,"res":3,"env":0.6,"track":0.5},
      "fenv":{"a":0.001,"d":0.18,"s":0,"r":0.15},"aenv":{"a":0.002,"d":0.35,"s":0,"r":0.3},
      "fx":{"dmix":0.18,"dtime":0.25,"fb":0.3,"rmix":0.15}})"},
    {"Brass",
     R"({"trim":1,"osc":[{"wave":"sawtooth","level":0.7},{"on":true,"wave":"sawtooth","detune":8,"level":0.5}],
      "filter":{"type":"lowpass","cutoff":900,"res":1.5,"env":0.45,"track":0.5},
      "fenv":{"a":0.06,"d":0.4,"s":0.55,"r":0.2},"aenv":{"a":0.05,"d":0.3,"s":0.85,"r":0.25},
      "lfo1":{"rate":5.5},"mods":[{"src":"lfo1","dst":"pitch","amt":0.006}],"fx":{"rmix":0.18}})"},
    {"Wobble", R"({"trim":-22,"osc":[{"wave":"sawtooth","oct":-1,"level":0.75},
      {"on":true,"wave":"square","oct":-1,"detune":9,"level":0.45}],
      "filter":{"type":"lowpass","cutoff":300,"res":8,"env":0.1,"track":0.2,"slope":24},
      "aenv":{"a":0.005,"d":0.2,"s":0.9,"r":0.12},
      "lfo1":{"wave":"sine","rate":3},"mods":[{"src":"lfo1","dst":"cutoff","amt":0.55}],
      "fx":{"drive":0.35}})"},
    {"Glass bell",
     R"({"trim":2,"osc":[{"wave":"sine","level":0.7},{"on":true,"wave":"sine","oct":1,"detune":558,"level":0.35},
      {"on":true,"wave":"sine","oct":2,"detune":520,"level":0.2}],
      "filter":{"cutoff":9000,"res":0.7,"env":0,"track":0},
      "aenv":{"a":0.001,"d":2.2,"s":0,"r":1.8},"fx":{"rmix":0.35,"rsize":3.5,"chorus":0.2}})"},
    {"Sub bass",
     R"({"trim":-2.5,"osc":[{"wave":"sine","oct":-1,"level":0.95},{"on":true,"wave":"triangle","oct":-1,"level":0.15}],
      "filter":{"cutoff":500,"res":0.7,"env":0,"track":0.2},
      "aenv":{"a":0.004,"d":0.4,"s":0.9,"r":0.12}})"},
    {"Noise sweep", R"({"trim":1,"osc":[{"wave":"noise","level":0.7}],
      "filter":{"type":"bandpass","cutoff":300,"res":6,"env":0.9,"track":0},
      "fenv":{"a":2.5,"d":2,"s":0.2,"r":1.5},"aenv":{"a":1.5,"d":1,"s":0.8,"r":2},
      "fx":{"dmix":0.25,"dtime":0.5,"fb":0.5,"ping":1,"rmix":0.4,"rsize":4}})"},
    {"Vintage lead",
     R"({"trim":-1.5,"osc":[{"wave":"square","level":0.7},{"on":true,"wave":"sawtooth","detune":5,"level":0.4}],
      "filter":{"cutoff":2200,"res":3,"env":0.3,"track":0.6},
      "fenv":{"a":0.01,"d":0.3,"s":0.5,"r":0.2},"aenv":{"a":0.01,"d":0.2,"s":0.85,"r":0.2},
      "voice":{"mode":"mono"},"glide":0.05,
      "lfo1":{"rate":5.2},"mods":[{"src":"lfo1","dst":"pitch","amt":0.01}],
      "fx":{"dmix":0.2,"dtime":0.3,"fb":0.3,"rmix":0.15}})"},
};

// Engine group: unison, wavetables, two-operator FM and the mod envelope.
constexpr PresetDef ENGINE[] = {
    {"Reese bass", R"({"trim":-17.5,"osc":[{"wave":"sawtooth","oct":-1,"level":0.7,"uni":3,"spread":22},
      {"on":true,"wave":"sawtooth","oct":-1,"detune":-14,"level":0.6}],
      "filter":{"cutoff":650,"res":2,"env":0.1,"track":0.2,"slope":24},
      "aenv":{"a":0.005,"d":0.3,"s":0.9,"r":0.15},
      "lfo2":{"wave":"triangle","rate":0.2},"mods":[{"src":"lfo2","dst":"cutoff","amt":0.12}],
      "fx":{"drive":0.3,"chorus":0.2}})"},
    {"FM bass",
     R"({"trim":-15.5,"osc":[{"wave":"fm","oct":-1,"level":0.85,"ratio":1,"index":3.5,"idecay":0.25},
      {"on":true,"wave":"sine","oct":-1,"level":0.35}],
      "filter":{"cutoff":2600,"res":1,"env":0.2,"track":0.3},
      "fenv":{"a":0.001,"d":0.25,"s":0.2,"r":0.1},"aenv":{"a":0.002,"d":0.4,"s":0.7,"r":0.1},
      "fx":{"drive":0.15}})"},
    {"Wavetable growl",
     R"({"trim":-15.5,"osc":[{"wave":"wt","wt":"Digital","pos":0.3,"oct":-1,"level":0.8,"uni":3,"spread":12}],
      "filter":{"cutoff":900,"res":5,"env":0.3,"track":0.3,"slope":24},
      "fenv":{"a":0.005,"d":0.3,"s":0.3,"r":0.15},"aenv":{"a":0.005,"d":0.3,"s":0.9,"r":0.15},
      "lfo1":{"wave":"triangle","rate":2},
      "mods":[{"src":"lfo1","dst":"wtpos","amt":0.35},{"src":"lfo1","dst":"cutoff","amt":0.2}],
      "fx":{"drive":0.45}})"},
    {"808 sub", R"({"trim":-13,"osc":[{"wave":"sine","oct":-1,"level":0.95}],
      "filter":{"cutoff":1800,"res":0.7,"env":0,"track":0.2},
      "aenv":{"a":0.002,"d":1.6,"s":0.3,"r":0.3},
      "menv":{"a":0.001,"d":0.04,"s":0,"r":0.04},"mods":[{"src":"menv","dst":"pitch","amt":0.1}],
      "fx":{"drive":0.12}})"},
    {"Psy bass", R"({"trim":-3.5,"osc":[{"wave":"sawtooth","oct":-1,"level":0.85}],
      "filter":{"cutoff":260,"res":4,"env":0.7,"track":0.3,"slope":24},
      "fenv":{"a":0.001,"d":0.09,"s":0,"r":0.05},"aenv":{"a":0.001,"d":0.14,"s":0,"r":0.05},
      "fx":{"drive":0.2}})"},
    {"Log drum",
     R"({"trim":4.5,"osc":[{"wave":"sine","level":0.85},{"on":true,"wave":"triangle","oct":1,"level":0.3}],
      "filter":{"type":"bandpass","cutoff":400,"res":2,"env":0.3,"track":0.8},
      "fenv":{"a":0.001,"d":0.15,"s":0,"r":0.1},"aenv":{"a":0.001,"d":0.45,"s":0,"r":0.2},
      "menv":{"a":0.001,"d":0.06,"s":0,"r":0.05},"mods":[{"src":"menv","dst":"pitch","amt":0.2}],
      "fx":{"rmix":0.12,"drive":0.1}})"},
    {"Supersaw", R"({"trim":-10.5,"osc":[{"wave":"sawtooth","uni":7,"spread":25,"level":0.7},
      {"on":true,"wave":"sawtooth","oct":1,"uni":3,"spread":18,"level":0.3},{"on":false}],
      "filter":{"cutoff":4200,"res":1,"env":0.15},"aenv":{"a":0.01,"d":0.3,"s":0.85,"r":0.4},
      "fx":{"drive":0.1,"dtime":0.33,"fb":0.35,"dmix":0.2,"ping":1,"rmix":0.25},"glide":0.04})"},
    {"Hoover", R"({"trim":-1.5,"osc":[{"wave":"sawtooth","level":0.6,"uni":5,"spread":35},
      {"on":true,"wave":"square","oct":-1,"detune":-10,"level":0.45,"uni":3,"spread":25}],
      "filter":{"cutoff":2600,"res":1.5,"env":0.2,"track":0.4},
      "aenv":{"a":0.02,"d":0.3,"s":0.9,"r":0.3},"voice":{"mode":"mono"},"glide":0.12,
      "menv":{"a":0.001,"d":0.2,"s":0,"r":0.1},"mods":[{"src":"menv","dst":"pitch","amt":-0.15}],
      "fx":{"chorus":0.5,"rmix":0.2}})"},
    {"Moog-style lead",
     R"({"trim":-2,"osc":[{"wave":"sawtooth","level":0.7},{"on":true,"wave":"sawtooth","detune":-9,"level":0.55},
      {"on":true,"wave":"square","oct":-1,"level":0.35}],
      "filter":{"cutoff":1300,"res":6,"env":0.35,"track":0.5,"slope":24},
      "fenv":{"a":0.005,"d":0.35,"s":0.4,"r":0.2},"aenv":{"a":0.005,"d":0.2,"s":0.9,"r":0.15},
      "voice":{"mode":"mono"},"glide":0.07,"fx":{"dmix":0.15,"dtime":0.28,"rmix":0.12}})"},
    {"Chiptune square", R"({"trim":1.5,"osc":[{"wave":"square","level":0.6}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},
      "aenv":{"a":0.001,"d":0.1,"s":0.8,"r":0.05},"voice":{"mode":"mono"},
      "lfo1":{"wave":"square","rate":8},"mods":[{"src":"lfo1","dst":"pitch","amt":0.004}],
      "fx":{"crush":0.45}})"},
    {"Sync lead", R"({"trim":0.5,"osc":[{"wave":"va","vshape":"saw","sync":2.5,"level":0.75}],
      "filter":{"cutoff":3500,"res":2,"env":0.2,"track":0.5},
      "aenv":{"a":0.005,"d":0.2,"s":0.85,"r":0.2},"voice":{"mode":"mono"},"glide":0.04,
      "menv":{"a":0.001,"d":0.5,"s":0.2,"r":0.2},"mods":[{"src":"menv","dst":"sync","amt":0.6}],
      "fx":{"dmix":0.18,"dtime":0.3,"fb":0.3,"rmix":0.15}})"},
    {"PWM strings",
     R"({"trim":-0.5,"osc":[{"wave":"va","vshape":"pulse","pw":0.5,"level":0.6,"uni":3,"spread":10},
      {"on":true,"wave":"sawtooth","oct":1,"detune":4,"level":0.2}],
      "filter":{"cutoff":2400,"res":1,"env":0.1,"track":0.5},
      "aenv":{"a":0.35,"d":0.6,"s":0.85,"r":0.9},
      "lfo1":{"wave":"triangle","rate":0.8},"mods":[{"src":"lfo1","dst":"pw","amt":0.6}],
      "fx":{"chorus":0.45,"rmix":0.3,"rsize":3}})"},
    {"Vocal pad",
     R"({"trim":6,"osc":[{"wave":"wt","wt":"Vowels","pos":0.3,"level":0.7,"uni":3,"spread":14}],
      "filter":{"cutoff":3200,"res":1,"env":0.1,"track":0.4},
      "aenv":{"a":0.6,"d":1,"s":0.85,"r":1.4},
      "lfo2":{"wave":"triangle","rate":0.15},"mods":[{"src":"lfo2","dst":"wtpos","amt":0.4}],
      "fx":{"chorus":0.3,"rmix":0.35,"rsize":3.5}})"},
    {"Ambient drone", R"({"trim":1.5,"osc":[{"wave":"sawtooth","oct":-1,"level":0.45,"uni":5,"spread":18},
      {"on":true,"wave":"sine","level":0.45},{"on":true,"wave":"triangle","oct":1,"semi":7,"level":0.2}],
      "filter":{"cutoff":700,"res":3,"env":0.05,"track":0.3},
      "aenv":{"a":2.5,"d":2,"s":0.9,"r":4},
      "lfo1":{"wave":"sine","rate":0.07},"mods":[{"src":"lfo1","dst":"cutoff","amt":0.25}],
      "fx":{"dmix":0.3,"dtime":0.6,"fb":0.55,"ping":1,"rmix":0.5,"rsize":6}})"},
    {"Juno chords",
     R"({"trim":1,"osc":[{"wave":"sawtooth","level":0.6},{"on":true,"wave":"square","oct":-1,"level":0.3}],
      "filter":{"cutoff":1600,"res":2,"env":0.25,"track":0.5},
      "fenv":{"a":0.005,"d":0.6,"s":0.3,"r":0.4},"aenv":{"a":0.005,"d":0.8,"s":0.6,"r":0.5},
      "fx":{"chorus":0.7,"crate":0.5,"cdepth":0.5,"rmix":0.18}})"},
    {"Future bass chord", R"({"trim":3,"osc":[{"wave":"sawtooth","uni":5,"spread":28,"level":0.6},
      {"on":true,"wave":"sawtooth","oct":1,"uni":3,"spread":20,"level":0.25}],
      "filter":{"cutoff":2800,"res":2,"env":0.3,"track":0.4},
      "fenv":{"a":0.15,"d":0.5,"s":0.5,"r":0.3},"aenv":{"a":0.03,"d":0.4,"s":0.8,"r":0.35},
      "lfo1":{"wave":"sawtooth","rate":4},"mods":[{"src":"lfo1","dst":"amp","amt":-0.35}],
      "fx":{"chorus":0.3,"rmix":0.3,"dmix":0.12,"dtime":0.25}})"},
    {"FM e-piano", R"({"trim":4,"osc":[{"wave":"fm","level":0.75,"ratio":1,"index":1.6,"idecay":1.2},
      {"on":true,"wave":"fm","level":0.2,"ratio":14,"index":0.6,"idecay":0.15}],
      "filter":{"cutoff":5000,"res":0.7,"env":0.1,"track":0.3},
      "aenv":{"a":0.002,"d":1.8,"s":0.2,"r":0.5},
      "lfo1":{"wave":"sine","rate":4.5},"mods":[{"src":"lfo1","dst":"amp","amt":0.12}],
      "fx":{"chorus":0.35,"rmix":0.15}})"},
    {"FM bell", R"({"trim":-1,"osc":[{"wave":"fm","level":0.75,"ratio":3.5,"index":4,"idecay":1.5}],
      "filter":{"cutoff":10000,"res":0.7,"env":0,"track":0},
      "aenv":{"a":0.001,"d":3,"s":0,"r":2.5},"fx":{"rmix":0.35,"rsize":4}})"},
    {"FM marimba", R"({"trim":5,"osc":[{"wave":"fm","level":0.85,"ratio":4,"index":2.5,"idecay":0.08}],
      "filter":{"cutoff":6000,"res":0.7,"env":0,"track":0},
      "aenv":{"a":0.001,"d":0.55,"s":0,"r":0.35},"fx":{"rmix":0.15}})"},
    {"Wavetable organ", R"({"trim":1,"osc":[{"wave":"wt","wt":"Harmonic sweep","pos":0.55,"level":0.7},
      {"on":true,"wave":"sine","oct":1,"level":0.25}],
      "filter":{"cutoff":6000,"res":0.7,"env":0,"track":0.3},
      "aenv":{"a":0.008,"d":0.1,"s":1,"r":0.08},
      "lfo1":{"rate":6.5},"mods":[{"src":"lfo1","dst":"amp","amt":0.15}],
      "fx":{"chorus":0.5,"rmix":0.2}})"},
    {"Trance pluck", R"({"trim":8,"osc":[{"wave":"sawtooth","uni":5,"spread":20,"level":0.7}],
      "filter":{"cutoff":700,"res":3,"env":0.55,"track":0.5},
      "fenv":{"a":0.001,"d":0.2,"s":0,"r":0.2},"aenv":{"a":0.001,"d":0.3,"s":0,"r":0.3},
      "fx":{"dmix":0.3,"dtime":0.375,"fb":0.4,"ping":1,"rmix":0.25}})"},
    {"Dub techno chord",
     R"({"trim":6.5,"osc":[{"wave":"sawtooth","level":0.6},{"on":true,"wave":"square","detune":-6,"level":0.35}],
      "filter":{"cutoff":900,"res":4,"env":0.25,"track":0.4},
      "fenv":{"a":0.002,"d":0.25,"s":0.1,"r":0.2},"aenv":{"a":0.002,"d":0.35,"s":0.2,"r":0.3},
      "fx":{"dmix":0.45,"dtime":0.375,"fb":0.6,"dtone":1800,"rmix":0.35,"rsize":4,"chorus":0.2}})"},
    {"Laser zap",
     R"({"trim":7.5,"osc":[{"wave":"sawtooth","oct":1,"level":0.6},{"on":true,"wave":"square","oct":1,"detune":12,"level":0.3}],
      "filter":{"cutoff":4000,"res":6,"env":0.3,"track":0.3},
      "aenv":{"a":0.001,"d":0.3,"s":0,"r":0.15},
      "menv":{"a":0.001,"d":0.25,"s":0,"r":0.1},"mods":[{"src":"menv","dst":"pitch","amt":1}],
      "fx":{"dmix":0.3,"dtime":0.18,"fb":0.45,"ping":1}})"},
    {"Riser",
     R"({"trim":1.5,"osc":[{"wave":"sawtooth","oct":-1,"uni":5,"spread":30,"level":0.5},{"on":true,"wave":"noise","level":0.3}],
      "filter":{"cutoff":250,"res":5,"env":0.9,"track":0.2},
      "fenv":{"a":4,"d":1,"s":1,"r":1},"aenv":{"a":3,"d":1,"s":1,"r":1.5},
      "mods":[{"src":"menv","dst":"pitch","amt":1}],"menv":{"a":4,"d":1,"s":1,"r":1},
      "fx":{"dmix":0.25,"dtime":0.25,"fb":0.5,"ping":1,"rmix":0.4,"rsize":5}})"},
};

// Virtual-analogue group: VA oscillators, ladder, formant and comb filters, step LFO, up to 8 oscillators.
constexpr PresetDef VIRTUAL_ANALOGUE[] = {
    {"Acid 303 (ladder)", R"({"trim":-20.5,"osc":[{"wave":"va","vshape":"saw","oct":-1,"level":0.8}],
      "filter":{"type":"ladder","lmode":"lp24","cutoff":420,"res":16,"env":0.55,"track":0.3,"drive":0.35},
      "fenv":{"a":0.002,"d":0.2,"s":0,"r":0.12},"aenv":{"a":0.002,"d":0.3,"s":0.85,"r":0.08},
      "voice":{"mode":"legato","velAmp":0.4},"glide":0.07,
      "mods":[{"src":"vel","dst":"cutoff","amt":0.28}],
      "fx":{"drive":0.25,"dmix":0.12,"dtime":0.375,"fb":0.3},
      "macros":[{"name":"Cutoff","val":0.3,"targets":[{"path":"filter.cutoff","min":200,"max":3000}]},
        {"name":"Squelch","val":0.5,"targets":[{"path":"filter.res","min":6,"max":21},{"path":"filter.env","min":0.25,"max":0.85}]},
        {"name":"Decay","val":0.3,"targets":[{"path":"fenv.d","min":0.08,"max":0.8}]},
        {"name":"Grit","val":0.3,"targets":[{"path":"filter.drive","min":0,"max":1},{"path":"fx.drive","min":0,"max":0.6}]}]})"},
    {"Sync growl bass", R"({"trim":-21.5,"osc":[{"wave":"va","vshape":"saw","oct":-1,"sync":1.8,"level":0.75},
      {"on":true,"wave":"sine","oct":-2,"level":0.5}],
      "filter":{"type":"ladder","lmode":"lp24","cutoff":800,"res":8,"env":0.3,"track":0.3,"drive":0.4},
      "aenv":{"a":0.003,"d":0.3,"s":0.9,"r":0.12},
      "lfo1":{"wave":"triangle","rate":1.5},"mods":[{"src":"lfo1","dst":"sync","amt":0.5}],
      "fx":{"drive":0.3}})"},
    {"Folded sub", R"({"trim":-1,"osc":[{"wave":"va","vshape":"sine","oct":-1,"fold":0.35,"level":0.85}],
      "filter":{"cutoff":1600,"res":1,"env":0.2,"track":0.3},
      "aenv":{"a":0.003,"d":0.5,"s":0.8,"r":0.12},
      "menv":{"a":0.001,"d":0.3,"s":0,"r":0.1},"mods":[{"src":"menv","dst":"fold","amt":0.4}]})"},
    {"Neuro reese (6 osc)", R"({"trim":-22.5,"osc":[{"wave":"va","vshape":"saw","oct":-1,"level":0.45},
      {"on":true,"wave":"va","vshape":"saw","oct":-1,"detune":-12,"level":0.45},
      {"on":true,"wave":"va","vshape":"saw","oct":-1,"detune":12,"level":0.45},
      {"on":true,"wave":"va","vshape":"pulse","pw":0.3,"oct":-1,"detune":-5,"level":0.35},
      {"on":true,"wave":"va","vshape":"pulse","pw":0.7,"oct":-1,"detune":5,"level":0.35},
      {"on":true,"wave":"sine","oct":-2,"level":0.5}],
      "filter":{"type":"ladder","lmode":"lp24","cutoff":700,"res":6,"env":0.15,"track":0.2,"drive":0.5},
      "aenv":{"a":0.005,"d":0.3,"s":0.9,"r":0.15},
      "lfo1":{"wave":"sine","rate":0.5},"mods":[{"src":"lfo1","dst":"cutoff","amt":0.25}],
      "fx":{"drive":0.35}})"},
    {"Talking formant bass",
     R"({"trim":-15.5,"osc":[{"wave":"sawtooth","oct":-1,"level":0.8},{"on":true,"wave":"square","oct":-1,"detune":7,"level":0.4}],
      "filter":{"type":"formant","cutoff":1000,"res":4,"env":0,"track":0,"vowel":0.2},
      "aenv":{"a":0.005,"d":0.3,"s":0.9,"r":0.15},
      "lfo1":{"wave":"triangle","rate":1.2},"mods":[{"src":"lfo1","dst":"cutoff","amt":0.2}],
      "fx":{"drive":0.3}})"},
    {"Comb Karplus bass", R"({"trim":0.5,"osc":[{"wave":"noise","level":0}],
      "filter":{"type":"comb","cutoff":130.81,"res":22.5,"track":1,"env":0,"drive":0.35},
      "menv":{"a":0.001,"d":0.03,"s":0,"r":0.02},"mods":[{"src":"menv","dst":"o1","amt":1}],
      "fx":{"drive":0.2}})"},
    {"Screaming sync lead", R"({"trim":-3,"osc":[{"wave":"va","vshape":"saw","sync":3,"level":0.22},
      {"on":true,"wave":"va","vshape":"saw","detune":7,"sync":3.02,"level":0.12}],
      "filter":{"cutoff":5000,"res":3,"env":0.2,"track":0.5},
      "aenv":{"a":0.005,"d":0.2,"s":0.9,"r":0.25},"voice":{"mode":"mono"},"glide":0.05,
      "lfo1":{"rate":0.4},"mods":[{"src":"lfo1","dst":"sync","amt":0.4},{"src":"mw","dst":"pitch","amt":0.01}],
      "fx":{"drive":0.1,"dmix":0.2,"dtime":0.3,"fb":0.35,"rmix":0.18}})"},
    {"PWM lead", R"({"trim":-2,"osc":[{"wave":"va","vshape":"pulse","pw":0.35,"level":0.75}],
      "filter":{"cutoff":3000,"res":2,"env":0.2,"track":0.5},
      "aenv":{"a":0.005,"d":0.2,"s":0.85,"r":0.2},"voice":{"mode":"mono"},"glide":0.03,
      "lfo1":{"wave":"triangle","rate":3},"mods":[{"src":"lfo1","dst":"pw","amt":0.5}],
      "fx":{"chorus":0.25,"dmix":0.18,"dtime":0.3,"rmix":0.15}})"},
    {"Mega saw (8 osc)", R"({"trim":5.5,"osc":[{"wave":"va","vshape":"saw","level":0.32,"uni":3,"spread":10},
      {"on":true,"wave":"va","vshape":"saw","detune":-18,"level":0.3},
      {"on":true,"wave":"va","vshape":"saw","oct":0,"detune":18,"level":0.3},
      {"on":true,"wave":"va","vshape":"saw","detune":-32,"level":0.28},
      {"on":true,"wave":"va","vshape":"saw","detune":32,"level":0.28},
      {"on":true,"wave":"va","vshape":"saw","oct":1,"detune":-8,"level":0.2},
      {"on":true,"wave":"va","vshape":"saw","oct":1,"detune":8,"level":0.2},
      {"on":true,"wave":"sawtooth","oct":-1,"level":0.25}],
      "filter":{"cutoff":5000,"res":1,"env":0.1,"track":0.4},
      "aenv":{"a":0.01,"d":0.3,"s":0.85,"r":0.4},"voice":{"count":8},
      "fx":{"dmix":0.2,"dtime":0.33,"fb":0.35,"ping":1,"rmix":0.25}})"},
    {"Wavefold lead", R"({"trim":-1.5,"osc":[{"wave":"va","vshape":"tri","fold":0.5,"level":0.75}],
      "filter":{"cutoff":6000,"res":1,"env":0,"track":0.5},
      "aenv":{"a":0.005,"d":0.3,"s":0.8,"r":0.2},"voice":{"mode":"mono"},"glide":0.04,
      "menv":{"a":0.01,"d":0.6,"s":0.2,"r":0.3},"mods":[{"src":"menv","dst":"fold","amt":0.4},{"src":"vel","dst":"fold","amt":0.2}],
      "fx":{"dmix":0.15,"dtime":0.3,"rmix":0.15}})"},
    {"Juno PWM pad",
     R"({"trim":-5,"osc":[{"wave":"va","vshape":"pulse","pw":0.45,"level":0.6,"uni":3,"spread":8,"sub":0.3}],
      "filter":{"cutoff":1800,"res":1.5,"env":0.1,"track":0.4},
      "aenv":{"a":0.5,"d":1,"s":0.85,"r":1.2},
      "lfo1":{"wave":"triangle","rate":0.6},"mods":[{"src":"lfo1","dst":"pw","amt":0.5}],
      "fx":{"chorus":0.75,"crate":0.5,"cdepth":0.5,"rmix":0.3,"rsize":3}})"},
    {"Formant choir pad",
     R"({"trim":-1,"osc":[{"wave":"sawtooth","level":0.55,"uni":5,"spread":12},{"on":true,"wave":"va","vshape":"pulse","pw":0.3,"level":0.3}],
      "filter":{"type":"formant","cutoff":1000,"res":3,"env":0,"track":0,"vowel":0.75},
      "aenv":{"a":0.8,"d":1,"s":0.9,"r":1.5},
      "lfo2":{"wave":"sine","rate":0.12},"mods":[{"src":"lfo2","dst":"cutoff","amt":0.08}],
      "fx":{"chorus":0.4,"rmix":0.4,"rsize":4}})"},
    {"Trance gate pad", R"({"trim":3,"osc":[{"wave":"sawtooth","uni":5,"spread":20,"level":0.6},
      {"on":true,"wave":"sawtooth","oct":1,"uni":3,"spread":14,"level":0.25}],
      "filter":{"cutoff":4800},"aenv":{"a":0.05,"d":0.5,"s":1,"r":0.8},
      "lfo3":{"steps":[1,1,0,1,1,0,1,0,1,1,0,1,0,1,1,0],"len":16,"rate":0.5,"smooth":0.08},
      "mods":[{"src":"lfo3","dst":"amp","amt":-0.9}],
      "fx":{"rmix":0.3,"rsize":3,"dmix":0.2,"dtime":0.375,"fb":0.4,"ping":1}})"},
    {"Analogue drift strings",
     R"({"trim":2,"osc":[{"wave":"va","vshape":"saw","level":0.5,"uni":3,"spread":9,"drift":0.5},
      {"on":true,"wave":"va","vshape":"saw","oct":1,"detune":6,"level":0.25,"drift":0.5}],
      "filter":{"cutoff":2200,"res":1,"env":0.1,"track":0.5},
      "aenv":{"a":0.4,"d":0.8,"s":0.85,"r":1.1},"fx":{"chorus":0.5,"rmix":0.3,"rsize":3}})"},
    {"Octave shimmer (8 osc)", R"({"trim":-0.5,"osc":[{"wave":"sine","level":0.4},
      {"on":true,"wave":"triangle","oct":1,"detune":3,"level":0.28},
      {"on":true,"wave":"sine","oct":2,"detune":-4,"level":0.2},
      {"on":true,"wave":"sine","oct":2,"semi":7,"level":0.12},
      {"on":true,"wave":"triangle","oct":3,"detune":5,"level":0.08},
      {"on":true,"wave":"sawtooth","oct":-1,"level":0.1},
      {"on":true,"wave":"sine","oct":1,"semi":7,"level":0.15},
      {"on":true,"wave":"triangle","oct":3,"semi":4,"detune":-6,"level":0.06}],
      "filter":{"cutoff":7000,"res":0.7,"env":0,"track":0.2},
      "aenv":{"a":0.9,"d":1.5,"s":0.85,"r":2.5},
      "lfo1":{"rate":0.3},"mods":[{"src":"lfo1","dst":"o4","amt":0.4},{"src":"lfo2","dst":"o5","amt":0.5}],
      "fx":{"chorus":0.3,"rmix":0.5,"rsize":6,"dmix":0.2,"dtime":0.5,"fb":0.5,"ping":1}})"},
    {"Comb drone",
     R"({"trim":-0.5,"osc":[{"wave":"noise","level":0.35},{"on":true,"wave":"sawtooth","oct":-1,"level":0.2}],
      "filter":{"type":"comb","cutoff":261.63,"res":20,"track":1,"env":0,"drive":0.5},
      "aenv":{"a":1.5,"d":1,"s":0.9,"r":3},
      "lfo1":{"rate":0.1},"mods":[{"src":"lfo1","dst":"reso","amt":0.05}],
      "fx":{"rmix":0.45,"rsize":6,"dmix":0.2,"dtime":0.7,"fb":0.5}})"},
    {"Karplus pluck", R"({"trim":14,"osc":[{"wave":"noise","level":0}],
      "filter":{"type":"comb","cutoff":261.63,"res":21,"track":1,"env":0,"drive":0},
      "menv":{"a":0.001,"d":0.02,"s":0,"r":0.01},"mods":[{"src":"menv","dst":"o1","amt":1}],
      "aenv":{"a":0.001,"d":1.5,"s":0,"r":0.6},"fx":{"rmix":0.2}})"},
    {"Ladder pluck",
     R"({"trim":4.5,"osc":[{"wave":"va","vshape":"saw","level":0.75},{"on":true,"wave":"va","vshape":"pulse","pw":0.4,"detune":-6,"level":0.35}],
      "filter":{"type":"ladder","lmode":"lp24","cutoff":500,"res":10,"env":0.6,"track":0.5,"drive":0.2},
      "fenv":{"a":0.001,"d":0.22,"s":0,"r":0.2},"aenv":{"a":0.001,"d":0.45,"s":0,"r":0.35},
      "fx":{"dmix":0.2,"dtime":0.25,"fb":0.3,"rmix":0.15}})"},
    {"Bell + VA layer", R"({"trim":1,"osc":[{"wave":"fm","level":0.55,"ratio":3.5,"index":3,"idecay":1.2},
      {"on":true,"wave":"va","vshape":"saw","level":0.3,"uni":3,"spread":10}],
      "filter":{"cutoff":3500,"res":1,"env":0.2,"track":0.4},
      "aenv":{"a":0.002,"d":1.8,"s":0.3,"r":1.2},"fx":{"chorus":0.3,"rmix":0.3,"rsize":3}})"},
    {"Step glitch",
     R"({"trim":7,"osc":[{"wave":"va","vshape":"pulse","pw":0.25,"level":0.65},{"on":true,"wave":"noise","level":0.15}],
      "filter":{"type":"bandpass","cutoff":1500,"res":5,"env":0,"track":0.3},
      "aenv":{"a":0.002,"d":0.3,"s":0.9,"r":0.2},"voice":{"mode":"mono"},
      "lfo3":{"steps":[1,-0.5,0.25,-1,0.75,0,-0.75,0.5,1,-1,0.5,-0.25,0,0.9,-0.6,0.3],"len":16,"rate":8,"smooth":0},
      "mods":[{"src":"lfo3","dst":"cutoff","amt":0.5},{"src":"lfo3","dst":"pitch","amt":0.1}],
      "fx":{"crush":0.4,"dmix":0.25,"dtime":0.125,"fb":0.4,"ping":1}})"},
    {"Fold riser",
     R"({"trim":-2,"osc":[{"wave":"va","vshape":"tri","oct":-1,"fold":0,"level":0.7,"uni":3,"spread":20}],
      "filter":{"cutoff":6000,"res":1,"env":0,"track":0.3},
      "aenv":{"a":2.5,"d":1,"s":1,"r":1.5},"menv":{"a":4,"d":1,"s":1,"r":1},
      "mods":[{"src":"menv","dst":"fold","amt":0.9},{"src":"menv","dst":"pitch","amt":1}],
      "fx":{"dmix":0.25,"dtime":0.25,"fb":0.5,"ping":1,"rmix":0.4,"rsize":5}})"},
};

// Rap and modern hip-hop group.
constexpr PresetDef RAP[] = {
    {"808 glide",
     R"({"trim":-20,"osc":[{"wave":"sine","oct":-1,"level":0.95},{"on":true,"wave":"triangle","oct":-1,"level":0.25}],
      "filter":{"cutoff":2200,"res":0.7,"env":0,"track":0.2},
      "aenv":{"a":0.002,"d":2.4,"s":0.55,"r":0.25},
      "menv":{"a":0.001,"d":0.05,"s":0,"r":0.05},"mods":[{"src":"menv","dst":"pitch","amt":0.08}],
      "voice":{"mode":"poly"},"glide":0.08,"fx":{"drive":0.22}})"},
    {"808 distorted",
     R"({"trim":-24,"osc":[{"wave":"sine","oct":-1,"level":0.9},{"on":true,"wave":"square","oct":-1,"level":0.1}],
      "filter":{"cutoff":1800,"res":1,"env":0,"track":0.2},
      "aenv":{"a":0.002,"d":2,"s":0.5,"r":0.25},
      "menv":{"a":0.001,"d":0.06,"s":0,"r":0.05},"mods":[{"src":"menv","dst":"pitch","amt":0.12}],
      "voice":{"mode":"mono"},"glide":0.06,"fx":{"drive":0.7}})"},
    {"Rage lead",
     R"({"trim":-21,"osc":[{"wave":"sawtooth","uni":7,"spread":30,"level":0.55},{"on":true,"wave":"square","oct":1,"uni":3,"spread":20,"level":0.25}],
      "filter":{"cutoff":3800,"res":2,"env":0.15,"track":0.4},
      "aenv":{"a":0.005,"d":0.3,"s":0.85,"r":0.3},"glide":0.03,
      "fx":{"drive":0.45,"dmix":0.2,"dtime":0.25,"fb":0.35,"ping":1,"rmix":0.25}})"},
    {"Hyphy whistle",
     R"({"trim":-3,"osc":[{"wave":"sine","oct":1,"level":0.8},{"on":true,"wave":"triangle","oct":1,"detune":4,"level":0.2}],
      "filter":{"cutoff":8000,"res":0.7,"env":0,"track":0},
      "aenv":{"a":0.02,"d":0.2,"s":0.9,"r":0.2},"voice":{"mode":"mono"},"glide":0.12,
      "lfo1":{"rate":6},"mods":[{"src":"lfo1","dst":"pitch","amt":0.012}],
      "fx":{"dmix":0.15,"dtime":0.3,"rmix":0.2}})"},
    {"G-funk whine",
     R"({"trim":0.5,"osc":[{"wave":"sine","oct":1,"level":0.7},{"on":true,"wave":"sawtooth","oct":1,"level":0.12}],
      "filter":{"cutoff":3000,"res":2,"env":0,"track":0.3},
      "aenv":{"a":0.04,"d":0.3,"s":0.9,"r":0.3},"voice":{"mode":"legato","pbRange":12},"glide":0.15,
      "lfo1":{"rate":5},"mods":[{"src":"lfo1","dst":"pitch","amt":0.02}],
      "fx":{"chorus":0.2,"dmix":0.2,"dtime":0.35,"fb":0.3,"rmix":0.25}})"},
    {"Phonk cowbell lead",
     R"({"trim":-5,"osc":[{"wave":"square","level":0.55},{"on":true,"wave":"square","semi":8,"detune":-20,"level":0.45}],
      "filter":{"type":"bandpass","cutoff":1200,"res":3,"env":0.1,"track":0.6},
      "aenv":{"a":0.001,"d":0.35,"s":0.1,"r":0.2},
      "fx":{"drive":0.4,"rmix":0.2,"dmix":0.15,"dtime":0.2}})"},
    {"Trap flute",
     R"({"trim":-1,"osc":[{"wave":"sine","level":0.75},{"on":true,"wave":"triangle","oct":1,"level":0.15},{"on":true,"wave":"noise","level":0.06}],
      "filter":{"cutoff":3500,"res":1,"env":0.1,"track":0.5},
      "aenv":{"a":0.06,"d":0.3,"s":0.85,"r":0.25},
      "lfo1":{"rate":5},"mods":[{"src":"lfo1","dst":"pitch","amt":0.008}],
      "fx":{"rmix":0.3,"dmix":0.15,"dtime":0.375}})"},
    {"Plugg xylophone",
     R"({"trim":5.5,"osc":[{"wave":"sine","level":0.4},{"on":true,"wave":"triangle","oct":2,"level":0.1}],
      "filter":{"cutoff":7000,"res":0.7,"env":0,"track":0},
      "aenv":{"a":0.001,"d":0.5,"s":0,"r":0.35},
      "menv":{"a":0.001,"d":0.02,"s":0,"r":0.02},"mods":[{"src":"menv","dst":"pitch","amt":0.05}],
      "fx":{"rmix":0.35,"rsize":3,"dmix":0.15,"dtime":0.375}})"},
    {"PluggnB e-piano",
     R"({"trim":2.5,"osc":[{"wave":"fm","level":0.55,"ratio":1,"index":1.2,"idecay":0.9},{"on":true,"wave":"sine","oct":1,"level":0.12}],
      "filter":{"cutoff":4000,"res":0.7,"env":0,"track":0.3},
      "aenv":{"a":0.003,"d":1.6,"s":0.25,"r":0.6},
      "lfo1":{"rate":4},"mods":[{"src":"lfo1","dst":"amp","amt":0.1}],
      "fx":{"chorus":0.45,"rmix":0.3,"rsize":3}})"},
    {"Drill piano",
     R"({"trim":4,"osc":[{"wave":"triangle","level":0.55},{"on":true,"wave":"fm","ratio":2,"index":1,"idecay":0.5,"level":0.25}],
      "filter":{"cutoff":3500,"res":0.7,"env":0.2,"track":0.4},
      "fenv":{"a":0.001,"d":0.5,"s":0.2,"r":0.4},"aenv":{"a":0.002,"d":1.4,"s":0.15,"r":0.5},
      "fx":{"rmix":0.35,"rsize":3.5,"dmix":0.12,"dtime":0.375}})"},
    {"Emo guitar pluck",
     R"({"trim":9,"osc":[{"wave":"sawtooth","level":0.55},{"on":true,"wave":"triangle","oct":1,"detune":5,"level":0.3}],
      "filter":{"cutoff":1200,"res":2,"env":0.4,"track":0.6},
      "fenv":{"a":0.001,"d":0.3,"s":0.1,"r":0.3},"aenv":{"a":0.001,"d":0.8,"s":0.05,"r":0.4},
      "fx":{"chorus":0.4,"rmix":0.25,"dmix":0.2,"dtime":0.3,"fb":0.35}})"},
    {"Horror bell",
     R"({"trim":0,"osc":[{"wave":"fm","level":0.5,"ratio":2.76,"index":3,"idecay":2},{"on":true,"wave":"sine","semi":1,"detune":-10,"level":0.25}],
      "filter":{"cutoff":5000,"res":1,"env":0,"track":0},
      "aenv":{"a":0.001,"d":3,"s":0,"r":2.5},
      "fx":{"rmix":0.45,"rsize":5,"dmix":0.2,"dtime":0.5,"fb":0.4}})"},
    {"Rage bells", R"({"trim":-15,"osc":[{"wave":"fm","level":0.5,"ratio":1.41,"index":2.5,"idecay":0.8},
      {"on":true,"wave":"sawtooth","uni":3,"spread":15,"level":0.15}],
      "filter":{"cutoff":6000,"res":1,"env":0,"track":0.2},
      "aenv":{"a":0.001,"d":1.2,"s":0.1,"r":0.8},
      "fx":{"drive":0.2,"rmix":0.3,"dmix":0.2,"dtime":0.25,"ping":1}})"},
    {"Crunk synth stab",
     R"({"trim":-14,"osc":[{"wave":"sawtooth","uni":3,"spread":15,"level":0.6},{"on":true,"wave":"square","oct":-1,"level":0.35}],
      "filter":{"cutoff":2000,"res":2,"env":0.3,"track":0.4},
      "fenv":{"a":0.001,"d":0.2,"s":0.2,"r":0.15},"aenv":{"a":0.002,"d":0.25,"s":0.3,"r":0.15},
      "fx":{"drive":0.35,"rmix":0.15}})"},
    {"Ratchet synth",
     R"({"trim":-1.5,"osc":[{"wave":"square","level":0.35},{"on":true,"wave":"sawtooth","detune":10,"level":0.25}],
      "filter":{"cutoff":1800,"res":4,"env":0.3,"track":0.5},
      "fenv":{"a":0.001,"d":0.12,"s":0,"r":0.1},"aenv":{"a":0.001,"d":0.9,"s":0.6,"r":0.2},
      "lfo1":{"wave":"square","rate":12},"mods":[{"src":"lfo1","dst":"amp","amt":-0.6}],
      "fx":{"dmix":0.15,"dtime":0.125}})"},
    {"Lo-fi keys",
     R"({"trim":4.5,"osc":[{"wave":"triangle","level":0.55},{"on":true,"wave":"sine","oct":1,"level":0.15}],
      "filter":{"cutoff":2200,"res":0.7,"env":0.1,"track":0.3},
      "aenv":{"a":0.004,"d":1.2,"s":0.25,"r":0.4},
      "lfo1":{"rate":0.7},"mods":[{"src":"lfo1","dst":"pitch","amt":0.006}],
      "fx":{"crush":0.3,"chorus":0.3,"rmix":0.2}})"},
    {"Vocal chop stab",
     R"({"trim":12,"osc":[{"wave":"sawtooth","level":0.4},{"on":true,"wave":"square","oct":1,"level":0.15}],
      "filter":{"type":"formant","cutoff":1100,"res":5,"env":0,"track":0.3,"vowel":0.5},
      "aenv":{"a":0.002,"d":0.25,"s":0.2,"r":0.15},
      "menv":{"a":0.001,"d":0.15,"s":0,"r":0.1},"mods":[{"src":"menv","dst":"cutoff","amt":0.15}],
      "fx":{"rmix":0.25,"dmix":0.15,"dtime":0.25}})"},
    {"Drill choir",
     R"({"trim":6,"osc":[{"wave":"sawtooth","uni":5,"spread":14,"level":0.4},{"on":true,"wave":"triangle","oct":1,"level":0.15}],
      "filter":{"type":"formant","cutoff":950,"res":5,"env":0,"track":0.2,"vowel":0.8},
      "aenv":{"a":0.3,"d":0.8,"s":0.85,"r":1.2},
      "fx":{"chorus":0.35,"rmix":0.45,"rsize":4}})"},
    {"Cloud pad",
     R"({"trim":-6,"osc":[{"wave":"triangle","uni":5,"spread":16,"level":0.45},{"on":true,"wave":"sine","oct":1,"level":0.2}],
      "filter":{"cutoff":2500,"res":0.7,"env":0,"track":0.3},
      "aenv":{"a":1.2,"d":1,"s":0.9,"r":2.5},
      "lfo1":{"rate":0.2},"mods":[{"src":"lfo1","dst":"cutoff","amt":0.08}],
      "fx":{"chorus":0.5,"rmix":0.55,"rsize":6,"dmix":0.2,"dtime":0.5,"fb":0.45,"ping":1}})"},
};

// Rack presets of the granular and FX-rack group (the granular oscillator patches come with their
// oscillator).
constexpr PresetDef RACK[] = {
    {"Phaser Juno pad",
     R"({"trim":3.5,"osc":[{"wave":"sawtooth","level":0.55,"uni":3,"spread":10},{"on":true,"wave":"square","oct":-1,"level":0.25}],
      "filter":{"cutoff":2000,"res":1.2,"env":0.1,"track":0.4},
      "aenv":{"a":0.4,"d":1,"s":0.85,"r":1.2},
      "rack":[{"t":"phaser","stages":6,"rate":0.25,"depth":0.8,"center":900,"feedback":0.55,"mix":0.5}],
      "fx":{"chorus":0.4,"rmix":0.3,"rsize":3}})"},
    {"OTT supersaw",
     R"({"trim":-23,"osc":[{"wave":"sawtooth","uni":7,"spread":24,"level":0.55},{"on":true,"wave":"sawtooth","oct":-1,"uni":3,"spread":12,"level":0.3}],
      "filter":{"cutoff":5500,"res":1,"env":0.1,"track":0.3},
      "aenv":{"a":0.01,"d":0.3,"s":0.85,"r":0.35},
      "rack":[{"t":"ott","depth":0.7,"time":1,"low":0,"mid":0,"high":2,"mix":0.6}],
      "fx":{"dmix":0.18,"dtime":0.33,"fb":0.3,"ping":1,"rmix":0.2}})"},
    {"Shimmer keys",
     R"({"trim":6.5,"osc":[{"wave":"triangle","level":0.6},{"on":true,"wave":"sine","oct":1,"level":0.2}],
      "filter":{"cutoff":4000,"res":0.7,"env":0.1,"track":0.3},
      "aenv":{"a":0.003,"d":1.5,"s":0.3,"r":1},
      "rack":[{"t":"shimmer","size":5,"damp":0.4,"shimmer":0.5,"shift":12,"pre":0.02,"mix":0.4}]})"},
    {"Granular delay pluck",
     R"({"trim":14.5,"osc":[{"wave":"sawtooth","level":0.6},{"on":true,"wave":"triangle","oct":1,"level":0.25}],
      "filter":{"cutoff":900,"res":3,"env":0.5,"track":0.5},
      "fenv":{"a":0.001,"d":0.2,"s":0,"r":0.2},"aenv":{"a":0.001,"d":0.4,"s":0,"r":0.4},
      "rack":[{"t":"gdelay","freeze":0,"time":0.35,"size":0.12,"density":18,"pitch":12,"spray":0.3,"feedback":0.4,"mix":0.4}]})"},
    {"Tremolo e-piano",
     R"({"trim":2,"osc":[{"wave":"fm","level":0.7,"ratio":1,"index":1.4,"idecay":1},{"on":true,"wave":"sine","oct":1,"level":0.15}],
      "filter":{"cutoff":5000,"res":0.7,"env":0,"track":0.3},
      "aenv":{"a":0.002,"d":1.6,"s":0.25,"r":0.5},
      "rack":[{"t":"trem","mode":"pan","shape":"sine","rate":4,"depth":0.6,"mix":1}],
      "fx":{"rmix":0.15}})"},
    {"Tube bass",
     R"({"trim":-14.5,"osc":[{"wave":"sawtooth","oct":-1,"level":0.6},{"on":true,"wave":"sine","oct":-1,"level":0.6}],
      "filter":{"cutoff":700,"res":2,"env":0.3,"track":0.3,"slope":24},
      "fenv":{"a":0.002,"d":0.25,"s":0.3,"r":0.12},"aenv":{"a":0.003,"d":0.3,"s":0.85,"r":0.1},
      "rack":[{"t":"dist","mode":"tube","drive":0.55,"tone":4000,"out":-3,"mix":1}]})"},
};

// Four-operator FM presets (ops: ratio, fine, level, envelope, velocity).
constexpr PresetDef FM4[] = {
    {"FM4 e-piano", R"({"trim":5,"osc":[{"wave":"fm4","alg":4,"level":0.8,"ops":[
      {"r":1,"f":0,"l":0.9,"a":0.002,"d":1.8,"s":0.2,"rl":0.5,"v":0.5},
      {"r":1,"f":3,"l":0.35,"a":0.002,"d":0.9,"s":0.1,"rl":0.4,"v":0.8},
      {"r":1,"f":-3,"l":0.5,"a":0.002,"d":1.5,"s":0.15,"rl":0.5,"v":0.4},
      {"r":14,"f":0,"l":0.2,"a":0.001,"d":0.2,"s":0,"rl":0.1,"v":0.9}]}],
      "filter":{"cutoff":9000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.002,"d":2,"s":0.3,"r":0.5},
      "fx":{"chorus":0.3,"rmix":0.15}})"},
    {"FM4 bass", R"({"trim":-11.5,"osc":[{"wave":"fm4","alg":1,"oct":-1,"level":0.85,"ops":[
      {"r":1,"f":0,"l":0.9,"a":0.002,"d":0.6,"s":0.7,"rl":0.1,"v":0.3},
      {"r":1,"f":0,"l":0.45,"a":0.001,"d":0.25,"s":0.2,"rl":0.1,"v":0.7},
      {"r":2,"f":0,"l":0.2,"a":0.001,"d":0.15,"s":0,"rl":0.1,"v":0.6},
      {"r":1,"f":0,"l":0.1,"a":0.001,"d":0.1,"s":0,"rl":0.1,"v":0.5}],"ofb":0.2}],
      "filter":{"cutoff":3000,"res":0.7,"env":0,"track":0.3},"aenv":{"a":0.002,"d":0.4,"s":0.8,"r":0.1},
      "fx":{"drive":0.15}})"},
    {"FM4 tubular bell", R"({"trim":4,"osc":[{"wave":"fm4","alg":4,"level":0.8,"ops":[
      {"r":1,"f":0,"l":0.8,"a":0.001,"d":4,"s":0,"rl":3,"v":0.4},
      {"r":3.5,"f":0,"l":0.4,"a":0.001,"d":2.5,"s":0,"rl":2,"v":0.6},
      {"r":2,"f":7,"l":0.5,"a":0.001,"d":3,"s":0,"rl":2.5,"v":0.4},
      {"r":5.19,"f":0,"l":0.3,"a":0.001,"d":1.2,"s":0,"rl":1,"v":0.6}]}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":4,"s":0,"r":3},
      "fx":{"rmix":0.3,"rsize":4}})"},
    {"FM4 organ", R"({"trim":5,"osc":[{"wave":"fm4","alg":7,"level":0.7,"ops":[
      {"r":1,"f":0,"l":0.7,"a":0.005,"d":0.1,"s":1,"rl":0.08,"v":0},
      {"r":2,"f":0,"l":0.45,"a":0.005,"d":0.1,"s":1,"rl":0.08,"v":0},
      {"r":3,"f":0,"l":0.3,"a":0.005,"d":0.1,"s":1,"rl":0.08,"v":0},
      {"r":4,"f":0,"l":0.25,"a":0.001,"d":0.08,"s":0.6,"rl":0.05,"v":0}]}],
      "filter":{"cutoff":9000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.005,"d":0.1,"s":1,"r":0.08},
      "lfo1":{"rate":6.5},"mods":[{"src":"lfo1","dst":"amp","amt":0.12}],"fx":{"chorus":0.45,"rmix":0.2}})"},
    {"FM4 brass", R"({"trim":3.5,"osc":[{"wave":"fm4","alg":2,"level":0.8,"ops":[
      {"r":1,"f":0,"l":0.85,"a":0.05,"d":0.4,"s":0.8,"rl":0.2,"v":0.4},
      {"r":1,"f":0,"l":0.3,"a":0.08,"d":0.5,"s":0.6,"rl":0.2,"v":0.6},
      {"r":2,"f":0,"l":0.1,"a":0.1,"d":0.6,"s":0.4,"rl":0.2,"v":0.5},
      {"r":2,"f":0,"l":0.06,"a":0.06,"d":0.4,"s":0.3,"rl":0.2,"v":0.5}]}],
      "filter":{"cutoff":7000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.04,"d":0.3,"s":0.85,"r":0.25},
      "lfo1":{"rate":5.5},"mods":[{"src":"lfo1","dst":"pitch","amt":0.005}],"fx":{"rmix":0.2}})"},
    {"FM4 metal lead", R"({"trim":-17,"osc":[{"wave":"fm4","alg":8,"level":0.75,"ops":[
      {"r":1,"f":0,"l":0.85,"a":0.005,"d":0.5,"s":0.8,"rl":0.25,"v":0.3},
      {"r":1.41,"f":0,"l":0.35,"a":0.005,"d":0.6,"s":0.5,"rl":0.3,"v":0.5},
      {"r":3,"f":0,"l":0.3,"a":0.005,"d":0.4,"s":0.4,"rl":0.3,"v":0.5},
      {"r":7,"f":0,"l":0.2,"a":0.005,"d":0.3,"s":0.3,"rl":0.3,"v":0.5}],"ofb":0.4}],
      "filter":{"cutoff":6000,"res":2,"env":0,"track":0.3},"aenv":{"a":0.005,"d":0.3,"s":0.85,"r":0.25},
      "voice":{"mode":"mono"},"glide":0.04,"fx":{"drive":0.25,"dmix":0.2,"dtime":0.3,"fb":0.35,"rmix":0.15}})"},
};

// Modulation presets: drawn envelopes, a drawn LFO cycle and sample and hold doing the moving.
constexpr PresetDef MODULATION[] = {
    {"MSEG gated pad", R"({"trim":3.5,"osc":[{"wave":"sawtooth","uni":5,"spread":18,"level":0.55},
      {"on":true,"wave":"sawtooth","oct":1,"uni":3,"spread":12,"level":0.22},{"on":true,"wave":"sine","oct":-1,"level":0.3}],
      "filter":{"cutoff":3800,"res":1.5,"env":0.05,"track":0.4},"aenv":{"a":0.04,"d":0.5,"s":1,"r":0.9},
      "mseg":{"pts":[{"d":0,"v":1},{"d":0.005,"v":0},{"d":0.115,"v":0},{"d":0.005,"v":1},{"d":0.12,"v":1}],
              "sus":-1,"loop":1},
      "mods":[{"src":"mseg","dst":"amp","amt":-0.9},{"src":"lfo2","dst":"cutoff","amt":0.08}],
      "fx":{"chorus":0.25,"rmix":0.3,"rsize":3.5,"dmix":0.18,"dtime":0.375,"fb":0.35,"ping":1}})"},
    {"Drawn LFO wobble", R"({"trim":-21.5,"osc":[{"wave":"sawtooth","oct":-1,"uni":3,"spread":12,"level":0.7},
      {"on":true,"wave":"square","oct":-1,"detune":-7,"level":0.4},{"on":true,"wave":"sine","oct":-2,"level":0.5}],
      "filter":{"cutoff":300,"res":2.5,"env":0,"track":0.3,"slope":24},"aenv":{"a":0.005,"d":0.3,"s":0.9,"r":0.15},
      "lfo1":{"wave":"custom","rate":2.5,"shape":[-1,-0.9,-0.8,-0.7,-0.6,-0.5,-0.4,-0.3,-0.2,-0.1,0,0.1,0.2,0.3,0.4,
        0.5,0.6,0.7,0.8,0.9,1,1,1,1,0.6,0.2,-0.2,-0.6,-1,-1,-1,-1]},
      "mods":[{"src":"lfo1","dst":"cutoff","amt":0.55}],
      "voice":{"mode":"mono"},"glide":0.03,"fx":{"drive":0.35}})"},
    {"S&H filter blips",
     R"({"trim":0.5,"osc":[{"wave":"square","level":0.55},{"on":true,"wave":"sawtooth","oct":1,"detune":5,"level":0.3}],
      "filter":{"cutoff":1100,"res":9,"env":0.2,"track":0.5},"fenv":{"a":0.001,"d":0.12,"s":0.2,"r":0.1},
      "aenv":{"a":0.002,"d":0.2,"s":0.7,"r":0.2},"sh":{"rate":8,"smooth":0},
      "mods":[{"src":"sh","dst":"cutoff","amt":0.5}],
      "fx":{"dmix":0.3,"dtime":0.25,"fb":0.45,"ping":1,"rmix":0.15}})"},
    {"MSEG pluck sweep",
     R"({"trim":5.5,"osc":[{"wave":"sawtooth","uni":3,"spread":10,"level":0.6},{"on":true,"wave":"square","oct":1,"level":0.2}],
      "filter":{"cutoff":500,"res":4,"env":0,"track":0.5,"slope":24},"aenv":{"a":0.002,"d":0.9,"s":0.25,"r":0.35},
      "mseg":{"pts":[{"d":0,"v":0},{"d":0.005,"v":1},{"d":0.08,"v":0.55},{"d":0.12,"v":0.85},{"d":0.6,"v":0.1}],
              "sus":-1,"loop":0},
      "mods":[{"src":"mseg","dst":"cutoff","amt":0.75}],
      "fx":{"dmix":0.2,"dtime":0.375,"fb":0.3,"rmix":0.18}})"},
};

// Physical and additive group: the model's own ring shapes the note, so the amp envelope holds a
// high sustain and only closes the note.
constexpr PresetDef PHYSICAL[] = {
    {"Nylon string",
     R"({"trim":9.5,"osc":[{"wave":"phys","pmodel":"string","pexc":"pluck","pdecay":8,"pbright":0.45,
      "ppos":0.2,"phard":0.25,"level":0.9}],
      "filter":{"cutoff":7000,"res":0.7,"env":0,"track":0.2},"aenv":{"a":0.001,"d":3,"s":1,"r":2},
      "fx":{"rmix":0.18,"rsize":2}})"},
    {"Steel string",
     R"({"trim":7,"osc":[{"wave":"phys","pmodel":"string","pexc":"pluck","pdecay":4,"pbright":0.72,
      "ppos":0.09,"phard":0.8,"pstiff":0.06,"level":0.85}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":4,"s":1,"r":0.4},
      "fx":{"chorus":0.15,"rmix":0.15}})"},
    {"Harpsichord",
     R"({"trim":6.5,"osc":[{"wave":"phys","pmodel":"string","pexc":"pluck","pdecay":2.2,"pbright":0.88,
      "ppos":0.05,"phard":0.95,"level":0.8},
      {"on":true,"wave":"phys","pmodel":"string","pexc":"pluck","pdecay":1.8,"pbright":0.9,"ppos":0.04,"phard":1,
      "oct":1,"detune":3,"level":0.35}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":3,"s":1,"r":0.15},
      "fx":{"rmix":0.2,"rsize":1.5}})"},
    {"Hammered piano",
     R"({"trim":0,"osc":[{"wave":"phys","pmodel":"string","pexc":"strike","pdecay":5,"pbright":0.68,
      "ppos":0.12,"phard":0.6,"pstiff":0.22,"level":0.8},
      {"on":true,"wave":"phys","pmodel":"string","pexc":"strike","pdecay":4.5,"pbright":0.6,"ppos":0.12,"phard":0.6,
      "pstiff":0.22,"detune":2.5,"level":0.6}],
      "filter":{"cutoff":9000,"res":0.7,"env":0,"track":0.3},"aenv":{"a":0.001,"d":5,"s":1,"r":0.45},
      "voice":{"velAmp":0.8},"fx":{"rmix":0.2,"rsize":2.5}})"},
    {"Bowed string",
     R"({"trim":-2,"osc":[{"wave":"phys","pmodel":"string","pexc":"bow","pdecay":2.5,"pbright":0.45,
      "pnoise":0.75,"level":0.9}],
      "filter":{"cutoff":5200,"res":0.8,"env":0,"track":0.3},"aenv":{"a":0.28,"d":1,"s":1,"r":0.45},
      "lfo1":{"rate":5.2},"mods":[{"src":"lfo1","dst":"pitch","amt":0.006},{"src":"mw","dst":"pexc","amt":0.4}],
      "fx":{"rmix":0.25,"rsize":3}})"},
    {"Clarinet reed",
     R"({"trim":-5.5,"osc":[{"wave":"phys","pmodel":"reed","pbright":0.45,"pnoise":0.6,"ppress":0.55,
      "level":0.8}],
      "filter":{"cutoff":4500,"res":0.7,"env":0,"track":0.4},"aenv":{"a":0.02,"d":0.5,"s":1,"r":0.1},
      "lfo1":{"rate":5},"mods":[{"src":"lfo1","dst":"pitch","amt":0.003},{"src":"press","dst":"pexc","amt":0.5}],
      "fx":{"rmix":0.18}})"},
    {"Marimba", R"({"trim":4,"osc":[{"wave":"phys","pmodel":"bar","pexc":"strike","pdecay":0.9,"pbright":0.25,
      "ppos":0.24,"phard":0.45,"level":0.9}],
      "filter":{"cutoff":6000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":1.5,"s":1,"r":0.3},
      "fx":{"rmix":0.15,"rsize":1.5}})"},
    {"Vibes bar",
     R"({"trim":-0.5,"osc":[{"wave":"phys","pmodel":"bar","pexc":"strike","pdecay":3.5,"pbright":0.7,
      "ppos":0.3,"phard":0.7,"oct":1,"level":1}],
      "filter":{"cutoff":10000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":4,"s":1,"r":0.6},
      "fx":{"rmix":0.25,"rsize":3}})"},
    {"Church bell",
     R"({"trim":-5.5,"osc":[{"wave":"phys","pmodel":"bell","pexc":"strike","pdecay":7,"pbright":0.75,
      "ppos":0.3,"phard":0.8,"level":0.85}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":8,"s":1,"r":3},
      "fx":{"rmix":0.35,"rsize":6}})"},
    {"Singing bowl",
     R"({"trim":-7,"osc":[{"wave":"phys","pmodel":"glass","pexc":"bow","pdecay":8,"pbright":0.7,
      "ppos":0.25,"pnoise":0.55,"level":0.85}],
      "filter":{"cutoff":9000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.6,"d":2,"s":1,"r":2.5},
      "lfo1":{"rate":0.6},"mods":[{"src":"lfo1","dst":"pexc","amt":0.2}],"fx":{"rmix":0.4,"rsize":6}})"},
    {"Tom (modal)",
     R"({"trim":0.5,"osc":[{"wave":"phys","pmodel":"drum","pexc":"strike","pdecay":0.45,"pbright":0.4,
      "ppos":0.2,"phard":0.55,"oct":-1,"level":0.9}],
      "filter":{"cutoff":6000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":0.6,"s":1,"r":0.2},
      "fx":{"rmix":0.12}})"},
    {"Gong plate",
     R"({"trim":-4.5,"osc":[{"wave":"phys","pmodel":"plate","pexc":"strike","pdecay":6,"pbright":0.7,
      "ppos":0.27,"phard":0.3,"pstiff":0.35,"oct":-1,"level":0.85}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":7,"s":1,"r":3},
      "fx":{"rmix":0.35,"rsize":6}})"},
};

// Additive: drawn spectra, frame sweeps and partial damping. The two sweeps get their frames from
// the sweep tables when the table is built.
constexpr PresetDef ADDITIVE[] = {
    {"Additive organ", R"({"trim":0.5,"osc":[{"wave":"add","level":0.8,
      "spec":[1,0.8,0.6,0.45,0,0.3,0,0.25]}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.006,"d":0.1,"s":1,"r":0.08},
      "lfo1":{"rate":6.2},"mods":[{"src":"lfo1","dst":"amp","amt":0.08}],"fx":{"chorus":0.4,"rmix":0.2}})"},
    {"Vowel morph pad", R"({"trim":-2.5,"osc":[{"wave":"add","level":0.7},
      {"on":true,"wave":"add","detune":7,"level":0.45}],
      "filter":{"cutoff":8000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.6,"d":1,"s":1,"r":1.2},
      "lfo2":{"rate":0.15},"mods":[{"src":"lfo2","dst":"wtpos","amt":0.5}],"fx":{"chorus":0.35,"rmix":0.35,"rsize":4}})"},
    {"Partial-damped pluck", R"({"trim":5,"osc":[{"wave":"add","level":0.85,"adamp":0.55}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":1.4,"s":0,"r":0.4},
      "fx":{"rmix":0.15,"dmix":0.15,"dtime":0.375,"fb":0.3}})"},
    {"Stretched bell (additive)",
     R"({"trim":2.5,"osc":[{"wave":"add","level":0.8,"astretch":0.045,"adamp":0.12,
      "spec":[1,0,0.5,0,0.35,0.2,0.28,0,0.2,0.1,0,0.14,0.12,0,0,0.08]}],
      "filter":{"cutoff":14000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":4.5,"s":0,"r":3},
      "fx":{"rmix":0.3,"rsize":5}})"},
    {"Dark \u2192 bright sweep",
     R"({"trim":0,"osc":[{"wave":"add","level":0.8},{"on":true,"wave":"add","oct":-1,"level":0.4}],
      "filter":{"cutoff":14000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.01,"d":0.5,"s":1,"r":0.5},
      "menv":{"a":2.5,"d":0.5,"s":1,"r":1},"mods":[{"src":"menv","dst":"wtpos","amt":1}],"fx":{"rmix":0.2}})"},
    {"Oboe", R"({"trim":1.5,"osc":[{"wave":"add","level":0.8,
      "spec":[0.45,0.85,1,0.8,0.62,0.5,0.38,0.26,0.18,0.12,0.08,0.06,0.04,0.03,0.02,0.015]}],
      "filter":{"cutoff":6000,"res":0.7,"env":0,"track":0.3},"aenv":{"a":0.035,"d":0.3,"s":0.92,"r":0.12},
      "lfo1":{"rate":5.3},"mods":[{"src":"lfo1","dst":"pitch","amt":0.004}],"fx":{"rmix":0.2}})"},
    {"Bassoon", R"({"trim":2,"osc":[{"wave":"add","oct":-1,"level":0.85,
      "spec":[0.55,0.9,1,0.9,0.7,0.45,0.3,0.22,0.15,0.1,0.07,0.05,0.035,0.025,0.02]}],
      "filter":{"cutoff":3500,"res":0.7,"env":0,"track":0.3},"aenv":{"a":0.05,"d":0.3,"s":0.9,"r":0.15},
      "lfo1":{"rate":4.8},"mods":[{"src":"lfo1","dst":"pitch","amt":0.003}],"fx":{"rmix":0.2}})"},
};

// Factors that build multiplies into every numeric oscillator level of the named preset, capped at
// 1 and rounded to 2 decimals. For example, "Plugg xylophone" levels 0.4 and 0.1 become 0.96 and
// 0.24, and "Ratchet synth" levels 0.35 and 0.25 become 0.7 and 0.5. These are level factors,
// unlike FMX_TRIMS, which sets a trim in dB.
constexpr std::array<std::pair<const char*, double>, 10> LEVEL_TRIMS{{
    {"Plugg xylophone", 2.4},
    {"Ratchet synth", 2},
    {"Vocal chop stab", 2.4},
    {"Drill choir", 2},
    {"Cloud pad", 1.6},
    {"Rage bells", 1.6},
    {"Drill piano", 1.6},
    {"Horror bell", 1.4},
    {"Lo-fi keys", 1.5},
    {"PluggnB e-piano", 1.4},
}};

// PRESET_CATS emits exactly these 15 categories in this order. A list filled under any other name
// is never emitted, and a name here with no appends comes out as an empty list. The order also
// decides which category presetCategory answers for a name listed in several.
const std::vector<std::string> CATEGORY_ORDER{"Bass",          "Lead",         "Pad",
                                              "Keys & plucks", "FX",           "Granular & textures",
                                              "FM4",           "Modulation",   "Physical",
                                              "Additive",      "FM Lab",       "Phase distortion (CZ)",
                                              "West coast",    "Chip (8-bit)", "Ring mod & noise"};

// Category lists as they grow group by group. A name whose patch is not built is left out, so every
// listed name is a patch (other modules draw from these lists).
struct CatBuilder {
    // Used to drop names the table does not hold. It must outlive the builder; PRESET_CATS passes
    // the static table from PRESETS().
    const PresetTable& table;
    // Keeps each category's names in the order they were appended. The map's own key order does
    // not matter because the output follows CATEGORY_ORDER.
    std::map<std::string, std::vector<std::string>> lists;

    void append(const std::string& cat, std::initializer_list<const char*> names) {
        // operator[] creates an empty list the first time a category is appended to.
        auto& list = lists[cat];
        // A name is skipped when the table lacks it or the category already lists it. So a second
        // append of the same name to the same category changes nothing; for example, "CZ digital
        // pad" reaches Pad twice but is kept once. The same name may still appear in other
        // categories.
        for (const char* n : names)
            if (table.contains(n) && std::find(list.begin(), list.end(), n) == list.end())
                list.emplace_back(n);
    }
};

Patch build(const PresetDef& d) {
    // The JSON is a partial description; keys it leaves out are filled by mkPatch.
    Json desc = parseJson(d.json);
    // Level trims apply only when presetLevelTrim knows the name and the description has "osc". An
    // entry that is not an object, or has no numeric "level" (such as Supersaw's {"on":false}), is
    // left as written.
    if (auto trim = presetLevelTrim(d.name); trim && desc.contains("osc"))
        for (Json& o : desc["osc"])
            if (o.is_object() && o.contains("level") && o["level"].is_number())
                o["level"] = jsNum(roundHalfUp(std::min(1.0, o["level"].get<double>() * *trim) * 100) / 100);
    return mkPatch(desc);
}

template <size_t N> void addGroup(PresetTable& t, const PresetDef (&group)[N]) {
    // Adds in array order. PresetTable::add ignores a name already present, so a name defined
    // twice keeps its first patch.
    for (const PresetDef& d : group)
        t.add(d.name, build(d));
}

// Additive patches whose frames come from a sweep table: every additive oscillator gets them.
Patch withSweep(Patch p, std::string_view sweep) {
    // A fixed seed, so any random draws frames makes come out the same each time the table is
    // built.
    Rng rng(1);
    // A sweep name findAddMorph does not know leaves the patch exactly as build made it.
    if (const AddMorph* m = findAddMorph(sweep)) {
        const std::vector<SpecFrame> frames = m->frames(rng);
        // Every oscillator whose wave is "add" gets the same frames, replacing any spec from the
        // JSON. Both additive oscillators of "Vowel morph pad" and of "Dark → bright sweep" take
        // the sweep.
        for (Osc& o : p.osc)
            if (o.wave == "add") o.spec = frames;
    }
    return p;
}

// ADDITIVE is not added through addGroup because two of its presets need sweep frames after build.
// The rest are added exactly as built.
void addAdditive(PresetTable& t) {
    for (const PresetDef& d : ADDITIVE) {
        Patch p = build(d);
        // Matched by the exact display name. Renaming either preset in ADDITIVE without changing
        // these strings would leave it without its sweep and with no error.
        if (std::string_view(d.name) == "Vowel morph pad")
            p = withSweep(std::move(p), "Ah \u2192 ee \u2192 oo");
        if (std::string_view(d.name) == "Dark \u2192 bright sweep")
            p = withSweep(std::move(p), "Dark \u2192 bright");
        // The patch is added after any sweep, so the stored patch already carries its frames.
        t.add(d.name, std::move(p));
    }
}

// The FM Lab presets as synth patches ("FMX " + name), each with the trim (dB) that brings it to
// the factory loudness.
constexpr std::array<std::pair<const char*, double>, 14> FMX_TRIMS{{
    {"Classic 2-op", -4.4},
    {"DX-ish e-piano", 0},
    {"Feedback screech", -3},
    {"Metallic cluster", 0},
    {"Ring of six", 0},
    {"Through-zero growl", -4},
    {"Linear FM wobble", -4},
    {"Chaos noise", 0},
    {"Bell cascade", 0},
    {"Formant FM (voice)", 0},
    {"Square-wave FM grit", 0},
    {"PEG tom drop", 3},
    {"LFO growl brass", 0},
    {"Laser (PEG)", 0},
}};

void addFmLab(PresetTable& t) {
    // Every FM Lab preset is converted and added, in FML_PRESETS order.
    for (const FmlPreset& f : FML_PRESETS()) {
        Patch p = fmlPatch(f.patch);
        // Only p.trim is overwritten, and only for names in FMX_TRIMS; the others keep the trim
        // fmlPatch produced. There is no break, so the last matching entry decides.
        for (const auto& [name, trim] : FMX_TRIMS)
            if (f.name == name) p.trim = trim;
        // The "FMX " prefix must match the one PRESET_CATS builds for the FM Lab category, or
        // those names would be filtered out there.
        t.add("FMX " + f.name, std::move(p));
    }
}

} // namespace

const Patch* PresetTable::find(std::string_view name) const {
    // A linear scan in insertion order that answers a pointer into list_, or nullptr for an
    // unknown name. Pointers from the table PRESETS() returns stay usable because that table is
    // const after it is built.
    for (const auto& p : list_)
        if (p.name == name) return &p.patch;
    return nullptr;
}

void PresetTable::add(std::string name, Patch p) {
    // A duplicate name is dropped silently, so the first patch added under a name stays.
    if (contains(name)) return;
    list_.push_back({std::move(name), std::move(p)});
}

const PresetTable& PRESETS() {
    // A function-local static built once by the lambda on the first call; later calls share it.
    static const PresetTable table = [] {
        PresetTable t;
        // "Init" goes in first, so it heads the list and no later group can replace it under that
        // name.
        t.add("Init", makeInitPatch());
        // The group order decides the table's order and, for a duplicate name, which definition is
        // kept.
        addGroup(t, CLASSIC);
        addGroup(t, ENGINE);
        addGroup(t, VIRTUAL_ANALOGUE);
        addGroup(t, RAP);
        addGroup(t, RACK);
        addGroup(t, FM4);
        addGroup(t, MODULATION);
        addGroup(t, PHYSICAL);
        addAdditive(t);
        addFmLab(t);
        // Some names that PRESET_CATS lists under Phase distortion, West coast, Chip and Ring mod
        // are expected from these two calls. PRESET_CATS keeps a listed name only if the table
        // holds it.
        addPdWestCoastGroup(t);
        addChipRingGroup(t);
        return t;
    }();
    return table;
}

const std::vector<std::string>& presetCategoryOrder() {
    // Answers the same static vector every time.
    return CATEGORY_ORDER;
}

const std::vector<PresetCategory>& PRESET_CATS() {
    // Built once on the first call. Its construction calls PRESETS(), so the table is always
    // complete before any list is filtered against it.
    static const std::vector<PresetCategory> cats = [] {
        CatBuilder b{PRESETS(), {}};
        // Classic and engine groups.
        b.append("Bass", {"Fat bass", "Sub bass", "Reese bass", "FM bass", "Acid line", "Wobble",
                          "Wavetable growl", "808 sub", "Psy bass", "Log drum"});
        b.append("Lead", {"Supersaw", "Hoover", "Vintage lead", "Moog-style lead", "Sync lead",
                          "Chiptune square", "Brass"});
        b.append("Pad", {"Warm pad", "PWM strings", "Vocal pad", "Ambient drone", "Juno chords",
                         "Future bass chord"});
        b.append("Keys & plucks", {"Pluck", "Trance pluck", "FM e-piano", "FM bell", "FM marimba",
                                   "Glass bell", "Wavetable organ", "Dub techno chord"});
        b.append("FX", {"Noise sweep", "Laser zap", "Riser"});
        // Virtual analogue.
        b.append("Bass", {"Acid 303 (ladder)", "Sync growl bass", "Folded sub", "Neuro reese (6 osc)",
                          "Talking formant bass", "Comb Karplus bass"});
        b.append("Lead", {"Screaming sync lead", "PWM lead", "Mega saw (8 osc)", "Wavefold lead"});
        b.append("Pad", {"Juno PWM pad", "Formant choir pad", "Trance gate pad", "Analogue drift strings",
                         "Octave shimmer (8 osc)", "Comb drone"});
        b.append("Keys & plucks", {"Karplus pluck", "Ladder pluck", "Bell + VA layer"});
        b.append("FX", {"Step glitch", "Fold riser"});
        // Rap and modern hip-hop.
        b.append("Bass", {"808 glide", "808 distorted"});
        b.append("Lead", {"Rage lead", "Hyphy whistle", "G-funk whine", "Phonk cowbell lead", "Trap flute"});
        b.append("Keys & plucks",
                 {"Plugg xylophone", "PluggnB e-piano", "Drill piano", "Emo guitar pluck", "Horror bell",
                  "Rage bells", "Crunk synth stab", "Ratchet synth", "Lo-fi keys", "Vocal chop stab"});
        b.append("Pad", {"Drill choir", "Cloud pad"});
        // Granular and FX rack.
        b.append("Granular & textures", {"Granular choir cloud", "Frozen bell pad", "Time-stretch strings",
                                         "Glitch break", "Pitched break (sampler)"});
        b.append("Pad", {"Phaser Juno pad"});
        b.append("Lead", {"OTT supersaw"});
        b.append("Keys & plucks", {"Shimmer keys", "Granular delay pluck", "Tremolo e-piano"});
        b.append("Bass", {"Tube bass"});
        // Four-operator FM and modulation.
        b.append("FM4",
                 {"FM4 e-piano", "FM4 bass", "FM4 tubular bell", "FM4 organ", "FM4 brass", "FM4 metal lead"});
        b.append("Modulation",
                 {"MSEG gated pad", "Drawn LFO wobble", "S&H filter blips", "MSEG pluck sweep"});
        // Physical and additive.
        b.append("Physical", {"Nylon string", "Steel string", "Harpsichord", "Hammered piano", "Bowed string",
                              "Clarinet reed", "Marimba", "Vibes bar", "Church bell", "Singing bowl",
                              "Tom (modal)", "Gong plate"});
        b.append("Additive", {"Additive organ", "Vowel morph pad", "Partial-damped pluck",
                              "Stretched bell (additive)", "Dark \u2192 bright sweep", "Oboe", "Bassoon"});
        // FM Lab.
        for (const FmlPreset& f : FML_PRESETS())
            b.append("FM Lab", {("FMX " + f.name).c_str()});
        // Phase distortion and west coast, with their cross-listings.
        b.append("Phase distortion (CZ)",
                 {"CZ reso bass", "CZ brass", "CZ digital pad", "CZ square lead", "CZ pluck", "CZ strings",
                  "CZ organ", "CZ glass bell", "CZ sweep bass"});
        b.append("West coast", {"West-coast bongo", "West-coast pluck", "West-coast metal",
                                "West-coast drone (gate)", "West-coast marimba", "West-coast bass pluck",
                                "West-coast gong", "West-coast wobble lead (gate)"});
        // Cross-listings put one preset in several categories. presetCategory answers the first of
        // them in CATEGORY_ORDER: for example, "CZ reso bass" is in Bass and Phase distortion
        // (CZ), and Bass comes first.
        b.append("Bass", {"CZ reso bass", "CZ sweep bass", "West-coast bass pluck"});
        b.append("Pad", {"CZ digital pad", "CZ strings"});
        b.append("Lead", {"CZ square lead", "West-coast wobble lead (gate)"});
        b.append("Keys & plucks", {"CZ pluck", "West-coast pluck", "West-coast marimba", "CZ organ"});
        // Chip and ring modulation.
        b.append("Chip (8-bit)", {"Chip square lead", "Chip thin arp", "Chip triangle bass", "Chip PWM sweep",
                                  "Game Boy wave bass", "Chip noise snare", "Chip metallic zap"});
        b.append("Ring mod & noise", {"Ring bell", "Ring robot lead", "AM tremolo keys", "Pink noise wash",
                                      "Lo-fi crackle keys"});
        // Lands after the twelve PHYSICAL names already appended to Physical.
        b.append("Physical", {"Unison string pad (Phys)"});
        b.append("Lead", {"Chip square lead"});
        b.append("Bass", {"Chip triangle bass", "Game Boy wave bass"});
        b.append("Keys & plucks", {"Chip thin arp"});
        // Last cross-listings.
        b.append("Pad", {"CZ digital pad", "West-coast drone (gate)"});
        b.append("Lead", {"CZ square lead", "Chip PWM sweep", "Ring robot lead"});
        b.append("Keys & plucks", {"CZ glass bell", "West-coast bongo", "AM tremolo keys"});

        std::vector<PresetCategory> out;
        // Categories are emitted in CATEGORY_ORDER, each with a copy of its list. operator[]
        // yields an empty list for a category that was never appended to.
        for (const auto& name : CATEGORY_ORDER)
            out.push_back({name, b.lists[name]});
        return out;
    }();
    return cats;
}

std::string presetCategory(std::string_view name) {
    // A linear search through every category list, in CATEGORY_ORDER, so a cross-listed name
    // answers its first category.
    for (const auto& c : PRESET_CATS())
        if (std::find(c.presets.begin(), c.presets.end(), name) != c.presets.end()) return c.name;
    // A name in no list answers "Other". That includes "Init", which is never appended, and any
    // name dropped because the table lacks it.
    return "Other";
}

std::optional<double> presetLevelTrim(std::string_view name) {
    // An exact string match against LEVEL_TRIMS. A name missing from it answers nullopt, and build
    // then leaves the levels alone.
    for (const auto& [n, t] : LEVEL_TRIMS)
        if (name == n) return t;
    return std::nullopt;
}

} // namespace sv
