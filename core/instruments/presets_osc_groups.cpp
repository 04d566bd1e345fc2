// Phase distortion, west coast, chip and ring-modulation factory patches. Each group's sound
// comes from its oscillator: the PD patches shape their brightness with the DCW envelope, the
// west-coast ones with the lowpass gate (the amp envelope holds a high sustain), the chip ones
// stay raw and unfiltered, as the consoles were.
#include "core/instruments/presets_osc_groups.hpp"

#include "core/audio/patch/patch_builtin.hpp"

namespace sv {
namespace {

constexpr PresetDef PD_WEST[] = {
    {"CZ reso bass",
     R"({"trim":5,"osc":[{"wave":"pd","pdt":"PD \u00b7 Reso saw","oct":-1,"pos":0.3,"dcwEnv":0.45,"dcwDec":0.35,"level":0.85},
      {"on":true,"wave":"sine","oct":-1,"level":0.3}],
      "filter":{"cutoff":9000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.002,"d":0.45,"s":0.75,"r":0.12}})"},
    {"CZ brass",
     R"({"trim":-0.5,"osc":[{"wave":"pd","pdt":"PD \u00b7 Saw","pos":0.22,"dcwEnv":0.5,"dcwDec":0.7,"level":0.7},
      {"on":true,"wave":"pd","pdt":"PD \u00b7 Saw","pos":0.22,"dcwEnv":0.5,"dcwDec":0.7,"detune":7,"level":0.5}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.05,"d":0.4,"s":0.85,"r":0.25},
      "lfo1":{"rate":5.2},"mods":[{"src":"lfo1","dst":"pitch","amt":0.003}],"fx":{"rmix":0.2}})"},
    {"CZ digital pad",
     R"({"trim":0.5,"osc":[{"wave":"pd","pdt":"PD \u00b7 Double sine","pos":0.4,"uni":3,"spread":12,"dcwEnv":0.2,"dcwDec":2,"level":0.6},
      {"on":true,"wave":"pd","pdt":"PD \u00b7 Reso triangle","oct":1,"pos":0.3,"dcwEnv":0,"level":0.22}],
      "filter":{"cutoff":10000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.6,"d":1,"s":0.9,"r":1.5},
      "lfo2":{"rate":0.2,"wave":"triangle"},"mods":[{"src":"lfo2","dst":"wtpos","amt":0.25}],
      "fx":{"chorus":0.4,"rmix":0.35,"rsize":4}})"},
    {"CZ square lead",
     R"({"trim":-1.5,"osc":[{"wave":"pd","pdt":"PD \u00b7 Square","pos":0.5,"dcwEnv":0.3,"dcwDec":0.5,"level":0.75},
      {"on":true,"wave":"pd","pdt":"PD \u00b7 Square","pos":0.5,"dcwEnv":0.3,"dcwDec":0.5,"detune":8,"level":0.4}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.005,"d":0.3,"s":0.85,"r":0.2},"glide":0.05,
      "lfo1":{"rate":5.5},"mods":[{"src":"lfo1","dst":"pitch","amt":0.003}],"fx":{"dmix":0.2,"dtime":0.3,"fb":0.3}})"},
    {"CZ pluck",
     R"({"trim":12,"osc":[{"wave":"pd","pdt":"PD \u00b7 Saw-pulse","pos":0.08,"dcwEnv":0.85,"dcwDec":0.25,"level":0.56}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":0.7,"s":0,"r":0.3},
      "fx":{"rmix":0.2,"dmix":0.15,"dtime":0.375,"fb":0.25}})"},
    {"CZ strings",
     R"({"trim":-3,"osc":[{"wave":"pd","pdt":"PD \u00b7 Saw","pos":0.3,"uni":5,"spread":16,"dcwEnv":0.15,"dcwDec":1,"level":0.6},
      {"on":true,"wave":"pd","pdt":"PD \u00b7 Saw","oct":-1,"pos":0.2,"dcwEnv":0,"level":0.25}],
      "filter":{"cutoff":8000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.35,"d":0.8,"s":0.85,"r":0.9},
      "fx":{"chorus":0.5,"rmix":0.3,"rsize":3.5}})"},
    {"CZ organ",
     R"({"trim":1,"osc":[{"wave":"pd","pdt":"PD \u00b7 Double sine","pos":0.15,"dcwEnv":0,"level":0.7},
      {"on":true,"wave":"pd","pdt":"PD \u00b7 Pulse","oct":1,"pos":0.2,"dcwEnv":0,"level":0.3}],
      "filter":{"cutoff":12000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.005,"d":0.1,"s":1,"r":0.08},
      "lfo1":{"rate":6.5},"mods":[{"src":"lfo1","dst":"amp","amt":0.06}],"fx":{"chorus":0.3,"rmix":0.15}})"},
    {"CZ glass bell",
     R"({"trim":7,"osc":[{"wave":"pd","pdt":"PD \u00b7 Reso trapezoid","pos":0.55,"dcwEnv":0.3,"dcwDec":1.2,"level":0.5},
      {"on":true,"wave":"pd","pdt":"PD \u00b7 Reso triangle","oct":2,"pos":0.6,"dcwEnv":0.4,"dcwDec":0.6,"level":0.18}],
      "filter":{"cutoff":14000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":3,"s":0,"r":2},
      "fx":{"rmix":0.35,"rsize":4}})"},
    {"CZ sweep bass",
     R"({"trim":8,"osc":[{"wave":"pd","pdt":"PD \u00b7 Reso saw","oct":-1,"pos":0.05,"dcwEnv":1,"dcwDec":0.6,"level":0.85}],
      "filter":{"cutoff":9000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.002,"d":0.5,"s":0.6,"r":0.1},
      "voice":{"mode":"mono"},"glide":0.03})"},
    {"West-coast bongo",
     R"({"trim":5,"osc":[{"wave":"wc","wcmode":"pluck","wcratio":2,"wcindex":1.5,"wcfold":0.15,"wcbright":0.55,"wcdecay":0.22,"level":0.9}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":1,"s":1,"r":0.3},"fx":{"rmix":0.12}})"},
    {"West-coast pluck",
     R"({"trim":1.5,"osc":[{"wave":"wc","wcmode":"pluck","wcratio":1,"wcindex":1,"wcfold":0.3,"wcbright":0.7,"wcdecay":0.6,"level":0.85}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":1,"s":1,"r":0.4},
      "fx":{"dmix":0.2,"dtime":0.375,"fb":0.3,"rmix":0.15}})"},
    {"West-coast metal",
     R"({"trim":-1,"osc":[{"wave":"wc","wcmode":"pluck","wcratio":1.41,"wcindex":3.2,"wcfold":0.35,"wcbright":0.8,"wcdecay":1.2,"level":0.8}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":2,"s":1,"r":0.8},"fx":{"rmix":0.25}})"},
    {"West-coast drone (gate)",
     R"({"trim":-8.5,"osc":[{"wave":"wc","wcmode":"gate","wcratio":2,"wcindex":0.8,"wcfold":0.35,"wcsym":0.3,"wcbright":0.45,"wcdecay":1.5,"level":0.8}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.8,"d":1,"s":1,"r":2},
      "lfo1":{"rate":0.15,"wave":"triangle"},"mods":[{"src":"lfo1","dst":"fold","amt":0.25}],
      "fx":{"rmix":0.4,"rsize":5,"dmix":0.2,"dtime":0.5,"fb":0.4}})"},
    {"West-coast marimba",
     R"({"trim":4,"osc":[{"wave":"wc","wcmode":"pluck","wcratio":4,"wcindex":0.6,"wcfold":0,"wcbright":0.6,"wcdecay":0.7,"level":0.6}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":1,"s":1,"r":0.4},"fx":{"rmix":0.18}})"},
    {"West-coast bass pluck",
     R"({"trim":5,"osc":[{"wave":"wc","wcmode":"pluck","oct":-1,"wcratio":1,"wcindex":1.8,"wcfold":0.4,"wcbright":0.6,"wcdecay":0.8,"level":0.5}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":1,"s":1,"r":0.15}})"},
    {"West-coast gong",
     R"({"trim":-5,"osc":[{"wave":"wc","wcmode":"pluck","oct":-1,"wcratio":2.76,"wcindex":2.5,"wcfold":0.25,"wcbright":0.5,"wcdecay":4,"level":0.85}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":5,"s":1,"r":3},"fx":{"rmix":0.35,"rsize":5}})"},
    {"West-coast wobble lead (gate)",
     R"({"trim":-8,"osc":[{"wave":"wc","wcmode":"gate","wcratio":2,"wcindex":2,"wcfold":0.5,"wcbright":0.8,"wcdecay":0.5,"level":0.8}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.005,"d":0.3,"s":1,"r":0.2},
      "lfo1":{"rate":4},"mods":[{"src":"lfo1","dst":"fold","amt":0.35},{"src":"lfo1","dst":"fm","amt":0.3}],
      "fx":{"dmix":0.2,"dtime":0.25,"fb":0.35}})"},
};

