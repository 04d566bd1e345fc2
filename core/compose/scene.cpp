// playScene and the scene record's normaliser.
#include "core/compose/scene.hpp"

#include "core/theory/arpeggio.hpp"
#include "core/theory/voicing.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {
namespace {

// Gives a value only when `j` is an object whose key holds a finite number; NaN and infinity come
// back empty, so every caller treats them the same as a missing field.
std::optional<double> finite(const Json& j, const char* key) {
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// A non-object, a missing key or a non-string value all give `def`; a number stored under the key
// is not turned into text.
std::string text(const Json& j, const char* key, const std::string& def = "") {
    if (!j.is_object()) return def;
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : def;
}

// Rounds with roundHalfUp and then holds the result to 0-127 before the cast, so 130 becomes 127
// and -3 becomes 0.
int midiKey(double m) {
    return static_cast<int>(clamp(roundHalfUp(m), 0, 127));
}

// An absent key gives `def`, while an explicit entry wins even when it is false.
bool on(const std::map<std::string, bool>& m, const std::string& k, bool def) {
    auto it = m.find(k);
    return it == m.end() ? def : it->second;
}

} // namespace

// Drops entries that lack st, len or m, that have len <= 0, or that start before 0. Kept notes
// stay in input order, because this reader does not sort.
std::vector<StepNote> stepNotesFromJson(const Json& j) {
    std::vector<StepNote> out;
    if (!j.is_array()) return out;
    for (const Json& n : j) {
        const auto st = finite(n, "st"), len = finite(n, "len"), m = finite(n, "m");
        if (!st || !len || !m || *len <= 0 || *st < 0) continue;
        out.push_back({*st, *len, midiKey(*m)});
    }
    return out;
}

Json stepNotesToJson(const std::vector<StepNote>& notes) {
    Json a = Json::array();
    for (const StepNote& n : notes)
        a.push_back({{"st", jsNum(n.st)}, {"len", jsNum(n.len)}, {"m", n.m}});
    return a;
}

// Uses the same filters as step notes. A finite vel is kept and clamped to 0-1, and a missing one
// stays empty so playback can apply its own default. Phonemes may be one string, or an array whose
// string items are joined with single spaces; other items are skipped.
std::vector<SungNote> sungNotesFromJson(const Json& j) {
    std::vector<SungNote> out;
    if (!j.is_array()) return out;
    for (const Json& n : j) {
        const auto st = finite(n, "st"), len = finite(n, "len"), m = finite(n, "m");
        if (!st || !len || !m || *len <= 0 || *st < 0) continue;
        SungNote s{*st, *len, midiKey(*m), std::nullopt, text(n, "t"), ""};
        if (auto v = finite(n, "vel")) s.vel = clamp(*v, 0, 1);
        if (auto it = n.find("ph"); it != n.end()) {
            if (it->is_string())
                s.ph = it->get<std::string>();
            else if (it->is_array())
                for (const Json& p : *it)
                    if (p.is_string()) s.ph += (s.ph.empty() ? "" : " ") + p.get<std::string>();
        }
        out.push_back(std::move(s));
    }
    // The sort is stable, so notes that share a start keep their input order.
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.st < b.st; });
    return out;
}

Json sungNotesToJson(const std::vector<SungNote>& notes) {
    Json a = Json::array();
    for (const SungNote& n : notes) {
        Json o = {{"st", jsNum(n.st)}, {"len", jsNum(n.len)}, {"m", n.m}, {"t", n.t}, {"ph", n.ph}};
        if (n.vel) o["vel"] = jsNum(*n.vel);
        a.push_back(std::move(o));
    }
    return a;
}

// Every object yields a full grid with a row for each lane in LANES_D. Cells past the 16th are
// ignored and a short array leaves the rest false. A cell is on when it is true or a nonzero
// number; any other type counts as off.
std::optional<DrumGrid> drumGridFromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    DrumGrid g;
    for (const char* lane : LANES_D) {
        std::array<bool, 16> row{};
        auto it = j.find(lane);
        if (it != j.end() && it->is_array())
            for (size_t i = 0; i < 16 && i < it->size(); ++i) {
                const Json& c = (*it)[i];
                row[i] = c.is_boolean() ? c.get<bool>() : (c.is_number() && c.get<double>() != 0);
            }
        g[lane] = row;
    }
    return g;
}

