// The tracker's demo, Producer Helper import, collection run, exports and practice list.
#include "core/compose/tracker/tk_ops.hpp"

#include "core/compose/smf.hpp"
#include "core/compose/tracker/tk_sound.hpp"
#include "core/theory/voicing.hpp"
#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace sv {
namespace {

// Writes a note, instrument and volume into a phrase row, creating the phrase. The default volume
// is -1, the empty value.
void note(TkSong& s, int phrase, int row, int n, int inst, int vol = -1) {
    auto& r = tkPhrase(s, phrase).rows[size_t(row)];
    r.n = n;
    r.i = inst;
    r.v = vol;
}
// col is the effect slot index (0..2), not a grid column.
void fx(TkPhraseRow& r, int col, int code, int val) {
    r.fx[size_t(col)] = {code, val};
}
void fx(TkTableRow& r, int col, int code, int val) {
    r.fx[size_t(col)] = {code, val};
}

// Fills song cells from track 0 rightwards, one per listed value.
void songRow(TkSong& s, int row, std::initializer_list<int> cells) {
    auto& r = tkSongRow(s, row);
    int k = 0;
    for (int c : cells)
        r[size_t(k++)] = c;
}

} // namespace

// A track count of exactly 8 gives 8 channels and any other value gives 16. The song itself fills
// only the first 8 tracks.
TkDocResult tkDemo(int tracks) {
    TkSong s = tkNewSong();
    s.ch = tracks == 8 ? 8 : 16;
    s.bpm = 124;
    // Groove 01 holds steps 7 and 5. Phrase 02 selects it with GRV 01.
    s.grooves[1] = {7, 5};
    {
        // Table 02 steps through note offsets 0, 3, 7, 12, 7, 3, with SPD on row 0 and JMP 00 on
        // row 5.
        TkTable& t = tkTable(s, 0x02);
        const int ns[] = {0x00, 0x03, 0x07, 0x0C, 0x07, 0x03};
        for (int r = 0; r < 6; ++r)
            t.rows[size_t(r)].n = ns[r];
        fx(t.rows[0], 0, FX_SPD, 0x06);
        fx(t.rows[5], 0, FX_JMP, 0x00);
    }
    {
        // Table 10 holds four rows of falling volume at offset 0, with SPD on row 0 and JMP 04 on
        // row 4. Phrase 02 calls it with TAB 10.
        TkTable& t = tkTable(s, 0x10);
        const int vs[] = {0xC0, 0x90, 0x70, 0x50};
        for (int r = 0; r < 4; ++r) {
            t.rows[size_t(r)].n = 0;
            t.rows[size_t(r)].v = vs[r];
        }
        fx(t.rows[0], 0, FX_SPD, 0x02);
        fx(t.rows[4], 0, FX_JMP, 0x04);
    }
    for (int r : {0, 4, 8, 12})
        note(s, 0x00, r, 48, 0);
    note(s, 0x01, 4, 50, 0);
    note(s, 0x01, 12, 50, 0);
    note(s, 0x01, 14, 51, 0, 0x70);
    for (int r = 0; r < 15; ++r)
        note(s, 0x02, r, 54, 0, r % 2 == 0 ? 0xA0 : 0x60);
    note(s, 0x02, 15, 54, 0, 0x80);
    fx(tkPhrase(s, 0x02).rows[15], 0, FX_TAB, 0x10);
    fx(tkPhrase(s, 0x02).rows[0], 1, FX_GRV, 0x01);
    for (int r : {2, 6, 10, 14})
        note(s, 0x03, r, 58, 0, 0x90);
    note(s, 0x04, 0, 33, 1, 0xD0);
    note(s, 0x04, 2, 33, 1, 0x90);
    note(s, 0x04, 3, 45, 1, 0xC0);
    fx(tkPhrase(s, 0x04).rows[3], 0, FX_GLD, 0x02);
    note(s, 0x04, 6, 33, 1, 0x90);
    note(s, 0x04, 8, 36, 1, 0xD0);
    note(s, 0x04, 10, 33, 1, 0x80);
    note(s, 0x04, 11, 43, 1, 0xC0);
    fx(tkPhrase(s, 0x04).rows[11], 0, FX_GLD, 0x03);
    note(s, 0x04, 14, 40, 1, 0xA0);
    note(s, 0x05, 0, 57, 2, 0x90);
    note(s, 0x05, 8, 55, 2, 0x90);
    note(s, 0x06, 0, 69, 3, 0xB0);
    fx(tkPhrase(s, 0x06).rows[0], 0, FX_VIB, 0x42);
    note(s, 0x06, 6, 72, 3, 0xA0);
    note(s, 0x06, 8, 76, 3, 0xB0);
    fx(tkPhrase(s, 0x06).rows[8], 0, FX_GLD, 0x04);
    fx(tkPhrase(s, 0x06).rows[8], 1, FX_VIB, 0x43);
    note(s, 0x06, 12, 74, 3, 0xA0);
    note(s, 0x06, 14, 72, 3, 0x90);
    fx(tkPhrase(s, 0x06).rows[14], 0, FX_CUT, 0x08);
    note(s, 0x07, 0, 45, 4, 0x80);
    // Phrase 0F is created empty. Chain 0F plays it four times and serves as the rest.
    tkPhrase(s, 0x0F);
    // Chains 00..07 each play the phrase of the same number on four rows. Chain 08 plays phrase 04
    // transposed 0, 0, 3, 5.
    for (int c = 0; c <= 7; ++c)
        for (int r = 0; r < 4; ++r)
            tkChain(s, c).rows[size_t(r)] = {c, 0};
    const int tsp[] = {0, 0, 3, 5};
    for (int r = 0; r < 4; ++r)
        tkChain(s, 0x08).rows[size_t(r)] = {0x04, tsp[r]};
    for (int r = 0; r < 4; ++r)
        tkChain(s, 0x0F).rows[size_t(r)] = {0x0F, 0};
    // Four song rows of eight chains, with 0F filling the silent tracks.
    songRow(s, 0, {0x00, 0x0F, 0x02, 0x0F, 0x04, 0x0F, 0x0F, 0x07});
    songRow(s, 1, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0F, 0x07});
    songRow(s, 2, {0x00, 0x01, 0x02, 0x03, 0x08, 0x05, 0x06, 0x07});
    songRow(s, 3, {0x00, 0x01, 0x02, 0x03, 0x08, 0x05, 0x06, 0x0F});
    return {
        std::move(s),
        "Demo loaded: 8 tracks over 4 song rows. Track 3 hats switch to groove 01 (7 5 swing) with GRV and "
        "end each bar with a TAB 10 drum roll; track 6 KEYS plays table 02, which turns each held note into "
        "a minor arpeggio; track 5 is acid with GLD glides; chain 0F is a rest. Press Space."};
}

