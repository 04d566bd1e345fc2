// The tracker editor's cell operations: hex digits, command letters, value changes, note keys,
// note-off, Insert, new blocks, clearing and the record, octave and step settings.
#include "core/compose/tracker/tk_editor.hpp"

#include "core/util/number.hpp"

#include <algorithm>

namespace sv {
namespace {

// changeInst cycles through this order. An unknown type counts as the first entry.
const char* TYPES[] = {"drum", "synth", "midi", "sample"};

} // namespace

void TkEditor::hexDigit(int d) {
    auto& c = here();
    const TkGridRef g = grid();
    // Each digit shifts the old value one hex place left and keeps the low byte, so typing rolls
    // digits in from the right. Example: 0x3A, then 5, gives 0xA5. An empty cell counts as 0.
    auto shift = [d](int old) { return ((old < 0 ? 0 : old) * 16 + d) & 0xFF; };
    switch (screen) {
    case TkScreen::Song: {
        // Merged snapshots let a run of digits typed within the merge window undo as one step.
        undoPush(true);
        const int v = shift(tkSongCell(doc, c.row, c.col));
        tkGridSet(doc, g, c.row, c.col, v);
        lastChain = v;
        break;
    }
    case TkScreen::Chain: {
        undoPush(true);
        if (c.col == 0) {
            const int v = shift(tkChainAt(doc, chain).rows[size_t(c.row)].p);
            tkGridSet(doc, g, c.row, 0, v);
            lastPhrase = v;
        } else {
            // The signed transpose is first mapped into 0..255. Example: -2 becomes 0xFE, and
            // digit 3 gives the byte 0xE3. tkSigned then reads that byte as a signed value, and
            // the result is clamped to ±48.
            const int old = mod(tkChainAt(doc, chain).rows[size_t(c.row)].t, 256);
            const int v = std::clamp(tkSigned((old * 16 + d) & 0xFF), -48, 48);
            tkGridSet(doc, g, c.row, 1, v);
            lastChainTsp = v;
        }
        break;
    }
    case TkScreen::Phrase:
    case TkScreen::Table: {
        const int col = c.col;
        const bool phraseScreen = screen == TkScreen::Phrase;
        // The note column takes note keys, and a command column takes letters, so digits do
        // nothing in them. An effect value also needs its command first.
        if (phraseScreen && col == 0) return;
        if (tkIsCmdCol(screen, col)) return;
        if (tkIsFxValCol(screen, col) && tkGridGet(doc, g, c.row, col - 1) < 0) return;
        undoPush(true);
        if (!phraseScreen && col == 0) {
            const int old = tkGridGet(doc, g, c.row, 0);
            // An empty table N (TK_NIL) starts from 0.
            const int v = tkSigned(((old == TK_NIL ? 0 : mod(old, 256)) * 16 + d) & 0xFF);
            tkGridSet(doc, g, c.row, 0, v);
            lastTableTsp = v;
        } else if (col == 1) {
            const int v = shift(tkGridGet(doc, g, c.row, 1));
            tkGridSet(doc, g, c.row, 1, v);
            lastVol = v;
        } else if (phraseScreen && col == 2) {
            // The instrument number is capped at the last existing instrument.
            const int v = std::min(shift(tkGridGet(doc, g, c.row, 2)), lastInstNumber());
            tkGridSet(doc, g, c.row, 2, v);
            lastInst = v;
        } else {
            const int v = shift(tkGridGet(doc, g, c.row, col));
            tkGridSet(doc, g, c.row, col, v);
            lastFxVal = v;
        }
        break;
    }
    case TkScreen::Groove: {
        undoPush(true);
        const int v = std::min(shift(tkGridGet(doc, g, c.row, 0)), TK_MAX_GROOVE);
        tkGridSet(doc, g, c.row, 0, v);
        lastGroove = v;
        break;
    }
    case TkScreen::Inst: {
        if (size_t(inst) >= doc.inst.size()) return;
        TkInst& in = doc.inst[size_t(inst)];
        // The cursor row picks the field by name. Fields not handled here ignore digits.
        const std::string f = instFields()[size_t(c.row)];
        if (f == "VOL") {
            undoPush(true);
            in.vol = shift(in.vol);
        } else if (f == "TABLE") {
            undoPush(true);
            in.tbl = shift(tkInstTable(doc, inst));
        } else if (f == "SPD") {
            undoPush(true);
            in.tic = std::min(shift(in.tic), TK_MAX_SPD);
        } else if (f == "CHAN") {
            if (d > 9) return;
            undoPush(true);
            // The channel is typed in decimal, keeping the last two digits and clamped to 1..16.
            // Examples: channel 1 then 2 gives 12, and channel 12 then 5 gives 25, which is
            // clamped to 16.
            in.ch = std::clamp((in.ch * 10 + d) % 100, 1, 16);
        } else {
            return;
        }
        break;
    }
    case TkScreen::Mixer: {
        // Only the VOL row (row 0) of the mixer takes digits. Mute and solo are toggled elsewhere.
        if (c.row != 0) return;
        undoPush(true);
        auto& t = doc.tracks[size_t(c.col)];
        t.vol = shift(t.vol);
        break;
    }
    }
    edited();
}

void TkEditor::cmdLetter(char letter) {
    if (!tkIsCmdCol(screen, here().col)) return;
    std::vector<int> match;
    for (int i = 0; i < TK_FX_COUNT; ++i)
        if (TK_FX[size_t(i)].shown[0] == letter) match.push_back(i);
    if (match.empty()) {
        message = std::string("No command starts with ") + letter + ". Commands: " + tkFxNames();
        return;
    }
    const TkGridRef g = grid();
    const int cur0 = tkGridGet(doc, g, here().row, here().col);
    auto it = std::find(match.begin(), match.end(), cur0);
    // Repeating a letter cycles through its matches and wraps around. Example: matches [3, 7] with
    // 7 in the cell give 3. A cell holding none of them takes the first match.
    const int next = it == match.end() ? match[0] : match[size_t((it - match.begin() + 1) % match.size())];
    undoPush(true);
    tkGridSet(doc, g, here().row, here().col, next);
    lastCmd = next;
    message = TK_FX[size_t(next)].help;
    edited();
}

void TkEditor::change(int dir, bool coarse) {
    auto& c = here();
    const TkGridRef g = grid();
    if (screen == TkScreen::Inst) {
        changeInst(dir, coarse);
        return;
    }
    if (screen == TkScreen::Mixer) {
        auto& t = doc.tracks[size_t(c.col)];
        undoPush(true);
        // Row 0 moves the volume by 1, or by 16 when coarse. Rows 1 and 2 toggle mute and solo
        // whatever the direction.
        if (c.row == 0) t.vol = std::clamp(t.vol + dir * (coarse ? 16 : 1), 0, 255);
        if (c.row == 1) t.mute = !t.mute;
        if (c.row == 2) t.solo = !t.solo;
        edited();
        return;
    }
    const int old = tkGridGet(doc, g, c.row, c.col);
    const bool cmd = tkIsCmdCol(screen, c.col);
    if (cmd) {
        undoPush(true);
        int v;
        // An empty command cell takes the last command used. A filled one steps through the list
        // and wraps, moving 4 at a time when coarse.
        if (old < 0)
            v = lastCmd;
        else
            v = mod(old + dir * (coarse ? 4 : 1), TK_FX_COUNT);
        tkGridSet(doc, g, c.row, c.col, v);
        lastCmd = v;
        message = TK_FX[size_t(v)].help;
        edited();
        return;
    }
    // An effect value changes only with its command; a chain transpose always can.
    if (tkIsFxValCol(screen, c.col)) {
        if (tkGridGet(doc, g, c.row, c.col - 1) < 0) return;
    } else if (!(screen == TkScreen::Chain && c.col == 1) && tkGridIsEmpty(g, c.col, old)) {
        return;
    }
    int v = old;
    switch (screen) {
    case TkScreen::Song:
        v = std::clamp(old + dir * (coarse ? 16 : 1), 0, 255);
        lastChain = v;
        break;
    case TkScreen::Chain:
        if (c.col == 0) {
            v = std::clamp(old + dir * (coarse ? 16 : 1), 0, 255);
            lastPhrase = v;
        } else {
            v = std::clamp(old + dir * (coarse ? 12 : 1), -48, 48);
            lastChainTsp = v;
        }
        break;
    case TkScreen::Phrase:
        if (c.col == 0) {
            // Note-offs are left as they are. The early return also leaves lastNote and the undo
            // stack alone.
            if (old == TK_OFF) return;
            // Coarse steps are 12 for notes and transposes (an octave), 16 for hex values, and 6
            // for groove ticks.
            v = std::clamp(old + dir * (coarse ? 12 : 1), 0, 127);
            lastNote = v;
        } else if (c.col == 1) {
            v = std::clamp(old + dir * (coarse ? 16 : 1), 0, 255);
            lastVol = v;
        } else if (c.col == 2) {
            v = std::clamp(old + dir * (coarse ? 16 : 1), 0, lastInstNumber());
            lastInst = v;
        } else {
            v = std::clamp(old + dir * (coarse ? 16 : 1), 0, 255);
            lastFxVal = v;
        }
        break;
    case TkScreen::Table:
        if (c.col == 0) {
            v = std::clamp(old + dir * (coarse ? 12 : 1), -128, 127);
            lastTableTsp = v;
        } else {
            v = std::clamp(old + dir * (coarse ? 16 : 1), 0, 255);
            if (c.col == 1)
                lastVol = v;
            else
                lastFxVal = v;
        }
        break;
    case TkScreen::Groove:
        v = std::clamp(old + dir * (coarse ? 6 : 1), 0, TK_MAX_GROOVE);
        lastGroove = v;
        break;
    default:
        return;
    }
    // The snapshot comes after all the early returns, so a change that does nothing leaves no undo
    // step.
    undoPush(true);
    tkGridSet(doc, g, c.row, c.col, v);
    if (screen == TkScreen::Phrase && c.col == 0) {
        const auto& r = tkPhraseAt(doc, phrase).rows[size_t(c.row)];
        // The sound is heard at the note plus the instrument's transpose. The instrument comes
        // from the row, or from the last instrument when the row has none. The velocity is the
        // row's volume, or 0xC0 when there is none, scaled to 0..1.
        audition(std::clamp(v + tkInstAt(doc, r.i >= 0 ? r.i : lastInst).tsp, 0, 127),
                 (r.v >= 0 ? r.v : 0xC0) / 255.0);
    }
    edited();
}

void TkEditor::changeInst(int dir, bool coarse) {
    if (size_t(inst) >= doc.inst.size()) return;
    TkInst& in = doc.inst[size_t(inst)];
    const auto fields = instFields();
    // The cursor row is clamped into the field list before the lookup.
    const std::string f = fields[size_t(std::clamp(here().row, 0, int(fields.size()) - 1))];
    const int amt = coarse ? 16 : 1;
    undoPush(true);
    if (f == "TYPE") {
        int t = 0;
        for (int i = 0; i < 4; ++i)
            if (in.type == TYPES[i]) t = i;
        // The type wraps through the four TYPES in either direction.
        in.type = TYPES[mod(t + dir, 4)];
        // Switching type fills in what the new type needs: the first library sample, a default
        // synth source, or a MIDI channel of at least 1. Voices are then dropped so the new sound
        // is used.
        if (in.type == "sample" && in.smp.empty() && hooks.samples) {
            const auto s = hooks.samples();
            if (!s.empty()) in.smp = s[0];
        }
        if (in.type == "synth" && in.src.empty()) in.src = "f:Keys";
        if (in.type == "midi" && in.ch < 1) in.ch = 1;
        if (hooks.dropVoices) hooks.dropVoices();
    } else if (f == "PATCH") {
        // Without a sounds hook, the list is just "current". The patch is clamped at the list's
        // ends instead of wrapping, and a coarse step moves 8.
        const auto list = hooks.sounds ? hooks.sounds() : std::vector<std::string>{"current"};
        if (list.empty()) return;
        auto it = std::find(list.begin(), list.end(), in.src);
        const int at = it == list.end() ? 0 : int(it - list.begin());
        in.src = list[size_t(std::clamp(at + dir * (coarse ? 8 : 1), 0, int(list.size()) - 1))];
        if (hooks.dropVoices) hooks.dropVoices();
    } else if (f == "CHAN") {
        in.ch = std::clamp(in.ch + dir * amt, 1, 16);
    } else if (f == "BANK") {
        in.bank = 1 - in.bank;
    } else if (f == "KIT") {
        // The kit list begins with an empty entry ahead of the hook's kit names. Stepping wraps,
        // and an unknown kit counts as that first entry.
        std::vector<std::string> list = {""};
        if (hooks.kits)
            for (const auto& k : hooks.kits())
                list.push_back(k);
        auto it = std::find(list.begin(), list.end(), in.kit);
        const int at = it == list.end() ? 0 : int(it - list.begin());
        in.kit = list[size_t(mod(at + dir, int(list.size())))];
    } else if (f == "SAMPLE") {
        const auto list = hooks.samples ? hooks.samples() : std::vector<std::string>{};
        if (list.empty()) return;
        auto it = std::find(list.begin(), list.end(), in.smp);
        const int at = it == list.end() ? 0 : int(it - list.begin());
        in.smp = list[size_t(mod(at + dir, int(list.size())))];
    } else if (f == "MODE") {
        // Any mode other than "slice" becomes "slice".
        in.mode = in.mode == "slice" ? "pitch" : "slice";
    } else if (f == "VOL") {
        in.vol = std::clamp(in.vol + dir * amt, 0, 255);
    } else if (f == "TSP") {
        in.tsp = std::clamp(in.tsp + dir * (coarse ? 12 : 1), -48, 48);
    } else if (f == "TABLE") {
        // The step starts from the instrument's table as tkInstTable reports it, so a default link
        // moves from its shown number.
        in.tbl = std::clamp(tkInstTable(doc, inst) + dir * amt, 0, 255);
    } else if (f == "SPD") {
        in.tic = std::clamp(in.tic + dir * amt, 0, TK_MAX_SPD);
    } else {
        return;
    }
    edited();
}

void TkEditor::moveDownByStep() {
    auto& c = here();
    // The cursor stops at the last row. With step 0 it stays put.
    c.row = std::min(rows() - 1, c.row + step);
}

void TkEditor::noteKey(int offset) {
    // The MIDI note is (octave + 1)·12 + offset. Example: octave 4 with offset 0 gives 60.
    const int n = std::clamp((octave + 1) * 12 + offset, 0, 127);
    auto& c = here();
    if (screen != TkScreen::Phrase || c.col != 0) return;
    auto& row0 = tkPhraseAt(doc, phrase).rows[size_t(c.row)];
    const int instNo = row0.i >= 0 ? row0.i : lastInst;
    // With record off, the key only plays the sound and the pattern is untouched.
    if (!rec) {
        audition(std::clamp(n + tkInstAt(doc, instNo).tsp, 0, 127), (row0.v >= 0 ? row0.v : 0xC0) / 255.0);
        return;
    }
    undoPush();
    auto& r = tkPhrase(doc, phrase).rows[size_t(c.row)];
    r.n = n;
    // A row with no instrument gets the last instrument used, so the written note always has a
    // sound.
    if (r.i < 0) r.i = lastInst;
    lastNote = n;
    audition(std::clamp(n + tkInstAt(doc, r.i).tsp, 0, 127), (r.v >= 0 ? r.v : 0xC0) / 255.0);
    moveDownByStep();
    edited();
}

void TkEditor::enterOff() {
    if (screen != TkScreen::Phrase || here().col != 0) return;
    undoPush();
    tkPhrase(doc, phrase).rows[size_t(here().row)].n = TK_OFF;
    moveDownByStep();
    edited();
}

// Insert fills an empty cell with the last value of its kind. Inst and Mixer have no grid value to
// read, so `old` is a placeholder there.
void TkEditor::insert() {
    auto& c = here();
    const TkGridRef g = grid();
    const int old =
        screen == TkScreen::Inst || screen == TkScreen::Mixer ? 0 : tkGridGet(doc, g, c.row, c.col);
    switch (screen) {
    case TkScreen::Song:
        // On a filled song cell, Insert changes nothing. It only makes that chain the one the next
        // Insert places.
        if (old >= 0) {
            lastChain = old;
            return;
        }
        undoPush();
        tkGridSet(doc, g, c.row, c.col, lastChain);
        break;
    case TkScreen::Chain:
        undoPush();
        if (c.col == 0) {
            if (old < 0) tkGridSet(doc, g, c.row, 0, lastPhrase);
            // lastPhrase always ends as the cell's pattern, whether Insert just filled the cell or
            // it was already set.
            lastPhrase = tkGridGet(doc, g, c.row, 0);
        } else {
            // The transpose column is overwritten even when it already holds a value.
            tkGridSet(doc, g, c.row, 1, lastChainTsp);
        }
        break;
    case TkScreen::Phrase:
    case TkScreen::Table: {
        const bool ph = screen == TkScreen::Phrase;
        const int col = c.col;
        if (col == 0) {
            if (!tkGridIsEmpty(g, 0, old)) return;
            undoPush();
            if (ph) {
                tkGridSet(doc, g, c.row, 0, lastNote);
                auto& r = tkPhrase(doc, phrase).rows[size_t(c.row)];
                if (r.i < 0) r.i = lastInst;
                audition(std::clamp(lastNote + tkInstAt(doc, r.i).tsp, 0, 127),
                         (r.v >= 0 ? r.v : 0xC0) / 255.0);
            } else {
                tkGridSet(doc, g, c.row, 0, lastTableTsp);
            }
        } else if (col == 1) {
            if (old >= 0) return;
            undoPush();
            tkGridSet(doc, g, c.row, 1, lastVol);
        } else if (ph && col == 2) {
            if (old >= 0) return;
            undoPush();
            tkGridSet(doc, g, c.row, 2, std::min(lastInst, lastInstNumber()));
        } else if (tkIsCmdCol(screen, col)) {
            if (old >= 0) return;
            undoPush();
            tkGridSet(doc, g, c.row, col, lastCmd);
        } else {
            // Filling an effect value under an empty command also writes the last command, so the
            // value counts.
            if (tkGridGet(doc, g, c.row, col - 1) < 0) {
                undoPush();
                tkGridSet(doc, g, c.row, col - 1, lastCmd);
            } else {
                undoPush();
            }
            tkGridSet(doc, g, c.row, col, lastFxVal);
        }
        break;
    }
    case TkScreen::Groove:
        if (old >= 0) return;
        undoPush();
        tkGridSet(doc, g, c.row, 0, lastGroove);
        break;
    case TkScreen::Mixer:
        if (c.row == 0) return;
        undoPush();
        if (c.row == 1)
            doc.tracks[size_t(c.col)].mute = !doc.tracks[size_t(c.col)].mute;
        else
            doc.tracks[size_t(c.col)].solo = !doc.tracks[size_t(c.col)].solo;
        break;
    default:
        return;
    }
    edited();
}

void TkEditor::newBlock() {
    auto& c = here();
    if (screen == TkScreen::Song) {
        // Emptied first, so the chain it held counts as free again when unused elsewhere.
        TkSong trial = doc;
        // The song cell is cleared first, on a copy of the song.
        tkGridClear(trial, grid(), c.row, c.col);
        const auto id = tkFirstFreeChain(trial);
        if (!id) {
            message = "No free chain left: all 256 chain numbers are in use.";
            return;
        }
        undoPush();
        doc = std::move(trial);
        tkGridSet(doc, grid(), c.row, c.col, *id);
        // Any leftover contents stored under the free number are reset, so the new chain really is
        // empty.
        doc.chains[*id] = TkChain{};
        lastChain = *id;
        message = "New empty chain " + tkHex(*id) + ".";
        edited();
        return;
    }
    if (screen == TkScreen::Chain && c.col == 0) {
        TkSong trial = doc;
        // The same steps as above, for a new pattern in a chain's first column.
        tkGridClear(trial, grid(), c.row, 0);
        const auto id = tkFirstFreePhrase(trial);
        if (!id) {
            message = "No free pattern left: all 256 pattern numbers are in use.";
            return;
        }
        undoPush();
        doc = std::move(trial);
        tkGridSet(doc, grid(), c.row, 0, *id);
        doc.phrases[*id] = TkPhrase{};
        lastPhrase = *id;
        message = "New empty pattern " + tkHex(*id) + ".";
        edited();
        return;
    }
    message = "New works on a song cell (new chain) or the first column of a chain (new pattern).";
}

void TkEditor::del() {
    if (!tkHasGrid(screen)) return;
    // With a selection, Delete works like Cut, so the deleted block also goes to the clipboard.
    if (rect()) {
        cut();
        return;
    }
    undoPush();
    tkGridClear(doc, grid(), here().row, here().col);
    // In the note column with record on, the cursor moves down by the step, the same way it does
    // after typing a note.
    if (screen == TkScreen::Phrase && here().col == 0 && rec) moveDownByStep();
    edited();
}

void TkEditor::backspace() {
    if (!tkHasGrid(screen)) return;
    if (rect()) {
        cut();
        return;
    }
    auto& c = here();
    // The cursor moves up by the step first (at least 1, so step 0 still moves), and then the cell
    // it lands on is cleared. At row 0 the row-0 cell is cleared.
    c.row = std::max(0, c.row - std::max(1, step));
    undoPush();
    tkGridClear(doc, grid(), c.row, c.col);
    edited();
}

void TkEditor::escape() {
    // Escape cancels a selection first. Only without one does it toggle record.
    if (rect()) {
        sel.reset();
        message = "Selection cancelled.";
        return;
    }
    setRec(!rec);
}

void TkEditor::setRec(bool on) {
    rec = on;
    message = on ? "Record on: note keys write into the pattern."
                 : "Record off: note keys only play (jam without writing).";
}

void TkEditor::setOctave(int o) {
    // The octave is clamped to 0..8, which keeps note keys near the 0..127 range before noteKey
    // clamps them.
    octave = std::clamp(o, 0, 8);
    message = "Octave " + std::to_string(octave) + ".";
}

void TkEditor::setStep(int s) {
    // Only values listed in TK_STEPS are taken. Any other value leaves the step unchanged, with no
    // message.
    for (int v : TK_STEPS)
        if (v == s) step = s;
}

} // namespace sv
