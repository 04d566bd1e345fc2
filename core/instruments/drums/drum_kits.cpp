// Drum kit tables: voices, models with their parameters and templates, base kit, built-in kits.
#include "core/instruments/drums/drum_kits.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {

// The fourteen playable voices in picker order. The base kit's "_chip" voice is not in this list,
// so dsVoiceIndex answers -1 for it.
const std::vector<DrumVoiceKey> DS_VOICES = {
    {"kick", "Kick"},       {"kickx", "Kick 2"},  {"snare", "Snare"},    {"clap", "Clap"},
    {"rim", "Rim"},         {"snap", "Snap"},     {"hat", "Closed hat"}, {"ohat", "Open hat"},
    {"ride", "Ride"},       {"crash", "Crash"},   {"tom", "Tom"},        {"perc", "Conga / perc"},
    {"cowbell", "Cowbell"}, {"shaker", "Shaker"},
};

// Linear search over DS_VOICES. An unknown key, "_chip" included, gives an empty string.
std::string dsVoiceLabel(const std::string& key) {
    for (const auto& v : DS_VOICES)
        if (key == v.key) return v.label;
    return "";
}

// Callers treat a negative result as "not a voice": setChoke, resetVoice, chooseModel and the
// choke reader in normalizeDrumKit.
int dsVoiceIndex(const std::string& key) {
    for (size_t i = 0; i < DS_VOICES.size(); ++i)
        if (key == DS_VOICES[i].key) return static_cast<int>(i);
    return -1;
}

const std::vector<DrumModel> DS_MODELS = {
    {"kick",
     "Kick (pitched sine)",
     {{"tune", "Pitch (end)", 25, 160, 1, "Hz", true},
      {"sweep", "Pitch sweep", 1, 12, 0.1, "\u00d7", true},
      {"pdecay", "Sweep time", 0.005, 0.3, 0.001, "s", true},
      {"decay", "Decay", 0.05, 3, 0.01, "s", true},
      {"click", "Click", 0, 1, 0.01, "", false},
      {"drive", "Drive", 0, 1, 0.01, "", false},
      {"lp", "Tone (low-pass)", 500, 16000, 10, "Hz", true},
      {"level", "Level", 0, 1.5, 0.01, "", false}},
     {{"tune", 50},
      {"sweep", 3},
      {"pdecay", 0.05},
      {"decay", 0.5},
      {"click", 0.2},
      {"drive", 0},
      {"lp", 12000},
      {"level", 1}}},
    {"snare",
     "Snare (tones + noise)",
     {{"tune", "Body pitch", 100, 400, 1, "Hz", true},
      {"ratio", "2nd tone ratio", 1, 2.5, 0.01, "\u00d7", false},
      {"tdecay", "Body decay", 0.02, 0.5, 0.005, "s", true},
      {"ncolor", "Noise colour", 800, 12000, 10, "Hz", true},
      {"ndecay", "Noise decay", 0.03, 0.8, 0.005, "s", true},
      {"snappy", "Snappy (noise)", 0, 1, 0.01, "", false},
      {"drive", "Drive", 0, 1, 0.01, "", false},
      {"lp", "Tone (low-pass)", 1000, 16000, 10, "Hz", true},
      {"level", "Level", 0, 1.5, 0.01, "", false}},
     {{"tune", 190},
      {"ratio", 1.6},
      {"tdecay", 0.12},
      {"ncolor", 4500},
      {"ndecay", 0.2},
      {"snappy", 0.6},
      {"drive", 0},
      {"lp", 14000},
      {"level", 0.9}}},
    {"metal",
     "Metal (six squares, 808-style)",
     {{"tune", "Metal pitch", 100, 600, 1, "Hz", true},
      {"color", "Band centre", 2000, 14000, 10, "Hz", true},
      {"hp", "High-pass", 1000, 12000, 10, "Hz", true},
      {"decay", "Decay", 0.01, 4, 0.005, "s", true},
      {"noise", "Noise mix", 0, 1, 0.01, "", false},
      {"level", "Level", 0, 1.5, 0.01, "", false}},
     {{"tune", 205}, {"color", 10000}, {"hp", 7000}, {"decay", 0.05}, {"noise", 0.2}, {"level", 0.6}}},
    {"clap",
     "Clap (noise bursts)",
     {{"freq", "Band centre", 500, 4000, 10, "Hz", true},
      {"q", "Resonance", 0.3, 6, 0.05, "", false},
      {"bursts", "Bursts", 1, 6, 1, "", false},
      {"spread", "Burst spacing", 3, 25, 0.5, "ms", false},
      {"tail", "Tail decay", 0.03, 0.8, 0.005, "s", true},
      {"level", "Level", 0, 1.5, 0.01, "", false}},
     {{"freq", 1200}, {"q", 1}, {"bursts", 4}, {"spread", 10}, {"tail", 0.25}, {"level", 0.9}}},
    {"tone",
     "Tone (oscillators)",
     {{"wave", "Wave", 0, 3, 1, "", false},
      {"tune", "Pitch", 80, 4000, 1, "Hz", true},
      {"ratio", "2nd osc ratio", 1, 4, 0.01, "\u00d7", false},
      {"mix2", "2nd osc level", 0, 1, 0.01, "", false},
      {"bend", "Pitch drop", 0, 24, 0.5, "semitones", false},
      {"decay", "Decay", 0.01, 1.5, 0.005, "s", true},
      {"bp", "Band-pass (0 = off)", 0, 8000, 10, "Hz", false},
      {"noise", "Noise click", 0, 1, 0.01, "", false},
      {"level", "Level", 0, 1.5, 0.01, "", false}},
     {{"wave", 0},
      {"tune", 400},
      {"ratio", 1.5},
      {"mix2", 0},
      {"bend", 5},
      {"decay", 0.15},
      {"bp", 0},
      {"noise", 0},
      {"level", 0.8}}},
    {"noise",
     "Noise",
     {{"color", "High-pass", 500, 14000, 10, "Hz", true},
      {"attack", "Attack", 0.001, 0.1, 0.001, "s", true},
      {"decay", "Decay", 0.01, 1, 0.005, "s", true},
      {"level", "Level", 0, 1.5, 0.01, "", false}},
     {{"color", 6000}, {"attack", 0.008}, {"decay", 0.07}, {"level", 0.5}}},
    {"chip",
     "Chip (8-bit console)",
     {{"mode", "Voice", 0, 3, 1, "", false},
      {"tune", "Pitch / noise clock", 40, 20000, 1, "Hz", true},
      {"drop", "Pitch drop", 0, 36, 0.5, "semitones", false},
      {"sweep", "Drop time", 0.01, 0.5, 0.005, "s", true},
      {"decay", "Decay", 0.01, 1.5, 0.005, "s", true},
      {"duty", "Pulse duty", 0.125, 0.5, 0.125, "", false},
      {"level", "Level", 0, 1.5, 0.01, "", false}},
     {{"mode", 0},
      {"tune", 8000},
      {"drop", 0},
      {"sweep", 0.05},
      {"decay", 0.12},
      {"duty", 0.5},
      {"level", 0.8}}},
};