// A fresh song that keeps the current instruments, channel count and tracks. Every other part
// comes from the helper state.
TkDocResult tkImportHelper(const HpState& hp, const TkSong& current) {
    TkSong s = tkNewSong();
    s.inst = current.inst;
    s.ch = current.ch;
    s.tracks = current.tracks;
    // The bar count is the progression length clamped to 1..16, so an empty progression still
    // gives one bar.
    const int bars = std::clamp(int(hp.prog.size()), 1, 16);
    // A non-finite BPM falls back to 122. Otherwise the BPM is rounded and clamped to 30..255.
    s.bpm = std::isfinite(hp.bpm) ? int(clamp(roundHalfUp(hp.bpm), 30, 255)) : 122;
    const double swing = clamp(hp.swing, 50, 80);
    // Swing becomes a two-step groove 00 summing to 12. For example, swing 62 gives 7.44, rounded
    // to 7, so {7,5}. Swing 80 gives {10,2}. At 52 or below no groove 00 is set.
    if (swing > 52) {
        const int a = int(roundHalfUp(12 * swing / 100));
        s.grooves[0] = {a, 12 - a};
    }
    int tracks = 0, nextPhrase = 0;
    // Each line is one track with its own chain in song row 00 and one new pattern per bar.
    auto addTrack = [&](const std::function<void(int bar, TkPhrase& p)>& fill) {
        const int k = tracks++;
        tkSongRow(s, 0)[size_t(k)] = k;
        TkChain& c = tkChain(s, k);
        for (int b = 0; b < bars; ++b) {
            const int pid = nextPhrase++;
            c.rows[size_t(b)] = {pid, 0};
            fill(b, tkPhrase(s, pid));
        }
    };
    static const std::pair<const char*, int> drumNotes[] = {{"kick", 48}, {"snare", 50}, {"clap", 51},
                                                            {"hat", 54},  {"ohat", 58},  {"perc", 52}};
    for (const auto& [lane, n] : drumNotes) {
        // Drum lanes stop at s.ch - 6 tracks, leaving room for up to three lines and three chord
        // voices. A lane that is missing or has no step set is skipped.
        if (tracks >= s.ch - 6) break;
        auto it = hp.drum.find(lane);
        if (it == hp.drum.end() ||
            std::none_of(it->second.begin(), it->second.end(), [](bool b) { return b; }))
            continue;
        const auto steps = it->second;
        const bool hat = std::string(lane) == "hat";
        const int midi = n;
        addTrack([&](int, TkPhrase& p) {
            for (int st = 0; st < 16; ++st)
                if (steps[size_t(st)]) p.rows[size_t(st)] = {midi, hat && st % 2 == 1 ? 0x80 : 0xC0, 0, {}};
        });
    }
    // Bass, melody and counter lines use instruments 5, 3 and 6. An empty line, or a song already
    // full, adds no track.
    const std::pair<const std::vector<StepNote>*, int> lines[] = {
        {&hp.bassline, 5}, {&hp.melody, 3}, {&hp.counter, 6}};
    for (const auto& [notes, inst] : lines) {
        if (notes->empty() || tracks >= s.ch) continue;
        const int instNo = inst;
        const auto* ns = notes;
        addTrack([&](int b, TkPhrase& p) {
            for (const auto& nt : *ns) {
                // A note's step is floored and placed in bar step / 16 at row step % 16. For
                // example, st 37.5 goes to bar 2, row 5. A later note on the same step overwrites
                // an earlier one.
                const int st = int(std::floor(nt.st));
                if (st < b * 16 || st >= b * 16 + 16) continue;
                auto& r = p.rows[size_t(st - b * 16)];
                r = {int(clamp(roundHalfUp(nt.m), 0, 127)), 0xB0, instNo, {}};
                // Notes longer than 2 get CUT len × 6 - 1, capped at 255. For example, len 3 gives
                // 17.
                if (nt.len > 2) r.fx[0] = {FX_CUT, int(std::min(255.0, roundHalfUp(nt.len * 6 - 1)))};
            }
        });
    }
    std::vector<Chord> prog = hp.prog;
    // An empty progression falls back to the tonic chord.
    if (prog.empty()) prog = {hpTonic(hp)};
    const auto voicings = hpVoicings(hp);
    // Up to three chord tracks each take one note of the bar's sorted voicing: the voice-th
    // lowest, or the top note if there are fewer. For example, {60,64} for voice 2 gives 64. The
    // helper's voicings are preferred, with chordVoicing as the fallback.
    for (int voice = 0; voice < 3 && tracks < s.ch; ++voice) {
        addTrack([&](int b, TkPhrase& p) {
            if (size_t(b) >= prog.size()) return;
            std::vector<int> v = size_t(b) < voicings.size() && !voicings[size_t(b)].empty()
                                     ? voicings[size_t(b)]
                                     : chordVoicing(prog[size_t(b)]);
            std::sort(v.begin(), v.end());
            if (v.empty()) return;
            const int m = v[std::min(size_t(voice), v.size() - 1)];
            p.rows[0] = {std::clamp(m, 0, 127), 0x90, 2, {}};
        });
    }
    std::string msg = "Imported the Producer Helper loop: " + std::to_string(tracks) +
                      " tracks, one pattern per bar, one chain per track in song row 00";
    const auto& g0 = s.grooves[0];
    // The groove is mentioned only when its first step differs from the default 6.
    if (!g0.empty() && g0[0] != 6 && g0.size() >= 2)
        msg +=
            ", with its swing turned into groove 00 = " + std::to_string(g0[0]) + " " + std::to_string(g0[1]);
    msg += ". Chords are split across 3 tracks because tracker tracks are monophonic.";
    return {std::move(s), msg};
}