// Always writes all six lanes with 16 booleans each, and lanes missing from `g` come out all
// false, so the output shape never varies.
Json drumGridToJson(const DrumGrid& g) {
    Json o = Json::object();
    for (const char* lane : LANES_D) {
        Json row = Json::array();
        auto it = g.find(lane);
        for (int i = 0; i < 16; ++i)
            row.push_back(it != g.end() && it->second[size_t(i)]);
        o[lane] = row;
    }
    return o;
}

bool validStyle(const std::string& s) {
    return s == "block" || s == "stab" || s == "pulse" || s == "arp";
}

// Invalid chords are skipped, not treated as an end, and only the first MAX_SCENE_CHORDS valid
// ones are kept.
std::optional<Scene> sceneFromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    Scene s;
    if (auto it = j.find("prog"); it != j.end() && it->is_array())
        for (const Json& c : *it)
            if (auto ch = chordFromJson(c); ch && s.prog.size() < MAX_SCENE_CHORDS) s.prog.push_back(*ch);
    // A non-array entry still pushes an empty voicing, so later voicings keep their bar index;
    // barVoicing then falls back to a computed voicing for that bar.
    if (auto it = j.find("voicings"); it != j.end() && it->is_array())
        for (const Json& v : *it) {
            std::vector<int> notes;
            if (v.is_array())
                for (const Json& m : v)
                    if (m.is_number() && std::isfinite(m.get<double>()))
                        notes.push_back(midiKey(m.get<double>()));
            std::sort(notes.begin(), notes.end());
            s.voicings.push_back(std::move(notes));
        }
    // A "drum" value that is not an object gives no grid, which is the same as having no drum
    // part.
    if (auto it = j.find("drum"); it != j.end()) s.drum = drumGridFromJson(*it);
    if (auto it = j.find("melody"); it != j.end()) s.melody = stepNotesFromJson(*it);
    if (auto it = j.find("counter"); it != j.end()) s.counter = stepNotesFromJson(*it);
    if (auto it = j.find("bassline"); it != j.end()) s.bassline = stepNotesFromJson(*it);
    s.style = text(j, "style");
    if (!validStyle(s.style)) s.style.clear();
    if (auto it = j.find("vocal"); it != j.end()) s.vocal = sungNotesFromJson(*it);
    // The value is floored and then held to 0-64, so 3.7 becomes 3 and 100 becomes 64.
    if (auto v = finite(j, "vbars")) s.vbars = static_cast<int>(clamp(std::floor(*v), 0, 64));
    if (auto it = j.find("vox"); it != j.end() && it->is_object()) s.vox = *it;
    s.id = text(j, "id");
    // substr counts bytes, so a multi-byte character can be split at the cut.
    s.name = text(j, "name").substr(0, 120);
    s.root = text(j, "root");
    s.scale = text(j, "scale");
    // The value is floored and then reduced with mod by 6.
    if (auto c = finite(j, "color")) s.color = mod(static_cast<int>(std::floor(*c)), 6);
    return s;
}

// drum, style and vox are written only when set. An empty style is left out, so reading the result
// back gives an empty style again.
Json sceneToJson(const Scene& s) {
    Json prog = Json::array();
    for (const Chord& c : s.prog)
        prog.push_back(chordToJson(c));
    Json o = {{"id", s.id},
              {"name", s.name},
              {"prog", prog},
              {"voicings", s.voicings},
              {"melody", stepNotesToJson(s.melody)},
              {"counter", stepNotesToJson(s.counter)},
              {"bassline", stepNotesToJson(s.bassline)},
              {"vocal", sungNotesToJson(s.vocal)},
              {"vbars", s.vbars},
              {"root", s.root},
              {"scale", s.scale},
              {"color", s.color}};
    if (s.drum) o["drum"] = drumGridToJson(*s.drum);
    if (!s.style.empty()) o["style"] = s.style;
    if (!s.vox.is_null()) o["vox"] = s.vox;
    return o;
}