// Null for an unknown model key, which chooseModel and normalizeDrumKit use to reject input.
const DrumModel* dsModel(const std::string& key) {
    for (const auto& m : DS_MODELS)
        if (key == m.key) return &m;
    return nullptr;
}

// Null when either the model or the parameter is unknown, so setParam then leaves the voice
// untouched.
const DrumParamSpec* dsParamSpec(const std::string& model, const std::string& param) {
    const DrumModel* m = dsModel(model);
    if (!m) return nullptr;
    for (const auto& s : m->params)
        if (param == s.key) return &s;
    return nullptr;
}

namespace {

// The model must exist, because its pointer is dereferenced unchecked. Changes overwrite template
// values and may add keys the model lacks; dsKitBase later drops those in dsClampParams.
DrumVoice fromTemplate(const char* model, const DrumParams& changes = {}) {
    DrumVoice v{model, dsModel(model)->templ};
    for (const auto& [k, x] : changes)
        v.p[k] = x;
    return v;
}

// An override for a voice the map lacks is skipped, so a kit table can only change existing
// voices. Within a voice, named parameters replace base values and the rest stay.
void applyOverrides(std::map<std::string, DrumVoice>& voices, const DrumOverrides& o) {
    for (const auto& [key, params] : o) {
        auto it = voices.find(key);
        if (it == voices.end()) continue;
        for (const auto& [k, x] : params)
            it->second.p[k] = x;
    }
}

// A built-in kit with no choke map, so dsChokeGroup falls back to the default hat and open-hat
// group.
DrumKit kit(const char* name, const char* about, const DrumOverrides& o) {
    return DrumKit{name, about, dsKitBase(o), std::nullopt};
}

// "8-bit": every voice a chip voice.
DrumKit chipKit() {
    // There is one entry for each voice in DS_VOICES, because the loop below reads each with o.at
    // and would throw on a missing voice. Parameters an entry leaves out, such as duty or sweep,
    // keep the chip template values.
    const DrumOverrides o = {
        {"kick",
         {{"mode", 2}, {"tune", 260}, {"drop", 30}, {"sweep", 0.09}, {"decay", 0.18}, {"level", 1.1}}},
        {"kickx",
         {{"mode", 3},
          {"tune", 300},
          {"drop", 28},
          {"sweep", 0.06},
          {"decay", 0.12},
          {"duty", 0.5},
          {"level", 0.9}}},
        {"snare", {{"mode", 0}, {"tune", 7000}, {"decay", 0.2}, {"level", 0.9}}},
        {"clap", {{"mode", 0}, {"tune", 9500}, {"decay", 0.14}, {"level", 0.85}}},
        {"rim", {{"mode", 1}, {"tune", 12000}, {"decay", 0.035}, {"level", 0.7}}},
        {"snap",
         {{"mode", 3},
          {"tune", 1800},
          {"drop", 6},
          {"sweep", 0.03},
          {"decay", 0.04},
          {"duty", 0.25},
          {"level", 0.6}}},
        {"hat", {{"mode", 0}, {"tune", 18000}, {"decay", 0.035}, {"level", 0.55}}},
        {"ohat", {{"mode", 0}, {"tune", 16000}, {"decay", 0.32}, {"level", 0.45}}},
        {"ride", {{"mode", 1}, {"tune", 15000}, {"decay", 0.6}, {"level", 0.35}}},
        {"crash", {{"mode", 0}, {"tune", 11000}, {"decay", 1.1}, {"level", 0.45}}},
        {"tom", {{"mode", 2}, {"tune", 330}, {"drop", 12}, {"sweep", 0.12}, {"decay", 0.25}, {"level", 1}}},
        {"perc",
         {{"mode", 3},
          {"tune", 660},
          {"drop", 5},
          {"sweep", 0.05},
          {"decay", 0.1},
          {"duty", 0.25},
          {"level", 0.6}}},
        {"cowbell",
         {{"mode", 3}, {"tune", 900}, {"drop", 0}, {"decay", 0.2}, {"duty", 0.25}, {"level", 0.5}}},
        {"shaker", {{"mode", 0}, {"tune", 20000}, {"decay", 0.06}, {"level", 0.4}}},
    };
    // Built straight from the chip template instead of through dsKitBase, so these voices are
    // never clamped and the kit has no "_chip" voice. Every value in the table above lies within
    // the chip ranges.
    std::map<std::string, DrumVoice> voices;
    for (const auto& v : DS_VOICES)
        voices[v.key] = fromTemplate("chip", o.at(v.key));
    // No choke map either, so the default group applies here as well.
    return DrumKit{"8-bit",
                   "Console-style drums made the way NES and Game Boy music did them: shift-register noise "
                   "for snares and hats (short mode for metallic hits), triangle and pulse sweeps for kicks "
                   "and toms, all with stepped 60 Hz envelopes.",
                   voices, std::nullopt};
}

// Builds the nineteen built-in kits in the order the picker lists them; dsKits keeps the result.
std::vector<DrumKit> buildKits() {
    std::vector<DrumKit> k;
    // Classic has no voices: editable() is false, voice() answers null, and any edit first swaps
    // it for an edited copy of the base kit.
    k.push_back({DS_CLASSIC, "The original fixed sounds of this app.", std::nullopt, std::nullopt});
    // Each kit lists only what differs from the base voices. The 808-style hat, for example, keeps
    // the metal template's tune of 205 and colour of 10000 and changes only decay and noise mix.
    k.push_back(kit("808-style",
                    "Analogue drum-machine sounds in the 808 manner: boomy kick, tuned toms, metallic "
                    "six-oscillator hats and cowbell.",
                    {{"kick", {{"tune", 48}, {"sweep", 3}, {"pdecay", 0.06}, {"decay", 0.9}, {"click", 0.1}}},
                     {"snare", {{"tune", 180}, {"snappy", 0.5}, {"ndecay", 0.18}, {"ncolor", 4200}}},
                     {"clap", {{"bursts", 4}, {"spread", 10}, {"tail", 0.3}}},
                     {"hat", {{"decay", 0.04}, {"noise", 0.1}}},
                     {"ohat", {{"decay", 0.45}, {"noise", 0.1}}}}));
    // Values are in the units of the model specs: tune in Hz, pdecay and decay in seconds, and
    // sweep as a ratio, here 4.5, inside 1..12.
    k.push_back(kit(
        "909-style", "Punchy house and techno kit: short clicky kick, bright noisy snare, sharp hats.",
        {{"kick",
          {{"tune", 52}, {"sweep", 4.5}, {"pdecay", 0.035}, {"decay", 0.45}, {"click", 0.6}, {"drive", 0.2}}},
         {"snare", {{"tune", 205}, {"snappy", 0.85}, {"ndecay", 0.17}, {"ncolor", 6000}}},
         {"clap", {{"bursts", 3}, {"spread", 8}, {"tail", 0.22}, {"freq", 1300}}},
         {"hat", {{"noise", 0.6}, {"decay", 0.045}, {"color", 11000}}},
         {"ohat", {{"noise", 0.6}, {"decay", 0.3}, {"color", 10000}}}}));
    // The Trap kick's 2.2 s decay and level of 0.7 sit inside the kick ranges of 0.05..3 s and
    // 0..1.5.
    k.push_back(kit("Trap", "Long, boomy 808 kick with drive, crisp snare and clap, tight bright hats.",
                    {{"kick",
                      {{"tune", 42},
                       {"sweep", 2.6},
                       {"pdecay", 0.05},
                       {"decay", 2.2},
                       {"click", 0.15},
                       {"drive", 0.25},
                       {"level", 0.7}}},
                     {"snare", {{"tune", 230}, {"snappy", 0.9}, {"ndecay", 0.12}, {"ncolor", 6500}}},
                     {"clap", {{"freq", 1500}, {"bursts", 3}, {"spread", 8}, {"tail", 0.16}}},
                     {"hat", {{"decay", 0.032}, {"color", 11500}, {"noise", 0.35}}},
                     {"ohat", {{"decay", 0.25}, {"color", 10500}, {"noise", 0.35}}}}));
    // Sets lp on the kick and the snare to 3500 and 6500 Hz, where the base voices carry the
    // template values of 12000 and 14000.
    k.push_back(
        kit("Boom bap",
            "Dusty, saturated kick and snare with rolled-off highs, like sampled breaks through an old "
            "sampler.",
            {{"kick",
              {{"tune", 58},
               {"sweep", 2.2},
               {"pdecay", 0.03},
               {"decay", 0.35},
               {"click", 0.35},
               {"drive", 0.35},
               {"lp", 3500}}},
             {"snare",
              {{"tune", 185},
               {"snappy", 0.65},
               {"ndecay", 0.22},
               {"ncolor", 3800},
               {"drive", 0.3},
               {"lp", 6500}}},
             {"hat", {{"decay", 0.05}, {"color", 8000}, {"noise", 0.5}, {"level", 0.5}}},
             {"ohat", {{"decay", 0.3}, {"color", 7500}, {"noise", 0.5}}},
             {"clap", {{"tail", 0.18}, {"freq", 1100}}}}));
    // Only tune and decay change on this open hat; its colour, high-pass and noise mix stay at the
    // metal template values.
    k.push_back(kit(
        "Techno", "Hard, distorted kick with a fast sweep, metallic percussion, long rides.",
        {{"kick",
          {{"tune", 50}, {"sweep", 6}, {"pdecay", 0.028}, {"decay", 0.55}, {"click", 0.5}, {"drive", 0.65}}},
         {"clap", {{"freq", 1000}, {"bursts", 4}, {"tail", 0.35}}},
         {"hat", {{"tune", 240}, {"decay", 0.03}, {"color", 9000}, {"noise", 0.25}}},
         {"ohat", {{"tune", 240}, {"decay", 0.22}}},
         {"ride", {{"decay", 1.2}, {"level", 0.38}}}}));
    // Lowers hp on both hats from the template's 7000 Hz to 5000 and 4500 Hz, within 1000..12000.
    k.push_back(
        kit("Lo-fi", "Soft, muffled kit for lo-fi and chill: everything low-passed and gentle.",
            {{"kick",
              {{"tune", 55}, {"decay", 0.4}, {"click", 0.1}, {"drive", 0.15}, {"lp", 2500}, {"level", 0.9}}},
             {"snare", {{"snappy", 0.45}, {"ndecay", 0.18}, {"ncolor", 3000}, {"lp", 4000}, {"level", 0.7}}},
             {"hat", {{"color", 6500}, {"hp", 5000}, {"decay", 0.04}, {"noise", 0.7}, {"level", 0.35}}},
             {"ohat", {{"color", 6000}, {"hp", 4500}, {"decay", 0.25}, {"noise", 0.7}, {"level", 0.3}}},
             {"clap", {{"freq", 900}, {"tail", 0.2}, {"level", 0.7}}}}));
    // A kick level of 1.15 is above 1 but inside the 0..1.5 level range, so it is kept.
    k.push_back(
        kit("Acoustic-ish",
            "A synthesized approximation of a real kit: beater click, wire-heavy snare, noisy cymbals. "
            "It will not sound like recorded drums.",
            {{"kick",
              {{"tune", 62},
               {"sweep", 1.8},
               {"pdecay", 0.02},
               {"decay", 0.32},
               {"click", 0.75},
               {"lp", 5000},
               {"level", 1.15}}},
             {"snare", {{"tune", 195}, {"snappy", 0.95}, {"ndecay", 0.26}, {"ncolor", 3500}}},
             {"hat", {{"decay", 0.07}, {"color", 8500}, {"hp", 6000}, {"noise", 0.55}}},
             {"ohat", {{"decay", 0.6}, {"color", 8000}, {"noise", 0.55}}},
             {"ride", {{"decay", 2}, {"color", 5800}, {"noise", 0.4}}},
             {"crash", {{"decay", 2.6}, {"noise", 0.85}}},
             {"tom", {{"tune", 120}, {"sweep", 1.3}, {"decay", 0.45}}}}));
    // The shaker override uses noise-model keys (color, decay), which match the model of the base
    // shaker.
    k.push_back(kit(
        "Drum & bass",
        "Tight, punchy kick and a high, cracking snare for fast breakbeats; short bright hats.",
        {{"kick",
          {{"tune", 55}, {"sweep", 4}, {"pdecay", 0.03}, {"decay", 0.3}, {"click", 0.6}, {"drive", 0.2}}},
         {"snare", {{"tune", 240}, {"snappy", 0.85}, {"tdecay", 0.09}, {"ndecay", 0.16}, {"ncolor", 7000}}},
         {"hat", {{"decay", 0.03}, {"color", 12000}, {"hp", 8500}, {"noise", 0.5}}},
         {"ohat", {{"decay", 0.22}, {"noise", 0.5}}},
         {"ride", {{"decay", 1}}},
         {"shaker", {{"color", 8000}, {"decay", 0.05}}}}));
    // The tom is a kick-model voice in the base kit, so a click value of 0.3 applies to it.
    k.push_back(kit("Rock",
                    "Big kick with a hard beater, fat driven snare, loud washy cymbals and deep toms.",
                    {{"kick",
                      {{"tune", 58},
                       {"sweep", 2},
                       {"pdecay", 0.025},
                       {"decay", 0.4},
                       {"click", 0.8},
                       {"drive", 0.25},
                       {"lp", 6000}}},
                     {"snare",
                      {{"tune", 180},
                       {"snappy", 0.7},
                       {"tdecay", 0.16},
                       {"ndecay", 0.24},
                       {"ncolor", 4000},
                       {"drive", 0.35},
                       {"lp", 8000},
                       {"level", 0.8}}},
                     {"hat", {{"noise", 0.6}, {"color", 9000}, {"decay", 0.06}}},
                     {"ohat", {{"noise", 0.6}, {"decay", 0.5}}},
                     {"crash", {{"decay", 3}, {"noise", 0.8}, {"level", 0.45}}},
                     {"ride", {{"decay", 2}, {"level", 0.4}}},
                     {"tom", {{"tune", 100}, {"sweep", 1.4}, {"decay", 0.5}, {"click", 0.3}}}}));
    // A shaker attack of 0.06 s lies inside the noise model's 0.001..0.1 range.
    k.push_back(kit(
        "Jazz brushes",
        "Soft feathered kick, brushed snare (Shaker is the brush swirl), quiet foot hat and a long "
        "ride cymbal up front.",
        {{"kick",
          {{"tune", 60},
           {"sweep", 1.4},
           {"pdecay", 0.02},
           {"decay", 0.28},
           {"click", 0.15},
           {"lp", 3000},
           {"level", 0.8}}},
         {"snare",
          {{"tune", 200},
           {"snappy", 0.95},
           {"tdecay", 0.05},
           {"ndecay", 0.32},
           {"ncolor", 3500},
           {"lp", 7000},
           {"level", 0.75}}},
         {"clap", {{"tail", 0.15}, {"level", 0.5}}},
         {"rim", {{"level", 0.45}}},
         {"hat", {{"decay", 0.06}, {"noise", 0.7}, {"color", 7000}, {"level", 0.35}}},
         {"ohat", {{"decay", 0.5}, {"level", 0.35}}},
         {"ride",
          {{"tune", 320}, {"color", 7500}, {"hp", 4500}, {"decay", 2.2}, {"noise", 0.25}, {"level", 0.55}}},
         {"crash", {{"decay", 3}, {"level", 0.3}}},
         {"tom", {{"tune", 130}, {"decay", 0.4}, {"level", 0.7}}},
         {"shaker", {{"color", 2500}, {"attack", 0.06}, {"decay", 0.25}, {"level", 0.45}}}}));
    // The rim override lists every tone parameter, so none of the base rim's own values survive.
    k.push_back(kit(
        "Latin percussion",
        "Hand drums and small percussion: deep surdo-like kick, conga on Perc, timbale on Tom, clave "
        "on Rim, bright cowbell and shaker.",
        {{"kick",
          {{"tune", 70}, {"sweep", 1.5}, {"pdecay", 0.04}, {"decay", 0.6}, {"click", 0.2}, {"level", 0.95}}},
         {"snare", {{"tune", 300}, {"snappy", 0.4}, {"tdecay", 0.15}, {"ndecay", 0.1}, {"ncolor", 5000}}},
         {"rim",
          {{"wave", 0},
           {"tune", 2500},
           {"ratio", 1},
           {"mix2", 0},
           {"bend", 0},
           {"decay", 0.06},
           {"bp", 2500},
           {"noise", 0},
           {"level", 0.7}}},
         {"tom",
          {{"tune", 180},
           {"sweep", 1.3},
           {"pdecay", 0.05},
           {"decay", 0.25},
           {"click", 0.4},
           {"level", 0.95}}},
         {"perc",
          {{"wave", 0}, {"tune", 220}, {"bend", 4}, {"decay", 0.28}, {"noise", 0.15}, {"level", 1.05}}},
         {"cowbell", {{"tune", 620}, {"decay", 0.45}, {"level", 0.7}}},
         {"shaker", {{"color", 5000}, {"attack", 0.02}, {"decay", 0.09}, {"level", 0.65}}}}));
    // The perc tune of 65 Hz is below the tone model's 80 Hz minimum, so dsKitBase clamps it and
    // the voice plays and shows 80 Hz.
    k.push_back(kit("Amapiano", "Deep kick, airy shakers and claps, and a pitched, gliding log drum on Perc.",
                    {{"kick", {{"tune", 50}, {"decay", 0.6}, {"click", 0.15}}},
                     {"clap", {{"freq", 1400}, {"bursts", 3}, {"tail", 0.3}}},
                     {"rim", {{"level", 0.7}}},
                     {"hat", {{"decay", 0.035}}},
                     {"perc",
                      {{"wave", 0},
                       {"tune", 65},
                       {"ratio", 2},
                       {"mix2", 0.25},
                       {"bend", 12},
                       {"decay", 0.7},
                       {"level", 1}}},
                     {"shaker", {{"color", 7000}, {"decay", 0.06}, {"level", 0.6}}}}));
    // A tom pdecay of 0.3 s sits exactly at the kick model's maximum sweep time.
    k.push_back(
        kit("Disco", "Warm four-on-the-floor kick, open sizzling hats and a falling syndrum on Tom.",
            {{"kick",
              {{"tune", 52}, {"sweep", 2.4}, {"pdecay", 0.04}, {"decay", 0.4}, {"click", 0.3}, {"lp", 7000}}},
             {"snare", {{"tune", 200}, {"snappy", 0.6}, {"ndecay", 0.2}, {"ncolor", 4500}}},
             {"clap", {{"bursts", 4}, {"tail", 0.3}}},
             {"hat", {{"noise", 0.5}, {"decay", 0.05}}},
             {"ohat", {{"noise", 0.55}, {"decay", 0.6}, {"level", 0.55}}},
             {"tom", {{"tune", 160}, {"sweep", 3}, {"pdecay", 0.3}, {"decay", 0.6}, {"click", 0.05}}},
             {"perc", {{"tune", 300}}}}));
    // Moves the rim's band-pass from the base 2000 Hz to 1600 Hz; by the spec's label, 0 there
    // turns it off.
    k.push_back(
        kit("Dub & reggae", "Deep round kick, dry snare, woody cross-stick on Rim and soft hats.",
            {{"kick",
              {{"tune", 48},
               {"sweep", 1.6},
               {"pdecay", 0.06},
               {"decay", 0.7},
               {"click", 0.1},
               {"lp", 2500},
               {"level", 1.1}}},
             {"snare",
              {{"tune", 210},
               {"snappy", 0.4},
               {"tdecay", 0.15},
               {"ndecay", 0.14},
               {"ncolor", 3500},
               {"lp", 6000}}},
             {"rim", {{"tune", 1400}, {"decay", 0.05}, {"bp", 1600}, {"noise", 0.4}, {"level", 0.75}}},
             {"hat", {{"decay", 0.045}, {"color", 8000}, {"level", 0.45}}},
             {"ohat", {{"decay", 0.3}, {"level", 0.4}}},
             {"tom", {{"tune", 90}, {"decay", 0.6}}}}));
    // Wave 3 is the last of the four tone waves, which the kit state's read-out shows as "saw".
    k.push_back(kit(
        "Industrial",
        "Everything distorted and metallic: a crushed kick, a noisy driven snare, wide claps and "
        "clanging percussion.",
        {{"kick",
          {{"tune", 45}, {"sweep", 7}, {"pdecay", 0.03}, {"decay", 0.6}, {"click", 0.7}, {"drive", 0.95}}},
         {"snare", {{"tune", 160}, {"snappy", 0.8}, {"drive", 0.9}, {"ndecay", 0.28}, {"ncolor", 3000}}},
         {"clap", {{"freq", 900}, {"bursts", 6}, {"spread", 14}, {"tail", 0.4}}},
         {"hat", {{"tune", 260}, {"color", 8000}, {"decay", 0.05}, {"noise", 0.1}}},
         {"ohat", {{"tune", 260}, {"decay", 0.5}, {"noise", 0.1}}},
         {"perc", {{"wave", 3}, {"tune", 180}, {"bend", 12}, {"decay", 0.2}}},
         {"cowbell",
          {{"wave", 3}, {"tune", 400}, {"ratio", 1.37}, {"mix2", 1}, {"decay", 0.4}, {"bp", 1200}}}}));
    // A cowbell tune of 4200 Hz is above the tone maximum of 4000, so clamping leaves it at 4000
    // Hz.
    k.push_back(kit(
        "Orchestral",
        "Concert percussion: timpani on Tom (rolls with r), a big soft bass drum on Kick, side drum "
        "on Snare, clashed cymbals on Crash, tambourine on Shaker, triangle on Cowbell.",
        {{"kick",
          {{"tune", 40},
           {"sweep", 1.2},
           {"pdecay", 0.1},
           {"decay", 1.2},
           {"click", 0.05},
           {"lp", 1500},
           {"level", 0.9}}},
         {"tom",
          {{"tune", 98}, {"sweep", 1.05}, {"pdecay", 0.2}, {"decay", 1.4}, {"click", 0.15}, {"level", 0.9}}},
         {"snare",
          {{"tune", 220},
           {"snappy", 0.95},
           {"tdecay", 0.06},
           {"ndecay", 0.22},
           {"ncolor", 5500},
           {"level", 0.75}}},
         {"crash",
          {{"tune", 360}, {"color", 6500}, {"hp", 3000}, {"decay", 3.2}, {"noise", 0.85}, {"level", 0.4}}},
         {"shaker", {{"color", 7000}, {"attack", 0.004}, {"decay", 0.18}, {"level", 0.55}}},
         {"cowbell",
          {{"wave", 0},
           {"tune", 4200},
           {"ratio", 2.7},
           {"mix2", 0.3},
           {"bend", 0},
           {"decay", 1.6},
           {"bp", 0},
           {"level", 0.3}}},
         {"hat", {{"decay", 0.08}, {"level", 0.3}}},
         {"ohat", {{"decay", 0.6}, {"level", 0.3}}}}));
    // A burst count of 2 is a whole number inside 1..6, in keeping with that parameter's step of
    // 1.
    k.push_back(
        kit("Minimal", "Tiny, dry clicks and ticks for minimal techno and microhouse.",
            {{"kick",
              {{"tune", 55}, {"sweep", 3}, {"pdecay", 0.02}, {"decay", 0.22}, {"click", 0.4}, {"lp", 5000}}},
             {"snare", {{"snappy", 0.3}, {"tdecay", 0.04}, {"ndecay", 0.06}, {"level", 0.6}}},
             {"clap", {{"bursts", 2}, {"spread", 6}, {"tail", 0.08}, {"level", 0.6}}},
             {"rim", {{"decay", 0.02}, {"level", 0.7}}},
             {"hat", {{"decay", 0.02}, {"color", 12000}, {"level", 0.4}}},
             {"ohat", {{"decay", 0.12}, {"level", 0.35}}},
             {"perc", {{"tune", 800}, {"bend", 2}, {"decay", 0.05}, {"level", 0.6}}},
             {"shaker", {{"decay", 0.03}, {"level", 0.35}}}}));
    // 8-bit comes last, and it is the only kit whose voices all use the chip model.
    k.push_back(chipKit());
    return k;
}

} // namespace