// Runs the engine with no sound sink and records its events. The Off guard clears the engine's
// collector on every way out of the function.
TkCollected tkCollect(const TkSong& s, int bars, uint64_t seed) {
    TkCollected out;
    TkEngine e(s, nullptr, seed);
    struct Off {
        TkEngine& e;
        ~Off() { e.setCollect(nullptr); }
    } off{e};
    e.setCollect(&out.events);
    e.tkReset("song", 0);
    // Length in seconds is bars × 4 beats × 60 / BPM, with BPM clamped to 30..300. For example, 8
    // bars at 120 gives 16 s.
    const double end = std::max(0, bars) * 4 * 60.0 / clamp(s.bpm, 30, 300);
    double t = 0;
    while (t < end - 1e-9) { // summed tick lengths land a hair under the end
        // Each tick's length is asked of the engine, since commands in the song can change it
        // mid-run.
        const double dur = e.tickDur();
        e.tkTick(t, dur);
        t += dur;
    }
    // Notes still sounding are stopped at the final time.
    e.stopAll(t);
    out.duration = t;
    return out;
}

// Each song row counts as its longest chain, measured up to that chain's last row with a phrase,
// so gaps inside count. For example, chains reaching rows 2 and 4 give 4. Rows are summed.
int tkSongBars(const TkSong& s) {
    int bars = 0;
    for (const auto& [r, row] : s.song) {
        int best = 0;
        for (int k = 0; k < std::clamp(s.ch, 1, TK_TRACKS); ++k) {
            const int c = row[size_t(k)];
            if (c < 0) continue;
            const TkChain& ch = tkChainAt(s, c);
            for (int i = TK_ROWS - 1; i >= 0; --i)
                if (ch.rows[size_t(i)].p >= 0) {
                    best = std::max(best, i + 1);
                    break;
                }
        }
        bars += best;
    }
    return bars;
}

