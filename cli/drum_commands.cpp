// sonorvale-cli drums kits | render KIT | hit KIT VOICE | pattern render: the drum kits and
// offline renders of whole kits, single hits and the stored step-sequencer patterns.
#include "cli/command_registry.hpp"
#include "core/audio/engine/audio_buffer.hpp"
#include "core/instruments/drums/drum_kit_state.hpp"
#include "core/instruments/drums/drum_render.hpp"
#include "core/instruments/drums/drum_seq_player.hpp"
#include "core/store/store.hpp"
#include "core/util/json.hpp"

#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

namespace sv::cli {
namespace {

// vel stays 0.9 when --vel is not given.
struct DrumArgs {
    std::string kit, voice, out;
    double vel = 0.9;
};

// The user's kits, read the way the program reads them; nullopt after saying why there are none.
std::optional<std::map<std::string, DrumKit>> loadUserKits(const CommonOptions& common) {
    // Opening the store is the only way to reach user kits. If it fails, openDataStore has already
    // explained why.
    const auto store = openDataStore(common);
    if (!store) return std::nullopt;
    return DrumKitState(store.get()).userKits();
}

// Lists built-in kits first, then user kits in std::map order, sorted by name. If the store cannot
// be opened nothing is listed and the exit code is 1.
int runKits(const CommonOptions& common) {
    const auto user = loadUserKits(common);
    if (!user) return 1;
    Json list = Json::array();
    for (const auto& k : dsKits())
        list.push_back({{"name", k.name}, {"about", k.about}, {"kind", "built-in"}});
    for (const auto& [name, k] : *user)
        list.push_back({{"name", name}, {"about", k.about}, {"kind", "user"}});
    std::cout << list.dump(2) << "\n";
    return 0;
}

// Sets up the players with the named kit; prints why not.
bool prepare(const CommonOptions& common, const std::string& kit, Drums& d) {
    std::map<std::string, DrumKit> user;
    if (!dsIsBuiltin(kit)) {
        auto kits = loadUserKits(common);
        if (!kits) return false;
        user = std::move(*kits);
        if (!user.count(kit)) {
            std::cerr << "error: unknown kit \u201c" << kit << "\u201d (see: sonorvale-cli drums kits)\n";
            return false;
        }
    }
    // user is moved into d before the working kit is chosen, so a user kit must be looked up
    // through d.userKits().
    d.setUserKits(std::move(user));
    d.setWorkingKit(dsIsBuiltin(kit) ? *dsBuiltinKit(kit) : d.userKits().at(kit));
    return true;
}

// The range is inclusive: 0 and 1.5 are both accepted.
bool validVelocity(double v) {
    if (std::isfinite(v) && v >= 0 && v <= 1.5) return true;
    std::cerr << "error: --vel must lie between 0 and 1.5\n";
    return false;
}

// Copies L and R into a two-channel buffer sized from L, so R must be no longer than L. Returns 1
// on a write error and 0 otherwise, which callers test with if (int rc = ...).
int writeRender(const DrumRender& r, const std::string& path) {
    AudioBuffer b(2, static_cast<int64_t>(r.L.size()), r.sr);
    std::copy(r.L.begin(), r.L.end(), b.channel(0));
    std::copy(r.R.begin(), r.R.end(), b.channel(1));
    auto w = writeWavFloat(path, b);
    if (!w) {
        std::cerr << "error: " << w.error() << "\n";
        return 1;
    }
    return 0;
}

int runRender(const CommonOptions& common, const DrumArgs& a) {
    // A bad velocity returns 2 before any store access; a kit problem returns 1.
    if (!validVelocity(a.vel)) return 2;
    Drums d;
    if (!prepare(common, a.kit, d)) return 1;
    const DrumRender r = dsRenderKit(d, a.vel);
    if (int rc = writeRender(r, a.out)) return rc;
    Json slices = Json::array();
    // starts is read in parallel with DS_VOICES, so slice i is labelled with the key of voice i.
    for (size_t i = 0; i < r.starts.size(); ++i)
        slices.push_back({{"voice", DS_VOICES[i].key}, {"start", r.starts[i]}});
    std::cout << Json{{"kit", a.kit}, {"sampleRate", jsNum(r.sr)}, {"frames", r.L.size()}, {"slices", slices}}
                     .dump(2)
              << "\n";
    return 0;
}

int runHit(const CommonOptions& common, const DrumArgs& a) {
    // The voice is checked before the velocity and the kit. The key list is joined with ", ", and
    // the first key gets no separator.
    if (dsVoiceIndex(a.voice) < 0) {
        std::string keys;
        for (const auto& v : DS_VOICES)
            keys += std::string(keys.empty() ? "" : ", ") + v.key;
        std::cerr << "error: unknown voice \u201c" << a.voice << "\u201d; voices: " << keys << "\n";
        return 2;
    }
    if (!validVelocity(a.vel)) return 2;
    Drums d;
    if (!prepare(common, a.kit, d)) return 1;
    const DrumRender r = dsRenderHit(d, a.voice, a.vel);
    if (int rc = writeRender(r, a.out)) return rc;
    std::cout << Json{{"kit", a.kit},
                      {"voice", a.voice},
                      {"sampleRate", jsNum(r.sr)},
                      {"frames", r.L.size()},
                      {"start", r.starts.empty() ? 0 : r.starts[0]}}
                     .dump(2)
              << "\n";
    return 0;
}

struct PatternArgs {
    std::string letter, out;
    // An empty letter means the stored current pattern.
    int cycles = 1;
    uint64_t seed = 1;
};

// Renders a stored pattern through the working kit at the stored tempo, as playback would.
int runPatternRender(const CommonOptions& common, const PatternArgs& a) {
    // pat stays −1 when no letter is given. Letters are case-insensitive, so "c" gives 'C' − 'A' =
    // 2. Anything but one letter from A to D, such as "AB" or "E", exits 2.
    int pat = -1;
    if (!a.letter.empty()) {
        // The cast to unsigned char keeps std::toupper defined for negative char values.
        if (a.letter.size() == 1 && std::toupper(static_cast<unsigned char>(a.letter[0])) >= 'A' &&
            std::toupper(static_cast<unsigned char>(a.letter[0])) <= 'D')
            pat = std::toupper(static_cast<unsigned char>(a.letter[0])) - 'A';
        else {
            std::cerr << "error: pattern must be A, B, C or D\n";
            return 2;
        }
    }
    // Cycles run from 1 to 64 inclusive and are checked before the store is opened.
    if (a.cycles < 1 || a.cycles > 64) {
        std::cerr << "error: --cycles must lie between 1 and 64\n";
        return 2;
    }
    const auto opened = openDataStore(common);
    if (!opened) return 1;
    Store& store = *opened;
    const DrumKitState kits(&store);
    // A store without "dsSeq" gives an empty object to normalizeDsq.
    const DsqState seq = normalizeDsq(store.get("dsSeq", Json::object()));
    // The pattern falls back to the stored current one when no letter was given.
    if (pat < 0) pat = seq.pat;
    // The same seed is given to both the players and dsqRender.
    Drums d(a.seed);
    d.setUserKits(kits.userKits());
    d.setWorkingKit(kits.working());
    const DsqRender r = dsqRender(d, seq, pat, kits.bpm, a.cycles, a.seed);
    if (int rc = writeRender(r.audio, a.out)) return rc;
    Json hits = Json::array();
    // Hit i is paired with start frame i. Velocity is rounded to three decimals, so 0.87654
    // becomes 0.877.
    for (size_t i = 0; i < r.hits.size(); ++i)
        hits.push_back({{"voice", r.hits[i].key},
                        {"frame", r.audio.starts[i]},
                        {"velocity", jsNum(std::round(r.hits[i].v * 1000) / 1000)}});
    std::cout << Json{{"pattern", dsqLetter(pat)},
                      {"steps", seq.pats[static_cast<size_t>(pat)].len},
                      {"kit", kits.workName()},
                      {"bpm", kits.bpm},
                      {"swing", jsNum(seq.swing)},
                      {"cycles", a.cycles},
                      {"seed", a.seed},
                      {"sampleRate", jsNum(r.audio.sr)},
                      {"frames", r.audio.L.size()},
                      {"hits", hits}}
                     .dump(2)
              << "\n";
    return 0;
}

// Each subcommand gets its own shared_ptr of arguments, captured by value in its callback. The
// options CLI11 binds to them stay valid after this lambda returns.
const RegisterGroup drumGroup{
    {"drums", [](CLI::App& app, const CommonOptions& common, int& exitCode) {
         auto* drums = app.add_subcommand("drums", "drum kits and offline renders of kits and hits");
         drums->require_subcommand(1);
         drums->add_subcommand("kits", "list the drum kits (JSON: name, about, built-in or user)")
             ->callback([&common, &exitCode] { exitCode = runKits(common); });

         auto render = std::make_shared<DrumArgs>();
         auto* r = drums->add_subcommand("render", "render every voice of a kit to one WAV (44.1 kHz stereo, "
                                                   "a slice per voice in pad order)");
         r->add_option("kit", render->kit, "kit name")->required();
         r->add_option("--vel", render->vel, "velocity (0-1.5, default 0.9)");
         r->add_option("-o,--output", render->out, "WAV file to write (32-bit float)")->required();
         r->callback([&common, &exitCode, render] { exitCode = runRender(common, *render); });

         auto hit = std::make_shared<DrumArgs>();
         auto* h = drums->add_subcommand("hit", "render one hit of a kit's voice to a WAV file");
         h->add_option("kit", hit->kit, "kit name")->required();
         h->add_option("voice", hit->voice,
                       "voice key: kick, kickx, snare, clap, rim, snap, hat, ohat, ride, "
                       "crash, tom, perc, cowbell, shaker")
             ->required();
         h->add_option("--vel", hit->vel, "velocity (0-1.5, default 0.9)");
         h->add_option("-o,--output", hit->out, "WAV file to write (32-bit float)")->required();
         h->callback([&common, &exitCode, hit] { exitCode = runHit(common, *hit); });

         auto* pattern = drums->add_subcommand("pattern", "the Drum Synth's step-sequencer patterns");
         pattern->require_subcommand(1);
         auto pa = std::make_shared<PatternArgs>();
         auto* pr = pattern->add_subcommand(
             "render", "render a stored pattern through the working kit at the stored tempo, with swing, "
                       "conditions cycle by cycle (Fill off) and chance drawn from the seed");
         pr->add_option("pattern", pa->letter, "A, B, C or D (default: the current pattern)");
         pr->add_option("--cycles", pa->cycles, "passes through the pattern (1-64, default 1)");
         pr->add_option("--seed", pa->seed, "seed of the chance draws (default 1)");
         pr->add_option("-o,--output", pa->out, "WAV file to write (32-bit float)")->required();
         pr->callback([&common, &exitCode, pa] { exitCode = runPatternRender(common, *pa); });
     }}};

} // namespace
} // namespace sv::cli