// Builds the fourteen DS_VOICES voices plus the hidden "_chip" voice, then applies the overrides
// and clamps every voice. Models are shared: tom uses kick; rim, perc and cowbell use tone; snap
// uses clap; hat, ohat, ride and crash use metal; shaker uses noise.
std::map<std::string, DrumVoice> dsKitBase(const DrumOverrides& overrides) {
    std::map<std::string, DrumVoice> v;
    v["kick"] = fromTemplate("kick");
    // kickx is a second kick with a faster sweep and drive of 0.6.
    v["kickx"] = fromTemplate(
        "kick",
        {{"tune", 55}, {"sweep", 5}, {"pdecay", 0.03}, {"decay", 0.35}, {"click", 0.5}, {"drive", 0.6}});
    v["snare"] = fromTemplate("snare");
    v["clap"] = fromTemplate("clap");
    // rim is a tone voice with wave 1 (triangle), a second oscillator at 2.3 times the pitch and a
    // 2000 Hz band-pass.
    v["rim"] = fromTemplate("tone", {{"wave", 1},
                                     {"tune", 1700},
                                     {"ratio", 2.3},
                                     {"mix2", 0.4},
                                     {"bend", 0},
                                     {"decay", 0.03},
                                     {"bp", 2000},
                                     {"noise", 0.3},
                                     {"level", 0.6}});
    // snap is a single clap burst with a higher band centre and resonance.
    v["snap"] =
        fromTemplate("clap", {{"freq", 2600}, {"q", 2}, {"bursts", 1}, {"tail", 0.05}, {"level", 0.8}});
    // hat is the metal template unchanged; ohat, ride and crash are metal voices with longer
    // decays.
    v["hat"] = fromTemplate("metal");
    v["ohat"] = fromTemplate("metal", {{"decay", 0.38}, {"level", 0.5}});
    v["ride"] = fromTemplate(
        "metal",
        {{"tune", 300}, {"color", 6500}, {"hp", 4000}, {"decay", 1.6}, {"noise", 0.3}, {"level", 0.32}});
    v["crash"] = fromTemplate(
        "metal",
        {{"tune", 330}, {"color", 7000}, {"hp", 3500}, {"decay", 2.4}, {"noise", 0.75}, {"level", 0.36}});
    v["tom"] = fromTemplate(
        "kick",
        {{"tune", 110}, {"sweep", 1.6}, {"pdecay", 0.08}, {"decay", 0.35}, {"click", 0.05}, {"level", 0.8}});
    v["perc"] =
        fromTemplate("tone", {{"wave", 0}, {"tune", 330}, {"bend", 6}, {"decay", 0.18}, {"level", 0.8}});
    // cowbell is a square wave with a full-level second oscillator at 1.483 times the pitch,
    // through an 800 Hz band-pass.
    v["cowbell"] = fromTemplate("tone", {{"wave", 2},
                                         {"tune", 540},
                                         {"ratio", 1.483},
                                         {"mix2", 1},
                                         {"bend", 0},
                                         {"decay", 0.32},
                                         {"bp", 800},
                                         {"level", 0.5}});
    v["shaker"] = fromTemplate("noise");
    // "_chip" exists only so chooseModel has a chip voice to copy.
    v["_chip"] = fromTemplate("chip");
    // Overrides go on before the clamp, so an out-of-range kit value ends at the edge of its range
    // instead of being rejected.
    applyOverrides(v, overrides);
    // Kit values outside a parameter's range play and show at the range's end.
    for (auto& [key, voice] : v)
        voice.p = dsClampParams(voice.m, voice.p);
    return v;
}