TkMidiExport tkExportMidi(const TkSong& s, int bars, uint64_t seed) {
    const TkCollected c = tkCollect(s, bars, seed);
    const double tempo = clamp(s.bpm, 30, 300);
    // 96 ticks per quarter note. For example, 0.5 s at 120 BPM gives 96.
    auto tick = [&](double t) { return int64_t(roundHalfUp(t * tempo / 60 * 96)); };
    // Engine velocity times 120, rounded and clamped to 1..127. For example, 1.0 gives 120.
    auto vel = [](double v) { return int(clamp(roundHalfUp(120 * v), 1, 127)); };
    std::vector<Bytes> tracks;
    for (int k = 0; k < TK_TRACKS; ++k) {
        std::vector<const TkEvent*> ev;
        for (const auto& e : c.events)
            if (e.track == k) ev.push_back(&e);
        if (ev.empty()) continue;
        // A track is treated as drums if any of its events is a drum hit.
        const bool drum = std::any_of(ev.begin(), ev.end(), [](const TkEvent* e) { return e->drum; });
        std::vector<MidiNote> notes;
        struct Open {
            int key;
            int64_t start;
            int vel;
        };
        std::vector<Open> open;
        // Turns an open note into a finished one at least 2 ticks long and removes it from the
        // open list.
        auto close = [&](size_t i, int64_t at) {
            notes.push_back(
                {open[i].start, std::max<int64_t>(2, at - open[i].start), open[i].key, open[i].vel, {}});
            open.erase(open.begin() + std::ptrdiff_t(i));
        };
        for (const TkEvent* e : ev) {
            const int64_t at = tick(e->time);
            if (e->drum) {
                // Drum hits get a fixed 12-tick length and their offs are ignored.
                if (e->on) notes.push_back({at, 12, std::clamp(e->note, 0, 127), vel(e->vel), {}});
                continue;
            }
            if (e->on) {
                // A retrigger of a sounding key closes it first.
                for (size_t i = 0; i < open.size(); ++i)
                    if (open[i].key == e->note) {
                        close(i, at);
                        break;
                    }
                open.push_back({std::clamp(e->note, 0, 127), at, vel(e->vel)});
                // Only the newest note stays open, which keeps each exported track monophonic.
                while (open.size() > 1)
                    close(0, at);
            } else {
                for (size_t i = 0; i < open.size(); ++i)
                    if (open[i].key == e->note) {
                        close(i, at);
                        break;
                    }
            }
        }
        // Notes never closed are given one beat (96 ticks).
        while (!open.empty()) {
            notes.push_back({open[0].start, 96, open[0].key, open[0].vel, {}});
            open.erase(open.begin());
        }
        // A stable sort keeps the emission order for notes that start together.
        std::stable_sort(notes.begin(), notes.end(),
                         [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
        static const char* hex = "0123456789ABCDEF";
        const int no = k + 1;
        std::string name = "Track ";
        // Track numbers 1..15 get one hex digit and 16 gets "10".
        if (no >= 16)
            name += "10";
        else
            name += hex[no];
        // Drums go on channel index 9. Melodic tracks cycle through 0..8 via mod(no - 1, 9), so
        // track 10 lands on 0.
        const int channel = drum ? 9 : mod(no - 1, 9);
        tracks.push_back(midiTrack(notes, name, channel));
    }
    TkMidiExport out;
    out.tracks = int(tracks.size());
    // The header counts the conductor track as well. The tempo is written as microseconds per
    // quarter note, for example 500000 at 120 BPM.
    out.data = smfHeader(int(tracks.size()) + 1, 96);
    const Bytes cond = conductorTrack(uint32_t(roundHalfUp(60000000.0 / tempo)));
    out.data.insert(out.data.end(), cond.begin(), cond.end());
    for (const auto& t : tracks)
        out.data.insert(out.data.end(), t.begin(), t.end());
    return out;
}

std::string tkMidiSavedMessage(int tracks, int bars) {
    return std::string("Saved ") + TK_MIDI_NAME + " (" + std::to_string(tracks) + " tracks, " +
           std::to_string(bars) + " bars). Table transposes, arps and slides are written as separate notes.";
}

std::string tkWavSavedMessage(int bars) {
    return std::string("Saved ") + TK_WAV_NAME + " (" + std::to_string(bars) + " bars).";
}

// A dry run records every tick's start and length up front. The audible engine and its sink are
// built only in prepare, once the export target exists, and torn down in finish.
RenderRequest tkWavRequest(const TkSong& s, int bars, int oversample, const MixSettings& mix, Drums& drums,
                           InstPatchFn patchFor, uint64_t seed) {
    RenderRequest r;
    // Tick times first, from a silent run: BPM commands change the tick length as they would live.
    auto song = std::make_shared<TkSong>(s);
    {
        TkEngine dry(*song, nullptr, seed);
        std::vector<TkEvent> sink;
        dry.setCollect(&sink);
        dry.tkReset("song", 0);
        const double end = std::max(0, bars) * 4 * 60.0 / clamp(s.bpm, 30, 300);
        double t = 0;
        while (t < end - 1e-9) { // summed tick lengths land a hair under the end
            const double dur = dry.tickDur();
            r.times.push_back(t);
            r.durs.push_back(dur);
            dry.tkTick(t, dur);
            t += dur;
        }
        r.musicSeconds = t;
    }
    struct Live {
        std::shared_ptr<TkSong> song;
        std::unique_ptr<TkEngine> engine;
        std::unique_ptr<TkSoundSink> sink;
        MixSettings mix;
    };
    // The shared Live object is captured by every callback, keeping the song copy, engine and sink
    // alive between them.
    auto live = std::make_shared<Live>();
    live->song = song;
    live->mix = mix;
    r.prepare = [live, seed](ExportTarget& t, Drums& d) {
        live->sink =
            std::make_unique<TkSoundSink>(t.mixer, live->mix, *t.parts, d, t.drums, TkMidiOut{}, true);
        live->engine = std::make_unique<TkEngine>(*live->song, live->sink.get(), seed);
        live->engine->tkReset("song", 0);
    };
    r.finish = [live] {
        // The engine is released before the sink, because it was given the sink's raw pointer.
        live->engine.reset();
        live->sink.reset();
    };
    r.playStep = [live](int64_t, double time, double dur, SceneEmitter&) {
        // Steps before prepare, or after finish, do nothing.
        if (live->engine) live->engine->tkTick(time, dur);
    };
    r.oversample = oversample;
    r.mix = mix;
    r.drums = &drums;
    r.patchFor = std::move(patchFor);
    r.seed = seed;
    return r;
}

const std::array<TkLesson, 9> TK_LESSONS = {{
    {"1 \u00b7 A kick pattern",
     "In the song view put the cursor on row 00, track 1 and press Ctrl+Enter: a new chain. Press Enter to "
     "open "
     "it, Ctrl+Enter again for a new pattern, Enter to open the pattern. In the N column type A (C) on rows "
     "0, 4, "
     "8 and C with instrument 00 (DRUMS): set Step 4 and the cursor jumps there for you."},
    {"2 \u00b7 Chain it", "In a chain, list the same pattern twice (rows 0 and 1): type its number, or press "
                          "Insert to repeat the last "
                          "one. Then Ctrl+Enter on row 2 for a fresh, unused pattern."},
    {"3 \u00b7 Two tracks",
     "Give track 2 its own chain in the same song row (a bass line with instrument 01; Tab moves to the next "
     "track) and press Space in the song view to hear both."},
    {"4 \u00b7 Glide", "In the bass pattern, go to FX1 on a note, type G for GLD and 03: it glides from the "
                       "previous note instead "
                       "of retriggering, the 303 trick."},
    {"5 \u00b7 Rolls and arps", "Use RTG 03 on a hat for a roll, and ARP 37 on a chord note (minor: +3 and "
                                "+7) for an instant arpeggio. Type "
                                "the first letter of a command to pick it; type it again to cycle."},
    {"6 \u00b7 Transpose a chain",
     "In a chain, set TRN on later rows (e.g. 00, 00, 03, 05) to reuse one pattern as a progression. "
     "Ctrl+Shift+\u2191/\u2193 transposes the row (or a selection) by a semitone."},
    {"7 \u00b7 Groove",
     "Ctrl+\u2191 from the song opens the groove screen (or click Groove above). Make groove 01 = 07 05 "
     "(light "
     "swing), then put GRV 01 in FX on row 0 of a hat pattern. Only that track swings; compare it with the "
     "straight kick."},
    {"8 \u00b7 A table",
     "On a note in a pattern, move to the I column and press Enter: the instrument opens. Enter again opens "
     "its "
     "table. Type N 00, 0C, 07 on rows 0\u20132, JMP 00 on row 2 and SPD 03 on row 0. Every note of that "
     "instrument now plays the pattern: the tracker way to make arps, octave jumps and pitch blips."},
    {"9 \u00b7 Select and clone",
     "In the song, hold Shift and use the arrows to select some chains, then press Ctrl+D: they are cloned "
     "to new "
     "numbers, so you can vary the copy without touching the original. Ctrl+C copies instead; Ctrl+V pastes. "
     "In "
     "a column of volumes, select 3 or more rows and Ctrl+I fills a fade between the first and last."},
}};

// Each entry is one lesson's check, in the order of TK_LESSONS.
std::array<bool, 9> tkLessonsPassed(const TkSong& s) {
    std::array<bool, 9> ok{};
    // True if any effect slot in any row of any phrase holds the code.
    auto usesFx = [&](int code) {
        for (const auto& [id, p] : s.phrases)
            for (const auto& r : p.rows)
                for (const auto& f : r.fx)
                    if (f.code == code) return true;
        return false;
    };
    for (const auto& [id, p] : s.phrases) {
        bool all = true;
        for (int r : {0, 4, 8, 12}) {
            const auto& row = p.rows[size_t(r)];
            // Lesson 1 needs a phrase with notes on rows 0, 4, 8 and 12 whose instruments are of
            // the drum type. An empty instrument counts as 00.
            if (row.n < 0 || tkInstAt(s, row.i < 0 ? 0 : row.i).type != "drum") all = false;
        }
        if (all) ok[0] = true;
    }
    for (const auto& [id, c] : s.chains) {
        const auto& r = c.rows;
        // Lesson 2 needs a chain repeating one phrase on rows 0 and 1 and a different phrase on
        // row 2. Lesson 6 needs any chain row with a phrase and a non-zero transpose.
        if (r[0].p >= 0 && r[0].p == r[1].p && r[2].p >= 0 && r[2].p != r[0].p) ok[1] = true;
        for (const auto& row : r)
            if (row.p >= 0 && row.t != 0) ok[5] = true;
    }
    for (const auto& [r, row] : s.song)
        if (std::count_if(row.begin(), row.end(), [](int c) { return c >= 0; }) >= 2) ok[2] = true;
    ok[3] = usesFx(FX_GLD);
    ok[4] = usesFx(FX_RTG) && usesFx(FX_ARP);
    bool groove = false;
    for (const auto& [id, g] : s.grooves)
        if (id != 0 && std::any_of(g.begin(), g.end(), [](int v) { return v != 6; })) groove = true;
    ok[6] = groove && usesFx(FX_GRV);
    for (const auto& [id, t] : s.tables)
        if (std::count_if(t.rows.begin(), t.rows.end(),
                          [](const TkTableRow& r) { return r.n != TK_NIL && r.n != 0; }) >= 2)
            ok[7] = true;
    // Lesson 9 passes when two chains in use have identical content, as a clone produces.
    std::vector<const TkChain*> used;
    for (const auto& [id, c] : s.chains)
        if (tkChainUsed(c)) used.push_back(&c);
    for (size_t a = 0; a < used.size() && !ok[8]; ++a)
        for (size_t b = a + 1; b < used.size(); ++b)
            if (*used[a] == *used[b]) {
                ok[8] = true;
                break;
            }
    return ok;
}

} // namespace sv