// A drum event records the part "drums", MIDI 0 and the lane name.
void CollectEmitter::drum(const std::string& lane, double time, double vel, double dur) {
    events.push_back({"drums", 0, lane, time, dur, vel, std::nullopt, ""});
}

// The instrument argument is not recorded, and note events carry no lane.
void CollectEmitter::note(const std::string& part, const std::string&, int midi, double time, double dur,
                          double vel) {
    events.push_back({part, midi, "", time, dur, vel, std::nullopt, ""});
}

// Sung events keep their syllable and phonemes for the lyric track.
void CollectEmitter::sung(const SungNote& n, double time, double dur, double vel) {
    events.push_back({"vocal", n.m, "", time, dur, vel, n.t, n.ph});
}

// Uses the scene's voicing when the bar index is in range and that voicing is not empty; otherwise
// falls back to chordVoicing from MIDI 48.
std::vector<int> barVoicing(const Scene& scene, const Chord& chord, int bar) {
    if (bar >= 0 && size_t(bar) < scene.voicings.size() && !scene.voicings[size_t(bar)].empty())
        return scene.voicings[size_t(bar)];
    return chordVoicing(chord, 0, 48);
}

// Each chord fills a 16-step bar, so the loop is 16 times the chord count, and the position wraps
// into it even for negative steps. With 2 chords the loop is 32 steps: step -1 gives ((-1 % 32) +
// 32) % 32 = 31, which is bar 1, step 15, and step 40 gives position 8, which is bar 0.
StepInfo playScene(const Scene& scene, int64_t step, double time, double stepDur, const PlayOptions& opt,
                   const SceneDefaults& def, SceneEmitter& out) {
    const std::vector<Chord> tonicOnly{def.tonic};
    const std::vector<Chord>& chords = scene.prog.empty() ? tonicOnly : scene.prog;
    const auto n = static_cast<int64_t>(chords.size());
    StepInfo info;
    info.loopLen = 16 * n;
    info.pos = step < 0 ? ((step % info.loopLen) + info.loopLen) % info.loopLen : step % info.loopLen;
    info.stepInBar = static_cast<int>(info.pos % 16);
    info.bar = static_cast<int>(info.pos / 16);
    info.chord = chords[size_t(info.bar)];
    const int st = info.stepInBar;
    // opt.layers replaces the helper's layers as a whole rather than merging with them. A part
    // plays when its layer is on (the default), it is not muted, and no other part is soloed.
    const std::map<std::string, bool>& layers = opt.layers ? *opt.layers : def.layers;
    const auto plays = [&](const std::string& part) {
        return on(layers, part, true) && !on(opt.mutes, part, false) &&
               (opt.solo.empty() || opt.solo == part);
    };
    // The instrument comes from the per-play override first, then the helper's choice, then
    // "global".
    const auto instOf = [&](const std::string& part) {
        if (auto it = opt.inst.find(part); it != opt.inst.end()) return it->second;
        if (auto it = def.inst.find(part); it != def.inst.end()) return it->second;
        return std::string("global");
    };
    // A fill changes only the last four steps of each bar, steps 12-15.
    const bool fill = opt.fill && st >= 12;

    if (scene.drum && plays("drums")) {
        for (const char* lane : LANES_D) {
            const std::string l = lane;
            auto it = scene.drum->find(l);
            bool hit = it != scene.drum->end() && it->second[size_t(st)];
            double vel = 1;
            // During a fill the snare hits on every step from 12 to 15, the kick can sound only on
            // step 12, and the open hat and clap are silenced.
            if (fill) {
                if (l == "snare") hit = true;
                if (l == "kick" && st >= 13) hit = false;
                if (l == "ohat" || l == "clap") hit = false;
            }
            if (!hit) continue;
            // Hat accents are 0.9 on quarter notes, 0.65 on the other even steps and 0.5 on odd
            // steps. The fill snare rises 0.45, 0.6, 0.75, 0.9 over steps 12-15.
            if (l == "hat") vel = st % 4 == 0 ? 0.9 : st % 2 == 0 ? 0.65 : 0.5;
            if (fill && l == "snare") vel = 0.45 + 0.15 * (st - 12);
            out.drum(l, time, vel, stepDur);
        }
    }

    if (plays("chords")) {
        const std::vector<int> v = barVoicing(scene, info.chord, info.bar);
        const std::string style = scene.style.empty() ? def.style : scene.style;
        const std::string inst = instOf("chords");
        const auto all = [&](double len, double vel) {
            for (int m : v)
                out.note("chords", inst, m, time, len * stepDur, vel);
        };
        // block holds one chord from step 0 for 15.5 steps. pulse hits on every even step for 1.4
        // steps, louder on quarter notes. arp plays one note per step, taking the up-down sequence
        // by wrapped index. Any other style, including stab, hits on steps 2, 6, 10 and 14.
        if (style == "block") {
            if (st == 0) all(15.5, 0.5);
        } else if (style == "pulse") {
            if (st % 2 == 0) all(1.4, st % 4 == 0 ? 0.55 : 0.4);
        } else if (style == "arp") {
            const std::vector<int> seq = arpSeq(v, "updown", 2);
            if (!seq.empty())
                out.note("chords", inst, seq[size_t(st) % seq.size()], time, 0.9 * stepDur,
                         st % 4 == 0 ? 0.7 : 0.5);
        } else if (st == 2 || st == 6 || st == 10 || st == 14) {
            all(1.3, 0.55);
        }
    }

    // The entries refer to the scene's own vectors, so no note lists are copied for each step.
    const struct {
        const char* part;
        const std::vector<StepNote>& notes;
        double vel;
    } lines[] = {
        {"bass", scene.bassline, 0.85}, {"counter", scene.counter, 0.6}, {"melody", scene.melody, 0.75}};
    for (const auto& line : lines) {
        if (!plays(line.part)) continue;
        const std::string inst = instOf(line.part);
        // A note sounds only when its start equals the loop position exactly, counted from the
        // loop's start rather than the bar. A start such as 3.5 therefore never sounds, and every
        // note is cut to 92% of its length.
        for (const StepNote& note : line.notes)
            if (note.st == static_cast<double>(info.pos))
                out.note(line.part, inst, note.m, time, 0.92 * note.len * stepDur, line.vel);
    }

    // The vocal runs on its own loop of 16 times the larger of the chord count and vbars. With 2
    // chords and vbars 4 that loop is 64 steps, so a note at st 40 sounds at steps 40 and 104
    // while the chords repeat every 32. An unset vel plays at 0.8.
    if (!scene.vocal.empty() && plays("vocal")) {
        const int64_t vLen = 16 * std::max<int64_t>(n, scene.vbars);
        const int64_t vpos = ((step % vLen) + vLen) % vLen;
        for (const SungNote& s : scene.vocal)
            if (s.st == static_cast<double>(vpos)) out.sung(s, time, s.len * stepDur, s.vel.value_or(0.8));
    }
    return info;
}