constexpr PresetDef CHIP_RING[] = {
    {"Chip square lead",
     R"({"trim":-1,"osc":[{"wave":"chip","chipm":"pulse","pw":0.5,"level":0.7}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.002,"d":0.2,"s":0.8,"r":0.08},
      "lfo1":{"rate":6},"mods":[{"src":"lfo1","dst":"pitch","amt":0.004}],"fx":{"dmix":0.18,"dtime":0.25,"fb":0.3}})"},
    {"Chip thin arp",
     R"({"trim":4,"osc":[{"wave":"chip","chipm":"pulse","pw":0.125,"level":0.75}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":0.18,"s":0.3,"r":0.06}})"},
    {"Chip triangle bass",
     R"({"trim":-0.5,"osc":[{"wave":"chip","chipm":"tri","chipq":1,"oct":-1,"level":0.9}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":0.3,"s":0.9,"r":0.05}})"},
    {"Chip PWM sweep",
     R"({"trim":-2.5,"osc":[{"wave":"chip","chipm":"pulse","pw":0.5,"level":0.65}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.01,"d":0.3,"s":0.85,"r":0.2},
      "lfo1":{"rate":0.6,"wave":"triangle"},"mods":[{"src":"lfo1","dst":"pw","amt":0.8}],"fx":{"chorus":0.2}})"},
    {"Game Boy wave bass",
     R"({"trim":-1.5,"osc":[{"wave":"chip","chipm":"wave","chipw":"Bass buzz","oct":-1,"level":0.85}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":0.4,"s":0.8,"r":0.08}})"},
    {"Chip noise snare",
     R"({"trim":1.5,"osc":[{"wave":"chip","chipm":"noise","chipshort":0,"oct":2,"level":0.7},
      {"on":true,"wave":"chip","chipm":"tri","level":0.4}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":0.3,"s":0,"r":0.1},
      "menv":{"a":0.001,"d":0.08,"s":0,"r":0.05},"mods":[{"src":"menv","dst":"pitch","amt":0.25}]})"},
    {"Chip metallic zap",
     R"({"trim":3.5,"osc":[{"wave":"chip","chipm":"noise","chipshort":1,"oct":1,"level":0.6},
      {"on":true,"wave":"chip","chipm":"pulse","pw":0.25,"oct":1,"level":0.35}],
      "filter":{"cutoff":16000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":0.35,"s":0,"r":0.1},
      "menv":{"a":0.001,"d":0.3,"s":0,"r":0.1},"mods":[{"src":"menv","dst":"pitch","amt":0.6}]})"},
    {"Ring bell",
     R"({"trim":8,"osc":[{"wave":"sine","level":0.8},{"on":true,"wave":"sine","oct":1,"semi":7,"detune":37,"level":0.6}],
      "ring":{"mode":"ring","a":0,"b":1,"mix":0.85,"keepB":0},
      "filter":{"cutoff":14000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.001,"d":2.5,"s":0,"r":2},
      "fx":{"rmix":0.3,"rsize":4}})"},
    {"Ring robot lead",
     R"({"trim":11,"osc":[{"wave":"sawtooth","level":0.6},{"on":true,"wave":"square","oct":-1,"level":0.6}],
      "ring":{"mode":"ring","a":0,"b":1,"mix":0.8,"keepB":0},
      "filter":{"cutoff":5000,"res":2,"env":0.2,"track":0.3},"fenv":{"a":0.005,"d":0.3,"s":0.5,"r":0.2},
      "aenv":{"a":0.005,"d":0.2,"s":0.85,"r":0.15},"fx":{"dmix":0.2,"dtime":0.25,"fb":0.3}})"},
    {"AM tremolo keys",
     R"({"trim":6,"osc":[{"wave":"triangle","level":0.8},{"on":true,"wave":"sine","oct":-1,"level":0.6}],
      "ring":{"mode":"am","a":0,"b":1,"mix":0.6,"keepB":0},
      "filter":{"cutoff":6000,"res":0.7,"env":0,"track":0.3},"aenv":{"a":0.002,"d":1.2,"s":0.4,"r":0.4},
      "lfo1":{"rate":5},"mods":[{"src":"lfo1","dst":"amp","amt":0.3}],"fx":{"chorus":0.25,"rmix":0.2}})"},
    {"Pink noise wash",
     R"({"trim":3,"osc":[{"wave":"noise","ncolor":"pink","level":0.7}],
      "filter":{"cutoff":2500,"res":1,"env":0,"track":0},"aenv":{"a":1.5,"d":1,"s":1,"r":2.5},
      "lfo1":{"rate":0.1,"wave":"triangle"},"mods":[{"src":"lfo1","dst":"cutoff","amt":0.3}],
      "fx":{"rmix":0.4,"rsize":5}})"},
    {"Lo-fi crackle keys",
     R"({"trim":4.5,"osc":[{"wave":"triangle","level":0.75},{"on":true,"wave":"sine","oct":1,"level":0.25},
      {"on":true,"wave":"noise","ncolor":"crackle","level":0.3}],
      "filter":{"cutoff":3500,"res":0.7,"env":0,"track":0.3},"aenv":{"a":0.002,"d":1.2,"s":0.35,"r":0.4},
      "fx":{"chorus":0.3,"rmix":0.2}})"},
    {"Unison string pad (Phys)",
     R"({"trim":-1.5,"osc":[{"wave":"phys","pmodel":"string","pexc":"bow","pbright":0.45,"ppress":0.55,"uni":4,"spread":14,"level":0.8}],
      "filter":{"cutoff":7000,"res":0.7,"env":0,"track":0},"aenv":{"a":0.4,"d":1,"s":1,"r":1.2},
      "fx":{"chorus":0.3,"rmix":0.35,"rsize":4}})"},
};

