// The texts the tracker screen shows around its grid: heading, subtitle, hints, the information
// line and the breadcrumbs.
#include "core/compose/tracker/tk_editor.hpp"

#include "core/util/number.hpp"
#include "core/util/text.hpp"

namespace sv {
namespace {

// The order has to follow TkScreen's values, because heading and crumbs index this array with
// int(screen).
const char* SCREEN_TITLES[] = {"SONG", "CHAIN", "PATTERN", "INSTRUMENT", "TABLE", "GROOVE", "MIXER"};

} // namespace

std::string TkEditor::heading() const {
    // Screens that have an open item get its number in hex appended. Song and Mixer show only the
    // title.
    std::string h = SCREEN_TITLES[int(screen)];
    switch (screen) {
    case TkScreen::Chain:
        h += " " + tkHex(chain);
        break;
    case TkScreen::Phrase:
        h += " " + tkHex(phrase);
        break;
    case TkScreen::Inst:
        h += " " + tkHex(inst);
        break;
    case TkScreen::Table:
        h += " " + tkHex(table);
        break;
    case TkScreen::Groove:
        h += " " + tkHex(groove);
        break;
    default:
        break;
    }
    // " · SELECT" appears only when rect() finds a selection on this screen.
    if (rect()) h += " \u00b7 SELECT";
    return h;
}

std::string TkEditor::subtitle() const {
    switch (screen) {
    case TkScreen::Song:
        // The row is shown in hex and the track counts from 1. Example: cursor row 16, column 0
        // reads "row 10 · track 1".
        return "row " + tkHex(here().row) + " \u00b7 track " + std::to_string(here().col + 1);
    case TkScreen::Chain:
        return "pattern \u00b7 transpose";
    case TkScreen::Phrase:
        return "note \u00b7 vol \u00b7 inst \u00b7 fx \u00d73";
    case TkScreen::Inst:
        return asciiUpper(tkInstAt(doc, inst).type);
    case TkScreen::Table: {
        std::string users;
        for (size_t i = 0; i < doc.inst.size(); ++i)
            if (tkInstTable(doc, int(i)) == table) users += (users.empty() ? "" : " ") + tkHex(int(i));
        return users.empty() ? "not linked; use TAB/TB2" : "instrument " + users;
    }
    case TkScreen::Groove: {
        const auto g = tkGrooveValues(doc, groove);
        int total = 0;
        for (int v : g)
            total += v;
        // Example: the groove {6, 6} reads "2 steps · 12 ticks".
        return std::to_string(g.size()) + " steps \u00b7 " + std::to_string(total) + " ticks";
    }
    case TkScreen::Mixer:
        return "track volume \u00b7 mute \u00b7 solo";
    }
    return "";
}

std::string TkEditor::hint() const {
    const auto& c = here();
    switch (screen) {
    case TkScreen::Phrase: {
        if (tkIsCmdCol(screen, c.col) || tkIsFxValCol(screen, c.col)) {
            // On a value column, the command code comes from the column to its left. On a command
            // column, it comes from the cursor's own cell.
            const int code = tkGridGet(doc, grid(), c.row, tkIsCmdCol(screen, c.col) ? c.col : c.col - 1);
            if (code >= 0) return TK_FX[size_t(code)].help;
            return "Type a command\u2019s first letter (or Alt+\u2190/\u2192) to pick it: " + tkFxNames();
        }
        if (c.col == 0)
            return "Type notes with A\u2013K (white) and W E T Y U (black); octave " +
                   std::to_string(octave) +
                   " ([ and ] to change). Alt+\u2190/\u2192 \u00b11 semitone, Alt+\u2191/\u2193 \u00b11 "
                   "octave. 1 "
                   "enters OFF, Delete clears. " +
                   (rec ? "Record is on (Esc turns it off to jam without writing)."
                        : "Record is off: keys only play (Esc turns it on).");
        if (c.col == 2) {
            // The instrument column's hint appears only when the row has an instrument. An empty
            // cell falls through to an empty hint.
            const int i = tkPhraseAt(doc, phrase).rows[size_t(c.row)].i;
            if (i >= 0) {
                const int t = tkInstTable(doc, i);
                return "Instrument " + tkHex(i) + " " + tkInstAt(doc, i).name + " \u00b7 table " + tkHex(t) +
                       (tkTableUsed(tkTableAt(doc, t)) ? "" : " (empty)") +
                       ". Enter opens the instrument, Enter again its table.";
            }
        }
        return "";
    }
    case TkScreen::Inst: {
        const TkInst& in = tkInstAt(doc, inst);
        std::string h;
        if (in.type == "sample") {
            const bool empty = !hooks.samples || hooks.samples().empty();
            h += std::string("Sample instrument: SAMPLE picks a sample from the Sampler library") +
                 (empty ? " (empty: record or import one in the Sampler tab first)" : "") +
                 ". MODE PITCH plays the whole sample, C-4 = original pitch; MODE SLICE plays slice 1 on "
                 "C-4, slice 2 "
                 "on C#4 and so on. ";
        }
        h += "Alt+arrows (or the wheel) change a value; digits type it. TABLE is the table each note of this "
             "instrument starts (default: same number as the instrument); SPD is its speed in ticks per row "
             "(00 = one "
             "row per note). Enter opens the table. Drum notes";
        if (in.bank == 1) h += " (bank 1)";
        h += ": ";
        // The twelve names follow pitch classes 0..11. Each is paired with the drum voice that
        // class plays in the instrument's bank.
        static const char* letters[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        for (int pc = 0; pc < 12; ++pc) {
            if (pc) h += " \u00b7 ";
            h += std::string(letters[pc]) + " " + tkDrumAbbrev(tkDrumVoice(pc, in.bank));
        }
        return h + ".";
    }
    case TkScreen::Table: {
        std::string h;
        if (tkIsCmdCol(screen, c.col) || tkIsFxValCol(screen, c.col)) {
            const int code = tkGridGet(doc, grid(), c.row, tkIsCmdCol(screen, c.col) ? c.col : c.col - 1);
            h = code >= 0 ? std::string(TK_FX[size_t(code)].help) + "."
                          : "Table FX here: JMP (loop), SPD (speed), CUT, VOL, VIB, ARP, BPM.";
        } else if (c.col == 0) {
            h = "N = transpose from the played note in semitones (0C = +12, F4 = -12). On drums a filled N "
                "or V row "
                "retriggers the drum, which is how rolls and flams are made.";
        } else {
            h = "V = volume for this row (C0 = as played).";
        }
        return h + " Every note restarts the table at row 0; it runs one row per TIC ticks and loops at the "
                   "bottom.";
    }
    case TkScreen::Groove: {
        const auto g = tkGrooveValues(doc, groove);
        std::string h =
            "A groove sets how many ticks (24 per beat) each pattern row lasts; rows cycle through it and "
            "loop at the first \"--\". 00 skips the row. ";
        // Swing is the first step's share of the pair, rounded half up. Example: {8, 4} gives
        // 100·8/12 ≈ 66.7, so "67% swing".
        if (g.size() == 2 && g[0] + g[1] > 0)
            h += "This pair is about " + std::to_string(int(roundHalfUp(100.0 * g[0] / (g[0] + g[1])))) +
                 "% swing. ";
        return h + "GRV xx in a pattern switches a track to groove xx; every track starts on groove 00.";
    }
    case TkScreen::Mixer:
        return "Alt+\u2191/\u2193 on VOL \u00b116, Alt+\u2190/\u2192 \u00b11 (or type hex digits); Insert on "
               "MUT/SOL "
               "toggles. BPM " +
               std::to_string(doc.bpm) + ".";
    default:
        return "";
    }
}

std::string TkEditor::info() const {
    int chains = 0, phrases = 0, tables = 0;
    // Only chains, patterns and tables that tk*Used reports as used are counted. Grooves are
    // counted as every entry in the map.
    for (const auto& [id, c] : doc.chains)
        chains += tkChainUsed(c);
    for (const auto& [id, p] : doc.phrases)
        phrases += tkPhraseUsed(p);
    for (const auto& [id, t] : doc.tables)
        tables += tkTableUsed(t);
    std::string s = std::to_string(chains) + " chains \u00b7 " + std::to_string(phrases) +
                    " patterns \u00b7 " + std::to_string(tables) + " tables \u00b7 " +
                    std::to_string(doc.grooves.size()) + " grooves \u00b7 " + std::to_string(doc.bpm) +
                    " BPM \u00b7 " + (rec ? "REC" : "jam") + " \u00b7 step " + std::to_string(step) +
                    " \u00b7 oct " + std::to_string(octave);
    if (rect()) s += " \u00b7 SELECT";
    // The clipboard is named by the screen it was copied from, because paste works only on that
    // screen.
    if (!clip.empty()) s += std::string(" \u00b7 clip: ") + tkScreenNoun(clip.screen);
    return s;
}

std::vector<std::pair<std::string, TkScreen>> TkEditor::crumbs() const {
    std::vector<std::pair<std::string, TkScreen>> c = {{"SONG", TkScreen::Song}};
    // Groove and Mixer sit directly under SONG with no path between them.
    if (screen == TkScreen::Groove || screen == TkScreen::Mixer) {
        c.push_back({SCREEN_TITLES[int(screen)], screen});
        return c;
    }
    // Any screen not listed falls to depth 4, which is the table. The trail then shows the open
    // chain, pattern, instrument and table, in that order.
    const int depth = screen == TkScreen::Song     ? 0
                      : screen == TkScreen::Chain  ? 1
                      : screen == TkScreen::Phrase ? 2
                      : screen == TkScreen::Inst   ? 3
                                                   : 4;
    if (depth >= 1) c.push_back({"CHAIN " + tkHex(chain), TkScreen::Chain});
    if (depth >= 2) c.push_back({"PATTERN " + tkHex(phrase), TkScreen::Phrase});
    if (depth >= 3) c.push_back({"INST " + tkHex(inst), TkScreen::Inst});
    if (depth >= 4) c.push_back({"TABLE " + tkHex(table), TkScreen::Table});
    return c;
}

} // namespace sv