// Built on the first call and shared afterwards, so the pointers dsBuiltinKit returns stay valid.
const std::vector<DrumKit>& dsKits() {
    static const std::vector<DrumKit> kits = buildKits();
    return kits;
}

// Exact name match over the built-ins only. Null for user kits and for names such as "Trap
// (edited)".
const DrumKit* dsBuiltinKit(const std::string& name) {
    for (const auto& k : dsKits())
        if (k.name == name) return &k;
    return nullptr;
}

// Keeps user kits from taking a built-in name, both when loading and when saving.
bool dsIsBuiltin(const std::string& name) {
    return dsBuiltinKit(name) != nullptr;
}

// The closed and open hat share group 1, so each cuts the other. This map applies whenever a kit
// has no choke map of its own.
std::map<std::string, int> dsDefaultChoke() {
    return {{"hat", 1}, {"ohat", 1}};
}

// A kit with a choke map, even an empty one, uses only that map. 0 means the voice is in no group.
int dsChokeGroup(const DrumKit& kit, const std::string& key) {
    const auto map = kit.choke ? *kit.choke : dsDefaultChoke();
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// Answers the first of decay, ndecay and tail that is present, so a snare gives its noise decay
// and a clap its tail. Each of the seven models has one of these keys, so a clamped voice of a
// known model always answers a value.
std::optional<double> dsVoiceLength(const DrumVoice& v) {
    for (const char* k : {"decay", "ndecay", "tail"}) {
        auto it = v.p.find(k);
        if (it != v.p.end()) return it->second;
    }
    return std::nullopt;
}

// Rebuilds the map from the model's specs. A missing or non-finite value takes the template value,
// every value is clamped to its range, and keys the model lacks are dropped. There is no step
// rounding here. An unknown model returns the input unchanged.
DrumParams dsClampParams(const std::string& model, const DrumParams& p) {
    const DrumModel* m = dsModel(model);
    if (!m) return p;
    DrumParams out;
    for (const auto& s : m->params) {
        auto it = p.find(s.key);
        // Example: a tone tune of 65 becomes 80, and a NaN kick decay becomes the template's 0.5.
        double x = it != p.end() && std::isfinite(it->second) ? it->second : m->templ.at(s.key);
        out[s.key] = clamp(x, s.min, s.max);
    }
    return out;
}

// A kit without voices writes "voices": null, which reads back as no voices. The "choke" key is
// left out when the kit has no map, so reading it back keeps the default groups.
Json dsKitJson(const DrumKit& kit) {
    Json j = Json::object();
    j["name"] = kit.name;
    j["about"] = kit.about;
    if (kit.voices) {
        Json vs = Json::object();
        for (const auto& [key, v] : *kit.voices) {
            Json p = Json::object();
            for (const auto& [k, x] : v.p)
                p[k] = jsNum(x);
            vs[key] = {{"m", v.m}, {"p", p}};
        }
        j["voices"] = vs;
    } else {
        j["voices"] = nullptr;
    }
    if (kit.choke) {
        Json c = Json::object();
        for (const auto& [k, g] : *kit.choke)
            c[k] = g;
        j["choke"] = c;
    }
    return j;
}

// A stored name wins over fallbackName, and an empty name rejects the whole kit.
std::optional<DrumKit> normalizeDrumKit(const Json& j, const std::string& fallbackName) {
    if (!j.is_object()) return std::nullopt;
    DrumKit k;
    auto name = j.find("name");
    k.name = name != j.end() && name->is_string() ? name->get<std::string>() : fallbackName;
    if (k.name.empty()) return std::nullopt;
    auto about = j.find("about");
    if (about != j.end() && about->is_string()) k.about = about->get<std::string>();
    auto vs = j.find("voices");
    // A "voices" field that is missing or not an object leaves the kit without voices, like
    // Classic.
    if (vs != j.end() && vs->is_object()) {
        std::map<std::string, DrumVoice> voices;
        for (const auto& [key, vj] : vs->items()) {
            // Only known voice keys and "_chip" pass. Any other key, or a voice with an unknown
            // model, is dropped without failing the kit.
            if (dsVoiceIndex(key) < 0 && key != "_chip") continue;
            if (!vj.is_object()) continue;
            auto m = vj.find("m");
            if (m == vj.end() || !m->is_string() || !dsModel(m->get<std::string>())) continue;
            DrumParams p;
            auto pj = vj.find("p");
            if (pj != vj.end() && pj->is_object())
                for (const auto& [pk, pv] : pj->items())
                    if (pv.is_number()) p[pk] = pv.get<double>();
            voices[key] = DrumVoice{m->get<std::string>(), dsClampParams(m->get<std::string>(), p)};
        }
        k.voices = voices;
    }
    auto ch = j.find("choke");
    // Only known voices with whole-number groups from 1 to 4 are kept, so 2.5, 0 and 5 are
    // dropped. A choke object whose entries all fail still becomes an empty map, which means no
    // chokes rather than the default groups.
    if (ch != j.end() && ch->is_object()) {
        std::map<std::string, int> c;
        for (const auto& [key, g] : ch->items()) {
            if (dsVoiceIndex(key) < 0 || !g.is_number()) continue;
            const double x = g.get<double>();
            if (x >= 1 && x <= 4 && x == std::floor(x)) c[key] = static_cast<int>(x);
        }
        k.choke = c;
    }
    return k;
}

} // namespace sv