// Adds each definition in array order, parsing its JSON text and building a Patch before handing
// the name and patch to PresetTable::add. N is deduced from the array reference, so adding entries
// to PD_WEST or CHIP_RING needs no count kept anywhere. Because add keeps the first patch stored
// under a name, a later patch with the same name is still parsed and built, then discarded. For
// example, if an earlier group already added "CZ organ", this array's CZ organ would not replace
// it. The same holds for a name repeated inside one array, where the earlier entry wins.
template <size_t N> void addAll(PresetTable& t, const PresetDef (&defs)[N]) {
    // add takes a std::string, so a std::string is built from each d.name for the table to keep.
    // Renaming an entry here also changes where the browser lists it: presetCategory looks a patch
    // up by name in the category lists and falls back to "Other" when no list holds that name.
    for (const PresetDef& d : defs)
        t.add(d.name, mkPatch(parseJson(d.json)));
}

} // namespace

// Appends the PD and west-coast patches, skipping any name already present. Their position among
// the other factory patches depends on when the caller runs this relative to the other group
// functions, since the table keeps definition order and keeps the first patch under each name.
void addPdWestCoastGroup(PresetTable& t) {
    addAll(t, PD_WEST);
}

// Appends the chip, ring, noise and physical-model patches in CHIP_RING order. As with
// addPdWestCoastGroup, calling it a second time on the same table adds nothing, because every name
// it would add is then already present and add leaves existing names untouched.
void addChipRingGroup(PresetTable& t) {
    addAll(t, CHIP_RING);
}

} // namespace sv
