// The tracker's tick engine.
#include "core/compose/tracker/tk_engine.hpp"

#include "core/util/number.hpp"

#include <algorithm>
#include <cmath>

namespace sv {
namespace {

// A table row's note cell counts as set unless it holds TK_NIL. In a table the value is used as a
// transpose offset added to the track's note, not as a pitch.
bool hasNote(const TkTableRow& r) {
    return r.n != TK_NIL;
}

// Builds an array indexed by effect code, with -1 where a code is absent; codes outside
// 0..TK_FX_COUNT-1 are dropped. If two columns carry the same code, the later one overwrites, so
// {VOL 0x40, VIB 0x23, VOL 0x10} leaves out[FX_VOL] = 0x10.
std::array<int, TK_FX_COUNT> gather(const TkFx3& fx) {
    std::array<int, TK_FX_COUNT> out;
    out.fill(-1);
    for (const auto& f : fx) // a later column wins
        if (f.code >= 0 && f.code < TK_FX_COUNT) out[size_t(f.code)] = f.val;
    return out;
}

} // namespace

// Every track starts off (tr_ is value-initialised), so tkTick does nothing until tkReset switches
// tracks on.
TkEngine::TkEngine(const TkSong& song, TkSink* sink, uint64_t seed) : song_(&song), sink_(sink), rng_(seed) {
    tempo_ = song.bpm;
}

double TkEngine::tickDur() const {
    // There are 24 ticks per beat, and the tempo is held to 30..300 before dividing. For example,
    // tempo 120 gives 60 / 120 / 24 ≈ 0.0208 s per tick.
    return 60.0 / clamp(tempo_, 30, 300) / 24.0;
}

bool TkEngine::anyOn() const {
    return std::any_of(tr_.begin(), tr_.end(), [](const TkTrackState& t) { return t.on; });
}

bool TkEngine::instIsDrum(int inst) const {
    return tkInstAt(*song_, inst).type == "drum";
}

// Scans forward from fromRow (a negative value is treated as 0) to the first chain row that has a
// phrase, and starts that phrase at row 0. If no row has a phrase it returns false with phrase -1,
// which tkTick treats as an idle track.
bool TkEngine::enterChain(TkTrackState& st, int chain, int fromRow) {
    st.chain = chain;
    st.phrase = -1;
    const TkChain& c = tkChainAt(*song_, chain);
    for (int r = std::max(0, fromRow); r < TK_ROWS; ++r) {
        if (c.rows[size_t(r)].p < 0) continue;
        st.chainRow = r;
        st.phrase = c.rows[size_t(r)].p;
        st.chainTsp = c.rows[size_t(r)].t;
        st.phraseRow = 0;
        return true;
    }
    return false;
}

// songRow is updated even when the cell is empty. In that case enterChain is not called, and the
// chain and phrase keep their previous values.
bool TkEngine::enterSongRow(TkTrackState& st, int track, int row) {
    st.songRow = row;
    const int c = tkSongCell(*song_, row, track);
    return c >= 0 && enterChain(st, c, 0);
}

void TkEngine::tkReset(const std::string& mode, int row, int trk, int chain, int phrase) {
    // Any mode other than "chain" or "phrase" falls back to "song". held_ is cleared without
    // writing note-offs to a collection.
    mode_ = mode == "chain" || mode == "phrase" ? mode : "song";
    tempo_ = song_->bpm;
    held_.clear();
    for (auto& t : tr_)
        t = TkTrackState{};
    // Needed because the default fx{} holds zeros, which would read as every effect present with
    // value 0.
    for (auto& t : tr_)
        t.fx.fill(-1);
    if (mode_ == "song") {
        // Only the first song->ch tracks are started, and a track whose cell at `row` is empty
        // stays off. A track whose chain has no phrase is switched on but has phrase -1, so tkTick
        // skips it.
        const int use = std::clamp(song_->ch, 1, TK_TRACKS);
        for (int k = 0; k < use; ++k) {
            TkTrackState& st = tr_[size_t(k)];
            if (tkSongCell(*song_, row, k) < 0) continue;
            st.on = true;
            enterSongRow(st, k, row);
        }
        return;
    }
    // Chain and phrase modes drive one track. Phrase mode plays the phrase directly with no chain,
    // so there is no chain transpose.
    const int k = std::clamp(trk, 0, TK_TRACKS - 1);
    TkTrackState& st = tr_[size_t(k)];
    st.on = true;
    if (mode_ == "chain") {
        st.loopChain = true;
        enterChain(st, std::clamp(chain, 0, 255), 0);
    } else {
        st.loopPhrase = true;
        st.phrase = std::clamp(phrase, 0, 255);
        st.phraseRow = 0;
        st.chainTsp = 0;
    }
}

void TkEngine::advanceRow(TkTrackState& st, int track, double time) {
    // A JMP from startRow replaces the normal step and stays inside the current phrase; it never
    // moves on to the next chain row.
    if (st.jump >= 0) {
        st.phraseRow = st.jump;
        st.jump = -1;
        return;
    }
    if (++st.phraseRow < TK_ROWS) return;
    st.phraseRow = 0;
    if (st.loopPhrase) return;
    // The next chain row with a phrase; an empty row ends the chain.
    const TkChain& c = tkChainAt(*song_, st.chain);
    const int nr = st.chainRow + 1;
    if (nr < TK_ROWS && c.rows[size_t(nr)].p >= 0) {
        st.chainRow = nr;
        st.phrase = c.rows[size_t(nr)].p;
        st.chainTsp = c.rows[size_t(nr)].t;
        return;
    }
    if (st.loopChain) {
        if (!enterChain(st, st.chain, 0)) st.phrase = -1;
        return;
    }
    // Each track loops its own block of consecutive filled song cells.
    int next = st.songRow + 1;
    if (next > 255 || tkSongCell(*song_, next, track) < 0) {
        next = st.songRow;
        while (next > 0 && tkSongCell(*song_, next - 1, track) >= 0)
            --next;
    }
    // A chain without a phrase is passed over; a block with none switches the track off.
    for (int tries = 0; tries < TK_IDS; ++tries) {
        if (tkSongCell(*song_, next, track) < 0) break;
        if (enterSongRow(st, track, next)) return;
        ++next;
        if (next > 255 || tkSongCell(*song_, next, track) < 0) {
            while (next > 0 && tkSongCell(*song_, next - 1, track) >= 0)
                --next;
        }
    }
    st.on = false;
    st.phrase = -1;
    release(st, track, time);
}

// Sends a note-off only if something sounds, but always clears the handle, so calling it twice is
// harmless.
void TkEngine::release(TkTrackState& st, int track, double time) {
    if (st.sounding) tkNoteOff(st.handle, time, track);
    st.sounding = false;
    st.handle = 0;
}

void TkEngine::stopAll(double time) {
    for (int k = 0; k < TK_TRACKS; ++k) {
        release(tr_[size_t(k)], k, time);
        tr_[size_t(k)].on = false;
    }
}

// The summed transposes of both active tables, which are added to baseNote for the sounding pitch.
double TkEngine::offsets(const TkTrackState& st) const {
    return (st.tbl.on() ? st.tbl.tsp : 0) + (st.tb2.on() ? st.tb2.tsp : 0);
}

// Each active table with a volume set scales by vol / TK_VOL. For example, tbl at half of TK_VOL
// and tb2 with no volume give 0.5.
double TkEngine::tableGain(const TkTrackState& st) const {
    const double a = st.tbl.on() && st.tbl.vol >= 0 ? st.tbl.vol / double(TK_VOL) : 1;
    const double b = st.tb2.on() && st.tb2.vol >= 0 ? st.tb2.vol / double(TK_VOL) : 1;
    return a * b;
}

// Resets tick, visits and next as well as the fields set here. Speed 0 means advanceTable never
// steps the table; only trigger moves it, one row per note.
void TkEngine::startTable(TkTrackState&, TkTableState& ts, int id, int row, int speed) {
    ts = TkTableState{};
    ts.id = id;
    ts.row = std::clamp(row, 0, TK_ROWS - 1);
    ts.speed = std::clamp(speed, 0, TK_MAX_SPD);
}

// `first` is true when the note is struck right at this point, so no retune, re-strike or level
// change is sent for it.
void TkEngine::applyTableRow(TkTrackState& st, int track, TkTableState& ts, bool first, double time,
                             double dur) {
    if (!ts.on()) return;
    const TkTableRow& row = tkTableAt(*song_, ts.id).rows[size_t(ts.row)];
    const bool drum = instIsDrum(st.soundInst);
    // For drums an empty note cell keeps the previous transpose; for other instruments it resets
    // the transpose to 0.
    if (hasNote(row))
        ts.tsp = row.n;
    else if (!drum)
        ts.tsp = 0;
    if (row.v >= 0) ts.vol = row.v;
    const auto fx = gather(row.fx);
    if (fx[FX_SPD] >= 0) ts.speed = std::min(fx[FX_SPD], TK_MAX_SPD);
    if (fx[FX_VOL] >= 0) ts.vol = fx[FX_VOL];
    if (fx[FX_VIB] >= 0) st.tblVib = fx[FX_VIB];
    if (fx[FX_ARP] >= 0) st.tblArp = fx[FX_ARP];
    // BPM values below 0x20 are ignored.
    if (fx[FX_BPM] >= 0x20) tempo_ = fx[FX_BPM];
    if (!first && st.baseNote >= 0) {
        // A drum row with a note or a volume strikes the drum again at its velocity. A melodic
        // note is retuned instead, unless the phrase row's ARP or VIB effect sets the pitch on
        // this tick.
        if (drum) {
            if (hasNote(row) || row.v >= 0) {
                const double vel = row.v >= 0 ? row.v / 255.0 : st.vel;
                tkNoteOn(st, track, st.baseNote + offsets(st), time, vel, st.soundInst);
            }
        } else if (st.sounding) {
            if (st.fx[FX_ARP] < 0 && st.fx[FX_VIB] < 0)
                tkRetune(st, track, st.baseNote + offsets(st), time, 0.003, false);
            // Level changes go only to a sink; a collection records no level.
            if ((row.v >= 0 || fx[FX_VOL] >= 0) && sink_ && !collect_)
                sink_->level(st.handle, clamp(tableGain(st), 0, 1.4), time, 0.004);
        }
    }
    if (fx[FX_CUT] >= 0 && st.sounding) {
        // The cut lands at least one tick later, so CUT 3 with dur 0.02 sends the note-off 0.06 s
        // after `time`. The track stops counting as sounding right away, so later retunes skip it.
        tkNoteOff(st.handle, time + std::max(1, fx[FX_CUT]) * dur, track);
        st.sounding = false;
        st.handle = 0;
    }
    // The row after this one.
    if (fx[FX_JMP] >= 0) {
        // The high nibble is a repeat count and the low nibble a target row. With 0x23 at row 5,
        // the first two visits jump to row 3 and the third goes to row 6, resetting the count so
        // the loop runs again next time. A count of 0 always jumps.
        const int x = fx[FX_JMP] >> 4, y = fx[FX_JMP] & 15;
        if (x == 0) {
            ts.next = y;
        } else if (++ts.visits[size_t(ts.row)] <= x) {
            ts.next = y;
        } else {
            ts.visits[size_t(ts.row)] = 0;
            ts.next = (ts.row + 1) % TK_ROWS;
        }
    } else {
        ts.next = (ts.row + 1) % TK_ROWS;
    }
}

void TkEngine::advanceTable(TkTrackState& st, int track, TkTableState& ts, double time, double dur) {
    if (!ts.on() || ts.speed <= 0) return;
    // Steps one row every `speed` calls; for example, speed 3 steps on every third tick. The new
    // row is the `next` computed by the previous applyTableRow.
    if (++ts.tick < std::min(ts.speed, TK_MAX_SPD)) return;
    ts.tick = 0;
    ts.row = ts.next;
    applyTableRow(st, track, ts, false, time, dur);
}

void TkEngine::startRow(TkTrackState& st, int track, double time, double dur) {
    // Refreshes st.fx for this row, since tkTick reads ARP, VIB, RTG and CUT from it. The note
    // itself is only queued in pend and fires in tkTick once tick reaches its delay.
    st.pend = TkPending{}; // a note delayed past its row is dropped
    st.rtgHits = 0;
    const TkPhraseRow& row = tkPhraseAt(*song_, st.phrase).rows[size_t(st.phraseRow)];
    st.fx = gather(row.fx);
    const auto& fx = st.fx;
    // TK_OFF counts as a note event; other negative values mean an empty cell.
    const bool note = row.n >= 0 || row.n == TK_OFF;
    if (row.i >= 0) st.inst = row.i;
    if (fx[FX_VOL] >= 0) st.defVol = fx[FX_VOL];
    if (fx[FX_BPM] >= 0x20) tempo_ = fx[FX_BPM];
    // Only the low nibble is used, as the target phrase row; advanceRow applies it when this row
    // ends.
    if (fx[FX_JMP] >= 0) st.jump = fx[FX_JMP] & 15;
    // The groove position is aligned to phraseRow modulo the groove length. With groove {6,4} at
    // phraseRow 3, pos is 1, so rowLen becomes 4 and groovePos becomes 0. This overrides the
    // length tkTick already chose.
    if (fx[FX_GRV] >= 0) {
        st.groove = fx[FX_GRV];
        const auto g = tkGrooveValues(*song_, st.groove);
        const int pos = st.phraseRow % int(g.size());
        if (g[size_t(pos)] > 0) st.rowLen = g[size_t(pos)];
        st.groovePos = (pos + 1) % int(g.size());
    }
    if (fx[FX_TRN] >= 0) st.trackTsp = tkSigned(fx[FX_TRN]);
    if (fx[FX_TAB] >= 0) st.nextTab = fx[FX_TAB];
    // With a note on the row, TRW and SPD are stored for that note's table start; without a note
    // they act on the running table at once.
    if (fx[FX_TRW] >= 0) {
        if (row.n >= 0)
            st.nextTrw = fx[FX_TRW] & 15;
        else if (st.tbl.on()) {
            st.tbl.row = fx[FX_TRW] & 15;
            st.tbl.tick = 0;
            applyTableRow(st, track, st.tbl, false, time, dur);
        }
    }
    if (fx[FX_SPD] >= 0) {
        if (row.n >= 0)
            st.nextSpd = fx[FX_SPD];
        else if (st.tbl.on())
            st.tbl.speed = std::min(fx[FX_SPD], TK_MAX_SPD);
    }
    if (fx[FX_TB2] >= 0) {
        // 0xFF stops the second table. A table that tkTableUsed rejects is ignored, leaving any
        // running one in place.
        if (fx[FX_TB2] == 0xFF) {
            st.tb2 = TkTableState{};
        } else if (tkTableUsed(tkTableAt(*song_, fx[FX_TB2]))) {
            startTable(st, st.tb2, fx[FX_TB2], 0, 1);
            applyTableRow(st, track, st.tb2, row.n >= 0, time, dur);
        }
    }
    // RTG on a row without a note re-strikes the held note as not fresh, so its tables keep
    // running.
    const bool restrike = !note && fx[FX_RTG] >= 0 && st.sounding;
    if (!note && !restrike) return;
    // A draw above PRB skips only the note; the row's other effects have already been applied.
    if (fx[FX_PRB] >= 0 && rng_.below(256) > fx[FX_PRB]) return;
    TkPending p;
    p.has = true;
    if (row.n == TK_OFF) {
        p.note = TK_OFF;
    } else if (restrike) {
        p.note = st.baseNote;
        p.fresh = false;
    } else {
        const int instTsp = tkInstAt(*song_, st.inst).tsp;
        // For example, row note 60, chain +12, track -5 and instrument 0 give 67, clamped to
        // 0..127.
        p.note = std::clamp(row.n + st.chainTsp + st.trackTsp + instTsp, 0, 127);
    }
    // Velocity comes from the row volume, else the last VOL, else TK_VOL, and is scaled by 1/255.
    p.vel = (row.v >= 0 ? row.v : st.defVol >= 0 ? st.defVol : TK_VOL) / 255.0;
    p.delay = fx[FX_DLY] >= 0 ? fx[FX_DLY] : 0;
    p.glide = fx[FX_GLD];
    st.pend = p;
}

void TkEngine::trigger(TkTrackState& st, int track, const TkPending& p, double time, double dur) {
    // OFF clears the main table only; tb2 keeps running.
    if (p.note == TK_OFF) {
        release(st, track, time);
        st.tbl = TkTableState{};
        return;
    }
    // A glide moves the sounding note over GLD ticks (at least 5 ms) without a new strike; GLD 4
    // at dur 0.02 glides over 0.08 s.
    if (p.glide >= 0 && st.sounding && !st.drum) {
        st.baseNote = p.note;
        tkRetune(st, track, std::clamp(p.note + offsets(st), 0.0, 127.0), time,
                 std::max(0.005, p.glide * dur), false);
        return;
    }
    release(st, track, time);
    st.tblArp = st.tblVib = -1;
    st.soundInst = st.inst;
    // A fresh note picks its table from TAB or the instrument, and its speed from SPD or the
    // instrument. At speed 0, staying on the same table with no TRW steps one table row per note
    // instead of restarting it.
    if (p.fresh) {
        const int tid = st.nextTab >= 0 ? st.nextTab : tkInstTable(*song_, st.inst);
        const int ispd = tkInstAt(*song_, st.inst).tic;
        const int speed = st.nextSpd >= 0 ? st.nextSpd : ispd;
        if (!tkTableUsed(tkTableAt(*song_, tid))) {
            st.tbl = TkTableState{};
        } else if (speed == 0 && st.tbl.on() && st.tbl.id == tid && st.tbl.speed == 0 && st.nextTrw < 0) {
            st.tbl.row = st.tbl.next; // one table row per note
            st.tbl.tick = 0;
        } else {
            startTable(st, st.tbl, tid, st.nextTrw >= 0 ? st.nextTrw : 0, speed);
        }
        // The first row's transpose and volume are set before the note-on so its pitch and gain
        // include them. applyTableRow with first=true then applies the rest of that row.
        if (st.tbl.on()) {
            const TkTableRow& r0 = tkTableAt(*song_, st.tbl.id).rows[size_t(st.tbl.row)];
            st.tbl.tsp = hasNote(r0) ? r0.n : 0;
            st.tbl.vol = r0.v;
        }
    }
    st.baseNote = p.note;
    st.vel = p.vel;
    const double note = std::clamp(p.note + offsets(st), 0.0, 127.0);
    st.handle = tkNoteOn(st, track, note, time, p.vel * tableGain(st), st.inst);
    // A handle of 0 (muted, not soloed, or no sink) leaves the track silent.
    st.sounding = st.handle != 0;
    st.note = note;
    st.vibPhase = 0;
    if (p.fresh && st.tbl.on()) applyTableRow(st, track, st.tbl, true, time, dur);
    if (st.fx[FX_CUT] >= 0 && st.sounding) {
        // Unlike the table's CUT, this one has no one-tick minimum, so CUT 0 cuts at `time`.
        tkNoteOff(st.handle, time + st.fx[FX_CUT] * dur, track);
        st.sounding = false;
        st.handle = 0;
    }
    // Cleared only by a note that reaches this point, so TAB/TRW/SPD from a row whose note PRB
    // skipped carry over to the next note.
    st.nextTab = st.nextTrw = st.nextSpd = -1;
}

uint64_t TkEngine::tkNoteOn(TkTrackState& st, int track, double note, double time, double vel,
                            int instIndex) {
    const TkSong& s = *song_;
    const auto& tk = s.tracks[size_t(std::clamp(track, 0, TK_TRACKS - 1))];
    const bool anySolo = std::any_of(s.tracks.begin(), s.tracks.begin() + std::clamp(s.ch, 1, TK_TRACKS),
                                     [](const TkTrack& t) { return t.solo; });
    // Solo is looked for only among the first song ch tracks. A suppressed note returns 0 and sets
    // no drum flag.
    if (tk.mute || (anySolo && !tk.solo)) return 0;
    const int ii = instIndex < 0 || size_t(instIndex) >= s.inst.size() ? 0 : instIndex;
    const TkInst& inst = tkInstAt(s, ii);
    TkVoiceReq r;
    r.track = track;
    r.instIndex = ii;
    r.inst = &inst;
    r.note = clamp(note, 0, 127);
    r.time = time;
    r.vel = vel;
    // For example, velocity 1 with instrument and track volumes both at TK_VOL gives a level of
    // 0.85.
    r.level = clamp(vel * (inst.vol / double(TK_VOL)) * (tk.vol / double(TK_VOL)) * 0.85, 0.02, 1);
    st.drum = inst.type == "drum";
    if (st.drum) r.drum = tkDrumVoice(int(roundHalfUp(r.note)), inst.bank);
    // A collection hands out the engine's own handles, records drums by their General MIDI note,
    // and rounds pitches half up, so 60.5 becomes 61.
    if (collect_) {
        const uint64_t h = nextHandle_++;
        Held e{track, st.drum ? tkDrumGm(r.drum) : int(roundHalfUp(r.note)), ii, st.drum, vel};
        held_[h] = e;
        collect_->push_back({true, track, e.note, time, vel, st.drum, ii});
        return h;
    }
    return sink_ ? sink_->noteOn(r) : 0;
}

void TkEngine::tkNoteOff(uint64_t h, double time, int track) {
    if (!h) return;
    if (collect_) {
        auto it = held_.find(h);
        // An unknown handle is ignored, so a second note-off for the same handle records nothing.
        if (it == held_.end()) return;
        collect_->push_back({false, track, it->second.note, time, 0, it->second.drum, it->second.inst});
        held_.erase(it);
        return;
    }
    if (sink_) sink_->noteOff(h, time);
}

void TkEngine::tkRetune(TkTrackState& st, int track, double note, double time, double glide, bool discrete) {
    if (!st.sounding || st.drum) return;
    note = clamp(note, 0, 127);
    // A collection records only changes of the rounded note, written as an off plus a new on under
    // a fresh handle. A retune from 60 to 60.3 records nothing, while one to 60.6 records off 60
    // and on 61.
    if (collect_) {
        auto it = held_.find(st.handle);
        if (it != held_.end() && int(roundHalfUp(note)) != it->second.note) {
            const Held old = it->second;
            collect_->push_back({false, track, old.note, time, 0, false, old.inst});
            held_.erase(it);
            const uint64_t h = nextHandle_++;
            held_[h] = {track, int(roundHalfUp(note)), old.inst, false, old.vel};
            collect_->push_back({true, track, int(roundHalfUp(note)), time, old.vel, false, old.inst});
            st.handle = h;
        }
    } else if (sink_) {
        sink_->retune(st.handle, note, time, glide, discrete);
    }
    st.note = note;
}

void TkEngine::tkTick(double time, double dur) {
    for (int k = 0; k < TK_TRACKS; ++k) {
        TkTrackState& st = tr_[size_t(k)];
        if (!st.on || st.phrase < 0) continue;
        // Groove steps of length 0 skip whole rows, at most 16 of them; if every skip still lands
        // on 0, the row length falls back to 6.
        if (st.tick == 0) {
            const auto g = tkGrooveValues(*song_, st.groove);
            const int n = int(g.size());
            st.groovePos = mod(st.groovePos, n);
            int len = g[size_t(st.groovePos)];
            st.groovePos = (st.groovePos + 1) % n;
            for (int skips = 0; len == 0 && skips < 16; ++skips) {
                advanceRow(st, k, time);
                if (!st.on || st.phrase < 0) break;
                len = g[size_t(st.groovePos)];
                st.groovePos = (st.groovePos + 1) % n;
            }
            if (!st.on || st.phrase < 0) continue;
            st.rowLen = len > 0 ? len : 6;
            startRow(st, k, time, dur);
        }
        bool triggered = false;
        // A delay of rowLen or more never fires, and the next startRow drops that note.
        if (st.pend.has && st.tick >= st.pend.delay) {
            const TkPending p = st.pend;
            st.pend.has = false;
            trigger(st, k, p, time, dur);
            triggered = true;
        } else if (st.tick > 0 && st.fx[FX_RTG] > 0 && (st.fx[FX_RTG] & 15) > 0 && st.sounding &&
                   st.tick % (st.fx[FX_RTG] & 15) == 0) {
            const int x = st.fx[FX_RTG] >> 4;
            ++st.rtgHits;
            const double v = st.vel * std::max(0.1, 1 - (x / 16.0) * st.rtgHits);
            release(st, k, time);
            const double note = std::clamp(st.baseNote + offsets(st), 0.0, 127.0);
            st.handle = tkNoteOn(st, k, note, time, v * tableGain(st), st.soundInst);
            st.sounding = st.handle != 0;
            st.note = note;
        }
        // The main table is not stepped on the tick a note fires, because trigger has already
        // applied its row.
        if (!triggered) advanceTable(st, k, st.tbl, time, dur);
        advanceTable(st, k, st.tb2, time, dur);
        const int arp = st.fx[FX_ARP] >= 0 ? st.fx[FX_ARP] : st.tblArp;
        // Every 2 ticks the pitch steps through offsets 0, high nibble and low nibble. The index
        // grows with rowsPlayed, so the cycle carries across rows; ARP 0x47 cycles 0, 4, 7.
        if (arp >= 0 && st.sounding && st.tick % 2 == 0) {
            const int steps[3] = {0, arp >> 4, arp & 15};
            const int64_t idx = (st.rowsPlayed * 6 + st.tick) / 2;
            tkRetune(st, k, st.baseNote + offsets(st) + steps[idx % 3], time, 0.002, true);
        }
        const int vib = st.fx[FX_VIB] >= 0 ? st.fx[FX_VIB] : st.tblVib;
        if (vib >= 0 && st.sounding) {
            // The high nibble sets the phase step, (x + 1) × 0.35 rad per tick, and the low nibble
            // the depth in sixteenths of 1.2 semitones. VIB 0x38 steps 1.4 rad with a depth of
            // 0.6.
            st.vibPhase += ((vib >> 4) + 1) * 0.35;
            tkRetune(st, k, st.baseNote + offsets(st) + std::sin(st.vibPhase) * ((vib & 15) / 16.0) * 1.2,
                     time, 0.01, false);
        }
        if (++st.tick >= st.rowLen) {
            st.tick = 0;
            ++st.rowsPlayed;
            advanceRow(st, k, time);
        }
    }
}

uint64_t TkRecordingSink::noteOn(const TkVoiceReq& r) {
    TkSinkCall c;
    c.what = "on";
    c.h = next_++;
    c.req = r;
    // The inst pointer is cleared so the recorded call does not point into the song.
    c.req.inst = nullptr;
    c.note = r.note;
    c.time = r.time;
    calls.push_back(c);
    return c.h;
}
void TkRecordingSink::noteOff(uint64_t h, double time) {
    TkSinkCall c;
    c.what = "off";
    c.h = h;
    c.time = time;
    calls.push_back(c);
}
// The discrete flag is not recorded.
void TkRecordingSink::retune(uint64_t h, double note, double time, double glide, bool) {
    TkSinkCall c;
    c.what = "retune";
    c.h = h;
    c.note = note;
    c.time = time;
    c.glide = glide;
    calls.push_back(c);
}
// The time constant is not recorded.
void TkRecordingSink::level(uint64_t h, double factor, double time, double) {
    TkSinkCall c;
    c.what = "level";
    c.h = h;
    c.factor = factor;
    c.time = time;
    calls.push_back(c);
}

} // namespace sv