// The BPM is clamped to 50-200, with 120 when it is not finite, and a step is a sixteenth: 120 BPM
// gives 0.125 s. The swing setting 50-70 maps to 0-0.4 of a step and delays only odd steps, so 60
// at 120 BPM puts odd steps 25 ms late. A step count of zero or less gives no times.
StepPlan simulateSteps(int64_t steps, double bpm, double swingSetting) {
    StepPlan p;
    p.bpm = std::isfinite(bpm) ? clamp(bpm, 50, 200) : 120;
    p.stepDur = 60 / p.bpm / 4;
    p.swing = (clamp(std::isfinite(swingSetting) ? swingSetting : 50, 50, 70) - 50) / 50;
    p.times.reserve(size_t(std::max<int64_t>(0, steps)));
    for (int64_t k = 0; k < steps; ++k)
        p.times.push_back(double(k) * p.stepDur + (k % 2 ? p.swing * p.stepDur : 0));
    return p;
}

int sceneLoopBars(const Scene& scene, bool vocalOn) {
    const int n = std::max<int>(1, static_cast<int>(scene.prog.size()));
    // Rounds vbars up to whole chord loops: 3 chords with vbars 7 gives (7 + 2) / 3 * 3 = 9 bars.
    if (vocalOn && !scene.vocal.empty() && scene.vbars > n) return (scene.vbars + n - 1) / n * n;
    return n;
}

} // namespace sv
